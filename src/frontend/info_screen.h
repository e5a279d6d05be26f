// The Information tab: three pages of entries the game unlocks through the
// two status-flag words of every status record. Pages 1 and 2 list text
// entries that open a picture; page 3 lists maps with highlighted regions,
// markers for named places and a blinking marker for the player. Keeps which
// entries exist and which the player has seen, counts the new ones for the
// HUD label and the front end's start page, and saves both sets with the
// game. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"

namespace core {
class Stream;
}

namespace frontend {

inline constexpr int kInfoPages = 3;
inline constexpr int kMaxMapMarkers = 20;
inline constexpr int kNoRegion = 70;
// Entries a page lists (its bits 0..n-1); a page's further bits are kept
// but have no entry.
inline constexpr int kInfoListed[kInfoPages] = {7, 7, 4};
// Streams up to this version carry the older, discarded layout.
inline constexpr int32_t kInfoStateFirstVersion = 76;
inline constexpr int kMarkerBlinkMs = 300;

struct InfoPage {
  uint32_t entries = 0;
  uint32_t seen = 0;
  int32_t newCount = 0;
};

struct MapMarker {
  int32_t kind = 0;
  int32_t x = 0;
  int32_t y = 0;
};

struct InfoScreenState {
  std::array<InfoPage, kInfoPages> pages{};
  int32_t currentPage = 0;
  int32_t pageHover = 0;
  std::array<int32_t, kInfoPages> openEntry{-1, -1, -1};
  int32_t region = kNoRegion;
  std::array<int32_t, 32> listed{};
  int32_t listedCount = 0;
  // The cell each page-3 entry shows now (the third map's views change it).
  std::array<int32_t, 4> mapCells{};
  // Map.
  int32_t viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
  double x0 = 0, y0 = 0, sx0 = 0, sy0 = 0, sx = 1, sy = 1;
  std::array<MapMarker, kMaxMapMarkers> markers{};
  int32_t markerCount = 0;
  int32_t markersShown = 0;
  int32_t blinkVisible = 1;
  int32_t blinkTimer = 0;
};
const InfoScreenState& GetInfoScreenState();

// Where the player's marker comes from: the own avatar's position (false
// while there is none). Installed by the application.
struct InfoScreenSource {
  bool (*ownPosition)(core::Vec3* out) = nullptr;
};
void SetInfoScreenSource(const InfoScreenSource& source);

// Merges a status record's two flag words into the three pages and recounts
// their new entries: only entries a page lists count as new.
void MergeInfoFlags(uint32_t wordA, uint32_t wordB);
// The page's bits a record's words unlock (page 1..3).
uint32_t InfoPageBits(int page, uint32_t wordA, uint32_t wordB);
int InfoNewCount(int page);  // page 1..3

void OpenMissionLog(int page);
void OpenMissionLogAtNewEntry(int page);
// The first page (1..3) with new entries, 0 when none.
int FirstPageWithNewEntries();
void DrawNewEntryLabel();
bool WriteInfoScreenState(core::Stream& stream);
bool ReadInfoScreenState(core::Stream& stream);
void ResetInfoScreen();
// Hands the three above to the saved games: the state travels in the
// player file and its new-entry counts start at zero in a new game.
void InstallInfoScreenSaving();
// The entry and seen sets of all pages emptied (the front end's defaults).
void ClearInfoScreenSets();
void LeaveInfoScreen();

void DrawInfoScreen();
int InfoScreenHover(int x, int y);
int InfoScreenClick(int x, int y);
int InfoScreenKey(int ch);

// The region cell under a point of a map cell (71, 80 or 92); kNoRegion
// elsewhere.
int MapRegionAt(int mapCell, int x, int y);
// Sets up the map of an entry's cell; false for a cell without a map.
bool SetUpMap(int cell);
// Adds a marker; name null or empty for an unguarded one. False when not
// stored (full, bad kind, guard false, a position that is not a finite
// screen number).
bool AddMapMarker(double x, double y, const char* name, int kind);
// The altitude band's marker kind for a height value.
int AltitudeMarkerKind(float height);
void DrawMapMarkers();
void BlinkMapMarkers(int ms);
void ClearMapMarkers();

// The texts and tables (tests and the sample).
const char* InfoEntryText(int page, int entry);
int InfoEntryCell(int page, int entry);
// Where the first map shows named place `index` (0..6): the screen position
// of its marker; false for another index.
bool FirstMapPlace(int index, int* x, int* y);
inline constexpr const char* kInfoNewLabels[kInfoPages] = {"New log", "New data", "New map"};
// The seven guard variables of the first map's markers.
const char* MapMarkerVariable(int index);

void ResetInfoScreenForTests();

}  // namespace frontend
