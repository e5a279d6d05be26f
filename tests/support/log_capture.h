// Captures the lines a test makes the log write: Start resets the log and
// routes every line into a fresh list, Stop (or the end of the capture) resets the
// log again, so no test sees another's flags, directory or sink.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace test_support {

class LogCapture {
 public:
  // Whether Start marks the log header as already written, so the header
  // lines never reach the list and the first line captured is the test's own.
  enum class Header { kSkip, kKeep };

  LogCapture() = default;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    if (started_) Stop();
  }

  void Start(Header header = Header::kSkip) {
    core::ResetLogForTests();
    if (header == Header::kSkip) core::ExchangeLogHeaderWritten(true);
    Clear();
    // Lines may come from other threads (the loader's), hence the lock.
    core::SetLogSink([this](std::string_view, std::string_view line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.emplace_back(line);
    });
    started_ = true;
  }

  void Stop() {
    core::ResetLogForTests();
    started_ = false;
  }

  // A copy of the lines so far, oldest first.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_.size();
  }
  bool Empty() const { return Size() == 0; }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

  // How many lines hold `part`, and whether any does.
  int Count(std::string_view part) const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [part](const std::string& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  bool Has(std::string_view part) const { return Count(part) > 0; }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  bool started_ = false;
};

}  // namespace test_support
