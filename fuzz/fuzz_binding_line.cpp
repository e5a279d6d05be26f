// Fuzzes the binding texts: the input is a bindings file, read line by line
// into the action slots; every slot's binding is then named and written
// back as a line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/binding_text.h"
#include "core/input.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("in.bnd", std::vector<uint8_t>(data, data + size));
  core::LoadBindingsFile("in");
  char line[64];
  for (int s = 0; s < core::kBindingSlots; ++s) {
    core::GetBindingName(s);
    core::FormatBinding(s, line, sizeof line);
    core::ParseBindingLine((s + 1) % core::kBindingSlots, line);
  }
  // One line straight into a slot, as the settings copy reads it.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  core::ParseBindingLine(static_cast<int>(size % core::kBindingSlots), text.data());
  core::ClearActionBindings();
  return 0;
}
