// A fresh card and renderer per test, log capture, and helpers to write
// files into the test's scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/log.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
#include "render/palette.h"
#include "render/renderer.h"
#include "support/log_capture.h"

namespace render::testing {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start(test_support::LogCapture::Header::kKeep);
    card_ = std::make_unique<platform::card::Card>();
    platform::card::SetCard(card_.get());
    ResetRendererForTests();
    SetRendererDisplay(&display_);
    ASSERT_EQ(InitRenderer(), 1);
  }
  void TearDown() override {
    FreePalettes();
    ResetRendererForTests();
    platform::card::SetCard(nullptr);
    core::DeleteDataSources();
    core::SetDataDirectory("");
    SetPaletteDirectory("");
    log_.Stop();
  }

  // A scratch directory of this test's own.
  std::string Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string(GAME_TEST_TMP) + "/render/" + info->test_suite_name() + "." +
                      info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static void WriteText(const std::string& path, const std::string& text) {
    std::vector<uint8_t> b(text.begin(), text.end());
    WriteFile(path, b);
  }
  // Data sources over a directory whose "images" directory is given.
  static void UseDataDirectory(const std::string& dir) {
    core::SetDataDirectory(dir.c_str());
    core::CreateDataSources();
  }
  // A grey-ramp palette installed as the colour table: entry i = (i, i, i).
  void InstallRamp() {
    ramp_ = std::make_unique<Palette>();
    for (int i = 0; i < 256; ++i) ramp_->SetEntry(i, i, i, i);
    SetDisplayPalette(ramp_.get());
  }
  uint32_t Back(int x, int y) const {
    return card_->ColorBuffer(platform::card::Buffer::kBack)[size_t(y) * 640 + size_t(x)];
  }
  bool Logged(const std::string& part) const { return log_.Has(part); }
  int CountLogged(const std::string& part) const { return log_.Count(part); }

  std::unique_ptr<platform::card::Card> card_;
  platform::card::HeadlessDisplay display_;
  std::unique_ptr<Palette> ramp_;
  test_support::LogCapture log_;
};

}  // namespace render::testing
