// The actor's view state, description and unit record.
#include "game/actor_replication.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/loader.h"
#include "core/log.h"
#include "core/stream.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace game {

using core::Channel;
using core::Level;
using core::Log;

// Turns actor fields into network bytes and archive records, and turns the records back.
// StepSendCountdown paces the sending: at -5 with ms 16 it gives 39, while -100 gives -56 and
// stays due, since one call adds one interval. PackActorViewState makes the view bytes, and
// BuildActorDescription runs it first as a trial. WriteUnitRecord and ReadUnitRecord must keep the
// same field order; ResolveUnitRoute then takes the record's route handle to a node.
int32_t StepSendCountdown(int32_t countdown, int32_t ms) {
  if (countdown < 0) countdown += kActorSendIntervalMs;
  return countdown - ms;
}

bool PackActorViewState(const ActorView& v, uint8_t out[net::kViewStateBytes]) {
  net::ViewStateFields f;
  f.position = v.position;
  f.yaw = v.angles[0];
  // Minus zero also counts as 0 here. A nonzero second angle is itself not sent: angles 90, 5, 45
  // put 45 in f.second, while 90, 0, 45 put 0 there and set bit6.
  if (v.angles[1] == 0.0f) {
    f.second = 0.0f;
    f.bit6 = true;
  } else {
    f.second = v.angles[2];
  }
  f.sequence = v.sequence;
  f.frame = v.frame;
  if (!net::PackViewState(f, out)) {
    net::LogRefusedRecord("actor view state");
    return false;
  }
  return true;
}

bool BuildActorDescription(const ActorLook& look, const ActorView& view, uint32_t netId, uint16_t value,
                           uint8_t out[net::kDescribeCompactSpriteBytes]) {
  if (!look.setName) {
    Log(Channel::kGame, Level::kWarn, "actor %u: no sprite set, not described", netId);
    return false;
  }
  net::CompactSpriteDescription d;
  d.look.SetName(look.setName);
  d.look.heightScale = look.heightScale;
  d.look.widthScale = look.widthScale;
  d.look.texelScale = look.alpha;
  d.look.spriteFlags = look.lookWord;
  // The flag is inverted: an unmarked actor sends 0, any other sends 1.
  d.radarMark = look.unmarked ? 0 : 1;
  d.lifetime = net::kForeverLifetime;
  // These bytes are thrown away. The call only finds out, and logs, whether the view can be
  // encoded before the description is built.
  uint8_t packed[net::kViewStateBytes];
  if (!PackActorViewState(view, packed)) return false;
  // The builder packs the view again from fields: give it the same ones.
  d.view.position = view.position;
  d.view.yaw = view.angles[0];
  // This must stay the same zero test as in PackActorViewState, or the trial above would check
  // other values than those sent.
  d.view.bit6 = view.angles[1] == 0.0f;
  d.view.second = d.view.bit6 ? 0.0f : view.angles[2];
  d.view.sequence = view.sequence;
  d.view.frame = view.frame;
  return net::BuildCompactSpriteDescription(d, netId, value, out);
}

// ------------------------------------------------------------- unit record

UnitRecord::UnitRecord() = default;
// Defined here because the header only forward-declares ObjectHandle, and unique_ptr needs the
// complete type to delete it.
UnitRecord::~UnitRecord() = default;
UnitRecord::UnitRecord(UnitRecord&&) noexcept = default;
UnitRecord& UnitRecord::operator=(UnitRecord&&) noexcept = default;

// Missing values are logged and replaced so that the layout stays readable. The result tells only
// whether the stream failed: a unit without a route node still returns true.
bool WriteUnitRecord(core::Stream& s, const core::Vec3& feet, const core::Vec3& facing, const char* look,
                     world::NamedRef* routeNode, bool hasPatrol, int32_t patrolIndex, const char* patrolPath,
                     const core::PackedName& zone) {
  s.WriteVector(feet);
  s.WriteVector(facing);
  if (!look) {
    Log(Channel::kGame, Level::kWarn, "unit without a look is written as %s", kDefaultUnitLook);
    look = kDefaultUnitLook;
  }
  s.WriteString(look);
  if (routeNode) {
    s.WriteByte(1);
    routeNode->WriteBody(s);
  } else {
    Log(Channel::kGame, Level::kWarn, "unit without a route node: it cannot be read back");
    s.WriteByte(0);
  }
  s.WriteByte(hasPatrol ? 1 : 0);
  if (hasPatrol) {
    s.WriteInt(patrolIndex);
    // A null path is written as empty text, because the reader expects a string whenever the
    // patrol byte is 1.
    s.WriteString(patrolPath ? patrolPath : "");
  }
  zone.Write(s);
  return !s.Failed();
}

// The out record is filled for kRead and kRefused and left untouched for kBroken.
UnitReadResult ReadUnitRecord(core::Stream& s, UnitRecord* out) {
  UnitRecord r;
  // Holds the first reason found; each later check tests it, so an earlier reason is not
  // overwritten.
  const char* refusal = nullptr;
  // A read that finds no data at a clean end leaves the stream's flag as it
  // is: every field's own result counts. A string read is false for the
  // empty text too, so only a false one at the end of the data is a cut.
  bool cut = false;
  auto number = [&](bool got) { cut = cut || !got || s.Failed(); };
  auto text = [&](bool got) { cut = cut || s.Failed() || (!got && s.AtEnd()); };
  number(s.ReadVector(&r.feet));
  number(s.ReadVector(&r.facing));
  text(s.ReadStdString(&r.look));
  uint8_t flag = 0;
  number(s.ReadByte(&flag));
  // Stops before the branch, since without a good flag byte it is unknown whether a route body
  // follows.
  if (cut) return UnitReadResult::kBroken;
  if (flag == 1) {
    r.hasRoute = true;
    r.route = std::make_unique<world::ObjectHandle>();
    number(r.route->ReadBody(s));
  } else {
    // The record goes on: its patrol and zone fields are still read.
    refusal = flag == 0 ? "no route node" : "a bad route flag";
  }
  // Cleared so that a failed read cannot leave the route's 1 here and start the patrol branch.
  flag = 0;
  number(s.ReadByte(&flag));
  if (flag == 1) {
    r.hasPatrol = true;
    number(s.ReadInt(&r.patrolIndex));
    text(s.ReadStdString(&r.patrolPath));
    if (!refusal && !core::IsSafeLoadName(r.patrolPath.c_str())) refusal = "a patrol path name that is not a safe name";
    if (!refusal && r.patrolIndex < 0) refusal = "a patrol index below 0";
  } else if (flag != 0 && !refusal) {
    refusal = "a bad patrol flag";
  }
  number(r.zone.Read(s));
  // A cut outranks a refusal: the fields are incomplete and the stream is not at the next record.
  if (cut) {
    Log(Channel::kGame, Level::kWarn, "unit record cut short");
    return UnitReadResult::kBroken;
  }
  if (!refusal && !core::IsSafeLoadName(r.look.c_str())) refusal = "a look that is not a safe name";
  if (!refusal && !(std::isfinite(r.feet.x) && std::isfinite(r.feet.y) && std::isfinite(r.feet.z) &&
                    std::isfinite(r.facing.x) && std::isfinite(r.facing.y) && std::isfinite(r.facing.z))) {
    refusal = "a position or facing that is not finite";
  }
  *out = std::move(r);
  if (refusal) {
    Log(Channel::kGame, Level::kWarn, "unit record refused: %s", refusal);
    return UnitReadResult::kRefused;
  }
  return UnitReadResult::kRead;
}

// A record without a route gives null with no log line; only a handle that fails to resolve is
// logged.
world::ZoneNode* ResolveUnitRoute(const UnitRecord& record) {
  if (!record.route) return nullptr;
  world::ZoneNode* node = record.route->ResolveNode(nullptr);
  if (!node) Log(Channel::kGame, Level::kWarn, "unit's route node %d does not resolve", record.route->Index());
  return node;
}

bool FormatPatrolResourceName(const char* prefix, const char* pathName, char* out, int size) {
  if (!out || size <= 0) return false;
  out[0] = 0;
  if (!prefix || !core::IsSafeLoadName(pathName)) return false;
  // A unit record carries the loaded path's name, which already has the
  // prefix: a unit written and read back again keeps its path.
  const size_t prefixLength = std::strlen(prefix);
  // The index is in range because strncmp has already matched prefixLength characters. With prefix
  // "ab", "ab_x" stays as it is, but "abc_x" becomes "ab_abc_x", since the character after the
  // prefix is not '_'.
  const bool prefixed = prefixLength > 0 && std::strncmp(pathName, prefix, prefixLength) == 0 &&
                        pathName[prefixLength] == '_';
  const int n = prefixed ? std::snprintf(out, static_cast<size_t>(size), "%s", pathName)
                         : std::snprintf(out, static_cast<size_t>(size), "%s_%s", prefix, pathName);
  // snprintf returns the full length it wanted, so n equal to size already means a lost character:
  // size 8 holds 7 characters. The joined name is checked again because the prefix was not checked
  // alone.
  if (n < 0 || n >= size || !core::IsSafeLoadName(out)) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace game
