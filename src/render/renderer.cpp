// The card back end over the card stand-in: open and restart, render and
// depth state, fog, colour table and chroma key, view-size modes, the nested
// back-buffer lock, activation and the software cursor.
#include "render/renderer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/registry.h"
#include "core/trace.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
#include "platform/display.h"
#include "render/image.h"
#include "render/palette.h"
#include "render/texture_memory.h"

namespace render {

namespace card = platform::card;

// The status panel takes rows 400..479 in modes 0..6; the views grow toward
// the full 640x400 of mode 6; mode 7 shows the 3-D view on the whole screen.
const DisplayModeEntry kDisplayModeTable[kDisplayModeCount] = {
    {160, 100, 320, 200}, {128, 80, 384, 240}, {96, 60, 448, 280}, {64, 40, 512, 320},
    {32, 20, 576, 360},   {16, 10, 608, 380},  {0, 0, 640, 400},   {0, 0, 640, 480},
};
static_assert(sizeof(kDisplayModeTable) / sizeof(kDisplayModeTable[0]) == kDisplayModeCount);

namespace {

constexpr int kInitialDisplayMode = 0;
// A lock the card keeps refusing ends in an error after this many tries
// (the card answers at once; a refusal means it is closed or already held).
constexpr int kLockAttempts = 3;

struct RendererState {
  int currentMode = kInitialDisplayMode;
  int viewLeft = kDisplayModeTable[kInitialDisplayMode].viewLeft;
  int viewTop = kDisplayModeTable[kInitialDisplayMode].viewTop;
  int viewWidth = 0;
  int viewHeight = 0;
  int statusPanelShown = 1;
  uint32_t colorTable[kColorTableSize] = {};
  int chromaKeyIndex = -1;
  uint8_t chromaSaved[3] = {};
  int lockCount = 0;
  uint32_t* rows[kScreenHeight] = {};
  int rendererOpen = 0;
  card::HardwareConfig hardwareConfig;
  Image* cursorImage = nullptr;
  int textureFilter = 1;
  float brightness = 1.0f;
  RendererHooks hooks;
};

RendererState& S() {
  static RendererState state;
  return state;
}

card::Display* installedDisplay = nullptr;
SystemCursor* installedCursor = nullptr;

// The card presents into the game window (or the window layer's headless
// stand-in), which scales the 640x480 frame with the aspect kept.
class WindowPresenter final : public card::Display {
 public:
  bool Present(const uint32_t* pixels, int width, int height, int strideBytes) override {
    if (width != platform::kFrameWidth || height != platform::kFrameHeight) return false;
    platform::GetDisplay().Present(pixels, strideBytes / 4);
    return true;
  }
};

WindowPresenter& OwnPresenter() {
  static WindowPresenter presenter;
  return presenter;
}

// The software cursor follows the window's mouse.
class WindowCursor final : public SystemCursor {
 public:
  void GetPosition(int* x, int* y) override { platform::GetDisplay().GetMousePosition(x, y); }
  void MoveTo(int x, int y) override { platform::GetDisplay().WarpMouse(x, y); }
};

WindowCursor& OwnWindowCursor() {
  static WindowCursor cursor;
  return cursor;
}

card::TextureFilter FilterOf(int setting) {
  return setting == 1 ? card::TextureFilter::kBilinear : card::TextureFilter::kPointSampled;
}

void SetupProjection() {
  if (S().hooks.setupProjection != nullptr) S().hooks.setupProjection();
}

void DownloadEntry(int index) {
  RendererCard().TexDownloadTablePartial(0, S().colorTable, index, index);
}

// Brightness-scaled component. A factor above 1 would make bright colours
// wrap to dark ones in the low 8 bits; they are held at 255 instead.
uint32_t Scaled(uint8_t component, float factor) {
  float v = static_cast<float>(component) * factor;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(v);
}

void UndoChromaKey() {
  RendererState& s = S();
  if (s.chromaKeyIndex == -1) return;
  if (s.chromaKeyIndex >= 0 && s.chromaKeyIndex < kColorTableSize) {
    s.colorTable[s.chromaKeyIndex] =
        uint32_t(s.chromaSaved[0]) << 16 | uint32_t(s.chromaSaved[1]) << 8 | s.chromaSaved[2];
    DownloadEntry(s.chromaKeyIndex);
  }
  s.chromaKeyIndex = -1;
}

int CardThreadsSetting() {
  char text[16] = {};
  if (!core::ReadRegistryString(kCardThreadsSetting, text, sizeof text)) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < 0) {
    core::Log(core::Channel::kRender, core::Level::kWarn,
              "setting %s is not a thread count: \"%s\"; one per processor", kCardThreadsSetting,
              text);
    return 0;
  }
  return value;
}

}  // namespace

card::Card& RendererCard() { return card::GetCard(); }

// ---- View-size modes ----

int GetDisplayMode() { return S().currentMode; }
int DisplayModeCount() { return kDisplayModeCount; }
int IsFullViewMode() { return S().currentMode == kFullViewDisplayMode ? 1 : 0; }
int ViewLeft() { return S().viewLeft; }
int ViewTop() { return S().viewTop; }
int ViewWidth() { return S().viewWidth; }
int ViewHeight() { return S().viewHeight; }
int StatusPanelShown() { return S().statusPanelShown; }

void SetDisplayMode(int mode) {
  core::TraceScope trace("SetDisplayMode");
  if (mode < 0 || mode >= kDisplayModeCount) return;
  RendererState& s = S();
  s.currentMode = mode;
  s.viewLeft = kDisplayModeTable[mode].viewLeft;
  s.viewTop = kDisplayModeTable[mode].viewTop;
  s.viewWidth = kDisplayModeTable[mode].viewWidth;
  s.viewHeight = kDisplayModeTable[mode].viewHeight;
  SetupProjection();
  s.statusPanelShown = mode != kFullViewDisplayMode ? 1 : 0;
}

void ApplyDisplayMode() {
  core::TraceScope trace("ApplyDisplayMode");
  RendererState& s = S();
  // Only the size: the position stays as the last SetDisplayMode left it.
  s.viewWidth = kDisplayModeTable[s.currentMode].viewWidth;
  s.viewHeight = kDisplayModeTable[s.currentMode].viewHeight;
  SetupProjection();
  s.statusPanelShown = s.currentMode != kFullViewDisplayMode ? 1 : 0;
}

void SelectDefaultDisplayMode() {
  core::TraceScope trace("SelectDefaultDisplayMode");
  SetDisplayMode(kDefaultDisplayMode);
}

void RendererNoOp() { core::TraceScope trace("RendererNoOp"); }

// ---- Card ----

void SetRendererDisplay(card::Display* display) { installedDisplay = display; }
void SetRendererHooks(const RendererHooks& hooks) { S().hooks = hooks; }
RendererHooks GetRendererHooks() { return S().hooks; }
void SetTextureFilterSetting(int filter) { S().textureFilter = filter; }
int TextureFilterSetting() { return S().textureFilter; }
void SetBrightnessFactor(float factor) { S().brightness = factor; }
float BrightnessFactor() { return S().brightness; }
int RendererOpen() { return S().rendererOpen; }

int InitRenderer() {
  core::TraceScope trace("InitRenderer");
  RendererState& s = S();
  card::Card& c = RendererCard();
  if (s.rendererOpen == 1) {
    // A substitution left in place would keep the key colour in the table
    // for every later 2-D drawing; put the entry's own colour back first.
    UndoChromaKey();
    c.LibraryShutdown();
    FreeCardMemoryLists();
    if (s.hooks.freeTranslucentBuckets != nullptr) s.hooks.freeTranslucentBuckets();
    s.lockCount = 0;
    for (auto& r : s.rows) r = nullptr;
  }
  if (c.SstQueryBoards(&s.hardwareConfig) == 0) {
    core::Log(core::Channel::kRender, core::Level::kError, "no 3-D card found");
    return 0;
  }
  c.LibraryInit();
  c.SstQueryHardware(&s.hardwareConfig);
  c.SstSelect(0);
  card::Display* display = installedDisplay != nullptr ? installedDisplay : &OwnPresenter();
  if (!c.SstWinOpen(display, card::kResolution640x480, card::kRefresh60Hz,
                    card::kColorFormatArgb, card::kOriginUpperLeft, 2, 1)) {
    // Unchecked in the original flow; a card without a surface cannot draw.
    core::Log(core::Channel::kRender, core::Level::kError, "cannot open the card's surface: %s",
              c.LastError().c_str());
    return 0;
  }
  c.SetWorkerThreads(CardThreadsSetting());
  // The two single-value state calls: draw into the back buffer, and depth
  // writes on (the opaque state writes each polygon's own W).
  c.RenderBuffer(card::Buffer::kBack);
  c.DepthBufferMode(card::DepthBuffering::kWBufferCompareToBias);
  c.DepthBufferFunction(card::CompareFunction::kEqual);
  c.DepthBiasLevel(-1);
  c.DepthMask(true);
  c.ConstantColorValue(0xFFFFFFFF);
  // The texture-unit call: one level of detail, no level blending.
  c.TexMipMapMode(0, card::MipMapMode::kDisable, false);
  c.TexFilterMode(0, FilterOf(s.textureFilter), FilterOf(s.textureFilter));
  ResetCardMemory(c.TexMinAddress(0), c.TexMaxAddress(0));
  s.rendererOpen = 1;
  return 1;
}

void ShutdownRenderer() {
  core::TraceScope trace("ShutdownRenderer");
  RendererState& s = S();
  RendererCard().LibraryShutdown();
  FreeCardMemoryLists();
  if (s.hooks.freeTranslucentBuckets != nullptr) s.hooks.freeTranslucentBuckets();
  s.lockCount = 0;
  for (auto& r : s.rows) r = nullptr;
}

void SetFog() {
  core::TraceScope trace("SetFog");
  card::Card& c = RendererCard();
  c.FogMode(card::Fog::kWithTable);
  c.FogColorValue(0x808080);
  uint8_t table[card::kFogTableSize] = {};
  for (int k = 0; k <= 26; ++k) table[37 + k] = static_cast<uint8_t>(6 * k);
  c.FogTable(table);
}

void ClearFrameBuffer() {
  core::TraceScope trace("ClearFrameBuffer");
  RendererCard().BufferClear(0, 0, 0xFFFF);
}

void ApplyTextureFilter() {
  core::TraceScope trace("ApplyTextureFilter");
  card::TextureFilter f = FilterOf(S().textureFilter);
  RendererCard().TexFilterMode(0, f, f);
}

void ActivateRenderer() {
  core::TraceScope trace("ActivateRenderer");
  RendererCard().SstControl(card::SstControlCode::kActivate);
}

void DeactivateRenderer() {
  core::TraceScope trace("DeactivateRenderer");
  RendererCard().SstControl(card::SstControlCode::kDeactivate);
}

// ---- Colour table and chroma key ----

const uint32_t* ColorTable() { return S().colorTable; }

void SetDisplayPalette(const Palette* palette) {
  core::TraceScope trace("SetDisplayPalette");
  if (palette == nullptr) return;
  UndoChromaKey();
  RendererState& s = S();
  for (int i = 0; i < kColorTableSize; ++i) {
    PaletteEntry e = palette->GetEntry(i);
    s.colorTable[i] = Scaled(e.r, s.brightness) << 16 | Scaled(e.g, s.brightness) << 8 |
                      Scaled(e.b, s.brightness);
  }
  RendererCard().TexDownloadTable(0, s.colorTable);
}

uint32_t SetDisplayPaletteEntry(int index, const uint8_t* rgb) {
  core::TraceScope trace("SetDisplayPaletteEntry");
  if (index < 0 || index >= kColorTableSize || rgb == nullptr) return 0;
  S().colorTable[index] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  DownloadEntry(index);
  return S().colorTable[index];
}

uint32_t SetChromaKeyEntry(std::optional<int> textureTransparentIndex) {
  core::TraceScope trace("SetChromaKeyEntry");
  RendererState& s = S();
  if (textureTransparentIndex.has_value()) {
    // The same entry keyed again (every sprite of a set, as a rule) is left
    // as it stands: undoing and redoing it would give the same table, but
    // would send the card two table changes per polygon.
    const int t = *textureTransparentIndex;
    const uint32_t key = uint32_t(kChromaKeyColor[0]) << 16 | uint32_t(kChromaKeyColor[1]) << 8 | kChromaKeyColor[2];
    if (t == s.chromaKeyIndex && t >= 0 && t < kColorTableSize && s.colorTable[t] == key) return key;
  }
  UndoChromaKey();
  if (!textureTransparentIndex.has_value()) return 0;
  int t = *textureTransparentIndex;
  uint32_t result = 0;
  if (t >= 0 && t < kColorTableSize) {
    uint32_t e = s.colorTable[t];
    s.chromaSaved[0] = uint8_t(e >> 16);
    s.chromaSaved[1] = uint8_t(e >> 8);
    s.chromaSaved[2] = uint8_t(e);
    result = SetDisplayPaletteEntry(t, kChromaKeyColor);
  }
  s.chromaKeyIndex = t;
  return result;
}

int ChromaKeyIndex() { return S().chromaKeyIndex; }

// ---- Lock ----

int LockFrameBuffer() {
  core::TraceScope trace("LockFrameBuffer");
  RendererState& s = S();
  if (s.lockCount < 1) {
    card::LfbInfo info;
    bool locked = false;
    for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
      locked = RendererCard().LfbLock(card::LfbLockType::kWriteOnly, card::Buffer::kBack,
                                      card::kLfbWriteMode888, card::kOriginUpperLeft, false, &info);
    }
    if (!locked) {
      core::Log(core::Channel::kRender, core::Level::kError, "cannot lock the back buffer: %s",
                RendererCard().LastError().c_str());
      return 0;
    }
    auto* base = static_cast<uint8_t*>(info.base);
    for (int y = 0; y < kScreenHeight; ++y) {
      s.rows[y] = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(info.strideBytes));
    }
  }
  ++s.lockCount;
  return 1;
}

void UnlockFrameBuffer() {
  core::TraceScope trace("UnlockFrameBuffer");
  RendererState& s = S();
  --s.lockCount;
  if (s.lockCount < 1) {
    RendererCard().LfbUnlock(card::LfbLockType::kWriteOnly, card::Buffer::kBack);
    s.lockCount = 0;
    for (auto& r : s.rows) r = nullptr;
  }
}

int FrameBufferLockCount() { return S().lockCount; }
uint32_t* const* FrameBufferRows() { return S().rows; }

void PresentFrame() {
  card::Card& c = RendererCard();
  while (c.BufferNumPending() > 1) {
  }
  c.BufferSwap(1);
}

// ---- Cursor ----

void SetSystemCursor(SystemCursor* cursor) { installedCursor = cursor; }

SystemCursor& GetSystemCursor() {
  return installedCursor != nullptr ? *installedCursor : OwnWindowCursor();
}

int LoadCursorImage() {
  core::TraceScope trace("LoadCursorImage");
  RendererState& s = S();
  if (s.cursorImage != nullptr) return 1;
  s.cursorImage = LoadBmpImage(kCursorImageName);
  return s.cursorImage != nullptr ? 1 : 0;
}

void FreeCursorImage() {
  core::TraceScope trace("FreeCursorImage");
  FreeImage(S().cursorImage);
  S().cursorImage = nullptr;
}

const Image* CursorImage() { return S().cursorImage; }

void DrawSoftwareCursor() {
  core::TraceScope trace("DrawSoftwareCursor");
  SystemCursor& cursor = GetSystemCursor();
  int x = 0, y = 0;
  cursor.GetPosition(&x, &y);
  if (x > 619) {
    x = 619;
    cursor.MoveTo(619, y);
  }
  if (y > 444) {
    y = 444;
    cursor.MoveTo(x, 444);
  }
  if (S().cursorImage != nullptr) {
    BlitImage(S().cursorImage, x, y, kCursorTransparentIndex, 0);
    return;
  }
  // One white pixel; a cursor off the top or left edge draws nothing.
  uint32_t* const* rows = FrameBufferRows();
  if (x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight && rows[y] != nullptr) {
    rows[y][x] = 0xFFFFFFFF;
  }
}

void ResetRendererForTests() {
  RendererState& s = S();
  FreeImage(s.cursorImage);
  s = RendererState{};
  installedDisplay = nullptr;
  installedCursor = nullptr;
  ResetCardMemory(0, 0);
}

}  // namespace render
