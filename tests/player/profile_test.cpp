// Saved games and profiles in a root of the in-memory file system: the
// working list, saving into profiles (names, capitals, switching, merging,
// failures that keep everything), the scan (hostile names), the load (its
// count limit, a missing player file, a wrong avatar, an index past the
// scan), the flags, the swap by two renames and its repair, a second copy
// of the game on one root, and the round trip of a whole game.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/files.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/door.h"
#include "game/game_variable.h"
#include "game/mission_timers.h"
#include "net/world_info.h"
#include "player/player.h"
#include "player/profile.h"
#include "render/anim_player.h"
#include "game/escort_creatures.h"
#include "game/leaf_creatures.h"
#include "render/sprite_set.h"
#include "world/path.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/object_ref.h"
#include "world/zone.h"

namespace {

using core::PackedName;
using player::Player;

// Drives the save and load functions through their global interface, with the surroundings
// replaced by fakes that pass data and count calls in gFakes. A typical test puts unit files into
// the working directory, merges them into a profile with SelectProfile, then scans and loads by
// index. An index refers to the last scan, so a scan has to come before a load. The fixture sets
// up the services and the root before InitProfiles and undoes them in TearDown, since they outlive
// a single test.
constexpr const char* kRoot = "/save";
const std::string kWorking = std::string(kRoot) + "/working";

// What the fakes saw and hand out.
struct Fakes {
  // Borrowed from the fixture's avatar_; null stands for a game without a local avatar, which
  // makes a save fail.
  Player* avatar = nullptr;
  // Owns the player a load hands over, and stays null when the load fails before that point.
  std::unique_ptr<Player> loaded;
  // Written by a save, while infoRead is filled by a load; keeping them apart shows that the
  // values really went through the file.
  int32_t info[6] = {};
  int32_t infoRead[6] = {};
  bool host = false;
  int resets = 0;
  int worldSaves = 0;
  int returns = 0;
  // The immediate loopback's depth, and what it was when the host's own
  // session and world were called (-1: not called).
  int immediate = 0;
  // Starts at -1 because 0 is a real depth: it would mean the call came outside the immediate
  // loopback.
  int immediateAtReturn = -1;
  int immediateAtSave = -1;
  int immediateAtReset = -1;
} gFakes;

// A door as a zone part whose state goes into the part-state file.
class DoorStatePart : public world::ObjectRef {
 public:
  // The part takes over the door, and since nothing else is put in here, Door() may cast the
  // object back without a check.
  explicit DoorStatePart(std::unique_ptr<game::LinearDoor> door) { SetObject(std::move(door)); }
  game::LinearDoor* Door() const { return static_cast<game::LinearDoor*>(Object()); }
  void WriteState(core::Stream& s) override { Door()->WriteState(s); }
  void ReadState(core::Stream& s) override { Door()->ReadState(s); }
};

// Gives each test an in-memory root with InitProfiles already run, no profile selected and a local
// avatar at reset health. Tests that replace the world info or zone services put those back
// themselves, as TearDown resets the profile services alone.
class ProfileTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    // The base comes first, since the directories made below need its file system.
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    // The set is listed under the player's set name before a Player is built, be it the avatar
    // below or one read by a load.
    set_.SetName(player::kPlayerSpriteSetName);
    set_.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/gamevars");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    gFakes = Fakes();
    avatar_ = std::make_unique<Player>(false);
    avatar_->ResetHealth();
    gFakes.avatar = avatar_.get();
    player::ProfileServices s;
    // The lambdas read gFakes when they are called, so a test can change the host flag or the
    // avatar halfway without installing the services again.
    s.isHost = [] { return gFakes.host; };
    s.localAvatar = []() -> core::PersistentObject* { return gFakes.avatar; };
    s.setLocalPlayer = [](core::PersistentObject* o) { gFakes.loaded.reset(static_cast<Player*>(o)); };
    // Writes six ints, and the reader below takes six; the two must stay in step, or the reader
    // would stop short or run into what follows.
    s.writeInfoScreenState = [](core::Stream& st) {
      for (int32_t v : gFakes.info) st.WriteInt(v);
    };
    s.readInfoScreenState = [](core::Stream& st) {
      for (int32_t& v : gFakes.infoRead) st.ReadInt(&v);
    };
    s.resetClient = [] { ++gFakes.resets; };
    s.resetSession = [] { gFakes.immediateAtReset = gFakes.immediate; };
    s.returnNamedZoneActors = [] {
      ++gFakes.returns;
      gFakes.immediateAtReturn = gFakes.immediate;
    };
    s.saveNamedWorldObjects = [](const char*) {
      ++gFakes.worldSaves;
      gFakes.immediateAtSave = gFakes.immediate;
    };
    // Counts depth instead of setting a flag, so a missing end shows as a value other than 0 after
    // the call.
    s.beginImmediateLoopback = [] { ++gFakes.immediate; };
    s.endImmediateLoopback = [] { --gFakes.immediate; };
    player::SetProfileServices(s);
    player::SetProfileSwapByExchange(true);
    player::SetProfileRoot(kRoot);
    // Comes last because it already works on the root: it takes the lock and clears up what a cut
    // save left there.
    player::InitProfiles();
  }
  void TearDown() override {
    // Runs while the in-memory file system is still there, because the profiles hold a lock in it.
    player::ShutdownProfiles();
    player::SetProfileServices({});
    player::SetProfileRoot("");
    player::SetProfileSwapByExchange(true);
    // Both players go before the object registry and the collision tree they were created under.
    gFakes.loaded.reset();
    avatar_.reset();
    game::DeleteAllGameVariables();
    game::ResetMissionTimers();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    set_.AttachToList(nullptr);
    core::DeleteObjectRefRegistry();
    world::CollisionTree::Clear();
    MemoryFsTest::TearDown();
  }

  // A unit file in the working directory, registered as the zones do.
  void WriteUnit(const char* name, int32_t generation) {
    core::Stream s;
    // A failed assertion here leaves this helper and not the test, so the unit is not registered
    // unless its file was written and closed.
    ASSERT_TRUE(s.OpenWriteReplacing((kWorking + "/" + name + ".zps").c_str()));
    s.WriteInt(generation);
    ASSERT_TRUE(s.CloseWrite());
    player::AddSavedPlayer(PackedName::FromText(name));
  }
  int32_t ReadUnit(const std::string& path) {
    core::Stream s;
    int32_t v = -1;
    // A file that is missing or too short gives -1, so a test can compare with -1 to say that a
    // unit is not there.
    if (!s.OpenRead(path.c_str()) || !s.ReadInt(&v)) return -1;
    return v;
  }
  // Replaces the list of a saved profile. The count is written as given, even when no load would
  // accept it; positions past the given names are filled with u0, u1 and so on. With a count of -1
  // the loop does not run and the file holds the count alone.
  void WriteNameList(const std::string& dir, int32_t count, std::vector<std::string> names = {}) {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite((dir + "/" + player::kSavedNameListFile).c_str()));
    s.WriteInt(count);
    for (int32_t i = 0; i < count; ++i) {
      std::string n = i < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(i)] : "u" + std::to_string(i);
      PackedName::FromText(n.c_str()).Write(s);
    }
    ASSERT_TRUE(s.CloseWrite());
  }
  std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    fs.ListDirectory(dir, &names);
    return names;
  }
  int IndexOf(const char* name) {
    // Scans afresh, so the index returned fits a load that follows at once. A name that is not
    // found gives -1, which the load refuses.
    const int n = player::ScanProfiles();
    for (int i = 0; i < n; ++i) {
      if (std::string(player::GetProfileName(i)) == name) return i;
    }
    return -1;
  }

  render::SpriteSet set_;
  std::unique_ptr<Player> avatar_;
};

TEST_F(ProfileTest, TheWorkingDirectorysNameWritesNothing) {
  // Taken after InitProfiles, so whatever that call puts in the root is in both listings and a
  // difference can come from SelectProfile alone.
  const auto before = Listing(kRoot);
  for (const char* name : {"working", "WORKING", "Working"}) {
    EXPECT_EQ(player::SelectProfile(name), 0) << name;
  }
  EXPECT_EQ(Listing(kRoot), before);
  EXPECT_EQ(player::GetCurrentProfile(), nullptr);
  EXPECT_EQ(player::ScanProfiles(), 0);
}

TEST_F(ProfileTest, HostileProfileNamesAreRefused) {
  const auto before = Listing(kRoot);
  // One character over the limit: 128 is refused here, while 127 is accepted at the end of the
  // test.
  const std::string longName(128, 'a');
  for (const char* name : {"", "..", ".", ".x", "...", "a/b", "/abs", "a\\b", "x..y", "tab\tname", longName.c_str()}) {
    EXPECT_EQ(player::SelectProfile(name), 0) << name;
  }
  EXPECT_EQ(player::SelectProfile(nullptr), 0);
  EXPECT_EQ(Listing(kRoot), before);
  // The prompt takes full stops inside a name.
  EXPECT_EQ(player::SelectProfile("my.save"), 1);
  EXPECT_EQ(player::SelectProfile(std::string(127, 'b').c_str()), 1);
}

// Names are folded to lower case before they become a directory, so MyGame and MYGAME both end in
// mygame and the second save updates the first profile instead of adding one.
TEST_F(ProfileTest, CapitalsSelectTheLowerCaseProfile) {
  ASSERT_EQ(player::SelectProfile("MyGame"), 1);
  EXPECT_TRUE(fs.IsDirectory(std::string(kRoot) + "/mygame"));
  EXPECT_STREQ(player::GetCurrentProfile(), "mygame");
  ASSERT_EQ(player::ScanProfiles(), 1);
  EXPECT_STREQ(player::GetProfileName(0), "mygame");
  ASSERT_EQ(player::SelectProfile("MYGAME"), 1);
  EXPECT_EQ(player::ScanProfiles(), 1);
}

TEST_F(ProfileTest, AUnitSavedTwiceIsListedOnceAndMerged) {
  WriteUnit("zone_a", 1);
  WriteUnit("zone_a", 2);
  WriteUnit("zone_b", 1);
  // Three registrations, two entries: zone_a was added twice and counts once, while its file holds
  // the later generation, 2.
  EXPECT_EQ(player::GetWorkingListCount(), 2);
  EXPECT_STREQ(player::FindSavedPlayerDirectory(PackedName::FromText("zone_a")), kWorking.c_str());
  ASSERT_EQ(player::SelectProfile("p"), 1);
  // A successful save moves the entries from the working list to the profile list, and from then
  // on the lookup answers with the profile's directory.
  EXPECT_EQ(player::GetWorkingListCount(), 0);
  EXPECT_EQ(player::GetProfileListCount(), 2);
  EXPECT_STREQ(player::FindSavedPlayerDirectory(PackedName::FromText("zone_a")), "/save/p");
  EXPECT_EQ(player::FindSavedPlayerDirectory(PackedName::FromText("nowhere")), nullptr);
  EXPECT_EQ(ReadUnit("/save/p/zone_a.zps"), 2);
  WriteUnit("zone_a", 3);
  WriteUnit("zone_c", 1);
  ASSERT_EQ(player::SelectProfile("p"), 1);
  EXPECT_EQ(player::GetProfileListCount(), 3);
  EXPECT_EQ(ReadUnit("/save/p/zone_a.zps"), 3);
  // zone_b was not written again, so generation 1 has to be carried over from the profile being
  // replaced.
  EXPECT_EQ(ReadUnit("/save/p/zone_b.zps"), 1);
  EXPECT_EQ(ReadUnit("/save/p/zone_c.zps"), 1);
  // The list in the profile says the same.
  player::ResetSavedGameState();
  ASSERT_TRUE(player::LoadSavedNameList("/save/p"));
  EXPECT_EQ(player::GetProfileListCount(), 3);
}

// The current profile supplies the units that the working directory lacks. Saving as two therefore
// takes zone_a from one and zone_b from the working directory.
TEST_F(ProfileTest, SwitchingCopiesTheOldProfilesFiles) {
  WriteUnit("zone_a", 7);
  ASSERT_EQ(player::SelectProfile("one"), 1);
  WriteUnit("zone_b", 8);
  ASSERT_EQ(player::SelectProfile("two"), 1);
  EXPECT_EQ(ReadUnit("/save/two/zone_a.zps"), 7);
  EXPECT_EQ(ReadUnit("/save/two/zone_b.zps"), 8);
  EXPECT_EQ(ReadUnit("/save/one/zone_b.zps"), -1) << "the old profile keeps its own state";
  EXPECT_STREQ(player::GetCurrentProfile(), "two");
  EXPECT_EQ(player::ScanProfiles(), 2);
}

// Checks the count from both sides: 1100 loads, 1101 and -1 do not. The names u0 to u1099 have no
// unit files, which shows that the load takes the list without looking for them.
TEST_F(ProfileTest, SavedNameListLimitIs1100) {
  ASSERT_EQ(player::SelectProfile("big"), 1);
  WriteNameList("/save/big", player::kMaxSavedNames);
  ASSERT_EQ(IndexOf("big"), 0);
  EXPECT_EQ(player::LoadProfileByIndex(0), 1);
  EXPECT_EQ(player::GetProfileListCount(), player::kMaxSavedNames);
  // The profile stays at index 0 because just the contents of its list change, so no new scan is
  // needed.
  WriteNameList("/save/big", player::kMaxSavedNames + 1);
  EXPECT_EQ(player::LoadProfileByIndex(0), 0);
  // A refused count leaves an empty list, not the 1100 names of the load before.
  EXPECT_EQ(player::GetProfileListCount(), 0);
  WriteNameList("/save/big", -1);
  EXPECT_EQ(player::LoadProfileByIndex(0), 0);
  EXPECT_FALSE(player::IsLoadingProfile());
}

TEST_F(ProfileTest, UnsortedAndRepeatedNamesAreSortedAndMadeUnique) {
  ASSERT_EQ(player::SelectProfile("p"), 1);
  // Six names come in: the second zeta and the second alpha are dropped as repeats and ../x as
  // unfit for a file name, which leaves three.
  WriteNameList("/save/p", 6, {"zeta", "alpha", "zeta", "mid", "alpha", "../x"});
  ASSERT_EQ(player::LoadProfileByIndex(IndexOf("p")), 1);
  ASSERT_EQ(player::GetProfileListCount(), 3);
  // In the packed names' own order (characters 4-7 first).
  std::vector<PackedName> expected = {PackedName::FromText("alpha"), PackedName::FromText("mid"),
                                      PackedName::FromText("zeta")};
  std::sort(expected.begin(), expected.end(), [](const PackedName& a, const PackedName& b) { return a.Less(b); });
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(player::GetProfileListEntry(i)->Equals(expected[static_cast<size_t>(i)])) << i;
  }
  // Less is strict, so this fails for equal neighbours as well as for a wrong order.
  EXPECT_TRUE(player::GetProfileListEntry(0)->Less(*player::GetProfileListEntry(1)));
  EXPECT_TRUE(Logged("cannot name a file"));
}

TEST_F(ProfileTest, AListCutShortFailsTheLoad) {
  ASSERT_EQ(player::SelectProfile("p"), 1);
  core::Stream s;
  ASSERT_TRUE(s.OpenWrite("/save/p/names.lst"));
  // The count promises three names and one follows. The count itself is in range, so the load has
  // to notice the failed read.
  s.WriteInt(3);
  PackedName::FromText("a").Write(s);
  ASSERT_TRUE(s.CloseWrite());
  EXPECT_EQ(player::LoadProfileByIndex(IndexOf("p")), 0);
}

TEST_F(ProfileTest, AMissingPlayerFileFailsAfterTheReset) {
  ASSERT_EQ(player::SelectProfile("p"), 1);
  // The name list stays in place, so the load gets past it and fails at the player file, after the
  // running game has been reset.
  ASSERT_TRUE(fs.Remove("/save/p/player.sav"));
  game::GetGameVariable("left_over")->SetValue(5);
  EXPECT_EQ(player::LoadProfileByIndex(IndexOf("p")), 0);
  // Looks for the variable itself, because reading one that is gone gives 0 and would not tell it
  // from one set to 0.
  EXPECT_EQ(game::GameVariableFolder()->FindByName("left_over"), nullptr) << "the game was reset";
  EXPECT_EQ(gFakes.loaded, nullptr);
  EXPECT_FALSE(player::IsLoadingProfile());
  EXPECT_EQ(player::GetCurrentProfile(), nullptr);
}

TEST_F(ProfileTest, AnAvatarOfAnotherClassFailsTheLoad) {
  ASSERT_EQ(player::SelectProfile("p"), 1);
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/save/p/player.sav"));
    // A valid object that reads back without trouble but is no Player. It must not reach
    // setLocalPlayer, where the fake casts without a check.
    net::WorldInfo notAnAvatar(false);
    s.WriteObject(&notAnAvatar);
    ASSERT_TRUE(s.CloseWrite());
  }
  EXPECT_EQ(player::LoadProfileByIndex(IndexOf("p")), 0);
  EXPECT_EQ(gFakes.loaded, nullptr);
  EXPECT_FALSE(player::IsLoadingProfile());
}

TEST_F(ProfileTest, AnIndexPastTheScanKeepsTheGame) {
  ASSERT_EQ(player::SelectProfile("p"), 1);
  WriteUnit("zone_a", 1);
  game::GetGameVariable("keep_me")->SetValue(9);
  const int n = player::ScanProfiles();
  // With one profile these are 1, 2 and -1: just past the end, further past it, and below the
  // start.
  for (int index : {n, n + 1, -1}) {
    EXPECT_EQ(player::LoadProfileByIndex(index), 0) << index;
    EXPECT_STREQ(player::GetProfileName(index), "");
  }
  // The index is checked before anything is reset, so the variable, the unsaved unit and the
  // current profile all survive.
  EXPECT_EQ(game::ReadGameVariable("keep_me"), 9);
  EXPECT_EQ(player::GetWorkingListCount(), 1);
  EXPECT_STREQ(player::GetCurrentProfile(), "p");
  EXPECT_FALSE(player::IsLoadingProfile());
}

TEST_F(ProfileTest, TheScanSkipsWhatIsNoProfile) {
  // Saved in reverse order, so the names checked below show that the scan sorts them.
  ASSERT_EQ(player::SelectProfile("zed"), 1);
  ASSERT_EQ(player::SelectProfile("Alpha"), 1);
  fs.PutFile("/save/nofile/other.txt", {1});                    // no object file
  fs.PutFile("/save/.hidden/world.sav", {1});                   // dot name
  fs.PutFile("/save/" + std::string(128, 'q') + "/world.sav", {1});  // too long: skipped, not cut
  fs.PutFile("/save/plainfile", {1});
  fs.PutFile("/save/working/world.sav", {1});                   // the working directory
  fs.PutFile("/save/bad:name/world.sav", {1});
  ASSERT_EQ(player::ScanProfiles(), 2);
  EXPECT_STREQ(player::GetProfileName(0), "alpha");
  EXPECT_STREQ(player::GetProfileName(1), "zed");
  EXPECT_TRUE(Logged("128 characters"));
}

TEST_F(ProfileTest, AFailedSaveKeepsTheListsTheProfileAndTheOldFiles) {
  WriteUnit("zone_a", 1);
  ASSERT_EQ(player::SelectProfile("p"), 1);
  WriteUnit("zone_a", 2);
  WriteUnit("zone_b", 2);
  std::vector<uint8_t> oldList;
  ASSERT_TRUE(fs.GetFile("/save/p/names.lst", &oldList));
  // A larger budget lets the save get further before its writes fail. Even 500 is too little to
  // finish, so each round has to end with the old profile in place.
  for (int64_t budget : {0, 10, 100, 500}) {
    fs.SetWriteBudget(budget);
    EXPECT_EQ(player::SelectProfile("p"), 0) << budget;
    fs.SetWriteBudget(-1);
    // The two working entries and the one profile entry stay apart, which lets a later save try
    // the same merge again.
    EXPECT_EQ(player::GetWorkingListCount(), 2);
    EXPECT_EQ(player::GetProfileListCount(), 1);
    EXPECT_STREQ(player::GetCurrentProfile(), "p");
    EXPECT_EQ(ReadUnit("/save/p/zone_a.zps"), 1);
    EXPECT_EQ(FileBytes("/save/p/names.lst"), oldList);
    // The lock file is the one dot name allowed to remain; a staging directory or a temporary file
    // would fail this.
    for (const std::string& n : Listing(kRoot)) EXPECT_TRUE(n == ".lock" || n[0] != '.') << "left behind: " << n;
  }
  // With the budget lifted, the same save goes through from the kept lists alone, without writing
  // the units again.
  EXPECT_EQ(player::SelectProfile("p"), 1);
  EXPECT_EQ(ReadUnit("/save/p/zone_b.zps"), 2);
}

TEST_F(ProfileTest, NoLocalAvatarFailsTheSave) {
  gFakes.avatar = nullptr;
  EXPECT_EQ(player::SelectProfile("p"), 0);
  // Nothing is left under the profile's name when there is no avatar to write.
  EXPECT_FALSE(fs.Exists("/save/p"));
}

TEST_F(ProfileTest, TwoRenamesWhenThereIsNoExchangeAndTheRepairOfACut) {
  // Makes the file system refuse the exchange, so the save has to retire the old directory and
  // then move the new one in.
  fs.SetNoExchange(true);
  WriteUnit("zone_a", 1);
  ASSERT_EQ(player::SelectProfile("p"), 1);
  WriteUnit("zone_a", 2);
  ASSERT_EQ(player::SelectProfile("p"), 1);
  EXPECT_EQ(ReadUnit("/save/p/zone_a.zps"), 2);
  EXPECT_FALSE(fs.Exists("/save/.old-p"));
  // A save killed between its two renames: the new profile is still in
  // staging and the old one retired. The next start puts the old one back.
  player::ShutdownProfiles();
  // Builds by hand the state a cut would leave: no p, its old copy retired and a staged one with
  // an unreadable list. The staged q and the two temporary files must go as well.
  ASSERT_TRUE(fs.Rename("/save/p", "/save/.old-p"));
  fs.PutFile("/save/.stage-p/names.lst", {1, 2, 3});
  fs.PutFile("/save/.stage-q/world.sav", {1});
  fs.PutFile("/save/.names.lst.tmp", {1});
  fs.PutFile(kWorking + "/.zone_a.zps.tmp", {1});
  player::InitProfiles();
  EXPECT_FALSE(fs.Exists(kWorking + "/.zone_a.zps.tmp"));
  // Generation 2 comes from the retired copy, which was renamed back with its files untouched.
  EXPECT_EQ(ReadUnit("/save/p/zone_a.zps"), 2);
  EXPECT_FALSE(fs.Exists("/save/.old-p"));
  EXPECT_FALSE(fs.Exists("/save/.stage-p"));
  EXPECT_FALSE(fs.Exists("/save/.stage-q"));
  EXPECT_FALSE(fs.Exists("/save/.names.lst.tmp"));
  ASSERT_EQ(player::ScanProfiles(), 1);
  // Cut after the second rename: the retired copy is only removed.
  fs.PutFile("/save/.old-p/names.lst", {9});
  player::InitProfiles();
  EXPECT_FALSE(fs.Exists("/save/.old-p"));
  EXPECT_EQ(ReadUnit("/save/p/zone_a.zps"), 2);
}

TEST_F(ProfileTest, ASecondCopyOnTheRootLoadsButDoesNotSave) {
  ASSERT_EQ(player::SelectProfile("p"), 1);
  player::ShutdownProfiles();
  // The lock lasts as long as this handle, so InitProfiles below finds the root taken and goes on
  // without it.
  auto other = fs.TryLock("/save/.lock");  // the other copy of the game
  ASSERT_NE(other, nullptr);
  fs.PutFile("/save/.stage-p/names.lst", {1});  // the other copy's save in progress
  player::InitProfiles();
  EXPECT_FALSE(player::HoldsProfileRoot());
  EXPECT_TRUE(fs.Exists("/save/.stage-p")) << "another copy's save is left alone";
  // Saving is refused for a profile that exists and for a new one alike; loading needs no lock and
  // still works.
  EXPECT_EQ(player::SelectProfile("p"), 0);
  EXPECT_EQ(player::SelectProfile("q"), 0);
  EXPECT_FALSE(fs.Exists("/save/q"));
  EXPECT_EQ(player::LoadProfileByIndex(IndexOf("p")), 1);
  other.reset();
  // The lock is tried again at each InitProfiles; releasing the other handle does not by itself
  // make this copy the holder.
  player::InitProfiles();
  EXPECT_TRUE(player::HoldsProfileRoot());
  EXPECT_EQ(player::SelectProfile("q"), 1);
}

TEST_F(ProfileTest, TheFlagsAfterFailuresAndResets) {
  player::SetGameStartedLocally(true);
  // Nothing has been scanned yet, so index 3 is refused before the reset that would clear the
  // flag.
  EXPECT_EQ(player::LoadProfileByIndex(3), 0);
  EXPECT_TRUE(player::IsGameStartedLocally()) << "a refused load changes nothing";
  ASSERT_EQ(player::SelectProfile("p"), 1);
  ASSERT_TRUE(fs.Remove("/save/p/player.sav"));
  EXPECT_EQ(player::LoadProfileByIndex(IndexOf("p")), 0);
  EXPECT_FALSE(player::IsLoadingProfile());
  // Hosting and joining reset first: the flag goes.
  player::ResetSavedGameState();
  EXPECT_FALSE(player::IsGameStartedLocally());
}

TEST_F(ProfileTest, TheWorldRecordSeesTheLoadingFlagOnlyWhileLoading) {
  // Static, so the callback can use it without a capture; cleared first because it would keep its
  // entries if the test ran twice in one process.
  static std::vector<bool> seen;
  seen.clear();
  player::InstallProfileServices();
  // Keep the fakes but the world record's flag the install set.
  player::ProfileServices s = player::GetProfileServices();
  s.isHost = [] { return false; };
  s.localAvatar = []() -> core::PersistentObject* { return gFakes.avatar; };
  s.setLocalPlayer = [](core::PersistentObject* o) { gFakes.loaded.reset(static_cast<Player*>(o)); };
  player::SetProfileServices(s);
  net::WorldInfoServices w = net::GetWorldInfoServices();
  // Kept as a copy, so the same check can be made inside the callback and again after the load has
  // ended.
  auto leaveOnly = w.leaveOnly;
  ASSERT_TRUE(leaveOnly);
  w.sendActionForZone = [leaveOnly](const char*, int32_t, const core::Vec3&, float, float) {
    seen.push_back(leaveOnly());
    return 1;
  };
  w.currentZoneName = [] { return "arena"; };
  net::SetWorldInfoServices(w);
  ASSERT_EQ(player::SelectProfile("p"), 1);
  ASSERT_EQ(player::LoadProfileByIndex(IndexOf("p")), 1);
  // The world record travels once per load. The flag is true at that moment and false again once
  // the load is over.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0]);
  EXPECT_FALSE(leaveOnly());
  net::SetWorldInfoServices({});
  world::ResetZoneServices();
}

TEST_F(ProfileTest, TheGamesOwnServicesSaveAndReplaceTheLocalPlayer) {
  // The game's own services: no session (not the host), no zone, so the
  // local player is the one saved and the loaded one takes its place.
  player::InstallProfileServices();
  // Made with plain new because the load deletes the local player it replaces; a smart pointer
  // here would delete it twice.
  Player* before = new Player(false);
  before->ResetHealth();
  before->SetHealth(23);
  Player::SetLocal(before);
  ASSERT_EQ(player::SelectProfile("own"), 1);
  // Changed after the save, so the 23 found below can come from the file and not from the player
  // still in memory.
  before->SetHealth(99);
  ASSERT_EQ(player::LoadProfileByIndex(IndexOf("own")), 1);
  Player* after = Player::Local();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Health(), 23);
  // The old local player was deleted with the swap; its memory is not read.
  delete after;
  // Deleting the local player also clears the pointer to it.
  EXPECT_EQ(Player::Local(), nullptr);
  net::SetWorldInfoServices({});
  world::ResetZoneServices();
}

TEST_F(ProfileTest, HostSavesTheWorldObjectsAndResetsTheSession) {
  gFakes.host = true;
  ASSERT_EQ(player::SelectProfile("p"), 1);
  EXPECT_EQ(gFakes.returns, 1);
  EXPECT_EQ(gFakes.worldSaves, 1);
  // The host's session is reset here in addition to the client, and the fake notes the loopback
  // depth at that call.
  player::ResetSavedGameState();
  EXPECT_EQ(gFakes.resets, 1);
  // The host's calls into its own session run on the immediate loopback
  // (what they send its zones is handled before they return), and the
  // loopback is lowered again after them.
  EXPECT_EQ(gFakes.immediateAtReturn, 1);
  EXPECT_EQ(gFakes.immediateAtSave, 1);
  EXPECT_EQ(gFakes.immediateAtReset, 1);
  EXPECT_EQ(gFakes.immediate, 0);
  gFakes.host = false;
  ASSERT_EQ(player::SelectProfile("p"), 1);
  EXPECT_EQ(gFakes.worldSaves, 1) << "a client saves no world objects";
}

// The countdown is part of the running game, so a reset has to end it even though no profile is
// involved.
TEST_F(ProfileTest, ResetStopsTheCountdown) {
  game::StartCountdown(9);
  player::ResetSavedGameState();
  EXPECT_EQ(game::IsCountdownActive(), 0);
}

TEST_F(ProfileTest, RoundTripOfAWholeGame) {
  // A door halfway open in zone "arena", saved into the working directory
  // by the zone as it unloads.
  world::ZoneServices zs;
  // Connects the zone to the real profile functions, so SaveParts registers arena in the working
  // list and the save then picks the file up.
  zs.addSavedPlayer = &player::AddSavedPlayer;
  zs.findSavedPlayerDirectory = &player::FindSavedPlayerDirectory;
  zs.workingDirectory = &player::GetWorkingDirectory;
  world::SetZoneServices(zs);
  world::InitDeferredCalls();
  // Builds the zone the same way twice, so the two doors share their travel and their positions
  // can be compared. The part is handed out as a plain pointer because the zone owns it.
  auto makeZone = [](DoorStatePart** part) {
    auto door = std::make_unique<game::LinearDoor>();
    door->SetTravel(core::Vec3(0, 0, 0), core::Vec3(0, 0, 10), 1.0f);
    auto owned = std::make_unique<DoorStatePart>(std::move(door));
    *part = owned.get();
    auto zone = std::make_unique<world::Zone>(false);
    zone->SetName("arena");
    zone->AddPart(std::move(owned));
    return zone;
  };
  DoorStatePart* part = nullptr;
  auto zone = makeZone(&part);
  const uint8_t halfway[2] = {1, 128};
  part->Door()->UnpackUpdate(halfway);
  const core::Vec3 at = part->Door()->Position();
  // The door must have left its closed point at z 0; otherwise the last check could pass on a door
  // that took no state from the file.
  ASSERT_GT(at.z, 0.0f);
  ASSERT_TRUE(zone->SaveParts(player::GetWorkingDirectory()));

  avatar_->SetHealth(37);
  game::GetGameVariable(game::kMeterValueVariable)->SetValue(120);
  game::GetGameVariable("found_key")->SetValue(1);
  // The values 100 to 105 differ from one another, so a swapped or skipped one would show.
  for (int i = 0; i < 6; ++i) gFakes.info[i] = 100 + i;
  ASSERT_EQ(player::SelectProfile("Round"), 1);

  // Wipes the running game, and the two checks below prove it, so what is found after the load
  // must come from the profile.
  player::ResetSavedGameState();
  EXPECT_EQ(game::ReadGameVariable("found_key"), 0);
  EXPECT_EQ(player::FindSavedPlayerDirectory(PackedName::FromText("arena")), nullptr);
  ASSERT_EQ(player::LoadProfileByIndex(IndexOf("round")), 1);
  ASSERT_NE(gFakes.loaded, nullptr);
  EXPECT_EQ(gFakes.loaded->Health(), 37);
  EXPECT_EQ(game::ReadGameVariable("found_key"), 1);
  EXPECT_EQ(game::ReadGameVariable(game::kMeterValueVariable), 120);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gFakes.infoRead[i], 100 + i);

  // A fresh copy of the zone finds its states in the profile.
  DoorStatePart* again = nullptr;
  auto fresh = makeZone(&again);
  const char* dir = player::FindSavedPlayerDirectory(PackedName::FromText("arena"));
  ASSERT_STREQ(dir, "/save/round");
  ASSERT_TRUE(fresh->LoadParts(dir));
  // Compared exactly: the restored door has to stand at the very position the saved one had.
  EXPECT_EQ(again->Door()->Position().z, at.z);
  world::ResetZoneServices();
}

// An escort's arrival belongs to its game: a new game or a load clears it,
// so the next game's escort opens its part again.
TEST_F(ProfileTest, ANewGameForgetsTheEscortsArrival) {
  struct Part : core::PersistentObject {
    // Counts messages numbered 3 and ignores others, so opened tells how often the arrival reached
    // the part.
    int32_t HandleMessage(int32_t message, core::PersistentObject*, void*) override {
      opened += message == 3 ? 1 : 0;
      return 0;
    }
    int opened = 0;
  };
  static Part part;
  part.opened = 0;
  game::EscortServices e;
  e.findPart = [](const char*, const char*) -> core::PersistentObject* { return &part; };
  e.textToAll = [](const char*) {};
  e.killPlayers = [] {};
  e.runCommand = [](const char*) {};
  game::SetEscortServices(e);
  auto* path = new world::Path();
  path->SetName("escortlane");
  path->AttachToList(path->DefaultList());
  path->AppendPoint(std::make_unique<world::PathPoint>());
  path->AddFollower();  // kept while the escorts come and go
  game::ResetEscortRunState();
  // Plays one arrival with a new escort. The path has a single point and the patrol index is
  // already 1, so NextLeg finds no further leg and returns false. The go variable is set each time
  // because the reset between the games deletes it.
  auto arrive = [] {
    game::ZoneSpawnerCreature escort;
    EXPECT_EQ(escort.LoadResource("escortlane"), 1);
    escort.active = 1;
    escort.patrolIndex = 1;
    game::SetGameVariable(game::kEscortGoVariable, 1);
    EXPECT_FALSE(escort.NextLeg());
  };
  arrive();
  EXPECT_EQ(game::EscortArrived(), 1);
  arrive();
  // Two arrivals, one opening: the arrival is remembered outside the escort, which is destroyed
  // when arrive returns.
  EXPECT_EQ(part.opened, 1) << "once per game";
  player::ResetSavedGameState();
  EXPECT_EQ(game::EscortArrived(), 0);
  arrive();
  // The reset forgot the arrival, so the third escort opens the part again and the count goes from
  // 1 to 2.
  EXPECT_EQ(part.opened, 2);
  // Gives back the hold taken by AddFollower above, once no further escort will use the path.
  path->ReleaseFollower();
  game::ResetEscortServices();
  game::ResetEscortRunState();
}

}  // namespace
