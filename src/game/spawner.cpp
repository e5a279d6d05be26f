// Spawners and their zone part.
#include "game/spawner.h"

#include <cmath>
#include <cstdio>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "core/trace.h"
#include "game/class_ids.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"
#include "game/prop.h"
#include "world/detail/stream_io.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace game {

// Places props in zones and keeps track of whether they have been taken. A zone part loads and
// saves a spawner, binds it to its zone and, in a networked zone, puts it in the waiting list that
// UpdateSpawners walks. Update moves the spawner through its states and calls TrySpawn until that
// reports the spawn as settled, then moves it to the other list. The prop and the spawner point at
// each other, so both sides are unlinked through the destructor and the installed hooks. One
// global flag gates the spawners that have a condition.
IMPLEMENT_PERSISTENT_CLASS(Spawner, core::NamedNode, kSpawnerClassId);
IMPLEMENT_PERSISTENT_CLASS(SpawnerRef, world::ObjectRef, kSpawnerRefClassId);

namespace io = world::detail;

namespace {

int32_t gConditionalSpawns = 0;

bool Finite(float f) { return std::isfinite(f); }

void WriteText(core::Stream& s, const std::string& text, bool present) { s.WriteString(present ? text.c_str() : nullptr); }

}  // namespace

void EnableConditionalSpawns() { gConditionalSpawns = 1; }
// Only the exact value 1 counts as on, so SetConditionalSpawns(2) leaves conditional spawners
// waiting just as 0 does.
bool ConditionalSpawnsEnabled() { return gConditionalSpawns == 1; }
void SetConditionalSpawns(int32_t on) { gConditionalSpawns = on; }

// Constructing a spawner switches the global flag on again, so a SetConditionalSpawns(0) made
// earlier does not outlast the next construction.
Spawner::Spawner() : core::NamedNode(false) { gConditionalSpawns = 1; }

Spawner::~Spawner() {
  // The back pointer is cleared only if it still names this spawner; a prop since bound to another
  // one keeps that link.
  if (prop && prop->GetSpawner() == this) prop->SetSpawner(nullptr);
}

bool Spawner::Load(core::Stream& s) {
  if (!core::NamedNode::Load(s)) return false;
  if (!io::ReadStr(s, &firstText, &hasFirstText) || !io::ReadVec(s, &position) || !io::ReadF32(s, &yaw) ||
      !io::ReadF32(s, &pitch) || !io::ReadF32(s, &roll)) {
    return false;
  }
  bool hasTemplate = false;
  if (!io::ReadStr(s, &templateName, &hasTemplate) || !io::ReadStr(s, &conditionName, &hasCondition) ||
      !io::ReadStr(s, &secondText, &hasSecondText) || !io::ReadStr(s, &thirdText, &hasThirdText) ||
      !io::ReadF32(s, &delay)) {
    return false;
  }
  // Reset first, so that loading an older stream into a used object does not keep its previous
  // counter.
  hasCounter = false;
  counterName.clear();
  if (io::StreamVersion(s) >= kSpawnerCounterVersion && !io::ReadStr(s, &counterName, &hasCounter)) return false;
  // The stream is marked failed as well, so the caller sees the refusal in the stream state and
  // not just in the return value.
  if (!Finite(position.x) || !Finite(position.y) || !Finite(position.z) || !Finite(yaw) || !Finite(pitch) ||
      !Finite(roll) || !Finite(delay)) {
    core::Log(core::Channel::kGame, core::Level::kError, "spawner %s in %s: numbers not finite", Name() ? Name() : "",
              s.Name());
    s.SetFailed();
    return false;
  }
  state = kSpawnerNew;
  delayTimer = 0.0f;
  return io::StreamGood(s);
}

bool Spawner::Save(core::Stream& s) {
  // The order of the writes must match the order of the reads in Load.
  if (!core::NamedNode::Save(s)) return false;
  WriteText(s, firstText, hasFirstText);
  io::WriteVec(s, position);
  io::WriteF32(s, yaw);
  io::WriteF32(s, pitch);
  io::WriteF32(s, roll);
  WriteText(s, templateName, !templateName.empty());
  WriteText(s, conditionName, hasCondition);
  WriteText(s, secondText, hasSecondText);
  WriteText(s, thirdText, hasThirdText);
  io::WriteF32(s, delay);
  WriteText(s, counterName, hasCounter);
  return io::StreamGood(s);
}

void Spawner::Update(int32_t, float dt) {
  // The text is cut to fit the 48-byte member; it is built first because the trace scope is given
  // that buffer.
  std::snprintf(traceName_, sizeof traceName_, "Spawner %s:%d", zone && zone->Name() ? zone->Name() : "-",
                traceIndex);
  core::TraceScope trace(traceName_);
  if (state == kSpawnerNew) {
    // Not a lost frame: the test below sees the ready state in this same call.
    state = kSpawnerReady;
  } else if (state == kSpawnerDelay) {
    // A dt that is not finite is skipped, since adding it would spoil the timer for good. With the
    // default delay of 60 and a dt of 0.5, the spawner becomes ready on the 120th update.
    if (Finite(dt)) delayTimer += dt;
    if (delayTimer >= delay) state = kSpawnerReady;
  } else if (state == kSpawnerOff) {
    return;
  }
  if (state == kSpawnerReady && TrySpawn()) {
    MoveToList(core::DefaultObjectList(core::kListSpawnerRefs));
    state = kSpawnerSpawned;
  }
}

bool Spawner::TrySpawn() {
  if (hasCondition) {
    if (gConditionalSpawns != 1) return false;
    GameVariable* v = GetGameVariable(conditionName.c_str());
    if (!v || v->GetValue() == 0) return false;
  }
  // A prop taken in a restored game stays taken, whether or not the
  // spawner waits for a condition.
  if (taken == 1) {
    // The mark is used up once: the spawn counts as done with no prop made.
    taken = 0;
    return true;
  }
  Prop* made = CreatePropAtRest(templateName.c_str(), position, yaw, pitch, roll, core::Vec3(0.0f, 0.0f, 1.0f), 0.0f,
                                zone);
  if (made) {
    made->SetSpawner(this);
    prop = made;
  }
  return true;
}

void Spawner::OnPropGone() {
  if (hasCounter) SetGameVariable(counterName.c_str(), ReadGameVariable(counterName.c_str()) - 1);
  state = kSpawnerPropGone;
}

void Spawner::ForgetProp(Prop* p) {
  // A late call about an earlier prop must not clear the pointer to the current one.
  if (prop == p) prop = nullptr;
}

// ---------------------------------------------------------------- the part

Spawner* SpawnerRef::GetSpawner() const {
  core::NamedNode* o = Object();
  return core::ClassRegistry::IsKindOf(o, kSpawnerClassId) ? static_cast<Spawner*>(o) : nullptr;
}

void SpawnerRef::Start(world::Zone* zone, int32_t) {
  if (Spawner* s = GetSpawner()) {
    s->zone = zone;
    s->traceIndex = -1;
  }
}

void SpawnerRef::Enter(world::Zone* zone) {
  Spawner* s = GetSpawner();
  if (s && zone && zone->IsNetworked()) s->MoveToList(core::DefaultObjectList(core::kListSpawners));
}

void SpawnerRef::WriteState(core::Stream& stream) {
  Spawner* s = GetSpawner();
  stream.WriteInt(s && s->prop ? 1 : 0);
}

void SpawnerRef::ReadState(core::Stream& stream) {
  // Starts as present, and only a stored 0 goes on to mark the prop as taken.
  int32_t present = 1;
  if (!stream.ReadInt(&present)) return;
  Spawner* s = GetSpawner();
  if (!s || present != 0) return;
  s->taken = 1;
  if (Prop* p = s->prop) p->RemoveFromWorld();
  s->prop = nullptr;
}

// ---------------------------------------------------------------- module

void UpdateSpawners(int32_t ms, float dt) {
  core::ObjectList* list = core::DefaultObjectList(core::kListSpawners);
  if (!list) return;
  list->Lock();
  core::NamedNode* n = list->FirstMember();
  while (n) {
    // Fetched before the update, because a finished spawn moves n to another list and its
    // successor here would be lost.
    core::NamedNode* next = list->MemberAfter(n);
    if (core::ClassRegistry::IsKindOf(n, kSpawnerClassId)) {
      list->Unlock();
      static_cast<Spawner*>(n)->Update(ms, dt);
      list->Lock();
    }
    n = next;
  }
  list->Unlock();
}

void InstallSpawnerServices() {
  PropSpawnerHooks hooks;
  hooks.onPropGone = [](Spawner* s, Prop*) { s->OnPropGone(); };
  hooks.forgetProp = [](Spawner* s, Prop* p) { s->ForgetProp(p); };
  SetPropSpawnerHooks(hooks);
  // The current table is read, changed and written back so that the entries set by others survive.
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  w.updateSpawners = [](int ms, float dt) { UpdateSpawners(ms, dt); };
  world::SetWorldUpdateServices(w);
  CommandServices c = GetCommandServices();
  c.enableConditionalSpawns = &EnableConditionalSpawns;
  SetCommandServices(c);
}

}  // namespace game
