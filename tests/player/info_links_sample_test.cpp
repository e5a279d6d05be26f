// The sample world's unlocking links, as the game reads them from the
// sample's wiring: fired by the avatar, the plates' script links unlock an
// entry on each of the information screen's three pages and the save point
// keeps the respawn point and raises the avatar's flag variable, and the
// pickups add what opens shop categories (rounds of a type none were
// carried of, a weapon not owned, a supply item).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/overlay.h"
#include "core/stream.h"
#include "frontend/info_screen.h"
#include "../../tools/make_sample/info_samples.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "player/inventory.h"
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
  int32_t Fire(const char* name, int32_t event = game::kEventTriggered) {
    std::unique_ptr<game::EventLinkSet> links = ReadLinks(name);
    EXPECT_NE(links, nullptr) << name;
    if (!links) return -1;
    return links->Fire(nullptr, event, avatar_.get(), nullptr);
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
    // The plate's links answer only the avatar stepping on it.
    EXPECT_EQ(Fire(c.file, game::kEventTriggered), 3);
    EXPECT_EQ(frontend::InfoPageBits(c.page, avatar_->StatusFlagsA(), avatar_->StatusFlagsB()), 0u);
    EXPECT_NE(Fire(c.file, sample::kPlateEvent), 3);
    EXPECT_NE(frontend::InfoPageBits(c.page, avatar_->StatusFlagsA(), avatar_->StatusFlagsB()), 0u);
  }
}

TEST_F(InfoLinksSampleTest, PickupsAddWhatOpensShopCategories) {
  player::WeaponSet& weapons = avatar_->Weapons();
  // None of these is carried at the start, so each pickup opens a category.
  ASSERT_EQ(weapons.GetAmmo(3), 0);
  ASSERT_EQ(weapons.GetAmmo(2), 0);
  ASSERT_LT(weapons.GetLevel(4), 0);
  ASSERT_EQ(avatar_->Items().GetCount(3), 0);
  EXPECT_EQ(Fire("ammo_pickup.lnk"), 0);
  EXPECT_GT(weapons.GetAmmo(3), 0);
  EXPECT_EQ(Fire("weapon_pickup.lnk"), 0);
  EXPECT_GE(weapons.GetLevel(4), 0);
  EXPECT_GT(weapons.GetAmmo(2), 0);
  // The same weapon again at its level adds rounds only.
  const int32_t afterWeapon = weapons.GetAmmo(2);
  EXPECT_EQ(Fire("weapon_pickup.lnk"), 0);
  EXPECT_GT(weapons.GetAmmo(2), afterWeapon);
  EXPECT_EQ(Fire("item_pickup.lnk"), 0);
  EXPECT_EQ(avatar_->Items().GetCount(3), 1);
}

TEST_F(InfoLinksSampleTest, TheSavePointKeepsTheRespawnPointAndRaisesTheFlagVariable) {
  game::DeleteAllGameVariables();
  ASSERT_FALSE(avatar_->RespawnStored());
  EXPECT_EQ(Fire("save_point.lnk", game::kEventTriggered), 3);
  EXPECT_FALSE(avatar_->RespawnStored());
  Fire("save_point.lnk", sample::kPlateEvent);
  EXPECT_TRUE(avatar_->RespawnStored());
  EXPECT_EQ(game::ReadGameVariable(player::kPlayerFlagVariable), 1);
  game::DeleteAllGameVariables();
}

// An item pickup written as an event link ('^' and the item's name) reaches
// the inventory or the avatar's health by the name the game gives the item.
TEST_F(InfoLinksSampleTest, LinkPickupsReachTheInventoryAndTheHealth) {
  auto fire = [this](const char* name, float amount) {
    game::EventLinkSet set;
    auto link = std::make_unique<game::ScriptEventLink>();
    link->script = std::string("^") + name;
    link->Entries() = {{game::kEventTriggered, amount, 0}};
    set.Links().push_back(std::move(link));
    return set.Fire(nullptr, game::kEventTriggered, avatar_.get(), nullptr);
  };
  player::Inventory& items = avatar_->Items();
  for (int slot = 2; slot <= 5; ++slot) {
    SCOPED_TRACE(player::kItemNames[slot]);
    const int32_t before = items.GetCount(slot);
    EXPECT_EQ(fire(player::kItemNames[slot], 2.0f), 0);
    EXPECT_EQ(items.GetCount(slot), before + 2);
  }
  EXPECT_EQ(fire(player::kItemLevelName, 4.0f), 0);
  EXPECT_EQ(items.GetLevel(), 4);
  EXPECT_EQ(fire(player::kKeyItemName, 3.0f), 0);
  EXPECT_EQ(items.KeyBits(), 1u << 2);
  EXPECT_EQ(fire(player::kRefusedItemName, 1.0f), 2);

  avatar_->SetHealth(40);
  EXPECT_EQ(fire(player::kPickupHeal, 10.0f), 0);
  EXPECT_EQ(avatar_->Health(), 50);
  EXPECT_EQ(fire(player::kPickupMedkit, 10.0f), 0);
  EXPECT_EQ(avatar_->Health(), 60);
  EXPECT_EQ(fire(player::kPickupCap, 50.0f), 0);
  EXPECT_EQ(avatar_->HealthCap(), 150);
  EXPECT_EQ(fire(player::kPickupMega, 100.0f), 0);
  EXPECT_EQ(avatar_->HealthCap(), 250);
  EXPECT_EQ(avatar_->Health(), 160);
  // A name of neither kind the link passes on changes nothing.
  EXPECT_EQ(fire("supply_lantern", 1.0f), 2);
}

}  // namespace
