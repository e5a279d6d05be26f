// The intro movie: three seconds of a band of light sweeping across a
// gradient, written as an MPEG program stream through the movie layer.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/movie_decoder.h"
#include "sample_writer.h"

// Builds all the frames in memory as packed RGB pixels, then passes them to the movie layer in one
// call; a false return stops the whole sample run.
SAMPLE_WRITER(intro_movie, 800) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  constexpr int kFrames = 75;
  std::vector<std::vector<uint32_t>> frames(kFrames, std::vector<uint32_t>(kWidth * kHeight));
  for (int f = 0; f < kFrames; ++f) {
    // The centre starts 40 pixels off the left edge, so frame 0 has no light, and reaches 354 in
    // frame 74.
    const int band = f * (kWidth + 80) / kFrames - 40;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint32_t r = static_cast<uint32_t>(x * 255 / kWidth) / 2;
        uint32_t g = static_cast<uint32_t>(y * 255 / kHeight) / 3;
        uint32_t b = 96;
        int d = x - band;
        if (d > -40 && d < 40) {
          // Falls from 160 at the centre to 4 at 39 pixels away, so the cast never sees a
          // negative.
          uint32_t light = static_cast<uint32_t>(160 - 4 * (d < 0 ? -d : d));
          // Without the clamp a sum above 255 would carry into the neighbouring channel's bits:
          // blue peaks at 96 + 160 = 256.
          r = r + light > 255 ? 255 : r + light;
          g = g + light > 255 ? 255 : g + light;
          b = b + light > 255 ? 255 : b + light;
        }
        frames[f][y * kWidth + x] = (r << 16) | (g << 8) | b;
      }
    }
  }
  std::string error;
  if (!platform::WriteMovieFile(outDir + "/intro.mpg", frames, kWidth, kHeight, 25, &error)) {
    std::fprintf(stderr, "intro movie: %s\n", error.c_str());
    return false;
  }
  return true;
}
