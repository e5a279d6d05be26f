// One host frame's packing of the network records: sixteen avatars pack
// their own, status and view records and 300 actors their view states, each
// asked for its due record as the zone's sending pass asks; and the
// descriptions of 300 actors as a newly subscribed client gets them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/log.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "game/actor.h"
#include "player/player.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"

namespace {

// Measures how long avatars and actors take to build their network records, without sending them.
// Scene sets up the shared world services, then fills 16 players and 300 actors, whose animations
// draw on one BenchSet that reports sequences and frames but has no images or sounds. Both
// benchmarks build a Scene before their timed loop and leave its objects in place, so they time
// packing alone. Scene's destructor must empty its lists before it takes the shared services down.
class BenchSet : public render::SpriteSet {
 public:
  int32_t GetSequenceCount() override { return 19; }
  int32_t GetFrameCount(int32_t) override { return 4; }
  render::Texture* GetFrameImage(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t GetFrameSound(int32_t, int32_t) override { return -1; }
};

struct Scene {
  BenchSet set;
  std::vector<std::unique_ptr<player::Player>> players;
  std::vector<std::unique_ptr<game::Actor>> actors;

  Scene() {
    core::SetLogSink([](std::string_view, std::string_view) {});
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    set.SetName(player::kPlayerSpriteSetName);
    set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    for (int i = 0; i < 16; ++i) {
      auto p = std::make_unique<player::Player>(false);
      // The index fills the top four bits: avatar 3 gets 0x3001 and avatar 15 gets 0xF001. A
      // seventeenth would overflow 16 bits and get avatar 0's value.
      p->SetIdentity(static_cast<uint16_t>(i << 12 | 1), i);
      p->ResetHealth();
      p->Place(core::Vec3(static_cast<float>(i) * 8.0f, 4.0f, 1.0f), 0.1f * static_cast<float>(i), 0.0f);
      players.push_back(std::move(p));
    }
    for (int i = 0; i < 300; ++i) {
      auto a = std::make_unique<game::Actor>();
      auto* sprite = new render::SpriteObject(false);
      sprite->SetSize(core::Vec3(1.0f, 1.5f, 3.0f));
      sprite->SetYaw(0.01f * static_cast<float>(i));
      a->SetModel(sprite);
      auto anim = std::make_unique<render::AnimPlayer>(false);
      anim->SetSpriteSet(&set);
      // Both remainders stay within the 19 sequences and 4 frames that BenchSet reports.
      anim->Select(i % 19, i % 4);
      // The sprite takes the plain pointer while anim still holds it; after the move on the next
      // line anim is null.
      sprite->SetPlayer(anim.get());
      a->SetAnimPlayer(std::move(anim));
      a->SetNetId(1000 + i);
      actors.push_back(std::move(a));
    }
  }
  ~Scene() {
    // Members are destroyed only after this body has run, so without these calls the objects would
    // outlive the registry and the collision tree.
    players.clear();
    actors.clear();
    set.AttachToList(nullptr);
    core::DeleteObjectRefRegistry();
    world::CollisionTree::Clear();
  }
};

void BM_FramePacking(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    int due = 0;
    for (auto& p : scene.players) {
      // Packing comes first, so the three requests below see this frame's state.
      p->PackNetState();
      due += p->GetDueOwnerRecord() != nullptr;
      due += p->GetDueStatusRecord() != nullptr;
      due += p->GetDuePublicRecord() != nullptr;
    }
    for (auto& a : scene.actors) {
      a->PackNetUpdate(a->UpdateRecord() + game::kActorViewStateOffset, 16);
      due += a->GetDueNetRecord() != nullptr;
    }
    benchmark::DoNotOptimize(due);
  }
  // 16 avatars and 300 actors; the figure must follow the counts in Scene.
  state.SetItemsProcessed(state.iterations() * 316);
}
BENCHMARK(BM_FramePacking);

void BM_ActorDescriptions(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    for (auto& a : scene.actors) benchmark::DoNotOptimize(a->BuildNetRecord(0x0102));
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_ActorDescriptions);

}  // namespace
