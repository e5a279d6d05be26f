// The option table and the command-line scanner.
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "core/log.h"
#include "net/transport.h"

namespace {

// Runs the scanner over whole command lines and checks the two process-wide values it changes, the
// log flags and the transport mask. The table seeds both values, parses one line and compares what
// is left, so a row shows both what an option sets and what it leaves alone. Null text has its own
// test.
TEST(CommandLineTest, OptionTable) {
  struct Case {
    const char* name;
    const char* line;
    int startFlags;
    int flags;
    int mask;  // transport mask afterwards (3 when untouched)
  };
  // The table keeps bare pointers into these strings, so they must be named variables that outlive
  // it.
  const std::string longWord = "-" + std::string(200, 'x');
  const std::string longLog = "-log" + std::string(100, 'g');
  const std::string cut83 = "-" + std::string(83, 'q') + " -logall";
  // The start flags expose the bits: -log turns 2 into 3 and 5 into 1, so it sets bit 0, keeps bit
  // 1 and clears bit 2.
  const Case cases[] = {
      {"nothing", "game", 2, 2, 3},
      {"nolog", "game -nolog", 7, 0, 3},
      {"log keeps the detail bit", "game -log", 2, 3, 3},
      {"log clears bit 2", "game -log", 5, 1, 3},
      {"logmore", "game /logmore", 0, 5, 3},
      {"logsys adds the detail bit", "game -logsys", 1, 3, 3},
      {"logall", "game -logall", 0, 7, 3},
      {"later log option overrides", "game -logall -nolog", 0, 0, 3},
      {"both separated act in order", "game -logsys -log", 0, 3, 3},
      {"joined words: only the first", "game -logsys-log", 0, 2, 3},
      {"joined by slash: only the first", "game -log/nonet", 0, 1, 3},
      {"case matters", "game -LOG", 0, 0, 3},
      {"unknown word", "game -fast", 0, 0, 3},
      {"prefix is not a match", "game -lo", 0, 0, 3},
      {"dash in the program path", "/opt/x-log/game", 0, 1, 3},
      {"nonet", "game -nonet", 0, 0, 0},
      {"tcp", "game -tcp", 0, 0, 1},
      {"ipx", "game -ipx", 0, 0, 2},
      {"over-long word is ignored", longWord.c_str(), 0, 0, 3},
      {"over-long word starting like an option", longLog.c_str(), 0, 0, 3},
      {"word after an over-long one", cut83.c_str(), 0, 7, 3},
      {"lone dash at the end", "game -", 1, 1, 3},
  };
  for (const Case& c : cases) {
    // Seeded for each row, since flags left by the row before would change results such as 2 to 3.
    core::SetLogFlags(c.startFlags);
    net::SetTransportMask(3);
    app::ParseCommandLine(c.line);
    EXPECT_EQ(core::GetLogFlags(), c.flags) << c.name;
    EXPECT_EQ(net::GetTransportMask(), c.mask) << c.name;
  }
  core::ResetLogForTests();
  net::SetTransportMask(3);
}

TEST(CommandLineTest, NullTextChangesNothing) {
  // A non-zero start, so that clearing the flags would show.
  core::SetLogFlags(5);
  app::ParseCommandLine(nullptr);
  EXPECT_EQ(core::GetLogFlags(), 5);
  core::ResetLogForTests();
}

}  // namespace
