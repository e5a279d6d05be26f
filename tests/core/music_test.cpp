// The music sequencer with its clock, generators and bank injected: the
// weighted pick, count draws, the walk of a set to its ending, the rest
// between sets, the mode passing through 1 on its way down, the five-minute
// end and sets of empty states.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/music.h"

namespace {

using core::MusicSequencer;
using core::MusicTables;

constexpr int kBlock = 4000;

struct Played {
  uint32_t start;
  int id;
};

// A sequencer on tables of one set, driven step by step on a fake clock.
class MusicHarness {
 public:
  explicit MusicHarness(const MusicTables& tables) : seq(tables) {
    MusicSequencer::Hooks hooks;
    hooks.draw = [this] { return draws.empty() ? 0 : Next(draws, drawAt); };
    hooks.fraction = [this] { return fractions.empty() ? 0.0f : NextF(); };
    hooks.sampleLength = [this](int) { return phraseLength; };
    hooks.playByKind = [this](uint32_t start, int id, int second, int loop) {
      EXPECT_EQ(second, id + 1);
      EXPECT_EQ(loop, 0);
      played.push_back({start, id});
    };
    seq.SetHooks(hooks);
    seq.Init();
  }
  void Run(uint32_t until, uint32_t stride = kBlock) {
    for (; now < until; now += stride) {
      seq.BeginTick(now, kBlock);
      seq.Step(now, kBlock);
    }
  }
  int Next(const std::vector<int>& v, size_t& at) { return v[at++ % v.size()]; }
  float NextF() { return fractions[fractionAt++ % fractions.size()]; }

  MusicSequencer seq;
  std::vector<int> draws;
  size_t drawAt = 0;
  std::vector<float> fractions;
  size_t fractionAt = 0;
  uint32_t phraseLength = 20000;
  uint32_t now = 22050;
  std::vector<Played> played;
};

// One set (0) for every piece; phrase ids 300 + 2 x entry.
MusicTables OneSet(int n0, int n3, int total, bool twoVariants) {
  MusicTables t{};
  for (int p = 0; p < core::kMusicPieces; ++p) t.pieceA[p] = t.pieceB[p] = 0;
  t.thresholdB = 2.0f;
  for (auto& r : t.sets) {
    r.counts[0] = {static_cast<int16_t>(n0), static_cast<int16_t>(n0)};
    r.counts[1] = r.counts[2] = {0, 0};
    r.counts[3] = {static_cast<int16_t>(n3), static_cast<int16_t>(n3)};
    r.counts[4] = r.counts[5] = {static_cast<int16_t>(n3), static_cast<int16_t>(n3)};
    r.counts[6] = {static_cast<int16_t>(total), static_cast<int16_t>(total)};
    for (int i = 0; i < 4; ++i) r.endings[i] = 6;
    r.endingWeights[0] = 1.0f;
    for (auto& w : r.nextWeights) w[0] = 1.0f;  // always back to state 3
  }
  for (auto& set : t.phrases) {
    for (int m = 0; m < 3; ++m) {
      for (int k = 0; k < 10; ++k) set[m][k] = static_cast<int16_t>(300 + 100 * m + 2 * k);
      if (!twoVariants) set[m][4] = set[m][6] = set[m][8] = -1;
    }
  }
  return t;
}

TEST(MusicTest, PickWeightedTakesTheFirstRunningSumThatReachesU) {
  const float w[] = {0.2f, 0.3f, 0.5f};
  struct Case {
    float u;
    int index;
  } cases[] = {{0.1f, 0}, {0.2f, 0}, {0.25f, 1}, {0.95f, 2}, {0.0f, 0}, {0.9999f, 2}};
  for (const Case& c : cases) EXPECT_EQ(core::PickWeighted(w, 3, c.u), c.index) << c.u;
  // The last weight is never read.
  const float broken[] = {0.1f, 0.1f, -100.0f};
  EXPECT_EQ(core::PickWeighted(broken, 3, 0.5f), 2);
}

TEST(MusicTest, CountDrawsStayInTheirRange) {
  MusicTables t = OneSet(1, 1, 4, false);
  MusicHarness h(t);
  struct Case {
    int16_t min, max;
    int draw;
    int count;
  } cases[] = {{2, 4, 0, 2}, {2, 4, 4, 3}, {2, 4, 8, 4}, {2, 4, 12, 2}, {3, 2, 999, 3}, {5, 5, 32767, 5}};
  for (const Case& c : cases) {
    h.draws = {c.draw};
    h.drawAt = 0;
    EXPECT_EQ(h.seq.DrawCount({c.min, c.max}), c.count) << c.min << ".." << c.max << " draw " << c.draw;
  }
}

TEST(MusicTest, OffByDefaultAndNothingPlays) {
  MusicHarness h(core::GetMusicTables());
  h.Run(22050 + 44100 * 20);
  EXPECT_TRUE(h.played.empty());
  EXPECT_FALSE(h.seq.SetRunning());
}

TEST(MusicTest, ASetWalksToItsEndingThenRests) {
  struct Case {
    const char* name;
    uint32_t phraseLength;
    uint32_t rest;
  } cases[] = {{"short set", 10000, 110251}, {"long set", 60000, 0}};
  for (const Case& c : cases) {
    MusicTables t = OneSet(2, 2, 3, false);
    MusicHarness h(t);
    h.phraseLength = c.phraseLength;
    h.seq.SetMusicSwitch(1);
    uint32_t endAt = 0;
    uint32_t setStart = 0;
    for (int i = 0; i < 4000 && !endAt; ++i, h.now += kBlock) {
      h.seq.BeginTick(h.now, kBlock);
      bool wasRunning = h.seq.SetRunning();
      h.seq.Step(h.now, kBlock);
      if (!wasRunning && h.seq.SetRunning()) setStart = h.now + kBlock;
      if (wasRunning && !h.seq.SetRunning()) endAt = h.now;
    }
    ASSERT_NE(endAt, 0u) << c.name;
    ASSERT_FALSE(h.played.empty()) << c.name;
    // State 0 twice, then state 3 counted to the total of 3, then the ending.
    std::vector<int> ids;
    for (const Played& p : h.played) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<int>{300, 300, 306, 306, 318})) << c.name;
    for (size_t i = 1; i < h.played.size(); ++i) {
      EXPECT_EQ(h.played[i].start - h.played[i - 1].start, c.phraseLength) << c.name;
    }
    uint32_t elapsed = endAt - setStart;
    uint32_t rest = c.rest ? c.rest : elapsed / 2;
    if (!c.rest) {
      EXPECT_GE(elapsed & ~1u, 220502u) << c.name;
    }
    EXPECT_EQ(h.seq.Timeline(), h.played.back().start + c.phraseLength + rest) << c.name;
    EXPECT_EQ(h.seq.Gate(), h.seq.Timeline() - 110250) << c.name;
    EXPECT_TRUE(h.seq.BetweenSets()) << c.name;
  }
}

TEST(MusicTest, RestAfterSetsOfAHundredThousandAndThreeHundredThousandUnits) {
  struct Case {
    uint32_t elapsed;
    uint32_t rest;
  } cases[] = {{100000, 110251}, {220503, 110251}, {220504, 110252}, {300000, 150000}, {300001, 150000}};
  for (const Case& c : cases) {
    // One phrase in state 0, none after it: the set ends with the step that
    // comes `elapsed` units after its start.
    MusicTables t = OneSet(1, 0, 0, false);
    MusicHarness h(t);
    h.phraseLength = 1000;
    h.seq.SetMusicSwitch(1);
    uint32_t start = 0;
    while (!start) {
      h.seq.BeginTick(h.now, kBlock);
      h.seq.Step(h.now, kBlock);
      if (h.seq.SetRunning()) start = h.now + kBlock;
      h.now += kBlock;
    }
    h.now = start + c.elapsed;
    h.seq.BeginTick(h.now, kBlock);
    h.seq.Step(h.now, kBlock);
    ASSERT_FALSE(h.seq.SetRunning()) << c.elapsed;
    EXPECT_EQ(h.played.back().id, 318) << c.elapsed;
    // The late timeline was caught up to now + 4 before the ending phrase.
    EXPECT_EQ(h.seq.Timeline(), h.now + 4 + 1000 + c.rest) << c.elapsed;
  }
}

TEST(MusicTest, ModeTwoDroppingToZeroPassesThroughOne) {
  MusicTables t = OneSet(0, 50, 1000, false);
  MusicHarness h(t);
  h.seq.SetMusicMode(2);
  h.seq.SetMusicSwitch(1);
  h.Run(22050 + 60 * kBlock);
  ASSERT_TRUE(h.seq.SetRunning());
  ASSERT_FALSE(h.played.empty());
  EXPECT_EQ(h.played.back().id / 100, 5);  // mode 2's phrases
  h.seq.SetMusicMode(0);
  // The first phrase after the drop is mode 1's, then mode 0's.
  size_t before = h.played.size();
  while (h.played.size() < before + 2) h.Run(h.now + kBlock);
  EXPECT_EQ(h.played[before].id / 100, 4);
  EXPECT_EQ(h.played[before + 1].id / 100, 3);
}

TEST(MusicTest, InModeTwoASetEndsOnlyAfterFiveMinutes) {
  MusicTables t = OneSet(0, 1, 1, false);
  MusicHarness h(t);
  h.phraseLength = 44100;
  h.seq.SetMusicMode(2);
  h.seq.SetMusicSwitch(1);
  h.Run(22050 + 44100 * 290, 2000);
  EXPECT_TRUE(h.seq.SetRunning());
  EXPECT_NE(h.seq.State(), 6);
  h.Run(22050 + 44100 * 320, 2000);
  EXPECT_FALSE(h.seq.SetRunning());
  EXPECT_EQ(h.played.back().id, 518);  // the ending phrase of mode 2
}

TEST(MusicTest, EmptyStatesDoNotSpinAndTheSetEnds) {
  // Every middle state has no phrase and mode 2 never ends by the total:
  // each step gives up after a bounded walk, and the time limit ends it.
  MusicTables t = OneSet(0, 0, 0, false);
  MusicHarness h(t);
  h.seq.SetMusicMode(2);
  h.seq.SetMusicSwitch(1);
  h.Run(22050 + 44100 * 100, 8000);
  EXPECT_TRUE(h.seq.SetRunning());
  EXPECT_TRUE(h.played.empty());
  h.Run(22050 + 44100 * 310, 8000);
  EXPECT_FALSE(h.seq.SetRunning());
  ASSERT_EQ(h.played.size(), 1u);
  EXPECT_EQ(h.played[0].id, 518);
}

TEST(MusicTest, TwoVariantsPlayABBAndSwitchingOffEndsTheSet) {
  MusicTables t = OneSet(0, 9, 100, true);
  MusicHarness h(t);
  h.seq.SetMusicSwitch(1);
  while (h.played.size() < 3) h.Run(h.now + kBlock);
  EXPECT_EQ(h.played[0].id, 306);
  EXPECT_EQ(h.played[1].id, 308);
  EXPECT_EQ(h.played[2].id, 308);
  h.seq.SetMusicSwitch(0);
  size_t before = h.played.size();
  h.Run(h.now + 44100 * 5);
  ASSERT_GE(h.played.size(), before + 1);
  EXPECT_EQ(h.played.back().id, 318);
  EXPECT_FALSE(h.seq.SetRunning());
  size_t after = h.played.size();
  h.Run(h.now + 44100 * 20);
  EXPECT_EQ(h.played.size(), after);
}

// The setters on one thread, the steps on another (run under the thread
// sanitizer by the test script).
TEST(MusicTest, SettersRaceFreeWithTheStep) {
  MusicHarness h(core::GetMusicTables());
  std::atomic<bool> done{false};
  std::thread main([&] {
    for (int i = 0; i < 2000; ++i) {
      h.seq.SetMusicMode(i % 3);
      h.seq.SetMusicPiece(i % 11);
      h.seq.SetMusicSwitch(i % 7 != 0);
      if (i % 13 == 0) h.seq.ResetMusic();
    }
    done = true;
  });
  while (!done) h.Run(h.now + kBlock);
  main.join();
}

}  // namespace
