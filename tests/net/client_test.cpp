// The client layer on its own: the frame-time clamp and the frames-per-second
// ring, the sound mode from threats and tension, the order of the client
// frame's steps, the controls message and the small requests, the angle
// words, request chains and the client polygon class.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/input.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "net/client.h"
#include "net/client_polygon.h"
#include "net/message_bytes.h"
#include "net/request_node.h"
#include "platform/input.h"
#include "world/bsp_tree.h"
#include "world/world_test_util.h"
#include "world/world_update.h"

namespace {

std::vector<std::string> steps;
int soundMode = -1;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetAppStateForTests();
    net::ResetClientForTests();
    steps.clear();
    soundMode = -1;
  }
  void TearDown() override {
    net::ResetClientForTests();
    core::ResetAppStateForTests();
  }
};

TEST_F(ClientTest, FrameTimeIsClampedToOneToAHundred) {
  const int cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {40, 40}, {100, 100}, {101, 100}, {250, 100}};
  for (const auto& c : cases) EXPECT_EQ(net::ClampFrameTime(c[0]), c[1]) << c[0];
}

TEST_F(ClientTest, FrameRateRingShowsTheLast32Frames) {
  struct Case {
    int ms;
    float shown;
  };
  const Case cases[] = {{20, 54.0f}, {125, 11.2f}, {31, 36.2581f}};
  for (const Case& c : cases) {
    for (int i = 0; i < 32; ++i) net::UpdateFrameRate(c.ms);
    EXPECT_NEAR(net::GetShownFrameRate(), c.shown, 0.01f) << c.ms;
  }
}

TEST_F(ClientTest, ThreatsChooseTheSoundMode) {
  struct Case {
    float t;
    int n;
    int mode;
  };
  const Case cases[] = {{40, 6, 2}, {40, 4, 1}, {60, 0, 0}, {60, 1, 1}, {20, 1, 1}, {16000, 0, 0}, {60, 8, 2}};
  for (const Case& c : cases) EXPECT_EQ(net::ThreatSoundMode(c.t, c.n), c.mode) << c.t << " " << c.n;
}

TEST_F(ClientTest, ThreatReportsOfOneSecondAddUp) {
  net::ClientServices s;
  s.setSoundMode = [](int mode) { soundMode = mode; };
  net::SetClientServices(s);
  core::SetMainLoopRunning(true);
  // Two reports in one window: five threats, the nearest at 45, is mode 2;
  // either report alone would ask for mode 1.
  net::ReportThreat(60.0f, 2);
  net::ReportThreat(45.0f, 3);
  net::ReportThreat(30.0f, 0);  // no threats: nothing to add, not nearer
  net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 2);
  // A farther report does not hide the nearer one.
  net::ReportThreat(500.0f, 1);
  net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 2);
  // The window closes: only what is reported after it counts.
  for (int i = 0; i < 8; ++i) net::ClientFrame(100, 0.1f);
  net::ReportThreat(60.0f, 1);
  net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 1);
}

TEST_F(ClientTest, TensionRaisesTheMinimumModeAndDecaysAway) {
  net::ClientServices s;
  s.setSoundMode = [](int mode) { soundMode = mode; };
  net::SetClientServices(s);
  core::SetMainLoopRunning(true);
  net::ReportThreat(60.0f, 0);
  net::AddThreatLevel(25);
  net::ClientFrame(10, 0.01f);
  EXPECT_EQ(soundMode, 2) << "tension of 20 or more asks for mode 2";
  EXPECT_NEAR(net::GetTension(), 25.0f - 10 * 0.002f, 1e-4f);
  // Decay in its three rates; below 1 everything goes back to 0.
  net::AddThreatLevel(100);
  float before = net::GetTension();
  net::ClientFrame(10, 0.01f);
  EXPECT_NEAR(net::GetTension(), before - 0.1f, 1e-3f);
  for (int i = 0; i < 400; ++i) net::ClientFrame(100, 0.1f);
  EXPECT_EQ(net::GetTension(), 0.0f);
  EXPECT_EQ(soundMode, 0);
  // A threat report lasts until the window of a second closes.
  net::ReportThreat(40.0f, 6);
  net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 2);
  for (int i = 0; i < 10; ++i) net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 0);
  // Two reports in one window add their counts and keep the nearest: three
  // threats at 40 and three at 30 are six within 50.
  net::ReportThreat(40.0f, 3);
  net::ReportThreat(30.0f, 3);
  net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 2);
  for (int i = 0; i < 10; ++i) net::ClientFrame(100, 0.1f);
  net::ReportThreat(40.0f, 3);
  net::ClientFrame(100, 0.1f);
  EXPECT_EQ(soundMode, 1) << "a fresh window starts from no threats";
}

TEST_F(ClientTest, FrameRunsItsStepsInOrder) {
  net::ClientServices s;
#define STEP(name) [] { steps.push_back(name); }
#define STEP_MS(name) [](int) { steps.push_back(name); }
#define STEP_MS_S(name) [](int, float) { steps.push_back(name); }
  s.forwardCapturedKeys = STEP("captured keys");
  s.updateMenu = STEP_MS_S("menu");
  s.pumpMessages = [] {
    steps.push_back("pump");
    return true;
  };
  s.setSoundMode = STEP_MS("sound mode");
  s.decayCameraShake = [](float) { steps.push_back("shake"); };
  s.decayDebrisLoad = STEP_MS("debris");
  s.decayEffectSpawnLoad = STEP_MS("spawn load");
  s.flipReplicaStates = STEP("flip");
  s.updateReplicas = STEP_MS("replicas");
  s.clearTranslucentBuckets = STEP("buckets");
  s.updatePaletteCycle = STEP("palette cycle");
  s.countDownHudTimer = STEP_MS_S("hud timer");
  s.updateCountdown = [](float) { steps.push_back("countdown"); };
  s.updatePaletteEffects = STEP_MS("palette effects");
  s.updateEffectObjects = STEP_MS_S("effects");
  s.updateAnimations = STEP_MS_S("animations");
  s.updateAnimatedTextures = STEP_MS_S("textures");
  s.updateDecals = STEP_MS_S("decals");
  s.updateCamera = STEP_MS_S("camera");
  s.updateObjectLists = STEP_MS_S("object lists");
  s.updateClosingSequence = STEP_MS("closing");
  s.endSoundFrame = STEP("end sound");
  s.beginSoundFrame = STEP("begin sound");
  s.renderFrame = STEP("render");
#undef STEP
#undef STEP_MS
#undef STEP_MS_S
  net::SetClientServices(s);
  core::SetMainLoopRunning(true);
  core::SetGameState(core::kGameStateRunning);
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  net::ClientFrame(20, 0.02f);
  const std::vector<std::string> inGame = {
      "pump",      "sound mode", "shake",       "debris",          "spawn load", "flip",       "replicas",
      "buckets",   "palette cycle", "hud timer", "countdown",      "palette effects", "effects", "animations",
      "textures",  "decals",     "camera",      "object lists",    "closing",    "end sound",  "begin sound",
      "render"};
  EXPECT_EQ(steps, inGame);
  EXPECT_EQ(net::GetLastFrameTime(), 20);
  EXPECT_EQ(net::GetClientFrameCounter(), 1);

  // In the menus with the world paused: the menu first, no game steps.
  steps.clear();
  core::SetSwitch(core::kSwitchInputToMenus, 1);
  core::SetWorldPaused();
  net::ClientFrame(20, 0.02f);
  const std::vector<std::string> inMenus = {"captured keys", "menu",   "pump",      "sound mode", "palette effects",
                                            "closing",       "end sound", "begin sound", "render"};
  EXPECT_EQ(steps, inMenus);

  // A quit seen by the pump ends the frame there.
  steps.clear();
  core::SetMainLoopRunning(false);
  net::ClientFrame(20, 0.02f);
  EXPECT_EQ(steps, (std::vector<std::string>{"captured keys", "menu", "pump"}));
  EXPECT_EQ(net::GetClientFrameCounter(), 2);
}

// Every game frame drops what the world update filed into the world tree at
// level 2 in the last frame, in the tree the update files into: sprites
// filed there each frame never pile up.
class ClientTreeTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    core::ResetAppStateForTests();
    net::ResetClientForTests();
    world::ResetWorldUpdateServices();
  }
  void TearDown() override {
    gTree = nullptr;
    world::ResetWorldUpdateServices();
    net::ResetClientForTests();
    core::ResetAppStateForTests();
    WorldTest::TearDown();
  }
  static inline world::BspOwner* gTree = nullptr;
};

TEST_F(ClientTreeTest, GameFrameDropsTheLastFramesFiledMeshesFromTheTreeTheUpdateFilesInto) {
  world::BspOwner tree;
  auto floor = worldtest::MakeMesh({worldtest::SquareZ(0, 0, 8, 0)});
  auto sprite = worldtest::MakeMesh({worldtest::SquareZ(2, 2, 1, 1)});
  tree.InsertMeshAtLevel(0, floor.get(), 0);
  gTree = &tree;
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  w.clientWorldBsp = [] { return gTree; };
  world::SetWorldUpdateServices(w);
  core::SetMainLoopRunning(true);
  core::SetGameState(core::kGameStateRunning);
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  for (int frame = 0; frame < 3; ++frame) {
    tree.InsertMeshAtLevel(2, sprite.get(), 0);
    ASSERT_EQ(tree.Root()->GetHighestLevel(), 2);
    net::ClientFrame(20, 0.02f);
    EXPECT_EQ(tree.Root()->GetHighestLevel(), 0) << "frame " << frame;
    EXPECT_EQ(tree.Root()->front, nullptr) << "frame " << frame;
  }
}

// What the client made for itself goes with it; objects of other lists stay.
TEST_F(ClientTest, ShutdownDeletesTheEffectsMadeOnThisClient) {
  struct Probe : core::NamedNode {
    explicit Probe(bool* gone) : gone(gone) {}
    ~Probe() override { *gone = true; }
    bool* gone;
  };
  core::ResetObjectListsForTests();
  bool effectGone = false, removedGone = false;
  auto* effect = new Probe(&effectGone);
  auto* removed = new Probe(&removedGone);
  effect->AttachToList(core::DefaultObjectList(core::kListClientObjects));
  removed->AttachToList(core::DefaultObjectList(1));
  net::InitClient();
  net::ShutdownClient();
  EXPECT_TRUE(effectGone);
  EXPECT_TRUE(core::DefaultObjectList(core::kListClientObjects)->IsEmpty());
  EXPECT_FALSE(removedGone);
  delete removed;
  core::ResetObjectListsForTests();
}

TEST_F(ClientTest, AngleWordsWrapThroughAnInteger) {
  struct Case {
    float radians;
    uint16_t word;
  };
  const float twoPi = 6.28318530717958647692f;
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 10432},
      {-1.0f, static_cast<uint16_t>(static_cast<int>((twoPi - 1.0) * 10432.0) & 0xFFFF)},
      // Just below 2 pi the product is past 65535: the word wraps, it is
      // never a float converted out of range.
      {twoPi - 1e-6f, static_cast<uint16_t>(static_cast<int64_t>((twoPi - 1e-6f) * 10432.0) & 0xFFFF)},
      {twoPi + 1.0f, 10432},
      {NAN, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(net::AngleWord(c.radians), c.word, 1) << c.radians;
}

TEST_F(ClientTest, ControlsMessageCarriesSlotRecordZoomAndAngles) {
  net::ClientServices s;
  s.cameraZoom = [] { return 10.0f; };
  s.viewPitch = [] { return -0.5f; };
  s.viewYaw = [] { return 2.0f; };
  net::SetClientServices(s);
  net::SetLocalPlayerSlot(0x13, 0);  // only the low four bits travel
  core::PlayerInput& r = net::GetPlayerInput();
  r.flags[0] = 1;
  r.flags[13] = 1;
  r.selection = 101;
  r.axes[2] = 400;
  uint8_t m[36];
  net::BuildClientInput(m);
  net::NetMessageHeader h = net::ReadNetMessageHeader(m);
  EXPECT_EQ(h.address, 0);
  EXPECT_EQ(h.length, 36);
  EXPECT_EQ(h.kind, net::kMsgPlayerInput);
  EXPECT_TRUE(h.unreliable);
  EXPECT_EQ(net::GetU32(m + 4), 3u);
  EXPECT_EQ(net::GetU32(m + 8), (1u << 0) | (1u << 13));
  EXPECT_EQ(m[12], 101);
  EXPECT_EQ(m[13], 42) << "zoom x 4.25";
  EXPECT_EQ(net::GetU16(m + 18), 400);
  EXPECT_EQ(net::GetU16(m + 30), 20864) << "the yaw comes first";
  EXPECT_EQ(net::GetU16(m + 32), net::AngleWord(-0.5f)) << "the pitch after it";
  EXPECT_EQ(net::GetU16(m + 34), 0);
}

TEST_F(ClientTest, RequestChainsDeleteEveryLevelThroughItsOwnDestructor) {
  net::DeleteRequestChain(nullptr);
  auto* c = new net::RequestNodeC(1, 0x100, core::PackedName::FromText("yard"), 3);
  c->records = new net::RequestRecord{new net::RequestRecord{}};
  auto* b = new net::RequestNodeB(2, 0x101, core::PackedName::FromText("works"));
  auto* p = new net::PeerRequest(0x2000);
  auto* plain = new net::RequestNode(1, 7);
  c->next = b;
  b->next = p;
  p->next = plain;
  EXPECT_EQ(p->kind, net::kPeerRequestKind);
  EXPECT_TRUE(p->name.IsEmpty());
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->value, 3);
  // The sanitizer build finds a leaked record or a node freed as its base.
  net::DeleteRequestChain(c);
}

class ClientPolygonTest : public worldtest::WorldTest {};

TEST_F(ClientPolygonTest, ReadsItsExtrasAndSavesAsAPlainPolygon) {
  using worldtest::AppendFloat;
  using worldtest::AppendInt;
  using worldtest::AppendVec;
  // A plain polygon's record under the client polygon's id, then the extras.
  world::Polygon plain;
  plain.AllocVertices(3);
  for (int i = 0; i < 3; ++i) plain.SetVertexIndex(i, i);
  plain.SetPlane(core::Vec3(0, 0, 1), -2.0f);
  const worldtest::Bytes plainBytes = WriteBytes([&](core::Stream& st) { st.WriteObject(&plain); });
  const size_t classAt = worldtest::Header(93).size() + 4;
  worldtest::Bytes b = plainBytes;
  net::PutI32(b.data() + classAt, net::kClientPolygonClassId);
  const worldtest::Bytes expected = b;
  AppendVec(b, 1.5f, -2.5f, 3.5f);
  AppendFloat(b, 0.75f);
  AppendInt(b, 4242);

  auto s = ReadStream(b);
  world::Polygon* raw = nullptr;
  ASSERT_TRUE(s->ReadObjectAs<world::Polygon>(&raw));
  std::unique_ptr<world::Polygon> p(raw);
  ASSERT_TRUE(core::ClassRegistry::IsExactly(p.get(), net::kClientPolygonClassId));
  auto* cp = static_cast<net::ClientPolygon*>(p.get());
  EXPECT_FLOAT_EQ(cp->Extra().y, -2.5f);
  EXPECT_FLOAT_EQ(cp->ExtraValue(), 0.75f);
  EXPECT_FLOAT_EQ(cp->PlaneD(), -2.0f);
  EXPECT_EQ(cp->VertexCount(), 3);
  int32_t after = 0;
  EXPECT_TRUE(s->ReadInt(&after));
  EXPECT_EQ(after, 4242) << "the record took exactly its bytes";

  // Saved, it is the plain polygon's record under its own class id.
  worldtest::Bytes saved = WriteBytes([&](core::Stream& st) { st.WriteObject(cp); });
  EXPECT_EQ(saved, expected);

  // Cut inside the extras: refused.
  worldtest::Bytes cut(b.begin(), b.end() - 10);
  EXPECT_EQ(ReadOne<world::Polygon>(cut), nullptr);
}

}  // namespace
