// A zone of the sample world read on the loader thread names its textures
// there; they reach the card on the main thread, and its world is drawn
// with every face textured.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/loader.h"
#include "core/object_list.h"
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
    render::SetViewCamera(core::Vec3(6, 5, 1.7f), forward, core::Vec3(0, 0, 1));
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

}  // namespace
