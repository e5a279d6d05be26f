// The scripted movie decoder and the choice of decoder.
#include "platform/movie_decoder.h"

#include <algorithm>

namespace platform {

namespace {
// Supplies a movie decoder that plays numbered frames without a file, and picks which decoder
// callers get. A factory stored here takes precedence over the media decoder until an empty one
// replaces it.
std::function<std::unique_ptr<MovieDecoder>()> gFactory;
}

bool ScriptedMovieDecoder::NextFrame(uint32_t* out, int width, int height, uint32_t* timeMs) {
  if (next_ >= frames_) return false;
  std::fill(out, out + static_cast<size_t>(width) * static_cast<size_t>(height), static_cast<uint32_t>(next_));
  *timeMs = static_cast<uint32_t>(next_) * intervalMs_;
  ++next_;
  return true;
}

std::unique_ptr<MovieDecoder> CreateMovieDecoder() {
  if (gFactory) return gFactory();
  return CreateMediaMovieDecoder();
}

void SetMovieDecoderFactory(std::function<std::unique_ptr<MovieDecoder>()> factory) {
  gFactory = std::move(factory);
}

}  // namespace platform
