// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "render/pending_card.h"

namespace render {

int InitRenderer() { return 1; }
void ShutdownRenderer() {}
void ApplyTextureFilter() {}
void SelectDefaultDisplayMode() {}
int LoadCursorImage() { return 1; }
void FreeCursorImage() {}
void DrawSoftwareCursor() {}
void ActivateRenderer() {}
void DeactivateRenderer() {}

}  // namespace render
