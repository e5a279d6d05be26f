// The front end: menu tabs and their input.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace frontend {

void FreeMenuImage();
// Leaves the front end back to the game.
void CloseMenu();
void MenuChar(int character);
// The menu frame while the menus have the input. With no menus to show yet,
// the first one starts a single-player game in the first zone.
// TODO(issue 34): the menu tabs and the single-player page start the game.
void UpdateMenu(int ms, float seconds);
// Leaves the menus into a game in the zone of that name: the input goes to
// the game and the local player travels there.
void StartGameInZone(const char* zoneName);
// Screen coordinates (640x480).
void MenuMouseMove(int x, int y);
void MenuMouseButton(int button, int x, int y, int down);

}  // namespace frontend
