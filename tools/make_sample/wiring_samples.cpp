// The sample wiring: game-variable files (a persistent counter, a sum and a
// product), the persistent section of a saved world, and the link sets and
// doors of the sample zones: a switch in the yard whose script link starts
// the countdown, the works gate locked behind a key with a refusal text, and
// the arena lift that closes by itself and turns back on its reversing plate.
// Doors store nothing of their own through Save, so their fields follow the
// placed-object part as the door reader takes them.
#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/collision_box.h"
#include "world/mesh.h"
#include "world/polygon.h"

namespace {

bool WriteOne(const std::string& path, core::PersistentObject* object) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

std::unique_ptr<game::EventLinkSet> SwitchToPart(const char* zone, const char* part, int32_t message) {
  auto set = std::make_unique<game::EventLinkSet>();
  auto link = std::make_unique<game::ObjectPartLink>();
  link->targetName = zone;
  link->partName = part;
  link->Entries() = {{game::kEventTriggered, 0.0f, message}};
  set->Links().push_back(std::move(link));
  return set;
}

bool WriteVariables(const std::string& dir) {
  game::NumberVariable visits;
  visits.SetName("yard_visits");
  game::GameVariableB switches;
  switches.SetName("yard_switches");
  switches.SetMembers({"yard_switch_a", "yard_switch_b"});
  game::GameVariableC ready;
  ready.SetName("works_ready");
  ready.SetMembers({"works_power", "works_key"});
  if (!WriteOne(dir + "/yard_visits.var", &visits) || !WriteOne(dir + "/yard_switches.var", &switches) ||
      !WriteOne(dir + "/works_ready.var", &ready)) {
    return false;
  }
  // The persistent section as a saved world holds it.
  core::Stream s;
  if (!s.OpenWrite((dir + "/persistent.sec").c_str())) return false;
  s.WriteInt(2);
  visits.SetValue(3);
  s.WriteObject(&visits);
  game::NumberVariable key;
  key.SetName("key_red");
  key.SetValue(1);
  s.WriteObject(&key);
  return s.CloseWrite();
}

// A door's placed-object part and its fields; `boxes` adds a reversing plate.
bool WriteDoor(const std::string& path, const char* name, const core::Vec3& open, bool locked, bool autoClose,
               game::EventLinkSet* openingLinks, bool boxes) {
  game::LinearDoor door;
  door.SetName(name);
  door.AddPoints(1, nullptr);
  door.AddDirections(3, nullptr);
  const core::Vec3 closed(0.0f, 0.0f, 0.0f);
  const core::Vec3* extra[3] = {&closed, &closed, &open};
  door.AddExtraPoints(3, extra);
  door.AddMeshes(1, nullptr);
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(&door);
  s.WriteInt(0);  // always moving
  s.WriteFloat(0.0f);
  s.WriteFloat(0.0f);
  s.WriteFloat(3.0f);  // wait time
  s.WriteFloat(0.0f);  // wait timer
  s.WriteInt(1);       // closed
  s.WriteInt(locked ? 1 : 0);
  s.WriteInt(0);
  s.WriteInt(autoClose ? 1 : 0);
  const int32_t sounds[4] = {20, 21, 22, 23};
  for (int32_t id : sounds) s.WriteInt(id);
  for (int i = 0; i < 4; ++i) {
    game::EventLinkSet* set = i == 2 ? openingLinks : nullptr;
    s.WriteInt(set ? 1 : 0);
    if (set) s.WriteObject(set);
  }
  s.WriteFloat(sample::Scaled(4.0f));  // speed
  s.WriteInt(boxes ? 1 : 0);
  if (boxes) {
    s.WriteObjectNumber();
    s.WriteInt(world::kCollisionBoxListClassId);
    s.WriteInt(1);
    s.WriteObjectNumber();
    s.WriteInt(world::kCollisionBoxClassId);
    s.WriteVectorXyz(-0.5f, -2.0f, 0.0f);
    s.WriteVectorXyz(0.5f, 2.0f, 4.0f);
    s.WriteVectorXyz(0.0f, 0.0f, 0.0f);
    s.WriteInt(3);  // sweeps along z
    s.WriteInt(world::kPushBlocks);  // a blocked plate turns the lift back
    s.WriteInt(5);  // the face that leads a downward move
    s.WriteFloat(0.0f);
    s.WriteInt(0);
    s.WriteInt(0);  // end of the plates
  }
  return s.CloseWrite();
}

// The switch plate on the arena floor in front of the lift: a mesh of one
// trigger polygon that carries the lift's switch links.
bool WriteSwitchPlate(const std::string& path, const char* name, const game::EventLinkSet& links) {
  world::Mesh mesh;
  mesh.SetName(name);
  mesh.AllocVertices(4);
  mesh.AllocPolygons(1);
  auto plate = std::make_unique<world::TriggerPolygon>();
  plate->SetEventLinks(links.Clone());
  mesh.SetPolygon(0, std::move(plate));
  mesh.AllocPolygonVertices(0, 4);
  const core::Vec3 corners[4] = {core::Vec3(sample::Scaled(44.0f), sample::Scaled(4.0f), 0.05f), core::Vec3(sample::Scaled(44.0f), sample::Scaled(6.0f), 0.05f),
                                 core::Vec3(sample::Scaled(46.0f), sample::Scaled(6.0f), 0.05f), core::Vec3(sample::Scaled(46.0f), sample::Scaled(4.0f), 0.05f)};
  for (int k = 0; k < 4; ++k) {
    mesh.SetVertexPosition(k, sample::WorldAt(corners[k]));
    mesh.SetPolygonVertex(0, k, k);
  }
  mesh.GetPolygon(0)->ComputePlane();
  return WriteOne(path, &mesh);
}

}  // namespace

SAMPLE_WRITER(wiring_samples, 330) {
  const std::string vars = outDir + "/gamevars";
  const std::string wiring = outDir + "/wiring";
  if (!core::MakeDirectories(vars.c_str(), false) || !core::MakeDirectories(wiring.c_str(), false)) return false;
  if (!WriteVariables(vars)) return false;

  // The yard's switch: its script link starts a minute of countdown.
  game::EventLinkSet yard;
  auto script = std::make_unique<game::ScriptEventLink>();
  script->script = ">countstart 60";
  script->Entries() = {{game::kEventTriggered, 0.0f, 0}};
  yard.Links().push_back(std::move(script));
  yard.messageText = "The clock is running";
  if (!WriteOne(wiring + "/yard_switch.lnk", &yard)) return false;

  // The works gate opens from its switch only with the red key.
  auto gateSwitch = SwitchToPart("works", "works_gate", 3);
  gateSwitch->condition = "key_red";
  gateSwitch->refusalText = "The gate needs the red key";
  gateSwitch->refusalMessage = 3;
  if (!WriteOne(wiring + "/works_gate_switch.lnk", gateSwitch.get())) return false;
  game::EventLinkSet gateOpening;
  auto ring = std::make_unique<game::SoundEventLink>();
  ring->soundId = 24;
  ring->Entries() = {{game::kEventTriggered, 0.0f, 0}};
  gateOpening.Links().push_back(std::move(ring));
  if (!WriteDoor(wiring + "/works_gate.dor", "works_gate", core::Vec3(0.0f, 0.0f, sample::Scaled(5.0f)), false, false,
                 &gateOpening, false)) {
    return false;
  }

  // The arena lift: sent up by its switch polygon, waits, closes by itself.
  auto liftSwitch = SwitchToPart("arena", "arena_lift", 2);
  if (!WriteOne(wiring + "/arena_lift_switch.lnk", liftSwitch.get()) ||
      !WriteSwitchPlate(wiring + "/arena_lift_switch.msh", "arena_lift_switch", *liftSwitch)) {
    return false;
  }
  return WriteDoor(wiring + "/arena_lift.dor", "arena_lift", core::Vec3(0.0f, 0.0f, sample::Scaled(6.0f)), false, true, nullptr,
                   true);
}
