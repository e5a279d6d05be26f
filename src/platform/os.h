// Operating-system facts the engine asks for: version, memory status and the
// process's page-locking limit; and a file append safe in a signal handler.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class OsPlatform { kUnknown, kPosix };

struct OsVersion {
  bool ok = false;
  OsPlatform platform = OsPlatform::kUnknown;
  int major = 0;
  int minor = 0;
  std::string name;  // kernel name and release, for the log
};

struct MemoryStatus {
  uint32_t loadPercent = 0;
  uint64_t totalPhys = 0;
  uint64_t availPhys = 0;
  uint64_t totalPage = 0;
  uint64_t availPage = 0;
  uint64_t totalVirtual = 0;
  uint64_t availVirtual = 0;
};

OsVersion QueryOsVersion();
MemoryStatus QueryMemoryStatus();
// Bytes this process may lock in memory; 0 when none.
uint64_t LockableMemoryLimit();

// Appends the text to the file (made when missing) through plain system calls,
// with no heap and no lock: usable in a fatal-signal handler. False when the
// file could not be opened or written.
bool AppendToFileRaw(const char* path, const char* text);

}  // namespace platform
