// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "frontend/menu.h"

#include "core/app_state.h"
#include "core/input.h"
#include "core/packed_name.h"
#include "core/vec3.h"
#include "net/client_zones.h"
#include "player/player.h"

namespace frontend {

void FreeMenuImage() {}
void CloseMenu() {}
void MenuChar(int) {}

namespace {
// The zone a new game starts in, and the area a start position has.
constexpr const char* kFirstZone = "yard";
constexpr int32_t kStartArea = 1;
}  // namespace

void UpdateMenu(int, float) {
  if (core::GetGameState() == core::kGameStateFrontEnd) StartGameInZone(kFirstZone);
}

void StartGameInZone(const char* zoneName) {
  core::SetGameState(core::kGameStateRunning);
  player::SetGameStartedLocally(true);
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  core::ClearWorldPaused();
  core::ResetKeyStates();
  core::AcquireInputDevices();
  net::TravelToZone(core::PackedName::FromText(zoneName), kStartArea, false, core::Vec3(), 0.0f, 0.0f, false);
}
void MenuMouseMove(int, int) {}
void MenuMouseButton(int, int, int, int) {}

}  // namespace frontend
