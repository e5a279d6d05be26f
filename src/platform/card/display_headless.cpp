// The headless display: presented frames stay in memory for tests.
#include <cstring>

#include "platform/card/display.h"

namespace platform::card {

// Copies the frame row by row, dropping any padding between source rows, so the kept frame is
// packed; a refused call leaves the earlier frame, its size and the count as they were.
bool HeadlessDisplay::Present(const uint32_t* pixels, int width, int height, int strideBytes) {
  // A 640-pixel row needs a stride of at least 2560 bytes.
  if (pixels == nullptr || width <= 0 || height <= 0 || strideBytes < width * 4) return false;
  frame_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto* src = reinterpret_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&frame_[static_cast<size_t>(y) * width], src + static_cast<size_t>(y) * strideBytes,
                static_cast<size_t>(width) * 4);
  }
  width_ = width;
  height_ = height;
  ++presents_;
  return true;
}

}  // namespace platform::card
