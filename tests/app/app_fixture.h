// Shared set-up of the application tests: simulated time, a headless display,
// a captured log, a scratch working directory and every piece of process
// state back at its start.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/main_window.h"
#include "app/shutdown.h"
#include "app/init_subsystems.h"
#include "core/app_state.h"
#include "core/log.h"
#include "core/timer.h"
#include "frontend/hud.h"
#include "frontend/menu.h"
#include "frontend/network_page.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "net/client.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/settings_store.h"
#include "render/display_2d.h"
#include "render/frame_draw.h"
#include "player/player.h"
#include "player/profile.h"
#include "player/weapon_table.h"
#include "render/net_effect.h"
#include "render/texture.h"
#include "test_dir.h"

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    dir_ = MakeTestDir();
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    // The cursor image start-up needs, in the working directory's images;
    // no start-up image, so start-up skips the fade unless a test adds it.
    fs::create_directories(dir_ / "images");
    fs::copy_file(fs::path(GAME_SAMPLE_DIR) / "images" / "cursor.bmp", dir_ / "images" / "cursor.bmp");
    settings_ = std::make_unique<platform::FileSettingsStore>((dir_ / "user").string(), (dir_ / "machine").string());
    platform::SetSettingsStore(settings_.get());
    // Saved games go into the scratch directory, never the user's own.
    player::SetProfileRoot((dir_ / "profiles").string().c_str());
    platform::SetClock(&clock_);
    platform::SetConsoleQuiet(true);
    ResetAll();
    core::SetLogSink([this](std::string_view file, std::string_view line) {
      if (file == core::kMainLogName) lines_.emplace_back(line);
      else otherLines_.emplace_back(std::string(file) + ": " + std::string(line));
    });
  }

  void TearDown() override {
    ResetAll();
    platform::SetClock(nullptr);
    platform::SetSettingsStore(nullptr);
    platform::SetDisplay(nullptr);
    platform::SetConsoleQuiet(false);
    player::ShutdownProfiles();
    player::SetProfileRoot("");
    std::filesystem::current_path(oldCwd_);
  }

  // The whole sample game (its data directories and start file) in the
  // test's working directory, for tests that play a new game.
  void CopySampleGame() {
    namespace fs = std::filesystem;
    for (const char* dir : {"zones", "worldbsp", "misc", "images", "palettes", "textures", "sprites", "csprites",
                            "gamevars", "paths", "wiring", "sound", "protos", "props"}) {
      const fs::path from = fs::path(GAME_SAMPLE_DIR) / dir;
      if (fs::exists(from)) fs::copy(from, dir_ / dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::copy_file(fs::path(GAME_SAMPLE_DIR) / "start.inf", dir_ / "start.inf", fs::copy_options::overwrite_existing);
  }

  static void ResetAll() {
    core::ResetLogForTests();
    core::ResetAppStateForTests();
    core::SetTicksPerMsForTests(0);
    app::ResetShutdownForTests();
    app::ResetFrameLoopForTests();
    app::ResetMainWindowForTests();
    app::SetInitFaultForTests(0);
    net::ResetClientForTests();
    frontend::ResetMenuForTests();
    frontend::ResetUiForTests();
    frontend::ResetHudForTests();
    frontend::ResetWidgetsForTests();
    frontend::ResetNetworkPageForTests();
    render::SetScreenshotRequested(false);
    // A start-up that failed leaves the 2-D display open.
    render::ClosePrimaryDisplay();
    // And skips the shut-down, whose steps delete the local player and let
    // go of the weapons' beam texture and the solid-colour cache: all point
    // into the object lists, which a later test's reset destroys.
    player::DestroyLocalPlayer();
    player::ReleaseBeamTexture();
    render::ResetSolidColorTextures();
    render::ResetBeamTextures();
  }

  bool HasLine(const std::string& text) const {
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path dir_;
  std::filesystem::path oldCwd_;
  std::unique_ptr<platform::FileSettingsStore> settings_;
  platform::FakeClock clock_;
  platform::HeadlessDisplay display_;
  std::vector<std::string> lines_;
  std::vector<std::string> otherLines_;
};
