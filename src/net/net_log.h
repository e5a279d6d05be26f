// The network log: a separate log file for per-message lines, written only
// while its switch is on (off at start). It keeps its own first-write header
// pass apart from the main log's.
#pragma once

#include "core/log.h"

namespace net {

inline constexpr const char* kNetLogName = "net.log";

void SetNetLogEnabled(bool on);
bool IsNetLogEnabled();
void NetLogPrintf(const char* fmt, ...) GAME_PRINTF(1, 2);

}  // namespace net
