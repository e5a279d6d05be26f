// The sound system: start-up and its failures, the heard list of a frame,
// the command queues (also across the running sound thread), the forwarding
// of positional sounds and the message that carries them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/sound_mixer.h"
#include "core/sound_system.h"
#include "platform/audio_output.h"
#include "sound_fixture.h"

namespace {

// The sound system is global to the program, so every test resets it before and after. With the
// sound thread off, queued commands wait until the test itself calls SoundTimerTick, which makes
// the queues inspectable between steps.
class SoundSystemTest : public sound_test::SoundFsTest {
 protected:
  void SetUp() override {
    SoundFsTest::SetUp();
    core::ResetSoundSystemForTests();
    core::SetSoundThreadEnabledForTests(false);
    core::SetSoundCacheMemoryForTests(&sound_test::HeapAlloc, &sound_test::HeapFree);
    platform::SetAudioOutput(&out);
    sound_test::Samples s(300);
    for (auto& v : s) v = sound_test::Ramp(500, 1);
    PutBank(s);
  }
  void TearDown() override {
    // The reset comes while the output, the file system and the heap functions are still in place,
    // so that the system can let go of them before they are withdrawn.
    core::ResetSoundSystemForTests();
    platform::SetAudioOutput(nullptr);
    SoundFsTest::TearDown();
  }
  int Start(int base = 3000) { return core::StartSound(base, 1, "bank.bnk", "bank.bnk"); }
  // Reports a sound on the x axis. With the listener at the origin, x is also the distance that
  // the tests expect in the play commands.
  static void At(int id, float x) {
    const float p[3] = {x, 0, 0};
    core::PlaySoundAt(id, p);
  }

  platform::NullAudioOutput out;
};

TEST_F(SoundSystemTest, FailedStartsLeaveTheGameSilent) {
  struct Case {
    const char* name;
    int base;
    const char* bank;
    bool failOutput;
    const char* logged;
  };
  // This file exists but has the wrong content, which separates the "not a sound bank" failure
  // from that of a missing file.
  fs.PutFile("bad.bnk", {'n', 'o', 'p', 'e', 0, 0, 0, 0});
  const Case cases[] = {
      {"base above 8000", 8001, "bank.bnk", false, "period base 8001"},
      {"base of 0", 0, "bank.bnk", false, "period base 0"},
      {"missing bank", 3000, "none.bnk", false, "cannot be opened\n"},
      {"not a bank", 3000, "bad.bnk", false, "not a sound bank\n"},
      {"no output", 3000, "bank.bnk", true, "sound output cannot be opened\n"},
  };
  for (const Case& c : cases) {
    // A start counts once in the program's life, so without this reset the later cases would not
    // try to start at all. The test settings are given again after it.
    core::ResetSoundSystemForTests();
    core::SetSoundThreadEnabledForTests(false);
    core::SetSoundCacheMemoryForTests(&sound_test::HeapAlloc, &sound_test::HeapFree);
    out.SetFailOpen(c.failOutput);
    log.Clear();
    EXPECT_EQ(core::StartSound(c.base, 1, c.bank, c.bank), 0) << c.name;
    EXPECT_FALSE(core::IsSoundRunning()) << c.name;
    EXPECT_TRUE(log.Has(c.logged)) << c.name;
    const float p[3] = {100, 0, 0};
    EXPECT_EQ(core::NoteSoundDistance(40, p), 0) << c.name;
  }
  out.SetFailOpen(false);
  core::ResetSoundSystemForTests();
  core::SetSoundCacheMemoryForTests(&sound_test::HeapAlloc, &sound_test::HeapFree);
  core::SetSoundThreadEnabledForTests(false);
  // The same set-up now starts, which shows that the failures above came from their cases and left
  // nothing behind.
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(out.IsOpen());
}

// A result of 1 does not mean that sound is running: the start after StopSound also returns 1, yet
// opens no output. IsSoundRunning tells the two apart.
TEST_F(SoundSystemTest, TheSoundStartsOnceInTheProgramsLife) {
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(out.OpenCount(), 1);
  core::StopSound();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(Start(), 1);
  EXPECT_FALSE(core::IsSoundRunning());
  EXPECT_EQ(out.OpenCount(), 1);
}

// Three reports of event 40 at 300, 120 and 500 become one play at 120, whatever their order. Ids
// 300 and -4 are outside the event range and leave no command.
TEST_F(SoundSystemTest, AFrameKeepsTheNearestOccurrenceOfEachEvent) {
  ASSERT_EQ(Start(), 1);
  core::BeginSoundFrame();
  At(40, 300);
  At(40, 120);
  At(40, 500);
  At(300, 10);
  At(-4, 10);
  const float far[3] = {0, 0, 250.7f};
  // The distance is cut to a whole number, 250.7 to 250, and is returned even for an id that
  // cannot be listed.
  EXPECT_EQ(core::NoteSoundDistance(2000, far), 250);  // not listed, still measured
  core::EndSoundFrame();
  std::vector<core::PlayCommand> plays = core::PendingPlaysForTests();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].id, 40);
  EXPECT_EQ(plays[0].distance, 120);
  EXPECT_EQ(plays[0].delay, 0);
  // The next frame starts a fresh list.
  core::SoundTimerTick();
  core::BeginSoundFrame();
  // The level is taken as the distance itself, without a position: 10.0 arrives as 10.
  core::NoteSoundLevel(41, 10.0f);
  core::EndSoundFrame();
  plays = core::PendingPlaysForTests();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].id, 41);
  EXPECT_EQ(plays[0].distance, 10);
}

TEST_F(SoundSystemTest, TheFrameStampStartsOverBeforeItOverflows) {
  ASSERT_EQ(Start(), 1);
  core::BeginSoundFrame();
  At(40, 10);
  core::EndSoundFrame();
  core::SoundTimerTick();
  // Close to the 32-bit limit of 2147483647, so the next frame must start the count over. Event 40
  // was marked under a low stamp before; that old mark must not make it pass for already heard in
  // the new frame.
  core::SetSoundFrameStampForTests(2000000000);
  core::BeginSoundFrame();
  At(40, 10);
  EXPECT_EQ(core::HeardCountForTests(), 1);
  core::EndSoundFrame();
  EXPECT_EQ(core::PendingPlaysForTests().size(), 1u);
}

TEST_F(SoundSystemTest, FullQueuesDropTheNewestCommands) {
  ASSERT_EQ(Start(), 1);
  core::BeginSoundFrame();
  for (int id = 60; id <= 80; ++id) At(id, 10);
  // Each of these events stops a loop, as 103 stops 104. Event 266 gives the last stop that fits,
  // 267; event 47, which would stop 48, comes too late. Among the plays, 60 to 79 fill the queue
  // and 80 is dropped.
  for (int id : {103, 112, 115, 118, 152, 171, 174, 212, 261, 266, 47}) At(id, 10);
  core::EndSoundFrame();
  std::vector<core::PlayCommand> plays = core::PendingPlaysForTests();
  ASSERT_EQ(plays.size(), static_cast<size_t>(core::kPlayQueueSize));
  EXPECT_EQ(plays.back().id, 79);
  std::vector<int32_t> stops = core::PendingStopsForTests();
  ASSERT_EQ(stops.size(), static_cast<size_t>(core::kStopQueueSize));
  EXPECT_EQ(stops.back(), 267);
}

TEST_F(SoundSystemTest, PlaysOfOneTickRunNewestFirst) {
  ASSERT_EQ(Start(), 1);
  core::Mixer& m = core::SoundMixerForTests();
  // Two of the three looped channels are busy; a looped sound that finds
  // none free overwrites channel 15.
  for (int c = 15; c <= 16; ++c) {
    core::Voice v;
    v.active = 1;
    v.loop = 1;
    v.id = c;
    v.end = 1000000;
    m.MutableChannel(c) = v;
  }
  core::BeginSoundFrame();
  At(104, 10);  // looped starts
  At(113, 10);
  core::EndSoundFrame();
  core::SoundTimerTick();
  // Event 113 was queued last but runs first and gets the free channel 17; 104 then finds none and
  // overwrites 15. Run oldest first, the two would change places.
  EXPECT_EQ(m.ChannelAt(17).id, 113);
  EXPECT_EQ(m.ChannelAt(15).id, 104);
}

TEST_F(SoundSystemTest, EmitterCommandsRunInOrderAndAStopIsNeverLostToAFullQueue) {
  ASSERT_EQ(Start(), 1);
  core::EmitterInstance e;
  e.kind = 1;
  core::QueueLoopStart(&e);
  core::QueueLoopStop(&e);
  core::SoundTimerTick();
  EXPECT_FALSE(core::SoundPlayerForTests().HasEmitter(&e));

  std::vector<core::EmitterInstance> many(core::kEmitterQueueSize);
  for (auto& m : many) core::QueueLoopStart(&m);
  core::QueueLoopStart(&e);  // the queue is full: dropped
  // A stop has to take effect even when the queue is full, or its emitter would play on after its
  // owner is gone. The queue does not grow for it: the count stays the same, and one emitter fewer
  // exists after the tick.
  core::QueueLoopStop(&many[7]);
  EXPECT_EQ(core::PendingEmitterCommandsForTests(), core::kEmitterQueueSize);
  core::SoundTimerTick();
  EXPECT_EQ(core::SoundPlayerForTests().EmitterCount(), core::kEmitterQueueSize - 1);
  EXPECT_FALSE(core::SoundPlayerForTests().HasEmitter(&many[7]));
  EXPECT_FALSE(core::SoundPlayerForTests().HasEmitter(&e));
}

// The emitter plays from the data it had when its start was queued, so an
// instance freed after its stop was queued is never read.
TEST_F(SoundSystemTest, AnEmitterPlaysFromItsQueuedData) {
  ASSERT_EQ(Start(), 1);
  auto e = std::make_unique<core::EmitterInstance>();
  e->kind = 1;
  // Only the address is kept, to name the emitter once the instance is gone.
  const volatile std::uintptr_t key = reinterpret_cast<std::uintptr_t>(e.get());
  core::QueueLoopStart(e.get());
  // Freed before the tick, so the start is carried out when only the queued data is left. The
  // ticks at the end then update the emitter from that data.
  e.reset();
  core::SoundTimerTick();
  EXPECT_TRUE(core::SoundPlayerForTests().HasEmitter(reinterpret_cast<const void*>(key)));
  for (int i = 0; i < 5; ++i) core::SoundTimerTick();
}

// The listener is where the main thread last saw the local player: an
// emitter far from the origin is heard once the player stands beside it.
TEST_F(SoundSystemTest, EmittersAreHeardFromTheLocalPlayersPlace) {
  float player[3] = {0, 0, 0};
  core::SoundServices services;
  // The lambda refers to the array, so writing player[0] below moves the player, but the sound
  // side learns of it only through the next frame.
  services.localPlayerPosition = [&player](float p[3]) { std::copy(player, player + 3, p); };
  core::SetSoundServices(services);
  ASSERT_EQ(Start(), 1);
  core::EmitterInstance e;
  e.kind = 1;  // a bed, no one-shots
  e.x = 2000;
  // Counts waiting voices and playing channels together, because a voice leaves the table for a
  // channel once it is due and would be missed by either count alone.
  auto voices = [] {
    int n = 0;
    for (int i = 0; i < core::kVoiceCount; ++i) n += core::SoundMixerForTests().Voices().At(i).active;
    for (int i = 0; i < core::kChannelCount; ++i) n += core::SoundMixerForTests().ChannelAt(i).active;
    return n;
  };
  core::QueueLoopStart(&e);
  core::EndSoundFrame();
  core::SoundTimerTick();
  EXPECT_EQ(voices(), 0);
  player[0] = 2000;
  core::BeginSoundFrame();
  core::EndSoundFrame();
  // The tick after the frame takes the new place; the bed falls due within
  // a few steps.
  for (int i = 0; i < 6 && voices() == 0; ++i) {
    // A finished buffer lets the tick render another block, and only rendered blocks move the
    // mixer's clock towards the next bed.
    out.FinishBuffers(1);
    core::SoundTimerTick();
  }
  EXPECT_GT(voices(), 0);
}

TEST_F(SoundSystemTest, FlaggedSoundsGoToEveryClientSlotButTheHostsOwn) {
  std::vector<std::vector<uint8_t>> sent;
  std::vector<int> asked;
  core::SoundServices services;
  services.playerSlotAddress = [&](int slot, uint16_t* address) {
    asked.push_back(slot);
    // Only slots 1 and 3 have a client here, so exactly two messages are expected, addressed
    // 0x1005 and 0x3005.
    if (slot != 1 && slot != 3) return false;
    *address = static_cast<uint16_t>(0x1000 * slot + 5);
    return true;
  };
  services.sendUnreliable = [&](std::span<const uint8_t> m) {
    // The bytes are copied because a span only refers to the sender's buffer, which need not
    // outlive the call.
    sent.emplace_back(m.begin(), m.end());
    return 1;
  };
  core::SetSoundServices(services);
  ASSERT_EQ(Start(), 1);
  core::BeginSoundFrame();
  At(40, 12.5f);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 0), 0);
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i].size(), static_cast<size_t>(core::kPositionalSoundBytes));
    EXPECT_EQ(sent[i][0] | sent[i][1] << 8, i == 0 ? 0x1005 : 0x3005);
    int id = 0;
    float p[3];
    ASSERT_TRUE(core::ReadPositionalSoundMessage(sent[i].data(), 20, &id, p));
    EXPECT_EQ(id, 40);
    EXPECT_FLOAT_EQ(p[0], 12.5f);
  }
  sent.clear();
  At(102, 1);  // a looped start: each machine makes its own
  At(271, 1);
  At(-1, 1);
  EXPECT_TRUE(sent.empty());
}

TEST_F(SoundSystemTest, HostilePositionalSoundMessagesAreRefused) {
  ASSERT_EQ(Start(), 1);
  const float origin[3] = {1, 2, 3};
  uint8_t good[core::kPositionalSoundBytes];
  core::WritePositionalSoundMessage(good, 0x1001, 77, origin);
  struct Case {
    const char* name;
    int length;
    void (*edit)(uint8_t*);
  };
  // The edits follow the layout of the message: address in bytes 0 and 1, length in 2, kind in 3,
  // id in 4 to 7, then three floats, all low byte first. So 15 and 1 make 15 + 256 = 271, 0x80 in
  // byte 7 sets the id's sign, and 0x7F800000 is infinity.
  const Case cases[] = {
      {"short", 19, [](uint8_t*) {}},
      {"long", 21, [](uint8_t*) {}},
      {"wrong kind", 20, [](uint8_t* m) { m[3] ^= 0x02; }},
      {"wrong length field", 20, [](uint8_t* m) { m[2] = 21; }},
      {"id 271", 20, [](uint8_t* m) { m[4] = 15; m[5] = 1; }},
      {"negative id", 20, [](uint8_t* m) { m[7] = 0x80; }},
      {"x not a number", 20, [](uint8_t* m) { m[10] = 0xC0; m[11] = 0x7F; }},
      {"z infinite", 20, [](uint8_t* m) { m[16] = 0; m[17] = 0; m[18] = 0x80; m[19] = 0x7F; }},
  };
  for (const Case& c : cases) {
    // One byte longer than a message, so the case of length 21 still lies within the array. Each
    // case edits a new copy, so that its refusal has a single cause.
    uint8_t m[21] = {};
    std::copy(good, good + 20, m);
    c.edit(m);
    core::BeginSoundFrame();
    core::HandlePositionalSoundMessage(m, c.length);
    EXPECT_EQ(core::HeardCountForTests(), 0) << c.name;
  }
  core::BeginSoundFrame();
  // The unedited message is accepted, so the refusals above are due to the edits and not to the
  // message as such.
  core::HandlePositionalSoundMessage(good, 20);
  EXPECT_EQ(core::HeardCountForTests(), 1);
}

TEST_F(SoundSystemTest, MusicWordsAreTakenOnlyWhileRunning) {
  core::SetSoundMode(2);
  EXPECT_EQ(core::PendingMusicModeForTests(), 0);
  ASSERT_EQ(Start(), 1);
  core::SetSoundMode(2);
  // A mode out of range is ignored and leaves the earlier 2 pending; it does not fall back to 0.
  core::SetSoundMode(7);
  EXPECT_EQ(core::PendingMusicModeForTests(), 2);
  core::StopAllSounds(3);
  EXPECT_EQ(core::PendingMusicPieceForTests(), -1);
}

// The main thread reports sounds, queues emitters and sets volumes while
// the sound thread ticks; every queued command is executed, and stopping
// joins the thread before the bank goes.
TEST_F(SoundSystemTest, CommandsCrossToTheRunningSoundThread) {
  core::SetSoundThreadEnabledForTests(true);
  // Nothing here calls FinishBuffers, so the output must finish its buffers by itself for the
  // thread to keep rendering.
  out.SetAutoFinish(true);
  core::SoundServices services;
  services.localPlayerPosition = [](float p[3]) { p[0] = 5; p[1] = 6; p[2] = 7; };
  core::SetSoundServices(services);
  ASSERT_EQ(Start(650), 1);  // ticks every 10 ms
  std::vector<core::EmitterInstance> emitters(8);
  for (auto& e : emitters) e.kind = 2;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  int frame = 0;
  while (std::chrono::steady_clock::now() < until) {
    core::BeginSoundFrame();
    for (int id = 20; id < 30; ++id) At(id, static_cast<float>(frame % 400));
    core::EmitterInstance& e = emitters[frame % emitters.size()];
    if (frame % 2) {
      core::QueueLoopStop(&e);
    } else {
      core::QueueLoopStart(&e);
    }
    core::SetSoundEffectsVolume(frame % 101);
    core::EndSoundFrame();
    ++frame;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The queues drain at the next tick.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The wait has a deadline so that a thread which stops draining its queues fails the checks
  // below and does not hang the test run.
  while ((!core::PendingPlaysForTests().empty() || core::PendingEmitterCommandsForTests() != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(core::PendingPlaysForTests().empty());
  EXPECT_EQ(core::PendingEmitterCommandsForTests(), 0);
  // Stopping comes before the checks on the output: once the thread is joined, the number of
  // blocks can no longer change.
  core::StopSound();
  EXPECT_GT(out.SubmittedBlocks(), 3);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(core::IsSoundRunning());
}

}  // namespace
