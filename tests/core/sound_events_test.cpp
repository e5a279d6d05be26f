// Sound events: the mapping of event ids to commands, the playing of a
// distance as gain, delay and echoes, and the ambient emitters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/sound_events.h"
#include "core/sound_mixer.h"
#include "sound_fixture.h"

namespace {

// One recorded call. A stop carries only an id, so its other numbers are filler zeros and say
// nothing about the mapping.
struct Command {
  bool stop;
  int id, distance, loop, delay;
};

// Stops and plays go into one list, so their order against each other is checked too: event 47 has
// to stop 48 before it plays 47.
class RecordingSink final : public core::SoundCommandSink {
 public:
  void QueueStop(int id) override { commands.push_back({true, id, 0, 0, 0}); }
  void QueuePlay(int id, int distance, int loop, int delay) override {
    commands.push_back({false, id, distance, loop, delay});
  }
  std::vector<Command> commands;
};

// An expected command: the id and the delay may be drawn from a range.
struct Expect {
  bool stop;
  // Equal bounds pin a value, as 209 to 209 for event 80; wider ones accept any random draw, as
  // 221 to 223 for event 0. For a stop only the id range counts.
  int idLow, idHigh, distance, loop, delayLow, delayHigh;
};

TEST(SoundEventMapping, EventsBecomeTheirCommands) {
  constexpr int d = 120;
  struct Case {
    int event;
    std::vector<Expect> expected;
  };
  // Commands stand in the order they must arrive. Event 11 plays twice, the second time 6615 units
  // later, which is 150 ms when 30 ms are 1323 units. Ids 300 and -1 must yield no command at all.
  const Case cases[] = {
      {5, {{false, 5, 5, d, 0, 0, 0}}},
      {80, {{false, 209, 209, d, 0, 0, 0}}},
      {0, {{false, 221, 223, d, 0, 0, 0}}},
      {23, {{false, 236, 237, d, 0, 0, 0}}},
      {127, {{false, 204, 206, d, 0, 0, 1199}}},
      {28, {{false, 28, 28, d, 0, 0, 1199}}},
      {103, {{true, 104, 104, 0, 0, 0, 0}}},
      {102, {{false, 104, 104, core::kFlatDistance, 1, 2, 2}}},
      {104, {{false, 104, 104, d, 1, 2, 2}}},
      {51, {{false, 51, 51, d, 1, 3000, 3000}}},
      {46, {{false, 48, 48, d, 1, 64000, 64000}, {false, 46, 46, d, 0, 0, 0}}},
      {47, {{true, 48, 48, 0, 0, 0, 0}, {false, 47, 47, d, 0, 0, 0}}},
      {11, {{false, 221, 223, -150, 0, 0, 0}, {false, 221, 223, -150, 0, 6615, 6615}}},
      {12, {{false, 221, 223, -150, 0, 0, 0}, {false, 221, 223, -150, 0, 6615, 6615}, {false, 12, 12, d, 0, 0, 0}}},
      {53, {{false, 54, 55, core::kFullGainDistance, 0, 12000, 12000}, {false, 56, 58, d, 0, 0, 1199}}},
      {254, {{false, 253, 253, core::kFlatDistance, 0, 0, 0}, {false, 254, 257, d, 0, 0, 1199}}},
      {300, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    // Random draws differ from run to run of the generator: each case is
    // tried several times.
    for (int round = 0; round < 8; ++round) {
      RecordingSink sink;
      core::SoundEvent(sink, c.event, d, 0);
      // A wrong count has to end the test here: the loop below indexes the recorded commands by
      // the expected ones and would read past a shorter list.
      ASSERT_EQ(sink.commands.size(), c.expected.size()) << "event " << c.event;
      for (size_t i = 0; i < c.expected.size(); ++i) {
        const Expect& e = c.expected[i];
        const Command& got = sink.commands[i];
        EXPECT_EQ(got.stop, e.stop) << c.event << " #" << i;
        EXPECT_GE(got.id, e.idLow) << c.event << " #" << i;
        EXPECT_LE(got.id, e.idHigh) << c.event << " #" << i;
        if (e.stop) continue;
        EXPECT_EQ(got.distance, e.distance) << c.event << " #" << i;
        EXPECT_EQ(got.loop, e.loop) << c.event << " #" << i;
        EXPECT_GE(got.delay, e.delayLow) << c.event << " #" << i;
        EXPECT_LE(got.delay, e.delayHigh) << c.event << " #" << i;
      }
    }
  }
}

constexpr int kBlock = 2000;  // period base 1000: starts move earlier by at most 1000

class SoundPlayerTest : public sound_test::SoundFsTest {
 protected:
  // The base fixture goes first because it installs the file system that OpenBank writes to.
  // Emitter suspension lives outside the player, so it is lifted both here and in TearDown; a test
  // that ends while suspended then cannot silence the next one.
  void SetUp() override {
    SoundFsTest::SetUp();
    sound_test::Samples s(900);
    for (auto& v : s) v = sound_test::Ramp(1500, 1);
    ASSERT_EQ(OpenBank(s, 2), core::kBankOpened);
    mixer.Attach(&bank, kBlock);
    core::ResumeEmitters();
  }
  void TearDown() override {
    core::ResumeEmitters();
    SoundFsTest::TearDown();
  }
  // Returns copies in slot order, so v[0] is the lowest active slot. The copies do not follow
  // later changes; tests call this again after each new sound.
  std::vector<core::Voice> Voices() const {
    std::vector<core::Voice> v;
    for (int i = 0; i < core::kVoiceCount; ++i) {
      if (mixer.Voices().At(i).active) v.push_back(mixer.Voices().At(i));
    }
    return v;
  }
  // Attaching the bank again empties the voice table, which lets one test count the voices of
  // several sounds separately.
  void ClearVoices() { mixer.Attach(&bank, kBlock); }

  core::Mixer mixer;
  // Built from the mixer, so it must stay declared after it: members are constructed in the order
  // of their declaration.
  core::SoundPlayer player{mixer};
};

TEST_F(SoundPlayerTest, NearSoundsPlayAtFullGainAtOnceAndFarOnesNotAtAll) {
  player.PlayPositional(40, 0, 0, 10);
  std::vector<core::Voice> v = Voices();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].start, mixer.Horizon());
  EXPECT_FLOAT_EQ(v[0].gain, 1.0f);
  EXPECT_EQ(v[0].priority, 10);
  ClearVoices();
  player.PlayPositional(40, 0, 0, 5001);
  EXPECT_TRUE(Voices().empty());
  player.PlayPositional(40, 0, 0, -1000000);
  ASSERT_EQ(Voices().size(), 1u);
  EXPECT_EQ(Voices()[0].priority, 0);
  ClearVoices();
  // A negative distance sets a gain instead of a place: -150, which events 11 and 12 also send,
  // plays at 0.75.
  player.PlayPositional(40, 0, 0, -150);
  ASSERT_EQ(Voices().size(), 1u);
  EXPECT_FLOAT_EQ(Voices()[0].gain, 0.75f);
}

TEST_F(SoundPlayerTest, DistanceDelaysTheSoundAndAddsItsEchoes) {
  // Distance 40: 30 ms of travel, 1323 units; one echo at twice that.
  player.PlayPositional(40, 0, 0, 40);
  std::vector<core::Voice> v = Voices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].start, mixer.Horizon() + 1323 - 1000);
  EXPECT_EQ(v[1].start, mixer.Horizon() + 2646 - 1000);
  EXPECT_LT(v[1].gain, v[0].gain);
  // An echo ranks as a sound twice as far away, here 2 * 40 = 80. A higher number is replaced
  // first when channels run short.
  EXPECT_EQ(v[1].priority, 80);
  ClearVoices();
  player.PlayPositional(40, 0, 0, 100);
  EXPECT_EQ(Voices().size(), 3u);
  ClearVoices();
  player.PlayPositional(40, 1, 0, 100);  // looped: no echoes
  ASSERT_EQ(Voices().size(), 1u);
  EXPECT_EQ(Voices()[0].loop, 1);
  ClearVoices();
  player.PlayPositional(850, 0, 0, 100);  // interface sounds are never positional
  player.PlayPositional(500, 0, 0, 100);  // outside the playable ids
  EXPECT_TRUE(Voices().empty());
}

TEST_F(SoundPlayerTest, FlatSoundsPlayAfterOneBlockAndOnlyLoopsTakeTheirDelay) {
  player.PlayFlat(850, 0, 5000);
  player.PlayFlat(40, 1, 5000);
  player.PlayFlat(300, 0, 0);  // a phrase id, not a flat one
  std::vector<core::Voice> v = Voices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].id, 850);
  // The 5000 passed for sound 850 has no effect because it is not looped; the looped 40 below
  // starts exactly 5000 units after the horizon.
  EXPECT_EQ(v[0].start, mixer.Horizon());
  EXPECT_EQ(v[1].start, mixer.Horizon() + 5000);
  player.PlayByKind(mixer.Now(), 300, 301, 0);
  v = Voices();
  ASSERT_EQ(v.size(), 4u);
  // The second phrase is timed to begin where the first one ends, so the two are spoken back to
  // back.
  EXPECT_EQ(v[3].start, mixer.Now() + bank.SampleLength(300));
}

TEST_F(SoundPlayerTest, OneVoiceLineOfManyIsPicked) {
  for (int i = 0; i < 20; ++i) player.PlayPositional(795, 0, 0, 10);
  for (const core::Voice& v : Voices()) {
    EXPECT_GE(v.id, 760);
    EXPECT_LE(v.id, 763);
  }
}

TEST_F(SoundPlayerTest, AnEmitterOutOfReachIsSilentButItsBedMovesOn) {
  core::EmitterInstance far;
  far.kind = 1;  // wind: a bed of two variants
  far.x = 1000;
  // The address is only the key that names the emitter in later calls; the second argument
  // supplies its data.
  player.EmitterStart(&far, far);
  const uint32_t before = player.BedStartOf(&far);
  player.UpdateEmitters();
  EXPECT_TRUE(Voices().empty());
  // Each bed begins 2205 units before the previous one ends, so they overlap: 3000 - 2205 = 795
  // units further on here. The length of 800 serves for either variant, as all samples in this
  // bank are equally long.
  EXPECT_EQ(player.BedStartOf(&far), before + bank.SampleLength(800) - 2205);
}

TEST_F(SoundPlayerTest, AnEmitterAroundTheListenerPlaysItsBedAndItsOneShots) {
  core::EmitterInstance here;
  here.kind = 2;  // water: bed and one one-shot
  player.EmitterStart(&here, here);
  player.SetListener(0, 0, 0);
  player.UpdateEmitters();
  std::vector<core::Voice> v = Voices();
  ASSERT_FALSE(v.empty());
  EXPECT_TRUE(v[0].id == 802 || v[0].id == 803);
  EXPECT_EQ(v[0].priority, 50);  // nearer than the near distance sounds as that near
  // Suspended, the emitter plays nothing while its times go on.
  ClearVoices();
  // The emitter is started afresh because the next bed of the old one might not be due yet, and
  // silence would then prove nothing about the suspension.
  player.EmitterStop(&here);
  player.EmitterStart(&here, here);
  core::SuspendEmitters();
  EXPECT_TRUE(core::EmittersSuspended());
  player.UpdateEmitters();
  EXPECT_TRUE(Voices().empty());
  core::ResumeEmitters();
}

TEST_F(SoundPlayerTest, EmitterSlotsAreFiftyAndEachInstanceTakesOne) {
  // Sized once and never grown, since the address of each element is its emitter's key.
  std::vector<core::EmitterInstance> many(51);
  for (auto& e : many) player.EmitterStart(&e, e);
  EXPECT_EQ(player.EmitterCount(), 50);
  EXPECT_FALSE(player.HasEmitter(&many[50]));
  player.EmitterStart(&many[0], many[0]);
  EXPECT_EQ(player.EmitterCount(), 50);
  player.EmitterStop(&many[0]);
  EXPECT_EQ(player.EmitterCount(), 49);
  EXPECT_FALSE(player.HasEmitter(&many[0]));
}

TEST_F(SoundPlayerTest, HostileEmitterDataStaysSilent) {
  core::EmitterInstance bad;
  bad.kind = 99;
  bad.x = std::nanf("");
  bad.areaRadius = 1e30f;
  bad.reach = std::numeric_limits<float>::infinity();
  player.EmitterStart(&bad, bad);
  // This one has a valid kind, so its huge radii get as far as the distance arithmetic, which the
  // unknown kind above may not.
  core::EmitterInstance huge;
  huge.kind = 1;
  huge.areaRadius = 1e30f;
  huge.nearDistance = 1e30f;
  player.EmitterStart(&huge, huge);
  for (int i = 0; i < 4; ++i) player.UpdateEmitters();
  // The bound is doubled because an echo's priority is twice the distance of its sound.
  for (const core::Voice& v : Voices()) EXPECT_LE(v.priority, core::kFarthestAudible * 2);
}

TEST(SoundGenerator, FractionsStayInTheUnitRange) {
  core::Mixer mixer;
  core::SoundPlayer player(mixer);
  player.SeedGenerator(12345);
  for (int i = 0; i < 10000; ++i) {
    float u = player.NextFraction();
    ASSERT_GE(u, 0.0f);
    // The upper bound is strict: a fraction of exactly 1 scaled to a count of n choices would give
    // n, one past the last index.
    ASSERT_LT(u, 1.0f);
  }
}

}  // namespace
