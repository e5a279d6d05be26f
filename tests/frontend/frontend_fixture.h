// A fresh card, renderer, data sources and front end per test: the sample's
// fonts in a scratch images directory, small BMP pictures written there on
// demand, the grey-ramp colour table (index i shows as 0x00iiiiii) and the
// back buffer to read what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/hud.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "player/profile.h"
#include "render/font.h"
#include "render/render_fixture.h"

namespace frontend::testing {

// The bytes of an 8-bit BMP whose pixel (x, y) is pixel(x, y); the first
// stored row is the top one, as the game draws it.
template <typename Fn>
std::vector<uint8_t> BmpBytes(int width, int height, Fn pixel, int bitsPerPixel = 8) {
  const int stride = (width + 3) / 4 * 4;
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put('B' | 'M' << 8, 2);
  put(54 + 1024 + uint32_t(stride * height), 4);
  put(0, 4);
  put(54 + 1024, 4);
  put(40, 4);
  put(uint32_t(width), 4);
  put(uint32_t(height), 4);
  put(1, 2);
  put(uint32_t(bitsPerPixel), 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  for (int i = 0; i < 256; ++i) put(uint32_t(i) * 0x010101u, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < stride; ++x) b.push_back(x < width ? uint8_t(pixel(x, y)) : 0);
  }
  return b;
}

class FrontEndTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    dir_ = Scratch();
    std::filesystem::create_directories(dir_ + "/images");
    for (const char* font : {kFontAName, kFontBName}) {
      std::filesystem::copy_file(std::string(GAME_SAMPLE_DIR) + "/images/" + font, dir_ + "/images/" + font);
    }
    UseDataDirectory(dir_);
    InstallRamp();
    ResetAll();
    // Saved games go into the scratch directory, never the user's own.
    player::SetProfileRoot((dir_ + "/profiles").c_str());
    player::InitProfiles();
    InitUi();
  }
  void TearDown() override {
    ResetAll();
    player::SetProfileRoot("");
    RenderTest::TearDown();
  }
  static void ResetAll() {
    ResetMenuForTests();
    ResetUiForTests();
    ResetHudForTests();
    ResetWidgetsForTests();
    player::ShutdownProfiles();
  }

  // A picture file in the images directory.
  template <typename Fn>
  void Picture(const std::string& name, int width, int height, Fn pixel) {
    WriteFile(dir_ + "/images/" + name + ".bmp", BmpBytes(width, height, pixel));
  }
  void Solid(const std::string& name, int width, int height, int index) {
    Picture(name, width, height, [index](int, int) { return index; });
  }
  void RemovePicture(const std::string& name) { std::filesystem::remove(dir_ + "/images/" + name + ".bmp"); }

  // The colour table's value of an index (the ramp: 0x00iiiiii).
  static uint32_t Ramp(int index) { return uint32_t(index) * 0x010101u; }
  // The menu image's palette index at (x, y).
  static int Menu(int x, int y) { return MenuPixels()[size_t(y) * kMenuWidth + size_t(x)]; }

  std::string dir_;
};

}  // namespace frontend::testing
