// The console the process was started from: the one place that writes to the
// standard error stream.
#pragma once

#include <functional>
#include <string>

namespace platform {

void ConsoleWrite(const std::string& text);
// Tests silence the console echo of warnings and errors.
void SetConsoleQuiet(bool quiet);
// The fake console: while a sink is set, every text goes to it instead of
// the standard error stream, quiet or not (null restores the stream).
void SetConsoleSink(std::function<void(const std::string&)> sink);

}  // namespace platform
