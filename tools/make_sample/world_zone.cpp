// The sample zone's geometry: the room-and-corridor layout becomes the zone
// mesh (one quad per wall piece, every face turned inward) and its world BSP
// file, built and written by the game's own tree code and writers.
#include <cmath>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"

namespace {

struct Quad {
  core::Vec3 corners[4];
  const char* texture = sample::kWallTexture;
  int uAxis = 0, vAxis = 1;
  int material = 0;
};

core::Vec3 Corner(int axis, float at, int uAxis, float u, int vAxis, float v) {
  float c[3] = {0.0f, 0.0f, 0.0f};
  c[axis] = at;
  c[uAxis] = u;
  c[vAxis] = v;
  return core::Vec3(c[0], c[1], c[2]);
}

// A rectangle in the plane coordinate[axis] = at, spanning u0..u1 and v0..v1,
// wound so that its normal is `inward` along the axis.
Quad MakeQuad(int axis, float at, float inward, int uAxis, float u0, float u1, int vAxis, float v0, float v1) {
  Quad q{{Corner(axis, at, uAxis, u0, vAxis, v0), Corner(axis, at, uAxis, u0, vAxis, v1),
          Corner(axis, at, uAxis, u1, vAxis, v1), Corner(axis, at, uAxis, u1, vAxis, v0)}};
  q.uAxis = uAxis;
  q.vAxis = vAxis;
  core::Vec3 e1(q.corners[0].x - q.corners[1].x, q.corners[0].y - q.corners[1].y, q.corners[0].z - q.corners[1].z);
  core::Vec3 e2(q.corners[2].x - q.corners[1].x, q.corners[2].y - q.corners[1].y, q.corners[2].z - q.corners[1].z);
  core::Vec3 n;
  e1.Cross(e2, &n);
  const float along = axis == 0 ? n.x : (axis == 1 ? n.y : n.z);
  if (along * inward < 0.0f) std::swap(q.corners[1], q.corners[3]);
  return q;
}

std::vector<Quad> LayoutQuads() {
  std::vector<Quad> quads;
  const auto& boxes = sample::SampleZoneBoxes();
  const auto& openings = sample::SampleZoneOpenings();
  for (size_t b = 0; b < boxes.size(); ++b) {
    const sample::LayoutBox& box = boxes[b];
    const float* lo = box.min;
    const float* hi = box.max;
    quads.push_back(MakeQuad(2, lo[2], 1.0f, 0, lo[0], hi[0], 1, lo[1], hi[1]));   // floor
    quads.back().texture = sample::kFloorTexture;
    // The last room stands in shallow water: marks on its floor are the
    // water's own.
    if (b + 1 == boxes.size()) quads.back().material = sample::kWaterMaterial;
    quads.push_back(MakeQuad(2, hi[2], -1.0f, 0, lo[0], hi[0], 1, lo[1], hi[1]));  // ceiling
    quads.back().texture = sample::kCeilingTexture;
    quads.push_back(MakeQuad(1, lo[1], 1.0f, 0, lo[0], hi[0], 2, lo[2], hi[2]));
    // The middle room's far walls carry the lamp and the grille.
    if (b == 2) quads.back().texture = sample::kLampTexture;
    quads.push_back(MakeQuad(1, hi[1], -1.0f, 0, lo[0], hi[0], 2, lo[2], hi[2]));
    if (b == 2) quads.back().texture = sample::kGrateTexture;
    if (box.corridor) continue;  // the corridor's ends are the rooms' openings
    for (int side = 0; side < 2; ++side) {
      const float x = side == 0 ? lo[0] : hi[0];
      const float inward = side == 0 ? 1.0f : -1.0f;
      const sample::LayoutOpening* hole = nullptr;
      for (const auto& o : openings) {
        if (o.room == static_cast<int>(b) && o.wallX == x) hole = &o;
      }
      if (!hole) {
        quads.push_back(MakeQuad(0, x, inward, 1, lo[1], hi[1], 2, lo[2], hi[2]));
        continue;
      }
      quads.push_back(MakeQuad(0, x, inward, 1, lo[1], hole->y0, 2, lo[2], hi[2]));
      quads.push_back(MakeQuad(0, x, inward, 1, hole->y1, hi[1], 2, lo[2], hi[2]));
      quads.push_back(MakeQuad(0, x, inward, 1, hole->y0, hole->y1, 2, hole->z1, hi[2]));
    }
  }
  return quads;
}

void BuildMesh(world::Mesh* mesh) {
  const std::vector<Quad> quads = LayoutQuads();
  mesh->SetName(sample::kSampleZoneName);
  mesh->AllocVertices(static_cast<int>(quads.size() * 4));
  mesh->AllocPolygons(static_cast<int>(quads.size()));
  for (size_t q = 0; q < quads.size(); ++q) {
    const int p = static_cast<int>(q);
    mesh->AllocPolygonVertices(p, 4);
    world::Polygon* polygon = mesh->GetPolygon(p);
    for (int k = 0; k < 4; ++k) {
      const int v = p * 4 + k;
      mesh->SetVertexPosition(v, quads[q].corners[k]);
      mesh->SetPolygonVertex(p, k, v);
      // Texel coordinates from the face's own two axes, so the texture
      // keeps one scale across the zone.
      const float c[3] = {quads[q].corners[k].x, quads[q].corners[k].y, quads[q].corners[k].z};
      polygon->SetUV(k, c[quads[q].uAxis] * sample::kTexelsPerUnit, c[quads[q].vAxis] * sample::kTexelsPerUnit);
    }
    polygon->GetSurface().SetTextureName(quads[q].texture);
    polygon->GetSurface().SetMaterial(quads[q].material);
    polygon->ComputePlane();
  }
}

bool WriteMeshFile(const std::string& path, world::Mesh* mesh) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(mesh);
  return s.CloseWrite();
}

bool WriteBspFile(const std::string& path, world::Mesh* mesh) {
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, mesh, 0);
  if (!owner.Root()) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  const bool ok = owner.Save(s, mesh);
  return s.CloseWrite() && ok;
}

}  // namespace

SAMPLE_WRITER(world_zone, 300) {
  const std::string meshPath = outDir + "/" + sample::kSampleZoneMeshFile;
  const std::string bspPath = outDir + "/" + sample::kSampleZoneBspFile;
  if (!core::MakeDirectories(bspPath.c_str(), true)) return false;
  world::Mesh mesh;
  BuildMesh(&mesh);
  return WriteMeshFile(meshPath, &mesh) && WriteBspFile(bspPath, &mesh);
}
