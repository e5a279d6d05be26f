// The backdrop zone: the sky the game draws, with the eye at the world's
// origin and the backdrop palette, wherever no polygon of the world covers
// the view (over the yard, which is open to the sky). A box of sky faces
// around the origin, each turned inward; its walls run from the horizon at
// eye level up to the zenith, and below the horizon they keep its colour.
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/stream.h"
#include "render/palette.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/zone.h"

namespace {

using core::Vec3;

// Far beyond every room, so the box never shows its corners close by.
constexpr float kReach = 400.0f;

struct Face {
  Vec3 c[4];
  float v[4];  // texel rows of the sky at the corners
};

// A wall of the box in the plane axis = at, facing the origin; the upper part
// (z 0..kReach) spans the sky's rows from the horizon to the zenith, the
// lower one stays on the horizon's row.
void AddWall(std::vector<Face>* faces, int axis, float at) {
  const float side = static_cast<float>(sample::kSkySide);
  const float horizon = side - 0.5f;
  for (int part = 0; part < 2; ++part) {
    const float z0 = part == 0 ? 0.0f : -kReach, z1 = part == 0 ? kReach : 0.0f;
    const float v0 = part == 0 ? horizon : horizon, v1 = part == 0 ? 0.5f : horizon;
    Face f;
    auto corner = [&](float u, float z) {
      return axis == 0 ? Vec3(at, u, z) : Vec3(u, at, z);
    };
    f.c[0] = corner(-kReach, z0);
    f.c[1] = corner(-kReach, z1);
    f.c[2] = corner(kReach, z1);
    f.c[3] = corner(kReach, z0);
    f.v[0] = v0, f.v[1] = v1, f.v[2] = v1, f.v[3] = v0;
    faces->push_back(f);
  }
}

void AddCap(std::vector<Face>* faces, float z, float row) {
  Face f;
  f.c[0] = Vec3(-kReach, -kReach, z);
  f.c[1] = Vec3(kReach, -kReach, z);
  f.c[2] = Vec3(kReach, kReach, z);
  f.c[3] = Vec3(-kReach, kReach, z);
  for (float& v : f.v) v = row;
  faces->push_back(f);
}

void FillMesh(world::Mesh* mesh, const std::vector<Face>& faces) {
  mesh->AllocVertices(static_cast<int>(faces.size() * 4));
  mesh->AllocPolygons(static_cast<int>(faces.size()));
  const float side = static_cast<float>(sample::kSkySide);
  for (size_t q = 0; q < faces.size(); ++q) {
    const int p = static_cast<int>(q);
    mesh->AllocPolygonVertices(p, 4);
    world::Polygon* polygon = mesh->GetPolygon(p);
    for (int k = 0; k < 4; ++k) {
      const int v = p * 4 + k;
      mesh->SetVertexPosition(v, faces[q].c[k]);
      mesh->SetPolygonVertex(p, k, v);
      polygon->SetUV(k, (k == 2 || k == 3) ? side : 0.0f, faces[q].v[k]);
    }
    polygon->ComputePlane();
    // Every face looks at the origin, where the backdrop's eye is.
    if (polygon->Normal().Dot(faces[q].c[0]) > 0.0f) {
      mesh->SetPolygonVertex(p, 1, p * 4 + 3);
      mesh->SetPolygonVertex(p, 3, p * 4 + 1);
      const world::TexCoord a = *polygon->UVPtr(1);
      *polygon->UVPtr(1) = *polygon->UVPtr(3);
      *polygon->UVPtr(3) = a;
      polygon->ComputePlane();
    }
    polygon->GetSurface().SetTextureName(sample::kSkyTexture);
  }
}

bool WriteObjectFile(const std::string& path, core::PersistentObject* object) {
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

bool WriteBspFile(const std::string& path, world::Mesh* mesh) {
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, mesh, 0);
  if (!owner.Root()) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  const bool ok = owner.Save(s, mesh);
  return s.CloseWrite() && ok;
}

}  // namespace

SAMPLE_WRITER(backdrop_samples, 312) {
  std::vector<Face> faces;
  AddWall(&faces, 0, -kReach);
  AddWall(&faces, 0, kReach);
  AddWall(&faces, 1, -kReach);
  AddWall(&faces, 1, kReach);
  AddCap(&faces, kReach, 0.5f);
  AddCap(&faces, -kReach, static_cast<float>(sample::kSkySide) - 0.5f);
  world::Zone zone(false);
  zone.SetName(render::kBackdropZoneName);
  auto mesh = std::make_unique<world::Mesh>();
  mesh->SetName(render::kBackdropZoneName);
  FillMesh(mesh.get(), faces);
  world::Mesh* meshPtr = mesh.get();
  zone.SetWorldMesh(std::move(mesh));
  const std::string member = std::string(render::kBackdropZoneName) + ".zon";
  return WriteObjectFile(outDir + "/zones/" + member, &zone) && WriteBspFile(outDir + "/worldbsp/" + member, meshPtr);
}
