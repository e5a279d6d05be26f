// The information screen: the pages' bits from the two status words and
// their new counts, the front end opening at the first new entry, the
// Backspace ladder, the first map's regions, markers (edge, guard, the 21st,
// numbers that are no screen position), the blink, the label, and the saved
// state with its old layout and a cut stream.
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/stream.h"
#include "game/game_variable.h"
#include "pages_fixture.h"

namespace frontend {
namespace {

using testing::PagesTest;

class InfoScreenTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    core::SetGameState(core::kGameStateRunning);
  }
  void TearDown() override {
    game::DeleteAllGameVariables();
    PagesTest::TearDown();
  }
  static const InfoScreenState& I() { return GetInfoScreenState(); }
  static int ClickListRow(int row) {
    const ListBox& l = SharedList();
    return MenuClick(GetUiCell(l.rowCell).x + 2, GetUiCell(l.rowCell).y + row * l.rowHeight + 2);
  }
  // A stream file holding the six words (or anything) at a version.
  std::string StateFile(int version, const std::vector<int32_t>& words) {
    const std::string path = dir_ + "/state.sav";
    core::Stream out;
    EXPECT_TRUE(out.OpenWrite(path.c_str()));
    for (int32_t w : words) out.WriteInt(w);
    EXPECT_TRUE(out.CloseWrite());
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(6);
    f.put(static_cast<char>(0x20 + version / 256));
    f.put(static_cast<char>(0x20 + version % 256));
    return path;
  }
};

TEST_F(InfoScreenTest, StatusWordsGiveEachPageItsBits) {
  struct Case {
    uint32_t a, b;
    uint32_t page1, page2, page3;
  };
  const Case cases[] = {
      {0x7Fu, 0, 0x7Fu, 0, 0},
      {0x780u, 0, 0, 0, 0xFu},
      {1u << 17, 0, 0, 1u, 0},
      {0xFFFE0000u, 0, 0, 0x7FFFu, 0},
      {0, 0x7Fu, 0, 0x7Fu << 15, 0},
      {0, 0xFFFFFF80u, 0, 0, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7Fu, 0x3FFFFFu, 0xFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " " << c.b);
    EXPECT_EQ(InfoPageBits(1, c.a, c.b), c.page1);
    EXPECT_EQ(InfoPageBits(2, c.a, c.b), c.page2);
    EXPECT_EQ(InfoPageBits(3, c.a, c.b), c.page3);
  }
}

TEST_F(InfoScreenTest, UnlistedBitsAreKeptButNeverCountAsNew) {
  // Page 2's bits past its seven entries.
  MergeInfoFlags(0xFF000000u, 0x7Fu);
  EXPECT_EQ(I().pages[1].entries, InfoPageBits(2, 0xFF000000u, 0x7Fu));
  EXPECT_EQ(InfoNewCount(2), 0);
  EXPECT_EQ(FirstPageWithNewEntries(), 0);
  // Bits are never taken away by a later record.
  MergeInfoFlags(1u << 17, 0);
  EXPECT_EQ(I().pages[1].entries & 0x3FFF80u, InfoPageBits(2, 0xFF000000u, 0x7Fu) & 0x3FFF80u);
  EXPECT_EQ(InfoNewCount(2), 1);
}

TEST_F(InfoScreenTest, TheFrontEndOpensAtTheFirstNewEntryAndTheLadderLeadsOut) {
  MergeInfoFlags(0x6u, 0);  // page 1 entries 1 and 2
  EXPECT_EQ(InfoNewCount(1), 2);
  FreeMenuImage();
  OpenMenu();
  ASSERT_TRUE(IsMenuOpen());
  EXPECT_EQ(S().currentTab, kTabInformation);
  EXPECT_EQ(I().currentPage, 1);
  EXPECT_EQ(I().openEntry[0], 1);
  EXPECT_EQ(I().pages[0].seen, 0x2u);
  // Back to the list, open entry 2 from it: not marked seen.
  EXPECT_EQ(MenuKey(8), 1);
  EXPECT_EQ(I().openEntry[0], -1);
  EXPECT_EQ(ClickListRow(1), 1);
  EXPECT_EQ(I().openEntry[0], 2);
  EXPECT_EQ(I().pages[0].seen, 0x2u);
  MergeInfoFlags(0x6u, 0);
  EXPECT_EQ(InfoNewCount(1), 1);
  // Its page key opens it and marks it; the next record clears the count.
  MenuKey('t');
  EXPECT_EQ(I().openEntry[0], 2);
  EXPECT_EQ(I().pages[0].seen, 0x6u);
  MergeInfoFlags(0x6u, 0);
  EXPECT_EQ(InfoNewCount(1), 0);
  // The ladder: entry, list, root, front page.
  MenuKey(8);
  EXPECT_EQ(I().openEntry[0], -1);
  EXPECT_EQ(I().currentPage, 1);
  MenuKey(8);
  EXPECT_EQ(I().currentPage, 0);
  EXPECT_EQ(S().currentTab, kTabInformation);
  MenuKey(8);
  EXPECT_EQ(S().currentTab, kTabNone);
  CloseMenu();
}

TEST_F(InfoScreenTest, FirstMapRegions) {
  struct Case {
    int map, x, y, region;
  };
  const Case cases[] = {{71, 320, 300, 72}, {71, 457, 330, 70}, {71, 457, 331, 76}, {71, 416, 200, 70},
                        {71, 417, 200, 78}, {80, 609, 200, 91}, {80, 610, 200, 70}, {92, 403, 245, 93},
                        {94, 403, 245, 70}, {55, 320, 300, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.map << " " << c.x << "," << c.y);
    EXPECT_EQ(MapRegionAt(c.map, c.x, c.y), c.region);
  }
  // Through the page: the first map open, the mouse over region 72.
  MergeInfoFlags(1u << 7, 0);
  MenuKey('d');
  ASSERT_EQ(S().currentTab, kTabInformation);
  MenuKey('m');
  ASSERT_EQ(I().openEntry[2], 0);
  EXPECT_EQ(MenuHover(320, 300), 1);
  EXPECT_EQ(I().region, 72);
  // A click inside closes the map and its markers.
  EXPECT_EQ(MenuClick(320, 300), 1);
  EXPECT_EQ(I().openEntry[2], -1);
  EXPECT_EQ(I().markersShown, 0);
  // Seen already: the page key lists it without opening it; the list does.
  MenuKey('m');
  EXPECT_EQ(I().openEntry[2], -1);
  EXPECT_EQ(ClickListRow(0), 1);
  EXPECT_EQ(I().openEntry[2], 0);
  // Outside the map's frame a click is not the map's.
  EXPECT_EQ(MenuClick(630, 470), 0);
  EXPECT_EQ(I().openEntry[2], 0);
}

TEST_F(InfoScreenTest, MarkersOnTheEdgeGuardedAndBounded) {
  ASSERT_TRUE(SetUpMap(80));
  // Screen = (x - x0) * sx + sx0: the world point of the viewport's left
  // top corner lands on the edge.
  const double x = I().x0 + (I().viewLeft - I().sx0) / I().sx;
  const double y = I().y0 + (I().viewTop + 0.5 - I().sy0) / I().sy;
  EXPECT_TRUE(AddMapMarker(x, y, nullptr, 0));
  EXPECT_EQ(I().markers[0].x, I().viewLeft);
  EXPECT_EQ(I().markers[0].y, I().viewTop);
  // Far outside: not counted.
  EXPECT_FALSE(AddMapMarker(1e5, 1e5, nullptr, 0));
  // No number, no marker.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(AddMapMarker(nan, y, nullptr, 0));
  EXPECT_FALSE(AddMapMarker(x, inf, nullptr, 0));
  EXPECT_FALSE(AddMapMarker(1e300, y, nullptr, 0));
  EXPECT_FALSE(AddMapMarker(x, y, nullptr, 9));
  EXPECT_FALSE(AddMapMarker(x, y, nullptr, -1));
  // A guard variable must be true.
  EXPECT_FALSE(AddMapMarker(x, y, "mkguard", 0));
  game::SetGameVariable("mkguard", 1);
  EXPECT_TRUE(AddMapMarker(x, y, "mkguard", 0));
  EXPECT_EQ(I().markerCount, 2);
  while (I().markerCount < kMaxMapMarkers) ASSERT_TRUE(AddMapMarker(x, y, nullptr, 1));
  EXPECT_FALSE(AddMapMarker(x, y, nullptr, 1));
  EXPECT_EQ(I().markerCount, kMaxMapMarkers);
}

TEST_F(InfoScreenTest, FirstMapShowsTheNamedPlacesWhoseVariablesAreTrueAndThePlayer) {
  for (int i : {0, 2, 4}) game::SetGameVariable(MapMarkerVariable(i), 1);
  InfoScreenSource src;
  src.ownPosition = [](core::Vec3* out) {
    *out = core::Vec3{-2900.0f, -4500.0f, 0.0f};
    return true;
  };
  SetInfoScreenSource(src);
  ASSERT_TRUE(SetUpMap(71));
  // Three named places and the player, all inside the first map.
  ASSERT_EQ(I().markerCount, 4);
  EXPECT_EQ(I().markers[3].kind, AltitudeMarkerKind(0.0f));
  EXPECT_EQ(I().markersShown, 1);
  // The blink: visible for 200 ms after a marker, then 300 ms steps.
  EXPECT_EQ(I().blinkVisible, 1);
  BlinkMapMarkers(200);
  EXPECT_EQ(I().blinkVisible, 1);
  BlinkMapMarkers(1);
  EXPECT_EQ(I().blinkVisible, 0);
  BlinkMapMarkers(300);
  EXPECT_EQ(I().blinkVisible, 1);
  // Altitude bands run up and wrap to kind 1 at the top.
  int last = AltitudeMarkerKind(-1e9f);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(AltitudeMarkerKind(1e9f), 1);
  EXPECT_EQ(AltitudeMarkerKind(std::nanf("")), 1);
}

TEST_F(InfoScreenTest, SavedStateRoundTripAndTheOlderLayout) {
  MergeInfoFlags(0x5u | 0x3u << 7 | 0x1u << 17, 0x2u);
  MenuKey('t');
  const auto before = I().pages;
  const std::string path = dir_ + "/info.sav";
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite(path.c_str()));
    ASSERT_TRUE(WriteInfoScreenState(out));
    ASSERT_TRUE(out.CloseWrite());
  }
  ClearInfoScreenSets();
  {
    core::Stream in;
    ASSERT_TRUE(in.OpenRead(path.c_str()));
    ASSERT_TRUE(ReadInfoScreenState(in));
  }
  for (int p = 0; p < kInfoPages; ++p) {
    EXPECT_EQ(I().pages[p].entries, before[p].entries) << p;
    EXPECT_EQ(I().pages[p].seen, before[p].seen) << p;
  }
  // The written order: page 1, page 3, page 2.
  {
    core::Stream in;
    ASSERT_TRUE(in.OpenRead(path.c_str()));
    std::vector<int32_t> w(6);
    for (int32_t& v : w) ASSERT_TRUE(in.ReadInt(&v));
    EXPECT_EQ(uint32_t(w[0]), before[0].entries);
    EXPECT_EQ(uint32_t(w[2]), before[2].entries);
    EXPECT_EQ(uint32_t(w[4]), before[1].entries);
  }
  // Version 75 carries the old layout: read past, the sets stay.
  {
    core::Stream in;
    ASSERT_TRUE(in.OpenRead(StateFile(75, {9, 9, 9, 9, 9}).c_str()));
    ASSERT_EQ(in.Version(), 75);
    EXPECT_TRUE(ReadInfoScreenState(in));
  }
  EXPECT_EQ(I().pages[0].entries, before[0].entries);
  // A cut stream keeps what was there.
  {
    core::Stream in;
    ASSERT_TRUE(in.OpenRead(StateFile(core::kStreamVersion, {1, 2, 3}).c_str()));
    EXPECT_FALSE(ReadInfoScreenState(in));
  }
  EXPECT_EQ(I().pages[0].entries, before[0].entries);
  EXPECT_EQ(I().pages[1].seen, before[1].seen);
}

TEST_F(InfoScreenTest, NewEntryLabelShowsTheFirstPageWithNewEntries) {
  auto labelPixels = [&](int x) {
    render::ClearFrameBuffer();
    EXPECT_EQ(render::LockFrameBuffer(), 1);
    DrawNewEntryLabel();
    render::UnlockFrameBuffer();
    int lit = 0;
    for (int y = 0; y < 10; ++y) {
      for (int px = x; px < x + 20; ++px) lit += Back(px, y) == Ramp(255);
    }
    return lit;
  };
  EXPECT_EQ(labelPixels(480), 0);
  MergeInfoFlags(1u << 7, 0);  // page 3
  EXPECT_GT(labelPixels(552), 0);
  EXPECT_EQ(labelPixels(480), 0);
  MergeInfoFlags(1u << 7 | 1u, 0);  // page 1 first
  EXPECT_GT(labelPixels(480), 0);
  ResetInfoScreen();
  EXPECT_EQ(labelPixels(480), 0);
  EXPECT_EQ(labelPixels(552), 0);
}

}  // namespace
}  // namespace frontend
