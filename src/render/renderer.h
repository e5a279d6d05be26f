// The card back end: opens the 3-D card, keeps the render state the renderer
// relies on (above all the opaque depth state, under which the first polygon
// drawn at a pixel stays), the eight view-size modes, the 256-entry colour
// table every image and texture is coloured through, the chroma-key
// substitution, the nested back-buffer lock for 2-D drawing, the software
// cursor and activation. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::card {
class Card;
class Display;
}  // namespace platform::card

namespace render {

class Palette;
struct Image;

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// ---- View-size modes ----
inline constexpr int kDisplayModeCount = 8;
inline constexpr int kDefaultDisplayMode = 6;
inline constexpr int kFullViewDisplayMode = 7;  // the mode without the status panel

struct DisplayModeEntry {
  int32_t viewLeft, viewTop, viewWidth, viewHeight;
};
extern const DisplayModeEntry kDisplayModeTable[kDisplayModeCount];

int GetDisplayMode();
int DisplayModeCount();
int IsFullViewMode();
int ViewLeft();
int ViewTop();
int ViewWidth();
int ViewHeight();
int StatusPanelShown();
// Indices outside 0..7 are ignored (nothing changes, no projection update).
void SetDisplayMode(int mode);
void ApplyDisplayMode();
void SelectDefaultDisplayMode();
void RendererNoOp();

// ---- Card ----
// 1 on success; 0 when there is no card or its surface cannot be opened.
// A second call restarts the card and forgets all texture memory.
int InitRenderer();
void ShutdownRenderer();
int RendererOpen();
void SetFog();
void ClearFrameBuffer();
void ApplyTextureFilter();
void ActivateRenderer();
void DeactivateRenderer();

// Where the card presents its frames (not owned; null: the game window of
// the window layer). Takes effect at the next InitRenderer.
void SetRendererDisplay(platform::card::Display* display);

// Services of the 3-D view and the frame code that the back end calls:
// the projection after a view-size change, and freeing the translucent
// buckets at a restart and shut-down. Unset hooks do nothing.
struct RendererHooks {
  void (*setupProjection)() = nullptr;
  void (*freeTranslucentBuckets)() = nullptr;
};
void SetRendererHooks(const RendererHooks& hooks);
RendererHooks GetRendererHooks();

// Settings the front end owns: the texture filter passed to the card as it
// stands (0 point, 1 bilinear), and the brightness multiplier.
void SetTextureFilterSetting(int filter);
int TextureFilterSetting();
void SetBrightnessFactor(float factor);
float BrightnessFactor();

// ---- Colour table ----
inline constexpr int kColorTableSize = 256;
// 0x00RRGGBB entries: the displayed palette, also the card's texture palette.
const uint32_t* ColorTable();
// Rebuilds the table from the palette with the brightness factor and
// downloads it; null does nothing. Undoes a chroma-key substitution first.
void SetDisplayPalette(const Palette* palette);
// Sets and downloads one entry without the brightness factor; returns the
// new entry, or 0 (nothing changed) for an index outside 0..255.
uint32_t SetDisplayPaletteEntry(int index, const uint8_t* rgb);

// ---- Chroma key ----
inline constexpr uint8_t kChromaKeyColor[3] = {32, 32, 40};
// Undoes the previous substitution; with a texture (its transparent index
// given; nullopt for no texture) puts kChromaKeyColor at that index. Returns
// the key's table value for the card's chroma-key value, or 0.
uint32_t SetChromaKeyEntry(std::optional<int> textureTransparentIndex);
int ChromaKeyIndex();

// ---- Back-buffer lock ----
// Nested: the card is locked by the first call and unlocked by the matching
// last UnlockFrameBuffer. Returns 1, or 0 (logged, count unchanged) when the
// card refuses the lock; the caller must not draw then.
int LockFrameBuffer();
void UnlockFrameBuffer();
int FrameBufferLockCount();
// 480 row pointers of 640 32-bit pixels each, valid while locked (null rows
// otherwise). Pixel (x, y) is FrameBufferRows()[y][x].
uint32_t* const* FrameBufferRows();
// Presents the back buffer: waits while more than one swap is pending.
void PresentFrame();

// ---- Software cursor ----
// The system cursor the software cursor follows (the window layer's mouse).
class SystemCursor {
 public:
  virtual ~SystemCursor() = default;
  virtual void GetPosition(int* x, int* y) = 0;
  virtual void MoveTo(int x, int y) = 0;
};
// Not owned; null restores the window layer's mouse.
void SetSystemCursor(SystemCursor* cursor);
SystemCursor& GetSystemCursor();

inline constexpr const char* kCursorImageName = "cursor";
inline constexpr int kCursorTransparentIndex = 63;
int LoadCursorImage();
void FreeCursorImage();
const Image* CursorImage();
// Called with the back buffer locked.
void DrawSoftwareCursor();

// The setting that chooses how many threads draw for the card: 1 draws on the
// main thread; 0, a missing value and a value that is not a number take one
// per processor. Read by every InitRenderer.
inline constexpr const char* kCardThreadsSetting = "CardThreads";

// The card in use (the process card unless a test installed one).
platform::card::Card& RendererCard();

// Back to the state before the program starts (card closed, mode 0's
// position, no lock, no chroma key), for tests.
void ResetRendererForTests();

}  // namespace render
