// The saved game of the sample world: the meter's two persistent variables,
// the works switch whose script starts the meter, the pickup that refills
// it, and a profile "sample" written by the game's own save path, headless:
// the yard's record, the avatar with 64 health, the meter at 90 and the
// arena lift's part states saved halfway up.
#include <memory>
#include <string>

#include "core/files.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"
#include "net/world_info.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/sprite_set.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/object_ref.h"
#include "world/zone.h"

namespace {

// The caller keeps ownership of the object. The result is that of closing the stream, or false if
// the file did not open.
bool WriteOne(const std::string& path, core::PersistentObject* object) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

// Builds a set holding one link that reacts to kEventTriggered, with the script to run and the
// message text, and saves it through WriteOne.
bool WriteScriptLinks(const std::string& path, const char* script, const char* text) {
  game::EventLinkSet set;
  auto link = std::make_unique<game::ScriptEventLink>();
  link->script = script;
  link->Entries() = {{game::kEventTriggered, 0.0f, 0}};
  // The set takes over the link here and leaves the pointer null, so script and entries are filled
  // in beforehand.
  set.Links().push_back(std::move(link));
  set.messageText = text;
  return WriteOne(path, &set);
}

// The lift as a zone part whose state goes into the part-state file.
class LiftPart : public world::ObjectRef {
 public:
  explicit LiftPart(std::unique_ptr<game::LinearDoor> door) { SetObject(std::move(door)); }
  // The cast is unchecked and holds because the constructor puts in a LinearDoor; placing another
  // kind of object here would break both state methods.
  game::LinearDoor* Door() const { return static_cast<game::LinearDoor*>(Object()); }
  void WriteState(core::Stream& s) override { Door()->WriteState(s); }
  void ReadState(core::Stream& s) override { Door()->ReadState(s); }
};

// Sets up just enough global game state for a save, runs it, then takes that state down again. It
// reads the lift's door file from the wiring directory, so that file must already exist.
bool WriteSampleProfile(const std::string& outDir) {
  std::unique_ptr<game::LinearDoor> lift;
  {
    core::Stream s;
    game::LinearDoor* door = nullptr;
    if (!s.OpenRead((outDir + "/wiring/arena_lift.dor").c_str()) || !s.ReadObjectAs(&door) || !door) {
      // A failed read may still have left an object behind; deleting a null pointer does nothing.
      delete door;
      return false;
    }
    lift.reset(door);
  }
  const uint8_t halfway[2] = {1, 128};
  // Must come before the door is moved into its LiftPart, after which lift is empty.
  lift->UnpackUpdate(halfway);

  // The avatar's sprite set by name, as the game has it loaded.
  render::SpriteSet avatarSet;
  avatarSet.SetName(player::kPlayerSpriteSetName);
  // The shared list now refers to a local object, so it has to be detached before this function
  // returns.
  avatarSet.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
  player::InstallProfileServices();
  player::SetProfileRoot((outDir + "/profiles").c_str());
  player::InitProfiles();
  auto avatar = std::make_unique<player::Player>(false);
  avatar->ResetHealth();
  // Set after ResetHealth so that 64 is the value that stands.
  avatar->SetHealth(64);
  player::Player::SetLocal(avatar.get());

  world::Zone arena(false);
  arena.SetName("arena");
  arena.AddPart(std::make_unique<LiftPart>(std::move(lift)));
  // A failure is kept in ok instead of returning at once, so the clean-up below still runs.
  bool ok = arena.SaveParts(player::GetWorkingDirectory());

  net::WorldInfoServices w;
  // Plan x 44 and y 5 scale to 176 and 20, which WorldAt turns into (-2472, -4521, 4). The camera
  // below stands 8 units further west and 4 higher, looking along +x.
  w.avatarPosition = [] { return sample::WorldAt(core::Vec3(sample::Scaled(44.0f), sample::Scaled(5.0f), 4.0f)); };
  w.avatarYaw = [] { return 1.5f; };
  w.avatarPitch = [] { return 0.0f; };
  w.getCamera = [](core::Vec3* p, core::Vec3* f, core::Vec3* u) {
    *p = sample::WorldAt(core::Vec3(sample::Scaled(42.0f), sample::Scaled(5.0f), sample::Scaled(2.0f)));
    *f = core::Vec3(1.0f, 0.0f, 0.0f);
    *u = core::Vec3(0.0f, 0.0f, 1.0f);
  };
  w.spawningSwitch = [] { return 1; };
  w.loadWaitLogging = [] { return 0; };
  w.currentZoneName = [] { return "arena"; };
  w.currentAreaMask = [] { return 1; };
  // Copied before the replacement goes in, so the previous callbacks can be put back after the
  // save.
  const net::WorldInfoServices saved = net::GetWorldInfoServices();
  net::SetWorldInfoServices(w);
  // The meter and the key variable are set before SelectProfile so that they hold these values
  // when it runs.
  game::StartMeter(90);
  game::GetGameVariable("key_red")->SetValue(1);
  ok = ok && player::SelectProfile("Sample") == 1;
  net::SetWorldInfoServices(saved);

  // The local player is a plain pointer to the avatar, so it is cleared before the avatar is
  // destroyed.
  player::Player::SetLocal(nullptr);
  avatar.reset();
  avatarSet.AttachToList(nullptr);
  player::ShutdownProfiles();
  player::SetProfileServices({});
  player::SetProfileRoot("");
  // Variables and zone services are global; clearing them keeps this profile's values out of the
  // writers that run later.
  game::DeleteAllGameVariables();
  world::ResetZoneServices();
  return ok;
}

}  // namespace

// Writers run by rank, so the one that makes arena_lift.dor needs a rank below 870.
SAMPLE_WRITER(saved_game_samples, 870) {
  const std::string vars = outDir + "/gamevars";
  const std::string wiring = outDir + "/wiring";
  if (!core::MakeDirectories(vars.c_str(), false) || !core::MakeDirectories(wiring.c_str(), false)) return false;
  for (const char* name : {game::kMeterActiveVariable, game::kMeterValueVariable}) {
    game::NumberVariable v;
    v.SetName(name);
    if (!WriteOne(vars + "/" + name + ".var", &v)) return false;
  }
  // The switch script starts the meter at 120, while the saved profile holds it at 90.
  if (!WriteScriptLinks(wiring + "/works_meter_switch.lnk", ">meterstart 120", "The air is running out") ||
      !WriteScriptLinks(wiring + "/meter_refill_pickup.lnk", ">meter_refill_n 1", "Air refilled")) {
    return false;
  }
  return WriteSampleProfile(outDir);
}
