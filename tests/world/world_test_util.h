// Helpers of the world tests: an in-memory file system with captured log
// lines, meshes built from polygons given as point lists, and round trips of
// objects through archive streams; a fixture with a BSP pool set of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "world/bsp_pools.h"
#include "world/poly_fragment.h"
#include "world/mesh.h"
#include "world/world_services.h"

namespace worldtest {

using testutil::Append;
using testutil::AppendInt;
using testutil::Bytes;
using testutil::Header;

inline void AppendFloat(Bytes& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  AppendInt(b, static_cast<int32_t>(u));
}
inline void AppendVec(Bytes& b, float x, float y, float z) {
  AppendFloat(b, x);
  AppendFloat(b, y);
  AppendFloat(b, z);
}

using Points = std::vector<core::Vec3>;

// A plain mesh with one polygon per point list (each with its own vertices),
// planes computed.
inline std::unique_ptr<world::Mesh> MakeMesh(const std::vector<Points>& polygons) {
  auto mesh = std::make_unique<world::Mesh>();
  int total = 0;
  for (const auto& p : polygons) total += static_cast<int>(p.size());
  mesh->AllocVertices(total);
  mesh->AllocPolygons(static_cast<int>(polygons.size()));
  int v = 0;
  for (size_t i = 0; i < polygons.size(); ++i) {
    const int pi = static_cast<int>(i);
    mesh->AllocPolygonVertices(pi, static_cast<int>(polygons[i].size()));
    for (size_t k = 0; k < polygons[i].size(); ++k) {
      mesh->SetVertexPosition(v, polygons[i][k]);
      mesh->SetPolygonVertex(pi, static_cast<int>(k), v);
      mesh->GetPolygon(pi)->SetUV(static_cast<int>(k), static_cast<float>(k), static_cast<float>(k) * 0.5f);
      ++v;
    }
    mesh->GetPolygon(pi)->ComputePlane();
  }
  return mesh;
}

// A square in the plane z = z0 facing +z (clockwise seen from above).
inline Points SquareZ(float x0, float y0, float size, float z0) {
  return {core::Vec3(x0, y0, z0), core::Vec3(x0, y0 + size, z0), core::Vec3(x0 + size, y0 + size, z0),
          core::Vec3(x0 + size, y0, z0)};
}

class WorldTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    world::SelectBspPoolSet(nullptr);
    fs.MakeDirectory("/t");
  }
  void TearDown() override {
    world::SelectBspPoolSet(nullptr);
    world::ResetWorldServices();
    MemoryFsTest::TearDown();
  }

  // Writes with `write` to a memory file and returns its bytes.
  template <typename Fn>
  Bytes WriteBytes(Fn write) {
    {
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite("/t/out.bin"));
      write(s);
      EXPECT_TRUE(s.CloseWrite());
    }
    return FileBytes("/t/out.bin");
  }
  // Opens a read stream over the bytes.
  std::unique_ptr<core::Stream> ReadStream(const Bytes& bytes) {
    fs.PutFile("/t/in.bin", bytes);
    auto s = std::make_unique<core::Stream>();
    s->OpenRead("/t/in.bin");
    return s;
  }
  // One framed object read back of the expected kind (null when refused).
  template <typename T>
  std::unique_ptr<T> ReadOne(const Bytes& bytes) {
    auto s = ReadStream(bytes);
    T* out = nullptr;
    bool ok = s->ReadObjectAs<T>(&out);
    std::unique_ptr<T> object(out);
    if (!ok || s->Failed()) return nullptr;
    return object;
  }
};

// A world test whose BSP records come from a pool set of its own, current
// for the whole test.
class BspPoolWorldTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    scope_ = std::make_unique<world::BspPoolScope>(&set_);
  }
  void TearDown() override {
    scope_.reset();
    WorldTest::TearDown();
  }
  // A fragment of the whole polygon of the mesh, from the current pool set.
  world::PolyFragment* Whole(world::Mesh* mesh, int polygon) {
    world::PolyFragment* f = world::AllocPolyFragment();
    EXPECT_TRUE(f->InitFromPolygon(mesh->GetPolygon(polygon), mesh->GetVertices(), mesh->VertexCount()));
    return f;
  }

  world::BspPoolSet set_;
  std::unique_ptr<world::BspPoolScope> scope_;
};

}  // namespace worldtest
