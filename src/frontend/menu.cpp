// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "frontend/menu.h"

namespace frontend {

void FreeMenuImage() {}
void CloseMenu() {}
void MenuChar(int) {}
void MenuMouseMove(int, int) {}
void MenuMouseButton(int, int, int, int) {}

}  // namespace frontend
