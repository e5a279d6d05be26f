// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/profile.h"

namespace player {

namespace {
bool startedLocally = false;
}  // namespace

void InitProfiles() {}
void ShutdownProfiles() { startedLocally = false; }

bool IsGameStartedLocally() { return startedLocally; }
void SetGameStartedLocally(bool on) { startedLocally = on; }
// No saved game is kept in memory yet: a new game has nothing to end but the
// locally-started mark.
void ResetSavedGameState() { startedLocally = false; }

}  // namespace player
