// The program as a player runs it, headless in simulated time with scripted
// input: the start-up shows the menu over the sample background in the menu
// palette; 'g' 's' 'n' 'y' (or the same by clicks) start a game in the first
// sample zone with the view and the status panel; Esc over the game opens
// the menu with Information and Shop live; Esc goes back; 'q' 'y' ends the
// program with exit code 0 and a clean log. Each step's frame is written to
// the test's directory as a PPM picture.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/make_sample/info_samples.h"
#include "app/game_main.h"
#include "app_fixture.h"
#include "core/binding_text.h"
#include "core/class_registry.h"
#include "core/object_list.h"
#include "core/overlay.h"
#include "frontend/chat_line.h"
#include "frontend/hud.h"
#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/network_page.h"
#include "frontend/shop.h"
#include "frontend/widgets.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"
#include "frontend/ui.h"
#include "net/net_harness.h"
#include "net/control.h"
#include "net/player_slot.h"
#include "net/replica.h"
#include "net/transport.h"
#include "player/player.h"
#include "player/player_movement.h"
#include "player/profile.h"
#include "player/weapon_set.h"
#include "platform/input.h"
#include "render/font.h"
#include "render/anim_player.h"
#include "render/image.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"
#include "render/sprite_set.h"
#include "render/renderer.h"
#include "world/model_group.h"
#include "world/placed_object.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

namespace fs = std::filesystem;

// The game runs with the input to it and its current zone loaded.
bool InZone() {
  if (core::GetGameState() != core::kGameStateRunning || core::IsInputToMenus()) return false;
  world::Zone* zone = world::GetCurrentZone();
  return zone && zone->IsLoaded();
}

struct Script;
Script* current = nullptr;

// One step of the script: runs at the start of a frame; returns true when
// the script may go on to the next step (false: the same step next frame).
using Step = std::function<bool(int frame)>;

struct Script {
  platform::HeadlessDisplay* display = nullptr;
  platform::FakeInput* input = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  int frame = 0;
  bool gaveUp = false;
  size_t stoppedAt = 0;  // the step that never came
  std::chrono::steady_clock::time_point giveUpAt;
};

void Observer(int, float) {
  Script& r = *current;
  ++r.frame;
  if (r.next >= r.steps.size()) return;
  if (std::chrono::steady_clock::now() > r.giveUpAt) {
    // A step that never comes ends the program; the test then fails on it.
    r.gaveUp = true;
    r.stoppedAt = r.next;
    r.next = r.steps.size();
    platform::Event e;
    e.type = platform::EventType::kClose;
    r.display->PushEvent(e);
    return;
  }
  if (r.steps[r.next](r.frame)) ++r.next;
}

void PushChar(platform::HeadlessDisplay* d, char c) {
  platform::Event e;
  e.type = platform::EventType::kChar;
  e.character = static_cast<unsigned char>(c);
  d->PushEvent(e);
}

void PushKey(platform::HeadlessDisplay* d, int scancode) {
  platform::Event e;
  e.type = platform::EventType::kKeyDown;
  e.scancode = scancode;
  d->PushEvent(e);
  e.type = platform::EventType::kKeyUp;
  d->PushEvent(e);
}

void PushClick(platform::HeadlessDisplay* d, int x, int y) {
  platform::Event e;
  e.type = platform::EventType::kMouseMove;
  e.x = x;
  e.y = y;
  d->PushEvent(e);
  e.type = platform::EventType::kMouseDown;
  d->PushEvent(e);
  e.type = platform::EventType::kMouseUp;
  d->PushEvent(e);
}

// The centre of a cell's picture.
void CellCentre(int cell, int* x, int* y) {
  frontend::UiCell c;
  ASSERT_TRUE(frontend::TableCell(cell, &c));
  frontend::UiImage& image = frontend::GetUiImage(c.image);
  ASSERT_TRUE(frontend::EnsureUiImageLoaded(image));
  *x = c.x + image.width / 2;
  *y = c.y + image.height / 2;
}

void WritePpm(const fs::path& path, const std::vector<uint32_t>& frame) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n640 480\n255\n";
  for (uint32_t p : frame) {
    const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                         static_cast<char>(p & 0xFF)};
    out.write(rgb, 3);
  }
}

class MenuRunTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    core::ResetObjectListsForTests();
    CopySampleGame();
    display_.SetKeepFrames(true);
    platform::SetInputDevices(&input_);
    run_.display = &display_;
    run_.input = &input_;
    run_.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    current = &run_;
    app::SetFrameObserverForTests(Observer);
  }
  void TearDown() override {
    app::SetFrameObserverForTests(nullptr);
    platform::SetInputDevices(nullptr);
    current = nullptr;
    AppTest::TearDown();
  }

  // Saves the last presented frame under the step's name.
  std::vector<uint32_t> Shot(const char* name) {
    std::vector<uint32_t> frame = display_.LastFrame();
    if (frame.size() == 640u * 480u) WritePpm(dir_ / (std::string(name) + ".ppm"), frame);
    return frame;
  }

  // Waits a few frames so that what the last input did is on screen.
  Step Settle(int frames) {
    auto left = std::make_shared<int>(frames);
    return [left](int) { return --*left <= 0; };
  }

  // The menu over the background alone: every pixel away from the cursor
  // (at the top left) and the message lines is the background picture's
  // index through the menu palette.
  void CheckMenuShot(const std::vector<uint32_t>& frame) {
    ASSERT_EQ(frame.size(), 640u * 480u);
    std::ifstream in(dir_ / "images" / "ui000.bmp", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    render::Image* bg = render::ParseBmpImage(bytes, "background");
    ASSERT_NE(bg, nullptr);
    const uint32_t* colors = render::ColorTable();
    int differ = 0;
    for (int y = 40; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (frame[static_cast<size_t>(y) * 640 + x] != colors[bg->pixels[static_cast<size_t>(y) * bg->stride + x]]) {
          ++differ;
        }
      }
    }
    render::FreeImage(bg);
    EXPECT_EQ(differ, 0);
  }

  // The game frame: the panel picture's rows at the bottom and the health
  // digits in font A over it.
  void CheckGameShot(const std::vector<uint32_t>& frame) {
    ASSERT_EQ(frame.size(), 640u * 480u);
    const uint32_t* colors = render::ColorTable();
    std::ifstream in(dir_ / "images" / "panel.bmp", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    render::Image* panel = render::ParseBmpImage(bytes, "panel");
    ASSERT_NE(panel, nullptr);
    // The panel's top rows, where nothing is drawn over it.
    for (int x = 0; x < 640; x += 7) {
      EXPECT_EQ(frame[380u * 640 + x], colors[panel->pixels[x]]) << x;
    }
    render::FreeImage(panel);
    // Health 0: "0000" at x 186.. y 412, glyph pixels in the font's ink.
    // (The sample's font A has 5x7 glyphs.)
    int ink = 0;
    for (int place = 0; place < 4; ++place) {
      for (int r = 0; r < 7; ++r) {
        for (int k = 0; k < 5; ++k) {
          if (frame[static_cast<size_t>(412 + r) * 640 + 186 + place * 8 + k] == colors[255]) ++ink;
        }
      }
    }
    EXPECT_GT(ink, 4 * 8);
  }

  bool BadLogLine(std::string* which) const {
    for (const std::string& l : lines_) {
      // Locking the arena's memory needs a privilege a test machine may
      // lack; the arena goes on without it.
      if (l.find("arena: could not lock") != std::string::npos) continue;
      for (const char* bad : {"cannot", "missing", "refused", "failed", "fault", "not drawn", "could not"}) {
        if (l.find(bad) != std::string::npos) {
          *which = l;
          return true;
        }
      }
    }
    return false;
  }

  // The way into the game, by letters or by clicks.
  void AddStartSteps(bool byClicks) {
    run_.steps.push_back(Settle(3));
    run_.steps.push_back([this](int) {
      menuShot_ = Shot("1_menu");
      return true;
    });
    if (!byClicks) {
      for (char c : {'g', 's', 'n'}) {
        run_.steps.push_back([this, c](int) {
          PushChar(&display_, c);
          return true;
        });
      }
      run_.steps.push_back(Settle(2));
      run_.steps.push_back([this](int) {
        questionShot_ = Shot("2_new_game");
        PushChar(&display_, 'y');
        return true;
      });
    } else {
      for (int cell : {2, 8, 12, 157}) {
        run_.steps.push_back([this, cell](int) {
          int x = 0, y = 0;
          CellCentre(cell, &x, &y);
          PushClick(&display_, x, y);
          return true;
        });
        run_.steps.push_back(Settle(1));
      }
    }
    // Into the game: the zone entered and the input with the game.
    run_.steps.push_back([this](int) {
      if (core::GetGameState() != core::kGameStateRunning || core::IsInputToMenus()) return false;
      world::Zone* zone = world::GetCurrentZone();
      if (!zone || !zone->IsLoaded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
      }
      inGame_ = true;
      return true;
    });
    run_.steps.push_back(Settle(5));
    run_.steps.push_back([this](int) {
      gameShot_ = Shot("3_game");
      return true;
    });
  }

  void AddMenuOverGameAndQuitSteps(bool byClicks) {
    // Esc during play goes through the input devices.
    run_.steps.push_back([this](int) {
      input_.PushKey(1, true);
      input_.PushKey(1, false);
      return true;
    });
    run_.steps.push_back([this](int) { return core::IsInputToMenus(); });
    run_.steps.push_back([this](int) {
      menuOverGame_ = frontend::IsMenuOpen() && core::GetGameState() == core::kGameStateRunning;
      int x = 0, y = 0;
      CellCentre(3, &x, &y);
      platform::Event e;
      e.type = platform::EventType::kMouseMove;
      e.x = x;
      e.y = y;
      display_.PushEvent(e);
      return true;
    });
    run_.steps.push_back(Settle(1));
    run_.steps.push_back([this](int) {
      informationHovered_ = frontend::GetMenuState().hoveredTab == frontend::kTabInformation;
      PushChar(&display_, 'd');
      return true;
    });
    run_.steps.push_back(Settle(1));
    run_.steps.push_back([this](int) {
      informationOpened_ = frontend::GetMenuState().currentTab == frontend::kTabInformation;
      PushChar(&display_, 'i');
      return true;
    });
    run_.steps.push_back(Settle(2));
    run_.steps.push_back([this](int) {
      shopOpened_ = frontend::GetMenuState().currentTab == frontend::kTabShop;
      Shot("4_menu_over_game");
      // Esc in the front end goes back to the game.
      PushKey(&display_, 1);
      return true;
    });
    run_.steps.push_back(Settle(2));
    run_.steps.push_back([this](int) {
      backInGame_ = !core::IsInputToMenus() && !frontend::IsMenuOpen() &&
                    core::GetGameState() == core::kGameStateRunning;
      input_.PushKey(1, true);
      input_.PushKey(1, false);
      return true;
    });
    run_.steps.push_back([this](int) { return core::IsInputToMenus(); });
    run_.steps.push_back([this, byClicks](int) {
      if (byClicks) {
        int x = 0, y = 0;
        CellCentre(6, &x, &y);
        PushClick(&display_, x, y);
      } else {
        PushChar(&display_, 'q');
      }
      return true;
    });
    run_.steps.push_back(Settle(2));
    run_.steps.push_back([this, byClicks](int) {
      Shot("5_quit");
      // The yes answer quits; the 'g' queued behind it must never be
      // delivered.
      if (byClicks) {
        int x = 0, y = 0;
        CellCentre(157, &x, &y);
        PushClick(&display_, x, y);
      } else {
        PushChar(&display_, 'y');
      }
      PushChar(&display_, 'g');
      return true;
    });
  }

  void CheckRun(int code) {
    EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.next;
    EXPECT_EQ(code, app::kExitNormal);
    CheckMenuShot(menuShot_);
    EXPECT_TRUE(inGame_);
    CheckGameShot(gameShot_);
    EXPECT_TRUE(menuOverGame_);
    EXPECT_TRUE(informationHovered_);
    EXPECT_TRUE(informationOpened_);
    EXPECT_TRUE(shopOpened_);
    EXPECT_TRUE(backInGame_);
    // The shut-down ran on the quit answer; the queued 'g' stayed unread.
    EXPECT_TRUE(app::IsShutdownDone());
    EXPECT_EQ(frontend::GetMenuState().currentTab, frontend::kTabQuit);
    EXPECT_TRUE(HasLine("client: entering zone yard"));
    std::string bad;
    EXPECT_FALSE(BadLogLine(&bad)) << bad;
  }

  // A running game saved under `name` from the single-player pages: a
  // respawn point stored and the player's flag variable raised (the host
  // reports both in the own-avatar record), Esc, 'g' 's', the name, Enter,
  // 'y'. `current` says afterwards whether the profile became the current one.
  void AddSaveSteps(const std::string& name, bool* current) {
    run_.steps.push_back([](int) {
      game::ExecuteCommand(game::kCommandWords[game::kStoreRespawnRow].word, 0, net::FindPlayerAvatar(0));
      // The player's own flag variable up: no variable flag pending.
      game::SetGameVariable(player::kPlayerFlagVariable, 1);
      return true;
    });
    run_.steps.push_back([](int) {
      const frontend::HudValues& own = frontend::GetHudValues();
      return own.respawnStored && !own.variableFlag;
    });
    run_.steps.push_back([this](int) {
      input_.PushKey(1, true);
      input_.PushKey(1, false);
      return true;
    });
    run_.steps.push_back([](int) { return core::IsInputToMenus(); });
    for (char c : "gs" + name + "\ry") {
      run_.steps.push_back([this, c](int) {
        PushChar(&display_, c);
        return true;
      });
      run_.steps.push_back(Settle(1));
    }
    run_.steps.push_back([name, current](int) {
      const char* now = player::GetCurrentProfile();
      *current = now && now == name;
      return true;
    });
  }

  platform::FakeInput input_;
  Script run_;
  std::vector<uint32_t> menuShot_, questionShot_, gameShot_;
  bool inGame_ = false, menuOverGame_ = false, informationHovered_ = false, informationOpened_ = false;
  bool shopOpened_ = false, backInGame_ = false;
};

TEST_F(MenuRunTest, LettersLeadIntoTheGameAndOut) {
  AddStartSteps(false);
  AddMenuOverGameAndQuitSteps(false);
  const int code = app::RunGame("game -log", &display_);
  CheckRun(code);
  // The new-game question shows the dialog over the single-player panel.
  ASSERT_EQ(questionShot_.size(), 640u * 480u);
  EXPECT_NE(questionShot_, menuShot_);
}

TEST_F(MenuRunTest, ClicksLeadIntoTheGameAndOut) {
  AddStartSteps(true);
  AddMenuOverGameAndQuitSteps(true);
  const int code = app::RunGame("game -log", &display_);
  CheckRun(code);
}

// The overlay's zone page (F5) names the zone the player walks in and the
// player's area, not the stand-in text of no zone.
TEST_F(MenuRunTest, TheOverlaysZonePageNamesTheZoneOfThePlay) {
  AddStartSteps(false);
  std::string zoneLine;
  run_.steps.push_back([](int) {
    for (int i = 0; i < core::OverlayPageCount() && core::OverlayPage() != 1; ++i) core::CycleOverlayPage();
    return true;
  });
  run_.steps.push_back(Settle(2));
  run_.steps.push_back([&zoneLine](int) {
    zoneLine = core::OverlayText();
    return true;
  });
  AddMenuOverGameAndQuitSteps(false);
  const int code = app::RunGame("game -log", &display_);
  CheckRun(code);
  EXPECT_EQ(zoneLine, "zone yard area 1");
}

// A start file that reads nothing keeps the menu, with a message.
TEST_F(MenuRunTest, StartFileThatReadsNothingKeepsTheMenu) {
  fs::remove(dir_ / "start.inf");
  run_.steps.push_back(Settle(2));
  for (char c : {'g', 's', 'n', 'y'}) {
    run_.steps.push_back([this, c](int) {
      PushChar(&display_, c);
      return true;
    });
  }
  run_.steps.push_back(Settle(3));
  bool stayed = false;
  run_.steps.push_back([this, &stayed](int) {
    stayed = frontend::IsMenuOpen() && core::IsInputToMenus() && core::GetGameState() == core::kGameStateFrontEnd;
    PushChar(&display_, 'q');
    PushChar(&display_, 'y');
    return true;
  });
  EXPECT_EQ(app::RunGame("game -log", &display_), app::kExitNormal);
  EXPECT_FALSE(run_.gaveUp);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(HasLine("read nothing"));
}

// Hosting from the network page as a player does it: 'g' 'm' 'c', the player
// name, game name, password and a free port typed into their fields, 'd':
// the game runs hosted in the first zone, the page's fields are in the
// settings and the password is not; the game is no longer a local one.
TEST_F(MenuRunTest, HostingFromTheNetworkPage) {
  const int port = nettest::FindFreePort();
  ASSERT_NE(port, 0);
  auto type = [this](int x, int y, const std::string& text) {
    run_.steps.push_back([this, x, y, text](int) {
      PushClick(&display_, x, y);
      for (int i = 0; i < 20; ++i) PushChar(&display_, 8);
      for (char c : text) PushChar(&display_, c);
      PushChar(&display_, 13);
      return true;
    });
    run_.steps.push_back(Settle(1));
  };
  run_.steps.push_back(Settle(3));
  for (char c : {'g', 'm', 'c'}) {
    run_.steps.push_back([this, c](int) {
      PushChar(&display_, c);
      return true;
    });
  }
  run_.steps.push_back(Settle(1));
  type(200, 100, "boss");
  type(400, 171, "arena");
  type(400, 206, "secret");
  type(400, 319, std::to_string(port));
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'd');
    return true;
  });
  bool hosted = false;
  run_.steps.push_back([this, &hosted](int) {
    if (core::GetGameState() != core::kGameStateRunning || core::IsInputToMenus()) return false;
    world::Zone* zone = world::GetCurrentZone();
    if (!zone || !zone->IsLoaded()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return false;
    }
    hosted = net::IsHosting() != 0;
    return true;
  });
  run_.steps.push_back(Settle(3));
  run_.steps.push_back([this](int) {
    Shot("hosting");
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([this](int) { return core::IsInputToMenus(); });
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'q');
    PushChar(&display_, 'y');
    return true;
  });
  const int code = app::RunGame("game -log", &display_);
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.next;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(hosted);
  EXPECT_FALSE(player::IsGameStartedLocally());
  std::ifstream in(settings_->FilePath(platform::SettingsScope::kUser));
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("NetPlayerName=boss"), std::string::npos) << stored;
  EXPECT_NE(stored.find("NetGameName=arena"), std::string::npos) << stored;
  EXPECT_NE(stored.find("NetPort=" + std::to_string(port)), std::string::npos) << stored;
  EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
  for (const std::string& l : lines_) EXPECT_EQ(l.find("secret"), std::string::npos) << l;
}

// Saving from the single-player pages as a player does it, with the game's
// own services: a new game, a respawn point stored and the player's flag
// variable raised (the host reports both in the own-avatar record), Esc,
// 'g' 's', a name, Enter, 'y': the profile is in the test's profile root
// with its player file, settings record and saved-name list, and it is the
// current profile.
TEST_F(MenuRunTest, SavingFromTheSinglePlayerPagesWritesTheProfile) {
  AddStartSteps(false);
  bool current = false;
  AddSaveSteps("hero", &current);
  // Back to the game, the menu again, and out.
  run_.steps.push_back([this](int) {
    PushKey(&display_, 1);
    return true;
  });
  run_.steps.push_back(Settle(2));
  run_.steps.push_back([this](int) {
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([](int) { return core::IsInputToMenus(); });
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'q');
    PushChar(&display_, 'y');
    return true;
  });
  const int code = app::RunGame("game -log", &display_);
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.next;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(current);
  const fs::path profile = dir_ / "profiles" / "hero";
  for (const char* file : {player::kPlayerFile, player::kSettingsRecordFile, player::kSavedNameListFile}) {
    EXPECT_TRUE(fs::exists(profile / file)) << file;
  }
  EXPECT_TRUE(HasLine("profiles: saved into hero"));
  std::string bad;
  EXPECT_FALSE(BadLogLine(&bad)) << bad;
}

// Loading a profile over the single-player game this machine hosts: saved
// as in the test above, then 'l', its row clicked and 'y'. The load resets
// the session, whose unload messages reach the running zone only after the
// load has bound the zone again; the game must go on in the loaded profile,
// in a zone that the world's object table holds under its own address and
// under no stale one.
TEST_F(MenuRunTest, LoadingAProfileOverTheHostedGameGoesOnInIt) {
  AddStartSteps(false);
  bool saved = false;
  AddSaveSteps("hero", &saved);
  uint16_t oldAddress = 0;
  run_.steps.push_back([&oldAddress](int) {
    world::Zone* zone = world::GetCurrentZone();
    if (zone) oldAddress = zone->Address();
    return true;
  });
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'l');
    return true;
  });
  run_.steps.push_back(Settle(1));
  run_.steps.push_back([this](int) {
    int x = 0, y = 0;
    CellCentre(151, &x, &y);
    PushClick(&display_, x, y);
    return true;
  });
  run_.steps.push_back(Settle(1));
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'y');
    return true;
  });
  run_.steps.push_back([](int) {
    if (!InZone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return InZone();
  });
  // Frames of play in the loaded game: the zone stays, bound where the
  // table finds it; the old address finds nothing but a zone bound to it.
  int played = 0;
  bool bound = true, noStale = true;
  run_.steps.push_back([&](int) {
    world::Zone* zone = world::GetCurrentZone();
    if (InZone()) {
      ++played;
      bound = bound && world::FindWorldObject(zone->Address()) == zone;
      core::PersistentObject* atOld = world::FindWorldObject(oldAddress);
      noStale = noStale && (!atOld || (atOld == zone && zone->Address() == oldAddress));
    }
    return played >= 60;
  });
  bool loaded = false;
  run_.steps.push_back([this, &loaded](int) {
    const char* name = player::GetCurrentProfile();
    loaded = name && std::string(name) == "hero" && player::IsGameStartedLocally() && !frontend::IsMenuOpen();
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([](int) { return core::IsInputToMenus(); });
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'q');
    PushChar(&display_, 'y');
    return true;
  });
  const int code = app::RunGame("game -log", &display_);
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.next;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(saved);
  EXPECT_NE(oldAddress, 0);
  EXPECT_EQ(played, 60);
  EXPECT_TRUE(bound);
  EXPECT_TRUE(noStale);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(HasLine("profiles: hero loaded"));
  std::string bad;
  EXPECT_FALSE(BadLogLine(&bad)) << bad;
}

}  // namespace

namespace {

// Types into a network-page field: a click on it, the old text erased, the
// new text and Enter.
void TypeField(Script& run, platform::HeadlessDisplay* d, int x, int y, const std::string& text) {
  run.steps.push_back([d, x, y, text](int) {
    PushClick(d, x, y);
    for (int i = 0; i < 20; ++i) PushChar(d, 8);
    for (char c : text) PushChar(d, c);
    PushChar(d, 13);
    return true;
  });
}

// Presses 'd' to join, then waits three seconds of the wall clock (the host
// is another process); *refused says whether the menu then still stands in
// the front end.
void JoinAndWatchForRefusal(Script& run, platform::HeadlessDisplay* d, bool* refused) {
  auto waitUntil = std::make_shared<std::chrono::steady_clock::time_point>();
  run.steps.push_back([d, waitUntil](int) {
    PushChar(d, 'd');
    *waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    return true;
  });
  run.steps.push_back([refused, waitUntil](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (std::chrono::steady_clock::now() < *waitUntil) return false;
    *refused = frontend::IsMenuOpen() && core::GetGameState() == core::kGameStateFrontEnd;
    return true;
  });
}

// The scan code whose key types this character, 0 when none does.
int ScanCodeFor(char c) {
  for (int code = 1; code < 128; ++code) {
    const char* typed = core::GetKeyTypedText(code);
    if (typed && typed[0] == c && typed[1] == 0) return code;
  }
  return 0;
}

// A chat line typed during play through the input devices: Enter opens the
// line, the text's keys, Enter sends it.
void TypeChat(Script& run, platform::FakeInput* input, const std::string& text) {
  run.steps.push_back([input, text](int) {
    input->PushKey(28, true);
    input->PushKey(28, false);
    return true;
  });
  run.steps.push_back([](int) { return frontend::IsChatLineOpen() != 0; });
  run.steps.push_back([input, text](int) {
    for (char c : text) {
      const int code = ScanCodeFor(c);
      EXPECT_NE(code, 0) << c;
      input->PushKey(code, true);
      input->PushKey(code, false);
    }
    return true;
  });
  run.steps.push_back([input, text](int) {
    if (std::string(frontend::ChatLineText()) != text) return false;
    input->PushKey(28, true);
    input->PushKey(28, false);
    return true;
  });
  run.steps.push_back([](int) { return frontend::IsChatLineOpen() == 0; });
}

void Keys(Script& run, platform::HeadlessDisplay* d, const std::string& keys) {
  for (char c : keys) {
    run.steps.push_back([d, c](int) {
      PushChar(d, c);
      return true;
    });
  }
}

}  // namespace

// Two processes on loopback TCP, each in its own working directory with its
// own settings: one hosts from its network page, the other joins it by
// typing 127.0.0.1, the port and the password; a wrong password first is
// refused and keeps the menu. The joined game runs in the first zone and
// the host counts two players (its exit code says so).
TEST_F(MenuRunTest, JoiningAHostedGameFromTheNetworkPage) {
  const int port = nettest::FindFreePort();
  ASSERT_NE(port, 0);
  const fs::path hostDir = dir_ / "host";
  fs::create_directories(hostDir);
  for (const char* dir : {"zones", "worldbsp", "misc", "images", "palettes", "textures", "sprites", "csprites",
                          "gamevars", "paths", "wiring", "sound", "protos"}) {
    if (fs::exists(dir_ / dir)) fs::copy(dir_ / dir, hostDir / dir, fs::copy_options::recursive);
  }
  fs::copy_file(dir_ / "start.inf", hostDir / "start.inf");
  const fs::path hosting = dir_ / "hosting.flag";
  const fs::path done = dir_ / "done.flag";
  const fs::path two = dir_ / "two.flag";
  const fs::path chat = dir_ / "chat.flag";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs::current_path(hostDir);
    platform::FileSettingsStore store((hostDir / "user").string(), (hostDir / "machine").string());
    platform::SetSettingsStore(&store);
    Script host;
    host.display = &display_;
    host.input = &input_;
    host.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    current = &host;
    host.steps.push_back(Settle(3));
    Keys(host, &display_, "gmc");
    TypeField(host, &display_, 200, 100, "boss");
    TypeField(host, &display_, 400, 171, "arena");
    TypeField(host, &display_, 400, 206, "secret");
    TypeField(host, &display_, 400, 319, std::to_string(port));
    Keys(host, &display_, "d");
    host.steps.push_back([&](int) {
      if (!InZone() || !net::IsHosting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
      }
      std::ofstream(hosting) << "1";
      return true;
    });
    int players = 0;
    bool chatSeen = false;
    host.steps.push_back([&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      players = net::GetPlayerCount();
      if (players == 2 && !fs::exists(two)) std::ofstream(two) << "2";
      if (!chatSeen && HasLine("text: says: HELLO THERE")) {
        chatSeen = true;
        std::ofstream(chat) << "1";
      }
      return fs::exists(done);
    });
    host.steps.push_back([&](int) {
      input_.PushKey(1, true);
      input_.PushKey(1, false);
      return true;
    });
    host.steps.push_back([](int) { return core::IsInputToMenus(); });
    Keys(host, &display_, "qy");
    app::RunGame("game -log", &display_);
    _exit(host.gaveUp ? 3 : !chatSeen ? 4 : players == 2 ? 0 : 10 + players);
  }
  bool refused = false, joined = false, hostGone = false;
  run_.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(35);
  run_.steps.push_back([&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Both games on one machine: the joining one takes a free port of its
    // own instead of the game's port, which the host holds, and an address
    // of its own, or the host would look like itself.
    net::SetClientBindPort(0);
    net::SetLocalIpAddress(0x0A000002u);
    return fs::exists(hosting);
  });
  Keys(run_, &display_, "gmj");
  TypeField(run_, &display_, 400, 115, "127.0.0.1");
  TypeField(run_, &display_, 400, 155, std::to_string(port));
  TypeField(run_, &display_, 400, 325, "wrong");
  TypeField(run_, &display_, 200, 100, "walker");
  JoinAndWatchForRefusal(run_, &display_, &refused);
  TypeField(run_, &display_, 400, 325, "secret");
  run_.steps.push_back([&](int) {
    PushChar(&display_, 'd');
    return true;
  });
  run_.steps.push_back([&](int) {
    if (!InZone()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return false;
    }
    joined = !net::IsHosting();
    return true;
  });
  // The host counts two players.
  run_.steps.push_back([&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fs::exists(two);
  });
  run_.steps.push_back(Settle(20));
  // A chat line typed here reaches the host.
  TypeChat(run_, &input_, "HELLO THERE");
  bool chatArrived = false;
  run_.steps.push_back([&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    chatArrived = fs::exists(chat);
    return chatArrived;
  });
  run_.steps.push_back([&](int) {
    Shot("joined");
    std::ofstream(done) << "1";
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([](int) { return core::IsInputToMenus(); });
  Keys(run_, &display_, "qy");
  const int code = app::RunGame("game -log", &display_);
  std::ofstream(done) << "1";
  int status = 0;
  for (int i = 0; i < 30000 && !hostGone; ++i) {
    hostGone = waitpid(child, &status, WNOHANG) == child;
    if (!hostGone) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!hostGone) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.next;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(joined);
  EXPECT_TRUE(chatArrived);
  EXPECT_TRUE(HasLine("text: Wrong password."));
  EXPECT_TRUE(HasLine("text: Welcome to arena, hosted by boss."));
  EXPECT_TRUE(hostGone);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host process status " << status;
}

namespace {

// The other players' avatars this machine holds as replicas: replicas that
// show the avatar's sprite set.
int AvatarReplicaCount() {
  core::ObjectList* list = net::ClientObjectList();
  int n = 0;
  for (core::NamedNode* node = list->FirstMember(); node; node = list->MemberAfter(node)) {
    if (!core::ClassRegistry::IsExactly(node, net::kNetEffectCClassId)) continue;
    auto* replica = static_cast<render::NetEffectC*>(node);
    render::AnimPlayer* anim = replica->Player();
    render::SpriteSet* set = anim ? anim->GetSpriteSet() : nullptr;
    if (set && set->Name() && std::string(set->Name()) == player::kPlayerSpriteSetName) ++n;
  }
  return n;
}

// The sample's data for one process of a multi-process run, in a directory
// of its own.
void CopyGameData(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* dir : {"zones", "worldbsp", "misc", "images", "palettes", "textures", "sprites", "csprites",
                          "gamevars", "paths", "wiring", "sound", "protos"}) {
    if (fs::exists(from / dir)) fs::copy(from / dir, to / dir, fs::copy_options::recursive);
  }
  fs::copy_file(from / "start.inf", to / "start.inf");
}

// Simulated time, except that sleeps off the main thread also take real
// time: a browse on the network worker waits for the answer of a host that
// is another process, whose answer takes real time to come.
class WorkerSleepsClock final : public platform::Clock {
 public:
  explicit WorkerSleepsClock(platform::FakeClock* fake) : fake_(fake), main_(std::this_thread::get_id()) {}
  uint32_t TickMs() override { return fake_->TickMs(); }
  uint64_t Counter() override { return fake_->Counter(); }
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() != main_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    fake_->SleepMs(ms);
  }
  int64_t CalendarTime() override { return fake_->CalendarTime(); }

 private:
  platform::FakeClock* fake_;
  std::thread::id main_;
};

bool AllExist(const std::vector<fs::path>& files) {
  for (const fs::path& f : files)
    if (!fs::exists(f)) return false;
  return true;
}

}  // namespace

// Four processes on loopback TCP, each in its own working directory with its
// own settings, driven through the network page: one hosts; two join by
// typing 127.0.0.1, the port and the password; the fourth browses, sees the
// host's row, is refused with a wrong password and then joins from the row.
// Every machine holds the other three avatars as replicas, the host's name
// table lists four players, and the chat line each one types shows on the
// three others.
TEST_F(MenuRunTest, FourPlayersThroughTheNetworkPage) {
  const int port = nettest::FindFreePort();
  ASSERT_NE(port, 0);
  const fs::path hosting = dir_ / "hosting.flag", four = dir_ / "four.flag", done = dir_ / "done.flag";
  const char* const names[4] = {"boss", "walker1", "walker2", "walker3"};
  const char* const lines[4] = {"FROM BOSS", "FROM ONE", "FROM TWO", "FROM THREE"};
  auto readyFlag = [this](int who) { return dir_ / ("ready" + std::to_string(who) + ".flag"); };
  auto heardFlag = [this](int who) { return dir_ / ("heard" + std::to_string(who) + ".flag"); };
  std::vector<fs::path> allReady, allHeard;
  for (int i = 0; i < 4; ++i) {
    allReady.push_back(readyFlag(i));
    allHeard.push_back(heardFlag(i));
  }

  // What every player does once in the game: wait for all four; hold the
  // three other avatars; say its line once all hold theirs; hear the three
  // others' lines.
  struct Outcome {
    int replicas = 0;
    bool heard = false;
  };
  auto playSteps = [&](Script& run, int who, Outcome* out, bool releasesAll) {
    run.steps.push_back([&, who, out](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!fs::exists(four)) return false;
      out->replicas = AvatarReplicaCount();
      if (out->replicas < 3) return false;
      std::ofstream(readyFlag(who)) << "1";
      return true;
    });
    run.steps.push_back([&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return AllExist(allReady);
    });
    TypeChat(run, &input_, lines[who]);
    run.steps.push_back([&, who, out](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int other = 0; other < 4; ++other) {
        if (other != who && !HasLine(std::string("text: says: ") + lines[other])) return false;
      }
      out->heard = true;
      std::ofstream(heardFlag(who)) << "1";
      return true;
    });
    if (releasesAll) {
      // The last to be satisfied lets everyone go.
      run.steps.push_back([&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!AllExist(allHeard)) return false;
        std::ofstream(done) << "1";
        return true;
      });
    }
    run.steps.push_back([&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return fs::exists(done);
    });
    run.steps.push_back([&](int) {
      input_.PushKey(1, true);
      input_.PushKey(1, false);
      return true;
    });
    run.steps.push_back([](int) { return core::IsInputToMenus(); });
    Keys(run, &display_, "qy");
  };
  // What a player process logged, for a look after a failure.
  auto dumpLog = [this](const fs::path& path) {
    std::ofstream out(path);
    for (const std::string& l : lines_) out << l << "\n";
    for (const std::string& l : otherLines_) out << l << "\n";
  };
  // A machine of its own: its own data, settings and address.
  auto ownMachine = [&](int who) {
    const fs::path home = dir_ / names[who];
    CopyGameData(dir_, home);
    fs::current_path(home);
    return home;
  };
  // The exit code of a player process: 0 when it did all it should.
  auto outcomeCode = [](const Script& run, const Outcome& o, bool extra) {
    if (run.gaveUp) return 100 + static_cast<int>(run.stoppedAt);
    if (o.replicas != 3) return 20 + o.replicas;
    if (!o.heard) return 5;
    return extra ? 0 : 6;
  };

  std::vector<pid_t> children;
  // The host.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const fs::path home = ownMachine(0);
    platform::FileSettingsStore store((home / "user").string(), (home / "machine").string());
    platform::SetSettingsStore(&store);
    Script run;
    run.display = &display_;
    run.input = &input_;
    run.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(80);
    current = &run;
    run.steps.push_back(Settle(3));
    Keys(run, &display_, "gmc");
    TypeField(run, &display_, 200, 100, names[0]);
    TypeField(run, &display_, 400, 171, "arena");
    TypeField(run, &display_, 400, 206, "secret");
    TypeField(run, &display_, 400, 319, std::to_string(port));
    Keys(run, &display_, "d");
    run.steps.push_back([&](int) {
      if (!InZone() || !net::IsHosting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
      }
      std::ofstream(hosting) << "1";
      return true;
    });
    bool nameTable = false;
    run.steps.push_back([&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (net::GetPlayerCount() != 4) return false;
      // The name table: the four names, each once, in slots 0..3.
      std::vector<std::string> seen;
      for (int slot = 0; slot < 16; ++slot) {
        const std::string name = net::GetPlayerSlotName(slot);
        if (!name.empty()) seen.push_back(name);
      }
      std::sort(seen.begin(), seen.end());
      nameTable = seen == std::vector<std::string>{"boss", "walker1", "walker2", "walker3"};
      std::ofstream(four) << "1";
      return true;
    });
    Outcome o;
    playSteps(run, 0, &o, false);
    app::RunGame("game -log", &display_);
    dumpLog(home / "run.log");
    _exit(outcomeCode(run, o, nameTable));
  }
  children.push_back(pid);

  // A player that joins by typing the address; the parent is the fourth,
  // which browses.
  for (int who = 1; who <= 2; ++who) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const fs::path home = ownMachine(who);
      platform::FileSettingsStore store((home / "user").string(), (home / "machine").string());
      platform::SetSettingsStore(&store);
      Script run;
      run.display = &display_;
      run.input = &input_;
      run.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(80);
      current = &run;
      run.steps.push_back([&, who](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Several games on one machine: a free port of its own for the game
        // sockets and an address of its own.
        net::SetClientBindPort(0);
        net::SetLocalIpAddress(0x0A000001u + static_cast<uint32_t>(who));
        return fs::exists(hosting);
      });
      Keys(run, &display_, "gmj");
      TypeField(run, &display_, 400, 115, "127.0.0.1");
      TypeField(run, &display_, 400, 155, std::to_string(port));
      TypeField(run, &display_, 400, 325, "secret");
      TypeField(run, &display_, 200, 100, names[who]);
      Keys(run, &display_, "d");
      run.steps.push_back([](int) {
        if (!InZone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return InZone();
      });
      Outcome o;
      playSteps(run, who, &o, false);
      app::RunGame("game -log", &display_);
      dumpLog(home / "run.log");
      _exit(outcomeCode(run, o, true));
    }
    children.push_back(pid);
  }

  // The fourth player, in this process.
  const fs::path home = ownMachine(3);
  platform::FileSettingsStore store((home / "user").string(), (home / "machine").string());
  platform::SetSettingsStore(&store);
  WorkerSleepsClock clock(&clock_);
  platform::SetClock(&clock);
  run_.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(80);
  bool listed = false, refused = false;
  run_.steps.push_back([&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    net::SetClientBindPort(0);
    net::SetLocalIpAddress(0x0A000004u);
    // The LAN query goes to this machine instead of the broadcast address.
    net::SetBrowseAddress(platform::kIpLoopback);
    return fs::exists(hosting);
  });
  Keys(run_, &display_, "gmj");
  TypeField(run_, &display_, 400, 155, std::to_string(port));
  TypeField(run_, &display_, 400, 325, "wrong");
  TypeField(run_, &display_, 200, 100, names[3]);
  run_.steps.push_back([&](int) {
    int x = 0, y = 0;
    CellCentre(34, &x, &y);
    PushClick(&display_, x, y);
    return true;
  });
  // The host's row: its game and host names.
  run_.steps.push_back([&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (frontend::ServerList().count < 1) return false;
    char line[128];
    frontend::ServerListLine(0, line, sizeof line);
    listed = std::string(line).find("arena") != std::string::npos;
    int x = 0, y = 0;
    CellCentre(23, &x, &y);
    PushClick(&display_, x, y);
    return true;
  });
  run_.steps.push_back(Settle(1));
  run_.steps.push_back([](int) {
    EXPECT_EQ(frontend::ServerList().selected, 0);
    return true;
  });
  JoinAndWatchForRefusal(run_, &display_, &refused);
  TypeField(run_, &display_, 400, 325, "secret");
  run_.steps.push_back([&](int) {
    // Joining from the row: the typed address is empty.
    EXPECT_EQ(frontend::ServerList().selected, 0);
    EXPECT_STREQ(frontend::GetNetworkPageState().hostAddress, "");
    PushChar(&display_, 'd');
    return true;
  });
  run_.steps.push_back([](int) {
    if (!InZone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return InZone();
  });
  Outcome mine;
  playSteps(run_, 3, &mine, true);
  const int code = app::RunGame("game -log", &display_);
  std::ofstream(done) << "1";
  std::vector<int> codes;
  for (pid_t child : children) codes.push_back(nettest::WaitForChildExit(child));
  platform::SetSettingsStore(settings_.get());
  platform::SetClock(&clock_);
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.stoppedAt;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(HasLine("text: Wrong password."));
  EXPECT_EQ(mine.replicas, 3);
  EXPECT_TRUE(mine.heard);
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0})) << "host, walker1, walker2";

}

namespace {

// What a saved game holds of the player, as this machine sees it.
struct PlayerSnapshot {
  core::Vec3 position;
  int32_t health = 0;
  std::array<int32_t, frontend::kHudUpgradable> weaponLevels{};
  std::array<uint32_t, 6> infoSets{};
};

player::Player* HostedAvatar() {
  world::PlacedObject* a = net::FindPlayerAvatar(0);
  return a && core::ClassRegistry::IsExactly(a, world::kPlayerClassId) ? static_cast<player::Player*>(a) : nullptr;
}

PlayerSnapshot TakeSnapshot() {
  PlayerSnapshot s;
  if (player::Player* p = HostedAvatar()) s.position = p->Movement().Data().centre;
  const frontend::HudValues& hud = frontend::GetHudValues();
  s.health = hud.health;
  s.weaponLevels = hud.weaponLevels;
  const frontend::InfoScreenState& info = frontend::GetInfoScreenState();
  for (int page = 0; page < 3; ++page) {
    s.infoSets[static_cast<size_t>(page * 2)] = info.pages[static_cast<size_t>(page)].entries;
    s.infoSets[static_cast<size_t>(page * 2 + 1)] = info.pages[static_cast<size_t>(page)].seen;
  }
  return s;
}

void WriteSnapshot(const fs::path& path, const PlayerSnapshot& s) {
  std::ofstream out(path);
  char line[64];
  std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", s.position.x, s.position.y, s.position.z);
  out << line << s.health << "\n";
  for (int32_t l : s.weaponLevels) out << l << " ";
  out << "\n";
  for (uint32_t b : s.infoSets) out << b << " ";
  out << "\n";
}

bool ReadSnapshot(const fs::path& path, PlayerSnapshot* s) {
  std::ifstream in(path);
  in >> s->position.x >> s->position.y >> s->position.z >> s->health;
  for (int32_t& l : s->weaponLevels) in >> l;
  for (uint32_t& b : s->infoSets) in >> b;
  return static_cast<bool>(in);
}

}  // namespace

// A new game walked, an entry unlocked on each text page, the health and a
// weapon level changed, saved from the single-player page; then a new
// process in the same directory loads it from the load page with 'y': the
// same position, health, weapon levels and information sets.
TEST_F(MenuRunTest, ASavedGameLoadsInANewProcess) {
  const fs::path savedAt = dir_ / "saved.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AddStartSteps(false);
    PlayerSnapshot before;
    // Walk forward for a while.
    run_.steps.push_back([this, &before](int) {
      before = TakeSnapshot();
      input_.PushKey(18, true);
      return true;
    });
    // Frames of play that take simulated time: the movement steps by it.
    auto walkFrames = std::make_shared<int>(40);
    run_.steps.push_back([this, walkFrames](int) {
      clock_.AdvanceMs(20);
      return --*walkFrames <= 0;
    });
    run_.steps.push_back([this](int) {
      input_.PushKey(18, false);
      return true;
    });
    // Until the avatar stands: the save keeps its velocity, and an avatar
    // still sliding when saved slides on in the loaded game (short of the
    // pickups ahead of the start).
    run_.steps.push_back([this](int) {
      clock_.AdvanceMs(20);
      player::Player* p = HostedAvatar();
      return p && p->Movement().Data().velocity.Length() < 0.01f;
    });
    run_.steps.push_back(Settle(10));
    int startLevel = 0;
    run_.steps.push_back([&](int) {
      player::Player* p = HostedAvatar();
      if (!p) return false;
      p->ApplyCommand("token 2", 0);
      p->ApplyCommand("done 3", 0);
      p->ApplyCommand("token 9", 0);
      p->SetHealth(57);
      startLevel = p->Weapons().GetLevel(0);
      p->Weapons().points = 5000;
      p->Weapons().BuyUpgrade(0, startLevel + 1, player::UpgradePrice(0, startLevel + 1));
      return true;
    });
    // The status record brings the changes here.
    run_.steps.push_back([&](int) {
      const PlayerSnapshot now = TakeSnapshot();
      return now.health == 57 && now.infoSets[0] != 0 && now.infoSets[2] != 0 && now.infoSets[4] != 0 &&
             now.weaponLevels != before.weaponLevels;
    });
    run_.steps.push_back(Settle(5));
    bool current = false;
    AddSaveSteps("walker", &current);
    PlayerSnapshot saved;
    run_.steps.push_back([&](int) {
      saved = TakeSnapshot();
      WriteSnapshot(savedAt, saved);
      PushKey(&display_, 1);
      return true;
    });
    run_.steps.push_back(Settle(2));
    run_.steps.push_back([this](int) {
      input_.PushKey(1, true);
      input_.PushKey(1, false);
      return true;
    });
    run_.steps.push_back([](int) { return core::IsInputToMenus(); });
    Keys(run_, &display_, "qy");
    const int code = app::RunGame("game -log", &display_);
    const float dx = saved.position.x - before.position.x, dy = saved.position.y - before.position.y;
    const bool walked = dx * dx + dy * dy > 0.25f;
    _exit(run_.gaveUp ? 100 + static_cast<int>(run_.stoppedAt)
          : code != app::kExitNormal ? 2
          : !current ? 3
          : !walked ? 4
          : 0);
  }
  const int childCode = nettest::WaitForChildExit(child, 90000);
  ASSERT_EQ(childCode, 0) << "the saving process";
  PlayerSnapshot saved;
  ASSERT_TRUE(ReadSnapshot(savedAt, &saved));

  run_.steps.push_back(Settle(3));
  Keys(run_, &display_, "gsl");
  run_.steps.push_back(Settle(1));
  run_.steps.push_back([this](int) {
    int x = 0, y = 0;
    CellCentre(151, &x, &y);
    PushClick(&display_, x, y);
    return true;
  });
  run_.steps.push_back(Settle(1));
  Keys(run_, &display_, "y");
  run_.steps.push_back([](int) {
    if (!InZone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return InZone();
  });
  PlayerSnapshot loaded;
  run_.steps.push_back([&](int) {
    loaded = TakeSnapshot();
    return loaded.health == saved.health && loaded.weaponLevels == saved.weaponLevels;
  });
  run_.steps.push_back(Settle(5));
  run_.steps.push_back([&](int) {
    loaded = TakeSnapshot();
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([](int) { return core::IsInputToMenus(); });
  Keys(run_, &display_, "qy");
  const int code = app::RunGame("game -log", &display_);
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.stoppedAt;
  EXPECT_EQ(code, app::kExitNormal);
  EXPECT_TRUE(HasLine("profiles: walker loaded"));
  // The saved place is the own-avatar record's, in 1/32 units.
  constexpr float kPackedStep = 1.0f / 32.0f + 0.001f;
  EXPECT_NEAR(loaded.position.x, saved.position.x, kPackedStep);
  EXPECT_NEAR(loaded.position.y, saved.position.y, kPackedStep);
  EXPECT_NEAR(loaded.position.z, saved.position.z, kPackedStep);
  EXPECT_EQ(loaded.health, 57);
  EXPECT_EQ(loaded.weaponLevels, saved.weaponLevels);
  EXPECT_EQ(loaded.infoSets, saved.infoSets);
  for (int page = 0; page < 3; ++page) EXPECT_NE(saved.infoSets[static_cast<size_t>(page * 2)], 0u) << page;
}

// Whether every opaque pixel of a counted map marker's image shows in the
// frame at the marker's place, in the menu's colours.
bool MarkerShows(const std::vector<uint32_t>& frame, const frontend::MapMarker& m) {
  frontend::UiImage& image = frontend::MapMarkerImage(m.kind);
  if (!frontend::EnsureUiImageLoaded(image) || frame.size() != 640u * 480u) return false;
  const uint32_t* colors = render::ColorTable();
  int opaque = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t index = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.stride) + x];
      if (index == image.transparent) continue;
      const int fx = m.x + x, fy = m.y + y;
      if (fx < 0 || fx >= 640 || fy < 0 || fy >= 480) continue;
      ++opaque;
      if (frame[static_cast<size_t>(fy) * 640 + fx] != colors[index]) return false;
    }
  }
  return opaque > 0;
}

// The first map's own two reference places, world to screen, as the map
// page is set up from them: a point of the world goes where the straight
// line through them takes it, along each axis.
struct MapReference {
  double world, screen;
};
constexpr MapReference kFirstMapX[2] = {{-3326.0, 345.0}, {-2430.0, 554.0}};
constexpr MapReference kFirstMapY[2] = {{-4307.0, 261.0}, {-4760.0, 367.0}};
double OnFirstMap(const MapReference (&r)[2], double world) {
  return (world - r[0].world) * (r[1].screen - r[0].screen) / (r[1].world - r[0].world) + r[0].screen;
}

// A new game played from the menu: the avatar strafes east along the yard,
// runs into its pickups (rounds, a weapon, a supply item), passes into the
// works and steps over its plates (an entry on each information page and the
// save point). The host's status records bring all of it to the client: the
// entries are new, the shop lists the three categories, and the game can be
// saved. Killed, the avatar comes back at the save point. Esc then opens the
// information screen at the new entry; the map page shows the first map with
// the three places the sample marks and the player's own marker (of the
// altitude band of its height), drawn where they belong.
TEST_F(MenuRunTest, WalkingIntoTheWorksUnlocksEntriesCategoriesAndASavePoint) {
  // Without the guards' tables: the avatar only strafes, and the works'
  // guards would kill it before it reaches the save point.
  ASSERT_TRUE(fs::remove(dir_ / "misc" / "WORLD" / "GUARDS" / "SPAWNTAB.zx"));
  AddStartSteps(false);
  const float worksX0 = sample::WorldX(sample::WorldZones()[1].x0);
  const sample::WorksPlate& savePlate = sample::WorksPlates().back();
  const float pastPlates = worksX0 + savePlate.x1 + sample::Scaled(1.0f);
  uint32_t categoriesBefore = 0;
  std::array<int32_t, 3> newBefore{};
  run_.steps.push_back([&](int) {
    categoriesBefore = frontend::GetShopState().categories;
    for (int page = 1; page <= 3; ++page) newBefore[static_cast<size_t>(page - 1)] = frontend::InfoNewCount(page);
    input_.PushKey(33, true);  // strafe right
    return true;
  });
  run_.steps.push_back([this, pastPlates](int) {
    clock_.AdvanceMs(20);
    player::Player* p = HostedAvatar();
    return p && p->Movement().Data().centre.x > pastPlates;
  });
  run_.steps.push_back([this](int) {
    input_.PushKey(33, false);
    return true;
  });
  // The next status records.
  constexpr uint32_t kOpened = (1u << 4) | (1u << 10) | (1u << 11);
  run_.steps.push_back([this](int) {
    clock_.AdvanceMs(20);
    const frontend::HudValues& own = frontend::GetHudValues();
    bool all = own.respawnStored && !own.variableFlag && (frontend::GetShopState().categories & kOpened) == kOpened;
    for (int page = 1; page <= 3; ++page) all = all && frontend::InfoNewCount(page) > 0;
    return all;
  });
  sample::WorksPlate kept = savePlate;
  core::Vec3 respawnAt;
  bool respawnInWorks = false;
  run_.steps.push_back([&](int) {
    player::Player* p = HostedAvatar();
    if (!p) return false;
    respawnAt = p->GetRespawnPoint().position;
    respawnInWorks = p->GetRespawnPoint().zone.Equals(core::PackedName::FromText("works"));
    p->TakeDamage(2000, true);
    return true;
  });
  // Dead; after the delay the jump key brings the avatar back.
  auto deadFor = std::make_shared<int>(0);
  run_.steps.push_back([this, deadFor](int) {
    clock_.AdvanceMs(20);
    *deadFor += 20;
    player::Player* p = HostedAvatar();
    return p && p->DeathState() != player::kPlayerAlive && *deadFor > player::kRespawnDelayMs + 100;
  });
  run_.steps.push_back([this](int) {
    input_.PushKey(57, true);
    return true;
  });
  core::Vec3 cameBackAt;
  run_.steps.push_back([&](int) {
    clock_.AdvanceMs(20);
    player::Player* p = HostedAvatar();
    if (!p || p->DeathState() != player::kPlayerAlive) return false;
    cameBackAt = p->Movement().Data().centre;
    input_.PushKey(57, false);
    return true;
  });
  run_.steps.push_back(Settle(3));
  // Esc: the front end opens on page 1 at its new entry.
  run_.steps.push_back([this](int) {
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([](int) { return core::IsInputToMenus(); });
  run_.steps.push_back(Settle(2));
  frontend::InfoScreenState atOpen;
  run_.steps.push_back([&](int) {
    atOpen = frontend::GetInfoScreenState();
    PushChar(&display_, 'm');
    return true;
  });
  run_.steps.push_back(Settle(2));
  frontend::InfoScreenState onMap;
  core::Vec3 ownAt{0, 0, 0};
  bool ownKnown = false;
  std::vector<uint32_t> mapShown, mapBlinked;
  // Checked while the menu's colours are the ones in use.
  std::vector<bool> shown, shownBlinked;
  run_.steps.push_back([&](int) {
    onMap = frontend::GetInfoScreenState();
    // The own marker stands where the client's copy of the avatar is.
    if (auto* own = dynamic_cast<render::NetAvatar*>(net::GetOwnAvatar())) {
      ownAt = own->GetPosition();
      ownKnown = true;
    }
    mapShown = Shot("6_map");
    for (int i = 0; i < onMap.markerCount; ++i) {
      shown.push_back(MarkerShows(mapShown, onMap.markers[static_cast<size_t>(i)]));
    }
    return true;
  });
  // The markers blink: some frames later they are off.
  run_.steps.push_back([&](int) {
    clock_.AdvanceMs(20);
    if (frontend::GetInfoScreenState().blinkVisible) return false;
    return true;
  });
  run_.steps.push_back(Settle(2));
  run_.steps.push_back([&](int) {
    mapBlinked = Shot("7_map_blinked");
    for (int i = 0; i < onMap.markerCount; ++i) {
      shownBlinked.push_back(MarkerShows(mapBlinked, onMap.markers[static_cast<size_t>(i)]));
    }
    // Backspace thrice: the list, the tab's root, the front page; then the shop.
    for (int i = 0; i < 3; ++i) PushChar(&display_, '\b');
    return true;
  });
  run_.steps.push_back(Settle(2));
  run_.steps.push_back([this](int) {
    PushChar(&display_, 'i');
    return true;
  });
  run_.steps.push_back(Settle(2));
  frontend::ShopState shop;
  int tabAtShop = -1;
  run_.steps.push_back([&](int) {
    shop = frontend::GetShopState();
    tabAtShop = frontend::GetMenuState().currentTab;
    PushKey(&display_, 1);
    return true;
  });
  run_.steps.push_back(Settle(2));
  run_.steps.push_back([this](int) {
    input_.PushKey(1, true);
    input_.PushKey(1, false);
    return true;
  });
  run_.steps.push_back([](int) { return core::IsInputToMenus(); });
  Keys(run_, &display_, "qy");
  const int code = app::RunGame("game -log", &display_);
  EXPECT_FALSE(run_.gaveUp) << "stopped at step " << run_.stoppedAt;
  EXPECT_EQ(code, app::kExitNormal);

  // Nothing of it was there at the start.
  EXPECT_EQ(categoriesBefore & kOpened, 0u);
  for (int page = 0; page < 3; ++page) EXPECT_EQ(newBefore[static_cast<size_t>(page)], 0) << page;
  EXPECT_TRUE(HasLine("A note lies here"));
  EXPECT_TRUE(HasLine(sample::kSavePointText));
  std::string bad;
  EXPECT_FALSE(BadLogLine(&bad)) << bad;

  // The respawn point is where the avatar stepped on the save point.
  EXPECT_TRUE(respawnInWorks);
  EXPECT_GE(respawnAt.x, worksX0 + kept.x0 - 1.0f);
  EXPECT_LE(respawnAt.x, worksX0 + kept.x1 + 1.0f);
  EXPECT_NEAR(cameBackAt.x, respawnAt.x, 1.0f);
  EXPECT_NEAR(cameBackAt.y, respawnAt.y, 1.0f);

  // Page 1 opened at its first new entry, marked seen; pages 2 and 3 new.
  EXPECT_EQ(atOpen.currentPage, 1);
  EXPECT_GE(atOpen.openEntry[0], 0);
  EXPECT_NE(atOpen.pages[0].seen, 0u);
  EXPECT_NE(atOpen.pages[1].entries & ~atOpen.pages[1].seen, 0u);
  EXPECT_NE(atOpen.pages[2].entries & ~atOpen.pages[2].seen, 0u);

  // The map page: the first map, and the three places the sample marks.
  EXPECT_EQ(onMap.currentPage, 3);
  ASSERT_EQ(onMap.openEntry[2], 0);
  EXPECT_EQ(onMap.mapCells[0], 71);
  EXPECT_EQ(onMap.markersShown, 1);
  int named = 0, own = 0;
  ASSERT_TRUE(ownKnown);
  for (int i = 0; i < onMap.markerCount; ++i) {
    const frontend::MapMarker& m = onMap.markers[static_cast<size_t>(i)];
    if (m.kind == 0) ++named;
    if (m.kind != 0) {
      // The player's own: inside the map's view, where the map's reference
      // places put the avatar, of its height's band (not the out-of-range
      // kind: the avatar stands by the floor).
      ++own;
      EXPECT_EQ(m.kind, frontend::AltitudeMarkerKind(ownAt.z));
      EXPECT_NE(m.kind, 1);
      // (The drawn place is the screen position cut to a whole pixel.)
      EXPECT_NEAR(m.x, OnFirstMap(kFirstMapX, ownAt.x), 1.0);
      EXPECT_NEAR(m.y, OnFirstMap(kFirstMapY, ownAt.y), 1.0);
      EXPECT_GE(m.x, onMap.viewLeft);
      EXPECT_LE(m.x, onMap.viewRight);
      EXPECT_GE(m.y, onMap.viewTop);
      EXPECT_LE(m.y, onMap.viewBottom);
    }
    ASSERT_LT(static_cast<size_t>(i), shown.size());
    ASSERT_LT(static_cast<size_t>(i), shownBlinked.size());
    EXPECT_TRUE(shown[static_cast<size_t>(i)]) << "marker " << i << " at " << m.x << ", " << m.y;
    EXPECT_FALSE(shownBlinked[static_cast<size_t>(i)]) << "marker " << i << " still shows while blinked off";
  }
  EXPECT_EQ(named, 3);
  EXPECT_EQ(own, 1) << "the player's own marker";

  // The shop lists the three categories the pickups opened.
  EXPECT_EQ(tabAtShop, frontend::kTabShop);
  for (int category : {4, 10, 11}) {
    bool listed = false;
    for (int i = 0; i < shop.listedCount; ++i) listed = listed || shop.listed[static_cast<size_t>(i)] == category;
    EXPECT_TRUE(listed) << category;
  }
}

