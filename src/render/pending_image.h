// BMP images as the closing sequence and shut-down see them.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace render {

struct Image {
  int width = 0;
  int height = 0;
};
// A new image read from the named BMP, or null.
Image* LoadBmpImage(const char* name);
void FreeImage(Image* image);
// Copies the image to (x, y) of the back buffer (transparent index -1 = none)
// and presents when present is 1.
void BlitImage(const Image* image, int x, int y, int transparent, int present);
void LoadOverlayImages();
void FreeOverlayImages();

}  // namespace render
