// The controls screen's lists, buttons, capture and binding files.
#include "frontend/controls_screen.h"

#include <cstdio>
#include <cstring>

#include "core/binding_text.h"
#include "core/files.h"
#include "core/input.h"
#include "core/log.h"
#include "core/overlay.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "frontend/ui.h"
#include "frontend/widgets.h"
#include "render/font.h"

namespace frontend {

namespace {

// Runs the key-binding screen from one shared state, s, which the draw, hover, click and key
// handlers read and change. Choosing an action row starts key capture; the binding then comes
// either from OnControlCaptured or from a click on a listed source, and both paths end by clearing
// the selection and rebuilding the row texts. The list boxes are given a count and a text function
// that reads s, so the count has to be set again when the file or source vector changes.
// OpenControlsScreen fills those vectors and CloseControlsScreen empties them before it saves the
// bindings to the registry.
ControlsState s;

constexpr int kCellPanel = 139;
constexpr int kCellDefaults = 133;
constexpr int kCellLoad = 134;
constexpr int kCellSave = 135;
constexpr int kEnter = 13;
constexpr int kTab = 9;
// A list line shows at most this much of a file name; the whole name loads.
constexpr int kShownFileChars = 127;

constexpr const char* kActionNames[kActionRows] = {
    "Forward",       "Back",          "Turn left",     "Turn right",   "Strafe left",  "Strafe right",
    "Jump",          "Crouch",        "Fire",          "Alternate",    "Use",          "Run",
    "Look up",       "Look down",     "Centre view",   "Next weapon",  "Last weapon",  "Next item",
    "Use item",      "Zoom",          "Strafe mode",   "Mouse look",   "Chat",         "Map",
    "Pause",         "Screenshot"};

void Redraw() { SetMenuRedraw(true); }

// The text sits in one static buffer, so a returned pointer holds its line only until the next
// call. An index outside the list gives an empty text.
const char* FileText(int i) {
  static char shown[kShownFileChars + 1];
  if (i < 0 || i >= static_cast<int>(s.files.size())) return "";
  std::snprintf(shown, sizeof shown, "%s", s.files[i].c_str());
  return shown;
}
const char* RowText(int i) { return i >= 0 && i < kActionRows ? s.rows[i] : ""; }
const char* SourceText(int i) {
  return i >= 0 && i < static_cast<int>(s.sources.size()) ? s.sources[i].name.c_str() : "";
}

// Each row is a name column padded or cut to 26 characters, then at most 30 characters of binding:
// 56 plus the terminator, which fits the 60 bytes of a row.
void RefreshBindingTexts() {
  for (int a = 0; a < kActionRows; ++a) {
    const char* b = core::GetBindingName(a);
    std::snprintf(s.rows[a], kActionRowBytes, "%-26.26s%.30s", kActionNames[a], b ? b : "");
  }
  Redraw();
}

// The highlight in the action list is separate and stays as it is here; the binding and button
// paths clear it themselves with Select(-1).
void Deselect() {
  s.selected = -1;
  core::EndKeyCapture();
  s.sensitivityVisible = 0;
}

// Going through uint32_t makes the shifts well defined for negative values: -2 is stored as FE FF
// FF FF, and GetInt turns it back into -2.
void PutInt(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int32_t GetInt(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The context must be the vector to append to. The offsets 0, 4, 8 and 12 are the ones
// ControlsScreenClick reads back when it binds a source.
void AddSource(void* context, int kind, int device, int index, const char* text) {
  auto* list = static_cast<std::vector<BindableSource>*>(context);
  BindableSource b;
  b.name = text ? text : "";
  PutInt(b.record + 0, kind);
  PutInt(b.record + 4, device);
  PutInt(b.record + 8, index);
  PutInt(b.record + 12, 0);
  list->push_back(b);
}

void TakeTypedName() {
  TextPrompt& prompt = GetTextPrompt();
  std::snprintf(s.fileName, sizeof s.fileName, "%s", prompt.Text());
  prompt.Close();
  s.editing = 0;
  Redraw();
}

// An empty name would make a hidden ".bnd" file; it is refused here.
bool FileNameUsable() {
  if (s.fileName[0]) return true;
  core::ShowMessage(0, "Type a name for the bindings file first.");
  return false;
}

bool InRect(int x, int y) { return x >= 409 && x <= 573 && y >= 117 && y <= 132; }

}  // namespace

const ControlsState& GetControlsState() { return s; }
const char* ActionName(int a) { return a >= 0 && a < kActionRows ? kActionNames[a] : ""; }

void ScanBindingFiles() {
  // The old list goes first; the scan stores at most what the list holds.
  s.files.clear();
  core::DirectoryScan scan(kBindingFilePattern);
  const char* name = nullptr;
  // The size is tested first, so once the list is full no further name is taken from the scan.
  while (static_cast<int>(s.files.size()) < kMaxBindingFiles && scan.Next(&name)) {
    if (!name || !*name) continue;
    std::string n(name);
    // Cuts the four characters of the extension: "duel.bnd" becomes "duel", while a bare ".bnd"
    // becomes empty and is skipped on the next line.
    if (n.size() > 3) n.resize(n.size() - 4);
    if (n.empty()) continue;
    // s.fileName holds no more than this, and a shortened name would point at a different file.
    if (n.size() > kControlsFileNameChars) {
      core::Log(core::Channel::kFrontend, core::Level::kInfo, "bindings file name of %zu characters not listed",
                n.size());
      continue;
    }
    s.files.push_back(n);
  }
  ListBox& list = BindingFileList();
  list.SetItems(static_cast<int>(s.files.size()), FileText);
}

void OpenControlsScreen() {
  OpenOptionsTab(1);
  core::SetControlCaptureHandler(OnControlCaptured);
  Deselect();
  ScanBindingFiles();
  ActionList().SetItems(kActionRows, RowText);
  RefreshBindingTexts();
  // Both enumerations below append to this vector, so without the clear each reopening would list
  // the sources again.
  s.sources.clear();
  core::EnumerateInputSources(1, AddSource, &s.sources);
  core::EnumerateInputSources(2, AddSource, &s.sources);
  BindableInputList().SetItems(static_cast<int>(s.sources.size()), SourceText);
  Slider& sens = SensitivitySlider();
  sens.SetRange(0, 100, 50);
  sens.SetGeometry(152, 162, 347, 276, 356);
  s.buttonHover = -1;
  Redraw();
}

void CloseControlsScreen() {
  Deselect();
  // Leaving during an edit drops the typed text: the prompt closes without being copied into
  // s.fileName.
  if (s.editing) {
    GetTextPrompt().Close();
    s.editing = 0;
  }
  s.files.clear();
  s.sources.clear();
  BindingFileList().SetItems(0, nullptr);
  BindableInputList().SetItems(0, nullptr);
  core::SaveBindingsToRegistry();
}

void OnControlCaptured(int kind, int device, int index, const char*) {
  // A capture that arrives with no action chosen has nothing to bind to and is ignored.
  if (s.selected < 0) return;
  core::BindFromEvent(s.selected, kind, device, index, 0);
  ActionList().Select(-1);
  // This has to follow the bind, because it resets s.selected, which names the action being bound.
  Deselect();
  RefreshBindingTexts();
}

void DrawControlsScreen() {
  DrawUiCell(kCellPanel);
  BindingFileList().Draw();
  ActionList().Draw();
  BindableInputList().Draw();
  if (s.buttonHover >= 0) DrawUiCell(kCellDefaults + s.buttonHover);
  if (s.sensitivityVisible) SensitivitySlider().Draw();
  // The prompt opens at the same spot, so the stored name is left out while it is being edited.
  if (!s.editing) {
    if (uint8_t* page = MenuPixels()) FontA().DrawTextColored(s.fileName, 417, 122, 255, page, 20);
  }
}

int ControlsScreenHover(int x, int y) {
  Slider& sens = SensitivitySlider();
  // A drag owns the pointer: the slider follows x even off its track, and no list or button reacts
  // until release.
  if (sens.IsDragging()) {
    sens.Drag(x);
    Redraw();
    return 1;
  }
  if (BindingFileList().Hover(x, y)) return 1;
  if (ActionList().Hover(x, y)) return 1;
  if (s.selected >= 0 && BindableInputList().Hover(x, y)) return 1;
  int hover = -1;
  // The three button cells are numbered in a row, so hover 0, 1 or 2 is also the offset
  // DrawControlsScreen adds to kCellDefaults.
  for (int b = 0; b < 3; ++b) {
    if (HitTestUiCell(kCellDefaults + b, x, y, 0, 0)) hover = b;
  }
  if (hover != s.buttonHover) {
    s.buttonHover = hover;
    Redraw();
  }
  return hover >= 0 ? 1 : 0;
}

// The tests run in a fixed order and the first match takes the click; 0 means that nothing on the
// screen wanted it.
int ControlsScreenClick(int x, int y) {
  Slider& sens = SensitivitySlider();
  if (sens.IsDragging()) return 1;
  ListBox& actions = ActionList();
  if (InRect(x, y)) {
    if (!s.editing) {
      TextPrompt& prompt = GetTextPrompt();
      prompt.Setup(255, 0, 1, 256, 19);
      prompt.Open(s.fileName, 417, 122);
      s.editing = 1;
      Deselect();
      actions.Select(-1);
      Redraw();
    }
    return 1;
  }
  // A click outside the name field accepts the typed name first, so pressing load or save right
  // after typing already uses the new name.
  if (s.editing) TakeTypedName();
  if (HitTestUiCell(kCellDefaults, x, y, 0, 0)) {
    Deselect();
    actions.Select(-1);
    core::SetDefaultBindings();
    RefreshBindingTexts();
    return 1;
  }
  if (HitTestUiCell(kCellLoad, x, y, 0, 0)) {
    Deselect();
    actions.Select(-1);
    if (FileNameUsable()) core::LoadBindingsFile(s.fileName);
    RefreshBindingTexts();
    return 1;
  }
  if (HitTestUiCell(kCellSave, x, y, 0, 0)) {
    Deselect();
    actions.Select(-1);
    if (FileNameUsable()) core::SaveBindingsFile(s.fileName);
    RefreshBindingTexts();
    // Reading the directory again lets a newly saved file show up in the list.
    ScanBindingFiles();
    return 1;
  }
  ListBox& files = BindingFileList();
  int item = files.ItemAt(x, y);
  if (item >= 0 && item < static_cast<int>(s.files.size())) {
    Deselect();
    actions.Select(-1);
    std::snprintf(s.fileName, sizeof s.fileName, "%s", s.files[item].c_str());
    Redraw();
    return 1;
  }
  item = actions.ItemAt(x, y);
  if (item >= 0 && item < kActionRows) {
    actions.Select(item);
    s.selected = item;
    core::BeginKeyCapture();
    if (core::IsAnalogBinding(item)) {
      s.sensitivityVisible = 1;
      sens.SetRange(0, 100, core::GetBindingSensitivity(item));
    } else {
      s.sensitivityVisible = 0;
    }
    Redraw();
    return 1;
  }
  ListBox& inputs = BindableInputList();
  item = inputs.ItemAt(x, y);
  if (item >= 0 && item < static_cast<int>(s.sources.size())) {
    if (s.selected < 0) {
      core::ShowMessage(0, kNoActionHint);
      return 1;
    }
    const uint8_t* r = s.sources[item].record;
    core::BindFromEvent(s.selected, GetInt(r), GetInt(r + 4), GetInt(r + 8), GetInt(r + 12));
    actions.Select(-1);
    Deselect();
    RefreshBindingTexts();
    return 1;
  }
  if (x >= sens.trackLeft && x <= sens.trackRight && y >= sens.trackTop && y <= sens.trackBottom) {
    if (!s.sensitivityVisible) {
      core::ShowMessage(0, kNoSensitivityHint);
      return 1;
    }
    sens.Press(x, y);
    Redraw();
    return 1;
  }
  if (files.ScrollClick(x, y) || actions.ScrollClick(x, y) || inputs.ScrollClick(x, y)) return 1;
  return 0;
}

int ControlsScreenRelease(int x, int) {
  Slider& sens = SensitivitySlider();
  if (!sens.IsDragging()) return 0;
  sens.Release(x);
  // The binding gets its new sensitivity once, on release; while dragging only the slider moves.
  if (s.selected >= 0) core::SetBindingSensitivity(s.selected, sens.GetValue());
  Redraw();
  return 1;
}

int ControlsScreenKey(int ch) {
  if (s.editing) {
    if (ch == kEnter || ch == kTab) TakeTypedName();
    else GetTextPrompt().Key(ch);
    return 1;
  }
  // With an action waiting for its key, presses are reported as handled so the caller does not act
  // on them too.
  return s.selected >= 0 ? 1 : 0;
}

void ResetControlsScreenForTests() {
  s.selected = -1;
  s.sensitivityVisible = 0;
  s.files.clear();
  s.sources.clear();
  std::memset(s.rows, 0, sizeof s.rows);
  s.fileName[0] = 0;
  s.editing = 0;
  s.buttonHover = -1;
}

}  // namespace frontend
