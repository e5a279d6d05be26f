// The notice table: a cosine falling from the far band to the near one.
#include "game/notice_table.h"

#include <cmath>

namespace game {

namespace {

// entry 46 - i = kScale x cos(i x kStep x kQuarterTurn): the chance is
// kScale out of 128 in the farthest band and falls to nothing at the near
// end.
constexpr float kScale = 112.0f;
constexpr float kStep = 1.0f / 45.0f;
constexpr float kQuarterTurn = 1.5707963f;

float gTable[kNoticeBands] = {};

}  // namespace

void BuildNoticeTable() {
  gTable[0] = 0.0f;
  for (int i = 0; i <= 45; ++i) gTable[46 - i] = kScale * std::cos(static_cast<float>(i) * kStep * kQuarterTurn);
}

float NoticeChance(int band) { return band >= 0 && band < kNoticeBands ? gTable[band] : 0.0f; }

int NoticeBand(float distance) { return (static_cast<int>(distance) - kNoticeBandStart) >> 3; }

}  // namespace game
