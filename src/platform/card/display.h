// Where the card's front buffer goes when a frame is presented: the game
// window (the renderer passes frames on to the window layer) or memory
// (headless, for tests and CI).
#pragma once

#include <cstdint>
#include <vector>

namespace platform::card {

class Display {
 public:
  virtual ~Display() = default;
  // Shows one 32-bit 0x00RRGGBB frame; `strideBytes` between rows. Called on
  // the main thread by the card's buffer swap. Returns false when the frame
  // could not be shown (the card goes on regardless).
  virtual bool Present(const uint32_t* pixels, int width, int height, int strideBytes) = 0;
};

// Keeps the last presented frame in memory and counts presents.
class HeadlessDisplay final : public Display {
 public:
  bool Present(const uint32_t* pixels, int width, int height, int strideBytes) override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int PresentCount() const { return presents_; }
  // The last frame, width x height pixels, rows packed; empty before the first.
  const std::vector<uint32_t>& LastFrame() const { return frame_; }

 private:
  std::vector<uint32_t> frame_;
  int width_ = 0;
  int height_ = 0;
  int presents_ = 0;
};

}  // namespace platform::card
