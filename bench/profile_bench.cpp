// Saving a profile of 300 unit files: the records, the copies of the
// profile's own files and the working files, the list and the swap. On the
// host's disk in a scratch root (every file is synced) and in the in-memory
// file system (the program's own cost).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "platform/file_system.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"

namespace {

constexpr int kUnits = 300;
player::Player* gAvatar = nullptr;

void Prepare(const std::string& root) {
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
    player::SetProfileServices(s);
    return true;
  }();
  (void)ready;
  player::ShutdownProfiles();
  player::SetProfileRoot(root.c_str());
  player::InitProfiles();
}

// Half the units already in the profile, all of them rewritten since.
void WriteUnits() {
  std::vector<uint8_t> payload(600, 7);
  for (int i = 0; i < kUnits; ++i) {
    const std::string name = "u" + std::to_string(i);
    core::Stream s;
    s.OpenWriteReplacing((std::string(player::GetWorkingDirectory()) + "/" + name + ".zps").c_str());
    s.WriteBytes(payload.data(), static_cast<int32_t>(payload.size()));
    s.CloseWrite();
    player::AddSavedPlayer(core::PackedName::FromText(name.c_str()));
    if (i == kUnits / 2) player::SelectProfile("bench");
  }
}

void SaveProfile(benchmark::State& state, const std::string& root) {
  Prepare(root);
  WriteUnits();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kUnits; ++i) {
      player::AddSavedPlayer(core::PackedName::FromText(("u" + std::to_string(i)).c_str()));
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(player::SelectProfile("bench"));
  }
  state.SetItemsProcessed(state.iterations() * kUnits);
  player::ShutdownProfiles();
}

void BM_SaveProfileInMemory(benchmark::State& state) {
  platform::MemoryFileSystem fs;
  platform::SetFileSystem(&fs);
  SaveProfile(state, "/bench");
  platform::SetFileSystem(nullptr);
}
BENCHMARK(BM_SaveProfileInMemory)->Unit(benchmark::kMillisecond);

void BM_SaveProfileOnDisk(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("profile_bench." + std::to_string(getpid()));
  SaveProfile(state, root.string());
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_SaveProfileOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace
