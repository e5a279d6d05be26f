// The network game page: the port rule, fields typed and stored (never the
// password), the server list's selection against a typed address, the
// connection choice, leaving while typing, hosting's own port range, the
// requests handed to the network, and a welcome that starts the game only
// for a join this front end asked for, once.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/overlay.h"
#include "core/packed_name.h"
#include "net/control.h"
#include "pages_fixture.h"

namespace frontend {
namespace {

using testing::PagesTest;

// What one requestJoin call carried, copied into strings so the tests can check it after the call.
// An entry of -1 goes with a typed address, otherwise it is the selected row of the server list.
struct Join {
  int entry;
  std::string host, port, name, password;
};
std::vector<Join> joins;
std::vector<std::string> browses;
struct Host {
  std::string port;
  int maxPlayers;
  std::string game, name, password;
};
std::vector<Host> hosts;
int hostResult = 0;

const char* TwoRows(int i) { return i == 0 ? "first" : "second"; }

class NetworkPageTest : public PagesTest {
 protected:
  // The recorders are globals that outlive a fixture, so they are emptied before each test. The
  // page's three actions then only record their arguments, and no test reaches the network.
  void SetUp() override {
    PagesTest::SetUp();
    core::ResetOverlayForTests();
    joins.clear();
    browses.clear();
    hosts.clear();
    hostResult = 0;
    NetworkPageActions a;
    a.requestJoin = [](int entry, const char* host, const char* port, const char* name, const char* password) {
      joins.push_back({entry, host, port, name, password});
    };
    a.requestBrowse = [](const char* port) { browses.push_back(port); };
    a.hostGame = [](const char* port, int maxPlayers, const char* game, const char* name, const char* password) {
      hosts.push_back({port, maxPlayers, game, name, password});
      return hostResult;
    };
    SetNetworkPageActions(a);
  }
  static const NetworkPageState& N() { return GetNetworkPageState(); }
  // Clicks a field at its prompt point, replaces its text and commits it.
  static void Type(int x, int y, const std::string& text) {
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_EQ(MenuClick(x, y), 1);
    ASSERT_TRUE(GetTextPrompt().IsActive());
    // Empties whatever the field held. Backspace on an already empty prompt must leave it open,
    // because the new text is typed into the same prompt and Enter commits it.
    for (int i = 0; i < 90; ++i) MenuKey(8);
    Keys(text);
    MenuKey(13);
  }
  static int Messages(const char* text) {
    int n = 0;
    for (int i = 0; i < core::RingLineCount(); ++i) n += core::RingLine(i) == text;
    return n;
  }
  // Joins the raw contents of all files under the settings directory, so a search finds a text
  // whichever file or name it was stored under.
  std::string SettingsFiles() {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ + "/settings")) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
};

TEST_F(NetworkPageTest, PortRule) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  // 100 to 65535 is kept, with blanks trimmed and leading zeros dropped, so "00123" gives "123".
  // Text outside that range, too long for a number, holding a letter, empty or null gives the
  // default.
  const Case cases[] = {{"99", kDefaultPortText},    {"70000", kDefaultPortText}, {"99999999999", kDefaultPortText},
                        {"abc", kDefaultPortText},   {"", kDefaultPortText},      {"  8080 ", "8080"},
                        {"00123", "123"},            {"100", "100"},              {"65535", "65535"},
                        {"65536", kDefaultPortText}, {"12a4", kDefaultPortText},  {nullptr, kDefaultPortText}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(null)");
    // Room for five digits and the terminator; the filling shows up if the call leaves the buffer
    // unwritten.
    char out[6] = "xxxxx";
    NormalizePortText(c.typed, out);
    EXPECT_STREQ(out, c.stored);
  }
}

TEST_F(NetworkPageTest, FieldsAreStoredButNeverThePassword) {
  OpenNetworkPage(kNetModeJoin);
  Type(200, 100, "player");
  Type(400, 115, "127.0.0.1");
  // Just below the lowest port, so the default must appear both in the page's state and in the
  // stored setting.
  Type(400, 155, "99");
  Type(400, 325, "secret");
  EXPECT_STREQ(N().playerName, "player");
  EXPECT_STREQ(N().hostAddress, "127.0.0.1");
  EXPECT_STREQ(N().port, kDefaultPortText);
  EXPECT_STREQ(N().password, "secret");
  EXPECT_EQ(Setting(kSettingPlayerName), "player");
  EXPECT_EQ(Setting(kSettingHostAddress), "127.0.0.1");
  EXPECT_EQ(Setting(kSettingPort), kDefaultPortText);
  EXPECT_EQ(SettingsFiles().find("secret"), std::string::npos);
  // The prompt masks the password while it is typed.
  MenuClick(400, 325);
  EXPECT_EQ(GetTextPrompt().Mask(), kPasswordMask);
  MenuKey(13);
  MenuClick(400, 115);
  // The mask belongs to the password field and must not linger in the shared prompt when another
  // field opens.
  EXPECT_EQ(GetTextPrompt().Mask(), 0);
  MenuKey(13);
  // The stored fields come back on the next visit; the password stays only
  // in memory.
  ResetNetworkPageForTests();
  OpenNetworkPage(kNetModeJoin);
  EXPECT_STREQ(N().playerName, "player");
  EXPECT_STREQ(N().hostAddress, "127.0.0.1");
  EXPECT_STREQ(N().password, "");
}

TEST_F(NetworkPageTest, TypedAddressClearsTheListSelection) {
  OpenNetworkPage(kNetModeJoin);
  Type(400, 155, "2500");
  ServerList().SetItems(2, TwoRows);
  ServerList().Select(1);
  MenuKey('d');
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].entry, 1);
  // Committing an address drops the selected row to -1, so the next join goes to the typed host
  // and not to row 1. The port typed earlier stays.
  Type(400, 115, "10.0.0.5");
  EXPECT_EQ(ServerList().selected, -1);
  MenuKey('d');
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_EQ(joins[1].entry, -1);
  EXPECT_EQ(joins[1].host, "10.0.0.5");
  EXPECT_EQ(joins[1].port, "2500");
  // Browsing asks with the port text.
  EXPECT_EQ(Click(34), 1);
  EXPECT_EQ(browses, std::vector<std::string>{"2500"});
}

TEST_F(NetworkPageTest, ConnectionChoiceOneShutsTheJoinPage) {
  OpenNetworkPage(kNetModeChoice);
  EXPECT_EQ(Click(21), 1);
  EXPECT_EQ(N().choice, 1);
  EXPECT_EQ(N().mode, kNetModeStart);
  // The key is taken, yet the mode does not change; the click on cell 19 is held back in the same
  // way.
  EXPECT_EQ(MenuKey('j'), 1);
  EXPECT_EQ(N().mode, kNetModeStart);
  Click(19);
  EXPECT_EQ(N().mode, kNetModeStart);
  // Hosting stays open.
  MenuKey('c');
  EXPECT_EQ(N().mode, kNetModeHost);
  OpenNetworkPage(kNetModeChoice);
  Click(22);
  EXPECT_EQ(N().choice, 0);
  MenuKey('j');
  EXPECT_EQ(N().mode, kNetModeJoin);
}

TEST_F(NetworkPageTest, LeavingWhileTypingDropsTheText) {
  OpenNetworkPage(kNetModeJoin);
  Type(400, 115, "kept");
  MenuClick(400, 115);
  // No Enter follows, so this text is never committed, and the tab switch has to drop it along
  // with the active field.
  Keys("typed");
  SwitchMenuTab(kTabOptions);
  EXPECT_FALSE(GetTextPrompt().IsActive());
  EXPECT_EQ(N().activeField, kFieldNone);
  EXPECT_STREQ(N().hostAddress, "kept");
  EXPECT_EQ(Setting(kSettingHostAddress), "kept");
}

TEST_F(NetworkPageTest, HostingTakesItsOwnPortRangeAndClearsTheLocalFlag) {
  player::SetGameStartedLocally(true);
  // A zone's save from the game before: hosting starts a fresh one.
  player::AddSavedPlayer(core::PackedName::FromText("zone_a"));
  OpenNetworkPage(kNetModeHost);
  Type(200, 100, "boss");
  Type(400, 171, "arena");
  Type(400, 206, "pw");
  // 1000 passes the general port rule and is stored, but hosting refuses it.
  Type(400, 319, "1000");
  EXPECT_STREQ(N().port, "1000");
  MenuKey('d');
  // The refusal comes before hostGame is called and before the local flag or the working list is
  // touched.
  EXPECT_TRUE(hosts.empty());
  EXPECT_EQ(Messages(kHostPortRefusal), 1);
  EXPECT_TRUE(player::IsGameStartedLocally());
  EXPECT_EQ(player::GetWorkingListCount(), 1);
  Type(400, 319, "3000");
  hostResult = 0;
  MenuKey('d');
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].port, "3000");
  // The test never sets a player limit, so this is the page's own default.
  EXPECT_EQ(hosts[0].maxPlayers, 16);
  EXPECT_EQ(hosts[0].game, "arena");
  EXPECT_EQ(hosts[0].name, "boss");
  EXPECT_EQ(hosts[0].password, "pw");
  // Not started: the page stays, no start file is read.
  EXPECT_EQ(S().currentTab, kTabPlay);
  EXPECT_EQ(Messages(kStartFailedMessage), 0);
  hostResult = 1;
  Click(27);
  EXPECT_EQ(hosts.size(), 2u);
  EXPECT_FALSE(player::IsGameStartedLocally());
  EXPECT_EQ(player::GetWorkingListCount(), 0);
  // Hosting reads the start file (this directory has none).
  EXPECT_EQ(Messages(kStartFailedMessage), 1);
}

TEST_F(NetworkPageTest, AWelcomeStartsOnlyAnAskedJoinOnce) {
  OpenNetworkPage(kNetModeJoin);
  // No join was asked for, so no start is tried. The failure message marks a try, as this
  // directory has no start file.
  OnJoinWelcomed();
  EXPECT_EQ(Messages(kStartFailedMessage), 0);
  player::SetGameStartedLocally(true);
  player::AddSavedPlayer(core::PackedName::FromText("zone_a"));
  MenuKey('d');
  ASSERT_EQ(joins.size(), 1u);
  // Asking is enough to clear the local flag and the saved players; the welcome has not come yet.
  EXPECT_FALSE(player::IsGameStartedLocally());
  EXPECT_EQ(player::GetWorkingListCount(), 0);
  EXPECT_EQ(N().joinRequested, 1);
  OnJoinWelcomed();
  EXPECT_EQ(Messages(kStartFailedMessage), 1);
  // The first welcome used up the request, so a second one must not start the game again.
  OnJoinWelcomed();
  EXPECT_EQ(Messages(kStartFailedMessage), 1);
}

}  // namespace
}  // namespace frontend

namespace frontend {
namespace {

TEST_F(NetworkPageTest, ListChangesPostedFromAnotherThreadAreTakenByTheMenuUpdate) {
  OpenNetworkPage(kNetModeJoin);
  // Two rows to begin with, so that a refresh from the network's empty list can be seen in the
  // count.
  ServerList().SetItems(2, TwoRows);
  CreateMenuImage();
  std::atomic<bool> done{false};
  std::thread worker([&done] {
    for (int i = 0; i < 2000; ++i) PostSessionListChanged();
    done = true;
  });
  while (!done) {
    UpdateMenu(1);
    DrawMenuPage();
  }
  worker.join();
  // The worker may post after the loop's last update and before it sets done, so one more update
  // takes what is left.
  UpdateMenu(1);
  // The refresh took the network's list (empty here) on this thread.
  EXPECT_EQ(ServerList().count, net::GetServerListCount());
  SetMenuRedraw(false);
  UpdateMenu(1);
  // With nothing newly posted, an update must not ask for a redraw: a change is taken once.
  EXPECT_FALSE(GetMenuRedraw());
  FreeMenuImage();
}

}  // namespace
}  // namespace frontend
