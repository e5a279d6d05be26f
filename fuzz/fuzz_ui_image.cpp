// Hostile interface pictures: the bytes are written as the picture of one
// table image (chosen by the first byte), which is then drawn at its cell
// into the menu image and the frame buffer, hit-tested and measured. A
// picture is used only when it fits the screen and holds its rows; nothing
// may fault or write outside the menu image or the frame buffer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/data_sources.h"
#include "core/log.h"
#include "frontend/ui.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
#include "render/renderer.h"

namespace {

namespace fs = std::filesystem;
std::string dir;

void Setup() {
  if (!dir.empty()) return;
  core::SetLogSink([](std::string_view, std::string_view) {});
  auto* card = new platform::card::Card();
  auto* display = new platform::card::HeadlessDisplay();
  platform::card::SetCard(card);
  render::SetRendererDisplay(display);
  render::InitRenderer();
  dir = (fs::temp_directory_path() / ("fuzz_ui_image_" + std::to_string(::getpid()))).string();
  fs::create_directories(dir + "/images");
  core::SetDataDirectory(dir.c_str());
  core::CreateDataSources();
  frontend::InitUi();
}

// The cells that show each image, drawn at every one of them.
void UseImage(int image) {
  for (int c = 0; c < frontend::kUiCellCount; ++c) {
    frontend::UiCell cell;
    if (!frontend::TableCell(c, &cell) || cell.image != image) continue;
    frontend::DrawUiCell(c);
    frontend::DrawUiCellAt(c, 600, 470);
    frontend::DrawUiCellAt(c, -700, -500);
    frontend::HitTestUiCell(c, cell.x + 3, cell.y + 3, 0, 0);
    frontend::UiCellWidth(c);
  }
  if (render::LockFrameBuffer() == 1) {
    frontend::DrawUiImageIndex(image, 630, 470, true);
    frontend::DrawUiImageIndex(image, -10, -10, true);
    render::UnlockFrameBuffer();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size < 1) return 0;
  // Images with a picture only: the first byte picks one of them.
  int image = data[0] % frontend::kUiImageCount;
  while (!frontend::UiImageFileName(image)) image = (image + 1) % frontend::kUiImageCount;
  {
    std::ofstream out(dir + "/images/" + frontend::UiImageFileName(image) + ".bmp", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  frontend::FreeUiImagePixels();
  UseImage(image);
  frontend::UiImage& loaded = frontend::GetUiImage(image);
  if (loaded.Loaded() && (loaded.width < 1 || loaded.height < 1 || loaded.width > frontend::kMenuWidth ||
                          loaded.height > frontend::kMenuHeight)) {
    __builtin_trap();
  }
  return 0;
}
