// The front end's three widgets: a scrolling text list (ListBox), a
// horizontal slider (Slider), both drawn into the menu image from interface
// cells, and the one single-line text-entry field (TextPrompt), drawn each
// frame into the frame buffer over the copied menu image. Each sets the
// front end's redraw flag when its appearance changes. Main thread only.
#pragma once

#include <cstdint>

namespace frontend {

class ListBox {
 public:
  // Returns the text of item i; asked only for 0 <= i < count.
  using ItemText = const char* (*)(int index);

  ListBox() = default;
  void SetItems(int count, ItemText text);
  void SetGeometry(int rows, int textX, int textY, int rowHeight);
  void SetCells(int frame, int row, int up, int down);
  void Draw() const;
  // 1 when over a visible item (hovered set), else 0 (hovered cleared).
  int Hover(int x, int y);
  // 1 when an arrow scrolled the list.
  int ScrollClick(int x, int y);
  int ItemAt(int x, int y) const;
  // Selects item i, or none for an index outside 0..count-1; returns the
  // new selection.
  int Select(int index);

  int32_t count = 0;
  ItemText itemText = nullptr;
  int32_t firstRow = 0;
  int32_t selected = -1;
  int32_t hovered = -1;
  int32_t rows = 13;
  int32_t textX = 320;
  int32_t textY = 64;
  int32_t rowHeight = 26;
  int32_t highlightColor = 255;
  int32_t normalColor = 47;
  int32_t frameCell = 150;
  int32_t upCell = 154;
  int32_t downCell = 155;
  int32_t rowCell = 151;
};

class Slider {
 public:
  Slider() = default;
  void SetRange(int min, int max, int value);
  void SetGeometry(int knobCell, int left, int top, int right, int bottom);
  int GetValue() const { return value; }
  void Draw();
  // 1 when the press is on the track (edges included).
  int Press(int x, int y);
  // 1 while a drag is under way.
  int Drag(int x);
  int Release(int x);
  bool IsDragging() const { return dragging != 0; }
  // The knob's left edge for the current value.
  int KnobX() const;

  int32_t steps = 101;
  int32_t min = 0;
  int32_t max = 100;
  int32_t value = 50;
  int32_t knobX = 0;
  int32_t knobCell = 0;
  int32_t dragging = 0;
  int32_t grabOffset = 0;
  int32_t trackLeft = 0, trackTop = 0, trackRight = 0, trackBottom = 0;

 private:
  void SetValueFromX(int x);
};

// The constant subtracted before the slider's mapping from a position is
// truncated; in 0..0.5 the mapping stays monotonic.
inline constexpr double kSliderRounding = 0.25;

inline constexpr int kPromptCapacity = 128;
inline constexpr int kPromptMaxLength = kPromptCapacity - 1;
inline constexpr int kPromptBlinkMs = 200;

class TextPrompt {
 public:
  // Also clears the mask.
  void Setup(int color, int styleA, int styleB, int maxLength, int width);
  // Each character is drawn as `mask` (0: the text itself), as a secret is.
  void SetMask(char mask) { mask_ = mask; }
  char Mask() const { return mask_; }
  // Copies the text (null: empty), cut to the maximum length and to what the
  // field holds; active, cursor phase 0, blink 200 ms.
  void Open(const char* text, int x, int y);
  const char* Text() const { return text_; }
  int Length() const { return length_; }
  void Close() { active_ = 0; }
  bool IsActive() const { return active_ != 0; }
  // Backspace (8) and the allowed characters; always 1.
  int Key(int ch);
  void Blink(int ms);
  // Frame buffer locked by the caller. At most width - 1 characters show: the
  // end of the text. Text and cursor past the screen's right edge are cut.
  void Draw() const;

  int CursorPhase() const { return phase_; }
  int BlinkTimer() const { return timer_; }
  int MaxLength() const { return maxLength_; }
  int Width() const { return width_; }
  int X() const { return x_; }
  int Y() const { return y_; }
  // The first character shown (the prompt draws from there).
  int FirstShown() const;

 private:
  char text_[kPromptCapacity] = {};
  int32_t length_ = 0;
  int32_t x_ = 0, y_ = 0;
  int32_t active_ = 0;
  int32_t phase_ = 0;
  int32_t timer_ = 0;
  int32_t color_ = 255;
  int32_t styleA_ = 0, styleB_ = 0;
  int32_t maxLength_ = kPromptMaxLength;
  int32_t width_ = 64;
  char mask_ = 0;
};

TextPrompt& GetTextPrompt();

// The static list boxes and sliders of the pages, with the geometry their
// pages give them.
ListBox& SharedList();
ListBox& ShopCategoryList();
ListBox& BindingFileList();
ListBox& ActionList();
ListBox& BindableInputList();
ListBox& ServerList();
Slider& ViewSizeSlider();
Slider& GammaSlider();
Slider& EffectsVolumeSlider();
Slider& StreamedVolumeSlider();
Slider& SensitivitySlider();

// Every widget instance back to its constructed state with its page's
// geometry, for tests.
void ResetWidgetsForTests();

}  // namespace frontend
