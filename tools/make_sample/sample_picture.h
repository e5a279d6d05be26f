// Pictures and fonts of the sample world, drawn procedurally: an 8-bit
// picture with its colour table, the 5x7 glyphs the sample fonts and the
// pictures' texts share, and the writers of the BMP and font files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

constexpr int kGlyphW = 5, kGlyphH = 7, kGlyphStride = 8;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, row 0 on top
  uint8_t palette[256][3] = {};
  uint8_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
};

// A font file of the 5x7 glyphs: `ink` where a glyph is set, `paper` (its
// transparent index) elsewhere.
bool WriteFont(const std::string& path, uint8_t ink, uint8_t paper, bool digitsOnly);
// A font file of the digits alone, kSmallGlyphH rows high: the status
// panel's counts stand in rows 7 apart, and these leave a row clear between.
constexpr int kSmallGlyphH = 5;
bool WriteSmallDigitFont(const std::string& path, uint8_t ink, uint8_t paper);
// Text scaled by `scale`, in one colour; pixels off the picture are left out.
void DrawText(Picture& p, const char* text, int x, int y, int scale, uint8_t color);
int TextWidth(const char* text, int scale);
// 8-bit BMP with the rows in the order the game draws them (first row on
// top), each padded to a multiple of 4 bytes.
bool WriteBmp(const std::string& path, const Picture& p);
// The game and menu palette of the sample: entries 0..191 a night-sky
// gradient, 192..254 warm highlights, 255 white.
void TitleColour(int i, int* r, int* g, int* b);
void SetTitlePalette(Picture& p);

}  // namespace sample
