// Version and memory queries over uname, sysinfo and the resource limits.
#include "platform/os.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>

namespace platform {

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
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  m.totalPhys = static_cast<uint64_t>(si.totalram) * unit;
  m.availPhys = static_cast<uint64_t>(si.freeram + si.bufferram) * unit;
  m.totalPage = static_cast<uint64_t>(si.totalswap) * unit;
  m.availPage = static_cast<uint64_t>(si.freeswap) * unit;
  m.totalVirtual = m.totalPhys + m.totalPage;
  m.availVirtual = m.availPhys + m.availPage;
  if (m.totalPhys) m.loadPercent = static_cast<uint32_t>(100 - (m.availPhys * 100) / m.totalPhys);
  return m;
}

uint64_t LockableMemoryLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_MEMLOCK, &r) != 0) return 0;
  if (r.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(r.rlim_cur);
}

}  // namespace platform
