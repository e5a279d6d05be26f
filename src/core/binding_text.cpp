// Binding texts, the source tables, the binding line and its persistence,
// and the key capture.
#include "core/binding_text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "core/files.h"
#include "core/input.h"
#include "core/log.h"
#include "core/overlay.h"
#include "core/registry.h"
#include "platform/file_system.h"
#include "platform/input.h"

namespace core {

namespace {

// Display names; the texts of scancodes 2-11, 16-27, 30-40, 44-52 and 89
// are also what those keys type.
struct KeyName {
  // One row of the static list below; KeyTables spreads these rows into arrays indexed by
  // scancode.
  int scancode;
  const char* name;
};
// Every scancode here must lie in 0..255, because the KeyTables constructor uses it as an array
// index without a check. If a scancode appeared twice, the later row would win.
constexpr KeyName kKeyNames[] = {
    {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"}, {11, "0"},
    {14, "Backspace"}, {15, "Tab"}, {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"},
    {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "["}, {27, "]"}, {28, "Enter"}, {29, "Ctrl"},
    {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"}, {37, "K"}, {38, "L"},
    {39, ";"}, {40, "'"}, {41, "`"}, {42, "Shift"}, {43, "\\"}, {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"},
    {48, "B"}, {49, "N"}, {50, "M"}, {51, ","}, {52, "."}, {53, "Slash"}, {54, "Right Shift"},
    {55, "Keypad *"}, {56, "Alt"}, {57, "Space"}, {58, "Caps Lock"}, {69, "Num Lock"}, {70, "Scroll Lock"},
    {71, "Keypad 7"}, {72, "Keypad 8"}, {73, "Keypad 9"}, {74, "Keypad -"}, {75, "Keypad 4"},
    {76, "Keypad 5"}, {77, "Keypad 6"}, {78, "Keypad +"}, {79, "Keypad 1"}, {80, "Keypad 2"},
    {81, "Keypad 3"}, {82, "Keypad 0"}, {83, "Keypad ."}, {89, "#"}, {156, "Keypad Enter"},
    {157, "Right Ctrl"}, {181, "Keypad /"}, {183, "Print Screen"}, {184, "Right Alt"}, {199, "Home"},
    {200, "Up"}, {201, "Page Up"}, {203, "Left"}, {205, "Right"}, {207, "End"}, {208, "Down"},
    {209, "Page Down"}, {210, "Insert"}, {211, "Delete"}, {219, "Left Windows"}, {220, "Right Windows"},
    {221, "Menu"},
};

// Lookup arrays built from kKeyNames on first use. The typed array stops at 127, so scancodes
// given a typed text must stay below 128, while names covers the full 0..255.
struct KeyTables {
  const char* names[256] = {};
  const char* typed[128] = {};
  KeyTables() {
    // The names must be filled before the lambda below runs, since it copies pointers out of names
    // into typed. Scancodes without a row keep their null entries.
    for (const KeyName& k : kKeyNames) names[k.scancode] = k.name;
    auto same = [this](int first, int last) {
      for (int i = first; i <= last; ++i) typed[i] = names[i];
    };
    same(2, 11);
    same(16, 27);
    same(30, 40);
    same(44, 52);
    same(89, 89);
    // Each pair maps a keypad scancode to the main-row key with the same digit: {71, 8} gives
    // Keypad 7 the text of scancode 8, which is "7". Copying names[71] instead would type "Keypad
    // 7".
    const int keypad[][2] = {{71, 8}, {72, 9}, {73, 10}, {75, 5}, {76, 6}, {77, 7},
                             {79, 2}, {80, 3}, {81, 4}, {82, 11}};
    for (const auto& k : keypad) typed[k[0]] = names[k[1]];
    // Space and slash are set by hand because their display names are the words "Space" and
    // "Slash", not the characters they type.
    typed[57] = " ";
    typed[53] = "/";
  }
};

// The function-local static is built once, on the first call, so lookups do not depend on the
// initialisation order of other globals.
const KeyTables& Keys() {
  static const KeyTables tables;
  return tables;
}

// Directions: 0 the positive way, 1 the negative way; mouse buttons carry 1
// as the default bindings do.
constexpr InputSource kMouseSources[kMouseSourceCount] = {
    {0, 12, 1, "Mouse 1"},       {0, 13, 1, "Mouse 2"},      {0, 14, 1, "Mouse 3"},
    {0, 15, 1, "Mouse 4"},       {1, 0, 0, "Mouse right"},   {1, 0, 1, "Mouse left"},
    {1, 4, 0, "Mouse down"},     {1, 4, 1, "Mouse up"},      {1, 8, 0, "Wheel up"},
    {1, 8, 1, "Wheel down"},
};

// Rows 0..31 are buttons, 32..43 the two directions of six axes, and 44 the "None" row. The button
// rows point into this object's own names array, so a copied table would still refer to the
// original's text.
struct JoystickTable {
  InputSource entries[kJoystickSourceCount];
  char names[32][16];
  JoystickTable() {
    for (int j = 0; j < 32; ++j) {
      std::snprintf(names[j], sizeof names[j], "Button %d", j + 1);
      // A button's source is a one-bit mask rather than its number: j = 3 gives source 8 and the
      // name "Button 4".
      entries[j] = {0, 1u << j, 0, names[j]};
    }
    static const char* const kAxes[6][2] = {{"X+", "X-"}, {"Y+", "Y-"}, {"Z+", "Z-"},
                                            {"R+", "R-"}, {"U+", "U-"}, {"V+", "V-"}};
    for (int k = 0; k < 6; ++k) {
      // Axis offsets advance by four bytes from kJoystickOffsetX. For k = 2 the offset is eight
      // further on, and rows 36 and 37 receive "Z+" and "Z-".
      const uint32_t offset = kJoystickOffsetX + 4u * static_cast<uint32_t>(k);
      entries[32 + 2 * k] = {1, offset, 0, kAxes[k][0]};
      entries[33 + 2 * k] = {1, offset, 1, kAxes[k][1]};
    }
    // Never offered: a button with no bit, which no joystick presses.
    entries[44] = {0, 0, 0, "None"};
  }
};

const JoystickTable& Joysticks() {
  static const JoystickTable table;
  return table;
}

// State shared by the key capture functions, plus the buffer in which GetBindingName formats
// joystick texts. Both function pointers may be null, and callers test them before use.
struct CaptureState {
  int capturing = 0;
  void (*poster)(int) = nullptr;
  void (*handler)(int, int, int, const char*) = nullptr;
  char joystickText[64] = {};
};

CaptureState& Capture() {
  static CaptureState state;
  return state;
}

// The null test lets callers pass the result of GetActionBinding directly, so an empty slot simply
// matches no class.
bool IsExactly(const InputBinding* b, int id) { return b && ClassRegistry::IsExactly(b, id); }

// Returns the table row for a binding, or -1 if none fits. That row number is what FormatBinding
// writes and MakeBinding reads back, so reordering kMouseSources would change the meaning of
// bindings already saved.
int MatchMouse(const MouseBinding* m) {
  for (int i = 0; i < kMouseSourceCount; ++i) {
    const InputSource& s = kMouseSources[i];
    if (s.analogue == m->IsAnalogue() && s.source == m->Source() && s.direction == m->Direction()) return i;
  }
  return -1;
}

// The joystick counterpart of MatchMouse. All three fields are compared because a button mask and
// an axis offset are both plain numbers and are told apart by the analogue flag.
int MatchJoystick(const JoystickBinding* j) {
  for (int i = 0; i < kJoystickSourceCount; ++i) {
    const InputSource& s = Joysticks().entries[i];
    if (s.analogue == j->IsAnalogue() && s.source == j->Source() && s.direction == j->Direction()) return i;
  }
  return -1;
}

// Four decimal integers separated by white space; each must fit 32 bits.
bool ReadFourInts(const char* text, int32_t out[4]) {
  // The scan stops after the fourth number and ignores what follows, so a carriage return or line
  // end left in the text does no harm.
  const char* p = text;
  for (int n = 0; n < 4; ++n) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      // The limit is one above INT32_MAX so that the digits of -2147483648 can be collected before
      // the sign is applied. Testing after each digit also keeps the 64-bit value from overflowing
      // on a long run of digits.
      if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    // Catches the one value the loop let through for the sake of the negative case: 2147483648
    // without a minus sign.
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out[n] = static_cast<int32_t>(v);
  }
  return true;
}

// Turns the four numbers of a binding line into a new object that the caller owns, or null for an
// unknown kind or an index outside its table. For example, 1 0 8 5 gives a binding for row 8,
// "Wheel up", with sensitivity 5.
InputBinding* MakeBinding(int32_t kind, int32_t device, int32_t index, int32_t sensitivity) {
  switch (kind) {
    case 0:
      // The key tables end at 255: a larger scancode names no key.
      if (index < 0 || index > 255) return nullptr;
      return new KeyBinding(index);
    case 1: {
      if (index < 0 || index >= kMouseSourceCount) return nullptr;
      const InputSource& s = kMouseSources[index];
      return new MouseBinding(s.source, s.analogue, s.direction, sensitivity);
    }
    case 2: {
      if (index < 0 || index >= kJoystickSourceCount || device < 0) return nullptr;
      const InputSource& s = Joysticks().entries[index];
      auto* j = new JoystickBinding(static_cast<uint32_t>(device), s.analogue, s.source, s.direction);
      j->SetLastWord(sensitivity);
      return j;
    }
    default: return nullptr;
  }
}

// Puts the binding into the slot; an unused new binding is deleted by the
// slot's reference counting.
void PutBinding(int slot, InputBinding* binding) {
  // This reference keeps the object alive across SetActionBinding, whatever that call does with
  // its own count; the matching Release then gives up this function's claim.
  binding->AddRef();
  SetActionBinding(slot, binding);
  binding->Release();
}

constexpr int kMaxBindingsFileName = 255;

std::string BindingsPath(const char* name) { return std::string(name) + ".bnd"; }

}  // namespace

const char* GetKeyDisplayName(int scancode) {
  return scancode >= 0 && scancode < 256 ? Keys().names[scancode] : nullptr;
}

const char* GetKeyTypedText(int scancode) {
  return scancode >= 0 && scancode < 128 ? Keys().typed[scancode] : nullptr;
}

const InputSource& GetMouseSource(int index) {
  // An index out of range falls back to row 0, "Mouse 1", so the returned reference is always
  // valid. The joystick version below falls back to its "None" row instead.
  return kMouseSources[index >= 0 && index < kMouseSourceCount ? index : 0];
}

const InputSource& GetJoystickSource(int index) {
  return Joysticks().entries[index >= 0 && index < kJoystickSourceCount ? index : 44];
}

const char* GetBindingName(int slot) {
  const InputBinding* b = GetActionBinding(slot);
  if (!b) return kUnboundText;
  if (IsExactly(b, kKeyBindingClassId)) {
    int sc = static_cast<const KeyBinding*>(b)->Scancode();
    // A null name, whether from a gap in the table or from a scancode outside the tested range,
    // becomes the placeholder text, so the result is never null.
    const char* name = sc >= 0 && sc < 128 ? Keys().names[sc] : nullptr;
    return name ? name : kNamelessKeyText;
  }
  if (IsExactly(b, kMouseBindingClassId)) {
    const auto* m = static_cast<const MouseBinding*>(b);
    for (const InputSource& s : kMouseSources) {
      if (s.source == m->Source() && s.direction == m->Direction()) return s.name;
    }
    return kUnmatchedMouseText;
  }
  if (IsExactly(b, kJoystickBindingClassId)) {
    const auto* j = static_cast<const JoystickBinding*>(b);
    for (const InputSource& s : Joysticks().entries) {
      if (s.source == j->Source() && s.direction == j->Direction()) {
        std::snprintf(Capture().joystickText, sizeof Capture().joystickText, "J%u %s", j->Joystick(), s.name);
        return Capture().joystickText;
      }
    }
    return kUnmatchedJoystickText;
  }
  return kForeignBindingText;
}

// Reports each source as the kind, device and index that BindFromEvent accepts, together with a
// display text. Joystick texts are formatted into a local buffer that is reused for each entry, so
// a callback that keeps the text must copy it.
void EnumerateInputSources(int flags, InputSourceCallback callback, void* context) {
  if (!callback) return;
  platform::InputDevices& devices = platform::GetInputDevices();
  const int joysticks = GetPresentJoystickCount();
  char text[64];
  if (flags & 1) {
    // The caps here and below match the table sections: 4 mouse buttons, 32 joystick buttons, 3
    // mouse axes and 6 joystick axes. A device reporting more would otherwise run into rows of
    // another sort or past the table.
    const int buttons = std::min(GetMouseButtonCount(), 4);
    for (int i = 0; i < buttons; ++i) callback(context, 1, 0, i, kMouseSources[i].name);
    for (int n = 0; n < joysticks; ++n) {
      const int count = std::min(devices.JoystickButtonCount(GetPresentJoystickId(n)), 32);
      for (int j = 0; j < count; ++j) {
        std::snprintf(text, sizeof text, "J%d %s", n, Joysticks().entries[j].name);
        callback(context, 2, n, j, text);
      }
    }
  }
  if (flags & 2) {
    const int axes = std::min(GetMouseAxisCount(), 3);
    for (int i = 0; i < axes; ++i) {
      // Mouse axes take two rows each from row 4 on, positive direction first: i = 2 reports rows
      // 8 and 9, the two wheel directions.
      callback(context, 1, 0, 4 + 2 * i, kMouseSources[4 + 2 * i].name);
      callback(context, 1, 0, 5 + 2 * i, kMouseSources[5 + 2 * i].name);
    }
    for (int n = 0; n < joysticks; ++n) {
      const int count = std::min(devices.JoystickAxisCount(GetPresentJoystickId(n)), 6);
      for (int k = 0; k < count; ++k) {
        for (int e = 32 + 2 * k; e <= 33 + 2 * k; ++e) {
          std::snprintf(text, sizeof text, "J%d %s", n, Joysticks().entries[e].name);
          callback(context, 2, n, e, text);
        }
      }
    }
  }
  if (flags & 4) {
    // Index -1 makes BindFromEvent store a key binding without a key, while the kind -1 of the
    // next entry is refused there and leaves the slot as it was.
    callback(context, 0, 0, -1, "No key");
    callback(context, -1, 0, 0, "Nothing");
  }
}

int IsAnalogBinding(int slot) {
  const InputBinding* b = GetActionBinding(slot);
  if (IsExactly(b, kMouseBindingClassId)) {
    uint32_t s = static_cast<const MouseBinding*>(b)->Source();
    // These are the source values of the axis rows in kMouseSources; the button rows use 12 to 15.
    return s == 0 || s == 4 || s == 8 ? 1 : 0;
  }
  if (IsExactly(b, kJoystickBindingClassId)) return static_cast<const JoystickBinding*>(b)->IsAnalogue() == 1;
  return 0;
}

int GetBindingSensitivity(int slot) {
  // Past this test the slot is known to hold a mouse or joystick binding, so the pointer needs no
  // null check and the final cast may assume a joystick.
  if (!IsAnalogBinding(slot)) return 0;
  InputBinding* b = GetActionBinding(slot);
  if (IsExactly(b, kMouseBindingClassId)) return static_cast<MouseBinding*>(b)->Sensitivity();
  return static_cast<JoystickBinding*>(b)->LastWord();
}

void SetBindingSensitivity(int slot, int value) {
  if (!IsAnalogBinding(slot)) return;
  InputBinding* b = GetActionBinding(slot);
  if (IsExactly(b, kMouseBindingClassId)) {
    static_cast<MouseBinding*>(b)->SetSensitivity(value);
  } else {
    static_cast<JoystickBinding*>(b)->SetLastWord(value);
  }
}

int BindingsEqual(const InputBinding* a, const InputBinding* b) {
  // Two empty slots do not count as equal. Since both objects have the same class here, testing
  // the class of a alone is enough for the casts of b below.
  if (!a || !b || !ClassRegistry::SameClass(a, b)) return 0;
  if (IsExactly(a, kKeyBindingClassId)) {
    return static_cast<const KeyBinding*>(a)->Scancode() == static_cast<const KeyBinding*>(b)->Scancode();
  }
  if (IsExactly(a, kMouseBindingClassId)) {
    const auto* x = static_cast<const MouseBinding*>(a);
    const auto* y = static_cast<const MouseBinding*>(b);
    return x->IsAnalogue() == y->IsAnalogue() && x->Source() == y->Source() && x->Direction() == y->Direction();
  }
  if (IsExactly(a, kJoystickBindingClassId)) {
    const auto* x = static_cast<const JoystickBinding*>(a);
    const auto* y = static_cast<const JoystickBinding*>(b);
    return x->Joystick() == y->Joystick() && x->IsAnalogue() == y->IsAnalogue() && x->Source() == y->Source() &&
           x->Direction() == y->Direction();
  }
  return 0;
}

// Replaces the slot's binding with the chosen source. If any slot already holds an equal binding,
// that object is shared and the new one is discarded, so the sensitivity passed in has no effect
// and the existing one stays.
void BindFromEvent(int slot, int kind, int device, int index, int sensitivity) {
  if (slot < 0 || slot >= kBindingSlots) return;
  if (kind == 1 && (index < 0 || index >= kMouseSourceCount)) return;
  if (kind == 2 && (index < 0 || index >= kJoystickSourceCount || device < 0)) return;
  if (kind == 0 && (index < -1 || index > 255)) return;
  if (kind < 0 || kind > 2) return;
  // The no-key entry binds a key binding without a key.
  std::unique_ptr<InputBinding> wanted(kind == 0 ? new KeyBinding(index)
                                                 : MakeBinding(kind, device, index, sensitivity));
  if (!wanted) return;
  for (int s = 0; s < kBindingSlots; ++s) {
    InputBinding* existing = GetActionBinding(s);
    if (existing && BindingsEqual(existing, wanted.get())) {
      SetActionBinding(slot, existing);
      return;
    }
  }
  PutBinding(slot, wanted.release());
}

void FormatBinding(int slot, char* buffer, int size) {
  if (slot < 0 || slot >= kBindingSlots || !buffer || size < 1) return;
  const InputBinding* b = GetActionBinding(slot);
  if (!b) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", kEmptySlotLine);
    return;
  }
  // A binding of any other class keeps kind -1 and is written as "-1 0 0 0", which MakeBinding
  // rejects on reading. A key binding for scancode 17 is written as "0 0 17 0".
  int kind = -1, device = 0, index = 0, sensitivity = 0;
  if (IsExactly(b, kKeyBindingClassId)) {
    kind = 0;
    index = static_cast<const KeyBinding*>(b)->Scancode();
  } else if (IsExactly(b, kMouseBindingClassId)) {
    const auto* m = static_cast<const MouseBinding*>(b);
    kind = 1;
    index = std::max(MatchMouse(m), 0);
    sensitivity = m->Sensitivity();
  } else if (IsExactly(b, kJoystickBindingClassId)) {
    const auto* j = static_cast<const JoystickBinding*>(b);
    kind = 2;
    device = static_cast<int>(j->Joystick());
    index = std::max(MatchJoystick(j), 0);
    sensitivity = j->LastWord();
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%d %d %d %d\n", kind, device, index, sensitivity);
}

void ParseBindingLine(int slot, const char* text) {
  if (slot < 0 || slot >= kBindingSlots || !text) return;
  int32_t v[4];
  if (!ReadFourInts(text, v)) return;
  InputBinding* made = MakeBinding(v[0], v[1], v[2], v[3]);
  if (!made) return;
  // Only lower slots are searched, because loading fills the slots in ascending order. If slot 3
  // read "1 0 4 10" and slot 7 reads "1 0 4 25", slot 7 shares slot 3's object and both use
  // sensitivity 10.
  for (int s = 0; s < slot; ++s) {
    InputBinding* earlier = GetActionBinding(s);
    if (earlier && BindingsEqual(earlier, made)) {
      // Nothing has taken a reference to the new object yet, so it is deleted directly.
      delete made;
      SetActionBinding(slot, earlier);
      return;
    }
  }
  PutBinding(slot, made);
}

void LoadBindingsFile(const char* name) {
  if (!name || !*name) return;
  if (!IsSafeRelativeName(name, kMaxBindingsFileName)) {
    Log(Channel::kCore, Level::kWarn, "bindings: file name refused");
    ShowMessageF(1, "Cannot read bindings %s", name);
    return;
  }
  const std::string path = BindingsPath(name);
  std::unique_ptr<platform::File> file = platform::GetFileSystem().OpenRead(path);
  if (!file) {
    ShowMessageF(1, "Cannot read bindings %s", name);
    return;
  }
  // Emptied only once the file is open, so a failed open keeps the current bindings. Clearing
  // first also leaves a slot empty when its line is missing or rejected, and stops new lines from
  // sharing objects of the old set.
  for (int s = 0; s < kBindingSlots; ++s) SetActionBinding(s, nullptr);
  // Lines of up to 255 characters; the rest of a longer line is skipped.
  std::string line;
  bool skipping = false;
  int lineNumber = 0;
  uint8_t chunk[512];
  int64_t got;
  // The line's position selects the slot, so the counter advances even for a blank or malformed
  // line; otherwise all later bindings would shift by one slot.
  auto finish = [&] {
    if (lineNumber < kBindingSlots) ParseBindingLine(lineNumber, line.c_str());
    ++lineNumber;
    line.clear();
    skipping = false;
  };
  while ((got = file->Read(chunk, sizeof chunk)) > 0 && lineNumber < kBindingSlots) {
    for (int64_t i = 0; i < got; ++i) {
      char c = static_cast<char>(chunk[i]);
      if (c == '\n') {
        finish();
      } else if (!skipping) {
        if (static_cast<int>(line.size()) < kMaxBindingLine) {
          // A zero byte becomes a space because the line is handed on through c_str(), where it
          // would cut the text short.
          line.push_back(c == '\0' ? ' ' : c);
        } else {
          skipping = true;
        }
      }
    }
  }
  // Handles a last line that has no line end.
  if (!line.empty()) finish();
}

void SaveBindingsFile(const char* name) {
  if (!name || !*name || !IsSafeRelativeName(name, kMaxBindingsFileName)) return;
  std::unique_ptr<platform::File> file = platform::GetFileSystem().OpenWrite(BindingsPath(name));
  if (!file) return;
  char line[64];
  for (int s = 0; s < kBindingSlots; ++s) {
    FormatBinding(s, line, sizeof line);
    file->Write(line, static_cast<int64_t>(std::strlen(line)));
  }
}

void BindingValueName(int slot, char* buffer, int size) {
  // Two digits with a leading zero: slot 7 gives "Binding07".
  std::snprintf(buffer, static_cast<size_t>(size), "Binding%02d", slot);
}

void SaveBindingsToRegistry() {
  char name[16], line[64];
  for (int s = 0; s < kBindingSlots; ++s) {
    FormatBinding(s, line, sizeof line);
    BindingValueName(s, name, sizeof name);
    WriteRegistryString(name, line);
  }
}

// Unlike the file loader this does not empty the slots first, so a missing or unreadable value
// leaves the slot's present binding in place.
void LoadBindingsFromRegistry() {
  char name[16], value[256];
  for (int s = 0; s < kBindingSlots; ++s) {
    BindingValueName(s, name, sizeof name);
    if (ReadRegistryString(name, value, sizeof value)) ParseBindingLine(s, value);
  }
}

void BeginKeyCapture() {
  platform::GetInputDevices().Acquire(platform::DeviceKind::kKeyboard);
  Capture().capturing = 1;
}

void EndKeyCapture() {
  platform::GetInputDevices().Unacquire(platform::DeviceKind::kKeyboard);
  Capture().capturing = 0;
}

int IsKeyCaptureActive() { return Capture().capturing; }

void ForwardCapturedKeys() {
  platform::InputDevices& devices = platform::GetInputDevices();
  if (!Capture().capturing || !devices.HasDevice(platform::DeviceKind::kKeyboard)) return;
  platform::DeviceEvent events[32];
  int count = 0;
  platform::ReadResult r = devices.Read(platform::DeviceKind::kKeyboard, events, 32, &count);
  if (r == platform::ReadResult::kInputLost) {
    // Regains the device and gives up for this call; reading resumes on the next one.
    devices.Acquire(platform::DeviceKind::kKeyboard);
    return;
  }
  if (r == platform::ReadResult::kFailed) return;
  for (int i = 0; i < count && i < 32; ++i) {
    // Only presses are forwarded; releases are dropped.
    if (!(events[i].data & platform::kDeviceDown)) continue;
    const uint32_t sc = events[i].offset;
    // Esc, minus, equals and the function keys stay the screen's own.
    if (sc == 1 || sc == 12 || sc == 13 || (sc >= 59 && sc <= 68) || sc == 87 || sc == 88) continue;
    if (sc > 255) continue;
    if (Capture().poster) Capture().poster(static_cast<int>(sc));
  }
}

void SetCapturedKeyPoster(void (*poster)(int scancode)) { Capture().poster = poster; }

void ForwardCaptureToControls(int kind, int device, int index, const char* text) {
  // Tested again here because the key travels through the window: one posted just before
  // EndKeyCapture may arrive when no capture is under way.
  if (!Capture().capturing || !Capture().handler) return;
  Capture().handler(kind, device, index, text);
}

void SetControlCaptureHandler(void (*handler)(int, int, int, const char*)) { Capture().handler = handler; }

}  // namespace core
