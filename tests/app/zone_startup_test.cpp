// The sample world's zones as the program runs them: the first zone is
// loaded at start-up, another is loaded on demand while frames go on, and a
// zone file that cannot be read leaves the program running with the reason
// logged.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../../tools/make_sample/zone_part_samples.h"
#include "app/game_main.h"
#include "app_fixture.h"
#include "core/object_list.h"
#include "render/sprite_set.h"
#include "world/zone.h"

namespace {

platform::HeadlessDisplay* frameDisplay = nullptr;
int frames = 0;
bool firstLoaded = false;
bool firstHadTree = false;
bool secondLoaded = false;
bool propLookLoaded = false;
world::Zone* second = nullptr;
// The loader works in real time while the frames run in simulated time, so
// the wait for it is bounded by the wall clock, not by a count of frames that
// a loaded machine runs through before the loader gets its turn.
std::chrono::steady_clock::time_point giveUpAt;

void CloseWindow() {
  platform::Event e;
  e.type = platform::EventType::kClose;
  frameDisplay->PushEvent(e);
}

// Frame 1: the first zone is there; ask for the second. Later frames: run
// on until it is loaded (the deferred calls run in every frame), then close.
void ZoneFrameProbe(int, float) {
  ++frames;
  if (frames == 1) {
    world::Zone* first = world::FindOrLoadZone("yard", false);
    firstLoaded = first && first->IsLoaded();
    firstHadTree = firstLoaded && first->WorldBspNoWait() != nullptr;
    second = world::FindOrLoadZone("works", true);
    if (!second) CloseWindow();
    giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    return;
  }
  if (second && second->IsLoaded()) {
    secondLoaded = true;
    // Loaded with the zones, as their preload sets name it: props load no
    // sprite set themselves.
    propLookLoaded = true;
    for (const char* look : sample::kSamplePropLooks) {
      propLookLoaded = propLookLoaded && render::FindOrLoadSpriteSet(look, 1) != nullptr;
    }
    CloseWindow();
  } else if (std::chrono::steady_clock::now() > giveUpAt) {
    CloseWindow();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class ZoneStartupTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::ResetObjectListsForTests();  // a run before this one destroyed them
    namespace fs = std::filesystem;
    for (const char* dir : {"zones", "worldbsp", "misc", "sprites", "csprites"}) {
      fs::copy(fs::path(GAME_SAMPLE_DIR) / dir, dir_ / dir, fs::copy_options::recursive);
    }
    frameDisplay = &display_;
    frames = 0;
    firstLoaded = firstHadTree = secondLoaded = propLookLoaded = false;
    second = nullptr;
    app::SetFrameObserverForTests(ZoneFrameProbe);
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    AppTest::TearDown();
  }
  int Run() { return app::RunGame("game -log", &display_); }
};

TEST_F(ZoneStartupTest, FirstZoneAtStartUpOthersOnDemand) {
  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_TRUE(firstLoaded);
  EXPECT_TRUE(firstHadTree);
  EXPECT_TRUE(secondLoaded);
  EXPECT_TRUE(propLookLoaded) << "the zones' preload sets load the props' look";
  EXPECT_GE(frames, 2);
}

TEST_F(ZoneStartupTest, EverySpriteSetTheStartUpLoadsIsInTheSampleWorld) {
  render::ResetSpriteSetMissLog();
  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_TRUE(HasLine("start-up stage: frame loop"));
  EXPECT_FALSE(HasLine("is in neither sprite-set source"));
  EXPECT_EQ(render::SpriteSetMissCount(), 0);
}

TEST_F(ZoneStartupTest, UnreadableZoneFileLeavesTheProgramRunning) {
  std::filesystem::resize_file(dir_ / "zones" / "works.zon", 40);
  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_TRUE(firstLoaded);
  EXPECT_TRUE(secondLoaded);  // loaded, empty
  EXPECT_TRUE(HasLine("could not be read"));
}

}  // namespace
