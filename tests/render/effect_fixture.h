// A fixture for the client's visual pieces: fresh object lists, a small
// sprite set of two frames in list 18 under a name of its own, the spawn
// limiter at rest, and the effect puffs of the client object list.
#pragma once

#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/random.h"
#include "render/anim_player.h"
#include "render/effect_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "world/world_services.h"

namespace render::testing {

class EffectTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    ResetEffectSpawnLoad();
    core::SeedRandom(3);
  }
  void TearDown() override {
    ResetEffectSpawnLoad();
    core::ResetObjectListsForTests();
    RenderTest::TearDown();
  }

  // A two-frame sequence table of that name in the sprite-set list.
  static SpriteSet* AddSet(const char* name) {
    auto* table = new SpriteSequenceTable();
    table->SetName(name);
    std::vector<Texture*> pictures;
    for (int f = 0; f < 2; ++f) {
      auto* t = new Texture();
      t->SetSize(3, 3);
      t->SetFrameDuration(100);
      pictures.push_back(t);
    }
    table->AddSequence(2, 1, pictures, {-1, -1});
    table->AttachToList(table->DefaultList());
    return table;
  }

  // The puffs in the client object list, oldest last.
  static std::vector<EffectObject*> Puffs() {
    std::vector<EffectObject*> out;
    core::ObjectList* list = core::DefaultObjectList(core::kListClientObjects);
    for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
      if (core::ClassRegistry::IsKindOf(n, kEffectObjectClassId)) out.push_back(static_cast<EffectObject*>(n));
    }
    return out;
  }
};

}  // namespace render::testing
