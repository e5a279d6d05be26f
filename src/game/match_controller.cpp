// Match controllers: start-up on a territory, the once-a-second contents
// broadcast and defence pass, pending spawns, the units' moves between the
// controller and their zones, the messages, the unit file and the console
// commands.
#include "game/match_controller.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/class_registry.h"
#include "core/files.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/overlay.h"
#include "core/registry.h"
#include "core/stream.h"
#include "game/actor.h"
#include "game/actor_replication.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/command_interpreter.h"
#include "game/leaf_creatures.h"
#include "game/spawn_table.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/session.h"
#include "net/transport.h"
#include "platform/file_system.h"
#include "world/class_ids.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/world_services.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world/zone_net.h"

namespace game {

// Keeps a territory supplied with units. The update loop reports the slots in use to subscribers,
// hands waiting units back to their zones, measures how crowded the nodes around each slot are,
// and queues delayed spawns where there is room. Network messages feed the state this works on:
// slot contents, per-node unit counts, busy flags and subscribers. Start has to resolve the
// territory and call Begin before Update does anything. Units sit in the controller's own list
// while they are out of a zone, and that list is what the unit file saves and restores.
IMPLEMENT_PERSISTENT_CLASS(MatchController, core::NamedNode, world::kMatchControllerClassId);

namespace {

using core::Channel;
using core::Level;

// The least length each handler needs, header included. Each is set by the last field read: the
// release flags are four bytes at offset 12, hence 16, and the node index of a clear-flag message
// is two bytes at offset 4, hence 6. A handler that reads a further field needs its size raised
// here, because HandleNetMessage checks nothing else.
constexpr int kReleaseBytes = 16;
constexpr int kMovedBytes = 12;
constexpr int kSubscribeBytes = 12;
constexpr int kContentsHeaderBytes = 12;
constexpr int kRemovedBytes = 6;
constexpr int kRunByNameBytes = 12;
constexpr int kRunByIndexBytes = 6;
constexpr int kMaxUnitPath = 256;
// The unit file of a controller in a directory, and the route prefix of its
// units' patrol paths.
constexpr const char* kUnitFileFormat = "%s/%s.unt";
constexpr const char* kRoutePrefixFormat = "%s";
// Refused messages are logged at most this many times in a run, so a
// flooding peer cannot fill the log.
int gRefusalLines = 200;

int32_t gDefaultBudget = kDefaultNodeBudget;
// Shared by all controllers. A primary slot writes it in EvaluateSlot and the secondary slots
// evaluated afterwards reuse it, so its value depends on evaluation order.
float gLastSpawnDelay = kDefaultSpawnDelay;

void Refuse(int kind, const char* why) {
  if (gRefusalLines <= 0) return;
  --gRefusalLines;
  Log(Channel::kGame, Level::kWarn, "match controller: kind %d refused: %s", kind, why);
}

bool RealZoneLive(const core::PackedName& zone) { return net::LookupNameAddress(zone) != net::kNoAddress; }
int RealSend(std::span<const uint8_t> m) { return net::SendReliable(m); }
// The default template spawner leads back into the controller. ProcessPending and SpawnUnit both
// call through the service table, so replacing this one entry redirects both.
bool RealSpawnTemplate(MatchController& c, const char* path, const core::PackedName& zone, int32_t node) {
  return c.SpawnPathUnit(path, zone, node);
}
world::Zone* RealFindZone(const core::PackedName& zone) {
  char name[9];
  zone.ToBuffer(name);
  return world::FindOrLoadZone(name, false);
}
int RealLocalIndex() { return net::GetLocalIndex(); }

MatchServices RealServices() {
  MatchServices s;
  s.zoneLive = &RealZoneLive;
  s.send = &RealSend;
  s.spawnTemplate = &RealSpawnTemplate;
  s.findZone = &RealFindZone;
  s.localIndex = &RealLocalIndex;
  return s;
}
MatchServices gServices = RealServices();

// Gives null for a node of another kind, so callers test the result before they ask for path
// names, spawn tables or values.
world::NamedZoneNode* AsNamed(world::ZoneNode* node) {
  return core::ClassRegistry::IsKindOf(node, world::kNamedZoneNodeClassId) ? static_cast<world::NamedZoneNode*>(node)
                                                                            : nullptr;
}

// A node is live while its own name resolves to a network address, the same test ReattachUnits
// applies to a unit's zone name.
bool NodeLive(world::NamedZoneNode* node) { return node && gServices.zoneLive(*node->GetNameId()); }

const char* RefName(const world::NamedRef* r) {
  return core::ClassRegistry::IsKindOf(r, world::kPathNamedRefClassId) ? static_cast<const world::PathNamedRef*>(r)->GetName()
                                                                        : nullptr;
}

bool Finite(float f) { return std::isfinite(f); }

// A packed name's text (at most eight characters).
std::string Text(const core::PackedName& name) {
  char out[9];
  name.ToBuffer(out);
  return out;
}

}  // namespace

const MatchServices& GetMatchServices() { return gServices; }
// Entries left null are filled with the real functions, so the rest of the code can call any
// service without testing it first.
void SetMatchServices(const MatchServices& services) {
  const MatchServices real = RealServices();
  gServices = services;
  if (!gServices.zoneLive) gServices.zoneLive = real.zoneLive;
  if (!gServices.send) gServices.send = real.send;
  if (!gServices.spawnTemplate) gServices.spawnTemplate = real.spawnTemplate;
  if (!gServices.findZone) gServices.findZone = real.findZone;
  if (!gServices.localIndex) gServices.localIndex = real.localIndex;
}
void ResetMatchServices() { gServices = RealServices(); }

void SetDefaultNodeBudget(int32_t budget) { gDefaultBudget = budget; }
int32_t DefaultNodeBudget() { return gDefaultBudget; }
// Accepts only a whole decimal number from 0 to 255. With "12a" the parse stops before the end of
// the text and is refused; 256 parses but is out of range. In both cases the budget in force is
// left alone.
void LoadNodeBudgetSetting() {
  char text[16] = {};
  if (!core::ReadRegistryString(kNodeBudgetSetting, text, sizeof text)) return;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < 0 || value > 255) {
    Log(Channel::kGame, Level::kWarn, "setting %s is not a unit count: \"%s\"; %d", kNodeBudgetSetting, text,
        kDefaultNodeBudget);
    return;
  }
  gDefaultBudget = value;
}

float LastSpawnDelay() { return gLastSpawnDelay; }
void SetLastSpawnDelay(float seconds) { gLastSpawnDelay = seconds; }

core::ObjectList* MatchControllerList() {
  // The controllers go with the world-object table when the world shuts
  // down; the list itself stays to the end of the run, so that no static
  // destructor deletes a controller after the table is gone.
  static core::ObjectList* list = new core::ObjectList();
  return list;
}

// Finds only controllers that got as far as Begin, since that is where they join the list. The
// signed address is compared by its 16-bit pattern, so -2 matches a controller at 65534.
MatchController* FindMatchControllerByAddress(int16_t address) {
  core::ObjectList* list = MatchControllerList();
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    if (!core::ClassRegistry::IsExactly(n, world::kMatchControllerClassId)) continue;
    auto* c = static_cast<MatchController*>(n);
    if (c->Address() == static_cast<uint16_t>(address)) return c;
  }
  return nullptr;
}

// ---------------------------------------------------------------- the controller

MatchController::MatchController() : core::NamedNode(true), units_(std::make_unique<core::ObjectList>()) {
  for (int i = 0; i < kMatchSlots; ++i) {
    primaryPosition[i] = core::Vec3(0.0f, 0.0f, 0.0f);
    secondaryPosition[i] = core::Vec3(0.0f, 0.0f, 0.0f);
  }
}

// The table entry is removed only if it still points at this object. After OnRelease has
// unregistered the address, another object may hold it and must keep it.
MatchController::~MatchController() {
  // The world-object table must not keep a deleted controller.
  if (address_ != 0xFFFF && world::FindWorldObject(address_) == this) world::UnregisterWorldObject(address_);
}

// The same name serves as the controller's name, the reference to its territory node and the key
// to its saved directory. Registration comes before the territory checks, so a controller that
// fails one of them stays registered but never reaches Begin, and joins no list.
void MatchController::Start(uint16_t address, const core::PackedName& name) {
  address_ = address;
  const std::string text = Text(name);
  SetName(text.c_str());
  Log(Channel::kGame, Level::kInfo, "match controller %s starts", text.c_str());
  world::RegisterWorldObject(address, this);
  homeRef_ = std::make_unique<world::PathNamedRef>(text.c_str());
  homeRef_->ComputeId();
  world::ZoneNode* node = homeRef_->ResolveNode(nullptr);
  if (!node) {
    Log(Channel::kGame, Level::kWarn, "match controller %s: no territory node", text.c_str());
    return;
  }
  if (!core::ClassRegistry::IsExactly(node, world::kSpawnZoneNodeClassId)) {
    Log(Channel::kGame, Level::kWarn, "match controller %s: the territory node is no spawn node", text.c_str());
    return;
  }
  world::ZoneGraph* graph = node->Reference() ? node->Reference()->GetContainer(node) : nullptr;
  if (!graph) {
    Log(Channel::kGame, Level::kWarn, "match controller %s: the territory has no graph", text.c_str());
    return;
  }
  const world::ZoneServices& zs = world::GetZoneServices();
  const char* saved = zs.findSavedPlayerDirectory ? zs.findSavedPlayerDirectory(name) : nullptr;
  Begin(static_cast<world::SpawnZoneNode*>(node), graph, saved);
}

// Sizes the node records to the graph, one per node index, so every later index check against the
// node count also guards the records. The spawn tables are loaded in both cases, because messages
// and pending spawns may run them later.
void MatchController::Begin(world::SpawnZoneNode* home, world::ZoneGraph* graph, const char* savedDirectory) {
  if (!home || !graph) return;
  home_ = home;
  graph_ = graph;
  nodes_.assign(static_cast<size_t>(graph->NodeCount()), MatchNodeRecord{});
  home_->LoadSpawnTables();
  MoveToList(MatchControllerList());
  // Units come from one source only. Running the tables on top of a saved file would add a fresh
  // set of units to those that were saved.
  if (savedDirectory) {
    LoadPlayerUnits(savedDirectory);
  } else {
    home_->RunAllSpawnTables(units_.get(), address_);
  }
}

// The two one-second timers restart from zero and drop the remainder: with 300 ms steps they fire
// at 1200 ms. Pending spawns are processed after the defence pass, so a spawn queued in this
// update already loses this step's time, and one with no delay happens at once.
void MatchController::Update(int dtMs, float dtSeconds) {
  if (!home_) return;
  statusTimer += dtMs;
  if (statusTimer >= 1000) {
    BroadcastContents();
    statusTimer = 0;
  }
  ReattachUnits();
  defenceTimer += dtMs;
  if (defenceTimer >= 1000) {
    defenceTimer = 0;
    DefencePass();
  }
  ProcessPending(dtSeconds);
  // A resting slot becomes ready when its time runs out. Once ready it stops counting down until
  // QueueSpawn gives it a new pause.
  for (SlotTimer& t : slotTimer) {
    if (!t.ready) t.seconds -= dtSeconds;
    if (t.seconds <= 0.0f) t.ready = 1;
  }
}

// The return path for units that AttachToOwnerMatch took out of a zone. Each carries the name of
// the zone it belongs to; once that name is live and the zone is found, the unit joins it.
// Otherwise it stays in the list and is tried again on the next update.
void MatchController::ReattachUnits() {
  core::PackedName previous;
  bool live = false;
  bool first = true;
  core::NamedNode* n = units_->FirstMember();
  while (n) {
    // Fetched before the unit is handed over, because joining a zone can take it off this list and
    // break the walk.
    core::NamedNode* next = units_->MemberAfter(n);
    if (core::ClassRegistry::IsKindOf(n, kActorClassId)) {
      auto* unit = static_cast<Actor*>(n);
      // The address lookup is repeated only when the zone name changes, so a run of units for one
      // zone costs one lookup. The first flag forces a lookup for the first unit, even if its name
      // equals a default-built one.
      if (first || !unit->zoneName.Equals(previous)) {
        previous = unit->zoneName;
        live = gServices.zoneLive(previous);
        first = false;
      }
      if (live) {
        world::Zone* zone = gServices.findZone(unit->zoneName);
        if (zone) {
          unit->SetZone(zone);
          world::AddMember(zone, unit);
        } else {
          Log(Channel::kGame, Level::kWarn, "match controller %s: zone %s of a unit is not loaded", Name(),
              Text(unit->zoneName).c_str());
        }
      }
    }
    n = next;
  }
}

// Turns a slot's location into an index into the node records. The answer is -1 when there is no
// location, graph or parent, or when the graph's index falls outside the records.
int32_t MatchController::NodeIndexOf(const world::ObjectHandle* location) const {
  if (!location || !graph_) return -1;
  const int32_t i = graph_->IndexOfNodeByRef(location->Parent());
  return i >= 0 && i < NodeCount() && location->Parent() ? i : -1;
}

// Marks one search. Nodes stamped with the current value count as visited, so the records need no
// clearing between searches. Values run from 1 to 255, and 0 is kept for "not visited since the
// last wrap".
uint8_t MatchController::NextStamp() {
  stampCounter_ = static_cast<uint8_t>(stampCounter_ + 1);
  // A wrapped stamp would make nodes stamped 256 searches ago look visited.
  if (stampCounter_ == 0) {
    for (MatchNodeRecord& r : nodes_) r.stamp = 0;
    stampCounter_ = 1;
  }
  return stampCounter_;
}

// Breadth-first search outward from node s that adds up unit counts until the budget is used up.
// Node s itself is not counted, as EvaluateSlot subtracts it separately. The result never exceeds
// the budget: with 5 and nodes holding 2 and then 4, the first leaves 3, and the second returns 2
// + 3 = 5. It also fills in templateNode and tableNode, so those must be reset before the call.
int32_t MatchController::CountNearbyUnits(int32_t s, int32_t budget) {
  if (!graph_ || s < 0 || s >= NodeCount()) return 0;
  const uint8_t stamp = NextStamp();
  nodes_[static_cast<size_t>(s)].stamp = stamp;
  std::deque<int32_t> queue;
  auto addNeighbours = [&](int32_t from) {
    world::ZoneNode* node = graph_->GetEntry(from);
    if (!node) return;
    for (int32_t l = 0; l < node->LinkCount(); ++l) {
      world::ZoneLink* link = node->GetLink(l);
      if (!link) continue;
      const int32_t other = graph_->IndexOfNode(link->GetOtherNode(node));
      if (other < 0 || other >= NodeCount()) continue;
      MatchNodeRecord& r = nodes_[static_cast<size_t>(other)];
      // Stamping on entry to the queue, not on removal, keeps a node reached over two links from
      // being queued and counted twice.
      if (r.stamp == stamp) continue;
      r.stamp = stamp;
      queue.push_back(other);
    }
  };
  addNeighbours(s);
  int32_t counted = 0;
  while (budget > 0 && !queue.empty()) {
    const int32_t n = queue.front();
    // Neighbours are added before the live test, so the search passes through nodes that are not
    // live without counting their units or using their spawns.
    addNeighbours(n);
    queue.pop_front();
    world::NamedZoneNode* node = AsNamed(graph_->GetEntry(n));
    if (!NodeLive(node)) continue;
    // The first hit is kept. Nodes come out of the queue in order of distance, so this is the
    // nearest live node with a template, counted in links; a hit already set by EvaluateSlot for
    // the slot's own node wins over it.
    if (templateNode == -1 && node->PathNameCount() > 0) templateNode = n;
    if (tableNode == -1 && node->SpawnTableNameCount() > 0) tableNode = n;
    const int32_t c = nodes_[static_cast<size_t>(n)].unitCount;
    // This node alone would overrun what is left. Returning the full budget makes the caller's
    // remainder exactly zero, which means no spawn.
    if (c > budget) return counted + budget;
    if (c > 0) {
      counted += c;
      budget -= c;
    }
  }
  return counted;
}

// Adds the slot's allowance to a running budget, subtracts the units at its node and around it,
// and queues spawns if something is left. For a first primary slot with a node value of 4, one
// unit on the node and two nearby, 4 - 1 - 2 leaves 1, so it spawns and the next slot starts from
// 1. A location outside the graph adds nothing.
void MatchController::EvaluateSlot(int32_t slot, const world::ObjectHandle* location, bool primary, int32_t* budget) {
  templateNode = -1;
  tableNode = -1;
  const int32_t s = NodeIndexOf(location);
  if (s < 0) return;
  world::NamedZoneNode* node = AsNamed(graph_->GetEntry(s));
  const int32_t own = node ? node->IntValue() : -1;
  *budget += primary && own != -1 ? own : gDefaultBudget;
  // A resting slot has already added its allowance but subtracts no units, so the whole amount
  // passes on to the slots evaluated after it.
  if (!slotTimer[slot].ready) return;
  if (node && node->PathNameCount() > 0) templateNode = s;
  if (node && node->SpawnTableNameCount() > 0) tableNode = s;
  *budget -= nodes_[static_cast<size_t>(s)].unitCount;
  // This also keeps the search from being started with nothing to spend. The negative remainder
  // stays in the shared budget and counts against later slots.
  if (*budget <= 0) return;
  *budget -= CountNearbyUnits(s, *budget);
  if (*budget <= 0) return;
  if (primary) {
    float delay = node ? node->FloatValue() : -1.0f;
    // -1 means the node sets no delay. The finite test is needed too, because a NaN differs from
    // -1 and would never count down to zero in the pending list.
    if (delay == -1.0f || !Finite(delay)) delay = kDefaultSpawnDelay;
    gLastSpawnDelay = delay;
  }
  const float delay = gLastSpawnDelay;
  // Both kinds may be queued in one go. If they are the same node, the first call marks it busy
  // and the second does nothing.
  if (templateNode != -1) QueueSpawn(templateNode, delay, slot);
  if (tableNode != -1) QueueSpawn(tableNode, delay, slot);
}

// One budget runs through all present slots, so room left by one slot helps the next and crowding
// carries over as well. Primary slots go first because they set the delay that the secondary slots
// reuse.
void MatchController::DefencePass() {
  if (!graph_) return;
  int32_t budget = 0;
  for (int32_t i = 0; i < kMatchSlots; ++i) {
    if (primaryPresent[i] == 1) EvaluateSlot(i, primaryLocation[i].get(), true, &budget);
  }
  for (int32_t j = 0; j < kMatchSlots; ++j) {
    if (secondaryPresent[j] == 1) EvaluateSlot(j, secondaryLocation[j].get(), false, &budget);
  }
}

// At most one spawn is outstanding per node: the busy flag turns further requests away until it is
// cleared. A request turned away leaves the slot ready, so the slot is evaluated again in the next
// pass.
void MatchController::QueueSpawn(int32_t k, float delay, int32_t slot) {
  if (k < 0 || k >= NodeCount()) {
    Log(Channel::kGame, Level::kWarn, "match controller %s: spawn for node %d of %d", Name(), k, NodeCount());
    return;
  }
  MatchNodeRecord& r = nodes_[static_cast<size_t>(k)];
  if (r.flags & kNodeBusy) return;
  r.flags |= kNodeBusy;
  pending_.push_back({k, delay});
  if (slot >= 0 && slot < kMatchSlots && slotTimer[slot].ready) {
    // The slot rests for the spawn's own delay plus a fixed pause, so it cannot ask again before
    // the queued spawn has come due. Only the first of two spawns queued together sets this, as it
    // clears the ready mark.
    slotTimer[slot].seconds = delay + kSlotPauseSeconds;
    slotTimer[slot].ready = 0;
  }
}

// Counts down all queued spawns and carries out those that are due. A node with path names uses
// one of them at random; only a node without any falls back to its spawn tables. Erasing moves the
// next entry into place i, so the index advances only past entries that are still waiting.
void MatchController::ProcessPending(float dtSeconds) {
  if (pending_.empty()) return;
  for (PendingSpawn& p : pending_) p.seconds -= dtSeconds;
  ActorWorld& w = GetActorWorld();
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].seconds > 0.0f) {
      ++i;
      continue;
    }
    const int32_t k = pending_[i].node;
    world::ZoneNode* entry = graph_ ? graph_->GetEntry(k) : nullptr;
    // Without a graph entry there is nothing to spawn from, so the entry is dropped and its busy
    // flag cleared. Other spawns that are due wait for the next update.
    if (!entry) {
      if (k >= 0 && k < NodeCount()) nodes_[static_cast<size_t>(k)].flags &= ~kNodeBusy;
      pending_.erase(pending_.begin() + static_cast<long>(i));
      return;
    }
    MatchNodeRecord& r = nodes_[static_cast<size_t>(k)];
    world::NamedZoneNode* node = AsNamed(entry);
    if (node && node->PathNameCount() > 0) {
      const int32_t t = w.Random() % node->PathNameCount();
      // The name is copied out of the shared scratch area it comes in.
      const char* named = node->GetPathName(t);
      const std::string path = named ? named : "";
      // After a successful template spawn the node stays busy until a clear-flag message names it,
      // which holds back further spawns there. A failed spawn clears the flag at once, or the node
      // would be blocked with no unit to show for it.
      if (path.empty() || !gServices.spawnTemplate(*this, path.c_str(), *node->GetNameId(), k)) {
        Log(Channel::kGame, Level::kWarn, "match controller %s: no unit from template %s", Name(), path.c_str());
        r.flags &= ~kNodeBusy;
      }
    } else if (node && node->SpawnTableNameCount() > 0) {
      const int32_t t = w.Random() % node->SpawnTableNameCount();
      const char* named = node->GetSpawnTableName(t);
      const std::string table = named ? named : "";
      if (!table.empty() && home_) home_->RunSpawnTableByName(units_.get(), address_, table.c_str());
      // A table run frees the node straight away, unlike a template spawn, so the slot's pause is
      // what spaces out repeated runs.
      r.flags &= ~kNodeBusy;
    } else {
      r.flags &= ~kNodeBusy;
    }
    pending_.erase(pending_.begin() + static_cast<long>(i));
  }
}

// Builds a creature, dresses it and starts it on the path, and only then puts it in the unit list.
// Until that point the unique pointer owns it, so a failed step deletes it and the list never
// holds a half-built unit. An empty path name is refused first, which also covers a console
// command with no path.
bool MatchController::SpawnPathUnit(const char* pathName, const core::PackedName& zone, int32_t node) {
  if (!pathName || !pathName[0]) return false;
  world::Path* path = world::FindOrLoadPath(pathName, 1);
  if (!path) return false;
  const world::WorldServices& ws = world::GetWorldServices();
  for (int32_t i = 0; i < path->PointCount(); ++i) {
    world::PathPoint* p = path->GetPoint(i);
    if (p && p->EventLinks() && ws.clearEventLinkTargets) ws.clearEventLinkTargets(p->EventLinks());
  }
  auto unit = std::make_unique<PathCreature>();
  if (!DressUnit(*unit, kPathUnitLook, 0, core::Vec3(0.0f, 0.0f, 0.0f), core::Vec3(0.0f, 1.0f, 0.0f))) return false;
  if (!unit->StartOnPath(path, static_cast<int16_t>(address_), node, zone)) return false;
  unit.release()->AttachToList(units_.get());
  return true;
}

bool MatchController::SpawnUnit(const char* pathName, const core::PackedName& zone, const world::NamedRef* source) {
  // Without a source reference the node index is -1, so the unit starts with no node of this graph
  // behind it.
  const int32_t node = source && graph_ ? graph_->IndexOfNodeByRef(source) : -1;
  return gServices.spawnTemplate(*this, pathName, zone, node);
}

// Sends every subscriber the slots that are present and have a location. Nothing is sent when
// there are none.
void MatchController::BroadcastContents() {
  struct Record {
    int32_t slot;
    core::Vec3 position;
    int32_t location;
    int32_t node;
  };
  std::vector<Record> records;
  int32_t primaries = 0;
  // Primary records are collected before secondary ones, so a single count is enough to tell them
  // apart in the message.
  for (int pass = 0; pass < 2; ++pass) {
    const bool primary = pass == 0;
    for (int32_t i = 0; i < kMatchSlots; ++i) {
      const int32_t present = primary ? primaryPresent[i] : secondaryPresent[i];
      const world::ObjectHandle* location = primary ? primaryLocation[i].get() : secondaryLocation[i].get();
      if (present != 1 || !location) continue;
      const int32_t node = graph_ ? graph_->IndexOfNodeByRef(location->Parent()) : -1;
      records.push_back({i, primary ? primaryPosition[i] : secondaryPosition[i], location->Index(), node});
      if (primary) ++primaries;
    }
  }
  if (records.empty()) return;
  // The 9-bit length holds 20 records: more go out in further messages,
  // each with the primary count of its own part.
  for (const MatchSubscriber& sub : subscribers_) {
    if (sub.address == -1) continue;
    for (size_t from = 0; from < records.size(); from += kMaxContentsRecords) {
      const size_t n = std::min(records.size() - from, static_cast<size_t>(kMaxContentsRecords));
      // The primary count is cut to the part being sent. With 11 primaries and 11 secondaries, the
      // first message holds 20 records and 11 primaries; the second starts at 20, where 11 - 20 is
      // negative and becomes 0 of its 2 records.
      const int32_t p = std::max<int32_t>(0, std::min<int32_t>(primaries - static_cast<int32_t>(from), static_cast<int32_t>(n)));
      const int length = kContentsHeaderBytes + static_cast<int>(n) * kContentsRecordBytes;
      std::vector<uint8_t> m(static_cast<size_t>(length), 0);
      net::WriteNetMessageHeader(m.data(),
                                 {static_cast<net::NetAddress>(sub.address), length, net::kMsgSlotGroupContents, false});
      net::PutU16(m.data() + 4, static_cast<uint16_t>(sub.groupId & 0xFFFF));
      net::PutU16(m.data() + 8, static_cast<uint16_t>(n));
      net::PutU16(m.data() + 10, static_cast<uint16_t>(p));
      for (size_t r = 0; r < n; ++r) {
        const Record& rec = records[from + r];
        // The fields fill bytes 0 to 23 of a record: the slot in one byte, three unused bytes left
        // zero, three floats and two integers. OnContents reads records at the same offsets, so
        // the two must change together.
        uint8_t* o = m.data() + kContentsHeaderBytes + r * kContentsRecordBytes;
        o[0] = static_cast<uint8_t>(rec.slot);
        net::PutF32(o + 4, rec.position.x);
        net::PutF32(o + 8, rec.position.y);
        net::PutF32(o + 12, rec.position.z);
        net::PutI32(o + 16, rec.location);
        net::PutI32(o + 20, rec.node);
      }
      gServices.send(m);
    }
  }
}

// Builds a three-level reference: the handle with the object index, below the node, below the
// graph. Ids are computed from the outermost level inward, each after its parent has been set. A
// missing name becomes an empty one, so the result is never null.
std::unique_ptr<world::ObjectHandle> MatchController::MakeLocation(int32_t node, int32_t index) const {
  world::ZoneNode* entry = graph_ ? graph_->GetEntry(node) : nullptr;
  // The names come from one scratch area: each is copied before the next.
  const char* n = entry ? RefName(entry->Reference()) : nullptr;
  const std::string nodeName = n ? n : "";
  const char* g = graph_ ? RefName(graph_->OwnRef()) : nullptr;
  const std::string graphName = g ? g : "";
  auto handle = std::make_unique<world::ObjectHandle>(index);
  auto* area = new world::PathNamedRef(graphName.c_str());
  area->ComputeId();
  auto* part = new world::PathNamedRef(nodeName.c_str());
  part->SetParent(area, true);
  part->ComputeId();
  handle->SetParent(part, true);
  handle->ComputeId();
  return handle;
}

// Works in two passes. The first checks all the records and refuses the whole message on a bad
// slot or a position that is not finite; the second applies them. A bad last record therefore
// cannot leave the slots half updated.
void MatchController::OnContents(const uint8_t* m, int length) {
  const int n = static_cast<int16_t>(net::GetU16(m + 4));
  const int p = static_cast<int16_t>(net::GetU16(m + 6));
  const uint32_t mask = net::GetU32(m + 8);
  if (p <= 0 || p > kMatchSlots) return Refuse(net::kMsgSlotGroupContents, "bad primary count");
  if (n < p || n > kMaxReceivedRecords) return Refuse(net::kMsgSlotGroupContents, "bad record count");
  if (kContentsHeaderBytes + n * kContentsRecordBytes > length) return Refuse(net::kMsgSlotGroupContents, "too short");
  for (int r = 0; r < n; ++r) {
    const uint8_t* rec = m + kContentsHeaderBytes + r * kContentsRecordBytes;
    const float x = net::GetF32(rec + 4), y = net::GetF32(rec + 8), z = net::GetF32(rec + 12);
    if (rec[0] >= kMatchSlots || !Finite(x) || !Finite(y) || !Finite(z)) {
      return Refuse(net::kMsgSlotGroupContents, "bad record");
    }
  }
  for (int r = 0; r < n; ++r) {
    const uint8_t* rec = m + kContentsHeaderBytes + r * kContentsRecordBytes;
    const int s = rec[0];
    // The first p records are primary: with p = 2 and n = 3, records 0 and 1 fill primary slots
    // and record 2 a secondary one.
    const bool primary = r < p;
    int32_t* present = primary ? primaryPresent : secondaryPresent;
    // The mask goes by the record's place in the message, not by slot number: record 2 is tested
    // with bit value 4. A clear bit empties the slot, but leaves its old position and location in
    // place behind the present flag.
    if ((mask & (1u << r)) == 0) {
      present[s] = 0;
      continue;
    }
    const int32_t node = net::GetI32(rec + 20);
    // A node outside this graph skips only this record, and the slot keeps what it had.
    if (node < 0 || node >= NodeCount()) continue;
    present[s] = 1;
    (primary ? primaryPosition : secondaryPosition)[s] =
        core::Vec3(net::GetF32(rec + 4), net::GetF32(rec + 8), net::GetF32(rec + 12));
    (primary ? primaryLocation : secondaryLocation)[s] = MakeLocation(node, net::GetI32(rec + 16));
  }
}

// A known address only gets its group id replaced, so it is not sent the contents twice. A new one
// takes the first free entry, marked by -1; when the table is full the request is dropped without
// a log line.
void MatchController::OnSubscribe(const uint8_t* m) {
  const auto address = static_cast<int16_t>(net::GetU16(m + 4));
  const int32_t group = net::GetI32(m + 8);
  bool found = false;
  for (MatchSubscriber& s : subscribers_) {
    if (s.address == address) {
      s.groupId = group;
      found = true;
    }
  }
  if (found) return;
  for (MatchSubscriber& s : subscribers_) {
    if (s.address == -1) {
      s.address = address;
      s.groupId = group;
      return;
    }
  }
}

// Keeps the per-node counts that the defence pass spends its budget on. -1 stands for no node:
// from -1 to 4 only raises node 4, and from 4 to -1 only lowers it. A move onto the same node is
// ignored.
void MatchController::OnUnitMoved(const uint8_t* m) {
  const int32_t from = net::GetI32(m + 4);
  const int32_t to = net::GetI32(m + 8);
  if (from < -1 || from >= NodeCount() || to < -1 || to >= NodeCount() || from == to) return;
  // The counts stay within a byte: a stray message cannot wrap them.
  if (from != -1 && nodes_[static_cast<size_t>(from)].unitCount > 0) --nodes_[static_cast<size_t>(from)].unitCount;
  if (to != -1 && nodes_[static_cast<size_t>(to)].unitCount < 255) ++nodes_[static_cast<size_t>(to)].unitCount;
}

// Ends the controller's life. Units are saved first if bit 0 of the flags is set, since deleting
// the controller deletes the list that holds them. Nothing may touch the object after this
// returns, which is why HandleNetMessage returns directly.
void MatchController::OnRelease(const uint8_t* m) {
  const uint32_t flags = net::GetU32(m + 12);
  world::UnregisterWorldObject(address_);
  Log(Channel::kGame, Level::kInfo, "match controller %s released", Name() ? Name() : "");
  if (flags & 1u) {
    const world::ZoneServices& zs = world::GetZoneServices();
    SavePlayerUnits(zs.workingDirectory ? zs.workingDirectory() : "");
  }
  delete this;
}

// Checks the sender before the length, and the length before any field is read. State-changing
// messages are taken only from the local connection; spawn table runs are also taken from a peer
// when the debug flag is set. Other kinds are ignored without a log line.
void MatchController::HandleNetMessage(const uint8_t* m, int length, int connectionIndex) {
  if (!m || length < net::kNetHeaderBytes) return;
  const net::NetMessageHeader h = net::ReadNetMessageHeader(m);
  // The header's own length may be larger or smaller than what arrived. Taking the lesser keeps
  // reads inside both.
  const int available = std::min(length, h.length);
  const bool own = connectionIndex == gServices.localIndex();
  auto need = [&](int bytes) {
    if (available >= bytes) return true;
    Refuse(h.kind, "too short");
    return false;
  };
  switch (h.kind) {
    case net::kMsgUnload:
    case net::kMsgMovePlayerBetweenNodes:
    case net::kMsgSlotGroupRegisters:
    case net::kMsgSlotGroupContents:
    case net::kMsgClearItemFlag:
      if (!own) return Refuse(h.kind, "not from the host");
      break;
    case net::kMsgRunSpawnTableByName:
    case net::kMsgRunSpawnTableByIndex:
      if (!own && !core::DebugFlag()) return Refuse(h.kind, "console run from a peer");
      break;
    default:
      return;
  }
  switch (h.kind) {
    case net::kMsgUnload:
      if (need(kReleaseBytes)) OnRelease(m);
      return;
    case net::kMsgMovePlayerBetweenNodes:
      if (need(kMovedBytes)) OnUnitMoved(m);
      return;
    case net::kMsgSlotGroupRegisters:
      if (need(kSubscribeBytes)) OnSubscribe(m);
      return;
    case net::kMsgSlotGroupContents:
      if (need(kContentsHeaderBytes)) OnContents(m, available);
      return;
    case net::kMsgClearItemFlag:
      if (need(kRemovedBytes)) {
        // The counterpart of a template spawn in ProcessPending: clearing the flag lets the node
        // be queued again. The index is unsigned, so only the upper bound needs testing.
        const uint16_t k = net::GetU16(m + 4);
        if (k < NodeCount()) nodes_[k].flags &= ~kNodeBusy;
      }
      return;
    case net::kMsgRunSpawnTableByName:
      if (need(kRunByNameBytes) && home_) {
        const std::string name = Text(net::GetName(m + 4));
        home_->RunSpawnTableByName(units_.get(), address_, name.c_str());
      }
      return;
    case net::kMsgRunSpawnTableByIndex:
      if (need(kRunByIndexBytes) && home_) {
        const int32_t index = static_cast<int8_t>(m[4]);
        // -1 is let through to RunSpawnTable as a special value; other negative numbers and
        // indexes past the last table are refused.
        if (index != -1 && (index < 0 || index >= home_->SpawnTableCount())) {
          return Refuse(h.kind, "no such spawn table");
        }
        home_->RunSpawnTable(units_.get(), address_, index);
      }
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- unit files

bool MatchController::UnitFilePath(const char* directory, char* out, int size) const {
  if (!out || size <= 0) return false;
  out[0] = '\0';
  const char* name = Name();
  if (!directory || !name || !core::IsSafeLoadName(name)) return false;
  const int n = std::snprintf(out, static_cast<size_t>(size), kUnitFileFormat, directory, name);
  if (n < 0 || n >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// Writes each unit as its class id followed by its state, and closes the file with -1. Objects in
// the list that are not actors are skipped, as the loader would stop at them.
bool MatchController::SavePlayerUnits(const char* directory) {
  char path[kMaxUnitPath];
  if (!UnitFilePath(directory, path, sizeof path)) {
    Log(Channel::kGame, Level::kError, "match controller %s: no unit file name in %s", Name() ? Name() : "",
        directory ? directory : "");
    return false;
  }
  // Written beside the old file and renamed over it only when whole, so a
  // failed write keeps the units saved before.
  const std::string temporary = std::string(path) + ".new";
  core::Stream s;
  bool ok = s.OpenWrite(temporary.c_str());
  if (ok) {
    for (core::NamedNode* n = units_->FirstMember(); n; n = units_->MemberAfter(n)) {
      if (!core::ClassRegistry::IsKindOf(n, kActorClassId)) continue;
      auto* unit = static_cast<Actor*>(n);
      s.WriteInt(unit->GetClassInfo()->classId);
      unit->WriteState(s);
    }
    s.WriteInt(-1);
    ok = !s.Failed();
    // CloseWrite stands first so that the file is closed even after a failed write; the other way
    // round, the short-circuit would skip it.
    ok = s.CloseWrite() && ok;
  }
  platform::FileSystem& fs = platform::GetFileSystem();
  if (!ok || !fs.Rename(temporary.c_str(), path)) {
    fs.Remove(temporary.c_str());
    Log(Channel::kGame, Level::kError, "match controller %s: unit file %s could not be written", Name(), path);
    return false;
  }
  const world::ZoneServices& zs = world::GetZoneServices();
  if (zs.addSavedPlayer) zs.addSavedPlayer(core::PackedName::FromText(Name()));
  return true;
}

// Reads units until the -1 end mark or a failed read. Once the file is open the result is true
// even if a bad record cuts the reading short; the units read before it stay in the list.
bool MatchController::LoadPlayerUnits(const char* directory) {
  char path[kMaxUnitPath];
  if (!UnitFilePath(directory, path, sizeof path) || !platform::GetFileSystem().Exists(path)) {
    Log(Channel::kGame, Level::kWarn, "match controller %s: no unit file in %s", Name() ? Name() : "",
        directory ? directory : "");
    return false;
  }
  char prefix[core::kMaxLoadNameLength + 1];
  // Name() cannot be null here, because UnitFilePath has already refused a controller without a
  // name.
  std::snprintf(prefix, sizeof prefix, kRoutePrefixFormat, Name());
  core::Stream s;
  if (!s.OpenRead(path)) {
    Log(Channel::kGame, Level::kWarn, "match controller %s: unit file %s cannot be read", Name(), path);
    return false;
  }
  for (;;) {
    int32_t classId = -1;
    if (!s.ReadInt(&classId) || classId == -1) break;
    core::PersistentObject* made = core::ClassRegistry::Create(classId);
    if (!made || !core::ClassRegistry::IsKindOf(made, kActorClassId)) {
      // The records that follow cannot be found without this one's reader.
      Log(Channel::kGame, Level::kWarn, "match controller %s: unit file %s holds class %d, no unit; the rest is left",
          Name(), path, classId);
      delete made;
      break;
    }
    auto* unit = static_cast<Actor*>(made);
    if (unit->ReadState(s, static_cast<int16_t>(address_), prefix) != 1) {
      // The unit deleted itself; a refused record leaves the stream out of step.
      Log(Channel::kGame, Level::kWarn, "match controller %s: a unit of %s was refused; the rest is left", Name(), path);
      break;
    }
    // Last in the list: a save writes them back in the order read.
    unit->MoveToList(units_.get());
  }
  return true;
}

// ---------------------------------------------------------------- module

void AttachToOwnerMatch(world::PlacedObject* object) {
  if (!core::ClassRegistry::IsKindOf(object, kActorClassId)) return;
  auto* actor = static_cast<Actor*>(object);
  if (world::Zone* zone = actor->GetZone()) {
    actor->zoneName = zone->GetNameId();
    // The actor may already be on some other list, so it is removed from the zone only if it is
    // still among the zone's members.
    if (actor->List() == zone->GetMemberList()) world::RemoveMember(zone, actor);
  }
  actor->SetZone(nullptr);
  MatchController* controller = nullptr;
  if (actor->ownerAddress != -1) {
    core::PersistentObject* o = world::FindWorldObject(static_cast<uint16_t>(actor->ownerAddress));
    if (core::ClassRegistry::IsExactly(o, world::kMatchControllerClassId)) controller = static_cast<MatchController*>(o);
  } else {
    Log(Channel::kGame, Level::kWarn, "a %s without a match leaves its zone and is dropped", actor->ClassName());
  }
  if (controller) {
    actor->AttachToList(controller->Units());
    return;
  }
  // The actor may be inside its own update (a crossing): it goes next frame.
  actor->AttachToList(core::DefaultObjectList(core::kListPendingDelete));
}

// Expects a controller name, a zone name and a path. The path is everything after the second word,
// so it may contain spaces. The controller must have a network address and also be in this
// program's own list.
void SpawnPlayerUnitCommand(const char* text) {
  if (!text) return;
  char controller[64] = {};
  char zone[64] = {};
  int used = 0;
  if (std::sscanf(text, " %63s %63s %n", controller, zone, &used) < 2) return;
  const char* path = text + used;
  const core::PackedName name = core::PackedName::FromText(controller);
  if (net::LookupNameAddress(name) == net::kNoAddress) return;
  core::NamedNode* n = MatchControllerList()->FindByName(controller);
  if (!core::ClassRegistry::IsExactly(n, world::kMatchControllerClassId)) return;
  static_cast<MatchController*>(n)->SpawnUnit(path, core::PackedName::FromText(zone), nullptr);
}

// Sends a table name to the controller that owns the actor, which looks it up in HandleNetMessage.
// The name travels packed, in the bytes after the header, so it is limited to eight characters.
void SendRunSpawnTable(core::PersistentObject* object, const char* tableName) {
  if (!core::ClassRegistry::IsKindOf(object, kActorClassId) || !tableName) return;
  uint8_t m[kRunByNameBytes] = {};
  net::WriteNetMessageHeader(
      m, {static_cast<net::NetAddress>(static_cast<Actor*>(object)->ownerAddress), kRunByNameBytes,
          net::kMsgRunSpawnTableByName, false});
  net::PutName(m + 4, core::PackedName::FromText(tableName));
  gServices.send(std::span<const uint8_t>(m, sizeof m));
}

// The first word names a territory node and the rest of the text its table. The node name also
// gives the network address to send to, as a controller is named after its territory.
void SendRunSpawnTableByIndex(const char* text) {
  if (!text) return;
  char nodeName[64] = {};
  int used = 0;
  if (std::sscanf(text, " %63s %n", nodeName, &used) < 1) return;
  const char* table = text + used;
  world::ZoneGraph* root = world::GetRootZoneGraph();
  world::ZoneNode* node = root ? root->FindNodeMatching(nodeName) : nullptr;
  if (!core::ClassRegistry::IsKindOf(node, world::kSpawnZoneNodeClassId)) return;
  const int32_t index = static_cast<world::SpawnZoneNode*>(node)->FindSpawnTable(table);
  const net::NetAddress to = net::LookupNameAddress(core::PackedName::FromText(nodeName));
  if (to == net::kNoAddress) return;
  uint8_t m[kRunByIndexBytes] = {};
  net::WriteNetMessageHeader(m, {to, kRunByIndexBytes, net::kMsgRunSpawnTableByIndex, false});
  // The index travels as one signed byte, which is how HandleNetMessage reads it back, so -1
  // arrives as -1 and the highest index that can be sent is 127.
  m[4] = static_cast<uint8_t>(static_cast<int8_t>(index));
  gServices.send(std::span<const uint8_t>(m, sizeof m));
}

namespace {

// Reports 1 whatever Start found. The object is not kept here: Start registers it under its
// address, and a release message deletes it.
int CreateController(const core::PackedName& name, net::NetAddress address) {
  auto* c = new MatchController();
  c->Start(address, name);
  return 1;
}

void UpdateController(core::PersistentObject* o, int ms, float seconds) {
  if (core::ClassRegistry::IsExactly(o, world::kMatchControllerClassId)) static_cast<MatchController*>(o)->Update(ms, seconds);
}

void ControllerMessage(core::PersistentObject* o, const uint8_t* m, int length, int connectionIndex) {
  if (core::ClassRegistry::IsExactly(o, world::kMatchControllerClassId)) {
    static_cast<MatchController*>(o)->HandleNetMessage(m, length, connectionIndex);
  }
}

void (*gOtherSave)(net::NetAddress, const char*) = nullptr;

// Saves the object at an address if it is a controller and passes anything else to the saver that
// was installed before.
void SaveControllerOrOther(net::NetAddress address, const char* directory) {
  core::PersistentObject* o = world::FindWorldObject(address);
  if (core::ClassRegistry::IsExactly(o, world::kMatchControllerClassId)) {
    static_cast<MatchController*>(o)->SavePlayerUnits(directory);
  } else if (gOtherSave) {
    gOtherSave(address, directory);
  }
}

}  // namespace

// Each service table is fetched, changed in a few entries and set again, so entries installed by
// other modules survive. Setting a freshly built table would wipe them.
void InstallMatchServices() {
  LoadNodeBudgetSetting();
  net::SessionServices s = net::GetSessionServices();
  s.createMatchController = &CreateController;
  // Installed again by every start of the game: the saver it wraps is the
  // one before the first install, never itself (which would call itself
  // for ever on the first object that is no controller).
  if (s.saveWorldObject != &SaveControllerOrOther) {
    gOtherSave = s.saveWorldObject;
    s.saveWorldObject = &SaveControllerOrOther;
  }
  net::SetSessionServices(s);
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  w.updateMatchController = &UpdateController;
  w.matchControllerMessage = &ControllerMessage;
  world::SetWorldUpdateServices(w);
  world::ZoneNetServices z = world::GetZoneNetServices();
  z.attachToOwnerMatch = &AttachToOwnerMatch;
  world::SetZoneNetServices(z);
  CommandServices c = GetCommandServices();
  c.sendRunSpawnTable = &SendRunSpawnTable;
  c.sendRunSpawnTableByIndex = &SendRunSpawnTableByIndex;
  c.spawnPlayerUnit = &SpawnPlayerUnitCommand;
  SetCommandServices(c);
}

}  // namespace game
