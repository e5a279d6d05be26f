// The byte layouts of the avatar's records and of the object descriptions,
// against bytes written out by hand, and the round trips and refusals of the
// records clients write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/actor_replication.h"
#include "net/client.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "player/player_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One expected-bytes check. The record is built by a function rather than stored ready made, so
// the packing and its expectations run inside the test and not while the static table is being
// constructed.
struct GoldenCase {
  const char* name;
  std::function<Bytes()> produce;  // the whole record
  int offset;                      // where the expected bytes start
  // Its length also sets how many bytes are compared; the rest of the record is left unchecked by
  // that case.
  Bytes expected;
};

// The zero fill matters: a description builder keeps bit 15 of the word at byte 2, so leftover
// bytes in the buffer would show up in the kind word.
Bytes Record(int size) { return Bytes(static_cast<size_t>(size), 0); }

// Packs default fields after the caller has changed the ones its case is about, so the expected
// bytes depend on that change and the defaults alone.
Bytes OwnRecord(const std::function<void(player::OwnRecordFields&)>& set) {
  player::OwnRecordFields f;
  set(f);
  Bytes b = Record(player::kOwnRecordBytes);
  EXPECT_TRUE(player::PackOwnRecord(f, b.data()));
  return b;
}

Bytes View(const net::ViewStateFields& f) {
  Bytes b = Record(net::kViewStateBytes);
  EXPECT_TRUE(net::PackViewState(f, b.data()));
  return b;
}

// The step is 1/32 of a unit, counted from -8196 for x and y and from -512 for z. The origin is
// therefore 8196 * 32 = 262272 = 0x40080 across and 512 * 32 = 16384 up.
Bytes Position(const core::Vec3& p) {
  Bytes b = Record(net::kPackedPositionBytes);
  EXPECT_TRUE(net::PackPosition(p, b.data()));
  return b;
}

// A full turn is 256 steps, so -pi/2 becomes 3/4 of a turn, or 192. The 0xEE fill differs from the
// values the table expects, so a byte that was never written fails the case.
Bytes AngleByte(float a) {
  Bytes b(1, 0xEE);
  EXPECT_TRUE(net::PackAngleByte(a, b.data()));
  return b;
}

// Builds the same actor twice over but for the unmarked flag, which decides the radar mark at byte
// 25. The scales are set to 1 to give the look ordinary finite values.
Bytes ActorDescription(bool unmarked) {
  game::ActorLook look;
  look.setName = "grunt";
  look.heightScale = 1;
  look.widthScale = 1;
  look.unmarked = unmarked;
  Bytes b = Record(net::kDescribeCompactSpriteBytes);
  EXPECT_TRUE(game::BuildActorDescription(look, game::ActorView{}, 7, 0x1234, b.data()));
  return b;
}

// Every row names one encoding rule. Multi-byte values are listed low byte first: yaw 60330 is
// 0xEBAA and appears as AA EB.
const GoldenCase kGolden[] = {
    {"health -30 is sent as 0", [] { return OwnRecord([](auto& f) { f.health = -30; }); }, 28, {0, 0, 0, 0}},
    {"area bit 0x80 is index 7", [] { return OwnRecord([](auto& f) { f.areaBit = 0x80; }); }, 20, {7, 0, 0, 0}},
    {"weapon level -1 is 0 and 2 is 3",
     [] {
       player::StatusRecordFields f;
       f.weaponLevel.fill(-1);
       // Levels travel as level + 1 in two bits, so -1 gives 0 and 2 gives 3. 3 << 22 is 0xC00000,
       // the 0xC0 in the third byte of the word.
       f.weaponLevel[1] = 2;  // bits 22-23
       Bytes b = Record(player::kStatusRecordBytes);
       player::PackStatusRecord(f, b.data());
       return b;
     },
     8, {0, 0, 0xC0, 0}},
    {"input yaw -0.5 is 60330",
     [] {
       Bytes b = Record(player::kInputRecordBytes);
       // A negative angle is first brought into one positive turn: (-0.5 + 6.2831853) * 10432 is
       // 60330 after truncation.
       player::WriteInputRecord(0, core::PlayerInput{}, 0, -0.5f, 0, b.data());
       return b;
     },
     30, {0xAA, 0xEB}},
    {"a text of 250 characters arrives as 200",
     [] {
       // The text begins at byte 8, so its 200th character is at byte 207 and the terminator at
       // 208. The window from 206 sees both sides of the cut.
       const std::string text(250, 'a');
       Bytes b = Record(player::kTextRecordBytes);
       player::PackTextRecord(1, text.c_str(), b.data());
       return b;
     },
     206, {'a', 'a', 0, 0}},
    {"the lowest corner packs to zeros", [] { return Position({-8196, -8196, -512}); }, 0, {0, 0, 0, 0, 0, 0, 0}},
    // ux = uy = 0x40080, uz = 0x4000.
    {"the origin packs to 0x40080 and 16384", [] { return Position({0, 0, 0}); }, 0,
     {0x80, 0x10, 0x10, 0x02, 0x00, 0x40, 0x00}},
    {"-pi/2 is the angle byte 192", [] { return AngleByte(-1.5707964f); }, 0, {192}},
    {"6.283 wraps to the angle byte 0", [] { return AngleByte(6.283f); }, 0, {0}},
    {"variant A with pitch 0 sends 0 and bit 6",
     [] { return View(net::ViewStateA({0, 0, 0}, 0, 0.0f, 1.0f, 0, 0)); }, 8, {0, 0, 0x40}},
    {"variant A with pitch and roll 0.5 sends 20",
     [] { return View(net::ViewStateA({0, 0, 0}, 0, 0.5f, 0.5f, 0, 0)); }, 8, {20, 0, 0}},
    {"a projectile of lifetime 0 announces 30",
     [] {
       // The description keeps its default lifetime, and the byte sent must still be 30.
       net::EffectDescription d;
       Bytes b = Record(net::kDescribeEffectBytes);
       EXPECT_TRUE(net::BuildEffectDescription(d, 1, 2, b.data()));
       return b;
     },
     51, {30}},
    {"an actor of class 112 has radar mark 0", [] { return ActorDescription(true); }, 25, {0, 0, 0, 0}},
    {"any other actor has radar mark 1", [] { return ActorDescription(false); }, 25, {1, 0, 0, 0}},
    {"an eight-character name has no terminator",
     [] {
       net::CompactSpriteDescription d;
       // Ten characters for a field of eight: bytes 10 to 17 hold A to H, and byte 18 is already
       // the height scale, 1.0 * 16. A reader must stop at eight characters, as no zero follows
       // the name.
       d.look.SetName("ABCDEFGHIJ");
       d.look.heightScale = 1.0f;
       Bytes b = Record(net::kDescribeCompactSpriteBytes);
       EXPECT_TRUE(net::BuildCompactSpriteDescription(d, 1, 2, b.data()));
       return b;
     },
     10, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 16}},
    {"kind 26 word 0x342B",
     [] {
       Bytes b = Record(net::kDescribeCompactSpriteBytes);
       // The word is the kind times 512 plus 43, where 43 is the record's length: 26 * 512 + 43 =
       // 0x342B. The arguments 1 and 2 follow as a 32-bit value at byte 4 and a 16-bit value at
       // byte 8.
       EXPECT_TRUE(net::BuildCompactSpriteDescription({}, 1, 2, b.data()));
       return b;
     },
     0, {0xFF, 0xFF, 0x2B, 0x34, 1, 0, 0, 0, 2, 0}},
    {"kind 27 word 0x3635",
     [] {
       Bytes b = Record(net::kDescribeEffectBytes);
       // The same word layout with another length: 27 * 512 + 53 = 0x3635.
       EXPECT_TRUE(net::BuildEffectDescription({}, 1, 2, b.data()));
       return b;
     },
     2, {0x35, 0x36}},
    {"kind 28 word 0x381A",
     [] {
       Bytes b = Record(net::kDescribeBeamBytes);
       // 28 * 512 + 26 = 0x381A.
       EXPECT_TRUE(net::BuildBeamDescription({}, 1, 2, b.data()));
       return b;
     },
     2, {0x1A, 0x38}},
    {"kind 29 word 0x3A36",
     [] {
       Bytes b = Record(net::kDescribeReplicaBytes);
       // 29 * 512 + 54 = 0x3A36.
       EXPECT_TRUE(net::BuildReplicaDescription({}, 1, 2, b.data()));
       return b;
     },
     2, {0x36, 0x3A}},
};

TEST(NetworkRecordsTest, GoldenBytes) {
  for (const GoldenCase& c : kGolden) {
    const Bytes b = c.produce();
    // This has to stop the test before the slice below, since iterators past the end of the vector
    // are undefined behaviour.
    ASSERT_LE(static_cast<size_t>(c.offset) + c.expected.size(), b.size()) << c.name;
    // Slices out only the window, so a mismatch prints the two short byte lists and not the whole
    // record.
    const Bytes got(b.begin() + c.offset, b.begin() + c.offset + static_cast<long>(c.expected.size()));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Checks that rebuilding a record in place preserves the delivery bit, and that a refusal leaves
// the earlier record whole.
TEST(NetworkRecordsTest, DescriptionsKeepTheDeliveryBitAndRefuseWhatCannotBeEncoded) {
  Bytes b = Record(net::kDescribeCompactSpriteBytes);
  b[3] = 0x80;  // the zone's delivery bit, set once
  EXPECT_TRUE(net::BuildCompactSpriteDescription({}, 5, 6, b.data()));
  // The builder replaces the low 15 bits of the word and keeps the top one, which gives 0xB42B.
  EXPECT_EQ(net::GetU16(b.data() + 2), 0x342B | 0x8000);

  // The counter is shared by the whole process, so only its growth is compared.
  const int before = net::RefusedRecordCount();
  // A full copy, taken after the successful build, is what each refused build is compared with.
  const Bytes old = b;
  struct Bad {
    const char* name;
    std::function<void(net::CompactSpriteDescription&)> set;
  };
  // Each row makes a single field non-finite, so a refusal can be put down to that field.
  const Bad bad[] = {
      {"position", [](auto& d) { d.view.position.x = NAN; }},
      {"yaw", [](auto& d) { d.view.yaw = INFINITY; }},
      {"second angle", [](auto& d) { d.view.second = NAN; }},
      {"scale", [](auto& d) { d.look.widthScale = NAN; }},
      {"blink", [](auto& d) { d.blinkOnSeconds = -INFINITY; }},
  };
  for (const Bad& c : bad) {
    net::CompactSpriteDescription d;
    c.set(d);
    // The ids 9 and 9 differ from the 5 and 6 already in the buffer, so a header written ahead of
    // the checks would show in the comparison below.
    EXPECT_FALSE(net::BuildCompactSpriteDescription(d, 9, 9, b.data())) << c.name;
    EXPECT_EQ(b, old) << c.name << ": a refused record is not half written";
  }
  // One refusal per row of the table; a new row has to raise this 5 as well.
  EXPECT_EQ(net::RefusedRecordCount(), before + 5);

  // Finite values out of range wrap or clamp, never trap.
  net::CompactSpriteDescription far;
  // These values do not fit a 32-bit integer, and converting such a float directly is undefined in
  // C++, so the packer must bring them into range first.
  far.view.position = {1e30f, -1e30f, 3e9f};
  far.view.yaw = 1e20f;
  // Scaled by 16 this is far above a byte and is held at 255; the negative width is held at 0.
  far.look.heightScale = 1e9f;
  far.look.widthScale = -5;
  EXPECT_TRUE(net::BuildCompactSpriteDescription(far, 1, 1, b.data()));
  EXPECT_EQ(b[18], 255) << "scale bytes clamp";
  EXPECT_EQ(b[19], 0);
}

// The x range is 19 bits of 1/32 steps, or 16384 units, from -8196 up to just below 8188.
TEST(NetworkRecordsTest, PositionsWrapOutsideTheirRange) {
  // One unit past the top of x is the bottom again.
  const Bytes top = Position({8188.0f, 0, 0});
  const Bytes low = Position({-8196.0f, 0, 0});
  // Only the first two bytes are compared here, not the whole packed position.
  EXPECT_EQ(Bytes(top.begin(), top.begin() + 2), Bytes(low.begin(), low.begin() + 2));
  // Truncation toward zero: 1/64 below a step stays on the lower step.
  const core::Vec3 back = net::DecodePackedPosition(Position({1.0f - 1.0f / 64, 0, 0}).data());
  // The x above is 262272 + 31.5 steps; the half step is dropped, and 31 steps above the origin
  // decode to 0.96875.
  EXPECT_FLOAT_EQ(back.x, 1.0f - 1.0f / 32);
}

// Follows the three bytes after the position: the angle, the sequence with its flag, and the frame
// with its flag.
TEST(NetworkRecordsTest, AvatarViewStateAndLookBits) {
  player::AvatarViewFields f;
  f.pitchFirst = 0.3f;
  f.pitchSecond = -1.5707964f;
  f.sequence = 0x85;  // low 7 bits
  f.frame = 0x47;     // low 6 bits
  f.timedItemActive = true;
  uint8_t v[11];
  ASSERT_TRUE(player::PackAvatarViewState(f, v));
  // While the first pitch is not zero, the second one is sent: -pi/2 as 192.
  EXPECT_EQ(v[8], 192);
  // The sequence is cut to 5, and the active timed item sets bit 7, which gives 0x85 again.
  EXPECT_EQ(v[9], 0x85);
  // 0x47 loses bit 6 and leaves frame 7; that bit belongs to the zero-pitch mark.
  EXPECT_EQ(v[10], 0x07);
  // With the first pitch at 0 the angle byte becomes 0, whatever the second pitch is, and bit 6 of
  // the frame byte is set: 7 | 0x40 = 0x47.
  f.pitchFirst = 0;
  ASSERT_TRUE(player::PackAvatarViewState(f, v));
  EXPECT_EQ(v[8], 0);
  EXPECT_EQ(v[10], 0x47);

  net::SpriteLook look;
  look.spriteFlags = 0x7F;  // shape 0-4 and row 5-6
  look.avatar = true;
  uint8_t block[15];
  ASSERT_TRUE(net::PackLookBlock(look, block));
  // Byte 11 comes after the eight name bytes and three scale bytes. The shape stays in bits 0-4,
  // the row moves from bits 5-6 up to bits 6-7, and the avatar mark is bit 8, so bit 5 stays
  // clear.
  EXPECT_EQ(net::GetU32(block + 11), 0x1Fu | 0xC0u | 0x100u);
}

// ---------------------------------------------------------------- kind 0 and 1

TEST(NetworkRecordsTest, OwnAndStatusRecordsFieldByField) {
  uint8_t m[player::kOwnRecordBytes];
  // The nonzero fill tells bytes the packer leaves alone from bytes it clears: byte 0 must keep
  // 0xAB, byte 55 must become 0.
  std::memset(m, 0xAB, sizeof m);  // the header bytes are the zone's
  player::OwnRecordFields f;
  f.areaBit = 1;
  f.swimming = true;
  f.deathState = 2;
  f.displayedWeapon = 9;
  f.selection = 5;
  f.selectedValue = 200;
  // 2052 & 2047 is 4, the value expected at bits 16-26 below.
  f.health = 2047 + 5;  // low 11 bits
  f.healthCap = 2000;
  // 600 & 511 is 88; the field wraps here and is not clamped.
  f.displayedAmmo = 600;  // low 9 bits
  f.chargeDisplay = 0.5f;
  f.stance = true;
  f.fired = true;
  f.variableFlag = true;
  f.view[3] = 0x5A;
  ASSERT_TRUE(player::PackOwnRecord(f, m));
  EXPECT_EQ(m[0], 0xAB);
  // Area bit 1 is index 0, swimming is bit 5 and the death state fills bits 6-7.
  EXPECT_EQ(net::GetU32(m + 20), 0u | 1u << 5 | 2u << 6);
  EXPECT_EQ(net::GetU32(m + 28), 9u | 5u << 5 | 200u << 8 | 4u << 16);
  EXPECT_EQ(net::GetU32(m + 32), 2000u | (600u & 511u) << 11);
  EXPECT_EQ(m[36], 127);
  // The three flags land on bits 0, 1 and 3; bit 2 stays clear.
  EXPECT_EQ(net::GetU32(m + 40), 0xBu);
  // The view block starts at byte 44, so its element 3 is byte 47.
  EXPECT_EQ(m[47], 0x5A);
  EXPECT_EQ(m[55], 0);

  player::StatusRecordFields s;
  // The first four counts have fields of 8, 9, 5 and 6 bits and the last four have 5 bits each.
  // All are filled to their maximum, so a wrong shift or width disturbs a neighbour.
  s.ammo = {255, 511, 31, 63, 31, 31, 31, 31};
  s.weaponLevel = {0, 1, 2, 2, -1, 0, 1, 2, 2, 2};
  s.itemLevel = 31;
  s.itemCount = {9, 9, 1, 2, 3, 4, 5};
  s.points = 300;
  s.flagsA = 0xDEADBEEF;
  uint8_t st[player::kStatusRecordBytes] = {};
  player::PackStatusRecord(s, st);
  EXPECT_EQ(net::GetU32(st + 4), 255u | 511u << 8 | 31u << 17 | 63u << 22);
  // Weapons 0, 1, 2, 4, 5, 6 only: 1, 2, 3, 0, 1, 2.
  EXPECT_EQ(net::GetU32(st + 8), 31u | 31u << 5 | 31u << 10 | 31u << 15 | 1u << 20 | 2u << 22 | 3u << 24 | 0u << 26 |
                                     1u << 28 | 2u << 30);
  // The item counts are not in index order: after the 5-bit item level come items 4, 2, 3, 5 and
  // 6, in four bits each. The 9s of items 0 and 1 must not appear.
  EXPECT_EQ(net::GetU32(st + 12), 31u | 3u << 5 | 1u << 9 | 2u << 13 | 4u << 17 | 5u << 21);
  EXPECT_EQ(net::GetU16(st + 16), 300);
  EXPECT_EQ(net::GetU32(st + 20), 0xDEADBEEFu);
}

// ---------------------------------------------------------------- kind 17

TEST(NetworkRecordsTest, ClientInputReachesTheHostReader) {
  // The client's input, services and slot are process-wide, so they are cleared both before and
  // after use.
  net::ResetClientForTests();
  net::ClientServices services;
  services.cameraZoom = [] { return 30.0f; };
  services.viewYaw = [] { return 2.0f; };
  services.viewPitch = [] { return -0.25f; };
  net::SetClientServices(services);
  net::SetLocalPlayerSlot(3, 0);
  core::PlayerInput& in = net::GetPlayerInput();
  in.flags[21] = 1;
  in.flags[4] = 1;
  in.selection = 7;
  in.axes[7] = 65535;
  uint8_t m[36];
  // The writer takes its angles and zoom from the services and the controls from the shared input;
  // the host's reader then sees nothing but these 36 bytes.
  net::BuildClientInput(m);
  player::RemoteInput r;
  ASSERT_TRUE(player::ReadInputRecord(m, 36, &r));
  EXPECT_EQ(r.slot, 3);
  EXPECT_EQ(r.input.flags[21], 1);
  EXPECT_EQ(r.input.flags[4], 1);
  EXPECT_EQ(r.input.flags[5], 0);
  EXPECT_EQ(r.input.selection, 7);
  EXPECT_EQ(r.input.axes[7], 65535);
  EXPECT_NEAR(r.yaw, 2.0f, 1e-3f);
  // The angle is sent as a positive turn, so the reader has to bring it back below zero.
  EXPECT_NEAR(r.pitch, -0.25f, 1e-3f);
  // The zoom travels in a single byte, which is why its tolerance is much wider than that of the
  // 16-bit angles.
  EXPECT_NEAR(r.zoom, 30.0f, 0.25f);
  net::ResetClientForTests();

  // A zoom byte past the camera's range is held at its end.
  m[13] = 255;
  ASSERT_TRUE(player::ReadInputRecord(m, 36, &r));
  EXPECT_FLOAT_EQ(r.zoom, player::kMaxRemoteZoom);
  // One byte short of the record's length is refused.
  EXPECT_FALSE(player::ReadInputRecord(m, 35, &r));
}

// ---------------------------------------------------------------- kind 18

player::FullAvatarRecord SampleFullAvatar() {
  // The sample gives most fields values unlike their neighbours', so fields that are swapped or
  // shifted do not compare equal by chance.
  player::FullAvatarRecord r;
  auto& w = r.weapons;
  // Includes -1, whose stored form is 0, next to each of the levels 0 to 2.
  w.level = {0, 1, 2, -1, 0, 1, 2, 0, -1, 2};
  w.ammo = {200, 1, 2, 3, 4, 5, 6, 7};
  w.fireTimer = -0.25f;
  w.continuousFire = 0.125f;
  w.explosiveCounter = 42;
  w.chargeRate = 3.0f;
  w.lockTimer = 1.5f;
  w.points = 65535;
  w.currentWeapon = 9;
  w.queuedShot = 2;
  w.queuedLevel = 1;
  w.patternIndex = 5;
  // Give-all is left out on purpose of the round trip: these five flags are bits 17-21 of the word
  // at byte 44, and give-all is bit 16.
  w.triggerHeld = w.forcedRelease = w.alternateMode = w.detonateButton = w.explosiveArmed = true;
  for (size_t i = 0; i < r.controller.bytes.size(); ++i) r.controller.bytes[i] = static_cast<uint8_t>(i * 7);
  r.input.flags[0] = r.input.flags[21] = 1;
  r.input.selection = 101;
  r.input.axes[3] = 1234;
  r.clientAddress = 0x3001;
  r.slot = 3;
  r.netId = 0x01020304;
  r.areaBit = 0x40;
  // The full record keeps negative health, unlike the own record, which sends it as 0.
  r.health = -30;
  r.healthCap = 150;
  r.animState = 3;
  r.groundAnim = 9;
  r.airAnim = 7;
  r.swimAnim = 14;
  r.oneShot = true;
  r.groundVariant = true;
  r.deathState = 1;
  r.carried = 77;
  r.flagsA = 0x11223344;
  r.flagsB = 0x55667788;
  auto& inv = r.inventory;
  inv.selection = 6;
  inv.count = {0, 0, 2, 3, 4, 5, 6};
  inv.item2Active = true;
  inv.itemLevel = 31;
  inv.keyBits = 0x1FF;
  inv.item2Time = 12.5f;
  inv.item3Time = 0.25f;
  for (size_t i = 0; i < r.animPlayer.size(); ++i) r.animPlayer[i] = static_cast<uint8_t>(0xF0 + i);
  return r;
}

TEST(NetworkRecordsTest, FullAvatarRoundTripsFieldByField) {
  // The record is checked from two sides: some words against their exact bit layout, then each
  // field after reading it back.
  const player::FullAvatarRecord a = SampleFullAvatar();
  uint8_t m[player::kFullAvatarBytes];
  std::memset(m, 0xCD, sizeof m);
  player::WriteFullAvatarRecord(a, m);
  EXPECT_EQ(m[0], 0xCD) << "the header is the sender's";
  EXPECT_EQ(m[309], 0) << "the zoom byte's place is reserved";
  EXPECT_EQ(net::GetU32(m + 4), 1u | 2u << 2 | 3u << 4 | 0u << 6 | 1u << 8 | 2u << 10 | 3u << 12 | 1u << 14 |
                                    0u << 16 | 3u << 18);
  // Weapon 9 and queued shot 2 are stored plus one, as 10 and 3. The queued level and the pattern
  // index are stored as they are, and 0x3E is the five flags with give-all clear.
  EXPECT_EQ(net::GetU32(m + 44), 10u | 3u << 4 | 1u << 8 | 5u << 12 | 0x3Eu << 16);
  // The one-shot flag and the ground variant are bits 0 and 1, and death state 1 starts at bit 2.
  EXPECT_EQ(net::GetU32(m + 360), 1u | 2u | 1u << 2);
  player::FullAvatarRecord b;
  ASSERT_TRUE(player::ReadFullAvatarRecord(m, sizeof m, &b));
  EXPECT_EQ(b.weapons.level, a.weapons.level);
  EXPECT_EQ(b.weapons.ammo, a.weapons.ammo);
  EXPECT_EQ(b.weapons.fireTimer, a.weapons.fireTimer);
  EXPECT_EQ(b.weapons.continuousFire, a.weapons.continuousFire);
  EXPECT_EQ(b.weapons.explosiveCounter, a.weapons.explosiveCounter);
  EXPECT_EQ(b.weapons.chargeRate, a.weapons.chargeRate);
  EXPECT_EQ(b.weapons.lockTimer, a.weapons.lockTimer);
  EXPECT_EQ(b.weapons.points, a.weapons.points);
  EXPECT_EQ(b.weapons.currentWeapon, 9);
  EXPECT_EQ(b.weapons.queuedShot, 2);
  EXPECT_EQ(b.weapons.queuedLevel, 1);
  EXPECT_EQ(b.weapons.patternIndex, 5);
  EXPECT_FALSE(b.weapons.giveAll);
  EXPECT_TRUE(b.weapons.triggerHeld && b.weapons.forcedRelease && b.weapons.alternateMode &&
              b.weapons.detonateButton && b.weapons.explosiveArmed);
  EXPECT_EQ(b.controller.bytes, a.controller.bytes);
  for (int i = 0; i < core::kInputFlagCount; ++i) EXPECT_EQ(b.input.flags[i], a.input.flags[i]) << i;
  EXPECT_EQ(b.input.selection, 101);
  EXPECT_EQ(b.input.axes[3], 1234);
  EXPECT_EQ(b.clientAddress, 0x3001);
  EXPECT_EQ(b.slot, 3);
  EXPECT_EQ(b.netId, 0x01020304u);
  EXPECT_EQ(b.areaBit, 0x40u);
  EXPECT_EQ(b.health, -30);
  EXPECT_EQ(b.healthCap, 150);
  EXPECT_EQ(b.animState, 3);
  EXPECT_EQ(b.groundAnim, 9);
  EXPECT_EQ(b.airAnim, 7);
  EXPECT_EQ(b.swimAnim, 14);
  EXPECT_TRUE(b.oneShot && b.groundVariant);
  EXPECT_EQ(b.deathState, 1);
  EXPECT_EQ(b.carried, 77);
  EXPECT_EQ(b.flagsA, a.flagsA);
  EXPECT_EQ(b.flagsB, a.flagsB);
  EXPECT_EQ(b.inventory.selection, 6);
  // The sample's counts equal their own index from item 2 on, so the index serves as the expected
  // value.
  for (int i = 2; i < player::kItemSlotCount; ++i) EXPECT_EQ(b.inventory.count[static_cast<size_t>(i)], i) << i;
  EXPECT_TRUE(b.inventory.item2Active);
  EXPECT_FALSE(b.inventory.item3Active);
  EXPECT_EQ(b.inventory.itemLevel, 31);
  EXPECT_EQ(b.inventory.keyBits, 0x1FFu);
  EXPECT_EQ(b.inventory.item2Time, 12.5f);
  EXPECT_EQ(b.inventory.item3Time, 0.25f);
  EXPECT_EQ(b.animPlayer, a.animPlayer);
  // The sample also has to pass under default limits; the refusals in the next test mean something
  // only if the unspoiled record is accepted.
  EXPECT_TRUE(player::ValidateFullAvatar(&b, {}, "test"));
  EXPECT_FALSE(player::ReadFullAvatarRecord(m, player::kFullAvatarBytes - 1, &b));
}

TEST(NetworkRecordsTest, HostileFullAvatarFieldsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(uint8_t* m)> spoil;
    // The defaults describe a plain refusal, so most rows give only a name and a spoiler.
    bool mayGiveAll = false;
    bool accepted = false;
    bool giveAllAfter = false;
  };
  // The fields are spoiled in the packed bytes. At byte 44 the low half is the weapon + 1 and the
  // high half the queued shot + 1; at byte 45 they are the queued level and the pattern. The masks
  // keep the other half valid.
  const Case cases[] = {
      {"weapon + 1 of 0", [](uint8_t* m) { m[44] = static_cast<uint8_t>((m[44] & 0xF0) | 0); }},
      {"weapon + 1 of 11", [](uint8_t* m) { m[44] = static_cast<uint8_t>((m[44] & 0xF0) | 11); }},
      {"queued shot + 1 of 11", [](uint8_t* m) { m[44] = static_cast<uint8_t>((m[44] & 0x0F) | 11 << 4); }},
      {"pattern 6 of six entries", [](uint8_t* m) { m[45] = static_cast<uint8_t>((m[45] & 0x0F) | 6 << 4); }},
      {"queued level 3", [](uint8_t* m) { m[45] = static_cast<uint8_t>((m[45] & 0xF0) | 3); }},
      {"give-all from a player who may not is dropped", [](uint8_t* m) { m[46] |= 1; }, false, true, false},
      {"give-all from a player who may", [](uint8_t* m) { m[46] |= 1; }, true, true, true},
      {"fire timer NaN", [](uint8_t* m) { net::PutF32(m + 20, NAN); }},
      {"continuous fire infinite", [](uint8_t* m) { net::PutF32(m + 24, INFINITY); }},
      {"charge rate NaN", [](uint8_t* m) { net::PutF32(m + 32, NAN); }},
      {"lock timer of an hour", [](uint8_t* m) { net::PutF32(m + 36, 3600.0f); }},
      {"ammunition over the cap", [](uint8_t* m) { net::PutU32(m + 8, 1023); }},
      {"death state 3", [](uint8_t* m) { m[360] = static_cast<uint8_t>(m[360] | 0x0C); }},
      {"animation state 4", [](uint8_t* m) { m[356] = 4; }},
      {"ground animation 200", [](uint8_t* m) { m[357] = 200; }},
      {"swim animation 19", [](uint8_t* m) { m[359] = 19; }},
      {"health of 100000", [](uint8_t* m) { net::PutI32(m + 348, 100000); }},
      {"health cap of 5000", [](uint8_t* m) { net::PutI32(m + 352, 5000); }},
      {"negative health cap", [](uint8_t* m) { net::PutI32(m + 352, -1); }},
      {"selection 7 of seven slots", [](uint8_t* m) { m[376] = 7; }},
      {"item count over the cap", [](uint8_t* m) { m[379] = 200; }},
      {"item-2 time NaN", [](uint8_t* m) { net::PutF32(m + 388, NAN); }},
      {"item-3 time of a minute", [](uint8_t* m) { net::PutF32(m + 392, 60.0f); }},
      {"negative item time", [](uint8_t* m) { net::PutF32(m + 388, -1.0f); }},
  };
  player::FullAvatarLimits limits;
  // The sample's first count, 200, sits exactly on its cap and has to pass.
  limits.ammoCap = {200, 100, 100, 100, 100, 100, 100, 100};
  limits.itemCap = {0, 0, 9, 9, 9, 9, 9};
  for (const Case& c : cases) {
    uint8_t m[player::kFullAvatarBytes] = {};
    player::WriteFullAvatarRecord(SampleFullAvatar(), m);
    c.spoil(m);
    player::FullAvatarRecord r;
    // Reading succeeds even for these values: the reader unpacks, and judging the ranges is left
    // to the validation below.
    ASSERT_TRUE(player::ReadFullAvatarRecord(m, sizeof m, &r)) << c.name;
    limits.mayGiveAll = c.mayGiveAll;
    // Validation can change the record: give-all from a player without the right is cleared and
    // the avatar is still accepted.
    EXPECT_EQ(player::ValidateFullAvatar(&r, limits, "test"), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(r.weapons.giveAll, c.giveAllAfter) << c.name;
    }
  }
}

// ---------------------------------------------------------------- kinds 37, 51

TEST(NetworkRecordsTest, TextReadersStopAtTwoHundred) {
  uint8_t m[player::kTextRecordBytes] = {};
  // Filled from the first text byte to the end of the record, so only the reader's own limits can
  // stop it.
  std::memset(m + 8, 'z', player::kTextRecordBytes - 8);  // no terminator at all
  char text[player::kTextMaxChars + 1];
  int style = -1;
  ASSERT_TRUE(player::ReadTextRecord(m, sizeof m, &style, text));
  EXPECT_EQ(std::strlen(text), 200u);
  // A message of 20 bytes holds 12 characters after the 8 bytes before the text, although more of
  // them lie in the buffer.
  ASSERT_TRUE(player::ReadTextRecord(m, 20, &style, text));
  EXPECT_EQ(std::strlen(text), 12u) << "nor past the message";
  EXPECT_FALSE(player::ReadTextRecord(m, 7, &style, text));
}

TEST(NetworkRecordsTest, ShopLevelsReachTheWeaponSetAsSent) {
  // The shop's item 3 is weapon 4, and level L arrives as L - 1, which the
  // weapon set takes as the new level.
  net::ResetClientForTests();
  struct Case {
    int shopItem;
    int level;
    uint8_t price;
    int weapon;
    int newLevel;
  };
  // Weapon 3 is not sold, so shop items from 3 on are one below their weapon. Item 5 at level 3
  // becomes weapon 6 at level 2, here with the largest price a byte can hold.
  const Case cases[] = {{0, 1, 10, 0, 0}, {2, 2, 40, 2, 1}, {3, 2, 40, 4, 1}, {5, 3, 255, 6, 2}};
  for (const Case& c : cases) {
    uint8_t m[player::kPurchaseRecordBytes] = {};
    player::WritePurchaseRecord(2, c.shopItem, c.level, c.price, m);
    player::UpgradePurchase p;
    ASSERT_TRUE(player::ReadPurchaseRecord(m, sizeof m, &p)) << c.shopItem;
    EXPECT_EQ(p.slot, 2);
    EXPECT_EQ(p.weapon, c.weapon);
    EXPECT_EQ(p.newLevel, c.newLevel);
    EXPECT_EQ(p.price, c.price);
  }
  for (int weapon : {3, 7, 200}) {
    uint8_t m[player::kPurchaseRecordBytes] = {};
    // Byte 8 is the weapon index itself. Weapon 3 is refused along with the indices above the last
    // one sold.
    m[8] = static_cast<uint8_t>(weapon);
    player::UpgradePurchase p;
    EXPECT_FALSE(player::ReadPurchaseRecord(m, sizeof m, &p)) << weapon;
  }
}

}  // namespace
