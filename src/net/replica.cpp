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
ReplicaFactory gAvatarFactory = nullptr;
Replica* gOwnAvatar = nullptr;
EffectReceiver gEffectReceiver = nullptr;
core::PairHashMap* gTable = nullptr;
// Kept in step with gTable by hand: each insert, removal and clear must adjust it too.
int32_t gCount = 0;
// Ids of the replicas in the client object list, for the exact-class walks.
bool IsReplicaClass(const core::PersistentObject* o) {
  // The casts to Replica in the list walks rest on this test, so each id here must belong to a
  // class derived from Replica. Objects of a class not listed are passed over by the flip, update
  // and clear walks.
  for (int32_t id : {kNetEffectBClassId, kNetAvatarClassId, kBeamClassId, kNetReplicaClassId, kNetEffectClassId,
                     kNetEffectCClassId}) {
    if (core::ClassRegistry::IsExactly(o, id)) return true;
  }
  return false;
}

core::ObjectList* gClientObjects = nullptr;

core::ObjectList* ClientObjects() { return ClientObjectList(); }

core::PairHashMap* Table() {
  // Only InsertReplica comes through here; lookups and removals test gTable directly and so never
  // create the table.
  if (!gTable) gTable = new core::PairHashMap(8);
  return gTable;
}

}  // namespace

core::Vec3 DecodePackedPosition(const uint8_t b[kPackedPositionSize]) {
  // x takes b[0], b[1] and the top 3 bits of b[2]. With b[0] = 128, b[1] = 16 and those bits zero,
  // the raw value is 262144 + 128 = 262272, and 262272 / 32 - 8196 gives 0.
  const uint32_t x = static_cast<uint32_t>(b[0]) << 11 | static_cast<uint32_t>(b[1]) << 3 | b[2] >> 5;
  const uint32_t y = static_cast<uint32_t>(b[2] & 31) << 14 | static_cast<uint32_t>(b[3]) << 6 | b[4] >> 2;
  const uint32_t z = static_cast<uint32_t>(b[4] & 3) << 16 | static_cast<uint32_t>(b[5]) << 8 | b[6];
  return core::Vec3(static_cast<float>(x) / 32.0f - 8196.0f, static_cast<float>(y) / 32.0f - 8196.0f,
                    static_cast<float>(z) / 32.0f - 512.0f);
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
  // The older replica leaves the table before it is deleted, and the count drops by one and rises
  // again, so a replacement leaves it unchanged. The replica passed in must not be the one already
  // stored, since that one is deleted here.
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
      // The successor is read first because n may be deleted below.
      core::NamedNode* next = list->MemberAfter(n);
      if (IsReplicaClass(n) && n != gOwnAvatar) {
        auto* r = static_cast<Replica*>(n);
        // The entry is dropped only if it is this very replica; another object stored under the
        // same id keeps its place.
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

void SetOwnAvatarFactory(ReplicaFactory factory) { gAvatarFactory = factory; }

// The avatar joins the client object list but not the table, so it is not counted. Without a
// factory, or when one exists, nothing happens.
void CreateOwnAvatar() {
  if (gOwnAvatar || !gAvatarFactory) return;
  gOwnAvatar = gAvatarFactory();
  gOwnAvatar->AttachToList(ClientObjectList());
}

Replica* GetOwnAvatar() { return gOwnAvatar; }

void ShutdownReplicas() {
  // ClearReplicaTable skips the own avatar, so it is deleted here; the list goes last because the
  // clearing walks it.
  delete gOwnAvatar;
  gOwnAvatar = nullptr;
  ClearReplicaTable();
  delete gClientObjects;
  gClientObjects = nullptr;
}

int32_t ReplicaCount() { return gCount; }

void FlipReplicaStates() {
  core::ObjectList* list = ClientObjects();
  if (!list) return;
  // The successor is read after the flip, so FlipState must not delete its replica.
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
