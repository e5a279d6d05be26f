// The front end's pictures: every named interface image of the table (the
// menu background with the tab row, the tab labels, the Play tab's panels
// and choices, the dialog and its answers, the Information tab's pages and
// maps (page_pictures.cpp), and a framed, labelled picture for each page
// still to come), the text prompt's two cursors, the nine map markers,
// font B, and the status panel's pictures. Each interface
// picture is sized so it lies inside the screen at every cell that shows
// it; the writer refuses to write one that would not.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "frontend/hud.h"
#include "frontend/menu.h"
#include "frontend/shop.h"
#include "frontend/ui.h"
#include "page_pictures.h"
#include "sample_picture.h"
#include "sample_writer.h"

namespace {

using sample::Picture;

// Colours of the menu palette (the sample's title palette).
constexpr uint8_t kBackTop = 8;
constexpr uint8_t kPanelFill = 40;
constexpr uint8_t kPanelEdge = 230;
constexpr uint8_t kText = 255;
constexpr uint8_t kTextOn255 = 254;  // white where 255 is the transparent index
constexpr uint8_t kHighlightFill = 120;
constexpr uint8_t kHighlightText = 220;
constexpr uint8_t kOptionsFill = 150;
// Under the rows of the lists, which the front end writes in dark colours
// (47, and 0 for the shop's offers): a light paper they read on. The
// hovered and selected rows are written in 255 over the row highlight.
constexpr uint8_t kListPaper = 240;

// Pictures the lists' rows are written over: the frames of the shared, shop
// and controls lists and the shop's offer that is not hovered.
bool IsListPaper(int image) {
  return image == 134 || image == 88 || image == 126 || image == 127 || image == 128 || image == 107;
}
// The highlights of a hovered or selected row (the shared, shop, controls
// and server lists, and the shop's hovered offer).
bool IsListRow(int image) {
  return image == 135 || image == 105 || image == 130 || image == 131 || image == 132 || image == 22 || image == 106;
}
struct Size {
  int w, h;
};

// The size each picture is drawn at; pictures not named take a button's.
Size DesiredSize(int image) {
  Size info;
  if (sample::PagePictureSize(image, &info.w, &info.h)) return info;
  switch (image) {
    case 0: return {640, 480};
    case 6: return {200, 52};
    case 7: case 8: return {190, 16};
    case 9: return {140, 83};
    case 10: case 11: case 12: case 13: return {132, 16};
    case 22: return {190, 9};
    case 30: return {470, 390};
    case 63: return {480, 400};
    case 72: return {300, 250};
    case 84: case 86: case 87: return {460, 400};
    case 88: return {140, 322};  // the shop list's 17 rows
    case 105: return {130, 18};
    // The upgrade rows: as wide as the longest offer the shop writes.
    case 106: case 107: return {230, 18};
    case 108: return {470, 380};
    case 109: return {300, 100};
    case 113: case 114: return {6, 16};
    case 126: return {440, 140};
    case 123: case 124: case 125: return {110, 16};  // clear of the file rows from x 413
    case 127: return {320, 60};
    case 128: return {310, 104};  // the inputs list's 5 rows
    case 129: return {130, 80};
    case 130: case 132: return {170, 12};
    // The action rows: a name of 26 characters and a binding of up to 30,
    // short of the scroll arrows.
    case 131: return {420, 12};
    case 134: return {320, 340};
    case 135: return {280, 26};
    case 136: return {8, 10};
    case 138: case 139: return {14, 14};
    case 140: return {340, 80};
    case 141: case 142: return {60, 14};
    default: break;
  }
  if (image >= 34 && image <= 62) return {320, 300};
  if ((image >= 64 && image <= 70) || (image >= 73 && image <= 83) || image == 85) return {100, 80};
  if (image >= 89 && image <= 104) return {300, 250};
  return {120, 16};
}

// The labels of the pictures the player sees now, and a role word for the
// others.
const char* Label(int image) {
  switch (image) {
    case 1: return "PLAY";
    case 2: return "INFORMATION";
    case 3: return "SHOP";
    case 4: return "OPTIONS";
    case 5: return "QUIT";
    case 7: return "SINGLE PLAYER";
    case 8: return "NETWORK GAME";
    case 10: return "SINGLE PLAYER";
    case 11: return "NEW GAME";
    case 12: return "LOAD GAME";
    case 13: return "SAVE GAME";
    case 123: return "DEFAULTS";
    case 124: return "LOAD";
    case 125: return "SAVE";
    case 141: return "YES";
    case 142: return "NO";
    default: return nullptr;
  }
}

// The largest x and y of the cells that show an image; false when none does.
bool CellExtent(int image, int* maxX, int* maxY) {
  bool any = false;
  *maxX = *maxY = 0;
  for (int c = 0; c < frontend::kUiCellCount; ++c) {
    frontend::UiCell cell;
    if (!frontend::TableCell(c, &cell) || cell.image != image) continue;
    any = true;
    *maxX = std::max(*maxX, cell.x);
    *maxY = std::max(*maxY, cell.y);
  }
  return any;
}

Picture Blank(int w, int h, uint8_t fill) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w) * size_t(h), fill);
  sample::SetTitlePalette(p);
  return p;
}

void Frame(Picture& p, uint8_t edge) {
  for (int x = 0; x < p.width; ++x) {
    p.At(x, 0) = edge;
    p.At(x, p.height - 1) = edge;
  }
  for (int y = 0; y < p.height; ++y) {
    p.At(0, y) = edge;
    p.At(p.width - 1, y) = edge;
  }
}

// Text centred vertically at a left margin.
void Caption(Picture& p, const char* text, int x, uint8_t color) {
  sample::DrawText(p, text, x, (p.height - sample::kGlyphH) / 2, 1, color);
}

// The background: a gradient, the tab row's plain labels and the game's
// name in the corner.
Picture Background() {
  Picture p = Blank(640, 480, kBackTop);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) p.At(x, y) = uint8_t(kBackTop + y * 60 / 479 + ((x + y) & 1));
  }
  for (int x = 0; x < 144; ++x) {
    for (int y = 0; y < 480; ++y) p.At(x, y) = uint8_t(kBackTop + 4);
  }
  for (int y = 0; y < 480; ++y) p.At(144, y) = kPanelEdge;
  for (int tab = 1; tab <= 5; ++tab) {
    frontend::UiCell cell;
    frontend::TableCell(tab + 1, &cell);
    sample::DrawText(p, Label(tab), cell.x + 4, cell.y + 4, 1, kText);
  }
  sample::DrawText(p, "THE YARD, THE WORKS, THE ARENA", 380, 462, 1, 200);
  return p;
}

// The picture of one table image.
Picture InterfacePicture(int image, Size size) {
  const int transparent = frontend::UiImageTransparent(image);
  if (image == 0) return Background();
  int infoW = 0, infoH = 0;
  if (sample::PagePictureSize(image, &infoW, &infoH)) return sample::PagePicture(image, size.w, size.h);
  const uint8_t text = transparent == 255 ? kTextOn255 : kText;
  const char* label = Label(image);
  // Highlighted forms: tab labels, choices, sub-tabs and answers.
  const bool highlight = (image >= 1 && image <= 5) || image == 7 || image == 8 || (image >= 11 && image <= 13) ||
                         image == 141 || image == 142;
  if (highlight) {
    Picture p = Blank(size.w, size.h, kHighlightFill);
    Frame(p, kPanelEdge);
    Caption(p, label, 4, kHighlightText);
    return p;
  }
  // The tick boxes: a square of six beside the label drawn at (7, 5), at
  // the label's height, ticked filled and clear hollow; index 0 around it
  // is transparent.
  if (image == 113 || image == 114) {
    Picture p = Blank(size.w, size.h, 0);
    for (int y = 5; y < 11 && y < p.height; ++y) {
      for (int x = 0; x < 6 && x < p.width; ++x) {
        const bool edge = y == 5 || y == 10 || x == 0 || x == 5;
        if (edge || image == 113) p.At(x, y) = image == 113 && !edge ? kHighlightText : kPanelEdge;
      }
    }
    return p;
  }
  // The bindings-file list's frame: paper under the file rows, and left of
  // them the plain forms of the defaults, load and save buttons, which lie
  // over the frame and show their own pictures only under the mouse.
  if (image == 127) {
    frontend::UiCell frame, rowCell;
    frontend::TableCell(136, &frame);
    frontend::TableCell(142, &rowCell);
    Picture p = Blank(size.w, size.h, kPanelFill);
    const int paperX = rowCell.x - frame.x - 2;
    for (int y = 0; y < size.h; ++y) {
      for (int x = paperX; x < size.w; ++x) p.At(x, y) = kListPaper;
    }
    Frame(p, kPanelEdge);
    for (int b = 0; b < 3; ++b) {
      frontend::UiCell button;
      frontend::TableCell(133 + b, &button);
      const Size bs = DesiredSize(123 + b);
      const int x0 = button.x - frame.x, y0 = button.y - frame.y;
      for (int x = x0; x < x0 + bs.w; ++x) p.At(x, y0) = p.At(x, y0 + bs.h - 1) = 100;
      for (int y = y0; y < y0 + bs.h; ++y) p.At(x0, y) = p.At(x0 + bs.w - 1, y) = 100;
      sample::DrawText(p, Label(123 + b), x0 + 4, y0 + (bs.h - sample::kGlyphH) / 2, 1, text);
    }
    return p;
  }
  // The controls screen's sensitivity panel: its name over the track the
  // knob slides along (screen x 162..276, rows 347..356).
  if (image == 129) {
    Picture p = Blank(size.w, size.h, kPanelFill);
    Frame(p, kPanelEdge);
    frontend::UiCell panel;
    frontend::TableCell(139, &panel);
    sample::DrawText(p, "SENSITIVITY", 6, 8, 1, text);
    for (int x = 162 - panel.x; x <= 276 - panel.x && x < size.w - 1; ++x) p.At(x, 351 - panel.y) = p.At(x, 352 - panel.y) = 200;
    return p;
  }
  // The scroll arrows: a dark triangle edged in light, pointing up or down,
  // index 0 around it, so it shows on the lists' paper and on dark panels.
  if (image == 138 || image == 139) {
    Picture p = Blank(size.w, size.h, 0);
    const int rows = size.h - 4;
    for (int r = 0; r < rows; ++r) {
      const int y = image == 138 ? 2 + r : size.h - 3 - r;
      const int half = r * (size.w - 4) / (2 * (rows - 1));
      const int x0 = size.w / 2 - half - 1, x1 = size.w / 2 + half;
      for (int x = std::max(0, x0); x <= x1 && x < size.w; ++x) {
        p.At(x, y) = (x == x0 || x == x1 || r == 0 || r == rows - 1) ? kPanelEdge : kBackTop;
      }
    }
    return p;
  }
  // The buttons of the controls screen: their highlighted forms.
  if (image >= 123 && image <= 125) {
    Picture p = Blank(size.w, size.h, kHighlightFill);
    Frame(p, kPanelEdge);
    Caption(p, label, 4, kHighlightText);
    return p;
  }
  // No caption on these: list rows are written across them.
  if (IsListPaper(image) || IsListRow(image)) {
    Picture p = Blank(size.w, size.h, IsListPaper(image) ? kListPaper : kHighlightFill);
    Frame(p, kPanelEdge);
    if (transparent >= 0 && size.w > 4 && size.h > 4) p.At(1, 1) = uint8_t(transparent);
    return p;
  }
  // The slider knob: a solid upright block.
  if (image == 136) {
    Picture p = Blank(size.w, size.h, kPanelEdge);
    Frame(p, kText);
    return p;
  }
  Picture p = Blank(size.w, size.h, kPanelFill);
  Frame(p, kPanelEdge);
  // A shop category's picture: the category's name over a stack of the
  // goods, so the player sees which one the list opened.
  for (int c = 1; c < frontend::kShopCategories; ++c) {
    frontend::UiCell cell;
    if (!frontend::TableCell(frontend::ShopCategoryCell(c), &cell) || cell.image != image) continue;
    for (int k = 0; k < 4; ++k) {
      const int x0 = 20 + k * 24, y0 = size.h - 60 - (k % 2) * 12;
      for (int y = y0; y < y0 + 20 && y < size.h - 1; ++y) {
        for (int x = x0; x < x0 + 20 && x < size.w - 1; ++x) p.At(x, y) = uint8_t(190 + c * 3 + (x == x0 || y == y0) * 15);
      }
    }
    sample::DrawText(p, frontend::ShopCategoryName(c), 8, 8, 1, text);
    sample::DrawText(p, "BACKSPACE: BACK", 8, size.h - 8 - sample::kGlyphH, 1, 200);
    if (transparent >= 0 && size.w > 4 && size.h > 4) p.At(1, 1) = uint8_t(transparent);
    return p;
  }
  switch (image) {
    case 6:  // the Play tab's front panel with the two choices' plain forms
      sample::DrawText(p, "SINGLE PLAYER", 6, 13 + 4, 1, text);
      sample::DrawText(p, "NETWORK GAME", 6, 31 + 4, 1, text);
      break;
    case 9:  // the single-player panel with its sub-tabs' plain forms
      sample::DrawText(p, "SINGLE PLAYER", 8, 9 + 4, 1, 200);
      sample::DrawText(p, "NEW GAME", 8, 27 + 4, 1, text);
      sample::DrawText(p, "LOAD GAME", 8, 45 + 4, 1, text);
      sample::DrawText(p, "SAVE GAME", 8, 63 + 4, 1, text);
      break;
    case 108: {  // the Options tab's page: light enough for the tick boxes' dark labels
      for (int y = 1; y < p.height - 1; ++y) {
        for (int x = 1; x < p.width - 1; ++x) p.At(x, y) = kOptionsFill;
      }
      sample::DrawText(p, "OPTIONS", 8, 6, 1, kText);
      break;
    }
    case 109: {  // the sliders' panel: each slider's name and track
      const char* names[4] = {"VIEW", "GAMMA", "EFFECTS", "MUSIC"};
      const int tracks[4] = {59, 77, 113, 131};  // screen tops; the panel lies at (265, 52)
      for (int i = 0; i < 4; ++i) {
        const int top = tracks[i] - 52;
        sample::DrawText(p, names[i], 5, top + 1, 1, text);
        for (int x = 321 - 265; x <= 549 - 265 && x < p.width - 1; ++x) p.At(x, top + 4) = p.At(x, top + 5) = 200;
      }
      break;
    }
    case 112:  // the button that opens the controls screen
      Caption(p, "CONTROLS", 4, text);
      break;
    case 140:  // the dialog box with the plain answers
      // At the answers' cells, where their highlighted forms write them.
      sample::DrawText(p, "YES", 80 + 4, 31 + (DesiredSize(141).h - sample::kGlyphH) / 2, 1, text);
      sample::DrawText(p, "NO", 80 + 4, 47 + (DesiredSize(142).h - sample::kGlyphH) / 2, 1, text);
      break;
    default: {
      char role[16];
      std::snprintf(role, sizeof role, "%s%d", label ? label : "", image);
      if (size.h >= sample::kGlyphH + 2) Caption(p, role, 3, text);
      break;
    }
  }
  // Pictures with a transparent index keep a hole of it at one corner, so
  // their drawing shows what lies below.
  if (transparent >= 0 && size.w > 4 && size.h > 4) p.At(1, 1) = uint8_t(transparent);
  return p;
}

bool WriteInterface(const std::string& images) {
  for (int i = 0; i < frontend::kUiImageCount; ++i) {
    const char* name = frontend::UiImageFileName(i);
    if (!name) continue;
    int maxX, maxY;
    Size size = DesiredSize(i);
    if (CellExtent(i, &maxX, &maxY)) {
      size.w = std::min(size.w, frontend::kMenuWidth - maxX);
      size.h = std::min(size.h, frontend::kMenuHeight - maxY);
    }
    // The check the front end relies on: at every cell that shows it, the
    // picture lies inside the screen.
    for (int c = 0; c < frontend::kUiCellCount; ++c) {
      frontend::UiCell cell;
      if (!frontend::TableCell(c, &cell) || cell.image != i) continue;
      if (size.w < 1 || size.h < 1 || cell.x + size.w > frontend::kMenuWidth ||
          cell.y + size.h > frontend::kMenuHeight) {
        std::fprintf(stderr, "interface picture %s does not fit the screen at cell %d\n", name, c);
        return false;
      }
    }
    if (!sample::WriteBmp(images + "/" + name + ".bmp", InterfacePicture(i, size))) return false;
  }
  // The prompt's cursor: a bar, and an empty phase (63 is transparent).
  for (int phase = 0; phase < frontend::kPromptCursorCount; ++phase) {
    Picture p = Blank(6, 8, 63);
    if (phase == 0) {
      for (int y = 0; y < 8; ++y) p.At(1, y) = p.At(2, y) = kText;
    }
    if (!sample::WriteBmp(images + "/" + frontend::PromptCursorFileName(phase) + ".bmp", p)) return false;
  }
  // Map markers: a named place (255 transparent) and eight altitude bands.
  for (int kind = 0; kind < frontend::kMapMarkerCount; ++kind) {
    const uint8_t clear = kind == 0 ? 255 : 0;
    Picture p = Blank(7, 7, clear);
    for (int y = 1; y < 6; ++y) {
      for (int x = 1; x < 6; ++x) p.At(x, y) = uint8_t(kind == 0 ? 230 : 192 + kind * 7);
    }
    if (!sample::WriteBmp(images + "/" + frontend::MapMarkerFileName(kind) + ".bmp", p)) return false;
  }
  return true;
}

// ---- The status panel's pictures ----

// A small icon: a framed square with a mark of its own.
Picture Icon(int w, int h, uint8_t body, uint8_t mark, int seed) {
  Picture p = Blank(w, h, 0);
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) p.At(x, y) = body;
  }
  for (int k = 0; k < (w < h ? w : h) - 2; ++k) {
    const int x = 1 + (k + seed) % (w - 2), y = 1 + k;
    if (y < h - 1) p.At(x, y) = mark;
  }
  return p;
}

Picture Panel() {
  Picture p = Blank(640, 100, 30);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 640; ++x) p.At(x, y) = uint8_t(24 + (y / 10) + ((x / 4 + y) & 1));
  }
  for (int x = 0; x < 640; ++x) p.At(x, 0) = p.At(x, 1) = kPanelEdge;
  // Sockets of the bars, the digits and the radar, a shade darker.
  auto box = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) p.At(x, y - 380) = 12;
    }
  };
  box(51, 426, 182, 435);
  box(51, 460, 182, 469);
  box(184, 410, 219, 420);
  box(193, 444, 220, 454);
  box(557, 390, 624, 457);
  sample::DrawText(p, "HEALTH", 6, 412 - 380, 1, 200);
  sample::DrawText(p, "AMMO", 6, 460 - 380, 1, 200);
  return p;
}

Picture RadarMask() {
  Picture p = Blank(64, 64, 1);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int dx = x - 32, dy = y - 32;
      if (dx * dx + dy * dy < 31 * 31) p.At(x, y) = 0;
    }
  }
  return p;
}

Picture Overlay(int w, int h, uint8_t clear, uint8_t body) {
  Picture p = Blank(w, h, clear);
  for (int y = 2; y < h - 2; ++y) {
    for (int x = 2; x < w - 2; ++x) {
      if (x == 2 || y == 2 || x == w - 3 || y == h - 3) p.At(x, y) = body;
    }
  }
  return p;
}

bool WriteHud(const std::string& images) {
  using namespace frontend;
  auto write = [&](int index, const Picture& p) {
    return sample::WriteBmp(images + "/" + HudImageName(index) + ".bmp", p);
  };
  if (!write(kHudPanelImage, Panel())) return false;
  // The health unit's body is index 73: the panel shows units beyond the
  // health in the remapped colour.
  if (!write(kHudUnitImage, Icon(7, 8, 73, 200, 0))) return false;
  // Each weapon's icon carries the digit of its key (weapon 0 is key 1, ...,
  // weapon 9 key 0), so the player can tell which one is in hand.
  for (int w = 0; w < kHudWeapons; ++w) {
    Picture icon = Icon(20, 14, 46, uint8_t(200 + w * 5), w);
    const char digit[2] = {static_cast<char>('0' + (w + 1) % 10), 0};
    for (int y = 3; y < 12; ++y) {
      for (int x = 12; x < 19; ++x) icon.At(x, y) = 20;
    }
    sample::DrawText(icon, digit, 13, 4, 1, 255);
    if (!write(kHudWeaponImage0 + w, icon)) return false;
  }
  for (int t = 0; t < kHudAmmoTypes; ++t) {
    if (!write(kHudAmmoImage0 + t, Icon(8, 6, uint8_t(150 + t * 4), 255, t))) return false;
  }
  if (!write(kHudRadarMaskImage, RadarMask())) return false;
  if (!write(kHudUnusedImage, Icon(8, 8, 60, 61, 0))) return false;
  for (int i = 0; i < kHudItemIcons; ++i) {
    if (!write(kHudItemImage0 + i, Icon(24, 24, uint8_t(100 + i * 8), 240, i))) return false;
  }
  if (!write(kHudOverlayImage0, Overlay(100, 60, 21, 200))) return false;
  if (!write(kHudOverlayImage0 + 1, Overlay(70, 70, 255, 200))) return false;
  return true;
}

}  // namespace

SAMPLE_WRITER(interface_samples, 110) {
  const std::string images = outDir + "/images";
  // Font B: the panel's small digits, white on its transparent 0.
  return sample::WriteSmallDigitFont(images + "/" + frontend::kFontBName, 255, 0) && WriteInterface(images) &&
         WriteHud(images);
}
