// Fuzzes the host's readers of the records a client writes about its avatar:
// the input record (kind 17), the full-avatar record with its weapon-set and
// inventory records (kind 18) and the upgrade purchase (kind 51), each read,
// judged and handed to an avatar as the zone hands it. The first byte picks
// the kind (and the sender's slot); the rest is the message from its header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/log.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "player/player.h"
#include "player/player_records.h"
#include "render/anim_player.h"
#include "world/collision_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  const int slot = (data[0] >> 2) & 0xF;
  // A copy of exactly the message, so that a read past it is caught.
  const std::vector<uint8_t> m(data + 1, data + size);
  const int length = static_cast<int>(m.size());
  auto avatar = std::make_unique<player::Player>(false);
  avatar->SetIdentity(static_cast<uint16_t>(slot << 12 | 1), slot);
  switch (mode) {
    case 0: {
      player::RemoteInput in;
      player::ReadInputRecord(m.data(), length, &in);
      if (length >= 8) avatar->ApplyRemoteInput(m.data() + 8, length - 8);
      avatar->Update(16, 0.016f);
      break;
    }
    case 1: {
      player::FullAvatarRecord r;
      if (player::ReadFullAvatarRecord(m.data(), length, &r)) {
        player::FullAvatarLimits limits;
        player::ValidateFullAvatar(&r, limits, "fuzz");
      }
      if (avatar->ReadFullState(m.data(), length)) {
        avatar->Update(16, 0.016f);
        avatar->PackNetState();
        uint8_t back[player::kFullAvatarBytes] = {};
        avatar->WriteFullState(back);
      }
      break;
    }
    default: {
      player::UpgradePurchase p;
      if (player::ReadPurchaseRecord(m.data(), length, &p)) {
        const int price = player::UpgradePrice(p.weapon, p.newLevel);
        avatar->BuyUpgrade(p.weapon, p.newLevel, price < 0 ? p.price : price);
      }
      break;
    }
  }
  return 0;
}
