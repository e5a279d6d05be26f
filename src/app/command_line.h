// The command-line options: log flags and the network transports allowed.
#pragma once

namespace app {

// Longest option word kept; a longer word is cut and matches nothing.
inline constexpr int kMaxOptionWord = 83;

// One option: its word and what it does.
struct CommandOption {
  const char* word;
  void (*apply)();
};
// The eight options in the order they are compared.
inline constexpr int kCommandOptionCount = 8;
const CommandOption* GetCommandOptions();

// Scans the whole command line (the program's path included): each word after
// a '-' or '/' up to the next blank, '-', '/' or the end is compared, byte for
// byte, with the option words; the first that matches acts.
void ParseCommandLine(const char* text);

}  // namespace app
