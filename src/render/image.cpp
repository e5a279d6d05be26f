// BMP images, blits and the overlay images.
#include "render/image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/data_sources.h"
#include "core/log.h"
#include "core/trace.h"
#include "platform/file_system.h"
#include "render/palette.h"
#include "render/renderer.h"

namespace render {

namespace {

// Members larger than this are refused before they are read whole.
constexpr int64_t kMaxImageFileBytes = 64ll << 20;

uint8_t bmpColorTable[kBmpColorTableBytes] = {};

uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t U16(std::span<const uint8_t> b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

bool imageLoadLogging = true;

void LogImage(const char* what, const char* label) {
  if (!imageLoadLogging) return;
  core::Log(core::Channel::kRender, core::Level::kWarn, "image %s: %s", label, what);
}

struct OverlayState {
  Image* zoom = nullptr;
  Image* overlay = nullptr;
  bool switchOn = false;
  OverlayHooks hooks;
};
OverlayState& O() {
  static OverlayState state;
  return state;
}

// Clips [x, x + w) x [y, y + h) to the screen; false when nothing is left.
struct Clip {
  int x0, y0, x1, y1;  // image-space columns [x0, x1), rows [y0, y1)
};
bool ClipToScreen(int x, int y, int w, int h, Clip* c) {
  int64_t left = std::max<int64_t>(0, -int64_t(x));
  int64_t top = std::max<int64_t>(0, -int64_t(y));
  int64_t right = std::min<int64_t>(w, int64_t(kScreenWidth) - x);
  int64_t bottom = std::min<int64_t>(h, int64_t(kScreenHeight) - y);
  if (left >= right || top >= bottom) return false;
  *c = {int(left), int(top), int(right), int(bottom)};
  return true;
}

// Hands `row(src, dst, n)` each row of the image that stays on screen when
// drawn at (x, y): src and dst point at the row's first column left after
// clipping, in the image and on the screen, and n columns follow. Pointers
// never start left of a screen row, so a picture hanging off the left edge
// forms no address outside the buffer. The caller holds the frame buffer
// locked.
template <typename RowFn>
void ForEachClippedRow(const Image* image, int x, int y, RowFn row) {
  Clip c;
  if (!ClipToScreen(x, y, image->width, image->height, &c)) return;
  uint32_t* const* rows = FrameBufferRows();
  for (int i = c.y0; i < c.y1; ++i) {
    row(image->pixels.data() + size_t(i) * size_t(image->stride) + c.x0, rows[y + i] + (x + c.x0),
        c.x1 - c.x0);
  }
}

}  // namespace

int32_t ImageStride(int32_t width) { return (width % 4 == 0) ? width : (width / 4 + 1) * 4; }

bool ImageFileName(const char* name, std::string* out) {
  if (name == nullptr || name[0] == '\0') return false;
  std::string n = std::string(name) + ".bmp";
  if (n.size() > size_t(kMaxImageFileName)) return false;
  if (n.find('/') != n.npos || n.find('\\') != n.npos || n.find("..") != n.npos) return false;
  *out = n;
  return true;
}

Image* ParseBmpImage(std::span<const uint8_t> bytes, const char* label) {
  if (bytes.size() < size_t(kBmpHeaderBytes) + 4) {
    LogImage("short header", label);
    return nullptr;
  }
  if (U16(bytes, 28) != 8) {
    LogImage("not 8 bits per pixel", label);
    return nullptr;
  }
  // The first colour entry came with the header read; the rest follow.
  std::memcpy(bmpColorTable, bytes.data() + kBmpHeaderBytes, 4);
  if (bytes.size() < size_t(kBmpHeaderBytes + kBmpColorTableBytes)) {
    LogImage("short colour table", label);
    return nullptr;
  }
  std::memcpy(bmpColorTable, bytes.data() + kBmpHeaderBytes, kBmpColorTableBytes);
  int32_t width = int32_t(U32(bytes, 18));
  int32_t height = int32_t(U32(bytes, 22));
  uint32_t offset = U32(bytes, 10);
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    LogImage("size out of range", label);
    return nullptr;
  }
  auto* image = new Image;
  image->width = width;
  image->height = height;
  image->stride = ImageStride(width);
  image->byteSize = image->height * image->stride;
  image->pixels.assign(size_t(image->byteSize), 0);
  // The pixels must all be there except, at most, the padding of the last
  // row (some writers leave it out); missing padding stays 0.
  size_t needed = size_t(height - 1) * size_t(image->stride) + size_t(width);
  if (offset > bytes.size() || bytes.size() - offset < needed) {
    LogImage("pixel data shorter than its size", label);
    delete image;
    return nullptr;
  }
  size_t available = std::min(bytes.size() - offset, size_t(image->byteSize));
  std::memcpy(image->pixels.data(), bytes.data() + offset, available);
  return image;
}

void SetImageLoadLogging(bool on) { imageLoadLogging = on; }
bool ImageLoadLogging() { return imageLoadLogging; }

Image* LoadBmpImage(const char* name) {
  core::TraceScope trace("LoadBmpImage");
  std::string fileName;
  if (!ImageFileName(name, &fileName)) {
    if (name != nullptr && name[0] != '\0') LogImage("name refused", name);
    return nullptr;
  }
  core::FileSource* source = core::GetDataSource(core::kSourceImages);
  platform::File* file = source != nullptr ? source->OpenFile(fileName.c_str()) : nullptr;
  if (file == nullptr) {
    LogImage("cannot open", fileName.c_str());
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  int64_t n;
  bool tooLarge = false;
  while ((n = file->Read(buffer, sizeof buffer)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (int64_t(bytes.size()) > kMaxImageFileBytes) {
      tooLarge = true;
      break;
    }
  }
  source->CloseFile(file);
  if (tooLarge) {
    LogImage("file too large", fileName.c_str());
    return nullptr;
  }
  return ParseBmpImage(bytes, fileName.c_str());
}

void FreeImage(Image* image) { delete image; }

const uint8_t* BmpColorTable() { return bmpColorTable; }

void CopyBmpColorTable(Palette* palette) {
  if (palette == nullptr) return;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = bmpColorTable + i * 4;
    palette->SetEntry(i, e[2], e[1], e[0]);
  }
}

void BlitImage(const Image* image, int x, int y, int transparent, int present) {
  if (image == nullptr || image->pixels.empty()) return;
  if (LockFrameBuffer() == 1) {
    const uint32_t* table = ColorTable();
    if (transparent < 0) {
      ForEachClippedRow(image, x, y, [table](const uint8_t* src, uint32_t* dst, int n) {
        for (int j = 0; j < n; ++j) dst[j] = table[src[j]];
      });
    } else {
      ForEachClippedRow(image, x, y, [table, transparent](const uint8_t* src, uint32_t* dst, int n) {
        for (int j = 0; j < n; ++j) {
          if (src[j] != transparent) dst[j] = table[src[j]];
        }
      });
    }
    UnlockFrameBuffer();
  }
  if (present == 1) PresentFrame();
}

void BlitImageRemapped(const Image* image, int x, int y, const uint8_t* remap, int transparent) {
  if (image == nullptr || image->pixels.empty() || remap == nullptr) return;
  if (image->height < 0 || image->height > kScreenHeight) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "remapped image too tall: %d",
              image->height);
    return;
  }
  if (image->width < 0 || image->width > kScreenWidth) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "remapped image too wide: %d",
              image->width);
    return;
  }
  if (LockFrameBuffer() != 1) return;
  const uint32_t* table = ColorTable();
  ForEachClippedRow(image, x, y, [table, remap, transparent](const uint8_t* src, uint32_t* dst, int n) {
    for (int j = 0; j < n; ++j) {
      if (src[j] != transparent) dst[j] = table[remap[src[j]]];
    }
  });
  UnlockFrameBuffer();
}

void DrawImage(const Image* image, int x, int y) {
  if (image == nullptr) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "drawing a missing image");
    return;
  }
  BlitImage(image, x, y, -1, 0);
}

void LogIfImageMissing(const Image* image, int, int, int) {
  if (image == nullptr) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "status panel image missing");
  }
}

void DrawImageAtViewPoint(int x, int y, const Image* image) {
  if (image == nullptr) return;
  int w = image->width, h = image->height;
  if (w <= x && x <= ViewWidth() - w && h <= y && y <= ViewHeight() - h) {
    BlitImage(image, ViewLeft() + x - w / 2, ViewTop() + y - h / 2, 0, 0);
  }
}

// ---- Overlay images ----

void SetOverlayHooks(const OverlayHooks& hooks) { O().hooks = hooks; }

void LoadOverlayImages() {
  core::TraceScope trace("LoadOverlayImages");
  OverlayState& o = O();
  o.zoom = LoadBmpImage(kZoomOverlayImageName);
  if (o.zoom == nullptr) return;
  o.overlay = LoadBmpImage(kOverlayImageName);
}

void FreeOverlayImages() {
  OverlayState& o = O();
  FreeImage(o.zoom);
  FreeImage(o.overlay);
  o.zoom = nullptr;
  o.overlay = nullptr;
}

const Image* ZoomOverlayImage() { return O().zoom; }
const Image* OverlayImage() { return O().overlay; }
bool OverlayImageSwitch() { return O().switchOn; }
void ToggleOverlayImageSwitch() { O().switchOn = !O().switchOn; }

namespace {

void DrawMarker(const Image* image) {
  const OverlayHooks& hooks = O().hooks;
  if (image == nullptr || hooks.markerInViewSpace == nullptr || hooks.projection == nullptr) return;
  float x, y, z, cx, cy, sx, sy;
  if (!hooks.markerInViewSpace(&x, &y, &z) || !hooks.projection(&cx, &cy, &sx, &sy)) return;
  // A marker in the eye's plane has no projection: nothing is drawn. One
  // behind the eye is projected like one in front, as the view does.
  if (z == 0.0f) return;
  float q = 1.0f / z;
  float px = cx + x * q * sx;
  float py = cy - y * q * sy;
  // Far-off points are rejected by the view test; keep the conversion defined.
  if (!(std::fabs(px) < 1e6f) || !(std::fabs(py) < 1e6f)) return;
  DrawImageAtViewPoint(int(px), int(py), image);
}

}  // namespace

void DrawZoomOverlayImage() {
  core::TraceScope trace("DrawZoomOverlayImage");
  DrawMarker(O().zoom);
}

void DrawOverlayImage() {
  core::TraceScope trace("DrawOverlayImage");
  if (!O().switchOn) return;
  DrawMarker(O().overlay);
}

}  // namespace render
