// The level's parts in the sample zones, written through the game's own
// part classes: in the works a three-stop lift and a tram on its line; in
// the yard a window that breaks only while the yard's power is on, an
// ambient sound, a shared reference to the works' lift, a spawner of a
// supply crate that waits for its game variable and the spawners of the
// weapon and ammunition pickups. Beside them the
// tram's path, the crate, pickup and barrel templates and a point list.
#include "zone_part_samples.h"

#include <iterator>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "game/breakable_object.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/moving_part.h"
#include "game/path_mover.h"
#include "game/point_list.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/hermite_path.h"
#include "world/mesh.h"
#include "world/named_ref.h"
#include "world/object_ref.h"
#include "world/path.h"
#include "world/zone.h"

namespace sample {

namespace {

using core::Vec3;

// A square plate of side `size` around the object's place, level (a floor)
// or upright across y (a pane), as the object's own movable mesh: local
// vertices about the place, the world form where the object stands. A
// plate with a texture takes it at the zone's scale.
void GivePlate(world::PlacedObject* object, float size, bool level, const char* texture = nullptr) {
  auto added = object->AddMeshes(1, nullptr);
  if (added.empty()) return;
  auto* mesh = dynamic_cast<world::MovableMesh*>(added[0].get());
  if (!mesh) return;
  mesh->AllocVertices(4);
  mesh->AllocPolygons(1);
  const float h = size * 0.5f;
  // A level plate faces up (its plane's normal comes from the winding): it
  // is a floor to stand and ride on, met by traces coming down.
  const Vec3 corners[4] = {level ? Vec3(-h, -h, 0.0f) : Vec3(-h, 0.0f, -h),
                           level ? Vec3(-h, h, 0.0f) : Vec3(h, 0.0f, -h),
                           level ? Vec3(h, h, 0.0f) : Vec3(h, 0.0f, h),
                           level ? Vec3(h, -h, 0.0f) : Vec3(-h, 0.0f, h)};
  const Vec3 at = object->Position();
  mesh->AllocPolygonVertices(0, 4);
  world::Polygon* plate = mesh->GetPolygon(0);
  for (int i = 0; i < 4; ++i) {
    mesh->LocalVertices()[i] = corners[i];
    mesh->SetVertexPosition(i, Vec3(at.x + corners[i].x, at.y + corners[i].y, at.z + corners[i].z));
    mesh->SetPolygonVertex(0, i, i);
    if (texture) {
      plate->SetUV(i, corners[i].x * kTexelsPerUnit, (level ? corners[i].y : corners[i].z) * kTexelsPerUnit);
    }
  }
  if (texture) plate->GetSurface().SetTextureName(texture);
  plate->ComputePlane();
  mesh->SetPosition(at);
}

std::unique_ptr<world::ObjectRef> Lift() {
  const float x = WorldZones()[1].x0 + kSampleLiftX;
  auto lift = std::make_unique<game::MovingPart>();
  lift->SetName(kSampleLiftName);
  lift->SetStops({WorldAt(Vec3(x, kSampleLiftY, kSampleLiftStops[0])),
                  WorldAt(Vec3(x, kSampleLiftY, kSampleLiftStops[1])),
                  WorldAt(Vec3(x, kSampleLiftY, kSampleLiftStops[2]))});
  lift->SetSpeed(Scaled(1.5f));
  lift->SetSounds(-1, -1);
  lift->SetStopLinks(2, std::make_unique<game::EventLinkSet>());
  GivePlate(lift.get(), kSampleLiftPlate, true, kGrateTexture);
  auto part = std::make_unique<world::IndexedObjectRef>();
  part->SetObject(std::move(lift));
  part->SetIndex(0);
  return part;
}

std::unique_ptr<world::ObjectRef> Tram(world::Path* line) {
  auto tram = std::make_unique<game::PathMover>();
  tram->SetName(kSampleTramName);
  tram->SetFactors(0.5f, 1.0f);
  tram->SetRunning(true, 0.0f);
  tram->world::PlacedObject::SetPosition(
      WorldAt(Vec3(WorldZones()[1].x0 + kSampleTramStations[0], kSampleTramY, kSampleTramZ)));
  // Its plate is one of its placed-object meshes, which go where it goes. It
  // has no mesh of its own: it is stored with an empty one in that slot,
  // which loading drops, so the loaded tram shows and carries its plate.
  GivePlate(tram.get(), Scaled(1.0f), true, kGrateTexture);
  tram->Follower().SetPath(line);
  auto part = std::make_unique<world::IndexedObjectRef>();
  part->SetObject(std::move(tram));
  return part;
}

std::unique_ptr<world::ObjectRef> Window() {
  auto window = std::make_unique<game::BreakableObject>();
  window->SetName(kSampleWindowName);
  window->Configure(17.0f, kSampleWindowCondition, "glass", 3);
  window->SetLinks(std::make_unique<game::EventLinkSet>());
  window->world::PlacedObject::SetPosition(WorldAt(Vec3(Scaled(10.0f), Scaled(9.5f), Scaled(2.0f))));
  GivePlate(window.get(), Scaled(2.0f), false);
  auto part = std::make_unique<world::IndexedObjectRef>();
  part->SetObject(std::move(window));
  return part;
}

std::unique_ptr<world::ObjectRef> Ambient() {
  auto sound = std::make_unique<world::SoundSourceRef>();
  core::EmitterInstance r;
  r.kind = kSampleAmbientKind;
  r.x = WorldX(Scaled(5.0f));
  r.y = WorldY(Scaled(5.0f));
  r.z = WorldZ(Scaled(2.0f));
  sound->SetRecord(r);
  return sound;
}

std::unique_ptr<world::ObjectRef> SupplySpawner() {
  auto spawner = std::make_unique<game::Spawner>();
  spawner->SetName(kSampleSpawnerName);
  spawner->position = WorldAt(Vec3(kSampleSpawnerX, kSampleSpawnerY, 0.0f));
  spawner->templateName = kSampleCrateTemplate;
  spawner->conditionName = kSampleSpawnerCondition;
  spawner->hasCondition = true;
  auto part = std::make_unique<game::SpawnerRef>();
  part->SetObject(std::move(spawner));
  return part;
}

// A pickup's spawner: no condition, so it sets its pickup down as soon as
// the live yard is entered.
std::unique_ptr<world::ObjectRef> PickupSpawner(const SamplePickup& pickup) {
  auto spawner = std::make_unique<game::Spawner>();
  spawner->SetName(pickup.name);
  spawner->position = WorldAt(Vec3(pickup.x, pickup.y, 0.0f));
  spawner->templateName = pickup.name;
  spawner->hasCondition = false;
  auto part = std::make_unique<game::SpawnerRef>();
  part->SetObject(std::move(spawner));
  return part;
}

std::unique_ptr<world::ObjectRef> SharedLift() {
  auto ref = std::make_unique<world::SharedPartRef>();
  ref->SetNames(WorldZones()[1].name, kSampleLiftName);
  return ref;
}

// A link set that sends the works tram `message` with `value` when fired.
std::unique_ptr<game::EventLinkSet> TramLinks(float value, int32_t message) {
  auto set = std::make_unique<game::EventLinkSet>();
  auto link = std::make_unique<game::ObjectPartLink>();
  link->targetName = WorldZones()[1].name;
  link->partName = kSampleTramName;
  link->Entries() = {{game::kEventTriggered, value, message}};
  set->Links().push_back(std::move(link));
  return set;
}

// The tram's line: three stations along the works' north wall.
std::unique_ptr<world::Path> TramLine() {
  const float x0 = WorldZones()[1].x0;
  Vec3 points[3];
  for (int i = 0; i < 3; ++i) points[i] = WorldAt(Vec3(x0 + kSampleTramStations[i], kSampleTramY, kSampleTramZ));
  auto made = std::make_unique<world::Path>();
  world::Path& line = *made;
  line.SetName(kSampleTramPath);
  for (int i = 0; i < 3; ++i) {
    auto point = std::make_unique<world::PathPoint>();
    point->position = points[i];
    point->speed = Scaled(3.0f);
    line.AppendPoint(std::move(point));
  }
  for (int i = 0; i < 2; ++i) {
    auto segment = std::make_unique<world::PathSegment>();
    segment->start = world::PathLink(i == 0 ? -1 : 0, i);
    segment->end = world::PathLink(i == 0 ? 1 : -1, i + 1);
    auto curve = std::make_unique<world::HermitePath>();
    curve->SetStraightLine(points[i], points[i + 1]);
    segment->SetCurve(std::move(curve));
    line.AppendSegment(std::move(segment));
  }
  return made;
}

bool WriteOne(const std::string& path, core::PersistentObject* object) {
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream out;
  if (!out.OpenWrite(path.c_str())) return false;
  out.WriteObject(object);
  return out.CloseWrite();
}

bool WriteTemplate(const std::string& path, const char* look, float mass, const Vec3& size, int32_t breakable,
                   float health, int32_t kind, int32_t touch) {
  game::PropTemplate t;
  t.mass = mass;
  t.size = size;
  t.breakable = breakable;
  t.health = health;
  t.explosionKind = kind;
  t.touchFlag = touch;
  t.hasModel = 1;
  t.modelName = look;
  if (touch) t.touchLinks = std::make_unique<game::EventLinkSet>();
  if (breakable) t.damageLinks = std::make_unique<game::EventLinkSet>();
  return WriteOne(path, &t);
}

// A pickup's template: the sample pickup's look and size, and a touch link
// whose script gives the item.
bool WritePickupTemplate(const std::string& props, const SamplePickup& pickup) {
  game::PropTemplate t;
  t.mass = 2.0f;
  t.size = Vec3(0.8f, 0.8f, 0.8f);
  t.touchFlag = 1;
  t.hasModel = 1;
  t.modelName = kSamplePickupLook;
  t.touchLinks = std::make_unique<game::EventLinkSet>();
  auto link = std::make_unique<game::ScriptEventLink>();
  link->script = std::string("^") + pickup.item;
  link->Entries() = {{game::kEventTriggered, static_cast<float>(pickup.count), 0}};
  t.touchLinks->Links().push_back(std::move(link));
  return WriteOne(props + pickup.name + ".prp", &t);
}

bool WritePointList(const std::string& path) {
  game::PointList list;
  list.SetListName(kSamplePointListName);
  const Vec3 posts[3] = {WorldAt(Vec3(Scaled(3.0f), Scaled(3.0f), 0.0f)), WorldAt(Vec3(Scaled(10.0f), Scaled(5.0f), 0.0f)),
                         WorldAt(Vec3(Scaled(17.0f), Scaled(3.0f), 0.0f))};
  for (int i = 0; i < 3; ++i) list.Add(posts[i], new world::ObjectHandle(i));
  return WriteOne(path, &list);
}

// A variable of the yard, 0: the yard's power (the window cannot be broken
// until it is switched on) and its supply (no crate until it is on).
bool WriteSwitch(const std::string& outDir, const char* name) {
  game::NumberVariable variable;
  variable.SetName(name);
  return WriteOne(outDir + "/gamevars/" + name + ".var", &variable);
}

}  // namespace

std::unique_ptr<game::EventLinkSet> WorksLiftPanelLinks(size_t index) {
  auto set = std::make_unique<game::EventLinkSet>();
  if (index >= std::size(kWorksLiftPanels)) return set;
  auto link = std::make_unique<game::ObjectPartLink>();
  link->targetName = WorldZones()[1].name;
  link->partName = kSampleLiftName;
  link->Entries() = {
      {game::kEventTriggered, static_cast<float>(kWorksLiftPanels[index].stop), game::kPartGoToStop}};
  set->Links().push_back(std::move(link));
  return set;
}

std::unique_ptr<game::EventLinkSet> WorksTramPanelLinks(size_t index) {
  if (index >= std::size(kWorksTramPanels)) return std::make_unique<game::EventLinkSet>();
  return TramLinks(kWorksTramPanels[index].segments, game::kMoverRunSegments);
}

void AddSampleZoneParts(world::Zone& zone, size_t index) {
  if (index == 0) {
    zone.AddPart(Window());
    zone.AddPart(Ambient());
    zone.AddPart(SharedLift());
    zone.AddPart(SupplySpawner());
    for (const SamplePickup& pickup : kSampleYardPickups) zone.AddPart(PickupSpawner(pickup));
  } else if (index == 1) {
    zone.AddPart(Lift());
    // The line goes with its last follower.
    zone.AddPart(Tram(TramLine().release()));
  }
}

}  // namespace sample

SAMPLE_WRITER(zone_part_files, 305) {
  using sample::WriteTemplate;
  const std::string props = outDir + "/props/";
  auto line = sample::TramLine();
  for (const sample::SamplePickup& pickup : sample::kSampleYardPickups) {
    if (!sample::WritePickupTemplate(props, pickup)) return false;
  }
  return WriteTemplate(props + sample::kSampleCrateTemplate + ".prp", sample::kSampleCrateLook, 20.0f,
                       core::Vec3(1.5f, 1.5f, 1.5f), 1, 10.0f, 0, 0) &&
         WriteTemplate(props + sample::kSamplePickupTemplate + ".prp", sample::kSamplePickupLook, 2.0f,
                       core::Vec3(0.8f, 0.8f, 0.8f), 0, 0.0f, 0, 1) &&
         WriteTemplate(props + sample::kSampleBarrelTemplate + ".prp", sample::kSampleBarrelLook, 30.0f,
                       core::Vec3(1.2f, 1.2f, 1.8f), 1, 5.0f, 3, 0) &&
         sample::WritePointList(outDir + "/" + sample::kSamplePointListFile) &&
         sample::WriteSwitch(outDir, sample::kSampleWindowCondition) &&
         sample::WriteSwitch(outDir, sample::kSampleSpawnerCondition) &&
         sample::WriteOne(outDir + "/paths/" + sample::kSampleTramPath + ".pth", line.get());
}
