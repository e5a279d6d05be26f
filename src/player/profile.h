// Player profiles and the saved-player lists.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace player {

void InitProfiles();
void ShutdownProfiles();

// Whether the running game was started on this machine from the menu (a new
// single-player game or a loaded profile), as the front end's Play tab asks.
bool IsGameStartedLocally();
void SetGameStartedLocally(bool on = true);
// Ends the saved game held in memory before a new game starts.
void ResetSavedGameState();

}  // namespace player
