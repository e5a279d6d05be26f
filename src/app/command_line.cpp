// The option table and the scanner of the command line.
#include "app/command_line.h"

#include <cstring>

#include "core/log.h"
#include "net/transport.h"

namespace app {

namespace {

void NoLog() { core::SetLogFlags(0); }
void Log() { core::SetLogFlags((core::GetLogFlags() & core::kLogDetailed) | core::kLogOn); }
void LogMore() { core::SetLogFlags((core::GetLogFlags() & core::kLogDetailed) | core::kLogOn | core::kLogBit2); }
void LogSystem() { core::SetLogFlags(core::GetLogFlags() | core::kLogDetailed); }
void LogAll() { core::SetLogFlags(core::kLogOn | core::kLogDetailed | core::kLogBit2); }
void NoNet() { net::SetTransportMask(0); }
void TcpOnly() { net::SetTransportMask(1); }
void IpxOnly() { net::SetTransportMask(2); }

const CommandOption kOptions[] = {
    {"nolog", NoLog},    {"log", Log},      {"logmore", LogMore}, {"logsys", LogSystem},
    {"logall", LogAll},  {"nonet", NoNet},  {"tcp", TcpOnly},     {"ipx", IpxOnly},
};

static_assert(sizeof kOptions / sizeof kOptions[0] == kCommandOptionCount);

bool EndsWord(char c) { return c == '\0' || c == ' ' || c == '-' || c == '/'; }

}  // namespace

const CommandOption* GetCommandOptions() { return kOptions; }

void ParseCommandLine(const char* text) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    if (*p != '-' && *p != '/') {
      ++p;
      continue;
    }
    ++p;
    char word[kMaxOptionWord + 1];
    int len = 0;
    bool cut = false;
    while (!EndsWord(*p)) {
      if (len < kMaxOptionWord) {
        word[len++] = *p;
      } else {
        cut = true;  // the rest of an over-long word is skipped
      }
      ++p;
    }
    word[len] = '\0';
    // A cut word is not the word that was typed: it matches nothing.
    if (!cut) {
      for (const CommandOption& o : kOptions) {
        if (std::strcmp(word, o.word) == 0) {
          o.apply();
          break;
        }
      }
    }
    // Scanning resumes one past the character that ended the word, so a word
    // joined to the previous one by '-' or '/' is not seen.
    if (*p) ++p;
  }
}

}  // namespace app
