// The services of the message texts and of the sound system. Layers that do
// not exist yet (the player table, the camera) are left unset, and the texts
// and sounds then use their own stand-ins: slot 0, the origin. The listener
// is the player's avatar.
#include "app/engine_services.h"

#include <memory>
#include <string>

#include "core/overlay.h"
#include "core/sound_system.h"
#include "frontend/network_page.h"
#include "game/command_interpreter.h"
#include "game/escort_creatures.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"
#include "game/command_interpreter.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/player_slot.h"
#include "net/net_message.h"
#include "net/transport.h"
#include "platform/audio_output.h"
#include "platform/display.h"
#include "player/camera.h"
#include "player/player.h"
#include "render/font.h"
#include "world/placed_object.h"
#include "world/polygon.h"
#include "world/placed_object.h"

namespace app {

namespace {

constexpr const char* kTextFontName = "small.fnt";

const render::Font& TextFont() {
  static const render::Font* font = new render::Font(kTextFontName);
  return *font;
}

}  // namespace

void InstallEngineServices() {
  core::OverlayServices texts;
  texts.drawText = [](const char* text, int x, int y, int color) {
    TextFont().DrawTextColored(text, x, y, color, nullptr, -1);
  };
  // The own slot is the transport's own index: 0 on the host and in a
  // single-player game.
  texts.ownPlayerSlot = [] { return net::GetLocalIndex(); };
  texts.sendUnreliable = [](std::span<const uint8_t> m) { return net::SendUnreliable(m); };
  texts.frameRate = [] { return net::GetShownFrameRate(); };
  texts.lossEstimate = [] { return net::GetOwnLossEstimate(); };
  // The console's respawn command runs the script word for the avatar of
  // slot 0 and raises the respawn variable.
  texts.storeRespawnPoint = [] {
    game::ExecuteCommand(game::kCommandWords[game::kStoreRespawnRow].word, 0, net::FindPlayerAvatar(0));
  };
  texts.setGameVariable = [](const char* name, int value) { game::SetGameVariable(name, value); };
  texts.meterValue = [](int* value) {
    if (!game::IsMeterActive()) return false;
    *value = game::GetMeterValue();
    return true;
  };
  texts.healthReadout = [](int* value) {
    if (!game::IsHealthReadoutEnabled()) return false;
    *value = game::GetHealthReadout();
    return true;
  };
  // The zone page: the zone the client stands in, and the own area.
  texts.currentZoneName = [](std::string* name) {
    if (!net::GetClientZone()) return false;
    const core::PackedName& current = net::GetCurrentZoneName();
    *name = current.IsEmpty() ? std::string() : std::string(current.ToString());
    return true;
  };
  texts.currentAreaIndex = [] { return world::GetCurrentAreaIndex(); };
  core::SetOverlayServices(std::move(texts));

  core::SoundServices sound;
  // The listener is where the camera's own-avatar display stands; the
  // camera publishes it each frame under its lock.
  sound.localPlayerPosition = [](float out[3]) { player::GetLocalPlayerPosition(out); };
  sound.sendUnreliable = [](std::span<const uint8_t> m) { return net::SendUnreliable(m); };
  core::SetSoundServices(std::move(sound));

  // Texts of the network code reach the message ring on the main thread.
  net::NetObserver observer;
  observer.onShowText = [](const std::string& text) { core::ShowMessage(0, text.c_str()); };
  // The browse runs on the worker: the list is redrawn by the main thread.
  observer.onServerListChanged = [] { frontend::PostSessionListChanged(); };
  net::SetNetObserver(std::move(observer));

  // A machine with a window plays through its sound device, which lives to
  // the end of the process (a sound thread still running at exit never
  // finds it destroyed); without a window the game mixes into the null
  // device.
  if (!platform::ShouldRunHeadless()) {
    static platform::AudioOutput* device = platform::CreateSdlAudioOutput().release();
    platform::SetAudioOutput(device);
  }
}

}  // namespace app
