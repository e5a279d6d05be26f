// Sample pictures in the game's formats: the palette files, a 5x7 bitmap
// font, and 8-bit BMP images (the start-up title card drawn with that font
// over a gradient, the mouse cursor and the two view markers), all made
// procedurally here.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "core/files.h"
#include "core/stream.h"
#include "platform/file_system.h"
#include "sample_picture.h"
#include "sample_writer.h"

namespace {

using namespace sample;

bool WriteText(const std::string& path, const std::string& text) {
  auto f = platform::GetFileSystem().OpenWrite(path);
  return f && f->Write(text.data(), int64_t(text.size())) == int64_t(text.size());
}

using Rgb = uint8_t[3];

// A palette file from a colour function of the index.
template <typename Fn>
bool WritePalette(const std::string& path, const char* title, Fn colour) {
  std::string text = std::string(title) + "\nsample palette\n256\n";
  for (int i = 0; i < 256; ++i) {
    int r, g, b;
    colour(i, &r, &g, &b);
    char line[40];
    std::snprintf(line, sizeof line, "%d %d %d\n", r, g, b);
    text += line;
  }
  return WriteText(path, text);
}

// The backdrop palette: the sky of the yard's day. Entries 0 (the horizon)
// to 191 (the zenith) run from a pale to a deep blue, 192..254 are the
// clouds' whites and 255 white, as the sky texture uses them.
void DaylightSky(int i, int* r, int* g, int* b) {
  if (i >= 192) {
    const int w = 215 + (i - 192) * 40 / 63;
    *r = w, *g = w, *b = std::min(255, w + 8);
    return;
  }
  *r = 200 - i * 160 / 191;
  *g = 228 - i * 130 / 191;
  *b = 250 - i * 60 / 191;
}

}  // namespace

SAMPLE_WRITER(render_samples, 100) {
  std::string images = outDir + "/images";
  std::string palettes = outDir + "/palettes";
  if (!core::MakeDirectories(images.c_str(), false) || !core::MakeDirectories(palettes.c_str(), false)) {
    return false;
  }
  if (!WriteFont(images + "/small.fnt", 255, 0, false)) return false;

  // The start-up title card.
  Picture title;
  title.width = 640;
  title.height = 480;
  title.pixels.assign(640 * 480, 0);
  for (int i = 0; i < 256; ++i) {
    int r, g, b;
    TitleColour(i, &r, &g, &b);
    title.palette[i][0] = uint8_t(r);
    title.palette[i][1] = uint8_t(g);
    title.palette[i][2] = uint8_t(b);
  }
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Vertical gradient with a soft horizon glow and a dithered edge.
      int v = y * 191 / 479;
      if (y > 300 && ((x + y) & 1)) v = v > 0 ? v - 1 : 0;
      title.At(x, y) = uint8_t(v);
    }
  }
  for (int x = 0; x < 640; ++x) {
    int h = 330 + int(30.0 * ((x * 37 % 101) / 101.0)) - (x % 160 < 80 ? (x % 80) / 3 : (80 - x % 80) / 3);
    for (int y = h; y < 480; ++y) title.At(x, y) = uint8_t(2 + (y - h) / 20);
  }
  // The game's name as its window shows it, over the sample world's places.
  std::string name = app::kWindowTitle;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* big = name.c_str();
  const char* small = "THE YARD, THE WORKS, THE ARENA";
  int bigScale = 12, smallScale = 3;
  int bx = (640 - TextWidth(big, bigScale)) / 2, sx = (640 - TextWidth(small, smallScale)) / 2;
  DrawText(title, big, bx + 6, 116, bigScale, 1);    // shadow
  DrawText(title, big, bx, 110, bigScale, 230);
  DrawText(title, small, sx, 220, smallScale, 255);
  DrawText(title, "LOADING...", (640 - TextWidth("LOADING...", 2)) / 2, 440, 2, 200);
  if (!WriteBmp(images + "/startup.bmp", title)) return false;

  // The cursor: an arrow in white with a dark rim; index 63 is transparent.
  Picture cursor;
  cursor.width = 13;
  cursor.height = 20;
  cursor.pixels.assign(size_t(cursor.width * cursor.height), 63);
  cursor.palette[1][0] = cursor.palette[1][1] = cursor.palette[1][2] = 20;
  cursor.palette[2][0] = cursor.palette[2][1] = cursor.palette[2][2] = 250;
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x <= y * 2 / 3 && x < cursor.width; ++x) {
      bool rim = x == 0 || x == y * 2 / 3 || y == 16;
      cursor.At(x, y) = rim ? 1 : 2;
    }
  }
  for (int y = 12; y < 20; ++y) {
    cursor.At(4 + (y - 12) / 2, y) = 1;
    cursor.At(5 + (y - 12) / 2, y) = 2;
    cursor.At(6 + (y - 12) / 2, y) = 1;
  }
  if (!WriteBmp(images + "/cursor.bmp", cursor)) return false;

  // View markers: a ring (index 0 is transparent when they are drawn).
  for (const char* name : {"zoommark", "mark"}) {
    Picture m;
    m.width = m.height = std::string(name) == "mark" ? 9 : 15;
    m.pixels.assign(size_t(m.width * m.height), 0);
    m.palette[1][0] = 255;
    m.palette[1][1] = 60;
    m.palette[1][2] = 40;
    int c = m.width / 2;
    for (int y = 0; y < m.height; ++y) {
      for (int x = 0; x < m.width; ++x) {
        int d2 = (x - c) * (x - c) + (y - c) * (y - c);
        if (d2 <= c * c && d2 >= (c - 1) * (c - 1)) m.At(x, y) = 1;
      }
    }
    if (!WriteBmp(images + "/" + name + ".bmp", m)) return false;
  }

  // Palettes: the game palette is the title's; the others tint it.
  auto game = [](int i, int* r, int* g, int* b) { TitleColour(i, r, g, b); };
  bool ok = WritePalette(palettes + "/game.pal", "game", game) &&
            WritePalette(palettes + "/menu.pal", "menu", game) &&
            WritePalette(palettes + "/backdrop.pal", "backdrop", DaylightSky) &&
            WritePalette(palettes + "/tint.pal", "tint",
                         [](int, int* r, int* g, int* b) { *r = 255, *g = 0, *b = 0; }) &&
            WritePalette(palettes + "/pulse.pal", "pulse",
                         [](int, int* r, int* g, int* b) { *r = 255, *g = 255, *b = 255; }) &&
            WritePalette(palettes + "/cycle1.pal", "cycle one", game) &&
            WritePalette(palettes + "/cycle2.pal", "cycle two", [](int i, int* r, int* g, int* b) {
              TitleColour(255 - i, r, g, b);
            });
  return ok;
}
