// The card's state and calls: buffers, texture memory, palette, render state,
// swaps and frame-buffer locks, and the hand-over of drawing to the workers.
// Drawing itself is in raster_*.cpp.
#include "platform/card/card.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/card/detail/raster.h"
#include "platform/card/detail/raster_workers.h"
#include "platform/card/display.h"

namespace platform::card {

namespace {
constexpr size_t kPixels = size_t(kScreenWidth) * size_t(kScreenHeight);
// Triangles in fewer bands than this are set up by the threads that draw
// them (once per band), larger ones once here.
constexpr int kDeferredBands = 2;

// The processors this process may run on: a game held to a few of the
// machine's processors (pinned, or in a container) that started a worker for
// each of the machine's would have them take turns with the main thread.
int ProcessorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return int(std::thread::hardware_concurrency());
}
}

Card::Card(int boards) : boards_(boards), taken_(std::make_unique<detail::TakenPieces>()) {
  for (auto& c : color_) c.assign(kPixels, 0);
  depth_.assign(kPixels, 0xFFFF);
  texMemory_.assign(kTextureMemoryBytes, 0);
}

Card::~Card() { StopWorkers(); }

void Card::StopWorkers() {
  if (workers_ != nullptr) workers_->Stop();
  workers_.reset();
  ForgetSmallPath();  // its state was the workers'
  // The counts of queued commands start again with new workers.
  for (ExpandedTexture& e : expanded_) e.drawnBy = 0;
  snapshot_ = nullptr;
  tablesChanged_ = true;
}

void Card::Finish() {
  if (workers_ != nullptr) workers_->Finish();
}

void Card::SetWorkerThreads(int count) {
  StopWorkers();
  workersFailed_ = false;
  if (count == 0) count = ProcessorsToRunOn();
  workerThreads_ = std::clamp(count, 1, detail::kMaxWorkers);
}

detail::RasterWorkers* Card::QueueWorkers() {
  if (workersFailed_ || lockCount_[0] > 0 || lockCount_[1] > 0) return nullptr;
  if (workers_ == nullptr) {
    // One thread: the queue without workers (clears), drawn here when
    // waited for or reached; triangles are drawn at once.
    workers_ = std::make_unique<detail::RasterWorkers>(workerThreads_ <= 1 ? 0 : workerThreads_);
    if (!workers_->Started()) {
      // No threads to be had: draw here, as with one thread.
      workers_.reset();
      workersFailed_ = true;
      return nullptr;
    }
    snapshot_ = nullptr;
    tablesChanged_ = true;
  }
  return workers_.get();
}

const uint32_t* Card::ExpandedTextureFor(const Vertex& a, const Vertex& b, const Vertex& c) {
  if (expandedVersion_ == stateVersion_ && expandedLast_ != nullptr) {
    // Nothing drawing reads has changed since the last triangle found it.
    expandedLast_->drawnBy = workers_ != nullptr ? workers_->Committed() + 1 : 0;
    expandedLast_->lastUsed = ++useClock_;
    return expandedLast_->colors.data();
  }
  expandedLast_ = nullptr;
  const RenderState& st = state_;
  const bool textured = (detail::UsedAttributes(st) & (1u << detail::kSow)) != 0;
  if (!textured || (st.minFilter != TextureFilter::kBilinear &&
                    st.magFilter != TextureFilter::kBilinear)) {
    return nullptr;
  }
  // Commands queued so far, and the one about to be: its drawing must be
  // done before the copy it reads is replaced.
  const uint64_t drawnBy = workers_ != nullptr ? workers_->Committed() + 1 : 0;
  const TextureKey key{st.textureAddress, st.textureWidth, st.textureHeight, paletteIdentity_,
                       textureVersion_};
  ExpandedTexture* oldest = &expanded_[0];
  for (ExpandedTexture& e : expanded_) {
    if (e.valid && e.key == key) {
      e.drawnBy = drawnBy;
      e.lastUsed = ++useClock_;
      expandedLast_ = &e;
      expandedVersion_ = stateVersion_;
        return e.colors.data();
    }
    if (e.lastUsed < oldest->lastUsed) oldest = &e;
  }
  auto clampX = [](float v) { return std::clamp(v, 0.0f, float(kScreenWidth)); };
  auto clampY = [](float v) { return std::clamp(v, 0.0f, float(kScreenHeight)); };
  const float w = clampX(std::max({a.x, b.x, c.x})) - clampX(std::min({a.x, b.x, c.x}));
  const float h = clampY(std::max({a.y, b.y, c.y})) - clampY(std::min({a.y, b.y, c.y}));
  const uint64_t pixels = w * h > 0.0f ? uint64_t(w * h / 2.0f) : 0;  // NaN counts nothing
  if (!(candidate_ == key)) {
    candidate_ = key;
    candidatePixels_ = 0;
  }
  candidatePixels_ += pixels;
  if (candidatePixels_ < uint64_t(key.width) * uint64_t(key.height)) return nullptr;
  if (workers_ != nullptr) workers_->WaitUntilDrawn(oldest->drawnBy);
  oldest->colors.resize(detail::ExpandedTextureEntries(key.width, key.height));
  detail::ExpandTexture(texMemory_.data() + key.address, key.width, key.height, palette_.data(),
                        oldest->colors.data());
  uint32_t* const block = oldest->colors.data();
  uint32_t* const rowPairs = detail::RowPairsOfExpanded(block, key.width, key.height);
  detail::ExpandRowPairs(block, key.width, key.height, rowPairs);
  // The key as the state has it now: a sprite's texture is keyed with the
  // same value every time it is drawn (drawing with another key only goes
  // without the table).
  detail::MarkKeyedCells(rowPairs, key.width, key.height, st.chromaValue & 0xFFFFFF,
                         detail::KeyedCellsOfExpanded(block, key.width, key.height));
  ++expandedBuilds_;
  oldest->key = key;
  oldest->valid = true;
  oldest->drawnBy = drawnBy;
  oldest->lastUsed = ++useClock_;
  expandedLast_ = oldest;
  expandedVersion_ = stateVersion_;
  return oldest->colors.data();
}

void Card::SetUseReference(bool reference) {
  Finish();
  ForgetSmallPath();
  useReference_ = reference;
}

bool Card::Refuse(const char* why) {
  lastError_ = why;
  return false;
}

void Card::ResetState() {
  state_ = RenderState{};
  StateChanged();
  palette_.fill(0);
  tablesChanged_ = true;
  NotePaletteChanged();
  lockCount_ = {0, 0};
}

void Card::LibraryInit() { initialised_ = true; }

void Card::LibraryShutdown() {
  // The workers end before anything they draw into is reset.
  StopWorkers();
  open_ = false;
  initialised_ = false;
  display_ = nullptr;
  ResetState();
  std::fill(texMemory_.begin(), texMemory_.end(), 0);
  ++textureVersion_;
  StateChanged();
}

int Card::SstQueryBoards(HardwareConfig* config) {
  if (config != nullptr) config->boardCount = boards_;
  return boards_;
}

bool Card::SstQueryHardware(HardwareConfig* config) {
  if (boards_ <= 0) return Refuse("no board");
  if (config != nullptr) {
    config->boardCount = boards_;
    config->textureUnits = 1;
    config->frameBufferMb = 4;
    config->textureMemoryMb = int32_t(kTextureMemoryBytes >> 20);
    config->revision = 1;
  }
  return true;
}

bool Card::SstSelect(int board) {
  if (board < 0 || board >= boards_) return Refuse("no such board");
  return true;
}

bool Card::SstWinOpen(Display* display, int resolution, int refresh, int colorFormat, int origin,
                      int colorBuffers, int auxBuffers) {
  if (!initialised_) return Refuse("library not initialised");
  if (boards_ <= 0) return Refuse("no board");
  if (failWinOpen_) return Refuse("the display mode cannot be set");
  if (resolution != kResolution640x480 || refresh != kRefresh60Hz ||
      colorFormat != kColorFormatArgb || origin != kOriginUpperLeft || colorBuffers != 2 ||
      auxBuffers != 1) {
    return Refuse("unsupported surface");
  }
  Finish();
  for (auto& c : color_) std::fill(c.begin(), c.end(), 0);
  std::fill(depth_.begin(), depth_.end(), 0xFFFF);
  DepthWrittenOtherwise();
  ResetState();
  front_ = 0;
  display_ = display;
  open_ = true;
  active_ = true;
  return true;
}

void Card::SstControl(SstControlCode code) {
  if (code == SstControlCode::kActivate) active_ = true;
  if (code == SstControlCode::kDeactivate) active_ = false;
}

// A setting given again as it stands is no change: the state found for the
// triangles before stays good for the next (the renderer sets the combine
// and texture state again for every polygon).
template <class T>
void Card::SetState(T& field, const T& value) {
  if (field == value) return;
  field = value;
  StateChanged();
}

void Card::RenderBuffer(Buffer buffer) { SetState(state_.renderBuffer, buffer); }
void Card::DepthBufferMode(DepthBuffering mode) { SetState(state_.depthMode, mode); }
void Card::DepthBufferFunction(CompareFunction function) { SetState(state_.depthFunction, function); }
void Card::DepthBiasLevel(int16_t level) { SetState(state_.depthBias, level); }
void Card::DepthMask(bool enable) { SetState(state_.depthMask, enable); }
void Card::ConstantColorValue(uint32_t argb) { SetState(state_.constantColor, argb); }

bool Card::ColorCombine(CombineFunction function, CombineFactor factor, CombineLocal local,
                        CombineOther other, bool invert) {
  if (invert) return Refuse("inverted combine not supported");
  SetState(state_.colorFunction, function);
  SetState(state_.colorFactor, factor);
  SetState(state_.colorLocal, local);
  SetState(state_.colorOther, other);
  return true;
}

bool Card::AlphaCombine(CombineFunction function, CombineFactor factor, CombineLocal local,
                        CombineOther other, bool invert) {
  if (invert) return Refuse("inverted combine not supported");
  SetState(state_.alphaFunction, function);
  SetState(state_.alphaFactor, factor);
  SetState(state_.alphaLocal, local);
  SetState(state_.alphaOther, other);
  return true;
}

void Card::AlphaBlendFunction(BlendFactor rgbSrc, BlendFactor rgbDst, BlendFactor alphaSrc,
                              BlendFactor alphaDst) {
  SetState(state_.rgbSrc, rgbSrc);
  SetState(state_.rgbDst, rgbDst);
  SetState(state_.alphaSrc, alphaSrc);
  SetState(state_.alphaDst, alphaDst);
}

void Card::ChromakeyMode(bool enable) { SetState(state_.chromaKey, enable); }
void Card::ChromakeyValue(uint32_t color) { SetState(state_.chromaValue, color); }
void Card::FogMode(Fog mode) { SetState(state_.fogMode, mode); }
void Card::FogColorValue(uint32_t color) { SetState(state_.fogColor, color); }
void Card::FogTable(const uint8_t table[kFogTableSize]) {
  // The same table again keeps the queued copy too.
  if (std::memcmp(state_.fogTable.data(), table, kFogTableSize) == 0) return;
  std::memcpy(state_.fogTable.data(), table, kFogTableSize);
  tablesChanged_ = true;
  StateChanged();
}

bool Card::TexFilterMode(int tmu, TextureFilter minFilter, TextureFilter magFilter) {
  if (tmu != 0) return Refuse("only texture unit 0");
  auto valid = [](TextureFilter f) {
    return f == TextureFilter::kPointSampled || f == TextureFilter::kBilinear;
  };
  if (!valid(minFilter) || !valid(magFilter)) return Refuse("bad filter");
  SetState(state_.minFilter, minFilter);
  SetState(state_.magFilter, magFilter);
  return true;
}

bool Card::TexMipMapMode(int tmu, MipMapMode mode, bool lodBlend) {
  if (tmu != 0) return Refuse("only texture unit 0");
  if (mode != MipMapMode::kDisable || lodBlend) return Refuse("one level of detail only");
  SetState(state_.mipMapMode, mode);
  return true;
}

bool Card::TexCombineFunction(int tmu, TexFunction function) {
  if (tmu != 0) return Refuse("only texture unit 0");
  SetState(state_.texFunction, function);
  return true;
}

bool Card::TexCombine(int tmu, TexFunction rgbFunction, CombineFactor rgbFactor,
                      CombineFunction /*alphaFunction*/, CombineFactor /*alphaFactor*/,
                      bool rgbInvert, bool alphaInvert) {
  if (tmu != 0) return Refuse("only texture unit 0");
  if (rgbInvert || alphaInvert) return Refuse("inverted texture combine not supported");
  // The unit passes its texel on (local) or nothing; the factor only matters
  // for blends between units, of which there is one.
  (void)rgbFactor;
  SetState(state_.texFunction, rgbFunction);
  return true;
}

uint32_t Card::TexMinAddress(int /*tmu*/) const { return 0; }
uint32_t Card::TexMaxAddress(int tmu) const { return tmu == 0 ? kTextureMemoryBytes : 0; }

uint32_t Card::TexCalcMemRequired(int smallLod, int largeLod, int aspect, int format) const {
  int w, h;
  if (format != kTexFormatP8 || smallLod != largeLod || !TextureSize(largeLod, aspect, &w, &h)) {
    return 0;
  }
  // Texture starts stay 8-byte aligned.
  return (uint32_t(w) * uint32_t(h) + 7u) & ~7u;
}

bool Card::TexDownloadMipMap(int tmu, uint32_t address, int evenOdd, const TexInfo& info) {
  if (!open_) return Refuse("card not open");
  if (tmu != 0) return Refuse("only texture unit 0");
  if (evenOdd < 1 || evenOdd > kMipMapLevelsBoth) return Refuse("bad level selection");
  int w, h;
  if (info.format != kTexFormatP8 || info.smallLod != info.largeLod ||
      !TextureSize(info.largeLod, info.aspect, &w, &h)) {
    return Refuse("bad texture description");
  }
  if (info.data == nullptr) return Refuse("no texels");
  uint64_t size = uint64_t(w) * uint64_t(h);
  if (uint64_t(address) + size > kTextureMemoryBytes) return Refuse("outside texture memory");
  // Queued triangles may read the texels being replaced.
  Finish();
  std::memcpy(texMemory_.data() + address, info.data, size_t(size));
  // The textures expanded from these bytes are made again when next drawn;
  // the others stay good (a sprite picture that takes another's place in the
  // card's memory leaves the world's textures expanded).
  const uint64_t first = address, end = uint64_t(address) + size;
  auto written = [first, end](const TextureKey& k) {
    return k.address < end && first < uint64_t(k.address) + uint64_t(k.width) * uint64_t(k.height);
  };
  for (ExpandedTexture& e : expanded_) {
    if (e.valid && written(e.key)) e.valid = false;
  }
  if (written(candidate_)) {
    candidate_ = TextureKey{};
    candidatePixels_ = 0;
  }
  StateChanged();
  return true;
}

bool Card::TexSource(int tmu, uint32_t address, int evenOdd, const TexInfo& info) {
  if (tmu != 0) return Refuse("only texture unit 0");
  int w, h;
  if (evenOdd < 1 || evenOdd > kMipMapLevelsBoth || info.format != kTexFormatP8 ||
      info.smallLod != info.largeLod || !TextureSize(info.largeLod, info.aspect, &w, &h) ||
      uint64_t(address) + uint64_t(w) * uint64_t(h) > kTextureMemoryBytes) {
    SetState(state_.textureValid, false);
    return Refuse("bad texture source");
  }
  SetState(state_.textureValid, true);
  SetState(state_.textureAddress, address);
  SetState(state_.textureWidth, w);
  SetState(state_.textureHeight, h);
  return true;
}

void Card::NotePaletteChanged() {
  ++paletteVersion_;
  StateChanged();
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint32_t c : palette_) hash = (hash ^ c) * 0x100000001B3ull;
  RecentPalette* oldest = &recentPalettes_[0];
  for (RecentPalette& r : recentPalettes_) {
    if (r.identity != 0 && r.hash == hash && r.colors == palette_) {
      r.lastUsed = ++paletteClock_;
      paletteIdentity_ = r.identity;
      return;
    }
    if (r.lastUsed < oldest->lastUsed) oldest = &r;
  }
  oldest->identity = ++lastPaletteIdentity_;
  oldest->hash = hash;
  oldest->lastUsed = ++paletteClock_;
  oldest->colors = palette_;
  paletteIdentity_ = oldest->identity;
}

bool Card::TexDownloadTable(int tmu, const uint32_t table[kPaletteSize]) {
  if (tmu != 0) return Refuse("only texture unit 0");
  // A table that changes nothing keeps the queued copy and the expanded
  // textures made with it.
  bool changed = false;
  for (int i = 0; i < kPaletteSize; ++i) {
    changed = changed || palette_[i] != (table[i] & 0xFFFFFF);
    palette_[i] = table[i] & 0xFFFFFF;
  }
  if (!changed) return true;
  tablesChanged_ = true;
  NotePaletteChanged();
  return true;
}

bool Card::TexDownloadTablePartial(int tmu, const uint32_t* table, int start, int end) {
  if (tmu != 0) return Refuse("only texture unit 0");
  if (table == nullptr || start < 0 || end >= kPaletteSize || start > end) {
    return Refuse("bad palette range");
  }
  bool changed = false;
  for (int i = start; i <= end; ++i) {
    changed = changed || palette_[i] != (table[i] & 0xFFFFFF);
    palette_[i] = table[i] & 0xFFFFFF;
  }
  if (!changed) return true;
  tablesChanged_ = true;
  NotePaletteChanged();
  return true;
}

uint32_t* Card::RenderTarget() {
  int index = state_.renderBuffer == Buffer::kFront ? front_ : 1 - front_;
  return color_[index].data();
}

void Card::BufferClear(uint32_t color, uint8_t /*alpha*/, uint16_t depth) {
  if (!open_) return;
  uint32_t* target = RenderTarget();
  // As on the card, the depth buffer is cleared only while depth writes are on.
  const bool clearDepth = state_.depthMask;
  // A queued clear must be drawn before the triangles after it: the short
  // way draws what their bands owe first.
  smallOwed_ = true;
  if (clearDepth) DepthWrittenOtherwise();
  if (detail::RasterWorkers* workers = useReference_ ? nullptr : QueueWorkers()) {
    detail::RasterCommand& command = workers->Next();
    command.kind = detail::RasterCommand::Kind::kClear;
    command.firstRow = 0;
    command.lastRow = kScreenHeight - 1;
    command.color = target;
    command.depth = depth_.data();
    command.clearColor = color & 0xFFFFFF;
    command.clearDepth = depth;
    command.clearDepthToo = clearDepth;
    workers->Commit();
    return;
  }
  std::fill(target, target + kPixels, color & 0xFFFFFF);
  if (clearDepth) std::fill(depth_.begin(), depth_.end(), depth);
}

void Card::DrawTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  // Callers mostly hand over vertices from one array, in order: the lines a
  // few triangles on are asked for now, so that a frame of small triangles
  // does not wait on memory for every vertex. A prefetch never faults, so an
  // address past the caller's array is harmless.
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(&c) + 8 * sizeof(Vertex);
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));
  __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
  // While nothing drawing reads has changed since a small triangle was drawn
  // at once, the next takes the state, target and texture found for it: a
  // frame of small ones does not look them up again for each.
  if (smallVersion_ == stateVersion_) {
    if (smallOwed_) {
      // After a clear, as DrawAlone does: the triangle's bands draw what
      // they owe first (the first layer of a frame clears them one by one).
      // A triangle with no rows on the screen draws nothing on either way.
      int firstRow, lastRow;
      if (!detail::TriangleRows(a, b, c, &firstRow, &lastRow)) return;
      smallOwed_ = workers_->DrawOwed(firstRow, lastRow);
    }
    if (detail::DrawSmallTriangle(*smallState_, a, b, c, smallColor_, depth_.data(), 0,
                                  kScreenHeight - 1)) {
      return;
    }
    DrawTriangleLookedUp(a, b, c, true);
    return;
  }
  DrawTriangleLookedUp(a, b, c, false);
}

void Card::DrawTriangleLookedUp(const Vertex& a, const Vertex& b, const Vertex& c,
                                bool smallRefused) {
  if (!open_) return;
  // Whatever follows may queue, look up anew or draw on this thread.
  ForgetSmallPath();
  detail::Target t;
  t.color = RenderTarget();
  t.depth = depth_.data();
  t.state = &state_;
  t.palette = palette_.data();
  t.fogTable = state_.fogTable.data();
  t.textureMemory = texMemory_.data();
  NoteDepthWrites(&t);
  if (useReference_) {
    detail::DrawTriangleReference(t, a, b, c);
    return;
  }
  t.expandedTexture = ExpandedTextureFor(a, b, c);
  detail::RasterWorkers* workers = QueueWorkers();
  if (workers == nullptr) {
    detail::DrawTriangleFast(t, a, b, c);
    return;
  }
  if (tablesChanged_ || snapshot_ == nullptr) {
    snapshot_ = &workers->NewSnapshot(palette_.data(), state_.fogTable.data());
    tablesChanged_ = false;
  }
  t.palette = snapshot_->palette;
  t.fogTable = snapshot_->fogTable;
  // (A small triangle the path above refused is refused here too: the same
  // state, found again.)
  if (!smallRefused && workers->AloneAndIdle()) {
    // One thread with nothing queued: a small triangle is drawn at once, its
    // rows found as it is set up.
    const detail::PreparedState& state = workers->StateFor(t, stateVersion_);
    if (detail::DrawSmallTriangle(state, a, b, c, t.color, t.depth, 0, kScreenHeight - 1)) {
      // The states the one-pass path draws have no texture, or one whose
      // expanded copy was found above (and is found again while the version
      // stands); a triangle drawn at once queued nothing. Until one of the
      // changes that forget it, the next small triangle may skip to here. A
      // lock needs no forgetting: while one is held triangles are drawn at
      // once either way.
      smallState_ = &state;
      smallColor_ = t.color;
      smallVersion_ = stateVersion_;
      smallOwed_ = false;
      return;
    }
  }
  int firstRow, lastRow;
  if (!detail::TriangleRows(a, b, c, &firstRow, &lastRow)) return;
  if (workers->Alone()) {
    // One thread: drawn while its vertices are at hand, small or large,
    // after what its bands owe (the first layer after a clear); nothing is
    // left to draw band by band but the clear itself. Set up once, a large
    // triangle's rows are drawn in one pass rather than band after band
    // (which cost more in entries and set-up than the bands' rows kept in
    // the cache gave back). Drawn by the one-pass path, a triangle opens
    // the short way as above, here with bands that may still owe.
    const detail::PreparedState& state = workers->StateFor(t, stateVersion_);
    if (state.drawsNothing) return;
    if (workers->DrawAlone(state, a, b, c, firstRow, lastRow, t.color, t.depth)) {
      smallState_ = &state;
      smallColor_ = t.color;
      smallVersion_ = stateVersion_;
      smallOwed_ = !workers->AloneAndIdle();
    }
    return;
  }
  if (lastRow / detail::kBandRows - firstRow / detail::kBandRows < kDeferredBands) {
    // A small triangle: only binned here, set up by the thread that draws it.
    const detail::PreparedState& state = workers->StateFor(t, stateVersion_);
    if (state.drawsNothing) return;
    detail::RasterCommand& command = workers->Next();
    command.kind = detail::RasterCommand::Kind::kDeferred;
    command.firstRow = firstRow;
    command.lastRow = lastRow;
    command.color = t.color;
    command.depth = t.depth;
    command.deferred.v[0] = a;
    command.deferred.v[1] = b;
    command.deferred.v[2] = c;
    command.deferred.state = &state;
    workers->Commit();
    return;
  }
  detail::RasterCommand& command = workers->Next();
  if (!detail::PrepareTriangleFast(t, a, b, c, &command.triangle)) return;
  command.kind = detail::RasterCommand::Kind::kTriangle;
  command.firstRow = command.triangle.setup.minY;
  command.lastRow = command.triangle.setup.maxY;
  command.color = t.color;
  command.depth = t.depth;
  workers->Commit();
}

void Card::NoteDepthWrites(detail::Target* t) {
  const RenderState& st = state_;
  const bool opaque = st.depthMode == DepthBuffering::kWBufferCompareToBias &&
                      st.depthFunction == CompareFunction::kEqual;
  if (!opaque) {
    if (st.depthMode != DepthBuffering::kDisable && st.depthMask) DepthWrittenOtherwise();
    return;
  }
  // The opaque state writes over pixels of the free value only: a piece
  // without one keeps none. Anything else may have put one back.
  const uint16_t value = uint16_t(st.depthBias);
  if (depthWrittenOtherwise_ || value != takenValue_) {
    ++takenGeneration_;
    depthWrittenOtherwise_ = false;
    takenValue_ = value;
  }
  t->taken = taken_.get();
  t->takenGeneration = takenGeneration_;
}

void Card::DrawPolygonVertexList(int count, const Vertex* vertices) {
  if (vertices == nullptr) return;
  for (int i = 1; i + 1 < count; ++i) DrawTriangle(vertices[0], vertices[i], vertices[i + 1]);
}

void Card::BufferSwap(int /*interval*/) {
  if (!open_) return;
  Finish();
  front_ = 1 - front_;
  ForgetSmallPath();  // the back buffer is another
  ++swaps_;
  if (active_ && display_ != nullptr) {
    display_->Present(color_[front_].data(), kScreenWidth, kScreenHeight, kScreenWidth * 4);
  }
}

bool Card::LfbLock(LfbLockType type, Buffer buffer, int writeMode, int origin, bool pixelPipeline,
                   LfbInfo* info) {
  if (!open_) return Refuse("card not open");
  if (info == nullptr) return Refuse("no lock description");
  if (type == LfbLockType::kWriteOnly && writeMode != kLfbWriteMode888) {
    return Refuse("only 32-bit writes");
  }
  if (origin != kOriginUpperLeft || pixelPipeline) return Refuse("unsupported lock");
  int b = static_cast<int>(buffer);
  if (b < 0 || b > 1) return Refuse("bad buffer");
  if (lockCount_[b] > 0) return Refuse("buffer already locked");
  // The lock holder writes pixels directly; while any lock is held, drawing
  // stays on this thread (see QueueWorkers).
  Finish();
  lockCount_[b] = 1;
  info->base = color_[buffer == Buffer::kFront ? front_ : 1 - front_].data();
  info->strideBytes = kScreenWidth * 4;
  return true;
}

bool Card::LfbUnlock(LfbLockType /*type*/, Buffer buffer) {
  int b = static_cast<int>(buffer);
  if (b < 0 || b > 1 || lockCount_[b] == 0) return Refuse("buffer not locked");
  lockCount_[b] = 0;
  return true;
}

bool Card::LfbReadRegion(Buffer buffer, int x, int y, int width, int height, int strideBytes,
                         void* out) const {
  if (!open_ || out == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 ||
      x + width > kScreenWidth || y + height > kScreenHeight || strideBytes < width * 2) {
    return false;
  }
  const uint32_t* src = ColorBuffer(buffer);  // waits for queued drawing
  auto* dst = static_cast<uint8_t*>(out);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      uint32_t c = src[size_t(y + row) * kScreenWidth + size_t(x + col)];
      uint16_t p = uint16_t(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
      uint8_t* d = dst + size_t(row) * size_t(strideBytes) + size_t(col) * 2;
      d[0] = uint8_t(p & 0xFF);
      d[1] = uint8_t(p >> 8);
    }
  }
  return true;
}

// The views wait for queued drawing; the const ones too, as they read what
// was drawn (the workers are not part of the card's visible state).
const uint32_t* Card::ColorBuffer(Buffer buffer) const {
  if (workers_ != nullptr) workers_->Finish();
  return color_[buffer == Buffer::kFront ? front_ : 1 - front_].data();
}

uint32_t* Card::MutableColorBuffer(Buffer buffer) {
  Finish();
  return color_[buffer == Buffer::kFront ? front_ : 1 - front_].data();
}

const uint16_t* Card::DepthBuffer() const {
  if (workers_ != nullptr) workers_->Finish();
  return depth_.data();
}

uint16_t* Card::MutableDepthBuffer() {
  Finish();
  DepthWrittenOtherwise();
  return depth_.data();
}

namespace {
Card* installedCard = nullptr;
}

Card& GetCard() {
  static Card processCard;
  return installedCard != nullptr ? *installedCard : processCard;
}

void SetCard(Card* card) { installedCard = card; }

}  // namespace platform::card
