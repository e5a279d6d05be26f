// Placement records: their stored form.
#include "world/placement.h"

#include "core/class_registry.h"
#include "core/stream.h"
#include "world/class_ids.h"

namespace world {

// Reads and writes placement records in one fixed order that loading and saving must share: both
// end points, both reference bodies, then the integer.
IMPLEMENT_PERSISTENT_CLASS(PlacementBase, core::PersistentObject, kPlacementBaseClassId);
IMPLEMENT_PERSISTENT_CLASS(Placement, PlacementBase, kPlacementClassId);

bool Placement::LoadPointsAndRefs(core::Stream& s) {
  if (!s.ReadVector(&endA_) || !s.ReadVector(&endB_)) return false;
  auto* a = new ObjectHandle();
  // Owned before its body is read, so a failed read leaves nothing to free by hand. A reference
  // set earlier is released here.
  refA_.reset(a);
  if (!a->ReadBody(s)) return false;
  auto* b = new ObjectHandle();
  refB_.reset(b);
  return b->ReadBody(s);
}

bool Placement::Load(core::Stream& s) {
  if (!LoadPointsAndRefs(s)) return false;
  s.ReadInt(&value_);
  return !s.Failed();
}

bool Placement::Save(core::Stream& s) {
  s.WriteVector(endA_);
  s.WriteVector(endB_);
  for (NamedRef* ref : {refA_.get(), refB_.get()}) {
    if (!ref || !core::ClassRegistry::IsKindOfName(ref, "ObjectHandle")) return false;
    ref->WriteBody(s);
  }
  s.WriteInt(value_);
  return !s.Failed();
}

}  // namespace world
