// The view camera: angle smoothing across the seam, the snap, the share a
// 100 ms frame closes, the wall pull-in and a grazing hit, the zoom states
// and their sounds, death cancelling the zoom, the shake's reach and decay,
// the kind-47 message both ways, and the listener read from another thread
// while the camera moves.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/player_input.h"
#include "core/random.h"
#include "net/client.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/object_records.h"
#include "player/camera.h"
#include "render/net_avatar.h"

namespace {

using core::Vec3;
using player::Camera;

struct Wall {
  bool on = false;
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 0, 1};
  int flag = -1;  // only traces with this flag hit (-1: every trace)
};
Wall gWall;
std::vector<int> gSounds;
std::vector<float> gFovs;
Vec3 gViewPosition, gViewForward;

bool FakeTrace(const Vec3&, const Vec3&, int flag, Vec3* hit, Vec3* normal) {
  if (!gWall.on || (gWall.flag >= 0 && flag != gWall.flag)) return false;
  *hit = gWall.point;
  *normal = gWall.normal;
  return true;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gWall = Wall{};
    gSounds.clear();
    gFovs.clear();
    player::CameraServices s;
    s.trace = &FakeTrace;
    s.noteSound = [](int32_t id, float) { gSounds.push_back(id); };
    s.setFieldOfView = [](float d) { gFovs.push_back(d); };
    s.setupSecondViewFrustum = [](float) {};
    s.setView = [](const Vec3& p, const Vec3& f, const Vec3&) {
      gViewPosition = p;
      gViewForward = f;
    };
    s.cameraFlag = [] { return false; };
    s.zoomLimit = [] { return 15.0f; };
    player::SetCameraServices(s);
    player::GetZoomState() = player::ZoomState{};
    player::ResetCameraShake();
    player::DecayCameraShake(1000.0f);
    SetState(Vec3(0, 0, 10), 0.0f, 0.0f, 0);
    camera.Init(&input, &avatar);
  }
  void TearDown() override { player::ResetCameraServices(); }

  // The own-state record as the host would send it.
  void SetState(const Vec3& position, float yaw, float pitch, uint8_t stateByte) {
    uint8_t* r = avatar.GetBackState();
    std::memset(r, 0, render::kOwnStateSize);
    net::PackPosition(position, r);
    net::PutU16(r + 20, net::AngleWord(yaw));
    net::PutU16(r + 22, net::AngleWord(pitch));
    r[16] = stateByte;
    avatar.MarkStateReceived();
    avatar.FlipState();
    avatar.SetPosition(position);
  }

  core::PlayerInput input;
  render::NetAvatar avatar;
  Camera camera;
};

TEST_F(CameraTest, SmoothingTableClosesTheShareOfItsFrameTime) {
  EXPECT_FLOAT_EQ(player::CameraSmoothing(0), 0.0f);
  EXPECT_NEAR(player::CameraSmoothing(100), 1.0f - std::exp(-0.9f), 1e-6);
  EXPECT_NEAR(player::CameraSmoothing(100), 0.593, 0.001);
  // Frame times outside 0..100 read the table's ends.
  EXPECT_FLOAT_EQ(player::CameraSmoothing(-5), 0.0f);
  EXPECT_FLOAT_EQ(player::CameraSmoothing(500), player::CameraSmoothing(100));
}

TEST_F(CameraTest, YawTakesTheShortWayAcrossTheSeamAndSmallDifferencesSnap) {
  struct Case {
    float from, target;
    int ms;
    float expected;
  } cases[] = {
      // From 6.2 to 0.1 is +0.18318 the short way, wrapped past 2 pi.
      {6.2f, 0.1f, 100, std::fmod(6.2f + 0.18318f * player::CameraSmoothing(100), 6.28318f)},
      // From 0.1 to 6.2 goes down through 0 and wraps up.
      {0.1f, 6.2f, 100, 0.1f - 0.18318f * player::CameraSmoothing(100) + 6.28318f},
      {1.0f, 2.0f, 100, 1.0f + player::CameraSmoothing(100)},
      {1.0f, 1.009f, 16, 1.009f},
  };
  for (const Case& c : cases) {
    SetState(Vec3(0, 0, 10), c.target, 0.0f, 0);
    camera.yaw = c.from;
    camera.Update(c.ms, c.ms / 1000.0f);
    EXPECT_NEAR(camera.yaw, c.expected, 2e-4) << c.from << " -> " << c.target;
  }
}

TEST_F(CameraTest, PitchSnapsWithinAHundredthAndOtherwiseCloses59PercentIn100ms) {
  SetState(Vec3(0, 0, 10), 0.0f, 0.5f, 0);
  const float target = 0.5f - player::kCameraDefaultTilt;
  camera.pitch = 0.0f;
  camera.Update(100, 0.1f);
  EXPECT_NEAR(camera.pitch, target * (1.0f - std::exp(-0.9f)), 1e-4);
  camera.pitch = target - 0.009f;
  camera.Update(100, 0.1f);
  EXPECT_FLOAT_EQ(camera.pitch, target);
  // The avatar carries the angles sent to the host, before the tilt.
  EXPECT_NEAR(avatar.viewPitch, 0.5f, 1e-3);
}

TEST_F(CameraTest, DeepFallTurnsTheViewStraightDown) {
  SetState(Vec3(0, 0, -600), 0.0f, 0.3f, 0);
  camera.Update(16, 0.016f);
  EXPECT_NEAR(avatar.viewPitch, -1.570796f, 1e-4);
  SetState(Vec3(0, 0, -450), 0.0f, 0.0f, 0);
  camera.Update(16, 0.016f);
  EXPECT_NEAR(avatar.viewPitch, -1.570796f * 0.5f, 1e-3);
}

TEST_F(CameraTest, WallBetweenPivotAndEyePullsTheEyeOneUnitOffTheWall) {
  // Looking along +y the eye sits behind the pivot at -y; a wall facing +y
  // at y = -2 stands between.
  SetState(Vec3(0, 0, 10), 0.0f, player::kCameraDefaultTilt, 0);
  camera.pitch = 0.0f;
  gWall.on = true;
  gWall.flag = 1;
  const Vec3 pivot = camera.GetPivot();
  gWall.point = Vec3(pivot.x, pivot.y - 2.0f, pivot.z);
  gWall.normal = Vec3(0, 1, 0);
  camera.Update(100, 0.1f);
  EXPECT_NEAR(camera.position.y, pivot.y - 1.0f, 1e-4);
  EXPECT_NEAR(camera.position.z, pivot.z, 1e-4);
  EXPECT_NEAR(gViewPosition.y, camera.position.y, 1e-6);

  // A grazing wall (n . v below 1) puts the eye on the pivot.
  gWall.normal = Vec3(1, 0, 0);
  camera.Update(100, 0.1f);
  EXPECT_NEAR(camera.position.y, pivot.y, 1e-4);
  EXPECT_NEAR(camera.position.x, pivot.x, 1e-4);
  // So does a hit within one unit of the pivot.
  gWall.normal = Vec3(0, 1, 0);
  gWall.point = Vec3(pivot.x, pivot.y - 0.5f, pivot.z);
  camera.Update(100, 0.1f);
  EXPECT_NEAR(camera.position.y, pivot.y, 1e-4);
}

TEST_F(CameraTest, ZoomStatesPlayTheirSounds) {
  input.flags[player::kFlagZoomIn] = 1;
  camera.Update(10, 0.01f);
  EXPECT_FLOAT_EQ(camera.zoom, player::kCameraZoomStart);
  EXPECT_FLOAT_EQ(camera.distance, player::kCameraZoomedDistance);
  EXPECT_NE(camera.zoom, 0.0f);
  ASSERT_EQ(gSounds, std::vector<int>{player::kSoundZoomMotor});
  // Held, the zoom speeds up: each frame adds its time to the step.
  camera.Update(10, 0.01f);
  EXPECT_NEAR(camera.zoom, player::kCameraZoomStart - 0.2f, 1e-4);
  for (int i = 0; i < 200; ++i) camera.Update(50, 0.05f);
  EXPECT_FLOAT_EQ(camera.zoom, 15.0f);
  // Reaching the limit stops the motor once.
  EXPECT_EQ(gSounds, (std::vector<int>{player::kSoundZoomMotor, player::kSoundZoomStop}));
  EXPECT_FLOAT_EQ(gFovs.back(), 15.0f);
  // Released: held at the reached value.
  input.flags[player::kFlagZoomIn] = 0;
  camera.Update(10, 0.01f);
  EXPECT_FLOAT_EQ(camera.zoom, 15.0f);
  // Zooming out runs the motor up to the start value, then unzooms.
  gSounds.clear();
  input.flags[player::kFlagZoomOut] = 1;
  for (int i = 0; i < 100 && camera.zoom != 0.0f; ++i) camera.Update(50, 0.05f);
  EXPECT_FLOAT_EQ(camera.zoom, 0.0f);
  EXPECT_FLOAT_EQ(camera.distance, player::kCameraDefaultDistance);
  EXPECT_FLOAT_EQ(gFovs.back(), 60.0f);
  EXPECT_EQ(gSounds, (std::vector<int>{player::kSoundZoomMotor, player::kSoundZoomStop}));
}

TEST_F(CameraTest, BothZoomFlagsCancelAndDeathForcesTheCancel) {
  input.flags[player::kFlagZoomIn] = 1;
  camera.Update(10, 0.01f);
  input.flags[player::kFlagZoomIn] = 0;
  camera.Update(10, 0.01f);  // releases: the motor stops
  gSounds.clear();
  input.flags[player::kFlagZoomIn] = input.flags[player::kFlagZoomOut] = 1;
  camera.Update(10, 0.01f);
  EXPECT_FLOAT_EQ(camera.zoom, 0.0f);
  EXPECT_EQ(gSounds, std::vector<int>{player::kSoundZoomCancel});
  EXPECT_FLOAT_EQ(gFovs.back(), 60.0f);

  input.flags[player::kFlagZoomOut] = 0;
  camera.Update(10, 0.01f);
  ASSERT_NE(camera.zoom, 0.0f);
  // A dead avatar (either life-state bit) cannot stay zoomed.
  for (uint8_t state : {uint8_t{1u << 6}, uint8_t{2u << 6}}) {
    input.flags[player::kFlagZoomIn] = 1;
    SetState(Vec3(0, 0, 10), 0.0f, 0.0f, 0);
    camera.Update(10, 0.01f);
    SetState(Vec3(0, 0, 10), 0.0f, 0.0f, state);
    camera.Update(10, 0.01f);
    EXPECT_FLOAT_EQ(camera.zoom, 0.0f);
    EXPECT_FLOAT_EQ(gFovs.back(), 60.0f);
  }
}

TEST_F(CameraTest, LookControlsMoveTheOffsetWithinItsLimits) {
  input.flags[player::kFlagLookUp] = 1;
  input.axes[player::kAxisLookUp] = 65535;
  camera.Update(10, 0.01f);
  EXPECT_NEAR(camera.lookOffset, 65535 * 2.28e-6f, 1e-6);
  for (int i = 0; i < 100; ++i) camera.Update(10, 0.01f);
  EXPECT_FLOAT_EQ(camera.lookOffset, 3.1f);
}

TEST(CameraShake, ReachIsStrengthMinusSquaredDistanceOverRadius) {
  struct Case {
    float strength, d2, radius;
    int expected;
  } cases[] = {
      {1.0f, 0.0f, 1.0f, 255},
      {1.0f, 199.0f * 199.0f, 1.0f, static_cast<int>((1.0f - 199.0f * 199.0f / 40000.0f) * 255.0f)},
      {1.0f, 200.0f * 200.0f, 1.0f, -1},  // exactly at the edge: nothing
      {0.375f, 0.0f, 3.0f, 95},
      {1.0f, 0.0f, 0.0f, -1},  // a radius of 0 sends nothing
      {1.0f, 0.0f, -2.0f, -1},
      {NAN, 0.0f, 1.0f, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(player::CameraShakeByte(c.strength, c.d2, c.radius), c.expected) << c.d2 << " " << c.radius;
  }
}

TEST(CameraShake, TwoShakesKeepTheLargerAmplitudeAndTheNewerJitter) {
  core::SeedRandom(7);
  player::ResetCameraShake();
  player::DecayCameraShake(100.0f);
  player::StartCameraShake(1.0f);
  EXPECT_FLOAT_EQ(player::GetShakeState().amplitude, 2.0f);
  player::StartCameraShake(0.2f);
  EXPECT_FLOAT_EQ(player::GetShakeState().amplitude, 2.0f);
  EXPECT_FLOAT_EQ(player::GetShakeState().jitter, 0.07f);
  EXPECT_LE(std::fabs(player::GetCameraShakePitch()), 0.07f);
  // Each redraw flips the sign of the offset unless the draw forced it.
  for (int i = 0; i < 20; ++i) {
    player::DecayCameraShake(0.05f);
    EXPECT_LE(std::fabs(player::GetCameraShakePitch()), player::kShakeMaxJitter);
    EXPECT_LE(std::fabs(player::GetCameraShakeYaw()), player::kShakeMaxJitter);
  }
  player::DecayCameraShake(5.0f);
  EXPECT_FLOAT_EQ(player::GetCameraShakePitch(), 0.0f);
  EXPECT_FLOAT_EQ(player::GetShakeState().amplitude, 0.0f);
  EXPECT_FLOAT_EQ(player::GetShakeState().jitter, 0.25f);
}

TEST(CameraShake, Kind47IsTakenOnlyFromTheHostAndWhole) {
  player::InstallCameraServices();
  player::ResetCameraShake();
  player::DecayCameraShake(100.0f);
  uint8_t m[5] = {};
  net::WriteNetMessageHeader(m, {1, 5, net::kMsgCameraShake, false});
  m[4] = 255;
  net::ReceivedMessage r;
  r.data = m;
  r.length = 5;
  r.header = net::ReadNetMessageHeader(m);
  r.connectionIndex = 3;
  net::ClientDispatch(r);
  EXPECT_FLOAT_EQ(player::GetShakeState().amplitude, 0.0f);
  r.connectionIndex = 0;
  r.length = 4;
  net::ClientDispatch(r);
  EXPECT_FLOAT_EQ(player::GetShakeState().amplitude, 0.0f);
  r.length = 5;
  net::ClientDispatch(r);
  EXPECT_NEAR(player::GetShakeState().amplitude, 2.0f, 1e-5);
  player::DecayCameraShake(100.0f);
}

// The sound side reads the listener on its own thread every tick while the
// main thread moves the camera: every copy it takes is one whole position.
TEST_F(CameraTest, ListenerIsReadWholeFromAnotherThread) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      float p[3];
      player::GetLocalPlayerPosition(p);
      // Each published position has x = y = z.
      if (p[0] != p[1] || p[1] != p[2]) torn.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const float v = static_cast<float>(i % 97);
    avatar.SetPosition(Vec3(v, v, v));
    player::GetCamera().Init(&input, &avatar);
    player::PublishLocalPlayerPosition();
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  float p[3];
  player::GetCamera().Init(nullptr, nullptr);
  player::PublishLocalPlayerPosition();
  player::GetLocalPlayerPosition(p);
  EXPECT_EQ(p[0], 0.0f);
}

}  // namespace
