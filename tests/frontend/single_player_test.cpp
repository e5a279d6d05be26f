// The single-player pages: the save request's two refusals, the typed
// profile name and the names that cannot become directories, saving, the
// load page's fresh scan, selection and loading back, and a failed load.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/overlay.h"
#include "game/game_variable.h"
#include "pages_fixture.h"
#include "player/player.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"

namespace frontend {
namespace {

using testing::PagesTest;

// The game as the saved games see it: the local avatar a save writes and
// the avatar a load hands back; the information screen's own saving.
player::Player* localAvatar = nullptr;
std::unique_ptr<player::Player> loadedAvatar;

class SinglePlayerTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    core::ResetOverlayForTests();
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    set_.SetName(player::kPlayerSpriteSetName);
    set_.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    avatar_ = std::make_unique<player::Player>(false);
    avatar_->ResetHealth();
    avatar_->SetHealth(37);
    localAvatar = avatar_.get();
    loadedAvatar.reset();
    player::ProfileServices p;
    p.localAvatar = []() -> core::PersistentObject* { return localAvatar; };
    p.setLocalPlayer = [](core::PersistentObject* o) { loadedAvatar.reset(static_cast<player::Player*>(o)); };
    player::SetProfileServices(p);
    InstallInfoScreenSaving();
  }
  void TearDown() override {
    player::SetProfileServices(player::ProfileServices());
    loadedAvatar.reset();
    localAvatar = nullptr;
    avatar_.reset();
    game::DeleteAllGameVariables();
    set_.AttachToList(nullptr);
    core::DeleteObjectRefRegistry();
    world::CollisionTree::Clear();
    PagesTest::TearDown();
  }
  // A directory of the profile root (a profile's when it holds files).
  static std::string Root(const std::string& name = "") {
    const std::string root = player::GetProfileRoot();
    return name.empty() ? root : root + "/" + name;
  }
  // What the root holds besides the working directory and the lock.
  static std::vector<std::string> RootEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Root())) {
      const std::string n = e.path().filename().string();
      if (n != player::kDefaultWorkingDirectoryName && n != player::kRootLockFile) names.push_back(n);
    }
    return names;
  }
  static void OwnRecord(bool respawnStored, bool variableFlag) {
    MutableHudValuesForTests().respawnStored = respawnStored;
    MutableHudValuesForTests().variableFlag = variableFlag;
  }
  // The running game, on the single-player panel.
  static void Panel() {
    core::SetGameState(core::kGameStateRunning);
    OpenSinglePlayerPage(kSubPageNone);
  }
  static std::string LastMessage() {
    const int n = core::RingLineCount();
    return n > 0 ? core::RingLine(n - 1) : std::string();
  }
  // Clicks the shared list's first row.
  static int ClickFirstRow() { return MenuClick(GetUiCell(151).x + 2, GetUiCell(151).y + 2); }
  void SaveAs(const std::string& name) {
    Panel();
    OwnRecord(true, false);
    MenuKey('s');
    ASSERT_EQ(S().subPage, kSubPageSave);
    for (int i = 0; i < 70; ++i) MenuKey(8);
    Keys(name);
    MenuKey(13);
  }

  render::SpriteSet set_;
  std::unique_ptr<player::Player> avatar_;
};

TEST_F(SinglePlayerTest, SaveRequestFollowsTheOwnRecordsTwoBits) {
  struct Case {
    bool stored, variable;
    int subPage;
    bool promptOpen;
  };
  const Case cases[] = {
      {true, false, kSubPageSave, true}, {true, true, kSubPageNone, false}, {false, false, kSubPageNone, false},
      {false, true, kSubPageNone, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << c.variable);
    Panel();
    OwnRecord(c.stored, c.variable);
    EXPECT_EQ(MenuKey('s'), 1);
    EXPECT_EQ(S().subPage, c.subPage);
    EXPECT_EQ(GetTextPrompt().IsActive(), c.promptOpen);
    if (!c.promptOpen) {
      EXPECT_EQ(LastMessage(), c.stored ? kSaveRefusedVariable : kSaveRefusedNoPoint);
    }
    OpenSinglePlayerPage(kSubPageNone);
  }
  // Without a game the save tab neither reacts nor highlights.
  core::SetGameState(core::kGameStateFrontEnd);
  OpenSinglePlayerPage(kSubPageNone);
  OwnRecord(true, false);
  EXPECT_EQ(MenuKey('s'), 0);
  EXPECT_EQ(Hover(14), 0);
  EXPECT_EQ(Click(14), 0);
  EXPECT_EQ(S().subPage, kSubPageNone);
}

TEST_F(SinglePlayerTest, EnterOnAnEmptyNameReturnsWithoutAsking) {
  SaveAs("");
  EXPECT_EQ(S().subPage, kSubPageNone);
  EXPECT_EQ(S().confirming, 0);
  EXPECT_FALSE(GetTextPrompt().IsActive());
  EXPECT_TRUE(RootEntries().empty());
}

TEST_F(SinglePlayerTest, NamesThatCannotBeDirectoriesAreRefusedWithAMessage) {
  for (const char* name : {".", "..", ".hidden", player::kDefaultWorkingDirectoryName, "a..b"}) {
    SCOPED_TRACE(name);
    SaveAs(name);
    EXPECT_EQ(S().confirming, 0);
    EXPECT_EQ(S().subPage, kSubPageSave);
    EXPECT_TRUE(GetTextPrompt().IsActive());
    EXPECT_FALSE(LastMessage().empty());
    // 'y' now is typed into the prompt, not a confirmation.
    MenuKey('y');
    EXPECT_FALSE(std::filesystem::exists(Root(name) + "/" + player::kPlayerFile));
    OpenSinglePlayerPage(kSubPageNone);
  }
  EXPECT_TRUE(RootEntries().empty());
}

TEST_F(SinglePlayerTest, SavedGameLoadsBackFromTheLoadPage) {
  MergeInfoFlags(0x6u, 0);  // page 1 entries 1 and 2, both new
  ASSERT_EQ(InfoNewCount(1), 2);
  game::GetGameVariable("found_key")->SetValue(5);
  SaveAs("hero");
  ASSERT_EQ(S().confirming, 1);
  EXPECT_EQ(std::string(S().profileName), "hero");
  MenuKey('y');
  EXPECT_EQ(S().subPage, kSubPageNone);
  EXPECT_TRUE(std::filesystem::exists(Root("hero") + "/" + player::kPlayerFile));
  EXPECT_STREQ(player::GetCurrentProfile(), "hero");
  // The name is kept for the next save.
  OwnRecord(true, false);
  MenuKey('s');
  EXPECT_EQ(std::string(GetTextPrompt().Text()), "hero");
  OpenSinglePlayerPage(kSubPageNone);

  // A new front end: the load page scans afresh.
  core::SetGameState(core::kGameStateFrontEnd);
  player::SetGameStartedLocally(false);
  OpenMenu();
  ASSERT_TRUE(IsMenuOpen());
  OpenSinglePlayerPage(kSubPageNone);
  MenuKey('l');
  EXPECT_EQ(S().subPage, kSubPageLoad);
  EXPECT_EQ(S().profileCount, 1);
  EXPECT_EQ(std::string(SharedList().itemText(0)), "hero");
  // 'y' waits for a selection.
  EXPECT_EQ(MenuKey('y'), 0);
  EXPECT_EQ(loadedAvatar, nullptr);
  EXPECT_EQ(ClickFirstRow(), 1);
  EXPECT_EQ(S().selectedProfile, 0);
  // Re-opening clears the selection.
  MenuKey('l');
  EXPECT_EQ(S().selectedProfile, -1);
  ClickFirstRow();
  // What the load must bring back, changed in the meantime.
  ClearInfoScreenSets();
  game::GetGameVariable("found_key")->SetValue(0);
  EXPECT_EQ(MenuKey('y'), 1);
  ASSERT_NE(loadedAvatar, nullptr);
  EXPECT_EQ(loadedAvatar->Health(), 37);
  EXPECT_EQ(game::ReadGameVariable("found_key"), 5);
  EXPECT_EQ(GetInfoScreenState().pages[0].entries, 0x6u);
  // A loaded game starts without new entries.
  EXPECT_EQ(InfoNewCount(1), 0);
  EXPECT_EQ(core::GetGameState(), core::kGameStateRunning);
  EXPECT_FALSE(IsMenuOpen());
  EXPECT_TRUE(player::IsGameStartedLocally());
  EXPECT_STREQ(player::GetCurrentProfile(), "hero");
}

TEST_F(SinglePlayerTest, AFailedLoadShowsAMessageAndTheMenuStays) {
  SaveAs("gone");
  MenuKey('y');
  std::filesystem::remove(Root("gone") + "/" + player::kPlayerFile);
  core::SetGameState(core::kGameStateFrontEnd);
  OpenMenu();
  OpenSinglePlayerPage(kSubPageNone);
  MenuKey('l');
  ASSERT_EQ(S().profileCount, 1);
  ClickFirstRow();
  MenuKey('y');
  EXPECT_TRUE(IsMenuOpen());
  EXPECT_EQ(LastMessage(), kLoadFailedMessage);
  EXPECT_EQ(S().selectedProfile, -1);
  EXPECT_EQ(core::GetGameState(), core::kGameStateFrontEnd);
  EXPECT_FALSE(player::IsGameStartedLocally());
  EXPECT_EQ(player::GetCurrentProfile(), nullptr);
  FreeMenuImage();
}

TEST_F(SinglePlayerTest, ConfirmingKeysAndAnswers) {
  struct Case {
    int key;
    bool saved;
  };
  const Case cases[] = {{'n', false}, {8, false}, {'y', true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string name = "p" + std::to_string(n++);
    SaveAs(name);
    ASSERT_EQ(S().confirming, 1);
    MenuKey(c.key);
    EXPECT_EQ(S().subPage, kSubPageNone);
    EXPECT_EQ(S().confirming, 0);
    EXPECT_EQ(std::filesystem::exists(Root(name)), c.saved);
  }
  // Tab while typing leaves without saving.
  Panel();
  OwnRecord(true, false);
  MenuKey('s');
  Keys("zz");
  MenuKey(9);
  EXPECT_EQ(S().subPage, kSubPageNone);
  EXPECT_FALSE(GetTextPrompt().IsActive());
}

}  // namespace
}  // namespace frontend
