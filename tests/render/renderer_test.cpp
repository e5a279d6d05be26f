// The card back end: open and restart, depth states on the card, colour
// table, chroma key, lock nesting, view-size modes and the cursor.
#include "render/renderer.h"

#include <sched.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/trace.h"
#include "platform/settings_store.h"
#include "render/image.h"
#include "render/render_fixture.h"
#include "render/texture_memory.h"

namespace render {
namespace {

using testing::RenderTest;
namespace card = platform::card;

int projectionCalls = 0;
int bucketFrees = 0;

TEST_F(RenderTest, InitRendererTwiceRestartsAndForgetsCardMemory) {
  projectionCalls = bucketFrees = 0;
  SetRendererHooks({[] { ++projectionCalls; }, [] { ++bucketFrees; }});
  CardMemoryState& m = GetCardMemory();
  EXPECT_EQ(m.nextAddress, card_->TexMinAddress(0));
  EXPECT_EQ(m.topAddress, card::kTextureMemoryBytes);
  m.nextAddress = 0x123456;
  m.classes[3].texels = 1024;
  m.classes[3].blocks.push_back({1024, 0x4000});
  ASSERT_EQ(InitRenderer(), 1);
  EXPECT_EQ(bucketFrees, 1);
  EXPECT_EQ(m.nextAddress, card_->TexMinAddress(0));
  EXPECT_EQ(m.classes[3].texels, 0);
  EXPECT_TRUE(m.classes[3].blocks.empty());
  EXPECT_TRUE(card_->IsOpen());
  // A restart under a held lock and a chroma-key substitution leaves neither:
  // the keyed entry has its own colour again.
  InstallRamp();
  ASSERT_EQ(LockFrameBuffer(), 1);
  ASSERT_EQ(SetChromaKeyEntry(5), 0x202028u);
  ASSERT_EQ(InitRenderer(), 1);
  EXPECT_EQ(ChromaKeyIndex(), -1);
  EXPECT_EQ(ColorTable()[5], 0x050505u);
  EXPECT_EQ(FrameBufferLockCount(), 0);
  EXPECT_EQ(FrameBufferRows()[0], nullptr);
  // The opaque depth state is in place after the restart.
  const card::RenderState& st = card_->State();
  EXPECT_EQ(st.depthMode, card::DepthBuffering::kWBufferCompareToBias);
  EXPECT_EQ(st.depthFunction, card::CompareFunction::kEqual);
  EXPECT_EQ(st.depthBias, -1);
  EXPECT_TRUE(st.depthMask);
  EXPECT_EQ(st.constantColor, 0xFFFFFFFFu);
}

// The state InitRenderer leaves: in each frame the first polygon drawn at a
// pixel stays whatever its depth, and clearing starts the next frame afresh.
TEST_F(RenderTest, OpaqueStateKeepsTheFirstPolygonEachFrame) {
  card_->ColorCombine(card::CombineFunction::kLocal, card::CombineFactor::kZero,
                      card::CombineLocal::kIterated, card::CombineOther::kConstant, false);
  auto quad = [&](float w, uint32_t rgb) {
    card::Vertex q[4];
    const float xy[4][2] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    for (int i = 0; i < 4; ++i) {
      q[i].x = xy[i][0];
      q[i].y = xy[i][1];
      q[i].oow = q[i].tmuOow = 1.0f / w;
      q[i].r = float(rgb >> 16);
      q[i].g = float((rgb >> 8) & 255);
      q[i].b = float(rgb & 255);
    }
    card_->DrawPolygonVertexList(4, q);
  };
  for (int frame = 0; frame < 2; ++frame) {
    ClearFrameBuffer();
    EXPECT_EQ(Back(30, 30), 0u) << frame;
    quad(frame == 0 ? 100.0f : 5.0f, 0x102030 + uint32_t(frame));
    quad(frame == 0 ? 5.0f : 100.0f, 0x405060);
    EXPECT_EQ(Back(30, 30), 0x102030u + uint32_t(frame)) << frame;
  }
}

TEST_F(RenderTest, NoCardFailsInit) {
  card::Card none(0);
  card::SetCard(&none);
  ResetRendererForTests();
  EXPECT_EQ(InitRenderer(), 0);
  EXPECT_EQ(RendererOpen(), 0);
  EXPECT_TRUE(Logged("no 3-D card"));
  card::SetCard(card_.get());
}

TEST_F(RenderTest, SurfaceThatCannotOpenFailsInit) {
  card_->SetFailWinOpenForTests(true);
  EXPECT_EQ(InitRenderer(), 0);
  EXPECT_TRUE(Logged("cannot open the card's surface"));
  EXPECT_FALSE(card_->IsOpen());
  EXPECT_EQ(LockFrameBuffer(), 0);
  card_->SetFailWinOpenForTests(false);
  EXPECT_EQ(InitRenderer(), 1);
}

TEST_F(RenderTest, FogTableRisesFromEntry37) {
  SetFog();
  const card::RenderState& st = card_->State();
  EXPECT_EQ(st.fogMode, card::Fog::kWithTable);
  EXPECT_EQ(st.fogColor, 0x808080u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(st.fogTable[i], i < 37 ? 0 : 6 * (i - 37)) << i;
  EXPECT_EQ(st.fogTable[63], 156);
}

TEST_F(RenderTest, BrightnessScalesTowardZeroAndHoldsAt255) {
  Palette p;
  p.SetEntry(1, 200, 100, 3);
  struct Case {
    float factor;
    uint32_t expected;
  } cases[] = {{1.0f, 0xC86403}, {0.5f, 0x643201}, {1.5f, 0xFF9604}, {0.0f, 0}};
  for (const Case& c : cases) {
    SetBrightnessFactor(c.factor);
    SetDisplayPalette(&p);
    EXPECT_EQ(ColorTable()[1], c.expected) << c.factor;
    EXPECT_EQ(card_->PaletteTable()[1], c.expected) << c.factor;
  }
}

TEST_F(RenderTest, PaletteEntryOutsideRangeChangesNothing) {
  InstallRamp();
  const uint8_t rgb[3] = {1, 2, 3};
  EXPECT_EQ(SetDisplayPaletteEntry(256, rgb), 0u);
  EXPECT_EQ(SetDisplayPaletteEntry(-1, rgb), 0u);
  EXPECT_EQ(SetDisplayPaletteEntry(7, rgb), 0x010203u);
  EXPECT_EQ(card_->PaletteTable()[7], 0x010203u);
  EXPECT_EQ(ColorTable()[8], 0x080808u);
}

TEST_F(RenderTest, ChromaKeySubstitutesAndRestores) {
  InstallRamp();
  uint32_t key = SetChromaKeyEntry(5);
  EXPECT_EQ(key, 0x202028u);
  EXPECT_EQ(ColorTable()[5], 0x202028u);
  EXPECT_EQ(card_->PaletteTable()[5], 0x202028u);
  EXPECT_EQ(ChromaKeyIndex(), 5);
  // The next texture moves the key; the old entry comes back.
  EXPECT_EQ(SetChromaKeyEntry(9), 0x202028u);
  EXPECT_EQ(ColorTable()[5], 0x050505u);
  EXPECT_EQ(card_->PaletteTable()[5], 0x050505u);
  // No texture: only undone.
  EXPECT_EQ(SetChromaKeyEntry(std::nullopt), 0u);
  EXPECT_EQ(ColorTable()[9], 0x090909u);
  EXPECT_EQ(ChromaKeyIndex(), -1);
  // An index outside the table: nothing changes, the index is kept.
  EXPECT_EQ(SetChromaKeyEntry(300), 0u);
  EXPECT_EQ(ChromaKeyIndex(), 300);
  EXPECT_EQ(SetChromaKeyEntry(std::nullopt), 0u);
  // A new palette undoes a substitution first.
  SetChromaKeyEntry(4);
  Palette p;
  p.SetEntry(4, 9, 9, 9);
  SetDisplayPalette(&p);
  EXPECT_EQ(ChromaKeyIndex(), -1);
  EXPECT_EQ(ColorTable()[4], 0x090909u);
}

// Polygons of one set key the same entry one after another: the table the
// card has is left alone, and undoing still gives the entry's own colour.
TEST_F(RenderTest, KeyingTheKeyedEntryAgainChangesNothingOnTheCard) {
  InstallRamp();
  ASSERT_EQ(SetChromaKeyEntry(5), 0x202028u);
  const uint64_t version = card_->PaletteVersion();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SetChromaKeyEntry(5), 0x202028u);
  EXPECT_EQ(card_->PaletteVersion(), version);
  EXPECT_EQ(card_->PaletteTable()[5], 0x202028u);
  // An entry written over meanwhile is keyed again in full, and the colour
  // saved before it is the one restored.
  const uint8_t red[3] = {255, 0, 0};
  SetDisplayPaletteEntry(5, red);
  EXPECT_EQ(SetChromaKeyEntry(5), 0x202028u);
  EXPECT_EQ(card_->PaletteTable()[5], 0x202028u);
  EXPECT_EQ(SetChromaKeyEntry(std::nullopt), 0u);
  EXPECT_EQ(ColorTable()[5], 0x050505u);
  EXPECT_EQ(card_->PaletteTable()[5], 0x050505u);
  EXPECT_NE(card_->PaletteVersion(), version);
}

TEST_F(RenderTest, LockNestsAndUnlocksOnTheLastUnlock) {
  ASSERT_EQ(LockFrameBuffer(), 1);
  ASSERT_EQ(LockFrameBuffer(), 1);
  EXPECT_EQ(FrameBufferLockCount(), 2);
  EXPECT_TRUE(card_->IsLocked(card::Buffer::kBack));
  ASSERT_NE(FrameBufferRows()[479], nullptr);
  EXPECT_EQ(FrameBufferRows()[1] - FrameBufferRows()[0], 640);
  FrameBufferRows()[10][20] = 0xABCDEF;
  UnlockFrameBuffer();
  EXPECT_TRUE(card_->IsLocked(card::Buffer::kBack));
  UnlockFrameBuffer();
  EXPECT_FALSE(card_->IsLocked(card::Buffer::kBack));
  EXPECT_EQ(FrameBufferLockCount(), 0);
  EXPECT_EQ(Back(20, 10), 0xABCDEFu);
}

TEST_F(RenderTest, LockThatCannotBeHadIsAnErrorNotALoop) {
  ShutdownRenderer();
  EXPECT_EQ(LockFrameBuffer(), 0);
  EXPECT_EQ(FrameBufferLockCount(), 0);
  EXPECT_TRUE(Logged("cannot lock the back buffer"));
  // Drawing through a refused lock draws nothing and does not crash.
  Image img;
  img.width = img.height = img.stride = 4;
  img.byteSize = 16;
  img.pixels.assign(16, 1);
  BlitImage(&img, 0, 0, -1, 0);
}

TEST_F(RenderTest, DisplayModes) {
  projectionCalls = 0;
  SetRendererHooks({[] { ++projectionCalls; }, nullptr});
  EXPECT_EQ(DisplayModeCount(), 8);
  for (const auto& e : kDisplayModeTable) {
    EXPECT_GE(e.viewLeft, 0);
    EXPECT_GE(e.viewTop, 0);
    EXPECT_LE(e.viewLeft + e.viewWidth, 640);
    EXPECT_LE(e.viewTop + e.viewHeight, 480);
  }
  SelectDefaultDisplayMode();
  EXPECT_EQ(GetDisplayMode(), 6);
  EXPECT_EQ(projectionCalls, 1);
  EXPECT_EQ(StatusPanelShown(), 1);
  EXPECT_EQ(IsFullViewMode(), 0);
  for (int bad : {8, -1, 1000}) SetDisplayMode(bad);
  EXPECT_EQ(GetDisplayMode(), 6);
  EXPECT_EQ(projectionCalls, 1);
  SetDisplayMode(7);
  EXPECT_EQ(StatusPanelShown(), 0);
  EXPECT_EQ(IsFullViewMode(), 1);
  EXPECT_EQ(ViewWidth(), 640);
  EXPECT_EQ(ViewHeight(), 480);
  SetDisplayMode(2);
  EXPECT_EQ(ViewLeft(), kDisplayModeTable[2].viewLeft);
  EXPECT_EQ(ViewWidth(), kDisplayModeTable[2].viewWidth);
  ApplyDisplayMode();
  EXPECT_EQ(projectionCalls, 4);
  EXPECT_EQ(ViewTop(), kDisplayModeTable[2].viewTop);
}

// A fault report shows the scope a back-end operation was in.
TEST_F(RenderTest, OperationsRunInNamedTraceScopes) {
  core::InitTrace();
  struct Case {
    const char* scope;
    void (*operation)();
  } cases[] = {{"SelectDefaultDisplayMode", SelectDefaultDisplayMode},
               {"RendererNoOp", RendererNoOp},
               {"ApplyDisplayMode", ApplyDisplayMode},
               {"ClearFrameBuffer", ClearFrameBuffer}};
  for (const Case& c : cases) {
    log_.Clear();
    c.operation();
    core::TraceDump();  // lists the scopes up to the most recent push
    EXPECT_TRUE(Logged(std::string("  ") + c.scope)) << c.scope;
  }
}

class RecordingCursor final : public SystemCursor {
 public:
  void GetPosition(int* x, int* y) override {
    *x = x_;
    *y = y_;
  }
  void MoveTo(int x, int y) override {
    moves.emplace_back(x, y);
    x_ = x;
    y_ = y;
  }
  int x_ = 0, y_ = 0;
  std::vector<std::pair<int, int>> moves;
};

TEST_F(RenderTest, CursorIsHeldInsideTheScreenAndClipped) {
  InstallRamp();
  RecordingCursor cursor;
  SetSystemCursor(&cursor);
  cursor.x_ = 630;
  cursor.y_ = 470;
  ASSERT_EQ(LockFrameBuffer(), 1);
  DrawSoftwareCursor();  // no image: one white pixel
  UnlockFrameBuffer();
  ASSERT_EQ(cursor.moves.size(), 2u);
  EXPECT_EQ(cursor.moves[0], std::make_pair(619, 470));
  EXPECT_EQ(cursor.moves[1], std::make_pair(619, 444));
  EXPECT_EQ(Back(619, 444), 0xFFFFFFFFu);

  // An image cursor partly off the top-left corner is clipped.
  UseDataDirectory(GAME_SAMPLE_DIR);
  ASSERT_EQ(LoadCursorImage(), 1);
  EXPECT_EQ(LoadCursorImage(), 1);
  cursor.x_ = -5;
  cursor.y_ = -7;
  ASSERT_EQ(LockFrameBuffer(), 1);
  DrawSoftwareCursor();
  UnlockFrameBuffer();
  const Image* img = CursorImage();
  ASSERT_NE(img, nullptr);
  int drawn = 0;
  for (int y = 0; y < img->height - 7; ++y) {
    for (int x = 0; x < img->width - 5; ++x) {
      uint8_t c = img->pixels[size_t(y + 7) * img->stride + size_t(x + 5)];
      if (c != kCursorTransparentIndex) {
        EXPECT_EQ(Back(x, y), ColorTable()[c]);
        ++drawn;
      }
    }
  }
  EXPECT_GT(drawn, 0);
  FreeCursorImage();
  EXPECT_EQ(CursorImage(), nullptr);
}

TEST_F(RenderTest, ActivationControlsPresenting) {
  PresentFrame();
  EXPECT_EQ(display_.PresentCount(), 1);
  DeactivateRenderer();
  PresentFrame();
  EXPECT_EQ(display_.PresentCount(), 1);
  ActivateRenderer();
  PresentFrame();
  EXPECT_EQ(display_.PresentCount(), 2);
}

// Settings held in memory, user scope only.
class MemorySettings final : public platform::SettingsStore {
 public:
  bool Read(platform::SettingsScope scope, const std::string& name, std::string* value) override {
    auto it = values_.find(name);
    if (scope != platform::SettingsScope::kUser || it == values_.end()) return false;
    *value = it->second;
    return true;
  }
  bool Write(const std::string& name, const std::string& value) override {
    values_[name] = value;
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

TEST_F(RenderTest, CardThreadsComeFromTheSetting) {
  // One per processor this process may run on: a run held to a few of the
  // machine's processors (pinned, or in a container) counts those.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int perProcessor = std::clamp(CPU_COUNT(&allowed), 1, card::kMaxWorkerThreads);
  struct Case {
    const char* value;  // null: not set
    int threads;
    bool warned;
  } cases[] = {{nullptr, perProcessor, false}, {"1", 1, false},          {"3", 3, false},
               {"0", perProcessor, false},     {"-2", perProcessor, true}, {"4x", perProcessor, true},
               {"", perProcessor, true}};
  for (const Case& c : cases) {
    MemorySettings settings;
    if (c.value != nullptr) settings.Write(kCardThreadsSetting, c.value);
    platform::SetSettingsStore(&settings);
    const int warningsBefore = CountLogged("not a thread count");
    EXPECT_EQ(InitRenderer(), 1);
    platform::SetSettingsStore(nullptr);
    EXPECT_EQ(card_->WorkerThreads(), c.threads) << (c.value ? c.value : "unset");
    EXPECT_EQ(CountLogged("not a thread count") > warningsBefore, c.warned)
        << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace render
