// The bindings files: the default bindings as the controls screen saves
// them, one line per action slot, and a second set for the other hand (the
// four movement actions on I, K, J and L) for the controls screen's list.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/binding_text.h"
#include "core/input.h"
#include "platform/file_system.h"
#include "sample_writer.h"

namespace {

bool WriteBindings(const std::string& path) {
  std::string text;
  char line[64];
  for (int s = 0; s < core::kBindingSlots; ++s) {
    core::FormatBinding(s, line, sizeof line);
    text += line;
  }
  auto file = platform::GetFileSystem().OpenWrite(path);
  if (!file || file->Write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size())) {
    std::fprintf(stderr, "bindings: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

SAMPLE_WRITER(default_bindings, 860) {
  core::SetDefaultBindings();
  bool ok = WriteBindings(outDir + "/default.bnd");
  // Forward, back, turn left, turn right on I, K, J and L.
  constexpr int kOtherHand[4] = {23, 37, 36, 38};
  for (int s = 0; s < 4; ++s) core::BindFromEvent(s, 0, 0, kOtherHand[s], 0);
  ok = WriteBindings(outDir + "/lefthand.bnd") && ok;
  core::ClearActionBindings();
  return ok;
}
