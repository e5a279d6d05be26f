// Hostile BMP files: any bytes parse without a fault; an accepted image has
// sizes within bounds and exactly height x stride pixel bytes.
#include <cstdint>
#include <span>

#include "core/log.h"
#include "render/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::SetLogSink([](std::string_view, std::string_view) {});
  render::Image* image = render::ParseBmpImage(std::span<const uint8_t>(data, size), "fuzz");
  if (image != nullptr) {
    if (image->width <= 0 || image->height <= 0 || image->width > render::kMaxImageSide ||
        image->height > render::kMaxImageSide ||
        image->pixels.size() != size_t(image->height) * size_t(image->stride)) {
      __builtin_trap();
    }
    render::FreeImage(image);
  }
  return 0;
}
