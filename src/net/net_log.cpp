// Network log lines through the log's file writer, with the network log's own
// header state swapped in around each write.
#include "net/net_log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace net {

namespace {
std::atomic<bool> netLogOn{false};
std::mutex netLogMutex;
bool netLogHeaderWritten = false;
}  // namespace

void SetNetLogEnabled(bool on) { netLogOn.store(on); }
bool IsNetLogEnabled() { return netLogOn.load(); }

void NetLogPrintf(const char* fmt, ...) {
  if (!netLogOn.load()) return;
  std::lock_guard<std::mutex> lock(netLogMutex);
  // The log writer keeps one header flag; the network log's own is put in its
  // place for this line and taken out again.
  bool mainHeader = core::ExchangeLogHeaderWritten(netLogHeaderWritten);
  va_list args;
  va_start(args, fmt);
  core::LogVPrintfTo(kNetLogName, fmt, args);
  va_end(args);
  netLogHeaderWritten = core::ExchangeLogHeaderWritten(mainHeader);
}

}  // namespace net
