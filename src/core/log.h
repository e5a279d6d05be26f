// The log: printf-style lines appended to text files, each line opened,
// written and closed at once so nothing is lost when the process dies.
// Any thread may log; writes are serialised internally.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define GAME_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define GAME_PRINTF(fmtIndex, firstArg)
#endif

namespace core {

// Log flag bits, set by the command line.
inline constexpr int kLogOn = 1;        // nothing is written while clear
inline constexpr int kLogDetailed = 2;  // the header adds system and memory lines
inline constexpr int kLogBit2 = 4;      // set by two options, read by nothing

inline constexpr int kMaxLogLine = 2047;

inline constexpr const char* kMainLogName = "game.log";
inline constexpr const char* kStatsLogName = "stats.log";

int GetLogFlags();
void SetLogFlags(int flags);

// Directory the log files are written to ("" = working directory).
void SetLogDirectory(const std::string& dir);
std::string LogFilePath(const char* fileName);

// One line to the main log. The format carries its own line end.
void LogPrintf(const char* fmt, ...) GAME_PRINTF(1, 2);
// One line to a named log file in the log directory.
void LogPrintfTo(const char* fileName, const char* fmt, ...) GAME_PRINTF(2, 3);
void LogVPrintfTo(const char* fileName, const char* fmt, va_list args);
// Writes the text as plain text (never as a format), then a fixed second line;
// a null text writes nothing.
void LogError(const char* text);

// Logs one line with the label (a fixed one when null) when a coordinate of
// the three lies outside -kWorldLimit..kWorldLimit (the limit itself is in
// range); the values are not changed.
inline constexpr float kWorldLimit = 8192.0f;
void CheckVectorRange(const float xyz[3], const char* label);

// Lines from the log channels of each subsystem.
enum class Channel { kApp, kPlatform, kCore, kWorld, kNet, kRender, kGame, kPlayer, kFrontend };
enum class Level { kError, kWarn, kInfo, kDebug };

const char* ChannelName(Channel channel);

// "<channel>: <message>" to the main log; a line end is added when missing.
// Lines at kWarn or worse are echoed on the console as well.
void Log(Channel channel, Level level, const char* fmt, ...) GAME_PRINTF(3, 4);

// Tests see every line written through the log, whatever the flags, with the
// file name it went to. Null removes the sink.
using LogSink = std::function<void(std::string_view file, std::string_view line)>;
void SetLogSink(LogSink sink);

// Lines written by this thread carry no time stamp (the loader thread).
void SetThreadLogUnstamped(bool unstamped);

// On this thread, log writes no longer wait for the log lock (a fault
// handler must not hang on a lock the faulting code may hold).
void SetThreadLogFaultMode(bool on);

// Swaps the header-written flag; the network log runs its own header pass
// this way. Returns the previous value.
bool ExchangeLogHeaderWritten(bool value);

// Resets flags, directory, header flag and sink, for tests.
void ResetLogForTests();

}  // namespace core
