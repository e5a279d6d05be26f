// The mixer: channel groups, block rendering against expected sample values,
// late and early starts, loops and the automatic gain.
#include <gtest/gtest.h>

#include <cmath>

#include "core/sound_mixer.h"
#include "platform/audio_output.h"
#include "sound_fixture.h"

namespace {

using sound_test::Samples;
constexpr int kBlock = 6000;  // period base 3000

class MixerTest : public sound_test::SoundFsTest {
 protected:
  void Open(const Samples& s) {
    ASSERT_EQ(OpenBank(s, 2), core::kBankOpened);
    mixer.Attach(&bank, kBlock);
    ASSERT_TRUE(out.Open(2 * kBlock));
  }
  // One step that renders and hands over a block.
  std::vector<int16_t> Step() {
    out.FinishBuffers(1);
    mixer.MixStep(out);
    return out.LastBlock();
  }
  // A channel of the sample as AssignChannel would make it.
  core::Voice Channel(int id, int priority = 20, int loop = 0) {
    core::Voice v;
    v.active = 1;
    v.id = id;
    v.loop = loop;
    v.priority = priority;
    v.position = bank.SampleStart(id);
    v.end = v.position + bank.SampleLength(id);
    return v;
  }

  core::Mixer mixer;
  platform::NullAudioOutput out;
};

// Event samples (kind 6) play on channels 6-14; the sine is louder on the
// left than on the right, so both pans are checked at each gain.
TEST_F(MixerTest, ASineMixesToItsExpectedValuesAtTwoGains) {
  Samples s(1);
  s[0] = sound_test::Sine(20000, 50.0, 20000.0, 8000.0);
  struct Case {
    float gain;
    int effectsSlider;
  };
  for (Case c : {Case{1.0f, 100}, Case{0.5f, 100}, Case{1.0f, 25}}) {
    bank.Close();
    Open(s);
    mixer.SetSoundEffectsVolume(c.effectsSlider);
    mixer.Voices().Schedule(0, 0, 0, c.gain, 20);
    std::vector<int16_t> block = Step();
    ASSERT_EQ(block.size(), static_cast<size_t>(kBlock));
    const float g = c.gain * c.effectsSlider / 100.0f;
    const int32_t scale = static_cast<int32_t>(g * 65536.0f);
    int leftPeak = 0, rightPeak = 0;
    for (int i = 0; i < kBlock; ++i) {
      const int32_t expected = static_cast<int32_t>(std::floor(s[0][i] * (scale / 65536.0)));
      ASSERT_EQ(block[i], expected) << "gain " << g << " unit " << i;
      (i % 2 ? rightPeak : leftPeak) = std::max(i % 2 ? rightPeak : leftPeak, std::abs(block[i]));
    }
    EXPECT_NEAR(leftPeak, 20000 * g, 200 * g);
    EXPECT_NEAR(rightPeak, 8000 * g, 80 * g);
    EXPECT_EQ(mixer.Now(), core::kFirstSampleClock + kBlock);
  }
}

TEST_F(MixerTest, TwoChannelsAddWithSixteenBitWrapAround) {
  Samples s(2);
  s[0] = std::vector<int16_t>(2 * kBlock, 30000);
  s[1] = std::vector<int16_t>(2 * kBlock, 10000);
  Open(s);
  mixer.Voices().Schedule(0, 0, 0, 1.0f, 20);
  mixer.Voices().Schedule(1, 0, 0, 1.0f, 20);
  // Gains fixed for this block: the prediction already lowered the
  // automatic gain, which the block's gains were computed before.
  std::vector<int16_t> block = Step();
  EXPECT_EQ(block[0], static_cast<int16_t>(40000));
  EXPECT_LT(mixer.AutomaticGain(), 1.0f);
}

TEST_F(MixerTest, AChannelStartingInsideTheBlockIsSilentBeforeItsStart) {
  Samples s(1);
  s[0] = std::vector<int16_t>(2 * kBlock, 1000);
  Open(s);
  mixer.Voices().Schedule(0, mixer.Now() + 100, 0, 1.0f, 20);
  std::vector<int16_t> block = Step();
  EXPECT_EQ(block[99], 0);
  EXPECT_EQ(block[100], 1000);
  EXPECT_EQ(block[kBlock - 1], 1000);
}

TEST_F(MixerTest, AVoiceDueBeforeTheBlockBeginsThatFarIntoItsSample) {
  Samples s(1);
  s[0] = sound_test::Ramp(kBlock, 1);
  Open(s);
  mixer.Voices().Schedule(0, mixer.Now() - 300, 0, 1.0f, 20);
  std::vector<int16_t> block = Step();
  // 300 units are 150 frames in.
  EXPECT_EQ(block[0], 151);
  EXPECT_EQ(block[1], -151);
}

TEST_F(MixerTest, ALoopedChannelEndingInsideTheBlockStartsAgainThere) {
  Samples s(1);
  s[0] = sound_test::Ramp(1000, 1);  // 2000 units
  Open(s);
  mixer.Voices().Schedule(0, 0, 1, 1.0f, 20);
  std::vector<int16_t> block = Step();
  EXPECT_EQ(block[1998], 1000);
  EXPECT_EQ(block[2000], 1);
  EXPECT_EQ(block[4000], 1);
  EXPECT_TRUE(mixer.ChannelAt(15).active);
  block = Step();
  EXPECT_EQ(block[0], 1);  // 6000 = three whole loops
}

TEST_F(MixerTest, ChannelGroupsTakeAndDropByKind) {
  Samples s(900);
  for (auto& v : s) v = sound_test::Ramp(10, 1);
  Open(s);
  // Four phrases due in one step: three play.
  for (int id : {300, 301, 302, 303}) mixer.Voices().Schedule(id, 0, 0, 1.0f, 20);
  mixer.MoveDueVoices();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(mixer.ChannelAt(c).id, 300 + c);
  EXPECT_FALSE(mixer.ChannelAt(3).active);
  // Interface sounds take 3-5.
  mixer.Voices().Schedule(850, 0, 0, 1.0f, 20);
  mixer.MoveDueVoices();
  EXPECT_EQ(mixer.ChannelAt(3).id, 850);
  // A looped sound already playing on channel 16 is dropped.
  mixer.MutableChannel(16) = Channel(40, 20, 1);
  mixer.AssignChannel(Channel(40, 20, 1));
  EXPECT_FALSE(mixer.ChannelAt(15).active);
  mixer.AssignChannel(Channel(41, 20, 1));
  EXPECT_EQ(mixer.ChannelAt(15).id, 41);
  // Kinds that never sound are dropped.
  mixer.AssignChannel(Channel(1000));
  for (int c = 6; c < 15; ++c) EXPECT_FALSE(mixer.ChannelAt(c).active);
}

TEST_F(MixerTest, BusyLoopsTakeTheLastEffectChannelsAway) {
  Samples s(300);
  for (auto& v : s) v = sound_test::Ramp(10, 1);
  Open(s);
  mixer.MutableChannel(15) = Channel(90, 20, 1);
  for (int i = 0; i < 8; ++i) mixer.AssignChannel(Channel(i));
  EXPECT_TRUE(mixer.ChannelAt(13).active);   // b = 1 allows 12 and 13
  EXPECT_FALSE(mixer.ChannelAt(14).active);
  // Channel 14 stays out of reach; a sound no farther than the farthest
  // playing one takes its channel, the first of equals.
  mixer.AssignChannel(Channel(8));
  EXPECT_FALSE(mixer.ChannelAt(14).active);
  EXPECT_EQ(mixer.ChannelAt(6).id, 8);
}

TEST_F(MixerTest, AFullEffectGroupReplacesTheFarthestNotNearer) {
  Samples s(300);
  for (auto& v : s) v = sound_test::Ramp(10, 1);
  Open(s);
  const int priorities[9] = {30, 80, 50, 20, 20, 20, 20, 20, 20};
  for (int c = 6; c <= 14; ++c) mixer.MutableChannel(c) = Channel(c, priorities[c - 6]);
  mixer.AssignChannel(Channel(100, 90));  // farther than every one: dropped
  for (int c = 6; c <= 14; ++c) EXPECT_NE(mixer.ChannelAt(c).id, 100);
  mixer.AssignChannel(Channel(101, 60));
  EXPECT_EQ(mixer.ChannelAt(7).id, 101);  // took the one at 80
}

TEST_F(MixerTest, StopSampleStopsALoopedChannelElseItsVoice) {
  Samples s(300);
  for (auto& v : s) v = sound_test::Ramp(10, 1);
  Open(s);
  mixer.MutableChannel(16) = Channel(40, 20, 1);
  mixer.Voices().Schedule(41, mixer.Now() + 100000, 1, 1.0f, 20);
  mixer.StopSample(40);
  EXPECT_FALSE(mixer.ChannelAt(16).active);
  mixer.StopSample(41);
  EXPECT_FALSE(mixer.Voices().At(0).active);
}

TEST_F(MixerTest, AnEmptyOrUnknownSampleSchedulesNothing) {
  Open({});
  EXPECT_EQ(mixer.Voices().ScheduleAndGet(core::kLastSampleId, 0, 0, 1.0f, 20), nullptr);
  EXPECT_EQ(mixer.Voices().ScheduleAndGet(-1, 0, 0, 1.0f, 20), nullptr);
  EXPECT_EQ(mixer.Voices().ScheduleAndGet(5000, 0, 0, 1.0f, 20), nullptr);
  core::Voice* v = mixer.Voices().ScheduleAndGet(3, 0, 0, 1.0f, -7);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->priority, 0);
}

// A channel whose data cannot be read is given up; the channels after it
// still sound.
TEST_F(MixerTest, AnUnreadableChannelDoesNotSilenceLaterChannels) {
  Samples s(2);
  s[0] = std::vector<int16_t>(2 * kBlock, 1000);
  s[1] = std::vector<int16_t>(2 * kBlock, 500);
  Open(s);
  core::Voice broken = Channel(0);
  broken.position = bank.Offset(core::kLastSampleId) / 2 + 10;  // past the file's end
  broken.end = broken.position + 100;
  mixer.MutableChannel(6) = broken;
  mixer.MutableChannel(7) = Channel(1);
  std::vector<int16_t> block = Step();
  EXPECT_FALSE(mixer.ChannelAt(6).active);
  EXPECT_EQ(block[0], 500);
}

TEST_F(MixerTest, APeakAtFullScaleCutsTheAutomaticGainAndQuietBlocksRestoreIt) {
  Samples s(1);
  s[0] = std::vector<int16_t>(2 * 4 * kBlock, 32767);
  Open(s);
  mixer.Voices().Schedule(0, 0, 0, 1.0f, 20);
  Step();
  EXPECT_LT(mixer.AutomaticGain(), 1.0f);
  EXPECT_EQ(mixer.LastPeak(), 32767);
  const float cut = mixer.AutomaticGain();
  bank.Close();
  Samples quiet(1);
  quiet[0] = std::vector<int16_t>(2 * 4 * kBlock, 1000);
  Open(quiet);
  mixer.SetAutomaticGain(cut);
  mixer.Voices().Schedule(0, 0, 0, 1.0f, 20);
  Step();
  EXPECT_GT(mixer.AutomaticGain(), cut);
  EXPECT_LE(mixer.AutomaticGain(), 1.0f);
}

TEST_F(MixerTest, VolumeSlidersRoundTrip) {
  mixer.SetSoundEffectsVolume(40);
  mixer.SetMusicVolume(75);
  EXPECT_EQ(mixer.GetSoundEffectsVolume(), 40);
  EXPECT_EQ(mixer.GetMusicVolume(), 75);
  mixer.SetMusicVolume(500);
  EXPECT_EQ(mixer.GetMusicVolume(), core::kMaxVolumeSlider);
}

}  // namespace

namespace {

// Many channels at random gains, starts and sample positions against a slow
// reference that mixes one value at a time: the block must match exactly.
TEST_F(MixerTest, RandomChannelMixesMatchAOneValueAtATimeReference) {
  Samples s(20);
  for (int id = 0; id < 20; ++id) s[id] = sound_test::Sine(9000 + 500 * id, 17.0 + id, 30000.0 - 900 * id, 12000.0);
  Open(s);
  const std::vector<uint8_t> file = core::BuildSoundBank(s);
  uint32_t state = 99;
  auto next = [&state](uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<int32_t> expected(kBlock, 0);
    for (int c = 6; c <= 14; ++c) {
      core::Voice v = Channel(static_cast<int>(next(20)));
      v.gain = 0.05f + static_cast<float>(next(1000)) / 1000.0f;
      v.position += 2 * next(v.end > v.position ? (v.end - v.position) / 2 : 1);
      const uint32_t lead = next(kBlock + 1);
      v.start = next(3) == 0 ? 0 : mixer.Now() + lead;
      mixer.MutableChannel(c) = v;
      const int offset = v.start == 0 ? 0 : static_cast<int>(lead);
      const int32_t scale = static_cast<int32_t>(std::min(v.gain, 1.0f) * 65536.0f);
      for (int u = offset; u < kBlock && v.position + (u - offset) < v.end; ++u) {
        const size_t at = 2 * (v.position + static_cast<uint32_t>(u - offset));
        const int32_t value = static_cast<int16_t>(file[at] | file[at + 1] << 8);
        expected[u] = static_cast<int16_t>(expected[u] + ((value * scale) >> 16));
      }
    }
    mixer.SetAutomaticGain(1.0f);
    mixer.MixBlock();
    for (int u = 0; u < kBlock; ++u) ASSERT_EQ(mixer.Block()[u], expected[u]) << "round " << round << " unit " << u;
  }
}

}  // namespace
