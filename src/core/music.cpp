// The music sequencer's walk through a set and its tables.
#include "core/music.h"

#include <algorithm>

namespace core {

namespace {

// Sample ids of the phrases: kind-1 samples (300..739), each followed in the
// bank by its second part. Mode 1 shares mode 0's phrases except in the
// middle states; mode 2 has its own.
MusicTables MakeTables() {
  MusicTables t{};
  for (int p = 0; p < kMusicPieces; ++p) {
    // There is one more piece than there are sets, so piece 9 gets -1 in both tables, and Step
    // then finds no set for it.
    t.pieceA[p] = p < kMusicSets ? p : -1;
    // Table B shifts the set by four with wrap-around: piece 2 gives set 6, piece 5 gives set 0.
    t.pieceB[p] = p < kMusicSets ? (p + 4) % kMusicSets : -1;
  }
  t.thresholdB = 0.75f;
  for (int s = 0; s < kMusicSets; ++s) {
    MusicSetRecord& r = t.sets[s];
    r.counts[0] = {1, 1};
    r.counts[1] = {1, 2};
    // A drawn count of 0 makes NextPhrase pass through state 2 without a phrase.
    r.counts[2] = {0, 2};
    r.counts[3] = {2, 4};
    r.counts[4] = {1, 3};
    r.counts[5] = {1, 2};
    r.counts[6] = {8, 16};
    r.endings[0] = 6;
    r.endings[1] = 5;
    r.endings[2] = 6;
    // Taken when the running sum of the three weights never reaches the drawn fraction.
    r.endings[3] = 6;
    r.endingWeights[0] = 0.6f;
    r.endingWeights[1] = 0.3f;
    r.endingWeights[2] = 0.1f;
    const float next[3][3] = {{0.2f, 0.5f, 0.3f}, {0.4f, 0.2f, 0.4f}, {0.5f, 0.4f, 0.1f}};
    for (int i = 0; i < 3; ++i) std::copy(next[i], next[i] + 3, r.nextWeights[i]);
    for (int m = 0; m < kMusicModes; ++m) {
      for (int k = 0; k < kPhrasesPerSet; ++k) {
        int base = m == 2 ? 480 : 300;
        // Ids go up in twos because Step plays id and id + 1 together. Set 1, phrase 3 gives 300 +
        // 2 * 13 = 326 in modes 0 and 1.
        int id = base + 2 * (s * kPhrasesPerSet + k);
        t.phrases[s][m][k] = static_cast<int16_t>(id);
      }
      // Even sets have no second variant in state 5; mode 1 none in state 3.
      if (s % 2 == 0) t.phrases[s][m][8] = -1;
      if (m == 1) t.phrases[s][m][4] = -1;
    }
  }
  return t;
}

}  // namespace

const MusicTables& GetMusicTables() {
  static const MusicTables tables = MakeTables();
  return tables;
}

// With weights 0.2, 0.5, 0.3 and u = 0.6 the sums run 0.2, 0.7, so the result is 1; u = 0.9 falls
// through to 2.
int PickWeighted(const float* weights, int n, float u) {
  float sum = 0.0f;
  for (int i = 0; i < n - 1; ++i) {
    sum += weights[i];
    if (sum >= u) return i;
  }
  return n - 1;
}

// Only a reference is kept, so the tables must outlive the sequencer.
MusicSequencer::MusicSequencer(const MusicTables& tables) : tables_(tables) {}

void MusicSequencer::SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

void MusicSequencer::Init() {
  lastPhrase_ = -1;
  workingMode_ = 0;
  workingPiece_ = 0;
  gate_ = 11025;
  betweenSets_ = 1;
}

void MusicSequencer::SetMusicMode(int mode) {
  if (mode >= 0 && mode <= 2) pendingMode_.store(mode, std::memory_order_relaxed);
}

// Stored unchecked: Step treats a negative piece as no set and caps one that is too large.
void MusicSequencer::SetMusicPiece(int piece) { pendingPiece_.store(piece, std::memory_order_relaxed); }

void MusicSequencer::SetMusicSwitch(int on) {
  // Repeating the current value posts no request, so it does not restart a running set.
  if (switch_.load(std::memory_order_relaxed) == on) return;
  switch_.store(on, std::memory_order_relaxed);
  if (on) {
    resetRequested_.store(1, std::memory_order_release);
  } else {
    endRequested_.store(1, std::memory_order_release);
  }
}

// The walk's state belongs to the sound thread: the main thread only asks,
// and the next tick moves to the ending.
void MusicSequencer::ResetMusic() { endRequested_.store(1, std::memory_order_release); }

int MusicSequencer::Draw() {
  if (hooks_.draw) return hooks_.draw();
  drawState_ = drawState_ * 214013u + 2531011u;
  return static_cast<int>((drawState_ >> 16) & 0x7FFFu);
}

// Both ends are included: for {2, 4} a draw of 23 gives 23 / 4 = 5, 5 % 3 = 2, count 4. A range
// such as {1, 1} still uses up a draw.
int MusicSequencer::DrawCount(const MusicCountRange& range) {
  if (range.max + 1 <= range.min) return range.min;
  return range.min + (Draw() / 4) % (range.max + 1 - range.min);
}

int MusicSequencer::PhraseFor(int set, int state) const {
  if (set < 0 || set >= kMusicSets) return -1;
  const int16_t* p = tables_.phrases[set][std::clamp(workingMode_, 0, 2)];
  switch (state) {
    case 0: return p[0];
    case 1: return p[1];
    case 2: return p[2];
    case 3: return p[3];
    case 4: return p[5];
    case 5: return p[7];
    case 6: return p[9];
    default: return -1;
  }
}

int MusicSequencer::PhraseVariant(int set, int state, int variant) const {
  if (set < 0 || set >= kMusicSets || state < 3 || state > 5 || variant < 0 || variant > 1) return -1;
  // State 4, variant 1 gives slot 3 + 2 + 1 = 6, which is 4b; the entry may be -1.
  return tables_.phrases[set][std::clamp(workingMode_, 0, 2)][3 + 2 * (state - 3) + variant];
}

void MusicSequencer::BeginTick(uint32_t now, int blockUnits) {
  workingMode_ = pendingMode_.load(std::memory_order_relaxed);
  workingPiece_ = pendingPiece_.load(std::memory_order_relaxed);
  // The exchange consumes the request, so it acts once. Clearing c1_ lets NextPhrase give the
  // ending phrase.
  if (endRequested_.exchange(0, std::memory_order_acquire)) {
    state_ = 6;
    c1_ = 0;
  }
  if (resetRequested_.exchange(0, std::memory_order_acquire)) {
    timeline_ = now + 2u * static_cast<uint32_t>(blockUnits);
    resetRequested_ = 0;
    phraseScheduled_ = 0;
    setRunning_ = 0;
    // Switched on while waiting for a set: the next set may be chosen now.
    if (betweenSets_) gate_ = now;
  }
}

void MusicSequencer::Enter(int state) {
  state_ = (state >= 0 && state <= 6) ? state : 6;
  // c4_ is left alone because it counts across the middle states, while the other three count
  // within one state.
  c1_ = c2_ = c3_ = 0;
}

void MusicSequencer::StartSet(uint32_t now, int blockUnits) {
  setRunning_ = 1;
  state_ = 0;
  c1_ = c2_ = c3_ = 0;
  const MusicSetRecord& r = tables_.sets[currentSet_];
  for (int i = 0; i < 7; ++i) counts_[i] = DrawCount(r.counts[i]);
  if (c4_ >= counts_[6]) c4_ = 0;
  setStart_ = now + static_cast<uint32_t>(blockUnits);
}

// Each pass either returns or changes state and tries again. The result is a sample id, or -1 once
// the ending has been given or the passes run out.
int MusicSequencer::NextPhrase(uint32_t now) {
  const int set = currentSet_;
  const MusicSetRecord& r = tables_.sets[set];
  for (int changes = 0; changes <= kMaxMusicStateChanges; ++changes) {
    switch (state_) {
      case 0:
      case 1:
      case 2: {
        c4_ = 0;
        if (c1_ < counts_[state_]) {
          ++c1_;
          return PhraseFor(set, state_);
        }
        int next = state_ + 1;
        // An odd quarter of the draw skips to state 4: a draw of 6 gives 1 and state 4, a draw of
        // 9 gives 2 and state 3.
        if (next == 3 && (Draw() / 4) % 2 == 1) next = 4;
        Enter(next);
        continue;
      }
      case 3:
      case 4:
      case 5: {
        const int k = state_ - 3;
        const bool twoVariants = tables_.phrases[set][std::clamp(workingMode_, 0, 2)][4 + 2 * k] >= 0;
        // The start lies a block ahead of the clock at first: the time in the
        // set is taken as signed, so a new set is not five minutes old.
        const int64_t inSet = static_cast<int32_t>(now - setStart_);
        // A state with two variants is held to the time limit only after its second variant has
        // been given.
        if ((!twoVariants || c2_ > 0) && inSet > static_cast<int64_t>(kMusicSetLimit)) {
          Enter(6);
          continue;
        }
        // Passes that merely change state count too. With a total of 8, passes one to eight go on
        // and the ninth draws an ending.
        const bool atTotal = c4_ >= counts_[6];
        ++c4_;
        if (atTotal) {
          if (workingMode_ == 2) {
            // Mode 2 does not end by the total, only by time or request. Holding c4_ at the total
            // brings the ending draw on the next middle-state pass after the mode changes.
            --c4_;
          } else {
            float u = hooks_.fraction ? hooks_.fraction() : 0.0f;
            int choice = 3;
            float sum = 0.0f;
            for (int i = 0; i < 3; ++i) {
              sum += r.endingWeights[i];
              if (sum >= u) {
                choice = i;
                break;
              }
            }
            Enter(r.endings[choice]);
            continue;
          }
        }
        auto move = [&] {
          float u = hooks_.fraction ? hooks_.fraction() : 0.0f;
          Enter(3 + PickWeighted(r.nextWeights[k], 3, u));
        };
        if (!twoVariants) {
          if (c1_ < counts_[state_]) {
            ++c1_;
            return PhraseFor(set, state_);
          }
          move();
          continue;
        }
        // With this limit the state gives its first variant once, then its second twice: once from
        // the switch below, once from the repeat test with c3_ back at 0.
        if (c2_ == 0 && c3_ == 0) repeatLimit_ = 1;
        if (c3_ < repeatLimit_) {
          ++c3_;
          return PhraseVariant(set, state_, c2_);
        }
        if (c2_ == 0) {
          c2_ = 1;
          c3_ = 0;
          return PhraseVariant(set, state_, 1);
        }
        move();
        continue;
      }
      default:
        c4_ = 0;
        if (c1_ < 1) {
          // Cleared before the phrase is returned, so that Step sees the set end and adds the
          // rest; c1_ makes later calls return -1.
          setRunning_ = 0;
          c1_ = 1;
          return PhraseFor(set, 6);
        }
        return -1;
    }
  }
  return -1;
}

void MusicSequencer::Step(uint32_t now, int blockUnits) {
  const uint32_t L = static_cast<uint32_t>(blockUnits);
  // The timeline is still far off, so the flag is re-armed for the next phrase. With blocks of
  // 1024 and a timeline of 10000, this waits until now reaches 4904.
  if (now + 4 * L + 1000 < timeline_) {
    phraseScheduled_ = 0;
    return;
  }
  // The clock has overtaken the timeline, so the next phrase is laid just ahead of it.
  if (!betweenSets_ && now > timeline_) {
    phraseScheduled_ = 0;
    timeline_ = now + 4;
  }
  if (phraseScheduled_) return;
  phraseScheduled_ = 1;

  if (betweenSets_ && now > gate_) {
    int set = -1;
    if (workingPiece_ >= 0) {
      // The table is drawn only when the piece changes, so a repeated piece keeps its set.
      if (workingPiece_ != lastPiece_ || !chosenTable_) {
        float u = hooks_.fraction ? hooks_.fraction() : 0.0f;
        chosenTable_ = u >= tables_.thresholdB ? tables_.pieceB : tables_.pieceA;
        lastPiece_ = workingPiece_;
      }
      set = chosenTable_[std::min(workingPiece_, kMusicPieces - 1)];
    }
    currentSet_ = set;
    if (set < 0) {
      state_ = 6;
      setRunning_ = 0;
      return;
    }
    if (set > kMusicSets - 1) currentSet_ = kMusicSets - 1;
    setRunning_ = 0;
    gate_ = kMusicFarTime;
    // The set is chosen: the walk may start (the flag comes back at its end).
    betweenSets_ = 0;
  }

  bool started = false;
  const int on = switch_.load(std::memory_order_relaxed);
  if (!setRunning_) {
    if (!on) {
      currentSet_ = -1;
      // Keeps later steps waiting until BeginTick's reset sets the timeline afresh.
      timeline_ = kMusicFarTime;
      // Waiting for a set again once switched back on.
      betweenSets_ = 1;
    } else if (!betweenSets_ && (workingMode_ == 2 || now + 8 * L + 2000 >= timeline_)) {
      StartSet(now, blockUnits);
      started = true;
    }
  }
  // Going from mode 2 to 0 inside a set passes through mode 1 for one scheduled phrase;
  // previousMode_ is then 1, so the next may use mode 0.
  if (!started && workingMode_ == 0 && previousMode_ == 2) workingMode_ = 1;
  previousMode_ = workingMode_;
  if (currentSet_ < 0) {
    timeline_ += 44100;
    return;
  }
  // Read before NextPhrase, which clears setRunning_ when it gives the ending.
  const bool wasRunning = setRunning_ != 0;
  int phrase = -1;
  // With the switch off, only the ending phrase may still come.
  if (on || state_ == 6) phrase = NextPhrase(now);
  lastPhrase_ = phrase;
  if (phrase < 0) return;
  if (wasRunning && hooks_.playByKind) hooks_.playByKind(timeline_, phrase, phrase + 1, 0);
  timeline_ += hooks_.sampleLength ? hooks_.sampleLength(phrase) : 0;
  if (wasRunning && !setRunning_) {
    // A set that ends before its start (signed) rests the shortest time.
    const int32_t elapsed = std::max<int32_t>(static_cast<int32_t>(now - setStart_), 0);
    const uint32_t e = static_cast<uint32_t>(elapsed);
    // The rest is half the time played, at least 110251: 441000 units give 220500, 200000 give
    // 110251.
    const uint32_t rest = (e & ~1u) < 220502u ? 110251u : e / 2;
    betweenSets_ = 1;
    timeline_ += rest;
    // The rest exceeds 110250, so the gate falls after the ending phrase; with the shortest rest,
    // one unit after.
    gate_ = timeline_ - 110250;
  }
}

}  // namespace core
