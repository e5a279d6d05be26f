// 8-bit palettised BMP images held in memory, the colour table of the last
// BMP read, 2-D blits into the locked back buffer through the colour table
// (clipped to the screen), and the two overlay images that mark a world
// position on the 3-D view. Main thread only.
//
// BMP file as read here (little-endian; offsets from the member's start):
//   0    2     file type           not examined
//   2    4     file size           not examined
//   6    4     reserved            not examined
//   10   4     pixel-data offset
//   14   4     info header size    not examined (a 40-byte header is assumed)
//   18   4     width (int32)       1..kMaxImageSide
//   22   4     height (int32)      1..kMaxImageSide; rows are NOT flipped
//   26   2     planes              not examined
//   28   2     bits per pixel      must be 8
//   30   24    compression ...     not examined
//   54   1024  colour table        256 x (blue, green, red, reserved)
//   pixel-data offset: height rows of stride bytes (width rounded up to 4);
//   the first stored row is drawn topmost.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace render {

class Palette;

inline constexpr int kMaxImageSide = 4096;
inline constexpr int kMaxImageFileName = 63;
inline constexpr int kBmpHeaderBytes = 54;
inline constexpr int kBmpColorTableBytes = 1024;

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t byteSize = 0;  // height x stride
  int32_t stride = 0;    // width rounded up to a multiple of 4
  std::vector<uint8_t> pixels;
};

// The stride of a width: the width itself when a multiple of 4, else the
// next multiple of 4.
int32_t ImageStride(int32_t width);

// The file name of an image: "<name>.bmp"; false when longer than 63
// characters or not a plain name.
bool ImageFileName(const char* name, std::string* out);

// Reads the named BMP through the images-and-fonts data source; null (and a
// log line naming the file) when it is missing, short, not 8 bits per pixel,
// or has sizes or offsets that do not fit the file. Caller frees it with
// FreeImage.
Image* LoadBmpImage(const char* name);
// The same from the bytes of a file; `label` names it in log lines. Sets
// BmpColorTable once past the first colour entry, as the file reader does.
Image* ParseBmpImage(std::span<const uint8_t> bytes, const char* label);
void FreeImage(Image* image);
// Whether LoadBmpImage and ParseBmpImage write their failure lines (on at
// start). A caller that retries a missing picture every frame turns them off
// once it has reported the picture itself.
void SetImageLoadLogging(bool on);
bool ImageLoadLogging();

// Blue, green, red, reserved per entry: the table of the BMP read last.
const uint8_t* BmpColorTable();
void CopyBmpColorTable(Palette* palette);

// Copies the image into the back buffer at (x, y) through the colour table,
// skipping pixels of the transparent index (-1: none); presents when
// `present` is 1. Takes the back-buffer lock itself (nested). Pixels off the
// screen are not drawn.
void BlitImage(const Image* image, int x, int y, int transparent, int present);
// As BlitImage without presenting, each pixel through remap (256 bytes)
// before the colour table; the transparent test is made before remapping.
// Images taller than 480 or wider than 640 (or of negative size) are logged
// and not drawn.
void BlitImageRemapped(const Image* image, int x, int y, const uint8_t* remap, int transparent);
void DrawImage(const Image* image, int x, int y);
void LogIfImageMissing(const Image* image, int a, int b, int c);
// Draws the image centred on (x, y) of the 3-D view, only when it lies at
// least a whole image width and height inside the view.
void DrawImageAtViewPoint(int x, int y, const Image* image);

// ---- Overlay images ----
inline constexpr const char* kZoomOverlayImageName = "zoommark";
inline constexpr const char* kOverlayImageName = "mark";

// What the overlay drawing needs from the 3-D view and the status panel:
// the status marker's position in view space, and the projection (screen
// centre cx, cy and scales sx, sy). False from either: nothing is drawn.
struct OverlayHooks {
  bool (*markerInViewSpace)(float* x, float* y, float* z) = nullptr;
  bool (*projection)(float* cx, float* cy, float* sx, float* sy) = nullptr;
};
void SetOverlayHooks(const OverlayHooks& hooks);

void LoadOverlayImages();
void FreeOverlayImages();
const Image* ZoomOverlayImage();
const Image* OverlayImage();
bool OverlayImageSwitch();
void ToggleOverlayImageSwitch();
void DrawZoomOverlayImage();
void DrawOverlayImage();

}  // namespace render
