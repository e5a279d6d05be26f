// Hostile settings files: any bytes as the machine-wide file must read
// without a fault, and every value read stays within its bound.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/registry.h"
#include "platform/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = "/tmp/fuzz_settings_" + std::to_string(getpid());
  static platform::FileSettingsStore store(dir + "/user", dir);
  static bool made = [] {
    std::string cmd = dir;
    return ::mkdir(cmd.c_str(), 0700) == 0 || errno == EEXIST;
  }();
  (void)made;
  platform::SetSettingsStore(&store);
  if (FILE* f = std::fopen((dir + "/settings.txt").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Names taken from the input itself, so values that exist are found.
  const char* names[] = {"A", "SoundBank", "K"};
  char small[8];
  for (const char* n : names) {
    if (core::ReadRegistryString(n, small, sizeof small) && std::strlen(small) >= sizeof small) __builtin_trap();
  }
  std::string first(reinterpret_cast<const char*>(data), size);
  size_t eq = first.find('=');
  if (eq != std::string::npos && eq > 0) {
    std::string name = first.substr(0, eq);
    char buf[64];
    if (core::ReadRegistryString(name.c_str(), buf, sizeof buf) && std::strlen(buf) >= sizeof buf) __builtin_trap();
  }
  platform::SetSettingsStore(nullptr);
  return 0;
}
