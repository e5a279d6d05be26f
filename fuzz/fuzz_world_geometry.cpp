// Hostile world geometry: after a mode byte the input is an archive stream
// read as a framed model object (points, meshes, polygons), a framed mesh, or
// a world BSP file over a small fixed zone mesh. Neither may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_object.h"

namespace {

std::unique_ptr<world::Mesh> FixedZoneMesh() {
  auto mesh = std::make_unique<world::Mesh>();
  mesh->AllocVertices(8);
  for (int i = 0; i < 8; ++i) {
    mesh->SetVertexPosition(i, core::Vec3(static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                          static_cast<float>(i >> 2)));
  }
  mesh->AllocPolygons(2);
  for (int p = 0; p < 2; ++p) {
    mesh->AllocPolygonVertices(p, 4);
    const int base = p * 4;
    mesh->SetQuad(p, base, base + 2, base + 3, base + 1);
  }
  return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.bin", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.bin")) return 0;
  if (data[0] & 1) {
    auto mesh = FixedZoneMesh();
    world::BspOwner owner;
    owner.Load(s, mesh.get());
  } else if (data[0] & 2) {
    world::Mesh* mesh = nullptr;
    s.ReadObjectAs<world::Mesh>(&mesh);
    delete mesh;
  } else {
    world::ModelObject* object = nullptr;
    s.ReadObjectAs<world::ModelObject>(&object);
    delete object;
  }
  return 0;
}
