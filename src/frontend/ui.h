// The 2-D interface: the two fonts, the fixed tables of interface images
// and of cells (an image at a screen position), the front end's 640x480
// menu image with its redraw flag, and the drawing and hit-testing of cells.
// Images are read from their BMP files on first use and their pixels freed
// whenever the front end closes. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace render {
class Font;
struct Image;
}  // namespace render

namespace frontend {

inline constexpr int kUiImageCount = 143;
inline constexpr int kUiCellCount = 159;
inline constexpr int kMenuWidth = 640;
inline constexpr int kMenuHeight = 480;
inline constexpr int kMenuImageBytes = kMenuWidth * kMenuHeight;

// The font files: A for menus, lists, labels and HUD text; B for the status
// panel's small digits.
inline constexpr const char* kFontAName = "small.fnt";
inline constexpr const char* kFontBName = "digits.fnt";

// One picture of the interface. Pixels are 8-bit palette indices, `stride`
// bytes per row; null until loaded. A null name means the entry has no
// picture and is never drawn.
struct UiImage {
  UiImage() = default;
  ~UiImage();
  UiImage(const UiImage&) = delete;
  UiImage& operator=(const UiImage&) = delete;

  // Frees the pixels; the name and the transparent index stay.
  void FreePixels();
  // Frees the pixels and forgets the name.
  void Clear();
  void SetName(const char* name);
  bool Loaded() const { return pixels != nullptr; }

  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t transparent = -1;  // palette index not drawn; -1 draws every pixel
  uint8_t* pixels = nullptr;
  char* name = nullptr;
  // The failure of this picture was logged in the current opening of the
  // front end (a missing picture is tried again at every use).
  bool failureLogged = false;
};

struct UiCell {
  int32_t x = 0;
  int32_t y = 0;
  int32_t image = 0;
};

UiImage& GetUiImage(int index);  // index 0..142
const UiCell& GetUiCell(int index);  // index 0..158; an unset cell is all 0
// The picture file name of a table image (without ".bmp"); null for the
// images without a picture.
const char* UiImageFileName(int index);
// The transparent index the table gives an image.
int32_t UiImageTransparent(int index);
// True for the cells the tables set (the others are never drawn).
bool IsUiCellSet(int index);
// The table's entry for a cell, whether or not the tables were built yet;
// false for a cell the tables do not set.
bool TableCell(int index, UiCell* out);

// Loads an image's pixels when it has none: false when it has no name, its
// file is missing or unreadable, or its size is below 1 or above 640x480.
// A failure is tried again at the next use and logged once per opening of
// the front end.
bool EnsureUiImageLoaded(UiImage& image);

// Draws an image at (x, y), loading it first: into the menu image, or with
// `toFrameBuffer` into the locked back buffer through the colour table.
// Pixels outside the 640x480 screen are clipped.
void DrawUiImage(UiImage& image, int x, int y, bool toFrameBuffer);
void DrawUiImageIndex(int image, int x, int y, bool toFrameBuffer);
// The cell's image at the cell's position (plus an offset) into the menu
// image. Cells and images outside the tables draw nothing.
void DrawUiCell(int cell);
void DrawUiCellAt(int cell, int dx, int dy);
// 1 when x + dx <= px < x + dx + width and y + dy <= py < y + dy + height of
// the cell's image; 0 otherwise, and when the image cannot be loaded.
int HitTestUiCell(int cell, int px, int py, int dx, int dy);
// The width of the cell's image (loaded when needed); 0 when it cannot be
// loaded.
int UiCellWidth(int cell);

// Frees the pixels of all 143 images (names stay) and starts the one-line
// failure reports afresh.
void FreeUiImagePixels();

// Fonts A and B (empty fonts before InitUi and after ShutdownUi).
const render::Font& FontA();
const render::Font& FontB();

// The menu image the front end composes its pages in (640x480, stride 640),
// null while there is none.
render::Image* MenuImage();
uint8_t* MenuPixels();
// Makes the menu image when there is none (a second call keeps the first);
// sets the redraw flag.
void CreateMenuImage();
void FreeMenuImageRecord();
bool GetMenuRedraw();
void SetMenuRedraw(bool redraw);

// Start-up of the 2-D interface: fonts, tables, menu image, the prompt's
// cursor images, the map-marker images, the information screen's entry
// state; returns the result of reading the action bindings.
int InitUi();
// Frees the marker and cursor images and the two fonts.
void ShutdownUi();

// The text prompt's two cursor images and the nine map-marker images.
inline constexpr int kPromptCursorCount = 2;
inline constexpr int kMapMarkerCount = 9;
UiImage& PromptCursorImage(int phase);
UiImage& MapMarkerImage(int kind);
const char* PromptCursorFileName(int phase);
const char* MapMarkerFileName(int kind);

// Back to the state before start-up, for tests.
void ResetUiForTests();

}  // namespace frontend
