// The command-line options: log flags and the network transports allowed.
#pragma once

namespace app {

// Longest option word kept; a longer word is cut and matches nothing.
inline constexpr int kMaxOptionWord = 83;

// Scans the whole command line (the program's path included): each word after
// a '-' or '/' up to the next blank, '-', '/' or the end is compared, byte for
// byte, with the option words; the first that matches acts.
void ParseCommandLine(const char* text);

}  // namespace app
