// The replica table, the flips and updates of the client object list, and
// the PackedPosition codec.
#include "net/replica.h"

#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/pair_hash_map.h"

namespace net {

namespace {

ReplicaFactory gFactories[5] = {};
EffectReceiver gEffectReceiver = nullptr;
core::PairHashMap* gTable = nullptr;
int32_t gCount = 0;
// Ids of the replicas in the client object list, for the exact-class walks.
bool IsReplicaClass(const core::PersistentObject* o) {
  for (int32_t id : {kNetEffectBClassId, kNetAvatarClassId, kBeamClassId, kNetReplicaClassId, kNetEffectClassId,
                     kNetEffectCClassId}) {
    if (core::ClassRegistry::IsExactly(o, id)) return true;
  }
  return false;
}

core::ObjectList* gClientObjects = nullptr;

core::ObjectList* ClientObjects() { return ClientObjectList(); }

core::PairHashMap* Table() {
  if (!gTable) gTable = new core::PairHashMap(8);
  return gTable;
}

}  // namespace

core::Vec3 DecodePackedPosition(const uint8_t b[kPackedPositionSize]) {
  const uint32_t x = static_cast<uint32_t>(b[0]) << 11 | static_cast<uint32_t>(b[1]) << 3 | b[2] >> 5;
  const uint32_t y = static_cast<uint32_t>(b[2] & 31) << 14 | static_cast<uint32_t>(b[3]) << 6 | b[4] >> 2;
  const uint32_t z = static_cast<uint32_t>(b[4] & 3) << 16 | static_cast<uint32_t>(b[5]) << 8 | b[6];
  return core::Vec3(static_cast<float>(x) / 32.0f - 8196.0f, static_cast<float>(y) / 32.0f - 8196.0f,
                    static_cast<float>(z) / 32.0f - 512.0f);
}

void EncodePackedPosition(const core::Vec3& position, uint8_t out[kPackedPositionSize]) {
  auto code = [](float v, float offset, uint32_t max) {
    const float f = std::round((v + offset) * 32.0f);
    if (!(f > 0.0f)) return 0u;
    return f >= static_cast<float>(max) ? max : static_cast<uint32_t>(f);
  };
  const uint32_t x = code(position.x, 8196.0f, (1u << 19) - 1);
  const uint32_t y = code(position.y, 8196.0f, (1u << 19) - 1);
  const uint32_t z = code(position.z, 512.0f, (1u << 18) - 1);
  out[0] = static_cast<uint8_t>(x >> 11);
  out[1] = static_cast<uint8_t>(x >> 3);
  out[2] = static_cast<uint8_t>((x & 7) << 5 | y >> 14);
  out[3] = static_cast<uint8_t>(y >> 6);
  out[4] = static_cast<uint8_t>((y & 63) << 2 | z >> 16);
  out[5] = static_cast<uint8_t>(z >> 8);
  out[6] = static_cast<uint8_t>(z);
}

core::ObjectList* ClientObjectList() {
  if (!gClientObjects) gClientObjects = new core::ObjectList();
  return gClientObjects;
}

void SetReplicaFactory(int descriptionKind, ReplicaFactory factory) {
  if (descriptionKind >= 25 && descriptionKind <= 29) gFactories[descriptionKind - 25] = factory;
}
ReplicaFactory GetReplicaFactory(int descriptionKind) {
  return descriptionKind >= 25 && descriptionKind <= 29 ? gFactories[descriptionKind - 25] : nullptr;
}

void SetEffectReceiver(EffectReceiver receiver) { gEffectReceiver = receiver; }
EffectReceiver GetEffectReceiver() { return gEffectReceiver; }

Replica* FindReplica(int32_t id) { return gTable ? static_cast<Replica*>(gTable->Find(id, 0)) : nullptr; }

void InsertReplica(Replica* replica) {
  const int32_t id = replica->ReplicaId();
  if (Replica* old = static_cast<Replica*>(Table()->Remove(id, 0))) {
    --gCount;
    delete old;
  }
  Table()->Insert(replica, id, 0);
  ++gCount;
  replica->AttachToList(ClientObjects());
}

void RemoveReplica(int32_t id) {
  if (!gTable) return;
  Replica* r = static_cast<Replica*>(gTable->Remove(id, 0));
  if (!r) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "replica %d to remove is not in the table", id);
    return;
  }
  --gCount;
  delete r;
}

void ClearReplicaTable() {
  core::ObjectList* list = gClientObjects;
  if (list && gTable) {
    for (core::NamedNode* n = list->FirstMember(); n;) {
      core::NamedNode* next = list->MemberAfter(n);
      if (IsReplicaClass(n)) {
        auto* r = static_cast<Replica*>(n);
        if (gTable->Find(r->ReplicaId(), 0) == r) gTable->Remove(r->ReplicaId(), 0);
        delete r;
      }
      n = next;
    }
  }
  delete gTable;
  gTable = nullptr;
  gCount = 0;
}

void ShutdownReplicas() {
  ClearReplicaTable();
  delete gClientObjects;
  gClientObjects = nullptr;
}

int32_t ReplicaCount() { return gCount; }

void FlipReplicaStates() {
  core::ObjectList* list = ClientObjects();
  if (!list) return;
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    if (IsReplicaClass(n)) static_cast<Replica*>(n)->FlipState();
  }
}

void UpdateReplicas(int32_t ms) {
  core::ObjectList* list = ClientObjects();
  if (!list) return;
  for (core::NamedNode* n = list->FirstMember(); n;) {
    // The update may delete its replica.
    core::NamedNode* next = list->MemberAfter(n);
    if (IsReplicaClass(n)) static_cast<Replica*>(n)->UpdateReplica(ms);
    n = next;
  }
}

}  // namespace net
