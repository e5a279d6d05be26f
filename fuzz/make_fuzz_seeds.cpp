// Writes the seed corpus of every fuzz target that reads game data or
// packets: the sample world's files, framed the way each target takes its
// input, and packets and control records made by the game's own packet and
// record code (the forms the packet tests hold as golden bytes).
//   make_fuzz_seeds SAMPLE_DIR OUT_DIR
// writes OUT_DIR/<target>/<seed> for each target.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/info_screen.h"
#include "frontend/settings.h"
#include "game/command_interpreter.h"
#include "game/event_link.h"
#include "platform/settings_store.h"
#include "game/spawner.h"
#include "net/control.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/packet.h"
#include "net/transport.h"
#include "core/data_sources.h"
#include "core/object_list.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "player/camera.h"
#include "player/inventory.h"
#include "player/player.h"
#include "player/player_movement.h"
#include "player/player_records.h"
#include "world/box_object.h"
#include "world/collidable_object.h"
#include "world/collision_box.h"
#include "world/collision_tree.h"
#include "render/anim_player.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "world/named_ref.h"
#include "render/debris.h"
#include "render/sprite_set.h"
#include "render/trail_emitter.h"
#include "world/object_ref.h"
#include "world/zone.h"
#include "../tests/player/movement_fake_host.h"
#include "actor_script.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path outDir;
int written = 0;
bool failed = false;

void Put(const char* target, const std::string& name, const Bytes& bytes) {
  fs::path dir = outDir / target;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s\n", target, name.c_str());
    failed = true;
    return;
  }
  ++written;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The sample files of a directory whose names end with one of the suffixes.
std::vector<fs::path> SampleFiles(const fs::path& sample, const char* sub, std::initializer_list<const char*> suffixes) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(sample / sub, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    for (const char* s : suffixes) {
      if (name.size() >= std::strlen(s) && name.compare(name.size() - std::strlen(s), std::string::npos, s) == 0) {
        files.push_back(e.path());
      }
    }
  }
  return files;
}

// ---------------------------------------------------------------- packets

Bytes Message(uint16_t address, int kind, int length, uint8_t fill) {
  Bytes m(static_cast<size_t>(length), fill);
  net::WriteNetMessageHeader(m.data(), {address, length, kind, false});
  return m;
}

Bytes SinglePacket(const Bytes& message) {
  Bytes p(net::kPacketHeaderBytes + message.size());
  net::PacketHeader h;
  h.length = static_cast<int>(p.size());
  net::WritePacketHeader(p.data(), h);
  std::memcpy(p.data() + net::kPacketHeaderBytes, message.data(), message.size());
  return p;
}

// A bundle coded as the sender codes it, padded to the full 512 bytes in
// *padded (the reference the next compressed bundle is coded against).
Bytes Bundle(const std::vector<Bytes>& messages, int peer, uint32_t sequence, Bytes* padded = nullptr) {
  uint8_t packet[net::kMaxPacketBytes] = {};
  uint8_t previous[net::kMaxPacketBytes] = {};
  int length = net::kPacketHeaderBytes;
  for (size_t i = 0; i < messages.size(); ++i) {
    const Bytes& m = messages[i];
    if (i == 0) {
      packet[length] = static_cast<uint8_t>(m.size());
      std::memcpy(packet + length + 1, m.data(), m.size());
      length += 1 + static_cast<int>(m.size());
    } else {
      length += net::DeltaEncode(packet + length, m.data(), previous, static_cast<int>(m.size()), 1);
    }
    std::memset(previous, 0, sizeof previous);
    std::memcpy(previous, m.data(), m.size());
  }
  net::PacketHeader h;
  h.length = length;
  h.bundle = true;
  h.peer = peer;
  h.sequence = sequence;
  h.compressionAllowed = true;
  net::WritePacketHeader(packet, h);
  if (padded) padded->assign(packet, packet + net::kMaxPacketBytes);
  return Bytes(packet, packet + length);
}

// The bundle coded against the reference, as a compressed datagram.
Bytes Compressed(const Bytes& bundle, const Bytes& reference) {
  uint8_t out[net::kMaxPacketBytes] = {};
  int n = net::DeltaEncode(out + net::kPacketHeaderBytes, bundle.data() + net::kPacketHeaderBytes,
                           reference.data() + net::kPacketHeaderBytes,
                           static_cast<int>(bundle.size()) - net::kPacketHeaderBytes, 2);
  if (n < 0) return bundle;
  net::PacketHeader h = net::ReadPacketHeader(bundle.data());
  h.compressed = true;
  h.length = n + net::kPacketHeaderBytes;
  net::WritePacketHeader(out, h);
  return Bytes(out, out + h.length);
}

Bytes Record(int typeWithFlag, int index) {
  Bytes r(net::kControlRecordBytes);
  net::InitControlRecord(r.data(), typeWithFlag, index);
  return r;
}

Bytes Hello() {
  Bytes r = Record(net::kControlHello, 0);
  std::strcpy(reinterpret_cast<char*>(r.data() + 4), net::kIdentificationText);
  return r;
}

Bytes JoinRequest(const char* name, const char* password) {
  Bytes r = Record(net::kControlJoinRequest, 0);
  std::strcpy(reinterpret_cast<char*>(r.data() + 4), name);
  std::strcpy(reinterpret_cast<char*>(r.data() + 24), password);
  r[59] = r[60] = r[61] = r[62] = 0xFF;
  return r;
}

Bytes WithInt(Bytes r, int at, int32_t v) {
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(at + i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  return r;
}

Bytes TextRecord(int typeWithFlag, int at, const char* text) {
  Bytes r = Record(typeWithFlag, 0);
  std::strcpy(reinterpret_cast<char*>(r.data() + at), text);
  return r;
}

Bytes LanReply(const char* game, const char* host) {
  Bytes r = Record(net::kControlLanReply | net::kControlDatagramBit, 0);
  net::GameDescription d;
  d.netType = net::kNetTypeTcp;
  d.port = 4000;
  d.playerCount = 2;
  d.maxPlayers = 8;
  std::strcpy(d.gameName, game);
  std::strcpy(d.hostName, host);
  net::WriteGameDescription(r.data() + 4, d);
  return r;
}

// One piece of a scripted input: length (low byte), selector (its low bit
// the length's ninth), bytes.
Bytes Piece(uint8_t selector, const Bytes& bytes) {
  Bytes p = {static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>((selector & 0xFE) | ((bytes.size() >> 8) & 1))};
  p.insert(p.end(), bytes.begin(), bytes.end());
  return p;
}

// A record as a piece of the control-sequence input: the type in the
// selector, the record's bytes from byte 3 on.
Bytes RecordPiece(const Bytes& record, bool datagram) {
  uint8_t selector = static_cast<uint8_t>(((record[2] & 0x7F) % 10) << 1);
  if (datagram) selector |= 0x80;
  return Piece(selector, Bytes(record.begin() + 3, record.end()));
}

void PacketSeeds() {
  const Bytes input = Message(0x1001, 17, 20, 7);
  const Bytes move = Message(0x0064, 21, 12, 3);
  const Bytes state = Message(0x0020, 35, 40, 9);
  Bytes first;
  const Bytes b1 = Bundle({input, move, state}, 1, 1, &first);
  const Bytes b2plain = Bundle({input, Message(0x0064, 21, 12, 4), state}, 1, 2);
  const Bytes b2 = Compressed(b2plain, first);
  const Bytes b4 = Bundle({state}, 1, 4);
  const Bytes single = SinglePacket(state);
  const Bytes query = Record(net::kControlLanQuery | net::kControlDatagramBit, 0);

  // fuzz_packet: a selector, then a received packet.
  Put("fuzz_packet", "single", Cat({{0}, single}));
  Put("fuzz_packet", "bundle", Cat({{0}, b1}));
  Put("fuzz_packet", "bundle_datagram", Cat({{4}, b1}));
  Put("fuzz_packet", "hello", Cat({{0}, Hello()}));
  Put("fuzz_packet", "runs_mode2", Cat({{2}, first, b2}));

  // fuzz_control: flags, sender index + 1, the record.
  Put("fuzz_control", "join", Cat({{1, 17}, JoinRequest("Ann", "pw")}));
  Put("fuzz_control", "joined", Cat({{1, 2}, WithInt(Record(net::kControlJoined, 0), 55, 1)}));
  Put("fuzz_control", "slot", Cat({{0, 1}, WithInt(Record(net::kControlSlotAssignment, 1), 59, 3)}));
  Put("fuzz_control", "relay", Cat({{3, 2}, TextRecord(net::kControlRelayText | 0x80, 5, "hello there")}));

  // fuzz_stream_connection: mode, then the stream as the peer sends it.
  Put("fuzz_stream_connection", "host_join", Cat({{1}, Hello(), JoinRequest("Ann", "pw"), single}));
  Put("fuzz_stream_connection", "host_cut_reads", Cat({{1 | (3 << 1)}, Hello(), JoinRequest("Bob", "nope")}));
  Put("fuzz_stream_connection", "client_welcome",
      Cat({{0}, Hello(), WithInt(Record(net::kControlSlotAssignment, 1), 59, 2), Record(net::kControlWelcome, 2),
           TextRecord(net::kControlShowText, 4, "Welcome"), single}));

  // fuzz_datagram_receive: mode, then datagrams from chosen senders
  // (sender selector k << 1: see SenderOf; 1 is peer 1's own address).
  Put("fuzz_datagram_receive", "host_bundles",
      Cat({{1}, Piece(1 << 1, b1), Piece(1 << 1, b2), Piece(1 << 1, b4), Piece(1 << 1, b1), Piece(5 << 1, query)}));
  Put("fuzz_datagram_receive", "host_rewritten_port", Cat({{1}, Piece(4 << 1, b1), Piece(4 << 1, b2)}));
  Put("fuzz_datagram_receive", "client_from_host",
      Cat({{0}, Piece(0, Bundle({state}, 0, 1)), Piece(0, Bundle({state, state}, 0, 2))}));

  // fuzz_lan_browse: replies from several senders.
  Put("fuzz_lan_browse", "replies",
      Cat({Piece(0, LanReply("Yard game", "Hostess")), Piece(5 << 1, LanReply("Arena", "Bob")), Piece(2 << 1, query)}));

  // fuzz_control_sequence: mode, then records as pieces.
  Put("fuzz_control_sequence", "host_join",
      Cat({{1}, RecordPiece(JoinRequest("Ann", "pw"), false), RecordPiece(WithInt(Record(net::kControlJoined, 0), 55, 2), false),
           RecordPiece(TextRecord(net::kControlRelayText | 0x80, 5, "hi all"), true)}));
  Put("fuzz_control_sequence", "host_guesses",
      Cat({{1}, RecordPiece(JoinRequest("Evil", "a"), false), RecordPiece(JoinRequest("Evil", "pw"), false)}));
  Put("fuzz_control_sequence", "client_join",
      Cat({{0}, RecordPiece(WithInt(Record(net::kControlSlotAssignment, 1), 59, 2), false),
           RecordPiece(Record(net::kControlWelcome, 2), false),
           RecordPiece(TextRecord(net::kControlShowText | 0x80, 4, "Welcome"), true),
           RecordPiece(TextRecord(net::kControlRefused | 0x80, 4, "The game is full."), true)}));
}

// ---------------------------------------------------------------- avatar movement

// A controller standing, one swimming: as a state record and as a stream.
void MovementSeeds(const fs::path& scratch) {
  playertest::FakeHost host;
  for (int mode = 0; mode < 3; ++mode) {
    player::PlayerMovement m(&host);
    m.MutableData().mode = mode;
    m.SetPosition(core::Vec3(1.0f, 2.0f, 3.25f + mode));
    player::ControllerStateRecord r;
    m.WriteState(&r);
    Put("fuzz_player_movement", "record_" + std::to_string(mode), Cat({{0}, Bytes(r.bytes.begin(), r.bytes.end())}));
    const fs::path file = scratch / "movement.bin";
    core::Stream s;
    if (!s.OpenWrite(file.string().c_str())) continue;
    m.Save(s);
    s.CloseWrite();
    Put("fuzz_player_movement", "stream_" + std::to_string(mode), Cat({{1}, ReadFile(file)}));
    std::error_code ec;
    fs::remove(file, ec);
  }
}

// An avatar as a client's full-avatar record, its input record and its
// stored form, written by the avatar's own code.
void AvatarSeeds(const fs::path& scratch) {
  world::CollisionTree::Init(world::kCollisionWorldHalf);
  render::InstallAnimPlayerServices();
  // The avatar's sprite set by name, so the stored animation player names it.
  render::SpriteSet set;
  set.SetName(player::kPlayerSpriteSetName);
  set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
  for (int state = 0; state < 3; ++state) {
    player::Player p(false);
    p.ResetHealth();
    p.SetIdentity(0x1001, 1);
    p.SetAreaBit(4);
    p.Place(core::Vec3(1.0f, 2.0f, 3.25f + state), 0.5f * state, 0.0f);
    if (state > 0) p.TakeDamage(state == 1 ? 120 : 400, false);
    uint8_t full[player::kFullAvatarRecordBytes] = {};
    p.WriteFullState(full);
    Put("fuzz_player", "full_" + std::to_string(state), Cat({{0}, Bytes(full, full + sizeof full)}));
    const fs::path file = scratch / "avatar.bin";
    core::Stream s;
    if (!s.OpenWrite(file.string().c_str())) continue;
    p.Save(s);
    s.CloseWrite();
    Put("fuzz_player", "stream_" + std::to_string(state), Cat({{2}, ReadFile(file)}));
    std::error_code ec;
    fs::remove(file, ec);
  }
  uint8_t input[36] = {};
  core::PlayerInput in;
  in.flags[0] = in.flags[11] = 1;
  in.axes[0] = 65535;
  in.Pack(input + 8);
  Put("fuzz_player", "input", Cat({{1}, Bytes(input + 8, input + sizeof input)}));
  set.AttachToList(nullptr);
}

// ---------------------------------------------------------------- sample data

void SampleSeeds(const fs::path& sample) {
  for (const fs::path& f : SampleFiles(sample, "pack_demo", {".obj", ".set"})) {
    Bytes b = ReadFile(f);
    std::string name = f.filename().string();
    Put("fuzz_stream", name + ".objects", Cat({{0x00}, b}));
    Put("fuzz_stream", name + ".named", Cat({{0x55}, b}));
  }
  for (const fs::path& f : SampleFiles(sample, "worldbsp", {".bsp", ".msh"})) {
    Bytes b = ReadFile(f);
    std::string name = f.filename().string();
    Put("fuzz_stream", name, Cat({{0x00}, b}));
    for (uint8_t plan = 0; plan < 5; ++plan) Put("fuzz_world_geometry", name + "." + std::to_string(plan), Cat({{plan}, b}));
  }
  Bytes pack = ReadFile(sample / "pack_demo.pak");
  if (!pack.empty()) Put("fuzz_pack", "pack_demo", Cat({{0x00}, pack}));
  for (const fs::path& f : SampleFiles(sample, "images", {".bmp"})) Put("fuzz_bmp_image", f.filename().string(), ReadFile(f));
  for (const fs::path& f : SampleFiles(sample, "gamevars", {".var"})) {
    Put("fuzz_game_variable_file", f.filename().string(), Cat({{0}, ReadFile(f)}));
  }
  for (const fs::path& f : SampleFiles(sample, "gamevars", {".sec"})) {
    Put("fuzz_game_variable_file", f.filename().string(), Cat({{1}, ReadFile(f)}));
  }
  for (const fs::path& f : SampleFiles(sample, "wiring", {".lnk"})) {
    Put("fuzz_event_link_set", f.filename().string(), ReadFile(f));
  }
  for (const fs::path& f : SampleFiles(sample, "wiring", {".dor"})) {
    const Bytes door = ReadFile(f);
    Put("fuzz_linear_door", f.filename().string(), Cat({{0}, door}));
    // The saved state after the door: position, state, timer, lock, visible.
    Put("fuzz_linear_door", f.filename().string() + ".state",
        Cat({{1}, door, Bytes(12, 0), {2}, Bytes(4, 0), {0, 1}}));
  }
  // The command seeds: the yard switch's script text and each word the
  // interpreter knows, with an argument.
  Put("fuzz_command_text", "yard_switch", Cat({{0}, Text("countstart 60")}));
  for (int i = 0; i < game::kCommandRowCount; ++i) {
    Put("fuzz_command_text", "row" + std::to_string(i),
        Cat({{1}, Text(std::string(game::kCommandWords[i].word) + " redkeygem 12")}));
  }
  for (const fs::path& f : SampleFiles(sample, "palettes", {".pal"})) {
    Put("fuzz_palette_text", f.filename().string(), ReadFile(f));
  }
  for (const fs::path& f : SampleFiles(sample, "textures", {".tex"})) {
    Put("fuzz_texture", f.filename().string(), ReadFile(f));
  }
  for (const char* dir : {"sprites", "csprites"}) {
    for (const fs::path& f : SampleFiles(sample, dir, {".spr"})) {
      Put("fuzz_sprite_set", std::string(dir) + "_" + f.filename().string(), ReadFile(f));
    }
  }
}

// ---------------------------------------------------------------- saved games

void ProfileSeeds(const fs::path& sample) {
  const fs::path profile = sample / "profiles" / "sample";
  Put("fuzz_profile", "names.lst", Cat({{0}, ReadFile(profile / "names.lst")}));
  Put("fuzz_profile", "player.sav", Cat({{1}, ReadFile(profile / "player.sav")}));
  Put("fuzz_profile", "names", Cat({{2}, Text("Sample\nworking\n..\n.x\na/b\nmy.save\n" + std::string(130, 'q'))}));
}

// ---------------------------------------------------------------- debris and trails

void DebrisSeeds() {
  struct Burst {
    const char* name;
    int kind;
    int count;
    const char* trail;
  };
  for (const Burst& b : {Burst{"stone", 0, 6, nullptr}, Burst{"flesh_trail", 4, 3, "trail01"},
                         Burst{"last_kind", 17, 40, nullptr}}) {
    Bytes m(render::kDebrisMessageSize);
    if (!render::BuildDebrisMessage(b.kind, core::Vec3(3.0f, 4.0f, 2.5f), b.count, b.trail, m.data())) failed = true;
    Put("fuzz_debris_message", b.name, m);
  }
  // Trail records written field by field as the emitter saves them, one
  // naming the sample puff set and one saved by an emitter without a set.
  const fs::path dir = outDir / "fuzz_trail_emitter";
  std::error_code ec;
  fs::create_directories(dir, ec);
  {
    core::Stream s;
    if (s.OpenWrite((dir / "puff").string().c_str())) {
      s.WriteFloat(1.0f);
      s.WriteFloat(0.25f);
      s.WriteVectorXyz(1.0f, 2.0f, 3.0f);
      s.WriteVectorXyz(0.0f, 0.0f, 0.5f);
      s.WriteFloat(0.0f);
      s.WriteInt(1);
      s.WriteString("trail01");
      if (s.CloseWrite()) ++written;
    }
  }
  {
    render::TrailEmitter inactive;
    core::Stream s;
    if (s.OpenWrite((dir / "inactive").string().c_str())) {
      inactive.Save(s);
      if (s.CloseWrite()) ++written;
    }
  }
}


// The avatar's records and references, written by the game's own writers:
// the host's readers of kinds 17, 18 and 51 (a mode byte first), the
// client's of kinds 0, 1 and 37 (messages back to back, each followed by a
// frame-time byte), reference bodies and the sample's unit file.
Bytes WithHeader(int kind, int length, Bytes body) {
  body.resize(static_cast<size_t>(length), 0);
  net::WriteNetMessageHeader(body.data(), {0x0001, length, kind, true});
  return body;
}

void RecordSeeds(const fs::path& sample) {
  {
    Bytes m(player::kInputRecordBytes, 0);
    core::PlayerInput in;
    in.flags[13] = 1;
    in.selection = 2;
    in.axes[0] = 40000;
    player::WriteInputRecord(3, in, 12.0f, 1.5f, -0.25f, m.data());
    Put("fuzz_avatar_records", "input", Cat({{0x0C}, WithHeader(17, player::kInputRecordBytes, m)}));
  }
  {
    player::FullAvatarRecord r;
    r.weapons.level = {0, 0, -1, -1, -1, -1, -1, 0, 0, 0};
    r.weapons.ammo[0] = 200;
    r.weapons.currentWeapon = 1;
    r.health = 100;
    r.healthCap = 100;
    r.groundAnim = 9;
    r.airAnim = 7;
    r.swimAnim = 14;
    r.areaBit = 1;
    r.inventory.item2Time = 5.0f;
    Bytes m(player::kFullAvatarBytes, 0);
    player::WriteFullAvatarRecord(r, m.data());
    Put("fuzz_avatar_records", "full", Cat({{0x05}, WithHeader(18, player::kFullAvatarBytes, m)}));
  }
  for (int item : {0, 3, 5}) {
    Bytes m(player::kPurchaseRecordBytes, 0);
    player::WritePurchaseRecord(1, item, 2, 25, m.data());
    Put("fuzz_avatar_records", "buy" + std::to_string(item), Cat({{0x06}, WithHeader(51, player::kPurchaseRecordBytes, m)}));
  }
  {
    player::OwnRecordFields own;
    own.health = 80;
    own.healthCap = 100;
    own.areaBit = 4;
    Bytes o(player::kOwnRecordBytes, 0);
    player::PackOwnRecord(own, o.data());
    own.health = 65;
    own.deathState = 1;
    Bytes o2(player::kOwnRecordBytes, 0);
    player::PackOwnRecord(own, o2.data());
    player::StatusRecordFields status;
    status.ammo[0] = 200;
    Bytes st(player::kStatusRecordBytes, 0);
    player::PackStatusRecord(status, st.data());
    Bytes text(player::kTextRecordBytes, 0);
    player::PackTextRecord(1, "Token found.", text.data());
    Put("fuzz_avatar_client", "own",
        Cat({WithHeader(0, player::kOwnRecordBytes, o), {1}, WithHeader(0, player::kOwnRecordBytes, o2), {1},
             WithHeader(1, player::kStatusRecordBytes, st), {1}, WithHeader(37, player::kTextRecordBytes, text), {1}}));
  }
  {
    // Bodies of each kind the target reads in turn (control byte 0xE4:
    // path body, top-level path, handle body, framed object).
    const fs::path tmp = outDir / "refs.tmp";
    core::Stream s;
    if (s.OpenWrite(tmp.string().c_str())) {
      world::PathNamedRef area("yard");
      area.WriteBody(s);
      area.WriteBody(s);
      world::ObjectHandle handle(2);
      auto* node = new world::PathNamedRef("west");
      node->SetParent(new world::PathNamedRef("yard"), true);
      handle.SetParent(node, true);
      handle.WriteBody(s);
      s.WriteObject(&area);
      if (s.CloseWrite()) Put("fuzz_named_ref", "bodies", Cat({{0xE4}, ReadFile(tmp)}));
    }
    std::error_code ec;
    fs::remove(tmp, ec);
  }
  Bytes units = ReadFile(sample / "save" / "guards.unt");
  if (!units.empty()) Put("fuzz_unit_record", "guards", units);
  if (!units.empty()) Put("fuzz_match_unit_file", "guards", units);
  Bytes critters = ReadFile(sample / "save" / "critters.unt");
  if (!critters.empty()) Put("fuzz_unit_record", "critters", critters);
  if (!critters.empty()) Put("fuzz_match_unit_file", "critters", critters);
  Bytes convoy = ReadFile(sample / "save" / "convoy.unt");
  if (!convoy.empty()) Put("fuzz_match_unit_file", "convoy", convoy);
  Bytes tables = ReadFile(sample / "misc" / "WORLD" / "GUARDS" / "SPAWNTAB.zx");
  if (!tables.empty()) Put("fuzz_spawn_table", "guards", tables);
  {
    // A spawner with every text, a condition and a counter.
    const fs::path tmp = outDir / "spawner.tmp";
    game::Spawner spawner;
    spawner.SetName("crate1");
    spawner.firstText = "first";
    spawner.hasFirstText = true;
    spawner.position = core::Vec3(3.0f, 4.0f, 0.0f);
    spawner.templateName = "crate";
    spawner.conditionName = "gate";
    spawner.hasCondition = true;
    spawner.counterName = "crates";
    spawner.hasCounter = true;
    core::Stream s;
    if (s.OpenWrite(tmp.string().c_str())) {
      s.WriteObject(&spawner);
      if (s.CloseWrite()) Put("fuzz_spawner", "crate", ReadFile(tmp));
    }
    std::error_code ec;
    fs::remove(tmp, ec);
  }
}

// ---------------------------------------------------------------- weapons

// Writes through a stream into the target's directory.
template <typename Fn>
void StreamSeed(const char* target, const char* name, Fn write) {
  const fs::path dir = outDir / target;
  std::error_code ec;
  fs::create_directories(dir, ec);
  core::Stream s;
  if (!s.OpenWrite((dir / name).string().c_str())) {
    failed = true;
    return;
  }
  write(s);
  if (s.CloseWrite()) ++written;
  else failed = true;
}

// Stored inventories and the camera-shake message as the host sends it.
void InventoryAndShakeSeeds() {
  StreamSeed("fuzz_inventory_load", "empty", [](core::Stream& s) {
    player::Inventory inventory;
    inventory.Save(s);
  });
  StreamSeed("fuzz_inventory_load", "stocked", [](core::Stream& s) {
    player::Inventory inventory;
    for (int slot = 0; slot < player::kInventorySlots; ++slot) inventory.SetCount(slot, slot + 1);
    inventory.SetItemLevel(3);
    inventory.SetSelection(4);
    inventory.Save(s);
  });
  for (int intensity : {1, 128, 255}) {
    Bytes m(player::kCameraShakeBytes, 0);
    net::WriteNetMessageHeader(m.data(), {0, player::kCameraShakeBytes, net::kMsgCameraShake, false});
    m[4] = static_cast<uint8_t>(intensity);
    Put("fuzz_camera_shake", "shake" + std::to_string(intensity), m);
  }
}

void WeaponSeeds(const fs::path& sample) {
  Bytes table = ReadFile(sample / player::kWeaponTableFileName);
  if (!table.empty()) {
    Put("fuzz_weapon_table", "sample", table);
    // The same file as version 40: only the zoom limit is read.
    Bytes old = table;
    if (old.size() > 8) old[7] = 0x20 + 40;
    Put("fuzz_weapon_table", "version40", old);
  }
  StreamSeed("fuzz_weapon_set_load", "fresh", [](core::Stream& s) {
    player::WeaponSet set;
    set.Save(s);
  });
  StreamSeed("fuzz_weapon_set_load", "armed", [](core::Stream& s) {
    player::WeaponSet set;
    set.levels = {2, 2, 1, 0, 2, 1, 0, 0, 0, 0};
    set.ammo = {50, 100, 5, 4, 3, 2, 1, 1};
    set.currentWeapon = 5;
    set.fireTimer = -0.3f;
    set.patternIndex = 5;
    set.points = 40;
    set.Save(s);
  });
  StreamSeed("fuzz_projectile_load", "plain", [](core::Stream& s) {
    player::Projectile p(0);
    s.WriteObject(&p);
  });
  StreamSeed("fuzz_projectile_load", "ballistic", [](core::Stream& s) {
    player::BallisticProjectile p(0);
    s.WriteObject(&p);
  });
}


// ---------------------------------------------------------------- collision, sound, settings, command line

// A stream written to a scratch file and returned whole, behind a mode byte.
template <typename Fn>
Bytes StreamBytes(uint8_t mode, Fn write) {
  const fs::path tmp = outDir / "stream.tmp";
  Bytes bytes;
  core::Stream s;
  if (s.OpenWrite(tmp.string().c_str())) {
    write(s);
    if (s.CloseWrite()) bytes = Cat({{mode}, ReadFile(tmp)});
  }
  std::error_code ec;
  fs::remove(tmp, ec);
  if (bytes.empty()) failed = true;
  return bytes;
}

// One framed plate of a box list as the sample lift's list holds it.
void WritePlate(core::Stream& s, const core::Vec3& lo, const core::Vec3& hi, int32_t axis, int32_t push, int32_t face,
                float damage, int32_t makeObject) {
  s.WriteInt(1);
  s.WriteObjectNumber();
  s.WriteInt(world::kCollisionBoxClassId);
  s.WriteVector(lo);
  s.WriteVector(hi);
  s.WriteVectorXyz(0.0f, 0.0f, 0.0f);
  s.WriteInt(axis);
  s.WriteInt(push);
  s.WriteInt(face);
  s.WriteFloat(damage);
  s.WriteInt(makeObject);
}

// The collision target's three readers: box lists (the sample lift's plate,
// and one of every push kind with its box made at once), box references and
// a collidable object as it saves itself.
void CollisionSeeds() {
  Put("fuzz_collision", "lift_plate", StreamBytes(0, [](core::Stream& s) {
        WritePlate(s, core::Vec3(-0.5f, -2.0f, 0.0f), core::Vec3(0.5f, 2.0f, 4.0f), 3, world::kPushBlocks, 5, 0.0f, 0);
        s.WriteInt(0);
      }));
  Put("fuzz_collision", "every_push", StreamBytes(0, [](core::Stream& s) {
        for (int32_t push = world::kPushBlocks; push <= world::kPushStopShortToo; ++push) {
          const float at = static_cast<float>(push);
          WritePlate(s, core::Vec3(at - 1.0f, -1.0f, -1.0f), core::Vec3(at + 1.0f, 1.0f, 1.0f), 1 + push % 3, push,
                     push, 0.5f * at, push & 1);
        }
        s.WriteInt(0);
      }));
  Put("fuzz_collision", "box_ref", StreamBytes(1, [](core::Stream& s) {
        s.WriteString("crate");
        s.WriteVectorXyz(1.0f, 2.0f, 0.0f);
        s.WriteVectorXyz(1.0f, 1.0f, 2.0f);
      }));
  Put("fuzz_collision", "box_ref_unnamed", StreamBytes(1, [](core::Stream& s) {
        s.WriteString(nullptr);
        s.WriteVectorXyz(-3.0f, 2.0f, 0.5f);
        s.WriteVectorXyz(0.0f, 0.5f, 0.5f);
      }));
  Put("fuzz_collision", "collidable", StreamBytes(2, [](core::Stream& s) {
        world::CollidableObject object;
        object.SetSize(2.0f, 1.0f, 1.0f);
        object.SetPosition(core::Vec3(-1.0f, 0.5f, 0.0f));
        s.WriteObject(&object);
      }));
}

// Positional sound messages as the host writes them: whole (mode 0) and
// as the bodies the target puts behind a header (mode 1).
void SoundEventSeeds() {
  Bytes whole = {0};
  Bytes bodies = {1};
  const float places[3][3] = {{0.0f, 0.0f, 0.0f}, {12.5f, -4.0f, 3.25f}, {-300.0f, 80.0f, 1.0f}};
  const int ids[3] = {0, 20, 270};
  for (int i = 0; i < 3; ++i) {
    uint8_t m[core::kPositionalSoundBytes] = {};
    const int n = core::WritePositionalSoundMessage(m, 0x0010, ids[i], places[i]);
    if (n != core::kPositionalSoundBytes) {
      failed = true;
      return;
    }
    whole.insert(whole.end(), m, m + n);
    bodies.insert(bodies.end(), m + 4, m + n);
    Put("fuzz_sound_event", "sound" + std::to_string(ids[i]), Cat({{0}, Bytes(m, m + n)}));
  }
  Put("fuzz_sound_event", "three_sounds", whole);
  Put("fuzz_sound_event", "three_bodies", bodies);
}

// Settings files as the store writes them: the front end's saved settings
// with the names the target looks up, one value needing escapes.
void SettingsFileSeeds(const fs::path& scratch) {
  std::error_code ec;
  fs::create_directories(scratch, ec);
  platform::FileSettingsStore store(scratch.string(), (scratch / "machine").string());
  platform::SetSettingsStore(&store);
  frontend::ResetSettingsForTests();
  frontend::SaveSettings();
  store.Write("SoundBank", "sound/events.bnk");
  store.Write("A", "1");
  store.Write("K", "a line\nand a \\ back slash");
  platform::SetSettingsStore(nullptr);
  const Bytes saved = ReadFile(store.FilePath(platform::SettingsScope::kUser));
  if (saved.empty()) failed = true;
  Put("fuzz_settings_file", "saved", saved);
  fs::remove_all(scratch, ec);
}

// Command lines: each option word alone, several together, joined words and
// the other marker.
void CommandLineSeeds() {
  const char* lines[] = {"-nolog", "-log", "-logmore", "-logsys", "-logall", "-nonet", "-tcp", "-ipx",
                         "game -logall -tcp", "/logsys /nonet", "-log-ipx /tcp", "x -logmorelogmore -- /"};
  int n = 0;
  for (const char* line : lines) Put("fuzz_command_line", "line" + std::to_string(n++), Text(line));
}

}  // namespace

// ---------------------------------------------------------------- actors

// Scripts of the actor target: a player walking into sight, shots and
// stimuli, a kill, a blast, contacts and odd frame times.
void ActorSeeds() {
  {
    fuzzactor::ScriptWriter w(0x0);
    w.Slot(0, 0.0f, 60.0f, 3.25f, 0.0f, -2.0f, 0, 0);
    for (int i = 0; i < 40; ++i) w.Frame(50, 0.05f);
    w.Stimulus(0, 6.0f);
    for (int i = 0; i < 20; ++i) w.Frame(50, 0.05f);
    Put("fuzz_actor", "sighting", w.bytes);
  }
  {
    fuzzactor::ScriptWriter w(0x7);
    w.Slot(1, 40.0f, 40.0f, 3.25f, 1.0f, 0.0f, 1, 1);
    w.Damage(0, 30.0f, 1.0f, 0.0f, 0, false);
    for (int i = 0; i < 30; ++i) w.Frame(33, 0.033f);
    w.Damage(1, 2000.0f, 0.0f, 1.0f, 1, false);
    w.Damage(2, 100.0f, 0.0f, -1.0f, 0, true);
    for (int i = 0; i < 10; ++i) w.Frame(33, 0.033f);
    Put("fuzz_actor", "creatures_hit", w.bytes);
  }
  {
    fuzzactor::ScriptWriter w(0x2);
    w.Contact(0, 1.0f, 0.0f);
    w.AnimDone(1);
    w.Frame(0, 0.0f);
    w.Frame(1000, 1.0f);
    w.Frame(65535, 65.535f);
    w.Slot(2, 1e30f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0);
    w.Frame(16, 0.016f);
    Put("fuzz_actor", "contact_and_frames", w.bytes);
  }
  // The launcher creatures and the runner (bit 3: leaf classes from the
  // high bits): a player far, then near, hits in their attack windows, a
  // kill, animation ends that come or do not.
  for (uint8_t classes : {uint8_t{0xD8}, uint8_t{0xE8}}) {
    fuzzactor::ScriptWriter w(classes);
    w.Slot(0, 30.0f, 90.0f, 3.5f, 0.0f, -1.0f, 0, 0);
    for (int i = 0; i < 60; ++i) w.Frame(33, 0.033f);
    w.Slot(0, 10.0f, 15.0f, 3.5f, 2.0f, 0.0f, 0, 0);
    for (int i = 0; i < 40; ++i) w.Frame(33, 0.033f);
    w.Damage(1, 300.0f, 0.0f, 1.0f, 0, false);
    w.AnimDone(1);
    w.Damage(1, 5000.0f, 1.0f, 0.0f, 0, false);
    w.Damage(2, -50.0f, 0.0f, -1.0f, 0, false);
    for (int i = 0; i < 20; ++i) w.Frame(16, 0.016f);
    Put("fuzz_actor", classes == 0xD8 ? "launchers" : "aimer_and_runner", w.bytes);
  }
  {
    // A dropping creature that sees a player and drops; the final creature
    // killed, its death run through to the last blast.
    fuzzactor::ScriptWriter w(0x18);
    w.Slot(0, 0.0f, 60.0f, 3.25f, 0.0f, 0.0f, 0, 0);
    for (int i = 0; i < 30; ++i) w.Frame(50, 0.05f);
    w.Damage(2, 1e6f, 0.0f, 1.0f, 0, false);
    // Long frames carry the death flight across the world to its point.
    for (int i = 0; i < 12; ++i) w.Frame(65535, 65.535f);
    for (int i = 0; i < 20; ++i) w.Frame(100, 0.1f);
    Put("fuzz_actor", "final_fight", w.bytes);
  }
  {
    // The heavy creatures in sight of a player: rises, launcher bursts,
    // landings and a kill.
    fuzzactor::ScriptWriter w(0xC4);
    w.Slot(0, 10.0f, 80.0f, 3.25f, 0.0f, -1.0f, 0, 0);
    for (int i = 0; i < 120; ++i) w.Frame(50, 0.05f);
    w.AnimDone(0);
    w.AnimDone(1);
    for (int i = 0; i < 60; ++i) w.Frame(100, 0.1f);
    w.Damage(0, 5000.0f, 0.0f, 1.0f, 0, false);
    w.Damage(1, 400.0f, 1.0f, 0.0f, 0, false);
    for (int i = 0; i < 20; ++i) w.Frame(33, 0.033f);
    Put("fuzz_actor", "heavy_creatures", w.bytes);
  }
}

// The own player's two records as the host's avatar packs them, behind the
// fuzz_hud_records mode byte (bit 0: the status record; bit 3: the full-view
// read-out).
void HudSeeds() {
  player::OwnRecordFields own;
  own.health = 250;
  own.healthCap = 300;
  own.displayedWeapon = 1;
  own.displayedAmmo = 120;
  own.selection = 3;
  own.selectedValue = 9;
  own.chargeDisplay = 0.5f;
  own.aimHitPoint = core::Vec3(12, 4, 1);
  Bytes ownRecord(player::kOwnRecordBytes, 0);
  player::PackOwnRecord(own, ownRecord.data());
  player::StatusRecordFields status;
  status.ammo = {200, 40, 3, 0, 7, 1, 2, 5};
  status.weaponLevel = {0, 1, 2, -1, 0, -1, 2, -1, -1, -1};
  status.itemLevel = 4;
  status.itemCount = {0, 0, 3, 1, 2, 0, 5};
  status.points = 1234;
  Bytes statusRecord(player::kStatusRecordBytes, 0);
  player::PackStatusRecord(status, statusRecord.data());
  Put("fuzz_hud_records", "own_panel", Cat({Bytes{0x00}, ownRecord}));
  Put("fuzz_hud_records", "own_overlay", Cat({Bytes{0x08}, ownRecord}));
  Put("fuzz_hud_records", "status_panel", Cat({Bytes{0x01}, statusRecord}));
  Put("fuzz_hud_records", "status_zoomed", Cat({Bytes{0x0F}, statusRecord}));
}

// The front end's readers: the information screen's state as the game
// writes it (and one of the older layout), sequences of status records
// that unlock entries and shop categories, and settings files as the
// Options tab saves them.
void FrontEndSeeds(const fs::path& scratch) {
  std::error_code made;
  fs::create_directories(scratch, made);
  const fs::path state = scratch / "info_state.sav";
  frontend::ResetInfoScreenForTests();
  frontend::MergeInfoFlags(0x3u | 1u << 7 | 1u << 17, 0x1u);
  {
    core::Stream out;
    if (out.OpenWrite(state.string().c_str()) && frontend::WriteInfoScreenState(out) && out.CloseWrite()) {
      Bytes b = ReadFile(state);
      Put("fuzz_info_screen_state", "saved", b);
      if (b.size() >= 8) {
        b[6] = static_cast<uint8_t>(0x20 + 75 / 256);
        b[7] = static_cast<uint8_t>(0x20 + 75 % 256);
        Put("fuzz_info_screen_state", "older_layout", b);
      }
    }
  }
  frontend::ResetInfoScreenForTests();
  Bytes sequence;
  for (uint32_t step = 0; step < 4; ++step) {
    player::StatusRecordFields f;
    f.weaponLevel = {0, 1, 2, -1, 0, -1, 2, -1, -1, -1};
    f.ammo = {10, 0, 3, 0, 0, 1, 0, 2};
    f.itemCount = {0, 0, 1, 0, 2, 0, 0};
    f.points = static_cast<int32_t>(5 * step);
    f.flagsA = (1u << step) | (1u << (7 + step)) | (1u << (17 + step));
    f.flagsB = step;
    Bytes m(player::kStatusRecordBytes, 0);
    player::PackStatusRecord(f, m.data());
    sequence.insert(sequence.end(), m.begin(), m.end());
  }
  Put("fuzz_status_sequence", "four_records", sequence);
  Put("fuzz_status_sequence", "cut_record", Bytes(sequence.begin(), sequence.begin() + 40));

  const fs::path settings = scratch / "options";
  std::error_code ec;
  fs::create_directories(settings, ec);
  platform::FileSettingsStore store(settings.string(), (settings / "machine").string());
  platform::SetSettingsStore(&store);
  frontend::ResetSettingsForTests();
  frontend::SaveSettings();
  platform::SetSettingsStore(nullptr);
  const Bytes saved = ReadFile(store.FilePath(platform::SettingsScope::kUser));
  Put("fuzz_options_settings", "saved", saved);
  Put("fuzz_options_settings", "out_of_range",
      Cat({saved, Text("Gamma=-5\nViewSize=99999999999\nEffectsVolume=abc\nStreamedVolume=900\n")}));
  fs::remove_all(scratch, made);
}

// The level parts of the sample zones, each written alone as the zone file
// holds it, and again with its saved-game state after it; the prop
// templates and the point list as they stand.
void ZonePartSeeds(const fs::path& sample) {
  // Trigger polygons read their links through the link services.
  game::InstallEventLinkServices();
  core::SetDataDirectory(sample.string().c_str());
  core::CreateDataSources();
  const fs::path scratch = outDir / "part.tmp";
  for (const fs::path& f : SampleFiles(sample, "zones", {".zon"})) {
    core::Stream in;
    if (!in.OpenRead(f.string().c_str())) continue;
    world::Zone zone(false);
    zone.SetName(f.stem().string().c_str());
    if (!in.CheckClassTag(&zone) || !zone.Load(in)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot read the parts of %s\n", f.string().c_str());
      failed = true;
      continue;
    }
    for (int32_t i = 0; i < zone.PartCount(); ++i) {
      world::ObjectRef* part = zone.GetPart(i);
      const std::string name = f.stem().string() + "_part" + std::to_string(i);
      for (int withState = 0; withState < 2; ++withState) {
        core::Stream out;
        if (!out.OpenWrite(scratch.string().c_str())) continue;
        out.WriteObject(part);
        if (withState) part->WriteState(out);
        if (!out.CloseWrite()) continue;
        Put("fuzz_zone_parts", name + (withState ? ".state" : ""),
            Cat({{static_cast<uint8_t>(withState)}, ReadFile(scratch)}));
      }
    }
  }
  std::error_code ec;
  fs::remove(scratch, ec);
  for (const fs::path& f : SampleFiles(sample, "props", {".prp"})) {
    Put("fuzz_zone_parts", f.filename().string(), Cat({{0}, ReadFile(f)}));
  }
  for (const fs::path& f : SampleFiles(sample, "misc", {".pls"})) {
    Put("fuzz_zone_parts", f.filename().string(), Cat({{0}, ReadFile(f)}));
  }
  core::ResetObjectListsForTests();
  core::DeleteDataSources();
  core::SetDataDirectory("");
}

// ---------------------------------------------------------------- match controllers

// One message of the match-message target: control byte, length, bytes.
Bytes Framed(uint8_t control, const Bytes& m) { return Cat({{control, static_cast<uint8_t>(m.size())}, m}); }

void MatchSeeds() {
  Bytes subscribe = Message(0x0101, net::kMsgSlotGroupRegisters, 12, 0);
  subscribe[4] = 0x03;
  subscribe[5] = 0x02;
  subscribe[8] = 0x07;
  Bytes contents = Message(0x0101, net::kMsgSlotGroupContents, 12 + 24 * 2, 0);
  contents[4] = 2;   // records
  contents[6] = 1;   // primary records
  contents[8] = 3;   // both set
  for (int r = 0; r < 2; ++r) {
    uint8_t* o = contents.data() + 12 + 24 * r;
    o[0] = static_cast<uint8_t>(r + 1);
    o[7] = 0x3F;  // 0.5f
    o[16] = static_cast<uint8_t>(r);
    o[20] = static_cast<uint8_t>(r + 1);  // nodes 1 and 2
  }
  Bytes moved = Message(0x0101, net::kMsgMovePlayerBetweenNodes, 12, 0);
  std::memset(moved.data() + 4, 0xFF, 4);  // from none
  moved[8] = 2;
  Bytes removed = Message(0x0101, net::kMsgClearItemFlag, 6, 0);
  removed[4] = 2;
  Bytes byName = Message(0x0101, net::kMsgRunSpawnTableByName, 12, 0);
  net::PutName(byName.data() + 4, core::PackedName::FromText("guards"));
  Bytes byIndex = Message(0x0101, net::kMsgRunSpawnTableByIndex, 6, 0);
  Bytes release = Message(0x0101, net::kMsgUnload, 16, 0);
  Put("fuzz_match_messages", "slots_and_passes",
      Cat({Framed(0, subscribe), Framed(8, contents), Framed(0, moved), Framed(40, removed), Framed(8, contents)}));
  Put("fuzz_match_messages", "console_and_release",
      Cat({Framed(1, byName), Framed(0, byName), Framed(0, byIndex), Framed(1, release), Framed(0, release),
           Framed(4, contents)}));
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_fuzz_seeds SAMPLE_DIR OUT_DIR\n");
    return 2;
  }
  outDir = argv[2];
  PacketSeeds();
  MatchSeeds();
  DebrisSeeds();
  SampleSeeds(argv[1]);
  WeaponSeeds(argv[1]);
  ProfileSeeds(argv[1]);
  InventoryAndShakeSeeds();
  ZonePartSeeds(argv[1]);
  MovementSeeds(outDir);
  RecordSeeds(argv[1]);
  AvatarSeeds(outDir);
  ActorSeeds();
  HudSeeds();
  FrontEndSeeds(fs::path(outDir.string() + ".scratch"));
  CollisionSeeds();
  SoundEventSeeds();
  SettingsFileSeeds(fs::path(outDir.string() + ".settings"));
  CommandLineSeeds();
  if (failed) return 1;
  std::printf("make_fuzz_seeds: %d seeds in %s\n", written, argv[2]);
  return 0;
}
