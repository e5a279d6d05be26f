// The single-player pages: the save request's two refusals, the typed
// profile name and the names that cannot become directories, saving, the
// load page's fresh scan, selection and loading back, and a failed load.
#include <filesystem>
#include <string>

#include "core/overlay.h"
#include "core/stream.h"
#include "pages_fixture.h"

namespace frontend {
namespace {

using testing::PagesTest;

int32_t savedValue = 0;
int32_t loadedValue = -1;
int resets = 0;

class SinglePlayerTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    core::ResetOverlayForTests();
    savedValue = 1234;
    loadedValue = -1;
    resets = 0;
    player::ProfileServices p;
    p.writePlayerFile = [](core::Stream& out) { return out.WriteInt(savedValue); };
    p.readPlayerFile = [](core::Stream& in) {
      int32_t v = 0;
      if (in.ReadInt(&v)) loadedValue = v;
      return true;
    };
    p.writeSettingsRecord = [](const char* path) {
      core::Stream out;
      return out.OpenWrite(path) && out.WriteInt(1) && out.CloseWrite();
    };
    p.resetGame = [] { ++resets; };
    player::SetProfileServices(p);
  }
  void TearDown() override {
    player::SetProfileServices(player::ProfileServices());
    PagesTest::TearDown();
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
  EXPECT_FALSE(std::filesystem::exists(player::kProfileRoot));
}

TEST_F(SinglePlayerTest, NamesThatCannotBeDirectoriesAreRefusedWithAMessage) {
  for (const char* name : {".", "..", ".hidden", "current"}) {
    SCOPED_TRACE(name);
    SaveAs(name);
    EXPECT_EQ(S().confirming, 0);
    EXPECT_EQ(S().subPage, kSubPageSave);
    EXPECT_TRUE(GetTextPrompt().IsActive());
    EXPECT_FALSE(LastMessage().empty());
    // 'y' now is typed into the prompt, not a confirmation.
    MenuKey('y');
    EXPECT_FALSE(std::filesystem::exists(std::string(player::kProfileRoot) + "/" + name + "/" +
                                         player::kPlayerFileName));
    OpenSinglePlayerPage(kSubPageNone);
  }
}

TEST_F(SinglePlayerTest, SavedGameLoadsBackFromTheLoadPage) {
  SaveAs("hero");
  ASSERT_EQ(S().confirming, 1);
  EXPECT_EQ(std::string(S().profileName), "hero");
  MenuKey('y');
  EXPECT_EQ(S().subPage, kSubPageNone);
  EXPECT_TRUE(std::filesystem::exists(std::string(player::kProfileRoot) + "/hero/" + player::kPlayerFileName));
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
  EXPECT_EQ(loadedValue, -1);
  EXPECT_EQ(ClickFirstRow(), 1);
  EXPECT_EQ(S().selectedProfile, 0);
  // Re-opening clears the selection.
  MenuKey('l');
  EXPECT_EQ(S().selectedProfile, -1);
  ClickFirstRow();
  EXPECT_EQ(MenuKey('y'), 1);
  EXPECT_EQ(loadedValue, 1234);
  EXPECT_GE(resets, 1);
  EXPECT_EQ(core::GetGameState(), core::kGameStateRunning);
  EXPECT_FALSE(IsMenuOpen());
  EXPECT_TRUE(player::IsGameStartedLocally());
  EXPECT_EQ(std::string(player::CurrentProfile()), "hero");
}

TEST_F(SinglePlayerTest, AFailedLoadShowsAMessageAndTheMenuStays) {
  SaveAs("gone");
  MenuKey('y');
  std::filesystem::remove(std::string(player::kProfileRoot) + "/gone/" + player::kPlayerFileName);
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
    EXPECT_EQ(std::filesystem::exists(std::string(player::kProfileRoot) + "/" + name), c.saved);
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
