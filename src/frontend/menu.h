// The front end: menu tabs and their input.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace frontend {

void FreeMenuImage();
// Leaves the front end back to the game.
void CloseMenu();
void MenuChar(int character);
// Screen coordinates (640x480).
void MenuMouseMove(int x, int y);
void MenuMouseButton(int button, int x, int y, int down);

}  // namespace frontend
