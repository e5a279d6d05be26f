// One client frame of 60 debris pieces flying with trails: each piece's
// gravity step and trail advance, the puffs the trails spawn through the
// effect limiter (thrown away each frame, as their short animations end),
// and pieces launched again as their time runs out. Items are piece updates.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/object_list.h"
#include "core/random.h"
#include "platform/card/display.h"
#include "render/debris.h"
#include "render/effect_object.h"
#include "render/renderer.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/trail_emitter.h"
#include "world/placed_object.h"

namespace {

render::SpriteSet* MakeSet(const char* name) {
  auto* table = new render::SpriteSequenceTable();
  table->SetName(name);
  std::vector<render::Texture*> pictures;
  for (int f = 0; f < 3; ++f) {
    auto* t = new render::Texture();
    t->SetSize(3, 3);
    t->SetFrameDuration(80);
    pictures.push_back(t);
  }
  table->AddSequence(3, 1, pictures, {-1, -1, -1});
  table->AttachToList(table->DefaultList());
  return table;
}

// Pieces, removed pieces and puffs of a list are deleted.
void Sweep(core::ObjectList* list, bool pieces) {
  for (core::NamedNode* n = list->FirstMember(); n;) {
    core::NamedNode* next = list->MemberAfter(n);
    const bool piece = core::ClassRegistry::IsKindOf(n, render::kDebrisClassId);
    if (pieces || !piece) delete n;
    n = next;
  }
}

void BM_SixtyTrailingPieces(benchmark::State& state) {
  platform::card::HeadlessDisplay display;
  render::SetRendererDisplay(&display);
  if (render::InitRenderer() != 1) {
    state.SkipWithError("no card");
    return;
  }
  core::SeedRandom(5);
  MakeSet("debris01");
  MakeSet("debris02");
  MakeSet("trail01");
  render::ResetDebrisState();
  render::ResetEffectSpawnLoad();
  const int count = static_cast<int>(state.range(0));
  std::vector<render::Debris*> pieces;
  render::DebrisLook* look = &render::GetDebrisKind(0).looks[0];
  auto launch = [&](int i) {
    auto* piece = new render::Debris();
    const float a = static_cast<float>(i) * 0.1f;
    if (!piece->Launch(look, core::Vec3(a, 0, 50), core::Vec3(0.3f, 0.2f, 1.0f), 20.0f, "trail01")) {
      delete piece;
      return static_cast<render::Debris*>(nullptr);
    }
    return piece;
  };
  for (int i = 0; i < count; ++i) pieces.push_back(launch(i));
  core::ObjectList* client = core::DefaultObjectList(core::kListClientObjects);
  int64_t updates = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      render::Debris* piece = pieces[i];
      if (!piece) continue;
      piece->Update(16, 0.016f);
      ++updates;
      if (piece->List() == world::RemovedObjectList()) {
        delete piece;
        pieces[i] = launch(static_cast<int>(i));
      }
    }
    render::DecayEffectSpawnLoad(16);
    Sweep(client, false);
    Sweep(world::RemovedObjectList(), false);
  }
  state.SetItemsProcessed(updates);
  for (render::Debris* piece : pieces) delete piece;
  Sweep(client, true);
  Sweep(world::RemovedObjectList(), true);
  render::ShutdownRenderer();
}
BENCHMARK(BM_SixtyTrailingPieces)->Arg(60);

}  // namespace
