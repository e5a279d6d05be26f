// The interface image and cell tables, loading on demand, the cell drawing
// and hit-testing, the fonts and the menu image.
#include "frontend/ui.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/binding_text.h"
#include "core/log.h"
#include "render/font.h"
#include "render/image.h"
#include "render/renderer.h"

namespace frontend {

namespace {

// Images without a picture: never drawn.
bool ImageHasNoPicture(int i) { return i == 14 || (i >= 115 && i <= 122) || i == 133 || i == 137; }

// The palette index that is skipped when drawing, or -1 for a picture drawn whole. Image 20 gives
// -1, image 88 gives 255, and image 19, being in neither list, gives 0.
int32_t TransparentOf(int i) {
  if (ImageHasNoPicture(i)) return -1;
  if ((i >= 0 && i <= 5) || (i >= 9 && i <= 13) || (i >= 15 && i <= 18) || i == 20 || i == 21 || i == 25 ||
      i == 26 || (i >= 34 && i <= 70) || (i >= 110 && i <= 112) || i == 140) {
    return -1;
  }
  if (i == 88 || i == 105 || i == 109 || i == 127 || i == 129) return 255;
  return 0;
}

// The position is the picture's top left corner on the screen. Cells may share an image: cells 24
// and 113 both show image 138 at different places. Cells at 0, 0, such as 116 and 123, are placed
// by the offset the caller passes.
struct CellDef {
  int cell, x, y, image;
};

// Every cell the initialisation sets, by screen.
constexpr CellDef kCellDefs[] = {
    // Front end and Play tab.
    {1, 0, 0, 0}, {2, 13, 17, 1}, {3, 11, 40, 2}, {4, 13, 63, 3}, {5, 18, 86, 4}, {6, 30, 109, 5},
    {7, 153, 43, 6}, {8, 155, 56, 7}, {9, 155, 74, 8}, {156, 149, 326, 140}, {157, 229, 357, 141},
    {158, 229, 373, 142},
    // Single-player pages.
    {10, 152, 47, 9}, {12, 156, 74, 11}, {13, 156, 92, 12}, {14, 156, 110, 13},
    // Network page.
    {16, 149, 33, 15}, {17, 156, 132, 16}, {18, 156, 189, 17}, {19, 156, 207, 18}, {20, 222, 122, 19},
    {21, 374, 150, 20}, {22, 374, 168, 21}, {23, 378, 208, 22}, {24, 575, 204, 138}, {25, 575, 243, 139},
    {26, 235, 144, 23}, {27, 374, 372, 24}, {32, 273, 77, 27}, {33, 374, 356, 28}, {34, 374, 186, 29},
    // Information screen: panel, page buttons, entry pictures, maps.
    {37, 152, 47, 30}, {38, 156, 56, 31}, {39, 156, 74, 32}, {40, 156, 92, 33},
    {41, 300, 48, 34}, {42, 300, 48, 35}, {43, 300, 48, 36}, {44, 300, 48, 37}, {45, 300, 48, 38},
    {46, 300, 48, 39}, {47, 300, 48, 40}, {48, 300, 48, 41}, {49, 300, 48, 42}, {50, 300, 48, 43},
    {51, 300, 48, 44}, {52, 300, 48, 45}, {53, 300, 48, 46}, {54, 300, 48, 47}, {55, 300, 48, 48},
    {56, 300, 48, 49}, {57, 300, 48, 50}, {58, 300, 48, 51}, {59, 300, 48, 52}, {60, 300, 48, 53},
    {61, 300, 48, 54}, {62, 300, 48, 55}, {63, 300, 48, 56}, {64, 300, 48, 57}, {65, 300, 48, 58},
    {66, 300, 48, 59}, {67, 300, 48, 60}, {68, 300, 48, 61}, {69, 300, 48, 62},
    {71, 148, 33, 63}, {72, 157, 76, 64}, {73, 157, 76, 65}, {74, 158, 76, 66}, {75, 157, 76, 67},
    {76, 157, 76, 68}, {77, 157, 76, 69}, {78, 157, 76, 70},
    {80, 182, 161, 72}, {81, 156, 77, 73}, {82, 156, 77, 74}, {83, 156, 77, 75}, {84, 156, 77, 76},
    {85, 156, 77, 77}, {86, 156, 77, 78}, {87, 156, 77, 79}, {88, 156, 77, 80}, {89, 156, 77, 81},
    {90, 156, 77, 82}, {91, 156, 77, 83}, {92, 156, 33, 84}, {93, 156, 79, 85}, {94, 156, 33, 86},
    {95, 156, 33, 87},
    // Shop.
    {96, 162, 38, 88}, {97, 310, 56, 89}, {98, 310, 56, 90}, {99, 310, 56, 91}, {100, 310, 56, 92},
    {101, 310, 56, 93}, {102, 310, 56, 94}, {103, 310, 56, 95}, {104, 310, 56, 96}, {105, 310, 56, 97},
    {106, 310, 56, 98}, {107, 310, 56, 99}, {108, 310, 56, 100}, {109, 310, 56, 101}, {110, 310, 56, 102},
    {111, 310, 56, 103}, {112, 310, 56, 104}, {113, 285, 286, 138}, {114, 285, 325, 139},
    {115, 166, 56, 105}, {116, 0, 0, 106}, {117, 0, 0, 107},
    // Options tab.
    {118, 152, 47, 108}, {119, 265, 52, 109}, {122, 156, 146, 112}, {123, 0, 0, 113}, {124, 0, 0, 114},
    // Controls screen.
    {133, 299, 56, 123}, {134, 299, 74, 124}, {135, 299, 92, 125}, {136, 284, 50, 127}, {137, 156, 169, 126},
    {138, 293, 316, 128}, {139, 156, 316, 129}, {140, 590, 56, 138}, {141, 590, 93, 139}, {142, 413, 60, 130},
    {143, 164, 176, 131}, {144, 333, 356, 132}, {145, 589, 234, 138}, {146, 589, 271, 139},
    {147, 590, 349, 138}, {148, 590, 386, 139},
    // Shared widgets.
    {150, 289, 48, 134}, {151, 300, 56, 135}, {152, 0, 0, 136}, {154, 588, 312, 138}, {155, 588, 349, 139},
    // Cells without a fixed use.
    {11, 156, 56, 10}, {28, 327, 199, 25}, {29, 374, 304, 26}, {30, 575, 207, 138}, {31, 575, 246, 139},
    {35, 575, 260, 138}, {36, 575, 299, 139}, {79, 151, 33, 71}, {120, 315, 92, 110}, {121, 425, 92, 111},
};

struct UiState {
  std::array<UiImage, kUiImageCount> images;
  std::array<UiCell, kUiCellCount> cells{};
  // Tells a cell from the table apart from a zeroed one, which would otherwise read as image 0 at
  // 0, 0.
  std::array<bool, kUiCellCount> cellSet{};
  std::array<UiImage, kPromptCursorCount> cursors;
  std::array<UiImage, kMapMarkerCount> markers;
  std::unique_ptr<render::Font> fontA;
  std::unique_ptr<render::Font> fontB;
  // Owned here as a plain pointer; FreeMenuImageRecord gives it back through render::FreeImage.
  render::Image* menuImage = nullptr;
  bool redraw = false;
};

// Created at first use and never destroyed, so no destructor runs on the images at program exit,
// when other static objects may already be gone.
UiState& State() {
  static UiState* state = new UiState();
  return *state;
}

// Stands in before InitUi and after ShutdownUi, so callers of FontA and FontB always get a valid
// reference.
const render::Font& EmptyFont() {
  static const render::Font* font = new render::Font();
  return *font;
}

// Static, so they start zeroed, and an empty first character means the name is not built yet. The
// returned pointers stay valid for the whole run.
char imageNames[kUiImageCount][8];
char cursorNames[kPromptCursorCount][12];
char markerNames[kMapMarkerCount][12];

// Null for an index outside the table and for an image without a picture; SetName then leaves that
// image nameless and EnsureUiImageLoaded refuses it. Image 7 gives "ui007".
const char* NameOf(int i) {
  if (i < 0 || i >= kUiImageCount || ImageHasNoPicture(i)) return nullptr;
  if (imageNames[i][0] == 0) std::snprintf(imageNames[i], sizeof imageNames[i], "ui%03d", i);
  return imageNames[i];
}

// Writes names, transparent indices and cells afresh from the constant tables. Pixels already
// loaded are left alone.
void InitUiTables() {
  UiState& s = State();
  for (int i = 0; i < kUiImageCount; ++i) {
    s.images[i].SetName(NameOf(i));
    s.images[i].transparent = TransparentOf(i);
  }
  s.cells.fill(UiCell{});
  s.cellSet.fill(false);
  for (const CellDef& d : kCellDefs) {
    s.cells[d.cell] = UiCell{d.x, d.y, d.image};
    s.cellSet[d.cell] = true;
  }
}

// A picture larger than the screen cannot be placed anywhere on it.
bool FitsScreen(const render::Image& image) {
  return image.width >= 1 && image.height >= 1 && image.width <= kMenuWidth && image.height <= kMenuHeight;
}

// The cell's image, or null for a cell or image outside the tables.
UiImage* CellImage(int cell) {
  // A cell the tables leave unset (cell 70 stands for "no region") shows
  // nothing, although its image index is 0.
  if (cell < 0 || cell >= kUiCellCount || !State().cellSet[cell]) return nullptr;
  const int image = State().cells[cell].image;
  if (image < 0 || image >= kUiImageCount) return nullptr;
  return &State().images[image];
}

}  // namespace

UiImage::~UiImage() { Clear(); }

// The sizes go to zero together with the pointer, so no old size outlives its pixels. The name
// stays, which lets the next draw load the picture again.
void UiImage::FreePixels() {
  delete[] pixels;
  pixels = nullptr;
  width = height = stride = 0;
}

// Drops the name as well, so the image cannot be loaded until SetName gives it a new one.
void UiImage::Clear() {
  FreePixels();
  delete[] name;
  name = nullptr;
  failureLogged = false;
}

// Keeps its own copy of the text; null leaves the image without a name.
void UiImage::SetName(const char* text) {
  delete[] name;
  name = nullptr;
  if (!text) return;
  const size_t n = std::strlen(text);
  name = new char[n + 1];
  std::memcpy(name, text, n + 1);
}

UiImage& GetUiImage(int index) {
  static UiImage none;
  // An index outside the table gets one shared nameless image, which never loads or draws, so
  // callers need no null check.
  if (index < 0 || index >= kUiImageCount) return none;
  return State().images[index];
}

const UiCell& GetUiCell(int index) {
  static const UiCell none{};
  if (index < 0 || index >= kUiCellCount) return none;
  return State().cells[index];
}

const char* UiImageFileName(int index) { return NameOf(index); }
int32_t UiImageTransparent(int index) { return TransparentOf(index); }
bool IsUiCellSet(int index) { return TableCell(index, nullptr); }

// Searches the constant table rather than the state, so it answers even before InitUi. A null out
// only asks whether the cell exists; on false, out is left as it was.
bool TableCell(int index, UiCell* out) {
  for (const CellDef& d : kCellDefs) {
    if (d.cell != index) continue;
    if (out) *out = UiCell{d.x, d.y, d.image};
    return true;
  }
  return false;
}

// Returns at once when pixels are present; otherwise loads the named file, checks it and copies it
// into the image. The image's size and pixels are written only after the checks pass, so a failed
// load leaves it without pixels and a later draw tries again.
bool EnsureUiImageLoaded(UiImage& image) {
  if (image.pixels) return true;
  if (!image.name) return false;
  // A missing picture is asked for at every draw and hover: the loader's own
  // line and ours are written once per opening of the front end.
  const bool quiet = image.failureLogged;
  const bool wasLogging = render::ImageLoadLogging();
  if (quiet) render::SetImageLoadLogging(false);
  render::Image* loaded = render::LoadBmpImage(image.name);
  // Puts back the setting found before the load, whether or not this call silenced it.
  render::SetImageLoadLogging(wasLogging);
  const char* why = nullptr;
  // Null is tested first because the later tests read the loaded image.
  if (!loaded) {
    why = "cannot be read";
  } else if (loaded->pixels.empty()) {
    why = "has no pixels";
  } else if (!FitsScreen(*loaded)) {
    why = "is larger than the screen";
  } else if (static_cast<int64_t>(loaded->pixels.size()) <
             static_cast<int64_t>(loaded->stride) * loaded->height) {
    // Stride times height bytes are copied below, so fewer would be read past the end: a stride of
    // 100 and a height of 50 need 5000.
    why = "is shorter than its size";
  }
  if (why) {
    if (!quiet) {
      core::Log(core::Channel::kFrontend, core::Level::kWarn, "interface picture %s %s", image.name, why);
      image.failureLogged = true;
    }
    render::FreeImage(loaded);
    return false;
  }
  image.width = loaded->width;
  image.height = loaded->height;
  image.stride = loaded->stride;
  const size_t bytes = static_cast<size_t>(loaded->stride) * static_cast<size_t>(loaded->height);
  // The image owns this copy, and the loader's record is freed right after.
  image.pixels = new uint8_t[bytes];
  std::memcpy(image.pixels, loaded->pixels.data(), bytes);
  render::FreeImage(loaded);
  return true;
}

// Draws the visible part of a picture, either as palette indices into the menu page or as colours
// straight into the frame buffer. It loads the picture first and draws nothing if that fails.
void DrawUiImage(UiImage& image, int x, int y, bool toFrameBuffer) {
  if (!EnsureUiImageLoaded(image)) return;
  // Clipped to the screen: the tables keep every picture inside it, but the
  // sizes come from the files.
  const int c0 = x < 0 ? -x : 0;
  // Columns c0 to c1 - 1 of the picture are visible. At x = -10 c0 is 10; at x = kMenuWidth - 30 a
  // picture 100 wide has c1 = 30.
  const int c1 = x + image.width > kMenuWidth ? kMenuWidth - x : image.width;
  const int r0 = y < 0 ? -y : 0;
  const int r1 = y + image.height > kMenuHeight ? kMenuHeight - y : image.height;
  // The picture lies wholly off the screen.
  if (c0 >= c1 || r0 >= r1) return;
  const int transparent = image.transparent;
  if (!toFrameBuffer) {
    uint8_t* page = MenuPixels();
    if (!page) return;
    for (int r = r0; r < r1; ++r) {
      const uint8_t* src = image.pixels + static_cast<size_t>(r) * image.stride;
      // Shifted by x, so picture column c lands on screen column x + c; at x = -10 the first
      // column written is 10, landing on column 0.
      uint8_t* dst = page + static_cast<size_t>(y + r) * kMenuWidth + x;
      // Without a transparent index the whole visible run of a row can be copied in one go.
      if (transparent < 0) {
        std::memcpy(dst + c0, src + c0, static_cast<size_t>(c1 - c0));
      } else {
        for (int c = c0; c < c1; ++c) {
          if (src[c] != transparent) dst[c] = src[c];
        }
      }
    }
    return;
  }
  // Any result but 1 means no lock was taken, so it leaves without drawing and without unlocking.
  if (render::LockFrameBuffer() != 1) return;
  uint32_t* const* rows = render::FrameBufferRows();
  const uint32_t* colors = render::ColorTable();
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = image.pixels + static_cast<size_t>(r) * image.stride;
    uint32_t* dst = rows[y + r];
    if (!dst) continue;
    for (int c = c0; c < c1; ++c) {
      // A transparent value of -1 never equals a byte, so opaque pictures pass through the same
      // test. The colour table turns each index into a 32-bit pixel.
      if (src[c] != transparent) dst[x + c] = colors[src[c]];
    }
  }
  // Pairs with the lock above; no return may be put between the two.
  render::UnlockFrameBuffer();
}

void DrawUiImageIndex(int image, int x, int y, bool toFrameBuffer) {
  if (image < 0 || image >= kUiImageCount) return;
  DrawUiImage(State().images[image], x, y, toFrameBuffer);
}

void DrawUiCell(int cell) { DrawUiCellAt(cell, 0, 0); }

// Adds the offset to the cell's own position and draws into the menu page, never into the frame
// buffer. An unset cell draws nothing.
void DrawUiCellAt(int cell, int dx, int dy) {
  UiImage* image = CellImage(cell);
  if (!image) return;
  const UiCell& c = State().cells[cell];
  DrawUiImage(*image, c.x + dx, c.y + dy, false);
}

int HitTestUiCell(int cell, int px, int py, int dx, int dy) {
  UiImage* image = CellImage(cell);
  // The size comes from the picture file, so the test may load it; a picture that cannot be loaded
  // is never hit.
  if (!image || !EnsureUiImageLoaded(*image)) return 0;
  const UiCell& c = State().cells[cell];
  const int left = c.x + dx, top = c.y + dy;
  // The right and bottom edges are outside: a picture 20 wide at 330 covers 330 to 349.
  // Transparent pixels count as part of it.
  return px >= left && px < left + image->width && py >= top && py < top + image->height ? 1 : 0;
}

// Gives 0 when the cell is unset or its picture cannot be loaded, so callers must allow for a zero
// width.
int UiCellWidth(int cell) {
  UiImage* image = CellImage(cell);
  if (!image || !EnsureUiImageLoaded(*image)) return 0;
  return image->width;
}

// Releases the pixels of the table images, which load again when next drawn. Cursors and markers
// keep theirs; only their failure note is cleared, so a missing file is logged once more.
void FreeUiImagePixels() {
  for (UiImage& image : State().images) {
    image.FreePixels();
    image.failureLogged = false;
  }
  for (UiImage& image : State().cursors) image.failureLogged = false;
  for (UiImage& image : State().markers) image.failureLogged = false;
}

const render::Font& FontA() { return State().fontA ? *State().fontA : EmptyFont(); }
const render::Font& FontB() { return State().fontB ? *State().fontB : EmptyFont(); }

render::Image* MenuImage() { return State().menuImage; }
// Null until CreateMenuImage has run and again after FreeMenuImageRecord. Drawing code must test
// it before writing.
uint8_t* MenuPixels() {
  render::Image* image = State().menuImage;
  return image && !image->pixels.empty() ? image->pixels.data() : nullptr;
}

void CreateMenuImage() {
  UiState& s = State();
  // A second call keeps the existing picture and only asks for a redraw.
  if (!s.menuImage) {
    s.menuImage = new render::Image();
    s.menuImage->width = kMenuWidth;
    s.menuImage->height = kMenuHeight;
    s.menuImage->stride = kMenuWidth;
    s.menuImage->byteSize = kMenuImageBytes;
    s.menuImage->pixels.assign(kMenuImageBytes, 0);
  }
  s.redraw = true;
}

void FreeMenuImageRecord() {
  render::FreeImage(State().menuImage);
  // Cleared so that MenuPixels gives null afterwards and CreateMenuImage builds a new picture.
  State().menuImage = nullptr;
}

bool GetMenuRedraw() { return State().redraw; }
void SetMenuRedraw(bool redraw) { State().redraw = redraw; }

// Only the lowest bit is used, so a running counter can be passed: phase 5 gives cursor 1.
UiImage& PromptCursorImage(int phase) { return State().cursors[phase & 1]; }
UiImage& MapMarkerImage(int kind) {
  static UiImage none;
  if (kind < 0 || kind >= kMapMarkerCount) return none;
  return State().markers[kind];
}

const char* PromptCursorFileName(int phase) {
  // Unlike PromptCursorImage, the phase is not wrapped here; one outside the range gives null.
  if (phase < 0 || phase >= kPromptCursorCount) return nullptr;
  if (cursorNames[phase][0] == 0) std::snprintf(cursorNames[phase], sizeof cursorNames[phase], "caret%d", phase);
  return cursorNames[phase];
}

const char* MapMarkerFileName(int kind) {
  if (kind < 0 || kind >= kMapMarkerCount) return nullptr;
  if (markerNames[kind][0] == 0) std::snprintf(markerNames[kind], sizeof markerNames[kind], "marker%d", kind);
  return markerNames[kind];
}

int InitUi() {
  UiState& s = State();
  // Replaces and frees any earlier font, so a reference from FontA must not be kept across this
  // call.
  s.fontA = std::make_unique<render::Font>(kFontAName);
  s.fontB = std::make_unique<render::Font>(kFontBName);
  InitUiTables();
  CreateMenuImage();
  // The prompt's cursors use index 63 as transparent; the map markers 255
  // for named places and 0 for the player's altitude bands.
  for (int i = 0; i < kPromptCursorCount; ++i) {
    s.cursors[i].SetName(PromptCursorFileName(i));
    s.cursors[i].transparent = 63;
  }
  for (int i = 0; i < kMapMarkerCount; ++i) {
    s.markers[i].SetName(MapMarkerFileName(i));
    s.markers[i].transparent = i == 0 ? 255 : 0;
  }
  // The information screen's entry bits and counts start clear; that screen
  // keeps nothing yet.
  core::LoadBindingsFromRegistry();
  return 1;
}

// Releases the markers, cursors and fonts only. The table images and the menu picture stay until
// FreeUiImagePixels and FreeMenuImageRecord are called.
void ShutdownUi() {
  UiState& s = State();
  for (UiImage& m : s.markers) m.Clear();
  for (UiImage& c : s.cursors) c.Clear();
  s.fontA.reset();
  s.fontB.reset();
}

void ResetUiForTests() {
  UiState& s = State();
  ShutdownUi();
  for (UiImage& image : s.images) {
    image.Clear();
    // Clear does not touch the transparent index, so it is set back to none here.
    image.transparent = -1;
  }
  s.cells.fill(UiCell{});
  s.cellSet.fill(false);
  FreeMenuImageRecord();
  s.redraw = false;
}

}  // namespace frontend
