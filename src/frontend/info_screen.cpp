// The Information tab's pages, its maps with markers, the new-entry counts
// and their saved state.
#include "frontend/info_screen.h"

#include <cmath>

#include "core/log.h"
#include "core/stream.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "game/game_variable.h"
#include "player/profile.h"
#include "render/font.h"

namespace frontend {

namespace {

// Turns the host's two status-flag words into sets of unlocked and seen entries, lists them page
// by page, and shows an opened entry as a picture or a map with markers. MergeInfoFlags fills the
// sets, ListPage turns one of them into rows of the shared list box, and a clicked row goes to
// OpenEntry, which for page 3 also runs SetUpMap. Everything works on this one record. Pages count
// from 1 while its arrays count from 0, and an open entry of -1 means the list is showing.
InfoScreenState s;
InfoScreenSource source;

constexpr int kCellPanel = 37;
// Pages 1 to 3 give cells 38 to 40. Page 0 would give the panel's own cell 37, so drawing checks
// for a non-zero page first.
constexpr int kCellPageButton0 = 37;  // page n uses 37 + n
constexpr int kBackspace = 8;
constexpr int kLabelColor = 255;
constexpr int kFirstMapCell = 71;
constexpr int kSecondMapCell = 80;
// Left, middle and right view of the third map. Cell 93 is left out because MapRegionAt uses it as
// the region highlighted on view 92.
constexpr int kThirdMapViews[3] = {92, 94, 95};

struct Entry {
  const char* text;
  int cell;
};
constexpr Entry kPage1[7] = {{"Arrival", 41},       {"The yard", 42},       {"Orders", 43},  {"The guard posts", 44},
                             {"The old works", 45}, {"A message", 46},      {"The way out", 47}};
constexpr Entry kPage2[7] = {{"Crawlers", 48}, {"Gun walkers", 49}, {"Fliers", 50},   {"Heavy walkers", 51},
                             {"Turrets", 52},  {"Sentries", 53},    {"The keeper", 54}};
// These cells are the starting values. The ones in use live in s.mapCells, because the third map's
// view can change.
constexpr Entry kPage3[4] = {{"Surface map", kFirstMapCell}, {"Works map", kSecondMapCell},
                             {"Tower plans", 92},            {"Survey photograph", 55}};
// Any page other than 1 or 2 gets the third table, so callers check the page range before asking.
const Entry* PageTable(int page) { return page == 1 ? kPage1 : page == 2 ? kPage2 : kPage3; }

// Entry i guards the marker at kFirstMapMarkers[i]; the two tables have to keep the same order.
constexpr const char* kMarkerVariables[7] = {"mapgate", "mappost", "maptower", "mapyard",
                                             "mapworks", "mapdock", "mapmine"};
constexpr double kFirstMapMarkers[7][2] = {{-2902, -4521}, {-2746, -4886}, {-2394, -4795}, {-2608, -4521},
                                           {-2609, -4010}, {-3126, -3952}, {-3440, -4479}};
// The player's altitude bands (world height), ascending.
constexpr float kAltitudeThresholds[8] = {-512, -256, -128, -32, 32, 128, 256, 512};
// Closer world differences leave the mapping's scale as it was.
constexpr double kMinWorldDifference = 1e-3;
// Screen positions beyond this are not converted.
constexpr double kMaxScreenMagnitude = 1e6;

void Redraw() { SetMenuRedraw(true); }

void SetHover(int32_t* field, int value) {
  if (*field != value) {
    *field = value;
    Redraw();
  }
}

// The range test comes before the shift, since shifting a 32-bit value by 32 or more is undefined.
bool Bit(uint32_t set, int bit) { return bit >= 0 && bit < 32 && (set >> bit & 1u) != 0; }

// Row text callback of the shared list. It maps a row to an entry through s.listed and reads
// currentPage when called: with entries 0 and 2 unlocked, row 1 is entry 2.
const char* ListedText(int index) {
  if (index < 0 || index >= s.listedCount) return "";
  const int page = s.currentPage;
  if (page < 1 || page > kInfoPages) return "";
  return InfoEntryText(page, s.listed[index]);
}

// The page's listed entries whose bit is set, in increasing order, into the
// shared list.
void ListPage(int page) {
  s.listedCount = 0;
  if (page >= 1 && page <= kInfoPages) {
    for (int e = 0; e < kInfoListed[page - 1]; ++e) {
      if (Bit(s.pages[page - 1].entries, e)) s.listed[s.listedCount++] = e;
    }
  }
  // Runs for a page out of range too, which leaves an empty list instead of the previous page's
  // rows.
  SharedList().SetItems(s.listedCount, ListedText);
}

// Page 3 takes the cell from the state so that a chosen view of the third map is the one drawn and
// hit-tested.
int EntryCell(int page, int entry) {
  if (page == 3 && entry >= 0 && entry < 4) return s.mapCells[entry];
  return InfoEntryCell(page, entry);
}

bool IsThirdMap(int cell) { return cell == 92 || cell == 94 || cell == 95; }

// The page indexes the array unchecked and must be 1 to 3.
void OpenEntry(int page, int entry) {
  s.openEntry[page - 1] = entry;
  if (page == 3) {
    // A region cell belongs to one map; kept, it would be drawn over the next one.
    s.region = kNoRegion;
    SetUpMap(EntryCell(3, entry));
  }
  Redraw();
}

void CloseEntry(int page) {
  s.openEntry[page - 1] = -1;
  if (page == 3) {
    s.region = kNoRegion;
    // DrawMenu draws markers whatever page is showing, so they have to go together with the map.
    ClearMapMarkers();
  }
  Redraw();
}

void ToRoot() {
  SwitchMenuTab(kTabInformation);
  s.currentPage = 0;
  s.pageHover = 0;
  Redraw();
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

const InfoScreenState& GetInfoScreenState() { return s; }
void SetInfoScreenSource(const InfoScreenSource& src) { source = src; }

const char* InfoEntryText(int page, int entry) {
  if (page < 1 || page > kInfoPages || entry < 0 || entry >= kInfoListed[page - 1]) return "";
  return PageTable(page)[entry].text;
}

int InfoEntryCell(int page, int entry) {
  if (page < 1 || page > kInfoPages || entry < 0 || entry >= kInfoListed[page - 1]) return 0;
  return PageTable(page)[entry].cell;
}

const char* MapMarkerVariable(int index) { return index >= 0 && index < 7 ? kMarkerVariables[index] : ""; }

// Page 1 takes bits 0-6 of word a and page 3 bits 7-10. Page 2 joins bits 17-31 of a, as its bits
// 0-14, with bits 0-6 of b, as its bits 15-21. So bit 17 of a is page 2's entry 0, and bit 0 of b
// is its bit 15.
uint32_t InfoPageBits(int page, uint32_t a, uint32_t b) {
  switch (page) {
    case 1: return a & 0x7Fu;
    case 2: return (a >> 17 & 0x7FFFu) | (b & 0x7Fu) << 15;
    case 3: return a >> 7 & 0xFu;
    default: return 0;
  }
}

void MergeInfoFlags(uint32_t a, uint32_t b) {
  for (int p = 1; p <= kInfoPages; ++p) {
    InfoPage& page = s.pages[p - 1];
    const uint32_t bits = InfoPageBits(p, a, b);
    // Entries accumulate: a later record without the bit does not lock the entry again.
    page.entries |= bits;
    // Every bit is kept, but only an entry the page lists can ever be seen:
    // a bit without an entry would stay new for good, so it is not counted.
    int count = 0;
    for (int e = 0; e < kInfoListed[p - 1]; ++e) {
      // Counts from this record's bits, not the accumulated set. On page 1, bits 0, 1 and 2 with
      // entry 0 already seen give a count of 2.
      if (Bit(bits, e) && !Bit(page.seen, e)) ++count;
    }
    page.newCount = count;
  }
}

int InfoNewCount(int page) { return page >= 1 && page <= kInfoPages ? s.pages[page - 1].newCount : 0; }

int FirstPageWithNewEntries() {
  for (int p = 1; p <= kInfoPages; ++p) {
    if (s.pages[p - 1].newCount > 0) return p;
  }
  return 0;
}

void OpenMissionLog(int page) {
  SwitchMenuTab(kTabInformation);
  s.currentPage = page;
  s.pageHover = 0;
  if (page >= 1 && page <= kInfoPages) ListPage(page);
  Redraw();
}

// Opens the first unlocked entry not yet seen and marks it seen, one per call, so repeated calls
// step through the new ones. With none left, the page keeps its open entry or shows its list. The
// new count stays as it was until the next MergeInfoFlags.
void OpenMissionLogAtNewEntry(int page) {
  SwitchMenuTab(kTabInformation);
  if (page < 1 || page > kInfoPages) page = 1;
  s.currentPage = page;
  s.pageHover = 0;
  // Follows the change of currentPage, because ListedText looks up its texts by that page.
  ListPage(page);
  InfoPage& p = s.pages[page - 1];
  if (page == 3) s.region = kNoRegion;
  for (int i = 0; i < s.listedCount; ++i) {
    const int e = s.listed[i];
    if (!Bit(p.seen, e)) {
      p.seen |= 1u << e;
      OpenEntry(page, e);
      break;
    }
  }
  Redraw();
}

void DrawNewEntryLabel() {
  static constexpr int kX[kInfoPages] = {480, 544, 552};
  const int p = FirstPageWithNewEntries();
  if (p == 0) return;
  FontA().DrawTextColored(kInfoNewLabels[p - 1], kX[p - 1], 0, kLabelColor, nullptr, -1);
}

bool WriteInfoScreenState(core::Stream& stream) {
  // Pages are stored in the order 1, 3, 2, and ReadInfoScreenState unpacks them the same way. The
  // new counts are not stored; MergeInfoFlags works them out again.
  const InfoPage* order[6 / 2] = {&s.pages[0], &s.pages[2], &s.pages[1]};
  for (const InfoPage* p : order) {
    if (!stream.WriteInt(static_cast<int32_t>(p->entries)) || !stream.WriteInt(static_cast<int32_t>(p->seen))) {
      return false;
    }
  }
  return true;
}

bool ReadInfoScreenState(core::Stream& stream) {
  // Version 76 itself already has the current layout. For older streams the two blocks and the
  // integer are read and dropped, so that the stream stands at whatever follows.
  if (stream.Version() < kInfoStateFirstVersion) {
    uint8_t skip[8];
    int32_t discard = 0;
    return stream.ReadBytes(skip, 8) && stream.ReadBytes(skip, 8) && stream.ReadInt(&discard);
  }
  // All six values are read before any is stored, so a stream that ends early cannot leave
  // half-replaced sets.
  uint32_t v[6] = {};
  for (uint32_t& w : v) {
    if (!stream.ReadUInt(&w)) {
      core::Log(core::Channel::kFrontend, core::Level::kWarn, "information screen state cut short; kept as it was");
      return false;
    }
  }
  s.pages[0].entries = v[0];
  s.pages[0].seen = v[1];
  s.pages[2].entries = v[2];
  s.pages[2].seen = v[3];
  s.pages[1].entries = v[4];
  s.pages[1].seen = v[5];
  return true;
}

// Clears the counts alone; the entry and seen sets stay.
void ResetInfoScreen() {
  for (InfoPage& p : s.pages) p.newCount = 0;
}

void InstallInfoScreenSaving() {
  // Works on a copy of the services in place and replaces three of them, so the others installed
  // earlier survive.
  player::ProfileServices p = player::GetProfileServices();
  // A state cut short is logged by the reader and kept as it was.
  p.writeInfoScreenState = [](core::Stream& out) { WriteInfoScreenState(out); };
  p.readInfoScreenState = [](core::Stream& in) { ReadInfoScreenState(in); };
  p.resetInfoScreen = &ResetInfoScreen;
  player::SetProfileServices(p);
}

void ClearInfoScreenSets() {
  for (InfoPage& p : s.pages) p = InfoPage{};
  // A fresh state holds zeros here, so this has to run before page 3 is first opened; InitMenu
  // does it.
  s.mapCells = {kPage3[0].cell, kPage3[1].cell, kPage3[2].cell, kPage3[3].cell};
}

// A tab switch that calls this also clears the markers, so a map left open would come back without
// them. Pictures open on pages 1 and 2 stay open.
void LeaveInfoScreen() {
  if (s.currentPage == 3 && s.openEntry[2] >= 0) {
    s.openEntry[2] = -1;
    s.region = kNoRegion;
  }
}

int MapRegionAt(int map, int x, int y) {
  struct Region {
    int cell, x0, x1, y0, y1;
  };
  // Bounds inclusive; the open and half-open ends are folded into them.
  static constexpr Region kFirst[] = {
      {72, 299, 343, 276, 327}, {73, 527, 583, 339, 395}, {74, 438, 497, 262, 324}, {75, 314, 405, 152, 248},
      {76, 457, 493, 331, 404}, {77, 499, 544, 278, 324}, {78, 417, 491, 185, 217}};
  static constexpr Region kSecond[] = {
      {91, 510, 609, 158, 259}, {81, 206, 289, 279, 349}, {82, 263, 314, 279, 350}, {83, 325, 403, 216, 280},
      {84, 402, 439, 216, 242}, {85, 363, 402, 259, 299}, {86, 339, 403, 325, 387}, {87, 339, 389, 384, 433},
      {88, 434, 471, 298, 334}, {89, 469, 534, 230, 301}, {90, 474, 553, 362, 402}};
  static constexpr Region kThird[] = {{93, 403, 433, 245, 276}};
  const Region* table = nullptr;
  int n = 0;
  if (map == kFirstMapCell) {
    table = kFirst;
    n = 7;
  } else if (map == kSecondMapCell) {
    table = kSecond;
    n = 11;
  } else if (map == 92) {
    table = kThird;
    n = 1;
  }
  // The first match wins, and some rectangles overlap: on the second map the point (270, 300) lies
  // in both 81 and 82 and gives 81. Reordering the rows changes such answers.
  for (int i = 0; i < n; ++i) {
    if (In(x, table[i].x0, table[i].x1) && In(y, table[i].y0, table[i].y1)) return table[i].cell;
  }
  return kNoRegion;
}

// Bands include their lower bound and give kinds 2 to 8 from the bottom up. Height 0 is first
// below the threshold 32, at i = 3, and gives kind 5. Below -512, from 512 up, or not finite gives
// 1.
int AltitudeMarkerKind(float h) {
  if (!std::isfinite(h)) return 1;
  if (h < kAltitudeThresholds[0]) return 1;
  for (int i = 0; i < 7; ++i) {
    if (h < kAltitudeThresholds[i + 1]) return i + 2;
  }
  return 1;
}

bool AddMapMarker(double x, double y, const char* name, int kind) {
  if (s.markerCount >= kMaxMapMarkers || kind < 0 || kind > 8) return false;
  if (name && name[0]) {
    // An unknown variable counts the same as one that is zero: no marker.
    game::GameVariable* v = game::GetGameVariable(name);
    if (!v || v->GetValue() == 0) return false;
  }
  const double fx = (x - s.x0) * s.sx + s.sx0;
  const double fy = (y - s.y0) * s.sy + s.sy0;
  // A screen position that is not a number within reach is no marker (its
  // conversion to an integer would be undefined).
  if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > kMaxScreenMagnitude ||
      std::fabs(fy) > kMaxScreenMagnitude) {
    return false;
  }
  // The slot is filled before the viewport test but counted only after it, so a marker outside the
  // view is simply overwritten by the next one.
  MapMarker& m = s.markers[s.markerCount];
  m.kind = kind;
  m.x = static_cast<int32_t>(fx);
  m.y = static_cast<int32_t>(fy);
  if (In(m.x, s.viewLeft, s.viewRight) && In(m.y, s.viewTop, s.viewBottom)) {
    ++s.markerCount;
    s.blinkVisible = 1;
    // A new marker starts visible, and its first visible phase is 200 ms instead of the usual
    // period.
    s.blinkTimer = 200;
    return true;
  }
  return false;
}

namespace {

// The maps' viewports and the two world points that fix each mapping.
struct Setup {
  int left, top, right, bottom;
  double x0, y0, sx0, sy0, x1, y1, sx1, sy1;
};
// In all three setups the screen y falls as the world y rises, so the y scales come out negative.
constexpr Setup kFirst{224, 155, 606, 429, -3326, -4307, 345, 261, -2430, -4760, 554, 367};
constexpr Setup kSecond{159, 118, 584, 386, 336.8, 225.3, 340, 427, 1676.8, 1449.9, 535, 255};
constexpr Setup kThird{334, 100, 580, 407, -325.6, -2425.4, 414, 339, -90.3, -2060.4, 562, 108};

// A world point's screen position through a mapping's scales (the same
// steps SetUpMap takes).
void MapScales(const Setup& m, double* sx, double* sy) {
  *sx = 1;
  *sy = 1;
  if (std::fabs(m.x1 - m.x0) >= kMinWorldDifference && m.sx1 != m.sx0) *sx = (m.sx1 - m.sx0) / (m.x1 - m.x0);
  if (std::fabs(m.y1 - m.y0) >= kMinWorldDifference && m.sy1 != m.sy0) *sy = (m.sy1 - m.sy0) / (m.y1 - m.y0);
}

}  // namespace

// Uses its own scales and leaves the current map alone. It tests neither the guard variable nor
// the viewport. Place 0: x = (-2902 + 3326) x 209 / 896 + 345, cut to 443; y = (-4521 + 4307) x
// 106 / -453 + 261, cut to 311.
bool FirstMapPlace(int index, int* x, int* y) {
  if (index < 0 || index >= 7) return false;
  double sx = 1, sy = 1;
  MapScales(kFirst, &sx, &sy);
  *x = static_cast<int32_t>((kFirstMapMarkers[index][0] - kFirst.x0) * sx + kFirst.sx0);
  *y = static_cast<int32_t>((kFirstMapMarkers[index][1] - kFirst.y0) * sy + kFirst.sy0);
  return true;
}

bool SetUpMap(int cell) {
  const Setup* m = cell == kFirstMapCell ? &kFirst : cell == kSecondMapCell ? &kSecond : IsThirdMap(cell) ? &kThird : nullptr;
  if (!m) return false;
  // Stored markers are screen positions of the previous mapping and mean nothing on the new one.
  ClearMapMarkers();
  s.viewLeft = m->left;
  s.viewTop = m->top;
  s.viewRight = m->right;
  s.viewBottom = m->bottom;
  s.x0 = m->x0;
  s.y0 = m->y0;
  s.sx0 = m->sx0;
  s.sy0 = m->sy0;
  if (std::fabs(m->x1 - m->x0) >= kMinWorldDifference && m->sx1 != m->sx0) s.sx = (m->sx1 - m->sx0) / (m->x1 - m->x0);
  if (std::fabs(m->y1 - m->y0) >= kMinWorldDifference && m->sy1 != m->sy0) s.sy = (m->sy1 - m->sy0) / (m->y1 - m->y0);
  if (cell == kFirstMapCell) {
    for (int i = 0; i < 7; ++i) AddMapMarker(kFirstMapMarkers[i][0], kFirstMapMarkers[i][1], kMarkerVariables[i], 0);
  }
  core::Vec3 own{0, 0, 0};
  // Comes after the mapping is set, since AddMapMarker reads it from the state. The player's
  // marker has no guard and uses kinds 1 to 8; named places use 0.
  if (source.ownPosition && source.ownPosition(&own)) AddMapMarker(own.x, own.y, nullptr, AltitudeMarkerKind(own.z));
  s.markersShown = 1;
  return true;
}

// DrawMenu calls this with the frame buffer locked, on top of the finished menu image, so blinking
// needs no page redraw.
void DrawMapMarkers() {
  if (!s.markersShown || !s.blinkVisible) return;
  for (int i = 0; i < s.markerCount; ++i) {
    DrawUiImage(MapMarkerImage(s.markers[i].kind), s.markers[i].x, s.markers[i].y, true);
  }
}

void BlinkMapMarkers(int ms) {
  s.blinkTimer -= ms;
  if (s.blinkTimer < 0) {
    s.blinkVisible = !s.blinkVisible;
    // The overshoot carries into the next period: 10 ms left and a 20 ms frame give -10, then 290.
    s.blinkTimer += kMarkerBlinkMs;
    // A long frame leaves the timer within one period.
    if (s.blinkTimer < 0) s.blinkTimer = kMarkerBlinkMs;
  }
}

void ClearMapMarkers() {
  s.markerCount = 0;
  s.markersShown = 0;
}

void DrawInfoScreen() {
  const int page = s.currentPage;
  const bool mapOpen = page == 3 && s.openEntry[2] >= 0;
  // An open map is drawn without the panel and the page buttons.
  if (!mapOpen) {
    DrawUiCell(kCellPanel);
    if (s.pageHover != 0) DrawUiCell(kCellPageButton0 + s.pageHover);
    if (page >= 1 && page <= kInfoPages) DrawUiCell(kCellPageButton0 + page);
  }
  if (page < 1 || page > kInfoPages) return;
  const int open = s.openEntry[page - 1];
  if (open >= 0) {
    DrawUiCell(EntryCell(page, open));
    if (page == 3 && s.region != kNoRegion) DrawUiCell(s.region);
  } else {
    SharedList().Draw();
  }
}

int InfoScreenHover(int x, int y) {
  const int page = s.currentPage;
  if (page >= 1 && page <= kInfoPages) {
    const int open = s.openEntry[page - 1];
    if (open < 0) {
      if (SharedList().Hover(x, y)) return 1;
    } else if (page == 3) {
      const int r = MapRegionAt(EntryCell(3, open), x, y);
      // Only a change of region ends the hover here; otherwise the page buttons are still tested.
      if (r != s.region) {
        s.region = r;
        Redraw();
        return 1;
      }
    }
  }
  int hover = 0;
  for (int b = 1; b <= kInfoPages; ++b) {
    if (HitTestUiCell(kCellPageButton0 + b, x, y, 0, 0)) hover = b;
  }
  SetHover(&s.pageHover, hover);
  return hover != 0 ? 1 : 0;
}

int InfoScreenClick(int x, int y) {
  const int page = s.currentPage;
  if (page >= 1 && page <= kInfoPages) {
    const int open = s.openEntry[page - 1];
    ListBox& list = SharedList();
    if (open < 0) {
      const int item = list.ItemAt(x, y);
      if (item >= 0 && item < s.listedCount) {
        list.Select(item);
        OpenEntry(page, s.listed[item]);
        return 1;
      }
      if (list.ScrollClick(x, y)) return 1;
    } else if (page < 3) {
      if (HitTestUiCell(EntryCell(page, open), x, y, 0, 0)) {
        CloseEntry(page);
        return 1;
      }
    } else {
      // A click outside the map's frame is handed back, so the front end's tab labels can take it.
      if (!In(x, 141, 614) || !In(y, 29, 438)) return 0;
      const int cell = EntryCell(3, open);
      // The strip of view buttons on the third map: x 326-397 picks cell 92, 398-469 picks 94 and
      // 470-551 picks 95. The choice is kept for the next opening, and the markers stay valid
      // because the three views share one mapping.
      if (IsThirdMap(cell) && In(y, 79, 91) && In(x, 326, 551)) {
        const int view = x <= 397 ? 0 : x <= 469 ? 1 : 2;
        s.mapCells[open] = kThirdMapViews[view];
        s.region = kNoRegion;
        Redraw();
        return 1;
      }
      // Any other click inside the frame closes the map.
      CloseEntry(3);
      return 1;
    }
  }
  for (int b = 1; b <= kInfoPages; ++b) {
    if (HitTestUiCell(kCellPageButton0 + b, x, y, 0, 0)) {
      OpenMissionLogAtNewEntry(b);
      return 1;
    }
  }
  return 0;
}

// Backspace goes back one level at a time: open entry, list, page 0, front page. Letters arrive in
// lower case from MenuChar.
int InfoScreenKey(int ch) {
  const int page = s.currentPage;
  switch (ch) {
    case kBackspace:
      if (page >= 1 && page <= kInfoPages && s.openEntry[page - 1] >= 0) {
        CloseEntry(page);
      } else if (page != 0) {
        ToRoot();
      } else {
        SwitchMenuTab(kTabNone);
      }
      return 1;
    case 't': OpenMissionLogAtNewEntry(1); return 1;
    case 'd': OpenMissionLogAtNewEntry(2); return 1;
    case 'm': OpenMissionLogAtNewEntry(3); return 1;
    default: return 0;
  }
}

void ResetInfoScreenForTests() {
  s = InfoScreenState{};
  source = InfoScreenSource{};
  // Needed after the reset because the default state has no map cells.
  ClearInfoScreenSets();
}

}  // namespace frontend
