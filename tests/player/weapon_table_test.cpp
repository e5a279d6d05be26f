// The weapon parameter tables: the defaults, the level ramps, the table file
// read over them (round trip through our writer, old versions, a file cut
// short, a rejected header) and the values the reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/memory_fs_fixture.h"
#include "core/stream.h"
#include "player/weapon_table.h"
#include "render/texture.h"

namespace {

using player::GetWeaponTables;
using player::WeaponTables;

// Runs each test against the process-wide weapon tables and an in-memory file system. A typical
// test has Written turn an edited copy of the tables into file bytes, may patch or shorten those
// bytes, passes them to Load, and then checks what GetWeaponTables holds.
class WeaponTableTest : public testutil::MemoryFsTest {
 protected:
  // The base set-up runs first because the directory is made in its file system. The tables
  // outlive a test, so they are put back to their defaults here and again in TearDown; without
  // that, values loaded by one test would show up in the next.
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/t");
    player::ReleaseBeamTexture();
    render::ResetSolidColorTextures();
    player::SetDefaultWeaponTables();
  }
  void TearDown() override {
    player::SetDefaultWeaponTables();
    player::ReleaseBeamTexture();
    MemoryFsTest::TearDown();
  }
  // The tables written by our writer, with an edit applied first.
  template <typename Edit>
  testutil::Bytes Written(Edit edit) {
    // A copy, so the edit reaches only the file and the live tables stay as they were. A value
    // seen after Load has therefore come through the reader.
    WeaponTables t = GetWeaponTables();
    edit(t);
    {
      // The stream lives in its own scope, closed and destroyed before the file's bytes are
      // fetched below.
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite("/t/w.tbl"));
      EXPECT_TRUE(player::SaveWeaponTables(s, t));
      EXPECT_TRUE(s.CloseWrite());
    }
    return FileBytes("/t/w.tbl");
  }
  // Returns the loader's own result: 1 when the file was taken, even if it was short or held
  // refused values, and 0 when the header was rejected.
  int Load(const testutil::Bytes& bytes) {
    fs.PutFile("/t/in.tbl", bytes);
    return player::LoadWeaponTableFileAt("/t/in.tbl");
  }
};

TEST_F(WeaponTableTest, WithoutAFileTheDefaultsHold) {
  // A missing file counts as success, the same result as a file that was read.
  EXPECT_EQ(player::LoadWeaponTableFileAt("/t/none.tbl"), 1);
  const WeaponTables& t = GetWeaponTables();
  EXPECT_FLOAT_EQ(t.strike[1].damageBase, 300.0f);
  EXPECT_FLOAT_EQ(t.strike[1].damageRate, 240.0f);
  // The rate follows from the neighbouring levels: from 0.1 to 0.125 over a phase of 1.25 is 0.025
  // / 1.25 = 0.02, so the cooldown arrives at strike[2]'s base just as the phase ends.
  EXPECT_FLOAT_EQ(t.strike[1].cooldownRate, 0.02f);
  EXPECT_FLOAT_EQ(t.strike[0].cooldownRate, 0.05f);
  EXPECT_FLOAT_EQ(t.strike[2].cooldownRate, 0.0125f);
  EXPECT_FLOAT_EQ(t.strike[2].cooldownBase, 0.125f);
  EXPECT_EQ(t.strike[2].firingSound, 16);
  EXPECT_FLOAT_EQ(t.second.rows[0].phaseTime, 0.75f);
  EXPECT_FLOAT_EQ(t.seeking.fanAngle, 30.0f);
  EXPECT_FLOAT_EQ(t.scatter.interval, 0.05f);
  EXPECT_EQ(t.scatter.firingSound, 3);
  EXPECT_EQ(t.scatter.impactSound, -1);
  EXPECT_FLOAT_EQ(t.scaled.rows[2].damageBase, 1300.0f);
  EXPECT_FLOAT_EQ(t.guided[1].speed, 200.0f);
  EXPECT_EQ(t.cluster.fragmentCount, 40);
  // A default rate spreads the rise to the next base over the phase.
  EXPECT_NEAR(t.second.rows[0].damageBase + t.second.rows[0].damageRate * t.second.rows[0].phaseTime,
              t.second.rows[1].damageBase, 1e-3f);
}

// Three phase times and four levels give three start values and three rates, each rate being (next
// level - level) / phase time. The last strike phase gives (0.15 - 0.125) / 2 = 0.0125. In the
// second case two phases last 0 but their levels are equal, so the rate must be 0 where a plain
// division would give 0 / 0, which is not a number.
TEST_F(WeaponTableTest, LevelRampsGiveRatesBetweenLevels) {
  struct Case {
    const char* name;
    float t[3];
    float l[4];
    float values[3];
    float rates[3];
  } cases[] = {
      {"the strike cooldowns", {1.0f, 1.25f, 2.0f}, {0.05f, 0.1f, 0.125f, 0.15f}, {0.05f, 0.1f, 0.125f}, {0.05f, 0.02f, 0.0125f}},
      {"equal levels divide nothing", {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 3.0f, 3.0f}, {1.0f, 1.0f, 3.0f}, {0.0f, 2.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    float v[3], r[3];
    player::SetLevelRamps(c.t[0], c.t[1], c.t[2], c.l[0], c.l[1], c.l[2], c.l[3], &v[0], &r[0], &v[1], &r[1], &v[2],
                          &r[2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(v[i], c.values[i]) << c.name << " value " << i;
      EXPECT_FLOAT_EQ(r[i], c.rates[i]) << c.name << " rate " << i;
      EXPECT_TRUE(std::isfinite(r[i])) << c.name;
    }
  }
}

TEST_F(WeaponTableTest, OurWriterRoundTripsEveryGroup) {
  // Held by value: a reference would follow the live tables through the load, and the checks on
  // untouched fields would compare them with themselves.
  const WeaponTables before = GetWeaponTables();
  const auto bytes = Written([](WeaponTables& t) {
    t.zoomLimit = 22.5f;
    t.strike[2].damageBase = 777.0f;
    t.second.rows[1].splashRadius = 9.0f;
    std::strcpy(t.second.rows[2].lookName.data(), "bolt");
    t.seeking.fanAngle = 45.0f;
    t.scatter.interval = 0.02f;
    t.scaled.rows[0].speedRate = 7.0f;
    std::strcpy(t.guidedLook[1].trailName.data(), "smoke");
    t.placed.blastRadius = 12.0f;
    t.cluster.fragmentCount = 12;
    t.cluster.fragment.strength = 3.5f;
  });
  player::SetDefaultWeaponTables();
  EXPECT_EQ(Load(bytes), 1);
  const WeaponTables& t = GetWeaponTables();
  EXPECT_FLOAT_EQ(t.zoomLimit, 22.5f);
  EXPECT_FLOAT_EQ(t.strike[2].damageBase, 777.0f);
  EXPECT_FLOAT_EQ(t.strike[1].damageBase, before.strike[1].damageBase);
  EXPECT_FLOAT_EQ(t.second.rows[1].splashRadius, 9.0f);
  EXPECT_STREQ(t.second.rows[2].lookName.data(), "bolt");
  EXPECT_STREQ(t.second.rows[0].lookName.data(), before.second.rows[0].lookName.data());
  EXPECT_FLOAT_EQ(t.seeking.fanAngle, 45.0f);
  EXPECT_FLOAT_EQ(t.scatter.interval, 0.02f);
  EXPECT_FLOAT_EQ(t.scaled.rows[0].speedRate, 7.0f);
  EXPECT_STREQ(t.guidedLook[1].trailName.data(), "smoke");
  EXPECT_FLOAT_EQ(t.placed.blastRadius, 12.0f);
  EXPECT_EQ(t.cluster.fragmentCount, 12);
  EXPECT_EQ(t.cluster.main.countSlot, 12) << "the first slot holds the count once read";
  EXPECT_FLOAT_EQ(t.cluster.fragment.strength, 3.5f);
}

TEST_F(WeaponTableTest, VersionsBeforeGroupsChangeOnlyTheZoomLimit) {
  auto bytes = Written([](WeaponTables& t) {
    t.zoomLimit = 30.0f;
    // This value is in the file too, but at version 40 the reader takes nothing after the zoom
    // limit, so the default of 150 must survive.
    t.strike[0].damageBase = 1.0f;
  });
  // Version 40: the header's second version byte.
  bytes[6] = 0x20;
  bytes[7] = 0x20 + 40;
  EXPECT_EQ(Load(bytes), 1);
  EXPECT_FLOAT_EQ(GetWeaponTables().zoomLimit, 30.0f);
  EXPECT_FLOAT_EQ(GetWeaponTables().strike[0].damageBase, 150.0f);
}

TEST_F(WeaponTableTest, AFileCutShortKeepsWhatWasReadAndEmptiesLaterNames) {
  auto bytes = Written([](WeaponTables& t) {
    t.zoomLimit = 20.0f;
    t.strike[0].damageBase = 111.0f;
    t.second.rows[0].damageBase = 55.0f;
  });
  // Header, zoom limit, group 1 (3 rows of 7 values), then group 2's first
  // row up to its look name: 8 floats.
  const size_t cut = 8 + 4 + 3 * 7 * 4 + 8 * 4;
  bytes.resize(cut);
  EXPECT_EQ(Load(bytes), 1) << "reading past the end is no failure";
  const WeaponTables& t = GetWeaponTables();
  EXPECT_FLOAT_EQ(t.strike[0].damageBase, 111.0f);
  EXPECT_FLOAT_EQ(t.second.rows[0].damageBase, 55.0f);
  EXPECT_STREQ(t.second.rows[0].lookName.data(), "") << "names after the end become empty";
  EXPECT_STREQ(t.scaled.rows[0].lookName.data(), "");
  EXPECT_EQ(t.second.rows[0].firingSound, 14) << "ints after the end keep their defaults";
  EXPECT_FLOAT_EQ(t.scaled.rows[0].damageBase, 900.0f);
  EXPECT_EQ(t.cluster.fragmentCount, 40);
}

TEST_F(WeaponTableTest, ARejectedHeaderTakesNothing) {
  auto bytes = Written([](WeaponTables& t) { t.zoomLimit = 40.0f; });
  bytes[0] = 'X';
  EXPECT_EQ(Load(bytes), 0);
  EXPECT_FLOAT_EQ(GetWeaponTables().zoomLimit, player::kDefaultZoomLimit);
  // The first rejection left the live tables at their defaults, so this second file again differs
  // from them only in its zoom limit.
  auto future = Written([](WeaponTables& t) { t.zoomLimit = 40.0f; });
  future[7] = 0x20 + 94;  // version 94
  EXPECT_EQ(Load(future), 0);
  EXPECT_FLOAT_EQ(GetWeaponTables().zoomLimit, player::kDefaultZoomLimit);
}

TEST_F(WeaponTableTest, RefusedValuesKeepTheirDefaults) {
  const float nan = std::nanf("");
  const std::string longName(63, 'n');
  // Each bad value sits in an otherwise valid file, so a reader that lost its place after refusing
  // one would spoil the fields behind it.
  const auto bytes = Written([&](WeaponTables& t) {
    t.zoomLimit = -3.0f;
    t.strike[1].phaseTime = 0.0f;
    t.second.rows[0].phaseTime = nan;
    t.second.lifetime = -1.0f;
    t.seeking.rows[2].speedBase = -10.0f;
    t.scatter.interval = 0.0f;
    t.scaled.rows[1].phaseTime = -2.0f;
    t.guided[0].splashRadius = std::numeric_limits<float>::infinity();
    t.thrown.soundCue = 4000;
    t.cluster.fragmentCount = 1000000;
    t.cluster.fragment.damage = 33.0f;
    // 63 characters is the longest name kept whole. The copy brings no terminator, so it relies on
    // the byte after them already being zero.
    std::memcpy(t.scatter.impactEffect.data(), longName.data(), 63);
  });
  EXPECT_EQ(Load(bytes), 1);
  const WeaponTables& t = GetWeaponTables();
  EXPECT_FLOAT_EQ(t.zoomLimit, player::kDefaultZoomLimit);
  EXPECT_FLOAT_EQ(t.strike[1].phaseTime, 1.25f) << "a phase time of 0 would divide";
  EXPECT_FLOAT_EQ(t.second.rows[0].phaseTime, 0.75f);
  EXPECT_FLOAT_EQ(t.second.lifetime, 3.0f);
  EXPECT_FLOAT_EQ(t.seeking.rows[2].speedBase, 250.0f);
  EXPECT_FLOAT_EQ(t.scatter.interval, 0.05f) << "an interval of 0 would fire for ever";
  EXPECT_FLOAT_EQ(t.scaled.rows[1].phaseTime, 2.0f);
  EXPECT_FLOAT_EQ(t.guided[0].splashRadius, 75.0f);
  EXPECT_EQ(t.thrown.soundCue, 3);
  EXPECT_EQ(t.cluster.fragmentCount, 40) << "each fragment becomes an explosive";
  EXPECT_FLOAT_EQ(t.cluster.fragment.damage, 33.0f) << "values around a refused one are read";
  EXPECT_EQ(std::strlen(t.scatter.impactEffect.data()), 63u);
  EXPECT_TRUE(Logged("phase time"));
  EXPECT_TRUE(Logged("shot interval"));
  EXPECT_TRUE(Logged("fragment count"));
}

TEST_F(WeaponTableTest, NamesLongerThanTheirBufferAreCut) {
  // A hand-made file: the zoom limit, then group 1, then group 2's first row
  // with a 100-character look name.
  testutil::Bytes b = testutil::Header(93);
  // Appends a float as its raw 32 bits, for example 1.0 as 0x3F800000. Converting the value to an
  // integer instead would store 1, which reads back as a tiny fraction.
  const auto f = [&](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    testutil::AppendInt(b, static_cast<int32_t>(u));
  };
  f(25.0f);
  // A row is five floats followed by two ints, 28 bytes in all.
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 5; ++i) f(1.0f);
    testutil::AppendInt(b, 14);
    testutil::AppendInt(b, 3);
  }
  for (int i = 0; i < 8; ++i) f(2.0f);
  const std::string name(100, 'q');
  // A name is stored as its length and then that many characters, with no terminator.
  testutil::AppendInt(b, 100);
  testutil::AppendText(b, name.data(), name.size());
  // Differs from the default of 14, so finding 15 shows that the reader skipped the 37 characters
  // that did not fit. Had it stopped after 63, this int would have been made of name characters.
  // The file ends here, which the reader accepts.
  testutil::AppendInt(b, 15);
  EXPECT_EQ(Load(b), 1);
  EXPECT_EQ(std::strlen(GetWeaponTables().second.rows[0].lookName.data()), 63u);
  EXPECT_EQ(GetWeaponTables().second.rows[0].firingSound, 15) << "the rest of the name was consumed";
  EXPECT_TRUE(Logged("cut to 63"));
}

TEST_F(WeaponTableTest, MuzzleTablesAndCaps) {
  EXPECT_FLOAT_EQ(player::MuzzleOffset(player::Stance::kStanding, 0).x, 30.0f);
  EXPECT_FLOAT_EQ(player::MuzzleOffset(player::Stance::kCrouched, 4).x, 0.75f);
  EXPECT_FLOAT_EQ(player::MuzzleOffset(player::Stance::kSwimming, 3).y, 2.0f);
  // Weapon 0 has no ammo type, given as -1. The others do not simply follow the weapon number: 7
  // maps to 7 but 9 maps to 5, so go through this lookup before indexing ammo.
  EXPECT_EQ(player::WeaponAmmoType(0), -1);
  EXPECT_EQ(player::WeaponAmmoType(7), 7);
  EXPECT_EQ(player::WeaponAmmoType(9), 5);
  EXPECT_GE(player::AmmoCap(1), 1000);
  EXPECT_EQ(player::AmmoCap(8), 0);
}

}  // namespace
