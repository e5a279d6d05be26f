// Bitmap fonts of 128 glyphs, drawn into the locked back buffer through the
// colour table or as colour indices into a 640-wide off-screen page. Every
// glyph pixel is clipped to its target, so text running off the screen is
// cut. Main thread only.
//
// Font file: a stream (8-byte header: magic and version), no object framing;
// int32 little-endian fields:
//   version >= 88             version < 88
//   8   glyph width           8   glyph width
//   12  glyph height          12  glyph height
//   16  stride (< 256)        16  stride
//   --                        20  one int32, skipped
//   20  spare                 24  spare
//   24  transparent index     28  transparent index
//   28  128 glyph records     32  128 glyph records
// Glyph record: int32 present flag; when 1, stride x height bytes follow
// (rows top first; only the first width bytes of a row are drawn).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace core {
class Stream;
}

namespace render {

inline constexpr int kFontGlyphs = 128;
inline constexpr int kFontFirstVersionWithoutPad = 88;
inline constexpr int kMaxGlyphStride = 255;
inline constexpr int kMaxGlyphHeight = 255;
inline constexpr int kPageWidth = 640;
inline constexpr int kPageHeight = 480;

class Font {
 public:
  // Loads the named font file from the images-and-fonts source; a font that
  // cannot be opened or is malformed (logged) has no glyphs and size 0.
  explicit Font(const char* name);
  // Reads an open stream (for tests and tools); the font stays empty when
  // the stream is failed or malformed.
  explicit Font(core::Stream* stream);
  Font() = default;

  // Text with the glyphs' own colours into the locked back buffer; returns
  // the final pen x. Line feed and carriage return each start a new line;
  // letters use their lower-case glyphs.
  int DrawText(const char* text, int x, int y) const;
  // Text in one colour index, into `page` (kPageWidth wide, pageRows rows)
  // or, with null, into the locked back buffer; stops after `count`
  // characters unless count is -1.
  int DrawTextColored(const char* text, int x, int y, int color, uint8_t* page, int count,
                      int pageRows = kPageHeight) const;
  void DrawGlyph(int code, int x, int y) const;
  void DrawGlyphColored(int code, int x, int y, int color, uint8_t* page,
                        int pageRows = kPageHeight) const;
  int TextWidth(const char* text) const;

  int GlyphWidth() const { return width_; }
  int GlyphHeight() const { return height_; }
  int Stride() const { return stride_; }
  int Spare() const { return spare_; }
  int TransparentIndex() const { return transparent_; }
  bool HasGlyph(int code) const {
    return code >= 0 && code < kFontGlyphs && !glyphs_[code].empty();
  }
  int GlyphCount() const;

 private:
  bool Read(core::Stream* stream);
  void Clear();
  template <typename DrawFn>
  int Walk(const char* text, int x, int y, int count, DrawFn draw) const;

  std::vector<uint8_t> glyphs_[kFontGlyphs];
  int32_t width_ = 0, height_ = 0, stride_ = 0, spare_ = 0, transparent_ = 0;
};

}  // namespace render
