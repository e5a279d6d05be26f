// Movie files: decoding the first video stream of a file into frames scaled
// to a given size (0x00RRGGBB pixels) with their presentation times, and
// writing small movies (for the sample data and the tests). Files are read
// and written through the platform file system, so the memory file system
// serves movies to tests. Two back ends: the media libraries, and a scripted
// fake. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class MovieDecoder {
 public:
  virtual ~MovieDecoder() = default;
  // False when the file cannot be read or holds no decodable video stream.
  virtual bool Open(const std::string& path) = 0;
  // The next frame scaled into out (width x height pixels, pitch = width)
  // and its time from the start in ms; false at the end of the movie or when
  // the rest cannot be decoded.
  virtual bool NextFrame(uint32_t* out, int width, int height, uint32_t* timeMs) = 0;
  virtual void Close() = 0;
  // The movie's own picture size after Open (0 x 0 when unknown).
  virtual void GetSize(int* width, int* height) const {
    *width = 0;
    *height = 0;
  }
  // Why the last Open or NextFrame failed ("" when it did not).
  virtual std::string LastError() const { return {}; }
};

// The media libraries' decoder.
std::unique_ptr<MovieDecoder> CreateMediaMovieDecoder();

// A fake: `frames` frames `intervalMs` apart, each filled with its index;
// Open fails when `openFails`.
class ScriptedMovieDecoder final : public MovieDecoder {
 public:
  ScriptedMovieDecoder(int frames, uint32_t intervalMs, bool openFails = false)
      : frames_(frames), intervalMs_(intervalMs), openFails_(openFails) {}
  bool Open(const std::string&) override { return !openFails_; }
  bool NextFrame(uint32_t* out, int width, int height, uint32_t* timeMs) override;
  void Close() override {}
  int FramesGiven() const { return next_; }

 private:
  int frames_;
  uint32_t intervalMs_;
  bool openFails_;
  int next_ = 0;
};

// The decoder the movie player makes for each movie: the media libraries'
// one unless a factory is installed (an empty function restores it).
std::unique_ptr<MovieDecoder> CreateMovieDecoder();
void SetMovieDecoderFactory(std::function<std::unique_ptr<MovieDecoder>()> factory);

// Writes an MPEG program stream of the frames (each width x height
// 0x00RRGGBB, width and height even) at `framesPerSecond` (25 or 30).
// False when it cannot be written, with the reason in *error when given.
bool WriteMovieFile(const std::string& path, const std::vector<std::vector<uint32_t>>& frames, int width,
                    int height, int framesPerSecond, std::string* error = nullptr);

}  // namespace platform
