// The sample world's creatures as a player meets them: a new game started
// from the menu ('g' 's' 'n' 'y') makes the host start the guards'
// territory, whose tables put the yard's critters and runners into the yard
// and the works' guards and patrols into the works once that zone is live
// (until then they wait with the territory). Every creature of the yard
// reaches the player's own client as a replica of its look, where the host
// holds it. Then the player goes back to the menu and starts a new game in
// the same process, which plays on just as the first. Headless, in simulated
// time.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/game_main.h"
#include "core/class_registry.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/class_ids.h"
#include "game/match_controller.h"
#include "net/replica.h"
#include "render/anim_player.h"
#include "render/net_effect.h"
#include "render/sprite_set.h"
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

const char* SetNameOf(core::NamedNode* player) {
  if (!player || !core::ClassRegistry::IsKindOf(player, render::kAnimPlayerClassId)) return nullptr;
  render::SpriteSet* set = static_cast<render::AnimPlayer*>(player)->GetSpriteSet();
  return set ? set->Name() : nullptr;
}

// What the client shows of one host creature.
struct Seen {
  int classId = 0;
  std::string hostLook, clientLook;
  float distance = -1.0f;  // host to replica; -1 when there is no replica
};

// Every creature of the zone, with its replica on this machine's client.
std::vector<Seen> CompareWithClient(world::Zone* zone) {
  std::vector<Seen> out;
  core::ObjectList* members = zone->GetMemberList();
  for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
    if (!core::ClassRegistry::IsKindOf(n, game::kActorClassId)) continue;
    auto* a = static_cast<game::Actor*>(n);
    Seen s;
    s.classId = a->GetClassInfo()->classId;
    const char* look = SetNameOf(a->GetAnimPlayer());
    s.hostLook = look ? look : "";
    net::Replica* r = net::FindReplica(a->GetNetId());
    if (r && core::ClassRegistry::IsExactly(r, net::kNetEffectCClassId) && r->List() == net::ClientObjectList()) {
      auto* c = static_cast<render::NetEffectC*>(r);
      const char* clientLook = c->Player() && c->Player()->GetSpriteSet() ? c->Player()->GetSpriteSet()->Name() : nullptr;
      s.clientLook = clientLook ? clientLook : "";
      const core::Vec3 d(r->Position().x - a->Position().x, r->Position().y - a->Position().y,
                         r->Position().z - a->Position().z);
      s.distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    out.push_back(s);
  }
  return out;
}

class SampleCreaturesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::ResetObjectListsForTests();
    CopySampleGame();
    giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    self_ = this;
    ObserveFrames();
  }
  static void ObserveFrames() {
    app::SetFrameObserverForTests([](int, float) { self_->Frame(); });
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    self_ = nullptr;
    AppTest::TearDown();
  }

  void Push(const platform::Event& e) { display_.PushEvent(e); }
  void PushChars(const char* text) {
    for (const char* c = text; *c; ++c) {
      platform::Event e;
      e.type = platform::EventType::kChar;
      e.character = static_cast<unsigned char>(*c);
      Push(e);
    }
  }
  void PushEscape() {
    platform::Event e;
    e.type = platform::EventType::kKeyDown;
    e.scancode = 1;
    Push(e);
    e.type = platform::EventType::kKeyUp;
    Push(e);
  }
  void Close() {
    platform::Event e;
    e.type = platform::EventType::kClose;
    Push(e);
    done_ = true;
  }

  // One game: `started` once the yard is live, then some seconds of play.
  struct Game {
    int startedAt = -1;
    Census yard, waiting, inWorks;
    bool guardsStarted = false;
    std::vector<Seen> shown;
    int runnersLeft = -1;
    int propsBefore = -1, propsAfter = -1;
  };

  static int CountProps(world::Zone* zone) {
    int n = 0;
    core::ObjectList* members = zone->GetMemberList();
    for (core::NamedNode* m = members->FirstMember(); m; m = members->MemberAfter(m)) {
      if (core::ClassRegistry::IsKindOf(m, game::kPropClassId)) ++n;
    }
    return n;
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
      PushChars("gsny");
      return;
    }
    if (frame_ < 3) return;
    Game& g = games_[current_];
    world::Zone* yard = world::GetCurrentZone();
    if (g.startedAt < 0) {
      if (core::GetGameState() != core::kGameStateRunning || !yard || !yard->IsLoaded() ||
          std::string(yard->GetNameId().ToString()) != "yard") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      g.startedAt = frame_;
      return;
    }
    // Simulated time: 16 ms a frame from here on.
    clock_.AdvanceMs(16);
    const int t = frame_ - g.startedAt;
    if (t == 60) {
      CountActors(yard->GetMemberList(), &g.yard);
      game::MatchController* guards = nullptr;
      core::ObjectList* controllers = game::MatchControllerList();
      for (core::NamedNode* n = controllers->FirstMember(); n; n = controllers->MemberAfter(n)) {
        if (n->Name() && std::string(n->Name()) == "guards") guards = static_cast<game::MatchController*>(n);
      }
      g.guardsStarted = guards != nullptr;
      if (guards) CountActors(guards->Units(), &g.waiting);
      world::Zone* works = world::FindOrLoadZone("works", false);
      if (works && works->IsLoaded()) CountActors(works->GetMemberList(), &g.inWorks);
    }
    // Over three seconds in: every creature has sent its state more than once.
    if (t == 200) {
      g.shown = CompareWithClient(yard);
      g.runnersLeft = 0;
      game::Actor* runner = nullptr;
      core::ObjectList* members = yard->GetMemberList();
      for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
        if (!core::ClassRegistry::IsKindOf(n, game::kFleeingCreatureClassId)) continue;
        ++g.runnersLeft;
        runner = static_cast<game::Actor*>(n);
      }
      // A runner that dies drops its item into the yard.
      g.propsBefore = CountProps(yard);
      if (runner) runner->Die(0);
    }
    if (t == 201) g.propsAfter = CountProps(yard);
    if (t == 210) {
      if (current_ + 1 < lastGame_) {
        // Back to the menu, and a new game in the same process.
        ++current_;
        PushEscape();
        PushChars("gsny");
      } else {
        Close();
      }
    }
  }

  void ExpectAFilledGame(const Game& g) {
    EXPECT_TRUE(g.guardsStarted) << "the yard's graph names the guards' territory";
    // The yard: critters that wander and critters that run, all of the yard
    // and none waiting with the territory.
    EXPECT_GE(CountOf(g.yard, {game::kWanderingCreatureClassId}), 1);
    EXPECT_GE(CountOf(g.yard, {game::kFleeingCreatureClassId}), 1);
    for (const auto& [id, zones] : g.yard) {
      for (const std::string& z : zones) EXPECT_EQ(z, "yard") << id;
    }
    for (const auto& [id, zones] : g.waiting) {
      for (const std::string& z : zones) EXPECT_NE(z, "yard") << id << " waits though the yard is live";
    }
    // The works: a gunner and a launcher creature at least, a route unit
    // patrolling, in the works when it is live, else waiting for it.
    Census works = g.inWorks;
    for (const auto& [id, zones] : g.waiting) {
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
    // Each creature of the yard shows on the client in its own look, where
    // the host holds it (up to the 60 ms between its records).
    EXPECT_GE(g.shown.size(), 2u);
    for (const Seen& s : g.shown) {
      EXPECT_FALSE(s.hostLook.empty()) << s.classId;
      EXPECT_EQ(s.clientLook, s.hostLook) << s.classId;
      EXPECT_GE(s.distance, 0.0f) << s.classId << " has no replica";
      EXPECT_LT(s.distance, 2.0f) << s.classId;
    }
    // The runners still run from the player: they found their ways.
    EXPECT_GE(g.runnersLeft, 1);
    EXPECT_EQ(g.propsAfter, g.propsBefore + 1) << "the runner's item";
  }

  static SampleCreaturesTest* self_;
  std::chrono::steady_clock::time_point giveUpAt_;
  int frame_ = 0;
  int current_ = 0, lastGame_ = 2;
  bool done_ = false, gaveUp_ = false;
  Game games_[3];
};
SampleCreaturesTest* SampleCreaturesTest::self_ = nullptr;

// Two new games in one run of the game, then the game started again in the
// same process with a third: each plays as the first did.
TEST_F(SampleCreaturesTest, NewGamesAgainAndAgainFillTheYardAndTheWorksAndShowTheirCreatures) {
  EXPECT_EQ(app::RunGame("game -log", &display_), app::kExitNormal);
  ASSERT_FALSE(gaveUp_);
  // As a new start of the program would find it, but in this process.
  ResetAll();
  core::ResetObjectListsForTests();
  core::SetLogSink([this](std::string_view file, std::string_view line) {
    if (file == core::kMainLogName) lines_.emplace_back(line);
  });
  ObserveFrames();
  giveUpAt_ = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  frame_ = 0;
  current_ = 2;
  lastGame_ = 3;
  done_ = false;
  EXPECT_EQ(app::RunGame("game -log", &display_), app::kExitNormal);
  ASSERT_FALSE(gaveUp_);
  EXPECT_TRUE(HasLine("match controller guards starts"));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i == 0 ? "first game" : i == 1 ? "second game of the run" : "a new run");
    ASSERT_GE(games_[i].startedAt, 0);
    ExpectAFilledGame(games_[i]);
  }
  for (const std::string& l : lines_) {
    EXPECT_EQ(l.find("spawn table"), std::string::npos) << l;
    EXPECT_EQ(l.find("no patrol path"), std::string::npos) << l;
    EXPECT_EQ(l.find("match controller guards:"), std::string::npos) << l;
    EXPECT_EQ(l.find("found no route"), std::string::npos) << l;
    EXPECT_EQ(l.find("is not loaded"), std::string::npos) << l;
    EXPECT_EQ(l.find("out of range"), std::string::npos) << l;
  }
}

}  // namespace
