// The music sequencer: phrases (bank samples) laid end to end on the sample
// clock, a set of phrases walked through seven states whose lengths and
// branches are drawn from the set's record, each state's phrases chosen by
// the music mode. Runs on the sound timer's thread after each mixer step;
// the setters run on the main thread and write atomics only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace core {

inline constexpr int kMusicSets = 9;
inline constexpr int kMusicModes = 3;
inline constexpr int kMusicPieces = 10;
inline constexpr int kPhrasesPerSet = 10;
// Five minutes of sample units: no set plays longer in its middle states.
inline constexpr uint32_t kMusicSetLimit = 13230000;
inline constexpr uint32_t kMusicFarTime = 1u << 30;
// State changes one step may take before it gives up for this step, so that
// a set of empty middle states cannot spin (it ends by the time limit).
inline constexpr int kMaxMusicStateChanges = 32;

struct MusicCountRange {
  int16_t min;
  int16_t max;
};

struct MusicSetRecord {
  MusicCountRange counts[7];  // N0..N5, then the total NT
  int16_t endings[4];
  float endingWeights[3];
  float nextWeights[3][3];  // states 3, 4, 5: weights of going to 3, 4, 5
};

struct MusicTables {
  int32_t pieceA[kMusicPieces];
  int32_t pieceB[kMusicPieces];
  float thresholdB;
  MusicSetRecord sets[kMusicSets];
  // State 0, 1, 2, 3a, 3b, 4a, 4b, 5a, 5b, 6; a negative b: no second variant.
  int16_t phrases[kMusicSets][kMusicModes][kPhrasesPerSet];
};
// The game's own tables.
const MusicTables& GetMusicTables();

// The first index i below n - 1 at which the running sum of the weights
// reaches u; n - 1 when none does (the last weight is never read).
int PickWeighted(const float* weights, int n, float u);

class MusicSequencer {
 public:
  struct Hooks {
    std::function<int()> draw;          // 0..32767, the sequencer's own generator
    std::function<float()> fraction;    // u in [0, 1)
    std::function<uint32_t(int)> sampleLength;
    std::function<void(uint32_t start, int id, int secondId, int loop)> playByKind;
  };

  explicit MusicSequencer(const MusicTables& tables = GetMusicTables());
  // Without a draw hook the sequencer uses its own 15-bit generator.
  void SetHooks(Hooks hooks);
  void SeedDraws(uint32_t seed) { drawState_ = seed; }

  // Start-up: last phrase none, working mode and piece 0, gate 11025,
  // between sets.
  void Init();

  // Main thread.
  void SetMusicMode(int mode);
  void SetMusicPiece(int piece);
  void SetMusicSwitch(int on);
  void ResetMusic();

  // Sound thread, at the start of a tick under the mixer lock: copies the
  // pending words and acts on the requests.
  void BeginTick(uint32_t now, int blockUnits);
  // Sound thread, after the mixer step.
  void Step(uint32_t now, int blockUnits);

  int PhraseFor(int set, int state) const;
  int PhraseVariant(int set, int state, int variant) const;
  // Count draw: min + (draw / 4) mod (max + 1 - min), or min for an empty range.
  int DrawCount(const MusicCountRange& range);

  // State, for the tests.
  int State() const { return state_; }
  int CurrentSet() const { return currentSet_; }
  bool SetRunning() const { return setRunning_ != 0; }
  bool BetweenSets() const { return betweenSets_ != 0; }
  uint32_t Timeline() const { return timeline_; }
  uint32_t Gate() const { return gate_; }
  int WorkingMode() const { return workingMode_; }
  int LastPhrase() const { return lastPhrase_; }
  int Count(int i) const { return counts_[i]; }
  void SetTimeline(uint32_t t) { timeline_ = t; }

 private:
  int Draw();
  int NextPhrase(uint32_t now);
  void Enter(int state);
  void StartSet(uint32_t now, int blockUnits);

  const MusicTables& tables_;
  Hooks hooks_;
  uint32_t drawState_ = 1;

  std::atomic<int32_t> pendingMode_{0};
  std::atomic<int32_t> pendingPiece_{0};
  std::atomic<int32_t> switch_{0};
  std::atomic<int32_t> resetRequested_{0};
  std::atomic<int32_t> endRequested_{0};

  int32_t workingMode_ = 0;
  int32_t workingPiece_ = 0;
  int32_t previousMode_ = 0;
  int32_t workingSwitch_ = 0;
  int32_t lastPiece_ = -1;
  const int32_t* chosenTable_ = nullptr;
  uint32_t timeline_ = 0;
  uint32_t gate_ = 11025;
  int32_t betweenSets_ = 1;
  int32_t setRunning_ = 0;
  int32_t phraseScheduled_ = 0;
  int32_t currentSet_ = -1;
  uint32_t setStart_ = 0;
  int32_t state_ = 6;
  int32_t c1_ = 0, c2_ = 0, c3_ = 0, c4_ = 0;
  int32_t repeatLimit_ = 1;
  int32_t counts_[7] = {};
  int32_t lastPhrase_ = -1;
};

}  // namespace core
