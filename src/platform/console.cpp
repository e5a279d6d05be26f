// Standard-error writer behind the log's console echo.
#include "platform/console.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {

namespace {
std::atomic<bool> quiet{false};
std::mutex sinkLock;
std::function<void(const std::string&)> consoleSink;
}  // namespace

void ConsoleWrite(const std::string& text) {
  {
    // Held while the sink runs, so calls to it never overlap and SetConsoleSink cannot replace it
    // midway. A sink must not call ConsoleWrite or SetConsoleSink itself: the mutex is not
    // recursive and would deadlock.
    std::lock_guard<std::mutex> hold(sinkLock);
    if (consoleSink) {
      consoleSink(text);
      return;
    }
  }
  if (quiet.load()) return;
  std::fputs(text.c_str(), stderr);
}

void SetConsoleSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> hold(sinkLock);
  consoleSink = std::move(sink);
}

void SetConsoleQuiet(bool q) { quiet.store(q); }

}  // namespace platform
