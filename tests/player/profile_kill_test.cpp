// A save killed at any instant leaves the old profile or the new one whole.
// Generation g of profile "p" is saved; a child process loads it, writes
// generation g + 1 of every unit (and two new ones) and saves "p" again,
// and is killed with SIGKILL at one step of that save (every write, sync,
// copy and rename, in turn, also between the two renames of the swap
// without an exchange) or at a random instant. A fresh start then finds
// "p" once, no staging left, and loads it: every file whole and of one
// generation.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/data_sources.h"
#include "core/files.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/game_variable.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "support/log_capture.h"
#include "test_dir.h"
#include "world/collision_tree.h"

namespace {

using core::PackedName;
using player::Player;

constexpr int kUnits = 10;
constexpr int kNewUnits = 2;
constexpr int kPayload = 12000;  // more than one write of the stream
constexpr int32_t kFirst = 4;    // generation g

struct Fakes {
  Player* avatar = nullptr;
  std::unique_ptr<Player> loaded;
  int32_t generation = 0;
  int32_t infoRead = -1;
} gFakes;

int gKillAt = -1;
int gSteps = 0;

void CountStep(const char*, const char*) {
  if (++gSteps == gKillAt) raise(SIGKILL);
}

std::string UnitName(int i) { return "u" + std::to_string(10 + i); }

class ProfileKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start();
    dir_ = MakeTestDir();
    // A kill is no power cut: what the save must survive is the process
    // dying, so the root may live in memory, where syncs cost nothing.
    const std::filesystem::path shm = "/dev/shm";
    root_ = std::filesystem::is_directory(shm)
                ? (shm / ("profile_kill." + std::to_string(getpid()) + "." +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                      .string()
                : (dir_ / "root").string();
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    set_.SetName(player::kPlayerSpriteSetName);
    set_.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    std::filesystem::create_directories(dir_ / "data" / "gamevars");
    core::SetDataDirectory((dir_ / "data").string().c_str());
    core::CreateDataSources();
    avatar_ = std::make_unique<Player>(false);
    avatar_->ResetHealth();
    gFakes = Fakes();
    gFakes.avatar = avatar_.get();
    player::ProfileServices s;
    s.localAvatar = []() -> core::PersistentObject* { return gFakes.avatar; };
    s.setLocalPlayer = [](core::PersistentObject* o) { gFakes.loaded.reset(static_cast<Player*>(o)); };
    s.writeInfoScreenState = [](core::Stream& st) { st.WriteInt(gFakes.generation); };
    s.readInfoScreenState = [](core::Stream& st) { st.ReadInt(&gFakes.infoRead); };
    player::SetProfileServices(s);
    player::SetProfileRoot(root_.c_str());
  }
  void TearDown() override {
    core::SetSaveStepHook(nullptr);
    player::ShutdownProfiles();
    std::filesystem::remove_all(root_);
    player::SetProfileServices({});
    player::SetProfileRoot("");
    player::SetProfileSwapByExchange(true);
    gFakes.loaded.reset();
    avatar_.reset();
    game::DeleteAllGameVariables();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    set_.AttachToList(nullptr);
    core::DeleteObjectRefRegistry();
    world::CollisionTree::Clear();
    log_.Stop();
  }

  // The units of a generation in the working directory, the avatar and a
  // variable marked with it.
  static void WriteGeneration(int32_t g, int units) {
    gFakes.generation = g;
    gFakes.avatar->SetHealth(50 + g);
    game::GetGameVariable("generation")->SetValue(g);
    for (int i = 0; i < units; ++i) {
      const std::string path = std::string(player::GetWorkingDirectory()) + "/" + UnitName(i) + ".zps";
      core::Stream s;
      s.OpenWriteReplacing(path.c_str());
      s.WriteInt(g);
      std::vector<uint8_t> payload(kPayload, static_cast<uint8_t>(g));
      s.WriteBytes(payload.data(), kPayload);
      s.CloseWrite();
      player::AddSavedPlayer(PackedName::FromText(UnitName(i).c_str()));
    }
  }

  // Generation g alone on a fresh root.
  void SaveFirstGeneration() {
    player::ShutdownProfiles();
    std::filesystem::remove_all(root_);
    player::InitProfiles();
    WriteGeneration(kFirst, kUnits);
    ASSERT_EQ(player::SelectProfile("p"), 1);
    player::ShutdownProfiles();
  }

  // What the child does: load g, write g + 1 and save it; the hook runs
  // during the save alone.
  static int SaveNextGeneration(int killAt) {
    player::InitProfiles();
    if (player::ScanProfiles() != 1 || player::LoadProfileByIndex(0) != 1) return 2;
    WriteGeneration(kFirst + 1, kUnits + kNewUnits);
    gSteps = 0;
    gKillAt = killAt;
    core::SetSaveStepHook(&CountStep);
    const int saved = player::SelectProfile("p");
    core::SetSaveStepHook(nullptr);
    return saved == 1 ? 0 : 3;
  }

  // A fresh start: one profile, nothing half-made, one generation in
  // every file.
  void Verify(const std::string& when) {
    SCOPED_TRACE(when);
    player::InitProfiles();
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == ".lock" || n[0] != '.') << "left behind: " << n;
    }
    ASSERT_EQ(player::ScanProfiles(), 1);
    ASSERT_STREQ(player::GetProfileName(0), "p");
    gFakes.loaded.reset();
    gFakes.infoRead = -1;
    ASSERT_EQ(player::LoadProfileByIndex(0), 1);
    ASSERT_NE(gFakes.loaded, nullptr);
    const int32_t g = gFakes.loaded->Health() - 50;
    ASSERT_TRUE(g == kFirst || g == kFirst + 1) << g;
    EXPECT_EQ(game::ReadGameVariable("generation"), g);
    EXPECT_EQ(gFakes.infoRead, g);
    const int units = g == kFirst ? kUnits : kUnits + kNewUnits;
    ASSERT_EQ(player::GetProfileListCount(), units);
    for (int i = 0; i < units; ++i) {
      const PackedName name = PackedName::FromText(UnitName(i).c_str());
      const char* from = player::FindSavedPlayerDirectory(name);
      ASSERT_NE(from, nullptr);
      const std::string path = std::string(from) + "/" + UnitName(i) + ".zps";
      EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(core::kStreamHeaderSize + 4 + kPayload))
          << path;
      core::Stream s;
      int32_t stored = -1;
      ASSERT_TRUE(s.OpenRead(path.c_str()));
      ASSERT_TRUE(s.ReadInt(&stored));
      EXPECT_EQ(stored, g) << path;
      std::vector<uint8_t> payload(kPayload);
      ASSERT_TRUE(s.ReadBytes(payload.data(), kPayload));
      EXPECT_EQ(payload, std::vector<uint8_t>(kPayload, static_cast<uint8_t>(g))) << path;
    }
    player::ShutdownProfiles();
  }

  static int WaitFor(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  void RunKills(bool exchange) {
    player::SetProfileSwapByExchange(exchange);
    // A dry run counts the steps of the save.
    SaveFirstGeneration();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SaveNextGeneration(-1), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const int steps = gSteps;
    player::ShutdownProfiles();
    ASSERT_GT(steps, 3 * kUnits);
    Verify("dry run");
    for (int k = 1; k <= steps; ++k) {
      SaveFirstGeneration();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(SaveNextGeneration(k));
      const int status = WaitFor(child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k << " of " << steps;
      Verify("killed at step " + std::to_string(k));
      if (HasFatalFailure()) return;
    }
    std::mt19937 random(1234);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    for (int i = 0; i < 4; ++i) {
      SaveFirstGeneration();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(SaveNextGeneration(-1));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<uint64_t>(micros + 1)));
      kill(child, SIGKILL);
      WaitFor(child);
      Verify("killed at random " + std::to_string(i));
    }
  }

  test_support::LogCapture log_;
  std::filesystem::path dir_;
  std::string root_;
  render::SpriteSet set_;
  std::unique_ptr<Player> avatar_;
};

TEST_F(ProfileKillTest, KilledAtEveryStepWithTheExchange) { RunKills(true); }

TEST_F(ProfileKillTest, KilledAtEveryStepWithTwoRenames) { RunKills(false); }

}  // namespace
