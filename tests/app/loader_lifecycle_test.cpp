// The loader and the arena as the application frame runs them: the loader
// serves jobs while frames run, and is gone after a normal shut-down and after
// a start-up that failed once it was running.
#include <atomic>
#include <memory>

#include "app/game_main.h"
#include "app_fixture.h"
#include "core/loader.h"
#include "core/memory_arena.h"

namespace {

struct FlagObject : core::Loadable {
  core::LoadFlags flags;
  core::LoadFlags& GetLoadFlags() override { return flags; }
  const char* GetLoadName() const override { return "probe"; }
  const char* GetLoadClassName() const override { return "FlagObject"; }
};

struct RunJob : core::LoadJob {
  RunJob(FlagObject* o, std::atomic<int>* ranOnLoader) : LoadJob(o), ran_(ranOnLoader) {}
  void Run() override {
    if (core::IsLoaderThread()) (*ran_)++;
    Finish();
  }
  std::atomic<int>* ran_;
};

platform::HeadlessDisplay* frameDisplay = nullptr;
bool loaderSeenInFrame = false;
std::atomic<int> ranOnLoader{0};

void FirstFrameProbe(int, float) {
  static FlagObject probe;
  loaderSeenInFrame = core::IsLoaderRunning();
  core::QueueLoadJob(std::make_unique<RunJob>(&probe, &ranOnLoader));
  core::WaitUntilLoaded(&probe);
  platform::Event e;
  e.type = platform::EventType::kClose;
  frameDisplay->PushEvent(e);
}

class LoaderLifecycleTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    frameDisplay = &display_;
    loaderSeenInFrame = false;
    ranOnLoader = 0;
    app::SetFrameObserverForTests(FirstFrameProbe);
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    AppTest::TearDown();
  }
  int Run() { return app::RunGame("game -log", &display_); }
};

TEST_F(LoaderLifecycleTest, LoaderServesFramesAndStopsAtShutDown) {
  EXPECT_EQ(Run(), app::kExitNormal);
  EXPECT_TRUE(loaderSeenInFrame);
  EXPECT_EQ(ranOnLoader.load(), 1);
  EXPECT_FALSE(core::IsLoaderRunning());
  EXPECT_GT(core::GetArenaBudget(), core::GetSoundBudget());
  EXPECT_TRUE(core::GetMemoryArena().HasBlock());
}

TEST_F(LoaderLifecycleTest, FailedStartUpAfterTheLoaderStoppedIt) {
  app::SetInitFaultForTests(5);  // the group after the loader's
  EXPECT_EQ(Run(), app::kExitStartupFailed);
  EXPECT_FALSE(core::IsLoaderRunning());
}

}  // namespace
