// The front end with every page: each interface picture a 20x10 block of its
// own index (so cells can be hit), a settings store of its own in the
// scratch directory, the working directory there too (binding files), the
// profile root there as well (the base fixture's), and every page's state
// fresh.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "core/app_state.h"
#include "core/registry.h"
#include "frontend/chat_line.h"
#include "frontend/controls_screen.h"
#include "frontend/info_screen.h"
#include "frontend/network_page.h"
#include "frontend/settings.h"
#include "frontend/shop.h"
#include "frontend_fixture.h"
#include "platform/settings_store.h"

namespace frontend::testing {

class PagesTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    core::ResetAppStateForTests();
    ResetPages();
    for (int i = 1; i < kUiImageCount; ++i) {
      if (UiImageFileName(i)) Solid(UiImageFileName(i), 20, 10, i);
    }
    Solid("ui000", 640, 480, 1);
    std::filesystem::create_directories(dir_ + "/settings/user");
    std::filesystem::create_directories(dir_ + "/settings/machine");
    store_ = std::make_unique<platform::FileSettingsStore>(dir_ + "/settings/user", dir_ + "/settings/machine");
    platform::SetSettingsStore(store_.get());
    char cwd[4096];
    oldDir_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::filesystem::create_directories(dir_ + "/work");
    EXPECT_EQ(chdir((dir_ + "/work").c_str()), 0);
    InitMenu();
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    platform::SetSettingsStore(nullptr);
    ResetPages();
    core::ResetAppStateForTests();
    FrontEndTest::TearDown();
  }
  static void ResetPages() {
    ResetSettingsForTests();
    ResetShopForTests();
    ResetInfoScreenForTests();
    ResetNetworkPageForTests();
    ResetControlsScreenForTests();
    ResetChatLineForTests();
  }
  static void At(int cell, int* x, int* y) {
    *x = GetUiCell(cell).x + 2;
    *y = GetUiCell(cell).y + 2;
  }
  static int Hover(int cell) {
    int x, y;
    At(cell, &x, &y);
    return MenuHover(x, y);
  }
  static int Click(int cell) {
    int x, y;
    At(cell, &x, &y);
    return MenuClick(x, y);
  }
  static void Keys(const std::string& text) {
    for (char c : text) MenuKey(static_cast<unsigned char>(c));
  }
  static const MenuState& S() { return GetMenuState(); }
  std::string Setting(const char* name) {
    char buf[256] = {};
    return core::ReadRegistryString(name, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
  }

  std::unique_ptr<platform::FileSettingsStore> store_;
  std::string oldDir_;
};

}  // namespace frontend::testing
