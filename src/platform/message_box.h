// Telling the user something that stops the program: an SDL message box when a
// window system is there, else the console. Main thread only.
#pragma once

#include <string>

namespace platform {

enum class MessageBoxKind { kError, kWarning, kInfo };

// Blocks until the user dismisses the box; writes to the console when no box
// can be shown (and always when headless).
void ShowMessageBox(MessageBoxKind kind, const std::string& caption, const std::string& text);

// Tests see every message instead of a box or a console line. Null restores.
using MessageBoxHook = void (*)(MessageBoxKind kind, const std::string& caption, const std::string& text);
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform
