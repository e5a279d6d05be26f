// The controller's stored layout and its 256-byte state record: golden
// bytes, round trips, the older layout, and refusals of hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/memory_fs_fixture.h"
#include "core/stream.h"
#include "movement_fake_host.h"
#include "player/player_movement.h"

namespace {

using core::Vec3;
using player::ControllerStateRecord;
using player::PlayerMovement;
using playertest::FakeHost;
using testutil::Bytes;

// Assembles a little-endian word byte by byte, so the check does not depend on the byte order of
// the machine. The top byte is cast first because, as an int, a value of 0x80 or more shifted by
// 24 would not fit.
uint32_t U32At(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
// Copies the bits instead of converting the number, so bytes 00 00 C0 3F give 1.5f.
float FloatAt(const uint8_t* b) {
  const uint32_t v = U32At(b);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Every stored field a value of its own.
void Fill(player::MovementData& d) {
  float next = 1.0f;
  // The step comes before the return, so the first value handed out is 1.5, which the golden test
  // expects at offset 12. Steps of 0.5 are exact in a float at this size, which lets the tests
  // compare with EXPECT_EQ.
  auto f = [&] { return next += 0.5f; };
  // The language does not fix the order in which the three arguments are evaluated, so which
  // component gets which value may vary. Tests therefore compare vectors with m.Data() and not
  // with literals.
  auto v = [&] { return Vec3(f(), f(), f()); };
  d.lifeState = 1;
  d.mode = 2;
  d.crouched = 1;
  d.airControlSpeed = f();
  d.airControlFactor = f();
  d.jumped = 1;
  d.jumpArmed = 0;
  d.centre = v();
  d.feet = v();
  d.head = v();
  d.onPlatform = 1;
  d.platformLocalA = v();
  d.platformLocalB = v();
  d.platformWorldA = v();
  d.platformWorldB = v();
  d.velocity = v();
  d.turnRate = f();
  d.submersion = f();
  d.muffled = 1;
  d.yaw = f();
  d.remotePitchFlag = 1;
  d.reservedFloatA = f();
  d.reservedFloatB = f();
  d.reservedFlag = 1;
  d.reservedVectorA = v();
  d.reservedFloatC = f();
  d.reservedVectorB = v();
  d.remotePitch = f();
  d.previousCentre = v();
  d.pitch = f();
  d.flatForward = v();
  d.look = v();
  d.cosYaw = f();
  d.sinYaw = f();
  d.cosPitch = f();
  d.sinPitch = f();
  d.aimDirection = v();
  d.flatAimDirection = v();
  d.aimHitPoint = v();
  d.aimOrigin = v();
  d.aimDistance = f();
  d.resultKind = 2;
  for (float& h : d.pitchHistory) h = f();
  d.autoAimPoint = v();
  d.weaponKeyArmed = 0;
  // Must stay within the region period: loading pulls a larger timer back to kRegionLookupMs, and
  // the byte comparison after the round trip would then fail.
  d.regionTimer = 321;
  d.onDamagingFloor = 1;
  d.floorDamageTime = f();
  d.floorDamageCarry = f();
  d.reservedVectorC = v();
  d.autoAimDone = 1;
  d.zoom = f();
}

class MovementLayoutTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/t");
  }
  // Writes the controller to a file in the memory file system and returns its bytes, header
  // included. The inner block ends the stream's life before the file is read back.
  Bytes Save(PlayerMovement& m) {
    {
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite("/t/out.bin"));
      EXPECT_TRUE(m.Save(s));
      EXPECT_TRUE(s.CloseWrite());
    }
    return FileBytes("/t/out.bin");
  }
  // True only if the file opens, the controller accepts the values and the stream has not failed,
  // so a refusal and a short read both come back as false.
  bool Load(PlayerMovement& m, const Bytes& bytes) {
    fs.PutFile("/t/in.bin", bytes);
    core::Stream s;
    if (!s.OpenRead("/t/in.bin")) return false;
    return m.Load(s) && !s.Failed();
  }
  FakeHost host;
};

// Pins the stored order by offset. The fields not checked one by one are covered by the second
// half, which loads the bytes and saves them again.
TEST_F(MovementLayoutTest, StoredLayoutGoldenBytesAndRoundTrip) {
  PlayerMovement m(&host);
  Fill(m.MutableData());
  const Bytes bytes = Save(m);
  // Header, then 96 four-byte values.
  ASSERT_EQ(bytes.size(), 8u + 96u * 4u);
  // Offsets below count from the end of the 8-byte header. Centre, for example, follows seven
  // four-byte values, three ints, two floats and two jump flags, which puts it at 28.
  const uint8_t* b = bytes.data() + 8;
  EXPECT_EQ(U32At(b + 0), 1u);                    // life state
  EXPECT_EQ(U32At(b + 4), 2u);                    // mode
  EXPECT_EQ(U32At(b + 8), 1u);                    // crouched
  EXPECT_EQ(FloatAt(b + 12), 1.5f);               // air control speed
  EXPECT_EQ(FloatAt(b + 28), m.Data().centre.x);  // centre after the jump flags
  EXPECT_EQ(U32At(b + 64), 1u);                   // on platform
  EXPECT_EQ(FloatAt(b + 140), m.Data().yaw);
  EXPECT_EQ(U32At(b + 144), 1u);  // remote-pitch flag
  EXPECT_EQ(U32At(b + 300), 2u);  // result kind
  EXPECT_EQ(U32At(b + 348), 321u);
  EXPECT_EQ(FloatAt(b + 380), m.Data().zoom);

  PlayerMovement back(&host);
  ASSERT_TRUE(Load(back, bytes));
  EXPECT_EQ(Save(back), bytes);
  // The floor pointer and the half height are not among the 96 stored values. After a load the
  // floor is null until it is found again, and the half height follows from the crouched flag.
  EXPECT_EQ(back.Data().floor, nullptr);
  EXPECT_EQ(back.Data().halfHeight, player::kCrouchedHalfHeight);
}

TEST_F(MovementLayoutTest, OlderStreamsCarryTwoDroppedFloats) {
  PlayerMovement m(&host);
  Fill(m.MutableData());
  Bytes bytes = Save(m);
  // Version 91: two floats after the floor damage carry.
  bytes[7] = 0x20 + 91;
  // 86 values run up to the auto-aim point; the next five are the weapon key, the region timer,
  // the damaging-floor flag, the floor damage time and its carry. The insertion point is therefore
  // 8 + 91 * 4 = 372.
  const size_t at = 8 + 86 * 4 + 5 * 4;
  Bytes older(bytes.begin(), bytes.begin() + at);
  // Filler bytes for the two dropped floats. If the loader did not skip them, they would turn up
  // in reservedVectorC.x, the very next value, and zoom at the end of the stream would be eight
  // bytes out.
  for (int i = 0; i < 8; ++i) older.push_back(0xAB);
  older.insert(older.end(), bytes.begin() + at, bytes.end());
  PlayerMovement back(&host);
  ASSERT_TRUE(Load(back, older));
  EXPECT_EQ(back.Data().reservedVectorC.x, m.Data().reservedVectorC.x);
  EXPECT_EQ(back.Data().zoom, m.Data().zoom);
}

// Loading is all or nothing: after a refusal the controller must still hold what it had before,
// even when the bad value comes after good ones.
TEST_F(MovementLayoutTest, ACutOrHostileStreamChangesNothing) {
  PlayerMovement m(&host);
  Fill(m.MutableData());
  const Bytes bytes = Save(m);
  // A case either cuts the stream to `cut` bytes or, when `cut` is 0, overwrites the word at
  // `offset`. Offsets include the header, so 8 is the life state and 8 + 4 the mode. The cut keeps
  // 40 of the 96 values.
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t cut;
  } cases[] = {
      {"cut in the middle", 0, 0, 8 + 40 * 4},
      {"mode 3", 8 + 4, 3, 0},
      {"life state -1", 8, 0xFFFFFFFFu, 0},
      {"centre not a number", 8 + 28, 0x7FC00000u, 0},
  };
  for (const Case& c : cases) {
    Bytes bad = bytes;
    if (c.cut) bad.resize(c.cut);
    if (!c.cut) {
      for (int i = 0; i < 4; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    PlayerMovement target(&host);
    // A position that differs from the stored centre, so a partly applied load would show. The
    // mode is left as constructed, airborne, while the stream holds 2.
    target.SetPosition(Vec3(7, 8, 9));
    EXPECT_FALSE(Load(target, bad)) << c.what;
    EXPECT_EQ(target.Data().centre.x, 7.0f) << c.what;
    EXPECT_EQ(target.Data().mode, player::kModeAirborne) << c.what;
  }
}

// The record has its own order, unlike the stored layout: the mode comes first, floats fill bytes
// 4 to 251, and the flags and life state share the last word.
TEST_F(MovementLayoutTest, StateRecordGoldenBytesAndRoundTrip) {
  PlayerMovement m(&host);
  Fill(m.MutableData());
  ControllerStateRecord r;
  m.WriteState(&r);
  const uint8_t* b = r.bytes.data();
  const player::MovementData& d = m.Data();
  EXPECT_EQ(U32At(b + 0), 2u);
  EXPECT_EQ(FloatAt(b + 4), d.centre.x);
  EXPECT_EQ(FloatAt(b + 32), d.head.y);
  EXPECT_EQ(FloatAt(b + 40), d.reservedVectorC.x);
  EXPECT_EQ(FloatAt(b + 52), d.platformLocalA.x);
  EXPECT_EQ(FloatAt(b + 100), d.velocity.x);
  EXPECT_EQ(FloatAt(b + 112), d.reservedVectorA.x);
  EXPECT_EQ(FloatAt(b + 124), d.reservedVectorB.x);
  EXPECT_EQ(FloatAt(b + 136), d.flatForward.x);
  EXPECT_EQ(FloatAt(b + 148), d.look.x);
  EXPECT_EQ(FloatAt(b + 160), d.aimDirection.x);
  EXPECT_EQ(FloatAt(b + 172), d.flatAimDirection.x);
  EXPECT_EQ(FloatAt(b + 184), d.turnRate);
  EXPECT_EQ(FloatAt(b + 188), d.submersion);
  EXPECT_EQ(FloatAt(b + 192), d.reservedFloatA);
  EXPECT_EQ(FloatAt(b + 196), d.reservedFloatB);
  EXPECT_EQ(FloatAt(b + 200), d.reservedFloatC);
  EXPECT_EQ(FloatAt(b + 204), d.remotePitch);
  EXPECT_EQ(FloatAt(b + 208), d.pitch);
  EXPECT_EQ(FloatAt(b + 212), d.yaw);
  EXPECT_EQ(FloatAt(b + 216), d.pitchHistory[0]);
  EXPECT_EQ(FloatAt(b + 240), d.pitchHistory[6]);
  EXPECT_EQ(FloatAt(b + 244), d.floorDamageTime);
  EXPECT_EQ(FloatAt(b + 248), d.floorDamageCarry);
  // crouched, jumped, on platform, muffled, remote pitch, reserved flag,
  // damaging floor, life state 1; the weapon key and the jump are disarmed.
  EXPECT_EQ(U32At(b + 252), 0x1u | 0x2u | 0x4u | 0x8u | 0x10u | 0x20u | 0x80u | (1u << 9));

  PlayerMovement back(&host);
  ASSERT_TRUE(back.ReadState(r));
  // Reading a record drops the platform flag, so the record written back differs from the first in
  // that single bit: the low flag byte goes from 0xBF to 0xBB.
  EXPECT_EQ(back.Data().onPlatform, 0);
  ControllerStateRecord again;
  back.WriteState(&again);
  ControllerStateRecord want = r;
  want.bytes[252] &= static_cast<uint8_t>(~0x4u);
  EXPECT_EQ(again.bytes, want.bytes);
  EXPECT_EQ(back.Data().lifeState, 1);
  EXPECT_EQ(back.Data().halfHeight, player::kCrouchedHalfHeight);
}

TEST_F(MovementLayoutTest, StateRecordRefusals) {
  PlayerMovement m(&host);
  ControllerStateRecord good;
  m.WriteState(&good);
  // Each value replaces a whole word of a record that is otherwise valid, so the refusal can come
  // from nothing else. 3u << 9 puts 3 in the life state bits; the float patterns are a NaN, plus
  // infinity and minus infinity.
  struct Case {
    const char* what;
    int offset;
    uint32_t value;
  } cases[] = {
      {"mode 3", 0, 3},
      {"mode -1", 0, 0xFFFFFFFFu},
      {"life state 3", 252, 3u << 9},
      {"velocity not a number", 100, 0x7FC00000u},
      {"yaw infinite", 212, 0x7F800000u},
      {"carry infinite", 248, 0xFF800000u},
  };
  for (const Case& c : cases) {
    ControllerStateRecord bad = good;
    for (int i = 0; i < 4; ++i) bad.bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    PlayerMovement target(&host);
    target.SetPosition(Vec3(1, 2, 3));
    EXPECT_FALSE(target.ReadState(bad)) << c.what;
    EXPECT_EQ(target.Data().centre.x, 1.0f) << c.what;
    EXPECT_TRUE(Logged("refused")) << c.what;
  }
}

// A state record with a head and feet far beyond the world: the frames
// after it turn the speed lost against the floor into damage, which must
// stay a count of points (an out-of-range float has no int conversion).
TEST_F(MovementLayoutTest, AHostileRecordDealsNoNegativeDamage) {
  const uint8_t found[] = {
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x01, 0x00, 0x60, 0x20, 0x00, 0x00, 0x81, 0x00, 0x6e,
      0x66, 0x6f, 0x00, 0xb3, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6e, 0x66, 0x00,
      0x00, 0xb3, 0x00, 0x65, 0x53, 0x74, 0x39, 0x74, 0x79, 0x70, 0x69, 0x6e, 0x66, 0x6f, 0x79, 0x70, 0x65,
      0x5f, 0x69, 0x6e, 0x66, 0x6f, 0x00, 0x00, 0x00, 0xb3, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x6e, 0x66, 0x00, 0x6e, 0x66, 0x00, 0x00, 0xb3, 0x00, 0x65, 0x53, 0x74, 0x39, 0x74, 0x79, 0x70,
      0x69, 0x6e, 0x66, 0x6f, 0x74, 0x79, 0x70, 0x65, 0x5f, 0x69, 0x6e, 0x66, 0x6f, 0x00, 0x00, 0x00, 0x00,
      0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6e, 0x66};
  ControllerStateRecord r;
  // Overwrites just the front of the record; the bytes after it stay as constructed.
  std::memcpy(r.bytes.data(), found, sizeof found);
  host.Add(FakeHost::Floor(0));
  host.damageRate[0] = 3.0f;
  PlayerMovement m(&host);
  ASSERT_TRUE(m.ReadState(r));
  for (int i = 0; i < 3; ++i) {
    // Sets flags 0, 5 and 10 in turn, one more before each frame; the remainder keeps the index
    // below 22.
    m.Input().flags[i * 5 % 22] = 1;
    m.Update(100, 0.1f);
  }
  // Without any damage the loop below would pass without checking anything.
  ASSERT_FALSE(host.damage.empty());
  for (const auto& [amount, forced] : host.damage) EXPECT_GE(amount, 0) << (forced ? "forced" : "plain");
}

// Stored timers at the ends of their ranges: the region countdown is
// brought back within its period (one at the lowest int would count past
// it on the next frame), a floor-damage timer beyond any point count deals
// the most damage and carries no fraction, and one that is not finite is
// refused.
TEST_F(MovementLayoutTest, StoredTimersAtTheEndsOfTheirRanges) {
  PlayerMovement m(&host);
  m.SetPosition(Vec3(0, 0, player::kStandingHalfHeight));
  m.MutableData().mode = player::kModeGround;
  const Bytes good = Save(m);
  // The region timer, the damaging-floor flag and the two floor-damage
  // floats come just before the last 20 bytes (a vector, the auto-aim flag
  // and the zoom).
  const size_t carryAt = good.size() - 4 * 5 - 4;
  const size_t timeAt = carryAt - 4, flagAt = timeAt - 4, regionAt = flagAt - 4;
  auto put = [](Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // `regionTimer` is compared only when the load is expected to succeed; the 0 in the refused
  // cases is not read.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool loads;
    int32_t regionTimer;
  } cases[] = {
      {"region timer at the lowest int", regionAt, 0x80000000u, true, player::kRegionLookupMs},
      {"region timer above its period", regionAt, 5000, true, player::kRegionLookupMs},
      {"region timer within its period", regionAt, 300, true, 300},
      {"floor timer infinite", timeAt, 0x7F800000u, false, 0},
      {"floor carry not a number", carryAt, 0x7FC00000u, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    put(&bad, c.at, c.value);
    PlayerMovement target(&host);
    ASSERT_EQ(Load(target, bad), c.loads);
    if (c.loads) {
      EXPECT_EQ(target.Data().regionTimer, c.regionTimer);
    }
  }

  // 1e30 s on a floor of 3 points a second.
  Bytes far = good;
  // The flag goes in along with the timer, so the loaded state is that of a player already
  // standing on the damaging floor.
  put(&far, flagAt, 1);
  put(&far, timeAt, 0x7149F2CAu);
  host.Add(FakeHost::Floor(0));
  host.damageRate[0] = 3.0f;
  PlayerMovement target(&host);
  ASSERT_TRUE(Load(target, far));
  EXPECT_FLOAT_EQ(target.Data().floorDamageTime, 1e30f);
  target.Update(100, 0.1f);
  ASSERT_FALSE(host.damage.empty());
  // 2^31 - 128, the largest float below 2^31. The highest int has no exact float and would round
  // up to 2^31, which no longer converts to an int.
  EXPECT_EQ(host.damage.front().first, 2147483520);
  EXPECT_TRUE(std::isfinite(target.Data().floorDamageCarry));
}

}  // namespace
