// Log file writer: header pass on the first write of the process, time stamp
// from the local time, one open-append-close per line.
#include "core/log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/os.h"

namespace core {

namespace {

// Every public write takes this lock through TakeLogLock, lets VPrintfLocked emit the header if it
// is still due and format the text, and ends in WriteLine, which feeds the sink and the file. The
// lock is not recursive, so code running under it calls PrintfLocked, not LogPrintf.
std::mutex logMutex;  // serialises whole lines between threads
int logFlags = 0;
bool headerWritten = false;
std::string logDir;
LogSink sink;
// Both switches are per thread: the loader thread turns its own stamps off without changing the
// lines of other threads.
thread_local bool threadUnstamped = false;
thread_local bool threadFaultMode = false;

// The lock, or in fault mode only when it is free.
std::unique_lock<std::mutex> TakeLogLock() {
  // The returned lock may not own the mutex: in fault mode a busy mutex is passed by instead of
  // waited for, so a line still gets out but may mix with another thread's. The destructor unlocks
  // only what was taken.
  std::unique_lock<std::mutex> lock(logMutex, std::defer_lock);
  if (threadFaultMode) {
    (void)lock.try_lock();
  } else {
    lock.lock();
  }
  return lock;
}

void WriteLogHeader();

// The local time in the run-time's fixed 24-character form plus a blank.
std::string MakeStamp() {
  if (threadUnstamped) return std::string();
  time_t t = static_cast<time_t>(platform::GetClock().CalendarTime());
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
  std::string stamp(text);
  // The format gives 3+1+3+1+2+1+8+1+4 = 24 characters; the resize pads or cuts any other length,
  // so the text after a stamp starts at column 25.
  stamp.resize(24, ' ');
  stamp.push_back(' ');
  return stamp;
}

void WriteLine(const char* fileName, const char* line, bool stamped) {
  std::string path = LogFilePath(fileName);
  std::string stamp = stamped ? MakeStamp() : std::string();
  // The sink gets the line without its stamp, even while kLogOn is clear. It runs with logMutex
  // held, so it must not log itself.
  if (sink) sink(fileName, line);
  if (!(logFlags & kLogOn)) return;
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) f = std::fopen(path.c_str(), "w");
  if (!f) return;
  if (!stamp.empty()) std::fputs(stamp.c_str(), f);
  std::fputs(line, f);
  // Closing after each line hands it to the system at once, so lines already written outlast a
  // crash of the process.
  std::fclose(f);
}

void VPrintfLocked(const char* fileName, const char* fmt, va_list args) {
  if (!headerWritten) {
    // Set before the header is written, because WriteLogHeader comes back through this function
    // and would otherwise recurse without end. The first write uses up the header even when
    // logging is off.
    headerWritten = true;
    WriteLogHeader();
  }
  if (!(logFlags & kLogOn) && !sink) return;
  va_list again;
  // The first vsnprintf consumes args, so the retry needs its own copy.
  va_copy(again, args);
  char line[kMaxLogLine + 1];
  try {
    std::vsnprintf(line, sizeof line, fmt, args);
    WriteLine(fileName, line, true);
  } catch (...) {
    // One more try without the time stamp (making it may be what failed),
    // then silence.
    try {
      // The retry goes to the file only; the sink is not called a second time.
      if (logFlags & kLogOn) {
        std::vsnprintf(line, sizeof line, fmt, again);
        std::string path = LogFilePath(fileName);
        if (FILE* f = std::fopen(path.c_str(), "a")) {
          std::fputs(line, f);
          std::fclose(f);
        }
      }
    } catch (...) {
    }
  }
  va_end(again);
}

void PrintfLocked(const char* fileName, const char* fmt, ...) GAME_PRINTF(2, 3);
void PrintfLocked(const char* fileName, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VPrintfLocked(fileName, fmt, args);
  va_end(args);
}

// Runs with logMutex held, inside the first write. It goes to the main log even when that write
// names another file, and the system report follows only with kLogDetailed.
void WriteLogHeader() {
  PrintfLocked(kMainLogName, "---- log started ----\n");
  std::string stamp = MakeStamp();
  PrintfLocked(kMainLogName, "%s\n", stamp.c_str());
  if (!(logFlags & kLogDetailed)) return;
  platform::OsVersion v = platform::QueryOsVersion();
  if (!v.ok) {
    PrintfLocked(kMainLogName, "system: version query failed\n");
  } else {
    PrintfLocked(kMainLogName, "system: %s\n", v.name.c_str());
  }
  platform::MemoryStatus m = platform::QueryMemoryStatus();
  const unsigned long long kb = 1024;
  PrintfLocked(kMainLogName, "memory load: %u%%\n", m.loadPercent);
  PrintfLocked(kMainLogName, "physical memory: %llu KB\n", static_cast<unsigned long long>(m.totalPhys) / kb);
  PrintfLocked(kMainLogName, "  in use: %llu KB\n", static_cast<unsigned long long>(m.totalPhys - m.availPhys) / kb);
  PrintfLocked(kMainLogName, "paging file: %llu KB\n", static_cast<unsigned long long>(m.totalPage) / kb);
  PrintfLocked(kMainLogName, "  in use: %llu KB\n", static_cast<unsigned long long>(m.totalPage - m.availPage) / kb);
  PrintfLocked(kMainLogName, "virtual memory: %llu KB\n", static_cast<unsigned long long>(m.totalVirtual) / kb);
  PrintfLocked(kMainLogName, "  in use: %llu KB\n", static_cast<unsigned long long>(m.totalVirtual - m.availVirtual) / kb);
  PrintfLocked(kMainLogName, "---- end of system report ----\n");
}

}  // namespace

int GetLogFlags() {
  std::lock_guard lock(logMutex);
  return logFlags;
}

void SetLogFlags(int flags) {
  std::lock_guard lock(logMutex);
  logFlags = flags;
}

void SetLogDirectory(const std::string& dir) {
  std::lock_guard lock(logMutex);
  logDir = dir;
}

// Takes no lock, since WriteLine calls it with logMutex already held. With no directory set, the
// bare name is relative to the working directory.
std::string LogFilePath(const char* fileName) {
  if (logDir.empty()) return fileName;
  return logDir + "/" + fileName;
}

void LogVPrintfTo(const char* fileName, const char* fmt, va_list args) {
  if (!fileName || !fmt) return;
  auto lock = TakeLogLock();
  VPrintfLocked(fileName, fmt, args);
}

void LogPrintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogVPrintfTo(kMainLogName, fmt, args);
  va_end(args);
}

void LogPrintfTo(const char* fileName, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogVPrintfTo(fileName, fmt, args);
  va_end(args);
}

void LogError(const char* text) {
  if (!text) return;
  // The text is passed as an argument, not as the format, so a percent sign in it prints as it
  // stands.
  LogPrintf("%s", text);
  LogPrintf("\n(error reported above)\n");
}

const char* ChannelName(Channel channel) {
  switch (channel) {
    case Channel::kApp: return "app";
    case Channel::kPlatform: return "platform";
    case Channel::kCore: return "core";
    case Channel::kWorld: return "world";
    case Channel::kNet: return "net";
    case Channel::kRender: return "render";
    case Channel::kGame: return "game";
    case Channel::kPlayer: return "player";
    case Channel::kFrontend: return "frontend";
  }
  return "?";
}

void Log(Channel channel, Level level, const char* fmt, ...) {
  // Indexed by the numeric value of Level, so the order must match the enumerators.
  static const char* const kLevelNames[] = {"error", "warning", "info", "debug"};
  char body[kMaxLogLine + 1];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(body, sizeof body, fmt, args);
  va_end(args);
  size_t len = std::strlen(body);
  // Makes the line end in one newline whether or not the caller gave one: "x" gains it, "x\n"
  // stays as it is, and an empty body becomes a bare line end.
  const char* end = (len && body[len - 1] == '\n') ? "" : "\n";
  int lvl = static_cast<int>(level);
  if (level == Level::kInfo || level == Level::kDebug) {
    LogPrintf("%s: %s%s", ChannelName(channel), body, end);
  } else {
    LogPrintf("%s: %s: %s%s", ChannelName(channel), kLevelNames[lvl], body, end);
    // Errors and warnings reach the console even when kLogOn is clear, and after the log lock has
    // been released.
    platform::ConsoleWrite(std::string(ChannelName(channel)) + ": " + kLevelNames[lvl] + ": " + body + end);
  }
}

void SetLogSink(LogSink newSink) {
  std::lock_guard lock(logMutex);
  sink = std::move(newSink);
}

void SetThreadLogUnstamped(bool unstamped) { threadUnstamped = unstamped; }

void SetThreadLogFaultMode(bool on) { threadFaultMode = on; }

void CheckVectorRange(const float xyz[3], const char* label) {
  if (!xyz) return;
  for (int i = 0; i < 3; ++i) {
    // The limits themselves pass. The first component outside them logs the whole vector and ends
    // the check, so one vector gives at most one line; the values are not changed.
    if (xyz[i] < -kWorldLimit || xyz[i] > kWorldLimit) {
      LogPrintf("%s: vector out of range (%g, %g, %g)\n", label ? label : "vector check", xyz[0], xyz[1],
                xyz[2]);
      return;
    }
  }
}

// Passing true suppresses the header and false makes the next write emit it again; the returned
// value lets a caller restore the earlier state.
bool ExchangeLogHeaderWritten(bool value) {
  std::lock_guard lock(logMutex);
  bool old = headerWritten;
  headerWritten = value;
  return old;
}

// The per-thread unstamped and fault-mode switches keep their values.
void ResetLogForTests() {
  std::lock_guard lock(logMutex);
  logFlags = 0;
  headerWritten = false;
  logDir.clear();
  sink = nullptr;
}

}  // namespace core
