// Hostile command texts, as level scripts and variable names bring them:
// after one selector byte (the sender kind) the input is one text run
// through the interpreter. None may crash or read past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/object_list.h"
#include "fuzz_memory_fs.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"

namespace {

// Stands for the player avatar, so the rows kept for players run too.
class Sender : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(Sender, core::PersistentObject, 50);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzFileSystem();
  static bool ready = [] {
    game::CommandServices s;
    s.showMessage = [](core::PersistentObject*, const char*, int32_t) {};
    game::SetCommandServices(s);
    return true;
  }();
  (void)ready;
  // The text on the heap at its exact length, so a read past it is caught.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  char* heap = new char[text.size() + 1];
  for (size_t i = 0; i < text.size(); ++i) heap[i] = text[i] == '\0' ? ' ' : text[i];
  heap[text.size()] = '\0';
  Sender sender;
  game::GetGameVariable(game::kItemCounter)->SetValue(data[0]);
  game::ExecuteCommand(heap, 0, (data[0] & 1) ? &sender : nullptr);
  game::SetGameVariable(heap, data[0]);
  delete[] heap;
  game::DeleteAllGameVariables();
  return 0;
}
