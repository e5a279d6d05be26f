// Version and memory queries over uname, sysinfo and the resource limits, and
// the file append that a fatal-signal handler can use.
#include "platform/os.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

// Asks the system for its version, memory figures and lock limit, and appends text to a file with
// bare system calls. The queries share no state and can be called in any order. A failed version
// or memory query returns its result object as default-constructed, so callers can test ok for the
// version.
OsVersion QueryOsVersion() {
  OsVersion v;
  utsname u{};
  if (uname(&u) != 0) return v;
  v.ok = true;
  v.platform = OsPlatform::kPosix;
  std::sscanf(u.release, "%d.%d", &v.major, &v.minor);
  v.name = std::string(u.sysname) + " " + u.release;
  return v;
}

MemoryStatus QueryMemoryStatus() {
  MemoryStatus m;
  struct sysinfo si{};
  if (sysinfo(&si) != 0) return m;
  // The counts below are in blocks of mem_unit bytes; a zero unit is read as one byte. Widening
  // before the product avoids overflow where the fields are 32 bits.
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  m.totalPhys = static_cast<uint64_t>(si.totalram) * unit;
  m.availPhys = static_cast<uint64_t>(si.freeram + si.bufferram) * unit;
  m.totalPage = static_cast<uint64_t>(si.totalswap) * unit;
  m.availPage = static_cast<uint64_t>(si.freeswap) * unit;
  m.totalVirtual = m.totalPhys + m.totalPage;
  m.availVirtual = m.availPhys + m.availPage;
  // With 8 GB in all and 2 GB available this is 100 - 25 = 75; the test avoids a division by zero.
  if (m.totalPhys) m.loadPercent = static_cast<uint32_t>(100 - (m.availPhys * 100) / m.totalPhys);
  return m;
}

uint64_t LockableMemoryLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_MEMLOCK, &r) != 0) return 0;
  if (r.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(r.rlim_cur);
}

bool AppendToFileRaw(const char* path, const char* text) {
  if (!path || !text) return false;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t len = std::strlen(text);
  size_t done = 0;
  bool ok = true;
  while (done < len) {
    ssize_t n = write(fd, text + done, len - done);
    if (n < 0) {
      // A signal before anything was written is no failure. After a short write the loop goes on
      // from done.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace platform
