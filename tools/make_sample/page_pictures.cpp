// The Information tab's and the network page's pictures. The maps are drawn
// on a canvas of the whole screen, so each picture is the part of it that
// lies under its cell: a lit region's picture over its map then changes
// nothing but the region.
#include "page_pictures.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/network_page.h"
#include "frontend/ui.h"

namespace sample {

namespace {

constexpr int kScreenW = frontend::kMenuWidth, kScreenH = frontend::kMenuHeight;

// Colours of the title palette.
constexpr uint8_t kFill = 40;
constexpr uint8_t kEdge = 230;
constexpr uint8_t kText = 255;
constexpr uint8_t kHint = 200;
constexpr uint8_t kPlainEdge = 100;
constexpr uint8_t kHighlightFill = 120;
constexpr uint8_t kHighlightText = 220;
constexpr uint8_t kMapPaper = 28;
constexpr uint8_t kMapGrid = 36;
constexpr uint8_t kMapFrame = 100;
constexpr uint8_t kRegionFill = 56;
constexpr uint8_t kRegionEdge = 200;
constexpr uint8_t kRegionLit = 205;
constexpr uint8_t kPlaceMark = 230;
constexpr uint8_t kListPaper = 240;

// The panel and its page buttons.
constexpr int kPanel = 30;
constexpr int kPageButton0 = 31;  // page n's button is image 30 + n
constexpr int kButtonW = 120, kButtonH = 16;
constexpr const char* kPageLabels[frontend::kInfoPages] = {"LOG - T", "DATA - D", "MAPS - M"};
// The entry pictures: cells 41..69 show images 34..62.
constexpr int kFirstEntryImage = 34, kLastEntryImage = 62, kEntryCellOffset = 7;
constexpr int kEntryW = 320, kEntryH = 300;
// The maps (cells 71, 80, and 92, 94, 95 for the third map's views) and
// their regions' images.
constexpr int kFirstMapCell = 71, kSecondMapCell = 80;
constexpr int kThirdMapCells[3] = {92, 94, 95};
constexpr int kThirdMapRegionCell = 93;
// The third map's view buttons (screen x ranges, rows 79..91).
constexpr int kViewX[3][2] = {{326, 397}, {398, 469}, {470, 551}};
constexpr int kViewY0 = 79, kViewY1 = 91;
constexpr const char* kPlaceNames[7] = {"GATE", "POST", "TOWER", "YARD", "WORKS", "DOCK", "MINE"};

frontend::UiCell CellOf(int cell) {
  frontend::UiCell c{};
  frontend::TableCell(cell, &c);
  return c;
}

// The cell that shows an image (the first of them), -1 when none does.
int CellShowing(int image) {
  for (int c = 0; c < frontend::kUiCellCount; ++c) {
    frontend::UiCell cell;
    if (frontend::TableCell(c, &cell) && cell.image == image) return c;
  }
  return -1;
}

Picture Blank(int w, int h, uint8_t fill) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w) * size_t(h), fill);
  SetTitlePalette(p);
  return p;
}

void Rect(Picture& p, int x0, int y0, int x1, int y1, uint8_t c) {
  for (int x = x0; x <= x1; ++x) {
    if (x < 0 || x >= p.width) continue;
    if (y0 >= 0 && y0 < p.height) p.At(x, y0) = c;
    if (y1 >= 0 && y1 < p.height) p.At(x, y1) = c;
  }
  for (int y = y0; y <= y1; ++y) {
    if (y < 0 || y >= p.height) continue;
    if (x0 >= 0 && x0 < p.width) p.At(x0, y) = c;
    if (x1 >= 0 && x1 < p.width) p.At(x1, y) = c;
  }
}

void FillRect(Picture& p, int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = std::max(0, y0); y <= y1 && y < p.height; ++y) {
    for (int x = std::max(0, x0); x <= x1 && x < p.width; ++x) p.At(x, y) = c;
  }
}

// A page button: plain (the panel's form) or highlighted; the label lies
// at the same place in both, so the highlight lights the label the player
// read.
void Button(Picture& p, int x, int y, const char* label, bool highlighted) {
  FillRect(p, x, y, x + kButtonW - 1, y + kButtonH - 1, highlighted ? kHighlightFill : kFill);
  Rect(p, x, y, x + kButtonW - 1, y + kButtonH - 1, highlighted ? kEdge : kPlainEdge);
  DrawText(p, label, x + 4, y + (kButtonH - kGlyphH) / 2, 1, highlighted ? kHighlightText : kText);
}

Picture Panel(int w, int h) {
  Picture p = Blank(w, h, kFill);
  Rect(p, 0, 0, w - 1, h - 1, kEdge);
  const frontend::UiCell panel = CellOf(37);
  for (int page = 1; page <= frontend::kInfoPages; ++page) {
    const frontend::UiCell b = CellOf(37 + page);
    Button(p, b.x - panel.x, b.y - panel.y, kPageLabels[page - 1], false);
  }
  const int below = CellOf(40).y - panel.y + kButtonH + 12;
  DrawText(p, "ENTRIES UNLOCK", 6, below, 1, kHint);
  DrawText(p, "AS YOU GO ON.", 6, below + 10, 1, kHint);
  DrawText(p, "BACKSPACE: BACK", 6, below + 26, 1, kHint);
  return p;
}

// The entry that opens a picture cell, and its page; false for a picture no
// entry opens.
bool EntryOfCell(int cell, int* page, int* entry) {
  for (int pg = 1; pg <= frontend::kInfoPages; ++pg) {
    for (int e = 0; e < frontend::kInfoListed[pg - 1]; ++e) {
      if (frontend::InfoEntryCell(pg, e) == cell) {
        *page = pg;
        *entry = e;
        return true;
      }
    }
  }
  return false;
}

// A titled picture: a night sky over the ground, and a scene that tells
// the pages apart (buildings for the log, a creature for the data, terrain
// for a photograph).
Picture EntryPicture(int image, int w, int h) {
  Picture p = Blank(w, h, kFill);
  const int horizon = h / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.At(x, y) = y < horizon ? uint8_t(60 + y * 60 / horizon) : uint8_t(20 + (x + y) % 3);
  }
  int page = 0, entry = 0;
  const bool listed = EntryOfCell(image + kEntryCellOffset, &page, &entry);
  const int seed = image * 37;
  if (listed && page == 1) {
    for (int b = 0; b < 7; ++b) {
      const int bx = 20 + b * 42, bw = 30, bh = 30 + (seed + b * 53) % 70;
      FillRect(p, bx, horizon - bh, bx + bw, horizon, 14);
      for (int wy = horizon - bh + 6; wy < horizon - 6; wy += 10) {
        for (int wx = bx + 5; wx < bx + bw - 4; wx += 9) FillRect(p, wx, wy, wx + 3, wy + 4, 210);
      }
    }
  } else if (listed && page == 2) {
    const int cx = w / 2, cy = horizon + 30, rx = 50 + seed % 30, ry = 28 + seed % 12;
    for (int y = cy - ry; y <= cy + ry; ++y) {
      for (int x = cx - rx; x <= cx + rx; ++x) {
        const int dx = x - cx, dy = y - cy;
        if (dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry) p.At(x, y) = 150;
      }
    }
    for (int leg = -2; leg <= 2; ++leg) FillRect(p, cx + leg * rx / 3, cy + ry - 4, cx + leg * rx / 3 + 4, cy + ry + 24, 130);
    FillRect(p, cx + rx / 3, cy - ry / 2, cx + rx / 3 + 6, cy - ry / 2 + 6, 250);
  } else {
    for (int x = 0; x < w; ++x) {
      const int top = horizon - 20 + (x * 7 + seed) % 23 - (x / 40) % 3 * 6;
      for (int y = top; y < horizon; ++y) p.At(x, y) = uint8_t(30 + (y - top) % 5);
    }
  }
  Rect(p, 0, 0, w - 1, h - 1, kEdge);
  FillRect(p, 6, 6, w - 7, 6 + kGlyphH + 5, kFill);
  if (listed) {
    DrawText(p, frontend::InfoEntryText(page, entry), 10, 9, 1, kText);
  } else {
    DrawText(p, "NO RECORD", 10, 9, 1, kText);
  }
  DrawText(p, "CLICK TO CLOSE", 10, h - 6 - kGlyphH, 1, kHint);
  return p;
}

// ---- Maps ----

// A canvas the size of the screen.
struct Canvas {
  std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kScreenW) * kScreenH, 0);
  uint8_t& At(int x, int y) { return px[size_t(y) * kScreenW + size_t(x)]; }
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < kScreenW && y < kScreenH; }
};

// The map's regions on the canvas: each filled, lit when it is `lit`, and
// outlined where the hover's region changes.
void DrawRegions(Canvas& c, int map, int lit, bool onlyLit, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int r = frontend::MapRegionAt(map, x, y);
      if (r == frontend::kNoRegion || (onlyLit && r != lit)) continue;
      const bool edge = frontend::MapRegionAt(map, x - 1, y) != r || frontend::MapRegionAt(map, x + 1, y) != r ||
                        frontend::MapRegionAt(map, x, y - 1) != r || frontend::MapRegionAt(map, x, y + 1) != r;
      c.At(x, y) = edge ? (r == lit ? kText : kRegionEdge) : r == lit ? kRegionLit : kRegionFill;
    }
  }
}

void CanvasText(Canvas& c, const char* text, int x, int y, uint8_t colour) {
  Picture p = Blank(TextWidth(text, 1) + 1, kGlyphH, 0);
  DrawText(p, text, 0, 0, 1, colour);
  for (int yy = 0; yy < p.height; ++yy) {
    for (int xx = 0; xx < p.width; ++xx) {
      if (p.At(xx, yy) != 0 && c.In(x + xx, y + yy)) c.At(x + xx, y + yy) = p.At(xx, yy);
    }
  }
}

void CanvasFill(Canvas& c, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = std::max(0, y0); y <= y1 && y < kScreenH; ++y) {
    for (int x = std::max(0, x0); x <= x1 && x < kScreenW; ++x) c.At(x, y) = colour;
  }
}

void CanvasFrame(Canvas& c, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int x = x0; x <= x1; ++x) {
    if (c.In(x, y0)) c.At(x, y0) = colour;
    if (c.In(x, y1)) c.At(x, y1) = colour;
  }
  for (int y = y0; y <= y1; ++y) {
    if (c.In(x0, y)) c.At(x0, y) = colour;
    if (c.In(x1, y)) c.At(x1, y) = colour;
  }
}

// The paper of a map over the rectangle it is drawn in: a grid, the frame
// of the part the markers show in, and the title.
void MapPaper(Canvas& c, int x0, int y0, int x1, int y1, const char* title) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) c.At(x, y) = (x % 20 == 0 || y % 20 == 0) ? kMapGrid : kMapPaper;
  }
  CanvasFrame(c, x0, y0, x1, y1, kEdge);
  CanvasFill(c, x0 + 4, y0 + 4, x0 + 8 + TextWidth(title, 1) + 4, y0 + 4 + kGlyphH + 5, kFill);
  CanvasText(c, title, x0 + 8, y0 + 7, kText);
  CanvasText(c, "CLICK TO CLOSE", x0 + 8, y1 - 6 - kGlyphH, kHint);
}

// The rectangle a cell's picture covers at a size.
struct Area {
  int x0, y0, x1, y1;
};
Area AreaOf(int cell, int w, int h) {
  const frontend::UiCell c = CellOf(cell);
  return {c.x, c.y, c.x + w - 1, c.y + h - 1};
}

// The smallest size from a cell's corner that holds every pixel of a region.
bool RegionReach(int map, int region, int cell, int* w, int* h) {
  const frontend::UiCell c = CellOf(cell);
  int maxX = -1, maxY = -1;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      if (frontend::MapRegionAt(map, x, y) != region) continue;
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  }
  if (maxX < c.x || maxY < c.y) return false;
  *w = maxX - c.x + 1;
  *h = maxY - c.y + 1;
  return true;
}

struct MapLook {
  int mapCell;    // the cell the map shows in
  int w, h;       // the map picture's size
  const char* title;
};
constexpr MapLook kFirstMap{kFirstMapCell, 480, 400, "SURFACE MAP"};
constexpr MapLook kSecondMap{kSecondMapCell, 458, 319, "WORKS MAP"};
constexpr MapLook kThirdMap{92, 460, 400, "TOWER PLANS"};

// The first map, with its named places where their markers show, and with
// region `lit` lit (kNoRegion: none).
Canvas FirstMapCanvas(int lit) {
  Canvas c;
  const Area a = AreaOf(kFirstMap.mapCell, kFirstMap.w, kFirstMap.h);
  MapPaper(c, a.x0, a.y0, a.x1, a.y1, kFirstMap.title);
  DrawRegions(c, kFirstMapCell, lit, false, a.x0, a.y0, a.x1, a.y1);
  for (int i = 0; i < 7; ++i) {
    int x = 0, y = 0;
    if (!frontend::FirstMapPlace(i, &x, &y)) continue;
    // A ring round the marker's 7x7 square, and the place's name beside it.
    CanvasFrame(c, x - 1, y - 1, x + 7, y + 7, kPlaceMark);
    CanvasText(c, kPlaceNames[i], x + 10, y, kText);
  }
  return c;
}

Canvas SecondMapCanvas() {
  Canvas c;
  const Area a = AreaOf(kSecondMap.mapCell, kSecondMap.w, kSecondMap.h);
  MapPaper(c, a.x0, a.y0, a.x1, a.y1, kSecondMap.title);
  DrawRegions(c, kSecondMapCell, frontend::kNoRegion, false, a.x0, a.y0, a.x1, a.y1);
  return c;
}

// The third map in one of its three views (0..2), with the view buttons;
// the first view holds the region.
Canvas ThirdMapCanvas(int view) {
  Canvas c;
  const Area a = AreaOf(kThirdMapCells[view], kThirdMap.w, kThirdMap.h);
  MapPaper(c, a.x0, a.y0, a.x1, a.y1, kThirdMap.title);
  for (int v = 0; v < 3; ++v) {
    const bool current = v == view;
    CanvasFill(c, kViewX[v][0], kViewY0, kViewX[v][1], kViewY1, current ? kHighlightFill : kFill);
    CanvasFrame(c, kViewX[v][0], kViewY0, kViewX[v][1], kViewY1, current ? kEdge : kPlainEdge);
    char label[8];
    std::snprintf(label, sizeof label, "VIEW %d", v + 1);
    CanvasText(c, label, kViewX[v][0] + 6, kViewY0 + 3, current ? kHighlightText : kText);
  }
  // The tower's outline and its floors, a different cut in each view.
  const int left = 360 + view * 20, right = 560 - view * 10, top = 110 + view * 30, bottom = 400;
  CanvasFrame(c, left, top, right, bottom, kRegionEdge);
  for (int f = 1; f < 4 + view; ++f) {
    const int y = top + (bottom - top) * f / (4 + view);
    for (int x = left; x <= right; ++x) c.At(x, y) = kMapFrame;
  }
  if (view == 0) DrawRegions(c, kThirdMapCells[0], frontend::kNoRegion, false, a.x0, a.y0, a.x1, a.y1);
  return c;
}

// A region's lit form alone, over index 0 (transparent) elsewhere.
Canvas LitRegionCanvas(int map, int region) {
  Canvas c;
  DrawRegions(c, map, region, true, 0, 0, kScreenW - 1, kScreenH - 1);
  return c;
}

Picture Crop(Canvas& c, int cell, int w, int h) {
  const frontend::UiCell at = CellOf(cell);
  Picture p = Blank(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (c.In(at.x + x, at.y + y)) p.At(x, y) = c.At(at.x + x, at.y + y);
    }
  }
  return p;
}

// The map a region image belongs to (0 when the image is no region's).
int RegionMap(int cell) {
  if (cell >= 72 && cell <= 78) return kFirstMapCell;
  if (cell >= 81 && cell <= 91) return kSecondMapCell;
  if (cell == kThirdMapRegionCell) return kThirdMapCells[0];
  return 0;
}


// ---- The network page ----

// A button of the network page: its cell, the image its highlighted form
// is, its label and size; the panel (by cell) that carries its plain form.
struct NetButton {
  int cell;
  const char* label;
  int w, h;
  int panelCell;
};
constexpr int kNetPanelCell = 16, kChoicePanelCell = 20, kJoinPanelCell = 32, kHostPanelCell = 26;
constexpr NetButton kNetButtons[] = {
    {17, "CONNECTION", kButtonW, kButtonH, kNetPanelCell},
    {18, "HOST GAME - C", kButtonW, kButtonH, kNetPanelCell},
    {19, "JOIN GAME - J", kButtonW, kButtonH, kNetPanelCell},
    {21, nullptr, 190, kButtonH, kChoicePanelCell},  // choice 1's text
    {22, nullptr, 190, kButtonH, kChoicePanelCell},  // choice 0's text
    {33, "CONNECT - D", kButtonW, kButtonH, kJoinPanelCell},
    {34, "BROWSE", kButtonW, kButtonH, kJoinPanelCell},
    {27, "START HOSTING - D", kButtonW, kButtonH, kHostPanelCell},
};
const char* NetButtonLabel(const NetButton& b) {
  if (b.label) return b.label;
  return b.cell == 21 ? frontend::kChoiceTexts[1] : frontend::kChoiceTexts[0];
}

// A field's box (screen rectangle, inclusive) and the label left of it.
struct NetField {
  int panelCell;
  int x0, x1, y0, y1;
  const char* label;
};
constexpr NetField kNetFields[] = {
    {kNetPanelCell, 155, 326, 95, 110, "YOUR NAME"},
    {kJoinPanelCell, 374, 544, 110, 125, "ADDRESS"},
    {kJoinPanelCell, 374, 435, 150, 166, "PORT"},
    {kJoinPanelCell, 374, 544, 319, 334, "PASSWORD"},
    {kHostPanelCell, 374, 544, 166, 181, "GAME NAME"},
    {kHostPanelCell, 374, 544, 202, 217, "PASSWORD"},
    {kHostPanelCell, 374, 435, 314, 329, "PORT"},
};
// The server list's rows on the join page (8 of 9 from (381, 210)), which
// the front end writes in a dark colour: the join panel is light paper there.
constexpr int kServerX0 = 378, kServerX1 = 567, kServerY0 = 208, kServerY1 = 280;

struct NetPanel {
  int cell, w, h;
  const char* title;
};
constexpr NetPanel kNetPanels[] = {
    {kNetPanelCell, 480, 400, "NETWORK GAME"},
    {kChoicePanelCell, 350, 200, nullptr},
    {kJoinPanelCell, 300, 296, "JOIN A GAME"},
    {kHostPanelCell, 320, 244, "HOST A GAME"},
};

const NetPanel* NetPanelOfImage(int image) {
  for (const NetPanel& p : kNetPanels) {
    if (CellOf(p.cell).image == image) return &p;
  }
  return nullptr;
}
const NetButton* NetButtonOfImage(int image) {
  for (const NetButton& b : kNetButtons) {
    if (CellOf(b.cell).image == image) return &b;
  }
  return nullptr;
}

// A labelled button at (x, y) of a picture, plain or highlighted.
void NetButtonAt(Picture& p, int x, int y, const NetButton& b, bool highlighted) {
  FillRect(p, x, y, x + b.w - 1, y + b.h - 1, highlighted ? kHighlightFill : kFill);
  Rect(p, x, y, x + b.w - 1, y + b.h - 1, highlighted ? kEdge : kPlainEdge);
  DrawText(p, NetButtonLabel(b), x + 4, y + (b.h - kGlyphH) / 2, 1, highlighted ? kHighlightText : kText);
}

Picture NetPanelPicture(const NetPanel& panel, int w, int h) {
  Picture p = Blank(w, h, kFill);
  Rect(p, 0, 0, w - 1, h - 1, kEdge);
  const frontend::UiCell at = CellOf(panel.cell);
  // The host panel's title keeps to its right: the front end writes the
  // connection choice across its left top.
  if (panel.title) {
    const int x = panel.cell == kHostPanelCell ? w - 6 - TextWidth(panel.title, 1) : 6;
    DrawText(p, panel.title, x, 5, 1, kHint);
  }
  for (const NetField& f : kNetFields) {
    if (f.panelCell != panel.cell) continue;
    Rect(p, f.x0 - at.x, f.y0 - at.y, f.x1 - at.x, f.y1 - at.y, kPlainEdge);
    const int labelX = panel.cell == kNetPanelCell ? f.x0 - at.x + 2 : f.x0 - at.x - 6 - TextWidth(f.label, 1);
    const int labelY = panel.cell == kNetPanelCell ? f.y0 - at.y - kGlyphH - 3 : f.y0 - at.y + 4;
    DrawText(p, f.label, labelX, labelY, 1, kHint);
  }
  for (const NetButton& b : kNetButtons) {
    if (b.panelCell != panel.cell) continue;
    const frontend::UiCell c = CellOf(b.cell);
    NetButtonAt(p, c.x - at.x, c.y - at.y, b, false);
  }
  if (panel.cell == kJoinPanelCell) {
    // Beside the browse button, above the list.
    const frontend::UiCell browse = CellOf(34);
    DrawText(p, "GAMES FOUND", browse.x + kButtonW + 6 - at.x, browse.y + 4 - at.y, 1, kHint);
    FillRect(p, kServerX0 - at.x, kServerY0 - at.y, kServerX1 - at.x, kServerY1 - at.y, kListPaper);
  }
  return p;
}

}  // namespace

bool PagePictureSize(int image, int* w, int* h) {
  const int cell = CellShowing(image);
  if (cell < 0) return false;
  if (const NetPanel* panel = NetPanelOfImage(image)) {
    *w = panel->w;
    *h = panel->h;
    return true;
  }
  if (const NetButton* button = NetButtonOfImage(image)) {
    *w = button->w;
    *h = button->h;
    return true;
  }
  if (image == kPanel) {
    *w = 470;
    *h = 390;
    return true;
  }
  if (image >= kPageButton0 && image < kPageButton0 + frontend::kInfoPages) {
    *w = kButtonW;
    *h = kButtonH;
    return true;
  }
  if (image >= kFirstEntryImage && image <= kLastEntryImage) {
    *w = kEntryW;
    *h = kEntryH;
    return true;
  }
  for (const MapLook* m : {&kFirstMap, &kSecondMap}) {
    if (cell == m->mapCell) {
      *w = m->w;
      *h = m->h;
      return true;
    }
  }
  for (int cellOfView : kThirdMapCells) {
    if (cell == cellOfView) {
      *w = kThirdMap.w;
      *h = kThirdMap.h;
      return true;
    }
  }
  const int map = RegionMap(cell);
  return map != 0 && RegionReach(map, cell, cell, w, h);
}

Picture PagePicture(int image, int w, int h) {
  const int cell = CellShowing(image);
  if (const NetPanel* panel = NetPanelOfImage(image)) return NetPanelPicture(*panel, w, h);
  if (const NetButton* button = NetButtonOfImage(image)) {
    Picture p = Blank(w, h, kFill);
    NetButtonAt(p, 0, 0, *button, true);
    return p;
  }
  if (image == kPanel) return Panel(w, h);
  if (image >= kPageButton0 && image < kPageButton0 + frontend::kInfoPages) {
    Picture p = Blank(w, h, kFill);
    Button(p, 0, 0, kPageLabels[image - kPageButton0], true);
    return p;
  }
  if (image >= kFirstEntryImage && image <= kLastEntryImage) return EntryPicture(image, w, h);
  if (cell == kFirstMapCell) {
    Canvas c = FirstMapCanvas(frontend::kNoRegion);
    return Crop(c, cell, w, h);
  }
  if (cell == kSecondMapCell) {
    Canvas c = SecondMapCanvas();
    return Crop(c, cell, w, h);
  }
  for (int v = 0; v < 3; ++v) {
    if (cell == kThirdMapCells[v]) {
      Canvas c = ThirdMapCanvas(v);
      return Crop(c, cell, w, h);
    }
  }
  const int map = RegionMap(cell);
  if (map == kFirstMapCell) {
    // Opaque: the map itself under the cell, with the region lit.
    Canvas c = FirstMapCanvas(cell);
    return Crop(c, cell, w, h);
  }
  Canvas c = LitRegionCanvas(map, cell);
  return Crop(c, cell, w, h);
}

}  // namespace sample
