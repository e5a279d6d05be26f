// The console the process was started from: the one place that writes to the
// standard error stream.
#pragma once

#include <string>

namespace platform {

void ConsoleWrite(const std::string& text);
// Tests silence the console echo of warnings and errors.
void SetConsoleQuiet(bool quiet);

}  // namespace platform
