// The closing sequence's steps: fade out, then the eight images in turn.
#include "app/closing_sequence.h"

#include "app/shutdown.h"
#include "core/app_state.h"
#include "render/renderer.h"
#include "render/image.h"
#include "render/palette.h"

namespace app {

namespace {

// Darkening per millisecond of the fade: fully dark after the whole fade.
constexpr float kK0 = 1.0f / kClosingFadeMs;
// Each image fades in over its first 1500 ms and out over its last 1500 ms.
constexpr float kK1 = 1.0f;
constexpr float kK2 = 1.0f / kClosingImageFadeMs;
constexpr float kK3 = static_cast<float>(kClosingImageMs);

// Image names: the image loader adds the file's extension.
const char* const kClosingImages[] = {
    "closing1", "closing2", "closing3", "closing4", "closing5", "closing6", "closing7", "closing8",
};

static_assert(sizeof kClosingImages / sizeof kClosingImages[0] == core::kClosingImageCount);

render::Image* closingImage = nullptr;

}  // namespace

const char* ClosingImageName(int index) {
  if (index < 0 || index >= core::kClosingImageCount) return nullptr;
  return kClosingImages[index];
}

void ReleaseClosingImage() {
  render::FreeImage(closingImage);
  closingImage = nullptr;
}

void UpdateClosingSequence(int dt) {
  core::ClosingState& cs = core::GetClosingState();
  if (cs.state == core::kClosingIdle) {
    render::SetPaletteDarkening(0.0f);
    return;
  }
  if (cs.state == core::kClosingFading) {
    cs.fadeTimer += dt;
    if (cs.fadeTimer > kClosingFadeMs) {
      cs.state = core::kClosingImages;
      cs.fadeTimer = kClosingFadeMs;
    }
    render::SetPaletteDarkening(static_cast<float>(cs.fadeTimer) * kK0);
    if (cs.state != core::kClosingImages) return;
  }
  // Showing the images (also in the frame that just switched here).
  if (cs.imageIndex >= core::kClosingImageCount) {
    ReleaseClosingImage();
    render::ApplyTextureFilter();
    Shutdown();
    return;
  }
  if (cs.loadedImageIndex != cs.imageIndex) {
    ReleaseClosingImage();
    closingImage = render::LoadBmpImage(kClosingImages[cs.imageIndex]);
    cs.loadedImageIndex = cs.imageIndex;
  }
  cs.imageTimer += dt;
  if (cs.imageTimer > kClosingImageMs) {
    cs.imageIndex += 1;
    cs.imageTimer = 0;
    return;
  }
  // A missing image leaves the screen as it is; the timing goes on.
  if (closingImage) render::BlitImage(closingImage, 0, 0, -1, 1);
  float t = static_cast<float>(cs.imageTimer);
  float dark;
  if (cs.imageTimer < kClosingImageFadeMs) {
    dark = kK1 - t * kK2;
  } else if (cs.imageTimer < kClosingImageMs - kClosingImageFadeMs) {
    dark = 0.0f;
  } else {
    dark = kK1 - (kK3 - t) * kK2;
  }
  render::SetPaletteDarkening(dark);
}

}  // namespace app
