// Fragments, fragment lists and the fragment table: building fragments from
// polygons, their plane classification and point-inside test, the sorted list
// insertions, and the fragment records of world BSP files.
#include "world/poly_fragment.h"

#include "core/log.h"
#include "world/bsp_pools.h"
#include "world/class_ids.h"
#include "world/detail/geom.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_services.h"

namespace world {

using detail::Dot;
using detail::Sub;

namespace {

// Fragment classification: the first pass counts a vertex in front above
// +0.007 and behind below -0.007; a fragment with an edge lying in the plane
// that still seems to span is looked at again with the exact plane.
constexpr float kFirstFront = 0.007f;
constexpr float kFirstBack = -0.007f;
// Zero tolerances make the second look exact: a vertex counts as on the plane only at distance 0.
constexpr float kSecondFront = 0.0f;
constexpr float kSecondBack = 0.0f;
// Point-inside test: a point this far out of an edge is outside.
constexpr float kInsideTolerance = 1.0e-4f;

constexpr int32_t kMaxListFragments = 1 << 20;
constexpr int32_t kMaxTableEntries = 1 << 18;

}  // namespace

IMPLEMENT_PERSISTENT_CLASS(FragmentTable, core::NamedNode, kFragmentTableClassId);

// ---------------------------------------------------------------- fragments

void PolyFragment::Init(int32_t n, core::Vertex** vertexPointers, TexCoord** uvPointers, Polygon* polygon) {
  count = n;
  vertices = vertexPointers;
  uvs = uvPointers;
  source = polygon;
  // A loader has to read its markers after this call, or they would be overwritten with 255.
  markers[0] = markers[1] = markers[2] = markers[3] = 255;
}

void PolyFragment::Clear() { Init(0, nullptr, nullptr, nullptr); }

// Fills pool arrays with pointers to the caller's vertices and the polygon's own pairs. Nothing is
// copied, so both must outlive the fragment. Any failure leaves the fragment empty.
bool PolyFragment::InitFromPolygon(Polygon* polygon, core::Vertex* vertexArray, int32_t vertexCount) {
  Clear();
  if (!polygon || !vertexArray) return false;
  const int n = polygon->VertexCount();
  if (n < 1 || !polygon->IndicesWithin(vertexCount)) return false;
  auto** vp = reinterpret_cast<core::Vertex**>(BspPoolSet::AllocPointers(BspPoolSet::kFrontVertexPointers, n));
  if (!vp) return false;
  auto** up = reinterpret_cast<TexCoord**>(BspPoolSet::AllocPointers(BspPoolSet::kFrontUvPointers, n));
  if (!up) {
    BspPoolSet::ReleasePointers(BspPoolSet::kFrontVertexPointers, n);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    vp[i] = &vertexArray[polygon->VertexIndex(i)];
    up[i] = polygon->UVPtr(i);
  }
  Init(n, vp, up, polygon);
  return true;
}

// Counts vertices by their signed distance Dot(n, p) + d. For a span it returns 2 less the number
// of vertices on the plane, which for a convex fragment is how many edges the plane cuts: a square
// cut through two opposite sides gives 2, through a corner and a side 1, along its diagonal 0.
// More than two vertices on the plane give kSpanning.
int PolyFragment::ClassifyPlane(const core::Vec3& n, float d) const {
  if (count <= 0) return kOnPlane;
  float frontTol = kFirstFront;
  float backTol = kFirstBack;
  for (int pass = 0; pass < 2; ++pass) {
    int front = 0, on = 0, behind = 0;
    bool consecutiveOn = false;
    auto sideOf = [&](int i) {
      const float s = Dot(n, vertices[i]->position) + d;
      if (s > frontTol) return 1;
      if (s < backTol) return -1;
      return 0;
    };
    // Starts from the last vertex so that the closing edge is tested like the others.
    int previous = sideOf(count - 1);
    for (int i = 0; i < count; ++i) {
      const int side = sideOf(i);
      if (side > 0) {
        ++front;
      } else if (side < 0) {
        ++behind;
      } else {
        ++on;
        if (previous == 0) consecutiveOn = true;
      }
      previous = side;
    }
    if (front == 0) return behind > 0 ? kBehind : kOnPlane;
    if (behind == 0) return kInFront;
    // Two neighbours within tolerance can make the first counts misleading, so they are taken
    // again exactly. Distances 0.003, 0.002, -1 and 0.008 first give two on the plane, one in
    // front and one behind, which would return 0; the exact pass finds three in front and one
    // behind and returns 2.
    if (consecutiveOn && pass == 0) {
      frontTol = kSecondFront;
      backTol = kSecondBack;
      continue;
    }
    return on <= 2 ? 2 - on : kSpanning;
  }
  return kSpanning;
}

// The cross product of normal and edge points out of the polygon, which needs vertices running
// clockwise seen from the side the normal points to. With normal (0, 0, 1) and an edge from (0, 0,
// 0) to (1, 0, 0) it is (0, 1, 0), so a point at y = 0.5 is outside. Height above the plane has no
// influence, so the caller must pass a point that lies in it.
int PointInConvexPolygon(const core::Vec3& p, const PolyFragment& fragment) {
  if (!fragment.source || fragment.count < 1) return 0;
  const core::Vec3& normal = fragment.source->Normal();
  const int n = fragment.count;
  const core::Vec3& first = fragment.vertices[0]->position;
  core::Vec3 e = detail::Cross(normal, Sub(first, fragment.vertices[n - 1]->position));
  e.Normalize();
  if (Dot(e, Sub(p, first)) >= kInsideTolerance) return 0;
  for (int i = 1; i < n; ++i) {
    const core::Vec3& a = fragment.vertices[i - 1]->position;
    const core::Vec3& b = fragment.vertices[i]->position;
    core::Vec3 edge = detail::Cross(normal, Sub(b, a));
    // A near-zero edge has no usable direction and could reject a point by chance.
    if (edge.Length() < kInsideTolerance) continue;
    edge.Normalize();
    if (Dot(edge, Sub(p, b)) >= kInsideTolerance) return 0;
  }
  return 1;
}

// Fragment record of a world BSP file:
//   int32 vertex count n (1..255), int32 source polygon index in the mesh
//   n references, each int32 v:
//     v < 0: mesh vertex ~v, then int32 k: the source polygon's pair k
//     v > 0: fragment-table entry v - 1 (vertex and pair); v = 0 is invalid
//   markers: none before version 27 (all 255); versions 27..54 four int32
//     whose low bytes are markers 0..3; from 55 one int32 (marker 0 lowest)
// Vertex pointers come from pool 0 and pair pointers from pool 1.
bool PolyFragment::Load(core::Stream& s, FragmentTable* table, Mesh* mesh) {
  Clear();
  int32_t n = 0, polygonIndex = 0;
  if (!detail::ReadI32(s, &n) || !detail::ReadI32(s, &polygonIndex)) return false;
  if (n < 1 || n > kMaxFragmentVertices) {
    core::Log(core::Channel::kWorld, core::Level::kError, "BSP fragment with %d vertices (1..%d allowed)", n,
              kMaxFragmentVertices);
    detail::StreamFail(s);
    return false;
  }
  if (!mesh || polygonIndex < 0 || polygonIndex >= mesh->PolygonCount()) {
    core::Log(core::Channel::kWorld, core::Level::kError, "BSP fragment names polygon %d of a mesh of %d", polygonIndex,
              mesh ? mesh->PolygonCount() : 0);
    detail::StreamFail(s);
    return false;
  }
  Polygon* polygon = mesh->GetPolygon(polygonIndex);
  auto** vp = reinterpret_cast<core::Vertex**>(BspPoolSet::AllocPointers(BspPoolSet::kFrontVertexPointers, n));
  auto** up = reinterpret_cast<TexCoord**>(BspPoolSet::AllocPointers(BspPoolSet::kBackVertexPointers, n));
  if (!vp || !up) {
    core::Log(core::Channel::kWorld, core::Level::kError, "BSP fragment: no pool set to load into");
    detail::StreamFail(s);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    int32_t v = 0;
    if (!detail::ReadI32(s, &v)) return false;
    if (v < 0) {
      // The complement of a negative number is never negative, so checking the upper bound is
      // enough: -1 names vertex 0 and -5 names vertex 4.
      const int32_t vertexIndex = ~v;
      int32_t pair = 0;
      if (!detail::ReadI32(s, &pair)) return false;
      if (vertexIndex >= mesh->VertexCount() || pair < 0 || pair >= polygon->VertexCount()) {
        core::Log(core::Channel::kWorld, core::Level::kError,
                  "BSP fragment names mesh vertex %d (of %d) with pair %d (of %d)", vertexIndex, mesh->VertexCount(),
                  pair, polygon->VertexCount());
        detail::StreamFail(s);
        return false;
      }
      vp[i] = mesh->GetVertex(vertexIndex);
      up[i] = polygon->UVPtr(pair);
    } else {
      // Entries are numbered from 1, so v equal to Count() is still valid and names the last one.
      if (v == 0 || !table || v > table->Count()) {
        core::Log(core::Channel::kWorld, core::Level::kError, "BSP fragment names table entry %d of %d", v,
                  table ? table->Count() : 0);
        detail::StreamFail(s);
        return false;
      }
      vp[i] = table->RecordAt(v - 1);
      up[i] = table->PairAt(v - 1);
    }
  }
  // Runs once all references are resolved, so an earlier failure leaves the fragment empty, and
  // before the markers are read, since it resets them.
  Init(n, vp, up, polygon);
  const int version = detail::StreamVersion(s);
  if (version >= 55) {
    int32_t packed = 0;
    if (!detail::ReadI32(s, &packed)) return false;
    // For example 0x04030201 gives markers 1, 2, 3 and 4.
    for (int i = 0; i < 4; ++i) markers[i] = static_cast<uint8_t>((static_cast<uint32_t>(packed) >> (8 * i)) & 0xFF);
  } else if (version >= 27) {
    for (int i = 0; i < 4; ++i) {
      int32_t m = 0;
      if (!detail::ReadI32(s, &m)) return false;
      markers[i] = static_cast<uint8_t>(m & 0xFF);
    }
  }
  return detail::StreamGood(s);
}

// ---------------------------------------------------------------- lists

void FragmentList::Clear() {
  // Drops the links without returning nodes or fragments to their pools.
  head = nullptr;
  tail = nullptr;
  count = 0;
}

void FragmentList::AppendNode(FragmentNode* node) {
  node->next = nullptr;
  if (!head) {
    head = tail = node;
    count = 1;
    return;
  }
  // tail is just a starting point: InsertSorted can put nodes behind it and Load sets it back to
  // head, so the walk to the real end is needed.
  FragmentNode* last = tail ? tail : head;
  while (last->next) last = last->next;
  last->next = node;
  tail = node;
  ++count;
}

bool FragmentList::Append(PolyFragment* fragment) {
  FragmentNode* node = AllocFragmentListNode();
  if (!node) return false;
  node->fragment = fragment;
  // An appended node takes key 0 whatever its place, so mixing this with the sorted insertions
  // gives no reliable order.
  node->key = 0.0f;
  AppendNode(node);
  return true;
}

bool FragmentList::PushFront(PolyFragment* fragment) {
  FragmentNode* node = AllocFragmentListNode();
  if (!node) return false;
  node->fragment = fragment;
  // The key is recorded but has no say in the place, which is the front.
  node->key = fragment && fragment->source ? fragment->source->PerimeterMeasure() : 0.0f;
  node->next = head;
  if (!head) {
    tail = node;
    count = 0;
  }
  head = node;
  ++count;
  return true;
}

// Keeps the keys ascending, provided they already are. Equal keys stay in order of arrival: with
// 1, 3, 3, 5 a new 3 goes in just before the 5. tail does not move when the node lands at the end,
// which AppendNode allows for.
void FragmentList::InsertSorted(FragmentNode* node) {
  if (!head) {
    node->next = nullptr;
    head = tail = node;
    count = 1;
    return;
  }
  if (node->key < head->key) {
    node->next = head;
    head = node;
    ++count;
    return;
  }
  FragmentNode* at = head;
  while (at->next && at->next->key <= node->key) at = at->next;
  node->next = at->next;
  at->next = node;
  ++count;
}

void FragmentList::InsertByPerimeter(FragmentNode* node) {
  node->key = node->fragment && node->fragment->source ? node->fragment->source->PerimeterMeasure() : 0.0f;
  InsertSorted(node);
}

bool FragmentList::InsertByDistance(PolyFragment* fragment, const core::Vec3& point) {
  FragmentNode* node = AllocFragmentListNode();
  if (!node) return false;
  core::Vec3 camera(0.0f, 0.0f, 0.0f);
  GetCameraPosition(&camera);
  node->fragment = fragment;
  // The squared distance sorts like the distance without a square root, nearest first. It is fixed
  // at insertion, so a later camera move does not reorder the list.
  node->key = detail::LengthSq(Sub(point, camera));
  InsertSorted(node);
  return true;
}

// Fragment list: int32 count, then that many fragment records.
bool FragmentList::Load(core::Stream& s, FragmentTable* table, Mesh* mesh) {
  Clear();
  int32_t n = 0;
  if (!detail::ReadI32(s, &n)) return false;
  // The smallest fragment record: vertex count, polygon index and one table
  // reference, then the markers of its version (none before 27).
  const int version = detail::StreamVersion(s);
  // Vertex count, polygon index and one reference take 4 + 4 + 4 = 12 bytes; four marker integers
  // add 16, a packed one adds 4.
  const int64_t minBytes = version >= 55 ? 16 : (version >= 27 ? 28 : 12);
  if (n < 0 || n > kMaxListFragments || !detail::CountFits(s, n, minBytes)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "BSP fragment list of %d fragments refused", n);
    detail::StreamFail(s);
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    PolyFragment* fragment = AllocPolyFragment();
    if (!fragment) {
      detail::StreamFail(s);
      return false;
    }
    if (!fragment->Load(s, table, mesh)) return false;
    if (!Append(fragment)) {
      detail::StreamFail(s);
      return false;
    }
  }
  tail = head;
  return detail::StreamGood(s);
}

// ---------------------------------------------------------------- table

FragmentTable::FragmentTable() : core::NamedNode(0) {}
FragmentTable::~FragmentTable() = default;

// Replaces both arrays without carrying entries over, so pointers that fragments took from the
// table end with the old arrays. A negative count acts as 0.
void FragmentTable::Resize(int32_t count) {
  count_ = count > 0 ? count : 0;
  vertices_ = count_ ? std::make_unique<core::Vertex[]>(count_) : nullptr;
  uvs_ = count_ ? std::make_unique<TexCoord[]>(count_) : nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    vertices_[i].position = core::Vec3(0.0f, 0.0f, 0.0f);
    vertices_[i].second = core::Vec3(0.0f, 0.0f, 0.0f);
    vertices_[i].aux[0] = vertices_[i].aux[1] = 0.0f;
  }
}

// Fragment table (no name part): int32 count; per entry the position (three
// floats), u, v.
bool FragmentTable::Load(core::Stream& s) {
  int32_t n = 0;
  // Emptied before reading, so a refused count leaves an empty table rather than the old one.
  Resize(0);
  if (!detail::ReadI32(s, &n)) return false;
  if (n < 0 || n > kMaxTableEntries || !detail::CountFits(s, n, 20)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "fragment table of %d entries refused", n);
    detail::StreamFail(s);
    return false;
  }
  Resize(n);
  for (int32_t i = 0; i < n; ++i) {
    if (!detail::ReadVec(s, &vertices_[i].position) || !detail::ReadF32(s, &uvs_[i].u) ||
        !detail::ReadF32(s, &uvs_[i].v)) {
      Resize(0);
      return false;
    }
  }
  return detail::StreamGood(s);
}

// Writes position and pair alone; the second vector and aux are not stored and are zero after
// loading.
bool FragmentTable::Save(core::Stream& s) {
  detail::WriteI32(s, count_);
  for (int32_t i = 0; i < count_; ++i) {
    detail::WriteVec(s, vertices_[i].position);
    detail::WriteF32(s, uvs_[i].u);
    detail::WriteF32(s, uvs_[i].v);
  }
  return detail::StreamGood(s);
}

}  // namespace world
