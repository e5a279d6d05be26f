// Standard-error writer behind the log's console echo.
#include "platform/console.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<bool> quiet{false};
}

void ConsoleWrite(const std::string& text) {
  if (quiet.load()) return;
  std::fputs(text.c_str(), stderr);
}

void SetConsoleQuiet(bool q) { quiet.store(q); }

}  // namespace platform
