// Hostile command lines: any text scans without a fault and leaves the log
// flags within their three bits and the transport mask within its two.
#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "core/log.h"
#include "net/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  core::SetLogFlags(0);
  net::SetTransportMask(3);
  app::ParseCommandLine(text.c_str());
  if (core::GetLogFlags() & ~7) __builtin_trap();
  if (net::GetTransportMask() & ~3) __builtin_trap();
  return 0;
}
