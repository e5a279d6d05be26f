// The sample world's picture helpers.
#include "sample_picture.h"

#include "core/stream.h"
#include "platform/file_system.h"

namespace sample {

namespace {


// Rows of each glyph, '#' set; lower-case codes are the ones drawn (the game
// folds letters to lower case).
struct GlyphDef {
  char code;
  // Each string must be exactly kGlyphW (5) characters long, because the drawing loops read
  // columns 0 to 4 without looking for the terminator.
  const char* rows[kGlyphH];
};
// A character with no entry here, such as the space, gets an empty record in a font file and a
// blank cell in DrawText.
const GlyphDef kGlyphs[] = {
    {'a', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'b', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'c', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'d', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'e', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'f', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'g', {" ####", "#    ", "#    ", "# ###", "#   #", "#   #", " ### "}},
    {'h', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'i', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'j', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'k', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'l', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'m', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {'n', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'o', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'r', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'s', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'t', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'u', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'v', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'w', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
    {'x', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
    {'4', {"#   #", "#   #", "#   #", "#####", "    #", "    #", "    #"}},
    {'5', {"#####", "#    ", "#    ", "#### ", "    #", "    #", "#### "}},
    {'6', {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {'-', {"     ", "     ", "     ", " ### ", "     ", "     ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    // The chat line's cursor.
    {'_', {"     ", "     ", "     ", "     ", "     ", "     ", "#####"}},
};

// Folds A to Z to lower case, then searches the table in order. The result points into the static
// table and is null for a character without a glyph, so callers test it before reading rows.
const GlyphDef* FindGlyph(char c) {
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const auto& g : kGlyphs) {
    if (g.code == c) return &g;
  }
  return nullptr;
}

}  // namespace

// Writes five header integers, then 128 records in character code order. A record is a flag of 0
// alone, or a flag of 1 followed by kGlyphStride * kGlyphH = 56 bytes, one per pixel. The code
// itself is not stored, so a skipped character still needs its 0 to keep later ones in place.
bool WriteFont(const std::string& path, uint8_t ink, uint8_t paper, bool digitsOnly) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteInt(kGlyphW);
  s.WriteInt(kGlyphH);
  s.WriteInt(kGlyphStride);
  s.WriteInt(0);      // spare
  s.WriteInt(paper);  // transparent index
  for (int code = 0; code < 128; ++code) {
    const GlyphDef* g = FindGlyph(char(code));
    // FindGlyph would return the lower-case shape for a capital, so capitals are ruled out by
    // their code and their records stay empty.
    if (g == nullptr || (code >= 'A' && code <= 'Z') || (digitsOnly && (code < '0' || code > '9'))) {
      s.WriteInt(0);
      continue;
    }
    s.WriteInt(1);
    // Starting from paper keeps columns 5 to 7 of every 8-byte row transparent, as the loop below
    // fills only the first five.
    std::vector<uint8_t> bits(kGlyphStride * kGlyphH, paper);
    for (int r = 0; r < kGlyphH; ++r) {
      for (int k = 0; k < kGlyphW; ++k) bits[r * kGlyphStride + k] = g->rows[r][k] == '#' ? ink : paper;
    }
    s.WriteBytes(bits.data(), int32_t(bits.size()));
  }
  return s.CloseWrite();
}

namespace {
// The small digits, five rows each.
constexpr const char* kSmallDigits[10][kSmallGlyphH] = {
    {" ### ", "#   #", "#   #", "#   #", " ### "}, {"  #  ", " ##  ", "  #  ", "  #  ", " ### "},
    {"#### ", "    #", " ### ", "#    ", "#####"}, {"#### ", "    #", " ### ", "    #", "#### "},
    {"#  # ", "#  # ", "#####", "   # ", "   # "}, {"#####", "#    ", "#### ", "    #", "#### "},
    {" ### ", "#    ", "#### ", "#   #", " ### "}, {"#####", "   # ", "  #  ", " #   ", " #   "},
    {" ### ", "#   #", " ### ", "#   #", " ### "}, {" ### ", "#   #", " ####", "    #", " ### "},
};
}  // namespace

// Uses the same record layout as WriteFont with a header height of 5, so a digit's bitmap is 8 * 5
// = 40 bytes. Its shapes come from kSmallDigits, not from FindGlyph.
bool WriteSmallDigitFont(const std::string& path, uint8_t ink, uint8_t paper) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteInt(kGlyphW);
  s.WriteInt(kSmallGlyphH);
  s.WriteInt(kGlyphStride);
  s.WriteInt(0);      // spare
  s.WriteInt(paper);  // transparent index
  for (int code = 0; code < 128; ++code) {
    if (code < '0' || code > '9') {
      s.WriteInt(0);
      continue;
    }
    s.WriteInt(1);
    std::vector<uint8_t> bits(kGlyphStride * kSmallGlyphH, paper);
    for (int r = 0; r < kSmallGlyphH; ++r) {
      // The table is indexed by digit value: '7' - '0' picks entry 7. The range test above keeps
      // the index within 0 to 9.
      for (int k = 0; k < kGlyphW; ++k) bits[r * kGlyphStride + k] = kSmallDigits[code - '0'][r][k] == '#' ? ink : paper;
    }
    s.WriteBytes(bits.data(), int32_t(bits.size()));
  }
  return s.CloseWrite();
}

// Text scaled by `scale`, in one colour; pixels off the picture are left out.
void DrawText(Picture& p, const char* text, int x, int y, int scale, uint8_t color) {
  for (int i = 0; text[i] != '\0'; ++i) {
    const GlyphDef* g = FindGlyph(text[i]);
    if (g != nullptr) {
      for (int r = 0; r < kGlyphH; ++r) {
        for (int k = 0; k < kGlyphW; ++k) {
          if (g->rows[r][k] != '#') continue;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              // Each set cell becomes a square of scale by scale pixels: at scale 3, column 2
              // covers x + 6 to x + 8.
              int px = x + (k * scale) + dx, py = y + r * scale + dy;
              // At does no range check, and a px of -1 would land on the end of the row above, so
              // both ends of each axis are tested.
              if (px >= 0 && py >= 0 && px < p.width && py < p.height) p.At(px, py) = color;
            }
          }
        }
      }
    }
    // The pen moves on by five columns and one gap even when no glyph was found, which is how a
    // space takes up room. At scale 12 that is 72 pixels.
    x += (kGlyphW + 1) * scale;
  }
}

// Counts characters with the same step as DrawText and takes off the gap after the last one.
// "LOADING..." at scale 2 gives 10 * 6 * 2 - 2 = 118. An empty text gives -scale, not 0.
int TextWidth(const char* text, int scale) {
  int n = 0;
  while (text[n] != '\0') ++n;
  return n * (kGlyphW + 1) * scale - scale;
}

namespace {
// Appends the low byte first, as BMP requires whatever the host's byte order: 1078 (0x436) becomes
// 36 04 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
}  // namespace

// 8-bit BMP with the rows in the order the game draws them (first row on
// top), each padded to a multiple of 4 bytes.
bool WriteBmp(const std::string& path, const Picture& p) {
  // Rounds the width up to a multiple of 4: 13 becomes 16, while 640 stays 640.
  int stride = (p.width + 3) / 4 * 4;
  uint32_t pixelBytes = uint32_t(stride) * uint32_t(p.height);
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  // File size: 54 header bytes, 256 palette entries of 4 bytes and the padded rows. A 13 x 20
  // picture gives 1078 + 16 * 20 = 1398.
  Put32(b, 54 + 1024 + pixelBytes);
  Put32(b, 0);
  // Offset of the first pixel byte. It must change along with the headers or the palette size.
  Put32(b, 54 + 1024);
  Put32(b, 40);
  Put32(b, uint32_t(p.width));
  // BMP convention takes a positive height to mean bottom row first, whereas row 0 is stored first
  // here, so a reader must take the rows as stored.
  Put32(b, uint32_t(p.height));
  // One plane, 8 bits per pixel and, next, compression 0 for plain rows.
  Put16(b, 1);
  Put16(b, 8);
  Put32(b, 0);
  Put32(b, pixelBytes);
  // Resolution in pixels per metre for both axes, about 72 per inch.
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 256);
  Put32(b, 0);
  for (const auto& c : p.palette) {
    // BMP stores a colour as blue, green, red and a zero byte, the reverse of the red-first order
    // in Picture.
    b.push_back(c[2]);
    b.push_back(c[1]);
    b.push_back(c[0]);
    b.push_back(0);
  }
  for (int y = 0; y < p.height; ++y) {
    // Columns past the width are padding and written as 0 without reading pixels, which must hold
    // width * height entries.
    for (int x = 0; x < stride; ++x) b.push_back(x < p.width ? p.pixels[size_t(y) * p.width + x] : 0);
  }
  auto f = platform::GetFileSystem().OpenWrite(path);
  // A file that did not open and a short write both count as failure.
  return f && f->Write(b.data(), int64_t(b.size())) == int64_t(b.size());
}

// Entries 0..191: a night-sky gradient; 192..254: warm highlights; 255 white.
void TitleColour(int i, int* r, int* g, int* b) {
  // Multiplying before dividing keeps the integer steps fine: the band runs from (8, 10, 40) at 0
  // to (128, 50, 140) at 191.
  if (i < 192) {
    *r = 8 + i * 120 / 191;
    *g = 10 + i * 40 / 191;
    *b = 40 + i * 100 / 191;
  } else if (i < 255) {
    // k runs from 0 to 62, so the divisor 62 makes entry 254 reach the full (255, 220, 100). Entry
    // 230 gives k = 38 and (233, 181, 76).
    int k = i - 192;
    *r = 200 + k * 55 / 62;
    *g = 120 + k * 100 / 62;
    *b = 40 + k * 60 / 62;
  } else {
    *r = *g = *b = 255;
  }
}


// Replaces all 256 colours and leaves the pixels alone. TitleColour stays within 0 to 255 for
// these indices, so the casts to bytes lose nothing.
void SetTitlePalette(Picture& p) {
  for (int i = 0; i < 256; ++i) {
    int r, g, b;
    TitleColour(i, &r, &g, &b);
    p.palette[i][0] = uint8_t(r);
    p.palette[i][1] = uint8_t(g);
    p.palette[i][2] = uint8_t(b);
  }
}

}  // namespace sample
