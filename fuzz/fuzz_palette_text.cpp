// Hostile palette files: any text parses without a fault; a refused text
// leaves the palette as it was.
#include <cstdint>
#include <string_view>

#include "render/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  render::Palette p;
  p.SetEntry(7, 1, 2, 3);
  bool ok = p.ParseText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok && (p.GetEntry(7).r != 1 || p.GetEntry(7).b != 3)) __builtin_trap();
  return 0;
}
