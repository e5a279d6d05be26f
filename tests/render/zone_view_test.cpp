// A zone of the sample world read on the loader thread names its textures
// there; they reach the card on the main thread, and its world is drawn
// with every face textured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <thread>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "render/frame_draw.h"
#include "render/palette.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/view.h"
#include "sample_zone_fixture.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/model_group.h"
#include "world/world_services.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world/world_update.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "render/frame_draw.h"
#include "render/net_effect.h"

namespace {

class ZoneViewTest : public render::testing::SampleZoneTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    StartSampleWorld();
    ASSERT_EQ(core::InitLoader(), 1);
  }
  void TearDown() override {
    core::StopLoader();
    world::RunDeferredCalls();
    world::SetClientWorldBsp(nullptr);
    StopSampleWorld();
    RenderTest::TearDown();
  }
};

TEST_F(ZoneViewTest, TheYardIsDrawnTexturedAfterLoadingOnTheLoaderThread) {
  world::Zone* zone = LoadZoneAndWait(sample::WorldZones()[0].name);
  ASSERT_NE(zone, nullptr);
  world::BspOwner* bsp = zone->GetWorldBsp();
  ASSERT_NE(bsp, nullptr);
  render::Texture* wall = render::FindOrLoadTexture("wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_NE(wall->CardRecord(), nullptr);
  EXPECT_GT(wall->RefCount(), 0);  // the zone's faces hold it

  world::SetClientWorldBsp(bsp);
  world::SetCurrentAreaMask(1);
  int stamp = 1;
  for (const core::Vec3& forward : {core::Vec3(1, 0, 0), core::Vec3(-1, 0, 0), core::Vec3(0, 1, 0)}) {
    render::SetViewCamera(sample::WorldAt(core::Vec3(6, 5, 1.7f)), forward, core::Vec3(0, 0, 1));
    render::SetViewFrameStamp(++stamp);
    render::UpdateViewPlanes();
    render::ClearFrameBuffer();
    render::ResetDrawnPolygonCount();
    render::RenderWorld();
    EXPECT_GT(render::DrawnPolygonCount(), 0);
    const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
    int missing = 0, black = 0;
    for (int i = 0; i < 640 * 480; ++i) {
      if (frame[i] == 0xFF00FFu) ++missing;
      if (frame[i] == 0) ++black;
    }
    EXPECT_EQ(missing, 0);
    // The portal to the next zone opens on nothing here (its zone is not drawn).
    if (forward.x <= 0.0f) {
      EXPECT_LT(black, 640 * 480 / 50);
    }
  }
}

// A creature's replica in front of the camera is drawn over the yard, where
// it stands: the client frame files the client's objects into the current
// world each frame.
TEST_F(ZoneViewTest, ACreatureReplicaIsDrawnInTheYard) {
  world::Zone* zone = LoadZoneAndWait(sample::WorldZones()[0].name);
  ASSERT_NE(zone, nullptr);
  world::BspOwner* bsp = zone->GetWorldBsp();
  ASSERT_NE(bsp, nullptr);
  render::InstallFrameDrawingServices();
  // The client's world-BSP owner as zone travel would hold it.
  static world::BspOwner* clientBsp = nullptr;
  clientBsp = bsp;
  world::WorldUpdateServices services = world::GetWorldUpdateServices();
  services.clientWorldBsp = [] { return clientBsp; };
  world::SetWorldUpdateServices(services);
  world::SetClientWorldBsp(bsp);
  world::SetCurrentAreaMask(1);
  auto draw = [&](int stamp) {
    render::SetViewCamera(sample::WorldAt(core::Vec3(16, 20, 3.2f)), core::Vec3(1, 0, 0), core::Vec3(0, 0, 1));
    render::SetViewFrameStamp(stamp);
    render::UpdateViewPlanes();
    world::UpdateObjectLists(16, 0.016f);
    render::ClearFrameBuffer();
    render::RenderWorld();
    const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
    return std::vector<uint32_t>(frame, frame + 640 * 480);
  };
  const std::vector<uint32_t> without = draw(2);
  std::vector<uint8_t> m(43, 0);
  net::WriteNetMessageHeader(m.data(), {0x0001, 43, net::kMsgDescribeNetEffectC, false});
  net::PutI32(m.data() + 4, 77);
  const char* name = "grunt";
  for (int i = 0; name[i]; ++i) m[10 + i] = static_cast<uint8_t>(name[i]);
  // 6.5 high, 16 texels of 0.40625 (byte 103), a sprite that faces the camera.
  m[18] = 104, m[19] = 41, m[20] = 103, m[21] = 1;
  net::PackPosition(sample::WorldAt(core::Vec3(24, 20, 3.0f)), m.data() + 32);
  net::ReceivedMessage r;
  r.data = m.data();
  r.length = 43;
  r.header = net::ReadNetMessageHeader(m.data());
  r.connectionIndex = 0;
  net::ClientDispatch(r);
  ASSERT_NE(net::FindReplica(77), nullptr);
  net::FlipReplicaStates();
  net::UpdateReplicas(16);
  const std::vector<uint32_t> with = draw(3);
  int changed = 0, left = 640, right = -1;
  for (size_t i = 0; i < with.size(); ++i) {
    if (with[i] == without[i]) continue;
    ++changed;
    left = std::min(left, static_cast<int>(i % 640));
    right = std::max(right, static_cast<int>(i % 640));
  }
  EXPECT_GT(changed, 100);
  // Straight ahead of the camera: the middle of the view.
  EXPECT_LT(left, 320);
  EXPECT_GT(right, 320);
  EXPECT_LT(right - left, 320);
  net::ClearReplicaTable();
}

// The yard is open to the sky: the backdrop zone is drawn wherever the
// yard's walls leave the view uncovered, in the backdrop palette's blues.
// Drawing it turns the table fog on for what follows; the fog starts far
// beyond the rooms, so the next frame of the yard is the same picture.
TEST_F(ZoneViewTest, TheSkyOverTheOpenYardAndNoFogInItsRooms) {
  ASSERT_EQ(render::CreatePalettes(), 1);
  world::Zone* zone = LoadZoneAndWait(sample::WorldZones()[0].name);
  ASSERT_NE(zone, nullptr);
  ASSERT_NE(LoadZoneAndWait(render::kBackdropZoneName), nullptr) << "the sample has a backdrop zone";
  world::SetClientWorldBsp(zone->GetWorldBsp());
  world::SetCurrentAreaMask(1);
  render::UseGamePalettes();
  int stamp = 1;
  auto frame = [&](const core::Vec3& forward, const core::Vec3& up) {
    render::SetViewCamera(sample::WorldAt(core::Vec3(40, 20, 3)), forward, up);
    render::SetViewFrameStamp(++stamp);
    render::DrawWorldFrame();
    const uint32_t* p = card_->ColorBuffer(platform::card::Buffer::kFront);
    return std::vector<uint32_t>(p, p + 640 * 480);
  };
  // Along the yard: the first frame's rooms are drawn without fog, the
  // second's with the fog the first frame's backdrop turned on; within the
  // rooms it adds nothing.
  (void)frame(core::Vec3(0, 1, 0), core::Vec3(0, 0, 1));  // installs the game palette for good
  card_->FogMode(platform::card::Fog::kDisable);
  const std::vector<uint32_t> along = frame(core::Vec3(1, 0, 0), core::Vec3(0, 0, 1));
  EXPECT_EQ(card_->State().fogMode, platform::card::Fog::kWithTable) << "fog on after the backdrop";
  const std::vector<uint32_t> again = frame(core::Vec3(1, 0, 0), core::Vec3(0, 0, 1));
  EXPECT_EQ(along, again);
  // Straight up: sky everywhere, blue rather than the rooms' purple.
  const std::vector<uint32_t> up = frame(core::Vec3(0, 0, 1), core::Vec3(0, 1, 0));
  int sky = 0;
  for (uint32_t c : up) {
    const int r = (c >> 16) & 255, b = c & 255;
    if (b > r + 30) ++sky;
  }
  EXPECT_GT(sky, 640 * 480 * 9 / 10);
  EXPECT_FALSE(Logged("no zone file"));
  world::SetClientWorldBsp(nullptr);
  render::FreePalettes();
}

}  // namespace
