// The sample world's creatures as a player meets them: a new game started
// from the menu ('g' 's' 'n' 'y') makes the host start the guards'
// territory, whose tables put the yard's critters and weak creatures into
// the yard and the works' guards and patrols into the works once that zone
// is live (until then they wait with the territory). Headless, in simulated
// time. In a binary of its own: a second game run in the same process
// after creatures have fought does not come back (state the first run
// leaves behind), so it must not share a process with the other runs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/game_main.h"
#include "app/app_fixture.h"
#include "core/class_registry.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/match_controller.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace {

namespace fs = std::filesystem;

// Actors by class id, with the zone each belongs to.
using Census = std::map<int, std::vector<std::string>>;

void CountActors(core::ObjectList* list, Census* census) {
  if (!list) return;
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    if (!core::ClassRegistry::IsKindOf(n, game::kActorClassId)) continue;
    auto* a = static_cast<game::Actor*>(n);
    (*census)[a->GetClassInfo()->classId].push_back(a->zoneName.ToString());
  }
}

int CountOf(const Census& c, std::initializer_list<int> ids) {
  int n = 0;
  for (int id : ids) {
    auto it = c.find(id);
    if (it != c.end()) n += static_cast<int>(it->second.size());
  }
  return n;
}

class SampleCreaturesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::ResetObjectListsForTests();
    for (const char* dir : {"zones", "worldbsp", "misc", "images", "palettes", "textures", "sprites", "csprites",
                            "gamevars", "paths", "wiring", "sound", "protos", "props"}) {
      const fs::path from = fs::path(GAME_SAMPLE_DIR) / dir;
      if (fs::exists(from)) fs::copy(from, dir_ / dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::copy_file(fs::path(GAME_SAMPLE_DIR) / "start.inf", dir_ / "start.inf");
    giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    self_ = this;
    app::SetFrameObserverForTests([](int, float) { self_->Frame(); });
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    self_ = nullptr;
    AppTest::TearDown();
  }

  void Close() {
    platform::Event e;
    e.type = platform::EventType::kClose;
    display_.PushEvent(e);
    done_ = true;
  }

  void Frame() {
    if (done_) return;
    ++frame_;
    if (std::chrono::steady_clock::now() > giveUpAt_) {
      gaveUp_ = true;
      Close();
      return;
    }
    if (frame_ == 3) {
      for (char c : {'g', 's', 'n', 'y'}) {
        platform::Event e;
        e.type = platform::EventType::kChar;
        e.character = static_cast<unsigned char>(c);
        display_.PushEvent(e);
      }
      return;
    }
    if (frame_ < 3) return;
    world::Zone* yard = world::GetCurrentZone();
    if (!inGame_) {
      if (core::GetGameState() != core::kGameStateRunning || !yard || !yard->IsLoaded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      inGame_ = true;
      inGameFrame_ = frame_;
      return;
    }
    // Some seconds of play: the territory's first frames bring its units in,
    // and they are still there.
    if (frame_ == inGameFrame_ + 60) {
      CountActors(yard->GetMemberList(), &yard_);
      game::MatchController* guards = nullptr;
      core::ObjectList* controllers = game::MatchControllerList();
      for (core::NamedNode* n = controllers->FirstMember(); n; n = controllers->MemberAfter(n)) {
        if (n->Name() && std::string(n->Name()) == "guards") guards = static_cast<game::MatchController*>(n);
      }
      guardsStarted_ = guards != nullptr;
      if (guards) CountActors(guards->Units(), &waiting_);
      works_ = world::FindOrLoadZone("works", false);
      if (works_ && works_->IsLoaded()) CountActors(works_->GetMemberList(), &inWorks_);
      Close();
    }
  }

  static SampleCreaturesTest* self_;
  std::chrono::steady_clock::time_point giveUpAt_;
  int frame_ = 0;
  int inGameFrame_ = 0;
  bool inGame_ = false, done_ = false, gaveUp_ = false, guardsStarted_ = false;
  world::Zone* works_ = nullptr;
  Census yard_, waiting_, inWorks_;
};
SampleCreaturesTest* SampleCreaturesTest::self_ = nullptr;

TEST_F(SampleCreaturesTest, ANewGameFillsTheYardAndTheWorks) {
  EXPECT_EQ(app::RunGame("game -log", &display_), app::kExitNormal);
  ASSERT_FALSE(gaveUp_);
  ASSERT_TRUE(inGame_);
  EXPECT_TRUE(HasLine("match controller guards starts"));
  ASSERT_TRUE(guardsStarted_) << "the yard's graph names the guards' territory";
  // The yard: critters that wander, critters that run, weak creatures, all
  // of the yard and none waiting with the territory.
  EXPECT_GE(CountOf(yard_, {game::kWanderingCreatureClassId}), 1);
  EXPECT_GE(CountOf(yard_, {game::kFleeingCreatureClassId}), 1);
  EXPECT_EQ(CountOf(yard_, {game::kCreatureClassId}), 2);
  for (const auto& [id, zones] : yard_) {
    for (const std::string& z : zones) EXPECT_EQ(z, "yard") << id;
  }
  for (const auto& [id, zones] : waiting_) {
    for (const std::string& z : zones) EXPECT_NE(z, "yard") << id << " waits though the yard is live";
  }
  // The works: a gunner and a launcher creature at least, a route unit
  // patrolling, in the works when it is live, else waiting for it.
  Census works = inWorks_;
  for (const auto& [id, zones] : waiting_) {
    for (const std::string& z : zones) {
      if (z == "works") works[id].push_back(z);
    }
  }
  EXPECT_GE(CountOf(works, {game::kBurstCreatureClassId}), 1);
  EXPECT_GE(CountOf(works, {game::kTwoLauncherCreatureClassId}), 1);
  EXPECT_GE(CountOf(works, {game::kActorVariantClassId}), 1);
  EXPECT_GE(CountOf(works, {game::kBurstCreatureClassId, game::kTwoLauncherCreatureClassId,
                            game::kRocketCreatureClassId, game::kAimingCreatureClassId}),
            3);
  for (const std::string& l : lines_) {
    EXPECT_EQ(l.find("spawn table"), std::string::npos) << l;
    EXPECT_EQ(l.find("no patrol path"), std::string::npos) << l;
    EXPECT_EQ(l.find("match controller guards:"), std::string::npos) << l;
  }
}

}  // namespace
