// The closing sequence: the fade, the eight images with their own fades, and
// the shut-down at the end.
#include "app/closing_sequence.h"
#include "app_fixture.h"
#include "render/palette.h"

namespace {

using ClosingTest = AppTest;

TEST_F(ClosingTest, IdleSwitchesTheDarkeningOff) {
  render::SetPaletteDarkening(0.7f);
  app::UpdateClosingSequence(16);
  EXPECT_FLOAT_EQ(render::GetPaletteDarkening(), 0.0f);
  EXPECT_FALSE(core::IsClosing());
  EXPECT_TRUE(core::IsClosingBeforeImages());
}

TEST_F(ClosingTest, StartsOnce) {
  core::StartClosingSequence();
  core::GetClosingState().fadeTimer = 1200;
  core::StartClosingSequence();
  EXPECT_EQ(core::GetClosingState().state, core::kClosingFading);
  EXPECT_EQ(core::GetClosingState().fadeTimer, 1200);
}

TEST_F(ClosingTest, FadeThenImagesThenShutdown) {
  core::StartClosingSequence();
  // (dt, state after, darkening after, image index after)
  struct Step {
    int dt;
    int state;
    float dark;
    int image;
  };
  const Step steps[] = {
      {2500, core::kClosingFading, 0.5f, 0},
      {2500, core::kClosingFading, 1.0f, 0},
      // Past 5000 ms: the images start in the same frame, image timer 1.
      {1, core::kClosingImages, 1.0f - 1.0f / 1500.0f, 0},
      {749, core::kClosingImages, 0.5f, 0},
      {2250, core::kClosingImages, 0.0f, 0},
      {4250, core::kClosingImages, 0.5f, 0},  // 7250 ms into the image
      {750, core::kClosingImages, 1.0f, 0},   // exactly 8000: still shown
      {1, core::kClosingImages, 1.0f, 1},     // past it: next image, nothing drawn
  };
  for (const Step& s : steps) {
    app::UpdateClosingSequence(s.dt);
    const core::ClosingState& cs = core::GetClosingState();
    EXPECT_EQ(cs.state, s.state) << "after dt " << s.dt;
    EXPECT_NEAR(render::GetPaletteDarkening(), s.dark, 1e-5f) << "after dt " << s.dt;
    EXPECT_EQ(cs.imageIndex, s.image) << "after dt " << s.dt;
  }
  EXPECT_FALSE(core::IsClosingBeforeImages());
  EXPECT_EQ(core::GetClosingState().fadeTimer, app::kClosingFadeMs);
  EXPECT_EQ(core::GetClosingState().loadedImageIndex, 0);

  // The remaining seven images, then the shut-down.
  for (int image = 1; image < core::kClosingImageCount; ++image) {
    app::UpdateClosingSequence(4000);
    EXPECT_EQ(core::GetClosingState().loadedImageIndex, image);
    app::UpdateClosingSequence(4001);
    EXPECT_EQ(core::GetClosingState().imageIndex, image + 1);
    EXPECT_FALSE(app::IsShutdownDone());
  }
  app::UpdateClosingSequence(16);
  EXPECT_TRUE(app::IsShutdownDone());
}

TEST_F(ClosingTest, ImageNames) {
  for (int i = 0; i < core::kClosingImageCount; ++i) ASSERT_NE(app::ClosingImageName(i), nullptr);
  EXPECT_EQ(app::ClosingImageName(-1), nullptr);
  EXPECT_EQ(app::ClosingImageName(core::kClosingImageCount), nullptr);
}

}  // namespace
