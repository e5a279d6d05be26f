// Hostile world geometry: after a mode byte the input is an archive stream
// read as a world BSP file over a small fixed zone mesh, a framed mesh, a
// framed movable mesh, a framed model object (points, meshes, polygons) or a
// placed object loaded in place and then moved and turned. None may crash,
// hang or read out of bounds.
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
#include "world/placed_object.h"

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
  switch (data[0] % 5) {
    case 0: {
      auto mesh = FixedZoneMesh();
      world::BspOwner owner;
      owner.Load(s, mesh.get());
      break;
    }
    case 1: {
      world::Mesh* mesh = nullptr;
      s.ReadObjectAs<world::Mesh>(&mesh);
      delete mesh;
      break;
    }
    case 2: {
      world::MovableMesh* mesh = nullptr;
      s.ReadObjectAs<world::MovableMesh>(&mesh);
      if (mesh) mesh->UpdateForView();
      delete mesh;
      break;
    }
    case 3: {
      world::ModelObject* object = nullptr;
      s.ReadObjectAs<world::ModelObject>(&object);
      delete object;
      break;
    }
    default: {
      // Loaded in place (no framing), as a zone reloads its members; a
      // refused record must still leave an object that can be used.
      world::PlacedObject object;
      object.Load(s);
      object.SetYaw(0.5f);
      object.Translate(core::Vec3(1.0f, 0.0f, 0.0f));
      core::Vec3 position;
      object.GetPosition(&position);
      break;
    }
  }
  return 0;
}
