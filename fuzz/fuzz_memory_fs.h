// The in-memory file system the file-reading fuzz targets put their input in:
// made and put in place on first use, with a sink that swallows log lines
// (they are still formatted, so the log path is fuzzed too).
#pragma once

#include <string_view>

#include "core/log.h"
#include "platform/file_system.h"

inline platform::MemoryFileSystem* FuzzFileSystem() {
  static platform::MemoryFileSystem* fs = [] {
    auto* memory = new platform::MemoryFileSystem();
    platform::SetFileSystem(memory);
    core::SetLogSink([](std::string_view, std::string_view) {});
    return memory;
  }();
  return fs;
}
