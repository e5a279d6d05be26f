// Model objects: their point lists, meshes and animation player, loading and
// saving (with the layout of streams before version 5), and the visibility
// messages.
#include "world/model_object.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_services.h"

namespace world {

// Holds a model's vertex records and meshes in vectors of owning pointers and streams them in one
// fixed order. Load checks the counts before it creates any record, and a failed load leaves the
// lists empty and the stream marked failed. A load that reaches its end resets the thread's
// cursors, from which subclass loaders then draw records through the Next methods. Looking up or
// replacing a mesh first waits for loading to finish; the Next methods do not wait, as they serve
// a load in progress.
IMPLEMENT_PERSISTENT_CLASS(ModelObject, core::NamedNode, kModelObjectClassId);

namespace {

// The subclass loaders take their well-known records in order after
// ModelObject::Load; each thread's loads have their own cursors.
struct Cursors {
  int mesh = 0, point = 0, direction = 0, extra = 0;
};
thread_local Cursors tCursors;

std::unique_ptr<core::Vertex> NewRecord() {
  auto v = std::make_unique<core::Vertex>();
  v->position = core::Vec3(0.0f, 0.0f, 0.0f);
  v->second = core::Vec3(0.0f, 0.0f, 0.0f);
  v->aux[0] = v->aux[1] = 0.0f;
  return v;
}

// Appends n zeroed records and returns a view of just those: with 2 records present and n = 3, it
// covers indices 2 to 4. A null array or null entry leaves that record at the origin, and only
// position is filled, never second. The view points into the vector's storage, so use it before
// the list grows again; the records themselves keep their addresses.
std::span<const std::unique_ptr<core::Vertex>> AddRecords(std::vector<std::unique_ptr<core::Vertex>>& list, int n,
                                                          const core::Vec3* const* positions) {
  const size_t first = list.size();
  for (int i = 0; i < n; ++i) {
    auto v = NewRecord();
    if (positions && positions[i]) v->position = *positions[i];
    list.push_back(std::move(v));
  }
  return std::span<const std::unique_ptr<core::Vertex>>(list).subspan(first);
}

}  // namespace

ModelObject::ModelObject(bool attach) : core::NamedNode(attach) {}

ModelObject::~ModelObject() {
  // Fields that follow this object (an avatar's floor owner) let go before
  // its meshes do.
  core::RedirectObjectRefs(this, nullptr);
  meshes_.clear();
  WaitLoaded();
  FreeRecords();
  animPlayer_.reset();
}

void ModelObject::WaitLoaded() {
  if (!IsLoaded()) WaitUntilLoaded();
}

void ModelObject::FreeRecords() {
  points_.clear();
  directions_.clear();
  extraPoints_.clear();
}

// Asked of the class registry at run time, so this base class needs no knowledge of the placed
// type. Load picks the older record layout by it.
bool ModelObject::IsPlaced() const { return core::ClassRegistry::IsKindOf(this, kPlacedObjectClassId); }

std::span<const std::unique_ptr<core::Vertex>> ModelObject::AddPoints(int n, const core::Vec3* const* positions) {
  return AddRecords(points_, n, positions);
}
std::span<const std::unique_ptr<core::Vertex>> ModelObject::AddDirections(int n, const core::Vec3* const* positions) {
  return AddRecords(directions_, n, positions);
}
std::span<const std::unique_ptr<core::Vertex>> ModelObject::AddExtraPoints(int n,
                                                                           const core::Vec3* const* positions) {
  return AddRecords(extraPoints_, n, positions);
}

// Sets the back pointer and a fallback name; ownership is taken by the caller's unique_ptr. A
// model of class "A" named "b" names the mesh "A.b", so several unnamed meshes of one model get
// the same name.
void ModelObject::AdoptMesh(Mesh* mesh) {
  mesh->SetOwner(this);
  if (!mesh->Name()) {
    std::string name = std::string(ClassName()) + "." + (Name() ? Name() : "noname");
    mesh->SetName(name.c_str());
  }
}

// Takes ownership of the meshes passed in, or creates n attached ones when the array is null. Null
// entries are skipped, so the returned view can be shorter than n: three entries with one null
// give two meshes.
std::span<const std::unique_ptr<Mesh>> ModelObject::AddMeshes(int n, Mesh* const* meshes) {
  const size_t first = meshes_.size();
  for (int i = 0; i < n; ++i) {
    Mesh* mesh = meshes ? meshes[i] : new Mesh(true);
    if (!mesh) continue;
    AdoptMesh(mesh);
    meshes_.emplace_back(mesh);
  }
  return std::span<const std::unique_ptr<Mesh>>(meshes_).subspan(first);
}

// Returns newMesh once the swap is done. If oldMesh is not in the list, it returns oldMesh and
// newMesh is not taken, so the caller still owns it.
Mesh* ModelObject::ReplaceMesh(Mesh* oldMesh, Mesh* newMesh) {
  WaitLoaded();
  for (auto& slot : meshes_) {
    if (slot.get() != oldMesh) continue;
    // A mesh replaced by itself stays: deleting it first would leave the
    // slot holding a freed mesh.
    if (newMesh != oldMesh) slot.reset(newMesh);
    if (newMesh) AdoptMesh(newMesh);
    return newMesh;
  }
  return oldMesh;
}

int ModelObject::GetMeshCount() {
  WaitLoaded();
  return static_cast<int>(meshes_.size());
}

Mesh* ModelObject::GetMesh(int index) {
  WaitLoaded();
  if (index < 0 || index >= static_cast<int>(meshes_.size())) return nullptr;
  return meshes_[index].get();
}

// The player is stored before the service is called, so the hook sees it already in place. Passing
// null just drops the current player.
void ModelObject::SetAnimPlayer(std::unique_ptr<core::NamedNode> player) {
  animPlayer_ = std::move(player);
  const WorldServices& services = GetWorldServices();
  if (animPlayer_ && IsPlaced() && services.setAnimPlayerOwner) services.setAnimPlayerOwner(animPlayer_.get(), this);
}

int ModelObject::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  switch (message) {
    case 19:
      Hide();
      return 0;
    case 20:
      Show();
      return 0;
    case 21:
      if (IsVisible()) {
        Hide();
      } else {
        Show();
      }
      return 0;
    default:
      return core::PersistentObject::HandleMessage(message, sender, data);
  }
}

// Null means the list is used up. The cursors belong to the thread and not to a model, so a
// subclass must take its records before another model object is loaded on the same thread.
Mesh* ModelObject::NextMesh() {
  if (tCursors.mesh >= static_cast<int>(meshes_.size())) return nullptr;
  return meshes_[tCursors.mesh++].get();
}
core::Vertex* ModelObject::NextPoint() {
  if (tCursors.point >= static_cast<int>(points_.size())) return nullptr;
  return points_[tCursors.point++].get();
}
core::Vertex* ModelObject::NextDirection() {
  if (tCursors.direction >= static_cast<int>(directions_.size())) return nullptr;
  return directions_[tCursors.direction++].get();
}
core::Vertex* ModelObject::NextExtraPoint() {
  if (tCursors.extra >= static_cast<int>(extraPoints_.size())) return nullptr;
  return extraPoints_[tCursors.extra++].get();
}

// Model-object record:
//   the named-node part (name string)
//   int32 point count P, extra-point count E, direction count D, mesh count M
//   P points: world position, local position (3 floats each)
//   E extra points: position
//   D directions: world direction, local direction
//   int32 animation-player flag: 1 and the player's own data, or 0
//   M framed mesh objects
// Before version 5 only the world floats are stored, and a placed object's
// position point and three axes are not stored at all.
bool ModelObject::Load(core::Stream& s) {
  // Drops everything read so far, so that no half-loaded model remains, and returns false so that
  // each check can return its result directly.
  const auto fail = [&](const char* why, int32_t value) {
    core::Log(core::Channel::kWorld, core::Level::kError, "model object %s in %s: %s (%d)",
              Name() ? Name() : "(unnamed)", s.Name(), why, value);
    s.SetFailed();
    meshes_.clear();
    FreeRecords();
    animPlayer_.reset();
    return false;
  };
  if (!core::NamedNode::Load(s)) return fail("no name part", 0);
  meshes_.clear();
  FreeRecords();
  int32_t p = 0, e = 0, d = 0, m = 0;
  if (!detail::ReadI32(s, &p) || !detail::ReadI32(s, &e) || !detail::ReadI32(s, &d) || !detail::ReadI32(s, &m)) {
    return fail("truncated counts", 0);
  }
  if (p < 0 || p > kMaxModelPoints) return fail("point count out of range", p);
  if (e < 0 || e > kMaxModelPoints) return fail("extra-point count out of range", e);
  if (d < 0 || d > kMaxModelPoints) return fail("direction count out of range", d);
  if (m < 0 || m > kMaxModelMeshes) return fail("mesh count out of range", m);
  // Twelve bytes, one vector of three floats, is the least a stored record takes. With P = 2, E =
  // 1 and D = 3 that asks for 72 bytes, though the current layout needs 132, so the reads below
  // still check for truncation.
  if (!detail::CountFits(s, static_cast<int64_t>(p) + e + d, 12)) return fail("more records than data", p + e + d);
  const bool old = s.Version() < 5;
  const bool placed = IsPlaced();
  // Raised only after the size check, because these records have no bytes in the stream. Stored
  // counts of 2 points and 0 directions become 3 and 3, with point 0 and directions 0 to 2 left
  // zero.
  if (old && placed) {
    p += 1;
    d += 3;
  }
  for (int32_t i = 0; i < p; ++i) {
    auto v = NewRecord();
    if (!(old && placed && i == 0)) {
      if (!detail::ReadVec(s, &v->position)) return fail("truncated points", i);
      if (old) {
        // Older records hold a single vector, which serves as both the world and the local form.
        v->second = v->position;
      } else if (!detail::ReadVec(s, &v->second)) {
        return fail("truncated points", i);
      }
    }
    points_.push_back(std::move(v));
  }
  for (int32_t i = 0; i < e; ++i) {
    auto v = NewRecord();
    if (!detail::ReadVec(s, &v->position)) return fail("truncated extra points", i);
    extraPoints_.push_back(std::move(v));
  }
  for (int32_t i = 0; i < d; ++i) {
    auto v = NewRecord();
    if (!(old && placed && i < 3)) {
      if (!detail::ReadVec(s, &v->position)) return fail("truncated directions", i);
      if (old) {
        v->second = v->position;
      } else if (!detail::ReadVec(s, &v->second)) {
        return fail("truncated directions", i);
      }
    }
    directions_.push_back(std::move(v));
  }
  animPlayer_.reset();
  int32_t hasPlayer = 0;
  if (!detail::ReadI32(s, &hasPlayer)) return fail("truncated player flag", 0);
  // The player's data follows without a frame or class id, so its class comes from the world
  // services and must match the one that was saved.
  if (hasPlayer != 0) {
    const WorldServices& services = GetWorldServices();
    const core::ClassInfo* info = core::ClassRegistry::GetById(services.animPlayerClassId);
    core::PersistentObject* created = info ? core::ClassRegistry::Create(services.animPlayerClassId) : nullptr;
    // The kind is checked before the static cast below; no smart pointer owns the object yet,
    // hence the delete by hand.
    if (!created || !core::ClassRegistry::IsKindOf(created, core::kClassIdNamedNode)) {
      delete created;
      return fail("animation player without a player class", services.animPlayerClassId);
    }
    std::unique_ptr<core::NamedNode> player(static_cast<core::NamedNode*>(created));
    player->AttachToList(player->DefaultList());
    if (!player->Load(s)) return fail("animation player not read", 0);
    SetAnimPlayer(std::move(player));
  }
  for (int32_t i = 0; i < m; ++i) {
    std::unique_ptr<core::PersistentObject> object = detail::ReadObjectOfKind(s, kMeshClassId, true, "model mesh");
    if (!object) return fail("mesh not read", i);
    Mesh* mesh = static_cast<Mesh*>(object.release());
    meshes_.emplace_back(mesh);
    mesh->SetOwner(this);
    // Meshes are read after the player, so the model already has its player when it is handed to
    // the mesh.
    mesh->SetAnimation(this);
  }
  // Done last, so the subclass loader starts at the first record of each list.
  tCursors = Cursors{};
  return detail::StreamGood(s);
}

// Writes both vectors of points and directions whatever the stream's version, so Load can read the
// result back only from a stream of version 5 or later. Single writes are not checked; the stream
// state at the end reports their failure.
bool ModelObject::Save(core::Stream& s) {
  if (!core::NamedNode::Save(s)) return false;
  detail::WriteI32(s, static_cast<int32_t>(points_.size()));
  detail::WriteI32(s, static_cast<int32_t>(extraPoints_.size()));
  detail::WriteI32(s, static_cast<int32_t>(directions_.size()));
  detail::WriteI32(s, static_cast<int32_t>(meshes_.size()));
  for (const auto& v : points_) {
    detail::WriteVec(s, v->position);
    detail::WriteVec(s, v->second);
  }
  for (const auto& v : extraPoints_) detail::WriteVec(s, v->position);
  for (const auto& v : directions_) {
    detail::WriteVec(s, v->position);
    detail::WriteVec(s, v->second);
  }
  if (animPlayer_) {
    detail::WriteI32(s, 1);
    if (!animPlayer_->Save(s)) return false;
  } else {
    detail::WriteI32(s, 0);
  }
  for (const auto& mesh : meshes_) {
    if (!detail::WriteObject(s, *mesh)) return false;
  }
  return detail::StreamGood(s);
}

}  // namespace world
