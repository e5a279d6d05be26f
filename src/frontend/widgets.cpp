// List boxes, sliders and the text prompt.
#include "frontend/widgets.h"

#include <cmath>
#include <cstring>

#include "frontend/ui.h"
#include "render/font.h"

namespace frontend {

// ---- ListBox ----

void ListBox::SetItems(int n, ItemText text) {
  // A negative count becomes an empty list. The scroll position, selection and hover are indexes
  // into the old items, so they go back to the start and to -1 (none).
  count = n < 0 ? 0 : n;
  itemText = text;
  firstRow = 0;
  selected = -1;
  hovered = -1;
}

void ListBox::SetGeometry(int r, int x, int y, int h) {
  rows = r;
  textX = x;
  textY = y;
  rowHeight = h;
}

void ListBox::SetCells(int frame, int row, int up, int down) {
  frameCell = frame;
  rowCell = row;
  upCell = up;
  downCell = down;
}

// Paints from back to front: frame, arrows, row highlights, then text, so the text stays on top. A
// frame cell of 0 means no frame. The arrows are drawn under the same conditions in which
// ScrollClick accepts them.
void ListBox::Draw() const {
  if (frameCell != 0) DrawUiCell(frameCell);
  if (firstRow > 0) DrawUiCell(upCell);
  if (count > firstRow + rows) DrawUiCell(downCell);
  // One row cell serves every row, shifted down by whole rows. With a row height of 26, the third
  // visible row is drawn 52 pixels lower.
  if (hovered >= firstRow && hovered < firstRow + rows) DrawUiCellAt(rowCell, 0, (hovered - firstRow) * rowHeight);
  if (selected >= firstRow && selected < firstRow + rows) {
    DrawUiCellAt(rowCell, 0, (selected - firstRow) * rowHeight);
  }
  uint8_t* page = MenuPixels();
  if (!page || !itemText) return;
  for (int r = 0; r < rows; ++r) {
    const int i = firstRow + r;
    // A list shorter than the box leaves its lower rows blank, and itemText is never asked for an
    // item outside the list.
    if (i < 0 || i >= count) continue;
    const int color = (i == hovered || i == selected) ? highlightColor : normalColor;
    const char* text = itemText(i);
    FontA().DrawTextColored(text ? text : "", textX, textY + r * rowHeight, color, page, -1);
  }
}

// Tests just the rows that hold an item. The redraw flag is set when the hovered item changes, so
// a pointer resting on one row causes no redraw.
int ListBox::Hover(int x, int y) {
  for (int r = 0; r < rows && r < count - firstRow; ++r) {
    if (HitTestUiCell(rowCell, x, y, 0, r * rowHeight)) {
      if (hovered != firstRow + r) SetMenuRedraw(true);
      hovered = firstRow + r;
      return 1;
    }
  }
  if (hovered != -1) {
    hovered = -1;
    SetMenuRedraw(true);
  }
  return 0;
}

int ListBox::ItemAt(int x, int y) const {
  // Both limits matter: with 15 items, 13 rows and firstRow 5, only 10 rows are tested, so an
  // empty row never yields an index past the end.
  for (int r = 0; r < rows && r < count - firstRow; ++r) {
    if (HitTestUiCell(rowCell, x, y, 0, r * rowHeight)) return firstRow + r;
  }
  return -1;
}

int ListBox::ScrollClick(int x, int y) {
  // Moves one row per call and only while there is more to show. With 20 items and 13 rows,
  // firstRow stops at 7, where 13 + 7 is no longer below 20.
  if (firstRow > 0 && HitTestUiCell(upCell, x, y, 0, 0)) {
    --firstRow;
    SetMenuRedraw(true);
    return 1;
  }
  if (rows + firstRow < count && HitTestUiCell(downCell, x, y, 0, 0)) {
    ++firstRow;
    SetMenuRedraw(true);
    return 1;
  }
  return 0;
}

int ListBox::Select(int index) {
  selected = index >= 0 && index < count ? index : -1;
  SetMenuRedraw(true);
  return selected;
}

// ---- Slider ----

void Slider::SetRange(int lo, int hi, int v) {
  min = lo;
  max = hi;
  value = v;
  // Counts the values with both ends included: 0..7 gives 8 steps, and so 7 intervals between knob
  // positions.
  steps = hi - lo + 1;
}

void Slider::SetGeometry(int cell, int left, int top, int right, int bottom) {
  knobCell = cell;
  trackLeft = left;
  trackTop = top;
  trackRight = right;
  trackBottom = bottom;
}

int Slider::KnobX() const {
  const int knobWidth = UiCellWidth(knobCell);
  // The distance the knob's left edge travels from min to max. On a track from 321 to 549 with a
  // knob 20 wide it is 210, so value 50 of 0..100 puts the knob at 321 + 105 = 426.
  const double span = static_cast<double>(trackRight) - trackLeft - knobWidth + 2;
  // One step (min = max) or a track no wider than the knob leaves the knob
  // at the left edge instead of dividing by zero.
  if (steps <= 1 || span <= 0) return trackLeft;
  // SetRange stores its value unclamped, so a copy is limited here to keep the knob within its
  // travel.
  int v = value < min ? min : (value > max ? max : value);
  const double offset = span / (steps - 1) * (static_cast<double>(v) - min);
  return trackLeft + static_cast<int>(std::trunc(offset));
}

void Slider::Draw() {
  knobX = KnobX();
  DrawUiCellAt(knobCell, knobX, trackTop);
}

void Slider::SetValueFromX(int x) {
  const int knobWidth = UiCellWidth(knobCell);
  // Turns the pointer position into the wanted left edge of the knob, using the offset Press
  // recorded.
  const int xp = x + grabOffset;
  int v;
  const double span = static_cast<double>(trackRight) - trackLeft - knobWidth + 2;
  if (xp < trackLeft) {
    v = min;
  } else if (xp > trackRight - knobWidth + 1) {
    v = max;
  } else if (steps <= 1 || span <= 0) {
    v = min;
  } else {
    // The inverse of KnobX. With a span of 210 and 101 steps, a knob edge 106 pixels from the left
    // gives 50.48 - 0.25, which truncates to 50. At the left edge itself the result is -0.25,
    // which truncates to 0 and so gives min.
    const double t = (static_cast<double>(xp) - trackLeft) * (steps - 1) / span - kSliderRounding;
    v = min + static_cast<int>(std::trunc(t));
  }
  // The value stays inside the range whatever the geometry.
  if (v < min) v = min;
  if (v > max) v = max;
  if (v != value) {
    value = v;
    SetMenuRedraw(true);
  }
}

int Slider::Press(int x, int y) {
  if (x < trackLeft || x > trackRight || y < trackTop || y > trackBottom) return 0;
  // Worked out afresh because the value may have changed since the last Draw.
  knobX = KnobX();
  dragging = 1;
  const int knobWidth = UiCellWidth(knobCell);
  if (x >= knobX && x < knobX + knobWidth) {
    // Remembers where the knob was gripped, so that it does not jump under the pointer.
    grabOffset = knobX - x;
  } else {
    // A press beside the knob centres the knob on the pointer: with a width of 20, a press at 400
    // asks for a left edge of 390.
    grabOffset = -(knobWidth / 2);
    SetValueFromX(x);
  }
  return 1;
}

int Slider::Drag(int x) {
  if (!dragging) return 0;
  SetValueFromX(x);
  return 1;
}

int Slider::Release(int x) {
  if (!dragging) return 0;
  // The last position is applied before the drag ends, so movement since the last Drag call still
  // counts.
  SetValueFromX(x);
  dragging = 0;
  return 1;
}

// ---- TextPrompt ----

void TextPrompt::Setup(int color, int styleA, int styleB, int maxLength, int width) {
  color_ = color;
  mask_ = 0;
  styleA_ = styleA;
  styleB_ = styleB;
  // At most 127 characters, which leaves room in the 128-byte buffer for the terminating zero.
  if (maxLength > kPromptMaxLength) maxLength = kPromptMaxLength;
  if (maxLength < 0) maxLength = 0;
  maxLength_ = maxLength;
  // A field shows width - 1 characters, so more than maxLength_ + 1 would gain nothing. The floor
  // of 4 comes last and wins: a maximum length of 2 gives 3 here, then 4.
  if (width > maxLength_ + 1) width = maxLength_ + 1;
  if (width < 4) width = 4;
  width_ = width;
}

void TextPrompt::Open(const char* text, int x, int y) {
  // The field holds at most the maximum length: a longer name (a profile
  // name may hold 255 characters) is cut instead of overrunning it.
  length_ = 0;
  if (text) {
    while (length_ < maxLength_ && text[length_] != 0) {
      text_[length_] = text[length_];
      ++length_;
    }
  }
  text_[length_] = 0;
  x_ = x;
  y_ = y;
  active_ = 1;
  phase_ = 0;
  timer_ = kPromptBlinkMs;
}

namespace {
// Capital letters are not in the set, and Key does not convert them, so they are ignored.
bool Allowed(int ch) {
  if (ch >= '0' && ch <= '9') return true;
  if (ch >= 'a' && ch <= 'z') return true;
  switch (ch) {
    case ' ': case '\'': case ',': case '-': case '.': case ';': case '[': case ']': case '_':
      return true;
    default:
      return false;
  }
}
}  // namespace

int TextPrompt::Key(int ch) {
  if (ch == 8) {
    if (length_ > 0) {
      text_[--length_] = 0;
      SetMenuRedraw(true);
    }
    return 1;
  }
  if (Allowed(ch) && length_ < maxLength_) {
    text_[length_++] = static_cast<char>(ch);
    text_[length_] = 0;
    // Up to this length a new character just extends the line. From here on FirstShown moves, the
    // whole text shifts left, and the old glyphs must be cleared from behind it.
    if (length_ >= width_) SetMenuRedraw(true);
  }
  return 1;
}

void TextPrompt::Blink(int ms) {
  if (!active_) return;
  timer_ -= ms;
  if (timer_ < 0) {
    phase_ ^= 1;
    // Adding the period instead of restarting it keeps the overrun: 50 ms left minus an 80 ms step
    // is -30, and the next flip is then due in 170 ms.
    timer_ += kPromptBlinkMs;
  }
}

int TextPrompt::FirstShown() const {
  // With width 64 and 70 characters, drawing starts at character 7 and shows the last 63.
  const int start = length_ - width_ + 1;
  return start <= 0 ? 0 : start;
}

void TextPrompt::Draw() const {
  if (!active_) return;
  // The font clips each glyph to the screen; the cursor picture is clipped
  // by the image drawing.
  const char* shown = text_ + FirstShown();
  char masked[kPromptCapacity];
  // The mask replaces characters in a local copy only; Text() still returns what was typed.
  if (mask_) {
    int n = 0;
    for (; shown[n]; ++n) masked[n] = mask_;
    masked[n] = 0;
    shown = masked;
  }
  // The font returns the x position after the last glyph, which is where the cursor goes.
  const int end = FontA().DrawTextColored(shown, x_, y_, color_, nullptr, -1);
  DrawUiImage(PromptCursorImage(phase_), end, y_, true);
}

TextPrompt& GetTextPrompt() {
  static TextPrompt prompt;
  return prompt;
}

// ---- Instances ----

namespace {

struct Widgets {
  ListBox shared, shop, files, actions, inputs, servers;
  Slider viewSize, gamma, effects, streamed, sensitivity;
  Widgets() { Configure(); }
  // Assigning a fresh object first drops items, selection and drag state, so the same code serves
  // construction and the test reset.
  void Configure() {
    shared = ListBox();
    shared.SetGeometry(13, 320, 64, 26);
    shared.SetCells(150, 151, 154, 155);
    shop = ListBox();
    shop.SetGeometry(17, 173, 61, 18);
    shop.SetCells(96, 115, 113, 114);
    files = ListBox();
    files.SetGeometry(4, 420, 63, 12);
    files.SetCells(136, 142, 140, 141);
    actions = ListBox();
    actions.SetGeometry(11, 167, 179, 12);
    actions.SetCells(137, 143, 145, 146);
    inputs = ListBox();
    inputs.SetGeometry(5, 336, 359, 12);
    inputs.SetCells(138, 144, 147, 148);
    servers = ListBox();
    servers.SetGeometry(8, 381, 210, 9);
    servers.SetCells(0, 23, 24, 25);
    viewSize = Slider();
    viewSize.SetGeometry(152, 321, 59, 549, 68);
    // Passing the slider's own value keeps the default of 50 while the range changes.
    viewSize.SetRange(0, 7, viewSize.value);
    gamma = Slider();
    gamma.SetGeometry(152, 321, 77, 549, 86);
    gamma.SetRange(0, 100, gamma.value);
    effects = Slider();
    effects.SetGeometry(152, 321, 113, 549, 122);
    effects.SetRange(0, 200, effects.value);
    streamed = Slider();
    streamed.SetGeometry(152, 321, 131, 549, 140);
    streamed.SetRange(0, 200, streamed.value);
    sensitivity = Slider();
    sensitivity.SetGeometry(152, 162, 347, 276, 356);
    sensitivity.SetRange(0, 100, sensitivity.value);
  }
};

Widgets& W() {
  // Made on first use and never deleted, so references to the widgets stay valid until the process
  // ends. The test reset assigns in place for the same reason.
  static Widgets* w = new Widgets();
  return *w;
}

}  // namespace

ListBox& SharedList() { return W().shared; }
ListBox& ShopCategoryList() { return W().shop; }
ListBox& BindingFileList() { return W().files; }
ListBox& ActionList() { return W().actions; }
ListBox& BindableInputList() { return W().inputs; }
ListBox& ServerList() { return W().servers; }
Slider& ViewSizeSlider() { return W().viewSize; }
Slider& GammaSlider() { return W().gamma; }
Slider& EffectsVolumeSlider() { return W().effects; }
Slider& StreamedVolumeSlider() { return W().streamed; }
Slider& SensitivitySlider() { return W().sensitivity; }

void ResetWidgetsForTests() {
  W().Configure();
  GetTextPrompt() = TextPrompt();
}

}  // namespace frontend
