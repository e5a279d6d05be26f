// The controls screen inside the Options tab: the 26 actions with their
// bindings, the mouse and joystick sources to bind them to, key capture, the
// sensitivity of analogue bindings, and binding sets kept as files. The
// bindings themselves belong to the input layer. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

inline constexpr int kActionRows = 26;
inline constexpr int kActionRowBytes = 60;
inline constexpr int kActionNameChars = 26;
inline constexpr int kMaxBindingFiles = 101;
inline constexpr int kControlsFileNameChars = 255;
inline constexpr const char* kBindingFilePattern = "*.bnd";
inline constexpr const char* kNoActionHint = "Choose an action first.";
inline constexpr const char* kNoSensitivityHint = "Only an axis binding has a sensitivity.";

struct BindableSource {
  std::string name;
  uint8_t record[16] = {};  // kind, device, index, 0 as four little-endian ints
};

struct ControlsState {
  char rows[kActionRows][kActionRowBytes] = {};
  int32_t selected = -1;
  int32_t sensitivityVisible = 0;
  std::vector<std::string> files;
  std::vector<BindableSource> sources;
  char fileName[kControlsFileNameChars + 1] = {};
  int32_t editing = 0;
  int32_t buttonHover = -1;
};
const ControlsState& GetControlsState();
const char* ActionName(int action);

void OpenControlsScreen();
void CloseControlsScreen();
void OnControlCaptured(int kind, int device, int index, const char* text);
void DrawControlsScreen();
int ControlsScreenHover(int x, int y);
int ControlsScreenClick(int x, int y);
int ControlsScreenRelease(int x, int y);
int ControlsScreenKey(int ch);
// Re-reads the binding files in the current directory into the file list.
void ScanBindingFiles();

void ResetControlsScreenForTests();

}  // namespace frontend
