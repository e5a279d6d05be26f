// The links of the sample world that unlock the information screen's
// entries and the shop's categories, and where they lie: plates across the
// works' floor whose player commands unlock an entry on each of the three
// pages (a token for the first page, a finished task for the second, a token
// of a map for the third) and keep the player's progress (the save point);
// pickups in the yard of rounds, of a weapon and of a supply item, whose
// counts open shop categories; and the first map's marker variables.
#include "info_samples.h"

#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "game/command_interpreter.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "player/inventory.h"
#include "player/player.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/zone.h"

namespace sample {

namespace {

std::unique_ptr<game::ScriptEventLink> Script(const char* script, int32_t event, float argument, int32_t message = 0) {
  auto link = std::make_unique<game::ScriptEventLink>();
  link->script = script;
  link->Entries() = {{event, argument, message}};
  return link;
}

std::unique_ptr<game::EventLinkSet> OneLink(const char* script, int32_t event, float argument, const char* text) {
  auto set = std::make_unique<game::EventLinkSet>();
  set->Links().push_back(Script(script, event, argument));
  set->messageText = text;
  return set;
}

// The save point: the respawn point kept where the avatar stands, and the
// avatar's flag variable raised, which together let the game be saved.
std::unique_ptr<game::EventLinkSet> SavePointLinks() {
  auto set = std::make_unique<game::EventLinkSet>();
  const std::string keep = std::string(">") + game::kCommandWords[game::kStoreRespawnRow].word;
  set->Links().push_back(Script(keep.c_str(), kPlateEvent, 0.0f));
  auto raise = Script(player::kPlayerFlagVariable, kPlateEvent, 1.0f, game::kMessageSet);
  raise->mode = 1;
  set->Links().push_back(std::move(raise));
  set->messageText = kSavePointText;
  return set;
}

bool WriteObject(const std::string& path, core::PersistentObject* object) {
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

// A pickup: light, large enough that a walk along the yard runs into it,
// taken on touch through its links.
bool WritePickupTemplate(const std::string& path, std::unique_ptr<game::EventLinkSet> links) {
  game::PropTemplate t;
  t.mass = 2.0f;
  t.size = core::Vec3(2.0f, 2.0f, 2.0f);
  t.touchFlag = 1;
  t.hasModel = 1;
  t.modelName = kPickupLook;
  t.touchLinks = std::move(links);
  return WriteObject(path, &t);
}

// What each yard pickup carries.
std::unique_ptr<game::EventLinkSet> AmmoPickupLinks() {
  return OneLink("^ammo3", game::kEventTriggered, 4.0f, "Grenades");
}
std::unique_ptr<game::EventLinkSet> WeaponPickupLinks() {
  return OneLink("^weapon4", game::kEventTriggered, 1.0f, "A repeater");
}
std::unique_ptr<game::EventLinkSet> ItemPickupLinks() {
  const std::string item = std::string("^") + player::kItemNames[3];
  return OneLink(item.c_str(), game::kEventTriggered, 1.0f, "A shield unit");
}

}  // namespace

std::unique_ptr<game::EventLinkSet> WorksPlateLinks(size_t index) {
  switch (index) {
    case 0: return OneLink("token 2", kPlateEvent, 0.0f, "A note lies here");
    case 1: return OneLink("done 3", kPlateEvent, 0.0f, "The pumps are running");
    case 2: return OneLink("token 8", kPlateEvent, 0.0f, "A map of the yard");
    case 3: return SavePointLinks();
    default: return nullptr;
  }
}

void AddInfoZoneParts(world::Zone& zone, size_t index) {
  if (index != 0) return;
  for (const YardPickup& p : YardPickups()) {
    auto spawner = std::make_unique<game::Spawner>();
    spawner->SetName(p.templateName);
    spawner->position = WorldAt(core::Vec3(p.x, p.y, 0.0f));
    spawner->templateName = p.templateName;
    auto part = std::make_unique<game::SpawnerRef>();
    part->SetObject(std::move(spawner));
    zone.AddPart(std::move(part));
  }
}

}  // namespace sample

SAMPLE_WRITER(info_samples, 875) {
  const std::string wiring = outDir + "/wiring";
  const std::string props = outDir + "/props/";
  if (!core::MakeDirectories(wiring.c_str(), false)) return false;
  const auto& plates = sample::WorksPlates();
  for (size_t i = 0; i < plates.size(); ++i) {
    auto links = sample::WorksPlateLinks(i);
    if (!links || !sample::WriteObject(wiring + "/" + plates[i].what + ".lnk", links.get())) return false;
  }
  if (!sample::WriteObject(wiring + "/ammo_pickup.lnk", sample::AmmoPickupLinks().get()) ||
      !sample::WriteObject(wiring + "/weapon_pickup.lnk", sample::WeaponPickupLinks().get()) ||
      !sample::WriteObject(wiring + "/item_pickup.lnk", sample::ItemPickupLinks().get()) ||
      !sample::WritePickupTemplate(props + sample::kAmmoPickupTemplate + ".prp", sample::AmmoPickupLinks()) ||
      !sample::WritePickupTemplate(props + sample::kWeaponPickupTemplate + ".prp", sample::WeaponPickupLinks()) ||
      !sample::WritePickupTemplate(props + sample::kItemPickupTemplate + ".prp", sample::ItemPickupLinks())) {
    return false;
  }
  // The first map's markers: three of its places are known from the start.
  for (const char* name : sample::kTrueMarkerVariables) {
    game::NumberVariable marker;
    marker.SetName(name);
    marker.SetValue(1);
    if (!sample::WriteObject(outDir + "/gamevars/" + name + ".var", &marker)) return false;
  }
  return true;
}
