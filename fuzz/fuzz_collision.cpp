// Hostile collision data: after a mode byte the input is an archive stream
// read as a collision box list (then swept and moved), a box-object
// reference (then started and searched around), or a framed collidable
// object (then moved with collisions against a few boxes). None may crash,
// hang or read out of bounds, and the collision world must stay sound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "world/box_object.h"
#include "world/collidable_object.h"
#include "world/collision_box.h"
#include "world/collision_query.h"
#include "world/collision_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.bin", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.bin")) return 0;
  world::CollisionTree::Init(world::kCollisionWorldHalf);
  {
    world::CollidableObject a, b;
    a.SetSize(2.0f, 2.0f, 2.0f);
    a.SetPosition(core::Vec3(1.0f, 0.0f, 0.0f));
    b.SetPosition(core::Vec3(-3.0f, 2.0f, 0.5f));
    switch (data[0] % 3) {
      case 0: {
        world::CollisionBoxList list;
        list.Load(s);
        list.Place(nullptr, core::Vec3(-2.0f, 0.0f, 0.0f));
        float fraction = 1.0f;
        int32_t blocked = 0;
        list.Sweep(core::Vec3(0.0f, 0.0f, 0.0f), core::Vec3(3.0f, 1.0f, -1.0f), 0.1f, &fraction, &blocked);
        list.Translate(core::Vec3(0.5f, 0.5f, 0.5f));
        list.ResetPosition();
        break;
      }
      case 1: {
        world::BoxObjectRef ref;
        ref.Load(s);
        ref.Start(nullptr, 0);
        world::ForEachInSphere(nullptr, core::Vec3(0.0f, 0.0f, 0.0f), 50.0f, [](world::CollidableObject*) { return 1; });
        break;
      }
      default: {
        world::CollidableObject* object = nullptr;
        s.ReadObjectAs<world::CollidableObject>(&object);
        std::unique_ptr<world::CollidableObject> owned(object);
        if (owned) {
          core::Vec3 delta(4.0f, 1.0f, 0.0f), velocity(1.0f, 1.0f, 1.0f);
          owned->MoveCollide(&delta, owned->Position(), nullptr, 1, &velocity);
          owned->Translate(delta);
        }
        break;
      }
    }
  }
  world::CollisionTree::Clear();
  return 0;
}
