// The human side of the action bindings: key names and typed texts, the
// bindable mouse and joystick sources, the text shown for a slot's binding,
// the sources the controls screen offers, binding a slot from a chosen
// source (sharing an equal binding), the four-integer binding line, the
// bindings file and the settings copy, and the key capture of the controls
// screen. Main thread.
//
// Binding line: "kind device index sensitivity" and a line end:
//   kind 0 a key: device 0, index = scancode (-1 no key), sensitivity 0
//   kind 1 a mouse source: device 0, index into MouseSources
//   kind 2 a joystick source: device = joystick number, index into
//          JoystickSources, sensitivity = the binding's last word
//   kind -1 any other binding (reads back as none); an empty slot writes
//   kEmptySlotLine, which reads back as none.
#pragma once

#include <cstdint>

namespace core {

class InputBinding;

inline constexpr int kBindingSlots = 26;
inline constexpr int kMouseSourceCount = 10;
inline constexpr int kJoystickSourceCount = 45;
// Longest binding line read; the rest of a longer line is skipped.
inline constexpr int kMaxBindingLine = 255;
inline constexpr const char* kEmptySlotLine = "empty\n";
inline constexpr const char* kUnboundText = "Unbound";
inline constexpr const char* kNamelessKeyText = "Key ?";
inline constexpr const char* kUnmatchedMouseText = "Mouse ?";
inline constexpr const char* kUnmatchedJoystickText = "Joystick ?";
inline constexpr const char* kForeignBindingText = "Other";

struct InputSource {
  int32_t analogue;
  uint32_t source;
  int32_t direction;
  const char* name;
};

// Tables, filled once; entries without a name are null.
const char* GetKeyDisplayName(int scancode);  // 0..255
const char* GetKeyTypedText(int scancode);    // 0..127; null for 128 and up
const InputSource& GetMouseSource(int index);     // 0..9
const InputSource& GetJoystickSource(int index);  // 0..44

// The text shown for a slot's binding; a joystick's text is formatted into a
// buffer that the next joystick text overwrites.
const char* GetBindingName(int slot);
using InputSourceCallback = void (*)(void* context, int kind, int device, int index, const char* text);
// flags bit 0 buttons, bit 1 axes, bit 2 the no-key and nothing entries.
void EnumerateInputSources(int flags, InputSourceCallback callback, void* context);
int IsAnalogBinding(int slot);
int GetBindingSensitivity(int slot);
void SetBindingSensitivity(int slot, int value);
void BindFromEvent(int slot, int kind, int device, int index, int sensitivity);
// Present, same class and same key, source and direction (and joystick);
// sensitivity is not compared.
int BindingsEqual(const InputBinding* a, const InputBinding* b);
// Writes the slot's line into buffer (size bytes, always terminated);
// nothing for a slot outside 0..25.
void FormatBinding(int slot, char* buffer, int size);
// Reads one line into slot 0..25; a line that does not hold four integers
// (each within 32 bits) or names an index outside its table changes nothing.
void ParseBindingLine(int slot, const char* text);

// The bindings file of a name typed by the user: "<name>.bnd", the name a
// safe relative name. Loading empties every slot first; a file that cannot
// be opened shows a message and changes nothing.
void LoadBindingsFile(const char* name);
void SaveBindingsFile(const char* name);
void SaveBindingsToRegistry();
void LoadBindingsFromRegistry();
// The settings value of a slot ("Binding00".."Binding25"), in a buffer of
// at least 16 bytes.
void BindingValueName(int slot, char* buffer, int size);

// The controls screen's key capture. Keys go through the window as command
// 10 with the scancode: the application installs the poster.
void BeginKeyCapture();
void EndKeyCapture();
int IsKeyCaptureActive();
void ForwardCapturedKeys();
void SetCapturedKeyPoster(void (*poster)(int scancode));
// Called by the window for command 10; reaches the controls screen's
// handler only while a capture is under way.
void ForwardCaptureToControls(int kind, int device, int index, const char* text);
void SetControlCaptureHandler(void (*handler)(int kind, int device, int index, const char* text));

}  // namespace core
