// The bindings file: the default bindings as the controls screen saves
// them, one line per action slot.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/binding_text.h"
#include "core/input.h"
#include "platform/file_system.h"
#include "sample_writer.h"

SAMPLE_WRITER(default_bindings, 860) {
  core::SetDefaultBindings();
  std::string text;
  char line[64];
  for (int s = 0; s < core::kBindingSlots; ++s) {
    core::FormatBinding(s, line, sizeof line);
    text += line;
  }
  core::ClearActionBindings();
  auto file = platform::GetFileSystem().OpenWrite(outDir + "/default.bnd");
  if (!file || file->Write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size())) {
    std::fprintf(stderr, "bindings: cannot write default.bnd\n");
    return false;
  }
  return true;
}
