// The sample world's unlocking links, as the game reads them from the
// sample's wiring: fired by the avatar, the script links unlock an entry on
// each of the information screen's three pages, and the pickups add what
// opens shop categories (rounds of a type, a weapon's level).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/overlay.h"
#include "core/stream.h"
#include "frontend/info_screen.h"
#include "game/event_link.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"
#include "world/world_services.h"

namespace {

std::unique_ptr<game::EventLinkSet> ReadLinks(const char* name) {
  const std::string path = std::string(GAME_SAMPLE_DIR) + "/wiring/" + name;
  core::Stream s;
  if (!s.OpenRead(path.c_str())) return nullptr;
  game::EventLinkSet* set = nullptr;
  if (!s.ReadObjectAs(&set)) {
    delete set;
    return nullptr;
  }
  return std::unique_ptr<game::EventLinkSet>(set);
}

class InfoLinksSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetObjectListsForTests();
    core::ResetOverlayForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    player::InstallPlayerServices();
    set_.SetName(player::kPlayerSpriteSetName);
    set_.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    avatar_ = std::make_unique<player::Player>(false);
    avatar_->ResetHealth();
  }
  void TearDown() override {
    avatar_.reset();
    set_.AttachToList(nullptr);
    game::SetLinkServices({});
    core::DeleteObjectRefRegistry();
    world::ResetWorldServices();
    world::CollisionTree::Clear();
    core::ResetOverlayForTests();
  }
  int32_t Fire(const char* name) {
    std::unique_ptr<game::EventLinkSet> links = ReadLinks(name);
    EXPECT_NE(links, nullptr) << name;
    if (!links) return -1;
    return links->Fire(nullptr, game::kEventTriggered, avatar_.get(), nullptr);
  }
  render::SpriteSet set_;
  std::unique_ptr<player::Player> avatar_;
};

TEST_F(InfoLinksSampleTest, EachPageGetsAnEntry) {
  struct Case {
    const char* file;
    int page;
  };
  const Case cases[] = {{"info_token_entry.lnk", 1}, {"info_task_entry.lnk", 2}, {"info_map_entry.lnk", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const uint32_t before = frontend::InfoPageBits(c.page, avatar_->StatusFlagsA(), avatar_->StatusFlagsB());
    EXPECT_EQ(before, 0u);
    EXPECT_NE(Fire(c.file), 3);
    EXPECT_NE(frontend::InfoPageBits(c.page, avatar_->StatusFlagsA(), avatar_->StatusFlagsB()), 0u);
  }
}

TEST_F(InfoLinksSampleTest, PickupsAddWhatOpensShopCategories) {
  player::WeaponSet& weapons = avatar_->Weapons();
  const int32_t rounds = weapons.GetAmmo(0);
  const int32_t level = weapons.GetLevel(1);
  EXPECT_EQ(Fire("ammo_pickup.lnk"), 0);
  EXPECT_GT(weapons.GetAmmo(0), rounds);
  EXPECT_EQ(Fire("weapon_pickup.lnk"), 0);
  EXPECT_GT(weapons.GetLevel(1), level);
  // The same weapon again at its level adds rounds only.
  const int32_t afterWeapon = weapons.GetAmmo(0);
  EXPECT_EQ(Fire("weapon_pickup.lnk"), 0);
  EXPECT_GT(weapons.GetAmmo(0), afterWeapon);
}

}  // namespace
