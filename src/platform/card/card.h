// The software stand-in for the 3-D card: a 640x480 surface with two 32-bit
// colour buffers and a 16-bit W depth buffer, one texture unit with 8-bit
// palettised textures in its own texture memory, the render state the
// renderer sets, and the calls it makes, one operation per card call.
// Rendering is deterministic: the same calls give the same pixels everywhere,
// whatever the number of drawing threads (see SetWorkerThreads).
// Main thread only. Calls that the card refuses return false / 0 and leave
// the reason in LastError(); nothing here logs (the caller does).
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform::card {

class Display;

// Buffers start on a cache line, so that the rasteriser's whole-vector
// stores (64 bytes of colour, 32 of depth) never straddle two lines.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
template <class T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

namespace detail {
class RasterWorkers;
struct TableSnapshot;
struct PreparedState;
struct TakenPieces;
struct Target;
}  // namespace detail

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr uint32_t kTextureMemoryBytes = 4u * 1024u * 1024u;
inline constexpr int kFogTableSize = 64;
inline constexpr int kPaletteSize = 256;
// At most this many drawing threads (one per band of eight rows).
inline constexpr int kMaxWorkerThreads = kScreenHeight / 8;

// Window-open parameters, as the renderer passes them.
inline constexpr int kResolution640x480 = 7;
inline constexpr int kRefresh60Hz = 0;
inline constexpr int kColorFormatArgb = 0;
inline constexpr int kOriginUpperLeft = 0;

// Filled by the board and hardware queries.
struct HardwareConfig {
  int32_t boardCount = 0;
  int32_t textureUnits = 0;
  int32_t frameBufferMb = 0;
  int32_t textureMemoryMb = 0;
  int32_t revision = 0;
};

enum class Buffer : int { kFront = 0, kBack = 1 };

enum class DepthBuffering : int {
  kDisable = 0,
  kWBuffer = 2,               // the pixel's own W is compared
  kWBufferCompareToBias = 4,  // the depth bias is compared; the pixel's own W is written
};

// Depth comparison: a pixel passes when (new value) OP (stored value).
enum class CompareFunction : int {
  kNever = 0, kLess = 1, kEqual = 2, kLessEqual = 3,
  kGreater = 4, kNotEqual = 5, kGreaterEqual = 6, kAlways = 7,
};

enum class CombineFunction : int { kZero = 0, kLocal = 1, kScaleOther = 3 };
enum class CombineFactor : int { kZero = 0, kOne = 8 };
enum class CombineLocal : int { kIterated = 0, kConstant = 1 };
enum class CombineOther : int { kIterated = 0, kTexture = 1, kConstant = 2 };

enum class BlendFactor : int { kZero = 0, kSrcAlpha = 1, kOne = 4, kOneMinusSrcAlpha = 5 };

enum class TextureFilter : int { kPointSampled = 0, kBilinear = 1 };
enum class TexFunction : int { kZero = 0, kLocal = 1, kDecal = 1 };
enum class Fog : int { kDisable = 0, kWithTable = 2 };
enum class MipMapMode : int { kDisable = 0 };
enum class SstControlCode : int { kActivate = 1, kDeactivate = 2 };

// Level-of-detail codes: 0 is a 256-texel larger side, 8 a 1-texel one.
inline constexpr int kLod256 = 0;
inline constexpr int kLod1 = 8;
// Aspect codes (width x height): 8x1, 4x1, 2x1, 1x1, 1x2, 1x4, 1x8.
inline constexpr int kAspect8x1 = 0;
inline constexpr int kAspect1x1 = 3;
inline constexpr int kAspect1x8 = 6;
inline constexpr int kTexFormatP8 = 5;  // 8-bit colour indices through the palette
inline constexpr int kMipMapLevelsBoth = 3;

struct TexInfo {
  int smallLod = 0;
  int largeLod = 0;
  int aspect = kAspect1x1;
  int format = kTexFormatP8;
  const uint8_t* data = nullptr;  // width x height indices, row by row
};

// Width and height in texels of a level-of-detail and aspect; false for codes
// outside their ranges.
bool TextureSize(int lod, int aspect, int* width, int* height);

// A vertex as the renderer fills it: screen x and y (pixels), 1/w, colour
// 0..255 per component, and texture unit 0's s/w, t/w and 1/w. s and t run
// 0..256 over the texture's larger side.
struct Vertex {
  float x = 0, y = 0;
  float r = 0, g = 0, b = 0;
  float oow = 0;
  float sow = 0, tow = 0, tmuOow = 0;
};

enum class LfbLockType : int { kReadOnly = 0, kWriteOnly = 1 };
inline constexpr int kLfbWriteMode888 = 5;  // 32-bit 0x00RRGGBB writes

struct LfbInfo {
  void* base = nullptr;
  int32_t strideBytes = 0;
};

// W of each fog-table index: the card's index-to-W mapping.
float FogTableIndexToW(int index);
// The 16-bit stored depth of a W value (4-bit exponent, 12-bit mantissa of
// W; below 1 gives 0, 65536 and above 0xFFFF). Larger is farther.
uint16_t DepthFromW(float w);
// Fog blend amount 0..255 for a W, interpolated in the table between the
// entries whose W bracket it.
int FogAmountForW(const uint8_t* table, float w);

// The render state that drawing reads; one record so tests can inspect it.
struct RenderState {
  Buffer renderBuffer = Buffer::kBack;
  DepthBuffering depthMode = DepthBuffering::kDisable;
  CompareFunction depthFunction = CompareFunction::kLess;
  int16_t depthBias = 0;
  bool depthMask = false;
  uint32_t constantColor = 0;  // 0xAARRGGBB
  CombineFunction colorFunction = CombineFunction::kLocal;
  CombineFactor colorFactor = CombineFactor::kZero;
  CombineLocal colorLocal = CombineLocal::kIterated;
  CombineOther colorOther = CombineOther::kIterated;
  CombineFunction alphaFunction = CombineFunction::kZero;
  CombineFactor alphaFactor = CombineFactor::kZero;
  CombineLocal alphaLocal = CombineLocal::kConstant;
  CombineOther alphaOther = CombineOther::kConstant;
  BlendFactor rgbSrc = BlendFactor::kOne, rgbDst = BlendFactor::kZero;
  BlendFactor alphaSrc = BlendFactor::kOne, alphaDst = BlendFactor::kZero;
  TextureFilter minFilter = TextureFilter::kPointSampled;
  TextureFilter magFilter = TextureFilter::kPointSampled;
  TexFunction texFunction = TexFunction::kLocal;
  MipMapMode mipMapMode = MipMapMode::kDisable;
  bool chromaKey = false;
  uint32_t chromaValue = 0;
  Fog fogMode = Fog::kDisable;
  uint32_t fogColor = 0;
  std::array<uint8_t, kFogTableSize> fogTable{};
  // The texture selected by TexSource.
  bool textureValid = false;
  uint32_t textureAddress = 0;
  int textureWidth = 0, textureHeight = 0;
};

class Card {
 public:
  // `boards`: how many boards the query reports (0 = no card, for tests).
  explicit Card(int boards = 1);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // Library and board.
  void LibraryInit();
  void LibraryShutdown();  // closes the window and forgets everything on the card
  int SstQueryBoards(HardwareConfig* config);
  bool SstQueryHardware(HardwareConfig* config);
  bool SstSelect(int board);
  // Opens the surface on a display (not owned; null keeps frames only in the
  // card). Only 640x480, ARGB, upper-left origin, 2 colour and 1 aux buffer.
  bool SstWinOpen(Display* display, int resolution, int refresh, int colorFormat, int origin,
                  int colorBuffers, int auxBuffers);
  void SstControl(SstControlCode code);
  bool IsOpen() const { return open_; }
  bool IsActive() const { return active_; }

  // Render state.
  void RenderBuffer(Buffer buffer);
  void DepthBufferMode(DepthBuffering mode);
  void DepthBufferFunction(CompareFunction function);
  void DepthBiasLevel(int16_t level);
  void DepthMask(bool enable);
  void ConstantColorValue(uint32_t argb);
  bool ColorCombine(CombineFunction function, CombineFactor factor, CombineLocal local,
                    CombineOther other, bool invert);
  bool AlphaCombine(CombineFunction function, CombineFactor factor, CombineLocal local,
                    CombineOther other, bool invert);
  void AlphaBlendFunction(BlendFactor rgbSrc, BlendFactor rgbDst, BlendFactor alphaSrc,
                          BlendFactor alphaDst);
  void ChromakeyMode(bool enable);
  void ChromakeyValue(uint32_t color);
  void FogMode(Fog mode);
  void FogColorValue(uint32_t color);
  void FogTable(const uint8_t table[kFogTableSize]);

  // Texture unit 0 (other units are refused).
  bool TexFilterMode(int tmu, TextureFilter minFilter, TextureFilter magFilter);
  bool TexMipMapMode(int tmu, MipMapMode mode, bool lodBlend);
  bool TexCombineFunction(int tmu, TexFunction function);
  bool TexCombine(int tmu, TexFunction rgbFunction, CombineFactor rgbFactor,
                  CombineFunction alphaFunction, CombineFactor alphaFactor, bool rgbInvert,
                  bool alphaInvert);
  uint32_t TexMinAddress(int tmu) const;
  uint32_t TexMaxAddress(int tmu) const;
  // Bytes of texture memory one texture of these codes takes (0 for bad codes).
  uint32_t TexCalcMemRequired(int smallLod, int largeLod, int aspect, int format) const;
  bool TexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const TexInfo& info);
  bool TexSource(int tmu, uint32_t address, int evenOdd, const TexInfo& info);
  // Palette downloads: entries 0x00RRGGBB.
  bool TexDownloadTable(int tmu, const uint32_t table[kPaletteSize]);
  bool TexDownloadTablePartial(int tmu, const uint32_t* table, int start, int end);

  // Drawing into the render buffer.
  void BufferClear(uint32_t color, uint8_t alpha, uint16_t depth);
  void DrawTriangle(const Vertex& a, const Vertex& b, const Vertex& c);
  // A convex polygon, drawn as the fan (0, i, i + 1).
  void DrawPolygonVertexList(int count, const Vertex* vertices);
  // Exchanges the buffers and presents the new front buffer when active.
  // Waits for queued drawing first, as every call that reads what was drawn
  // (locks, region reads, the buffer views below) does.
  void BufferSwap(int interval);
  // Waits until everything queued is drawn.
  void Finish();

  // Drawing threads: with 1 (the default) no thread is started: triangles
  // are drawn at once on the calling thread, clears are queued and drawn
  // band by band as the triangles reach them or when anything waits for
  // them; with more, triangles and clears are queued and
  // drawn by that many workers, each owning bands of rows; 0 takes one per
  // processor the process may run on (its affinity, not the machine's
  // count). The pixels are the same for every count. Workers
  // start with the first queued drawing and stop, cooperatively, at
  // LibraryShutdown, at the next change of the count and with the card.
  void SetWorkerThreads(int count);
  int WorkerThreads() const { return workerThreads_; }
  int BufferNumPending() const { return 0; }

  // Linear frame-buffer access.
  bool LfbLock(LfbLockType type, Buffer buffer, int writeMode, int origin, bool pixelPipeline,
               LfbInfo* info);
  bool LfbUnlock(LfbLockType type, Buffer buffer);
  // Reads a region as 16-bit 5-6-5 pixels (the screenshot path).
  bool LfbReadRegion(Buffer buffer, int x, int y, int width, int height, int strideBytes,
                     void* out) const;

  // Views for the display, tests and benchmarks.
  const uint32_t* ColorBuffer(Buffer buffer) const;
  uint32_t* MutableColorBuffer(Buffer buffer);
  const uint16_t* DepthBuffer() const;
  // Writes through it belong before the next drawing call.
  uint16_t* MutableDepthBuffer();
  const RenderState& State() const { return state_; }
  const uint32_t* PaletteTable() const { return palette_.data(); }
  // Grows whenever the palette changes (a download that changes no entry
  // leaves it).
  uint64_t PaletteVersion() const { return paletteVersion_; }
  // Textures expanded for the bilinear filter so far.
  int ExpandedTextureBuilds() const { return expandedBuilds_; }
  const uint8_t* TextureMemory() const { return texMemory_.data(); }
  int SwapCount() const { return swaps_; }
  bool IsLocked(Buffer buffer) const { return lockCount_[static_cast<int>(buffer)] > 0; }
  const std::string& LastError() const { return lastError_; }

  // The next surface opens fail (a card whose display mode cannot be set),
  // for tests.
  void SetFailWinOpenForTests(bool fail) { failWinOpen_ = fail; }

  // Draws with the slow reference rasteriser instead of the fast one (for
  // the differential tests).
  void SetUseReference(bool reference);

 private:
  bool Refuse(const char* why);
  void ResetState();
  uint32_t* RenderTarget();
  // The workers to queue on, started on first use; null when drawing stays
  // on this thread (one thread, a buffer locked, workers that would not start).
  detail::RasterWorkers* QueueWorkers();
  void StopWorkers();
  // The selected texture in palette colours when it is worth having for a
  // triangle over these vertices, else null.
  const uint32_t* ExpandedTextureFor(const Vertex& a, const Vertex& b, const Vertex& c);
  // DrawTriangle past the small triangles' short way; `smallRefused`: that
  // way was taken and turned the triangle away.
  void DrawTriangleLookedUp(const Vertex& a, const Vertex& b, const Vertex& c, bool smallRefused);

  int boards_;
  bool initialised_ = false;
  bool open_ = false;
  bool active_ = true;
  bool useReference_ = false;
  bool failWinOpen_ = false;
  Display* display_ = nullptr;
  int front_ = 0;  // index of the front colour buffer
  std::array<CacheLineVector<uint32_t>, 2> color_;
  CacheLineVector<uint16_t> depth_;
  std::vector<uint8_t> texMemory_;
  std::array<uint32_t, kPaletteSize> palette_{};
  RenderState state_;
  std::array<int, 2> lockCount_{};
  int swaps_ = 0;
  std::string lastError_;
  int workerThreads_ = 1;
  bool workersFailed_ = false;
  std::unique_ptr<detail::RasterWorkers> workers_;
  // The table copy queued triangles read; renewed after the palette or the
  // fog table changes.
  const detail::TableSnapshot* snapshot_ = nullptr;
  bool tablesChanged_ = true;

  // Textures in palette colours for the bilinear filter, with their row
  // pairs (fewer fetches per pixel). One is made once a texture and palette
  // pair has been drawn over about as many pixels as it has texels, so a
  // pair used briefly (as with a chroma-key substitution per polygon) costs
  // nothing; each stays until the drawing that reads it is done. A frame's
  // world and sprite pictures are a dozen or more, all kept from frame to
  // frame.
  struct TextureKey {
    uint32_t address = 0;
    int width = 0, height = 0;
    uint64_t paletteIdentity = 0, textureVersion = 0;
    bool operator==(const TextureKey&) const = default;
  };
  struct ExpandedTexture {
    TextureKey key;
    bool valid = false;
    std::vector<uint32_t> colors;
    uint64_t drawnBy = 0;   // queued commands that read it: up to this count
    uint64_t lastUsed = 0;  // for the least recently used
  };
  std::array<ExpandedTexture, 24> expanded_;
  uint64_t paletteVersion_ = 1, textureVersion_ = 1, useClock_ = 0;
  TextureKey candidate_;
  uint64_t candidatePixels_ = 0;
  // Counts every change of what drawing reads from the card (render state,
  // palette, texture memory): while it stands, each triangle takes the
  // expanded texture and the prepared state found for the one before.
  uint64_t stateVersion_ = 1;
  void StateChanged() { ++stateVersion_; }
  template <class T>
  void SetState(T& field, const T& value);
  ExpandedTexture* expandedLast_ = nullptr;  // found under expandedVersion_
  uint64_t expandedVersion_ = 0;
  int expandedBuilds_ = 0;

  // The small triangles' short way (see DrawTriangle): the prepared state
  // and colour buffer of the last one drawn at once, good while
  // stateVersion_ is smallVersion_ and nothing else they depend on changes
  // (the buffers swapped, the workers or the reference rasteriser
  // switched): each of those forgets it.
  const detail::PreparedState* smallState_ = nullptr;
  uint32_t* smallColor_ = nullptr;
  uint64_t smallVersion_ = 0;  // 0: none (stateVersion_ starts at 1)
  // Some band may owe a queued command (a clear): the short way draws what
  // a triangle's bands owe before the triangle.
  bool smallOwed_ = false;
  void ForgetSmallPath() { smallVersion_ = 0; }

  // The palette's identity for the expanded textures: colours downloaded
  // again after a change (a chroma-key substitution undone, the keyed entry
  // of the next sprite) get back the identity they had, so the textures
  // expanded with them stay good from polygon to polygon and frame to frame.
  // The last few palettes are kept whole and compared whole.
  struct RecentPalette {
    uint64_t identity = 0;  // 0: unused
    uint64_t hash = 0;
    uint64_t lastUsed = 0;
    std::array<uint32_t, kPaletteSize> colors{};
  };
  void NotePaletteChanged();
  std::array<RecentPalette, 8> recentPalettes_;
  uint64_t paletteIdentity_ = 1, lastPaletteIdentity_ = 1, paletteClock_ = 0;

  // The opaque state's record of depth pieces known to hold no free pixel
  // (see detail::TakenPieces), and the generation its draws read it in. The
  // record is the drawing threads'; the generation is settled here, in the
  // order drawing is queued: an opaque draw after anything else may have
  // written depth (a clear of it, a state that writes its own depths, a
  // MutableDepthBuffer), or with another free value than the last, starts a
  // new one. Swaps, colour-only clears, the buffer drawn into and the
  // workers leave the depth buffer, and so the record, as they are.
  std::unique_ptr<detail::TakenPieces> taken_;
  uint64_t takenGeneration_ = 1;
  uint16_t takenValue_ = 0;
  bool depthWrittenOtherwise_ = false;
  void DepthWrittenOtherwise() { depthWrittenOtherwise_ = true; }
  void NoteDepthWrites(detail::Target* t);
};

// The process's card. Tests install their own (not owned); null restores the
// process card.
Card& GetCard();
void SetCard(Card* card);

}  // namespace platform::card
