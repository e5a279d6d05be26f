// Polygon fragments (convex pieces of a source polygon held by BSP trees), the
// fragment table of a world BSP file, and fragment lists: unsorted, by the size
// of the source polygon, or by distance from the camera. Fragments, their
// pointer arrays and list records come from the calling thread's current BSP
// pool set; the fragment table is an ordinary object.
#pragma once

#include <cstdint>
#include <memory>

#include "core/named_node.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "core/vertex.h"
#include "world/polygon.h"

namespace world {

class FragmentTable;
class Mesh;

// Most vertices one fragment may have: a split of an n-gon takes arrays of
// n + 1 slots from a 256-slot pool block.
inline constexpr int kMaxFragmentVertices = 255;

struct PolyFragment {
  int32_t count;
  core::Vertex** vertices;
  TexCoord** uvs;
  Polygon* source;
  uint8_t markers[4];

  void Init(int32_t n, core::Vertex** vertexPointers, TexCoord** uvPointers, Polygon* polygon);
  void Clear();
  // A fragment over the whole polygon with the mesh's current vertices. Fails
  // (fragment cleared) when the thread has no pool set or an index is out of
  // range of vertexCount.
  bool InitFromPolygon(Polygon* polygon, core::Vertex* vertexArray, int32_t vertexCount);
  TexCoord* GetUV(int i) const { return uvs[i]; }
  // Codes of PlaneSide; a spanning fragment with three or more vertices on the
  // plane answers 2.
  int ClassifyPlane(const core::Vec3& n, float d) const;
  // Reads one fragment record (layout in poly_fragment.cpp); vertex and
  // polygon references are checked against the table and the mesh.
  bool Load(core::Stream& stream, FragmentTable* table, Mesh* mesh);
};

// Whether p lies inside the convex fragment (edges count as inside), seen
// along the source polygon's normal.
int PointInConvexPolygon(const core::Vec3& p, const PolyFragment& fragment);

struct FragmentNode {
  PolyFragment* fragment;
  FragmentNode* next;
  float key;
};

// The tail is a node at or before the last one; appends walk from it.
struct FragmentList {
  FragmentNode* head;
  FragmentNode* tail;
  int32_t count;

  void Clear();
  // Each returns false (nothing added) when no list node could be taken.
  bool Append(PolyFragment* fragment);
  void AppendNode(FragmentNode* node);
  bool PushFront(PolyFragment* fragment);
  void InsertByPerimeter(FragmentNode* node);
  bool InsertByDistance(PolyFragment* fragment, const core::Vec3& point);
  // Reads an int32 count and that many fragment records.
  bool Load(core::Stream& stream, FragmentTable* table, Mesh* mesh);

 private:
  void InsertSorted(FragmentNode* node);
};

// The vertices that splitting made when a world tree was built.
class FragmentTable : public core::NamedNode {
 public:
  FragmentTable();
  ~FragmentTable() override;

  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  int32_t Count() const { return count_; }
  core::Vertex* RecordAt(int i) { return &vertices_[i]; }
  TexCoord* PairAt(int i) { return &uvs_[i]; }
  // Replaces the contents (the writer of world BSP files fills a table).
  void Resize(int32_t count);

 private:
  int32_t count_ = 0;
  std::unique_ptr<core::Vertex[]> vertices_;
  std::unique_ptr<TexCoord[]> uvs_;
};

}  // namespace world
