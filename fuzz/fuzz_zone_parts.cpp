// Hostile level parts: after one selector byte the input is an archive stream
// read as one framed object — a zone part (any reference class, with the
// moving part, path mover, breakable object or another object inside), a
// bare part object, a prop template or a point list. With selector bit 0
// the rest of the stream is the part's saved-game state. A part that loads
// is started, entered, activated, sent requests, updated, packed and
// unpacked (its own bytes changed by the selector, and the input's last
// bytes as a zone-state message would hand them), written back, stopped and
// deleted. None may crash, hang or read out of bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/breakable_object.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/moving_part.h"
#include "game/path_mover.h"
#include "game/point_list.h"
#include "game/prop.h"
#include "world/class_ids.h"
#include "world/damage_info.h"
#include "world/object_ref.h"
#include "world/placed_object.h"

namespace {

// The messages the level's links send these parts, and what they carry.
void Drive(world::PlacedObject* placed, uint8_t selector) {
  const int32_t messages[] = {2, 7, 8, 9, 10, 11, 19, 20, 21, 26, 27, 28, 30, 31};
  const float values[] = {0.0f, 1.0f, 2.0f, -1.0f, 1e9f, -1e9f, 0.5f, std::nanf("")};
  for (int i = 0; i < 8; ++i) {
    const int32_t message = messages[(selector + 3 * i) % 14];
    float value = values[((selector >> 1) + i) & 7];
    if (message == world::kMessageDamage) {
      world::DamageInfo info;
      info.damage = value;
      placed->HandleMessage(message, nullptr, (selector & 2) ? &info : nullptr);
    } else {
      placed->HandleMessage(message, nullptr, (selector & 4) ? nullptr : &value);
    }
    placed->Update(16, 0.125f * static_cast<float>(1 + (i & 3)));
  }
}

void WriteBack(core::PersistentObject* object) {
  core::Stream out;
  if (!out.OpenWrite("/out.bin")) return;
  out.WriteObject(object);
  out.CloseWrite();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static bool quiet = [] {
    game::LinkServices s;
    s.playSoundAt = [](int32_t, const core::Vec3&) {};
    game::SetLinkServices(s);
    game::SetShatterFunction([](int32_t, const world::Polygon*, const char*) {});
    core::CreateObjectRefRegistry();
    return true;
  }();
  (void)quiet;
  const uint8_t selector = data[0];
  fs->PutFile("/in.bin", std::vector<uint8_t>(data + 1, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.bin")) return 0;
  core::PersistentObject* object = nullptr;
  s.ReadObject(&object);
  std::unique_ptr<core::PersistentObject> owned(object);
  if (owned && !s.Failed()) {
    world::PlacedObject* placed = nullptr;
    if (core::ClassRegistry::IsKindOf(owned.get(), world::kObjectRefClassId)) {
      auto* part = static_cast<world::ObjectRef*>(owned.get());
      if (selector & 1) part->ReadState(s);
      part->Start(nullptr, 0);
      part->Enter(nullptr);
      part->Activate(nullptr);
      core::PersistentObject* target = part->GetObject();
      if (target && target != part && core::ClassRegistry::IsKindOf(target, world::kPlacedObjectClassId)) {
        placed = static_cast<world::PlacedObject*>(target);
      }
      part->GetName();
      uint8_t bytes[16] = {};
      const int32_t packed = part->PackState(bytes);
      if (packed > 0 && packed <= 16) {
        bytes[packed - 1] = static_cast<uint8_t>(bytes[packed - 1] ^ selector);
        part->UnpackState(bytes, (selector & 8) ? packed - 1 : packed);
      }
      // The input's tail as the bytes a zone-state message has left.
      const int32_t tail = static_cast<int32_t>(size - 1 < 8 ? size - 1 : 8);
      part->UnpackState(data + size - tail, tail);
      core::Stream state;
      if (state.OpenWrite("/state.bin")) {
        part->WriteState(state);
        state.CloseWrite();
      }
    } else if (core::ClassRegistry::IsKindOf(owned.get(), world::kPlacedObjectClassId)) {
      placed = static_cast<world::PlacedObject*>(owned.get());
      if (selector & 1) placed->ReadState(s);
    }
    if (placed) {
      Drive(placed, selector);
      uint8_t bytes[16] = {};
      const int stateSize = placed->UpdateSize();
      if (stateSize > 0 && stateSize <= 16) {
        placed->PackUpdate(bytes);
        for (int i = 0; i < stateSize; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] ^ selector);
        placed->UnpackUpdate(bytes);
      }
    }
    WriteBack(owned.get());
    if (core::ClassRegistry::IsKindOf(owned.get(), world::kObjectRefClassId)) {
      static_cast<world::ObjectRef*>(owned.get())->Stop(nullptr);
    }
  }
  owned.reset();
  game::DeleteAllGameVariables();
  return 0;
}
