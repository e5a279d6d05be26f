// A test fixture that puts the in-memory file system in place, captures log
// lines and gives byte helpers for hand-written stream fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/file_system.h"
#include "support/log_capture.h"

namespace testutil {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& b, std::initializer_list<uint8_t> v) { b.insert(b.end(), v.begin(), v.end()); }
inline void AppendInt(Bytes& b, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  Append(b, {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
             static_cast<uint8_t>(u >> 24)});
}
inline void AppendText(Bytes& b, const char* s, size_t n) { b.insert(b.end(), s, s + n); }
// The stream header of a version.
inline Bytes Header(int version) {
  Bytes b = {'A', 'R', 'C', 'H', 'I', 'V'};
  int v = version + 0x2020;
  Append(b, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)});
  return b;
}

class MemoryFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.Start(test_support::LogCapture::Header::kKeep);
    platform::SetFileSystem(&fs);
  }
  void TearDown() override {
    platform::SetFileSystem(nullptr);
    log.Stop();
  }
  bool Logged(const std::string& part) const { return log.Has(part); }
  Bytes FileBytes(const std::string& path) {
    Bytes b;
    EXPECT_TRUE(fs.GetFile(path, &b)) << path;
    return b;
  }

  platform::MemoryFileSystem fs;
  test_support::LogCapture log;
};

}  // namespace testutil
