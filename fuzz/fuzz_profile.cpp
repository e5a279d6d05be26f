// Fuzzes the saved games' readers: the first byte picks the saved-name list
// of a profile (0), a whole profile load with the input as its player file
// (1), or a scan of a root whose entries carry the input's names, one a line,
// and a save under each of them (2).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "game/game_variable.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"

namespace {

std::unique_ptr<player::Player> gLoaded;
player::Player* gAvatar = nullptr;

// A fresh root in the memory file system holding one complete profile "p".
void FreshRoot(platform::MemoryFileSystem* fs, const char* root) {
  player::ShutdownProfiles();
  core::RemoveTree(root);
  player::SetProfileRoot(root);
  player::InitProfiles();
  player::SelectProfile("p");
  (void)fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  static const bool ready = [] {
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    static render::SpriteSet set;
    set.SetName(player::kPlayerSpriteSetName);
    set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    gAvatar = new player::Player(false);
    gAvatar->ResetHealth();
    player::ProfileServices s;
    s.localAvatar = []() -> core::PersistentObject* { return gAvatar; };
    s.setLocalPlayer = [](core::PersistentObject* o) { gLoaded.reset(static_cast<player::Player*>(o)); };
    player::SetProfileServices(s);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const std::vector<uint8_t> body(data + 1, data + size);
  FreshRoot(fs, "/fz");
  switch (data[0] % 3) {
    case 0:
      fs->PutFile("/fz/p/names.lst", body);
      player::LoadSavedNameList("/fz/p");
      for (int i = 0; i < player::GetProfileListCount(); ++i) {
        player::FindSavedPlayerDirectory(*player::GetProfileListEntry(i));
      }
      break;
    case 1:
      fs->PutFile("/fz/p/player.sav", body);
      if (player::ScanProfiles() == 1) player::LoadProfileByIndex(0);
      gLoaded.reset();
      break;
    default: {
      std::string text(body.begin(), body.end());
      size_t start = 0;
      int made = 0;
      while (start <= text.size() && made < 16) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        start = end + 1;
        ++made;
        if (name.empty() || name.find('\0') != std::string::npos) continue;
        fs->PutFile("/fz/" + name + "/" + player::kProfileObjectFile, {1});
        player::SelectProfile(name.c_str());
      }
      const int n = player::ScanProfiles();
      for (int i = -1; i <= n; ++i) player::GetProfileName(i);
      break;
    }
  }
  game::DeleteAllGameVariables();
  return 0;
}
