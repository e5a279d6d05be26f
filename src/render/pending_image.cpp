// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "render/pending_image.h"

namespace render {

Image* LoadBmpImage(const char*) { return nullptr; }
void FreeImage(Image* image) { delete image; }
void BlitImage(const Image*, int, int, int, int) {}
void LoadOverlayImages() {}
void FreeOverlayImages() {}

}  // namespace render
