// The sample wiring: game-variable files (a persistent counter, a sum and a
// product), the persistent section of a saved world, and the link sets and
// doors of the sample zones: a switch in the yard whose script link starts
// the countdown, the works gate locked behind a key with a refusal text (and
// the red key, a pickup in the works whose touch sets the key), and
// the arena lift that closes by itself and turns back on its reversing plate.
// Doors store nothing of their own through Save, so in the door files their
// fields follow the placed-object part as the door reader takes them; the
// copies the zones place as parts (and the switch panels on the rooms'
// walls) are built here too, from the same fields and links.
#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "wiring_samples.h"
#include "zone_part_samples.h"
#include "world/collision_box.h"
#include "world/mesh.h"
#include "world/object_ref.h"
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

struct DoorFields {
  bool locked = false;
  bool autoClose = false;
  const game::EventLinkSet* opening = nullptr;
  bool boxes = false;
};

// The door's fields as they follow its placed-object part; `boxes` adds a
// reversing plate.
void WriteDoorFields(core::Stream& s, const DoorFields& f) {
  s.WriteInt(0);  // always moving
  s.WriteFloat(0.0f);
  s.WriteFloat(0.0f);
  s.WriteFloat(3.0f);  // wait time
  s.WriteFloat(0.0f);  // wait timer
  s.WriteInt(1);       // closed
  s.WriteInt(f.locked ? 1 : 0);
  s.WriteInt(0);
  s.WriteInt(f.autoClose ? 1 : 0);
  const int32_t sounds[4] = {20, 21, 22, 23};
  for (int32_t id : sounds) s.WriteInt(id);
  for (int i = 0; i < 4; ++i) {
    const game::EventLinkSet* set = i == 2 ? f.opening : nullptr;
    s.WriteInt(set ? 1 : 0);
    if (set) s.WriteObject(const_cast<game::EventLinkSet*>(set));
  }
  s.WriteFloat(sample::Scaled(4.0f));  // speed
  s.WriteInt(f.boxes ? 1 : 0);
  if (f.boxes) {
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
}

// The door's placed-object part: its first extra point and its closed and
// open points.
void SetDoorPoints(game::LinearDoor* door, const char* name, const core::Vec3& closed, const core::Vec3& open) {
  door->SetName(name);
  door->AddPoints(1, nullptr);
  door->AddDirections(3, nullptr);
  const core::Vec3* extra[3] = {&closed, &closed, &open};
  door->AddExtraPoints(3, extra);
}

// A door file: the placed-object part and its fields.
bool WriteDoor(const std::string& path, const char* name, const core::Vec3& open, const DoorFields& fields) {
  game::LinearDoor door;
  const core::Vec3 closed(0.0f, 0.0f, 0.0f);
  SetDoorPoints(&door, name, closed, open);
  door.AddMeshes(1, nullptr);
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(&door);
  WriteDoorFields(s, fields);
  return s.CloseWrite();
}

// A door placed as a zone part: written and read as a door, its fields
// inside its own record, so the zone file holds it whole.
class PlacedDoor : public game::LinearDoor {
 public:
  PlacedDoor(const char* name, const core::Vec3& at, float rise, DoorFields fields,
             std::unique_ptr<game::EventLinkSet> opening)
      : fields_(fields), opening_(std::move(opening)) {
    world::PlacedObject::SetPosition(at);
    SetDoorPoints(this, name, at, core::Vec3(at.x, at.y, at.z + rise));
    fields_.opening = opening_.get();
    GivePane();
  }
  const core::ClassInfo* GetClassInfo() const override { return &game::LinearDoor::kClassInfo; }
  bool Save(core::Stream& s) override {
    if (!game::LinearDoor::Save(s)) return false;
    WriteDoorFields(s, fields_);
    return !s.Failed();
  }

 private:
  // A pane upright across y, its local vertices about the door's place.
  void GivePane() {
    auto added = AddMeshes(1, nullptr);
    if (added.empty()) return;
    auto* mesh = dynamic_cast<world::MovableMesh*>(added[0].get());
    if (!mesh) return;
    mesh->AllocVertices(4);
    mesh->AllocPolygons(1);
    const float h = sample::Scaled(1.0f);
    const core::Vec3 corners[4] = {core::Vec3(-h, 0.0f, -h), core::Vec3(h, 0.0f, -h), core::Vec3(h, 0.0f, h),
                                   core::Vec3(-h, 0.0f, h)};
    const core::Vec3 at = Position();
    mesh->AllocPolygonVertices(0, 4);
    for (int i = 0; i < 4; ++i) {
      mesh->LocalVertices()[i] = corners[i];
      mesh->SetVertexPosition(i, core::Vec3(at.x + corners[i].x, at.y + corners[i].y, at.z + corners[i].z));
      mesh->SetPolygonVertex(0, i, i);
    }
    mesh->GetPolygon(0)->ComputePlane();
    mesh->SetPosition(at);
  }

  DoorFields fields_;
  std::unique_ptr<game::EventLinkSet> opening_;
};

// The gate rings as it starts to open.
std::unique_ptr<game::EventLinkSet> GateOpeningLinks() {
  auto set = std::make_unique<game::EventLinkSet>();
  auto ring = std::make_unique<game::SoundEventLink>();
  ring->soundId = 24;
  ring->Entries() = {{game::kEventTriggered, 0.0f, 0}};
  set->Links().push_back(std::move(ring));
  return set;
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

namespace sample {

std::unique_ptr<game::EventLinkSet> WorksGateSwitchLinks() {
  auto set = SwitchToPart(WorldZones()[1].name, kWorksGateName, game::kDoorOpen);
  set->condition = kWorksGateKey;
  set->refusalText = kWorksGateRefusal;
  set->refusalMessage = 3;
  return set;
}

std::unique_ptr<game::EventLinkSet> ArenaLiftSwitchLinks() {
  return SwitchToPart(WorldZones()[2].name, kArenaLiftName, game::kDoorToggle);
}

std::unique_ptr<game::EventLinkSet> WorksKeyLinks() {
  // A link to the variable itself: its set message with 1.
  auto set = std::make_unique<game::EventLinkSet>();
  auto link = std::make_unique<game::ScriptEventLink>();
  link->script = kWorksGateKey;
  link->mode = 1;
  link->Entries() = {{game::kEventTriggered, 1.0f, game::kMessageSet}};
  set->Links().push_back(std::move(link));
  return set;
}

std::unique_ptr<world::ObjectRef> WorksKeySpawner() {
  // No condition: the key lies there as soon as the live works is entered.
  auto spawner = std::make_unique<game::Spawner>();
  spawner->SetName(kWorksKeyName);
  spawner->position = WorksKeyAt();
  spawner->templateName = kWorksKeyName;
  spawner->hasCondition = false;
  auto part = std::make_unique<game::SpawnerRef>();
  part->SetObject(std::move(spawner));
  return part;
}

std::unique_ptr<game::LinearDoor> WorksGate() {
  DoorFields f;
  return std::make_unique<PlacedDoor>(kWorksGateName, WorksGateAt(), Scaled(5.0f), f, GateOpeningLinks());
}

std::unique_ptr<game::LinearDoor> ArenaLift() {
  DoorFields f;
  f.autoClose = true;
  f.boxes = true;
  return std::make_unique<PlacedDoor>(kArenaLiftName, ArenaLiftAt(), Scaled(6.0f), f, nullptr);
}

}  // namespace sample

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
  if (!WriteOne(wiring + "/works_gate_switch.lnk", sample::WorksGateSwitchLinks().get())) return false;
  auto gateOpening = GateOpeningLinks();
  DoorFields gate;
  gate.opening = gateOpening.get();
  if (!WriteDoor(wiring + "/works_gate.dor", sample::kWorksGateName, core::Vec3(0.0f, 0.0f, sample::Scaled(5.0f)),
                 gate)) {
    return false;
  }

  // The red key: the sample pickup's look and size, taken on touch.
  game::PropTemplate key;
  key.mass = 2.0f;
  key.size = core::Vec3(0.8f, 0.8f, 0.8f);
  key.touchFlag = 1;
  key.hasModel = 1;
  key.modelName = sample::kSamplePickupLook;
  key.touchLinks = sample::WorksKeyLinks();
  const std::string props = outDir + "/props";
  if (!core::MakeDirectories(props.c_str(), false) ||
      !WriteOne(props + "/" + sample::kWorksKeyName + ".prp", &key)) {
    return false;
  }

  // The arena lift: sent up by its switch polygon, waits, closes by itself.
  auto liftSwitch = sample::ArenaLiftSwitchLinks();
  if (!WriteOne(wiring + "/arena_lift_switch.lnk", liftSwitch.get()) ||
      !WriteSwitchPlate(wiring + "/arena_lift_switch.msh", "arena_lift_switch", *liftSwitch)) {
    return false;
  }
  DoorFields lift;
  lift.autoClose = true;
  lift.boxes = true;
  return WriteDoor(wiring + "/arena_lift.dor", sample::kArenaLiftName, core::Vec3(0.0f, 0.0f, sample::Scaled(6.0f)), lift);
}
