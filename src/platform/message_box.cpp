// Message boxes over SDL's simple message box, with the console as fallback.
#include "platform/message_box.h"

#include <SDL.h>

#include <atomic>

#include "platform/console.h"
#include "platform/display.h"

namespace platform {

namespace {
std::atomic<MessageBoxHook> hook{nullptr};
}

void ShowMessageBox(MessageBoxKind kind, const std::string& caption, const std::string& text) {
  if (MessageBoxHook h = hook.load()) {
    h(kind, caption, text);
    return;
  }
  if (!ShouldRunHeadless()) {
    Uint32 flags = kind == MessageBoxKind::kError     ? SDL_MESSAGEBOX_ERROR
                   : kind == MessageBoxKind::kWarning ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
    // No owner window: the box may come before the window exists.
    if (SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0) return;
  }
  ConsoleWrite(caption + ": " + text + "\n");
}

void SetMessageBoxHook(MessageBoxHook h) { hook.store(h); }

}  // namespace platform
