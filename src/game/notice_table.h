// The table of notice chances by distance band: 47 entries, entry b the
// chance out of 128 that a player in band b goes unnoticed in one sight
// test. Band b holds distances 125 + 8b up to 125 + 8b + 7; entry 0 stays 0
// (the nearest band is always tested by rays) and the chance grows with the
// band up to entry 46. Filled once at start-up; main thread.
#pragma once

namespace game {

inline constexpr int kNoticeBands = 47;
inline constexpr int kNoticeBandStart = 125;

void BuildNoticeTable();
// Entry b, 0 outside 0..46.
float NoticeChance(int band);
// The band of a distance: (int(d) - 125) >> 3; the distance must be finite
// and within the sight limit (callers check it before the conversion).
int NoticeBand(float distance);

}  // namespace game
