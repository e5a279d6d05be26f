// Bitmap font reading and text drawing.
#include "render/font.h"

#include <cctype>

#include "core/data_sources.h"
#include "core/log.h"
#include "core/stream.h"
#include "core/trace.h"
#include "render/renderer.h"

namespace render {

namespace {

// Loads a bitmap font from a stream and paints text with it. Both loading constructors go through
// Read, which fills the sizes first and then one byte vector per glyph; an empty vector means no
// glyph. The two text calls share Walk, which moves the pen and hands each printable character to
// a glyph drawer. Those drawers write straight into the frame buffer rows, so the back buffer has
// to be locked first unless a page is given.
void LogFont(const char* what, const char* label) {
  core::Log(core::Channel::kRender, core::Level::kWarn, "font %s: %s", label, what);
}

}  // namespace

Font::Font(const char* name) {
  core::TraceScope trace("Font::Font");
  core::FileSource* source = core::GetDataSource(core::kSourceImages);
  if (name == nullptr || source == nullptr) return;
  core::Stream* stream = source->OpenStream(name);
  if (stream == nullptr) {
    LogFont("cannot open", name);
    return;
  }
  if (!Read(stream)) LogFont("malformed, no glyphs", name);
  source->CloseStream(stream);
}

Font::Font(core::Stream* stream) {
  if (!Read(stream)) LogFont("malformed, no glyphs", "(stream)");
}

void Font::Clear() {
  for (auto& g : glyphs_) g.clear();
  width_ = height_ = stride_ = spare_ = transparent_ = 0;
}

bool Font::Read(core::Stream* stream) {
  if (stream == nullptr || stream->Failed()) return false;
  // A field the data ends before keeps its value; the sizes are then
  // checked, so a short or hostile header cannot size the glyph reads.
  stream->ReadInt(&width_);
  stream->ReadInt(&height_);
  stream->ReadInt(&stride_);
  if (stream->Version() < kFontFirstVersionWithoutPad) {
    int32_t skipped;
    stream->ReadInt(&skipped);
  }
  stream->ReadInt(&spare_);
  stream->ReadInt(&transparent_);
  // These limits keep later indexing in bounds: with width <= stride, the last pixel read, (height
  // - 1) * stride + width - 1, stays below stride * height. A glyph takes at most 255 * 255 =
  // 65025 bytes.
  if (width_ < 0 || height_ < 0 || stride_ < 0 || stride_ > kMaxGlyphStride ||
      height_ > kMaxGlyphHeight || width_ > stride_) {
    Clear();
    return false;
  }
  const int32_t glyphBytes = stride_ * height_;
  for (int code = 0; code < kFontGlyphs; ++code) {
    int32_t flag = 0;
    if (!stream->ReadInt(&flag)) break;  // data ended: the rest have no glyph
    if (flag != 1) continue;
    glyphs_[code].assign(size_t(glyphBytes), 0);
    // A glyph cut off midway discards the whole font, unlike data that ends at a flag, which keeps
    // the glyphs read so far.
    if (glyphBytes > 0 && !stream->ReadBytes(glyphs_[code].data(), glyphBytes)) {
      Clear();
      return false;
    }
  }
  return true;
}

int Font::GlyphCount() const {
  int n = 0;
  for (const auto& g : glyphs_) n += g.empty() ? 0 : 1;
  return n;
}

template <typename DrawFn>
int Font::Walk(const char* text, int x, int y, int count, DrawFn draw) const {
  if (text == nullptr) return x;
  int pen = x;
  // Line breaks and spaces use up `count` too, and a count of 0 draws nothing.
  for (int i = 0; text[i] != '\0' && (count == -1 || i < count); ++i) {
    char ch = text[i];
    if (ch == '\n' || ch == '\r') {
      pen = x;
      y += height_ + 1;
    } else if (ch == ' ') {
      pen += width_ + 1;
    } else {
      // A character above 127 is negative as a char: no glyph, the pen moves.
      int code = static_cast<signed char>(ch);
      if (code >= 'A' && code <= 'Z') code = code - 'A' + 'a';
      draw(code, pen, y);
      pen += width_ + 1;
    }
  }
  // This is the pen on the last line, not the right edge of the widest one.
  return pen;
}

int Font::DrawText(const char* text, int x, int y) const {
  return Walk(text, x, y, -1, [&](int code, int px, int py) { DrawGlyph(code, px, py); });
}

int Font::DrawTextColored(const char* text, int x, int y, int color, uint8_t* page, int count,
                          int pageRows) const {
  return Walk(text, x, y, count, [&](int code, int px, int py) {
    DrawGlyphColored(code, px, py, color, page, pageRows);
  });
}

void Font::DrawGlyph(int code, int x, int y) const {
  if (code < 0 || code >= kFontGlyphs || glyphs_[code].empty()) return;
  uint32_t* const* rows = FrameBufferRows();
  const uint32_t* table = ColorTable();
  const uint8_t* g = glyphs_[code].data();
  for (int r = 0; r < height_; ++r) {
    int py = y + r;
    if (py < 0 || py >= kScreenHeight || rows[py] == nullptr) continue;
    for (int k = 0; k < width_; ++k) {
      int px = x + k;
      if (px < 0 || px >= kScreenWidth) continue;
      // Pixels with the transparent index are written as well, so the glyph's whole cell covers
      // what was there.
      rows[py][px] = table[g[r * stride_ + k]];
    }
  }
}

void Font::DrawGlyphColored(int code, int x, int y, int color, uint8_t* page,
                            int pageRows) const {
  if (code < 0 || code >= kFontGlyphs || glyphs_[code].empty()) return;
  uint32_t* const* rows = FrameBufferRows();
  // Only the low byte of the colour counts, on screen and in a page alike: 263 acts as 7.
  const uint32_t value = ColorTable()[color & 0xFF];
  const uint8_t* g = glyphs_[code].data();
  for (int r = 0; r < height_; ++r) {
    int py = y + r;
    if (py < 0) continue;
    if (page != nullptr ? py >= pageRows : (py >= kScreenHeight || rows[py] == nullptr)) continue;
    for (int k = 0; k < width_; ++k) {
      int px = x + k;
      if (px < 0 || px >= kScreenWidth) continue;
      // The byte is compared as an int, so a transparent index outside 0 to 255 matches nothing
      // and the full cell is painted.
      if (g[r * stride_ + k] == transparent_) continue;
      if (page != nullptr) {
        page[size_t(py) * kPageWidth + size_t(px)] = uint8_t(color);
      } else {
        rows[py][px] = value;
      }
    }
  }
}

int Font::TextWidth(const char* text) const {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != '\0') ++n;
  // Includes the gap after the last character, which matches Walk's pen advance on a single line:
  // three characters of width 7 give 24.
  return n * (width_ + 1);
}

}  // namespace render
