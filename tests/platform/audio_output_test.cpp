// The null sound output: buffers finish only when told (or at once with
// auto-finish), a failing open, and the block kept for tests.
#include <gtest/gtest.h>

#include "platform/audio_output.h"

namespace {

TEST(NullAudioOutput, BuffersFinishWhenToldAndAtMostTwoAreOut) {
  platform::NullAudioOutput out;
  EXPECT_FALSE(out.Open(6));  // not whole frames
  ASSERT_TRUE(out.Open(16));
  EXPECT_FALSE(out.TakeFreeBuffer());
  out.FinishBuffers(5);
  EXPECT_TRUE(out.TakeFreeBuffer());
  EXPECT_TRUE(out.TakeFreeBuffer());
  EXPECT_FALSE(out.TakeFreeBuffer());
  const int16_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  out.SubmitBlock(block, 10);
  EXPECT_EQ(out.SubmittedBlocks(), 1);
  EXPECT_EQ(out.LastBlock().size(), 8u);  // cut to the block size
  out.Close();
  out.SubmitBlock(block, 4);
  EXPECT_EQ(out.SubmittedBlocks(), 1);
  EXPECT_FALSE(out.TakeFreeBuffer());
}

TEST(NullAudioOutput, AutoFinishHandsBackEveryBufferAndAFailedOpenSaysWhy) {
  platform::NullAudioOutput out;
  out.SetAutoFinish(true);
  ASSERT_TRUE(out.Open(8));
  EXPECT_TRUE(out.TakeFreeBuffer());  // the two buffers of silence
  EXPECT_TRUE(out.TakeFreeBuffer());
  const int16_t block[4] = {};
  out.SubmitBlock(block, 4);
  EXPECT_TRUE(out.TakeFreeBuffer());
  platform::NullAudioOutput failing;
  failing.SetFailOpen(true);
  EXPECT_FALSE(failing.Open(8));
  EXPECT_FALSE(failing.LastError().empty());
  EXPECT_FALSE(failing.IsOpen());
}

TEST(AudioOutputChoice, TheInstalledOutputIsUsedAndNullRestoresTheBuiltIn) {
  platform::NullAudioOutput mine;
  platform::SetAudioOutput(&mine);
  EXPECT_EQ(&platform::GetAudioOutput(), &mine);
  platform::SetAudioOutput(nullptr);
  EXPECT_NE(&platform::GetAudioOutput(), &mine);
}

}  // namespace
