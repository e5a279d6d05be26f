// Slot groups: publishing, clearing and searching slots, the contents sent
// to the controller (masks, zero records, the split into messages), the
// controller's tables applied back, and hostile or forged tables refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "net/net_message.h"
#include "net/slot_group.h"
#include "net/slot_group_dispatch.h"
#include "net/transport.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace {

using core::Vec3;

// One 24-byte record as it travels: the slot in byte 0, the position as three floats from byte 4,
// the handle at 16 and the entry number at 20. It serves both for reading sent messages and for
// building tables.
struct Record {
  int slot;
  Vec3 position;
  int32_t handle;
  int32_t entry;
};

struct Sent {
  int kind = 0;
  uint16_t to = 0;
  int total = 0;
  int primary = 0;
  // Bit r belongs to record r of this message, not to slot r; a zero bit marks a cleared slot.
  uint32_t mask = 0;
  std::vector<Record> records;
  std::vector<uint8_t> bytes;
};

// Reads little-endian. The top byte is cast to unsigned before the shift, since shifting a set
// high bit into the sign of an int must be avoided.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
float F32(const uint8_t* p) {
  uint32_t u = U32(p);
  float f;
  // The bits are copied with memcpy because reading an integer through a float pointer is
  // undefined behaviour.
  std::memcpy(&f, &u, 4);
  return f;
}
// Both writers store the low byte first and index the vector unchecked, so it must already have
// its full size.
void Put16(std::vector<uint8_t>& b, int at, int v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF(std::vector<uint8_t>& b, int at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Put32(b, at, u);
}

constexpr uint16_t kController = 0x0155;

class SlotGroupTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    // Ids start over for each test, so groups made by earlier tests do not shift the numbering.
    net::ResetSlotGroupIds();
    // Takes the place of the network: each message is kept as raw bytes, and contents messages are
    // decoded as well. The lambda captures the fixture, so TearDown must remove it before the
    // fixture is gone.
    net::SetSlotGroupSender([this](std::span<const uint8_t> m) {
      Sent s;
      s.bytes.assign(m.begin(), m.end());
      net::NetMessageHeader h = net::ReadNetMessageHeader(m.data());
      s.kind = h.kind;
      s.to = h.address;
      if (h.kind == net::kMsgSlotGroupContents) {
        s.total = m[4] | (m[5] << 8);
        s.primary = m[6] | (m[7] << 8);
        s.mask = U32(m.data() + 8);
        // Checked for each contents message in every test here: a 12-byte head and 24 bytes for
        // each record. Two records make 60 bytes.
        EXPECT_EQ(h.length, 12 + 24 * s.total);
        for (int r = 0; r < s.total; ++r) {
          const uint8_t* p = m.data() + 12 + 24 * r;
          s.records.push_back({p[0], Vec3(F32(p + 4), F32(p + 8), F32(p + 12)), static_cast<int32_t>(U32(p + 16)),
                               static_cast<int32_t>(U32(p + 20))});
        }
      }
      sent.push_back(s);
      return 1;
    });
    owner.SetReference(world::MakeNamedRef("grp"));
    // The order fixes the entry numbers that records carry: "first" is 0, "second" is 1 and
    // "third" is 2.
    for (const char* name : {"first", "second", "third"}) {
      auto node = std::make_unique<world::ZoneNode>();
      node->SetReference(new world::PathNamedRef(name));
      graph.AddNode(std::move(node));
    }
    graph.SetOwnRef(new world::PathNamedRef("grp"));
    // The owner, the graph and the group all go by "grp"; this is how the chains built by
    // HandleRef, which end in that name, lead to this graph.
    ASSERT_EQ(graph.Bind(&owner), 1);
    group = new net::SlotGroup();
    group->SetName("grp");
    group->SetControllerAddress(kController);
  }
  void TearDown() override {
    // The groups go first, while the sender and the references handed to them still exist.
    net::DeleteAllSlotGroups();
    net::SetSlotGroupSender({});
    // The list holds only the handle of each chain; DeleteChain releases its parents with it.
    for (world::NamedRef* r : refs) r->DeleteChain();
    MemoryFsTest::TearDown();
  }
  // A handle below entry `entry` of the bound graph (owned by the fixture).
  world::NamedRef* HandleRef(int32_t index, const char* entry) {
    // The chain runs from the handle to the entry and on to "grp". It is built from the outer end,
    // and each id is computed after the parent is set.
    auto* entryRef = new world::PathNamedRef(entry);
    entryRef->SetParent(world::MakeNamedRef("grp"), true);
    entryRef->ComputeId();
    auto* handle = new world::ObjectHandle(index);
    handle->SetParent(entryRef, true);
    handle->ComputeId();
    refs.push_back(handle);
    return handle;
  }
  // A controller's table: records (slot, x, handle, entry), the first
  // `primary` for primary slots.
  std::vector<uint8_t> Table(int total, int primary, const std::vector<Record>& records) {
    // The size follows the records given, not the total claimed, so a test can announce more
    // records than the message holds.
    std::vector<uint8_t> b(12 + 24 * records.size(), 0);
    Put16(b, 4, group->GroupId());
    Put16(b, 8, total);
    Put16(b, 10, primary);
    for (size_t r = 0; r < records.size(); ++r) {
      int at = 12 + 24 * static_cast<int>(r);
      b[at] = static_cast<uint8_t>(records[r].slot);
      PutF(b, at + 4, records[r].position.x);
      PutF(b, at + 8, records[r].position.y);
      PutF(b, at + 12, records[r].position.z);
      Put32(b, at + 16, static_cast<uint32_t>(records[r].handle));
      Put32(b, at + 20, static_cast<uint32_t>(records[r].entry));
    }
    net::NetMessageHeader h;
    h.address = net::SlotGroupAddress();
    h.length = static_cast<int>(b.size());
    h.kind = net::kMsgSlotGroupContents;
    net::WriteNetMessageHeader(b.data(), h);
    return b;
  }
  void Apply(const std::vector<uint8_t>& table) {
    // The body starts at byte 8, with the two counts; the header and the group id before it
    // concern only the dispatcher.
    group->ApplyContents(table.data() + 8, static_cast<int>(table.size()) - 8);
  }
  void Dispatch(const std::vector<uint8_t>& table, int connection) {
    net::ReceivedMessage m;
    m.data = table.data();
    m.length = static_cast<int>(table.size());
    m.header = net::ReadNetMessageHeader(table.data());
    // The connection is passed separately from the bytes, so a table with a flawless header can be
    // made to come from the wrong sender.
    m.connectionIndex = connection;
    net::SlotGroupDispatch(m);
  }

  world::ZoneNode owner;
  world::ZoneGraph graph;
  net::SlotGroup* group = nullptr;
  std::vector<world::NamedRef*> refs;
  std::vector<Sent> sent;
};

TEST_F(SlotGroupTest, NearestSlotWithinTheRadius) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> primary;  // slot, distance along x
    bool secondaryOnly;                          // slots come from a table, secondary
    bool alsoSecondary;
    int found;
    int index;
  } cases[] = {
      {"nearer of 12 and 9", {{2, 12.0f}, {5, 9.0f}}, false, false, 1, 5},
      {"none inside", {{2, 12.0f}, {5, 10.0f}}, false, false, 0, -1},
      {"tie keeps the lower index", {{7, 4.0f}, {3, 4.0f}}, false, false, 1, 3},
      {"secondary not asked", {{4, 5.0f}}, true, false, 0, -1},
      {"secondary asked", {{4, 5.0f}}, true, true, 1, 4},
  };
  for (const Case& c : cases) {
    // Slots stay set between searches, so each case starts with a new group; the pointer from the
    // last case is dead after this call.
    net::DeleteAllSlotGroups();
    group = new net::SlotGroup();
    ASSERT_EQ(group->AttachSource(HandleRef(1, "first")), 1);
    if (c.secondaryOnly) {
      std::vector<Record> records;
      for (auto [slot, d] : c.primary) records.push_back({slot, Vec3(d, 0, 0), 1, 0});
      // With a primary count of 0 all the records land in the secondary table, which SetSlot alone
      // cannot achieve since it fills both.
      Apply(Table(static_cast<int>(records.size()), 0, records));
    } else {
      for (auto [slot, d] : c.primary) group->SetSlot(Vec3(d, 0, 0), slot, HandleRef(slot, "second"));
    }
    Vec3 at;
    int32_t index = -1;
    world::NamedRef* ref = nullptr;
    EXPECT_EQ(group->FindNearestSlot(&at, &index, &ref, Vec3(0, 0, 0), 10.0f, c.alsoSecondary), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    if (c.found) {
      EXPECT_NE(ref, nullptr) << c.name;
    }
  }
}

TEST_F(SlotGroupTest, SetAndClearGoOutEverySend) {
  // No source is attached here by hand: the group takes it from the first reference it is given.
  // Without one the sends below would produce nothing.
  group->SetSlot(Vec3(1, 2, 3), 3, HandleRef(9, "third"));
  group->SetSlot(Vec3(4, 5, 6), 16, HandleRef(9, "third"));  // no slot 16
  group->SetSlot(Vec3(4, 5, 6), -1, nullptr);
  group->ClearSlot(3);
  group->ClearSlot(16);
  // Sending twice shows that a cleared slot is not ticked off after its first message: the second
  // send carries the same two records, so a lost message is made good by the next.
  for (int send = 0; send < 2; ++send) {
    sent.clear();
    group->SendContents();
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    EXPECT_EQ(s.kind, net::kMsgSlotGroupContents);
    // Slot 3 is cleared in the primary table; its secondary copy names the
    // same node, so it is cleared too: two zero records, both mask bits 0.
    EXPECT_EQ(s.total, 2);
    EXPECT_EQ(s.primary, 1);
    EXPECT_EQ(s.mask, 0u);
    // The whole record is zero, including the slot number, so a cleared slot 3 does not show as 3.
    for (size_t i = 12; i < s.bytes.size(); ++i) EXPECT_EQ(s.bytes[i], 0) << i;
  }
  group->SetSlot(Vec3(1, 2, 3), 3, HandleRef(9, "third"));
  sent.clear();
  group->SendContents();
  ASSERT_EQ(sent.size(), 1u);
  // Two records, primary and secondary, are both set: bits 0 and 1 make 3.
  EXPECT_EQ(sent[0].mask, 3u);
  ASSERT_EQ(sent[0].records.size(), 2u);
  EXPECT_EQ(sent[0].records[0].slot, 3);
  EXPECT_EQ(sent[0].records[0].position.z, 3.0f);
  EXPECT_EQ(sent[0].records[0].handle, 9);
  // "third" is the third node of the graph, counted from 0.
  EXPECT_EQ(sent[0].records[0].entry, 2);
}

TEST_F(SlotGroupTest, AFullTableIsSplitAcrossMessagesAndReadsBack) {
  // Each slot gets its own position and handle derived from its index, so a record that lands
  // under the wrong slot number is caught when read back.
  for (int i = 0; i < 16; ++i) group->SetSlot(Vec3(static_cast<float>(i), 0, 0), i, HandleRef(100 + i, "second"));
  group->SendContents();
  ASSERT_EQ(sent.size(), 2u);
  // 16 slots in two tables give 32 records, and a message takes at most 20. The first has the 16
  // primary ones and 4 secondary, with 20 mask bits set; the second has the other 12, all
  // secondary.
  EXPECT_EQ(sent[0].total, 20);
  EXPECT_EQ(sent[0].primary, 16);
  EXPECT_EQ(sent[0].mask, 0xFFFFFu);
  EXPECT_EQ(sent[1].total, 12);
  EXPECT_EQ(sent[1].primary, 0);
  EXPECT_EQ(sent[1].mask, 0xFFFu);
  // Read back: every slot of both tables once, with its own data.
  int seenPrimary = 0, seenSecondary = 0;
  for (const Sent& s : sent) {
    for (int r = 0; r < s.total; ++r) {
      const Record& rec = s.records[r];
      EXPECT_EQ(rec.position.x, static_cast<float>(rec.slot));
      EXPECT_EQ(rec.handle, 100 + rec.slot);
      EXPECT_EQ(rec.entry, 1);
      (r < s.primary ? seenPrimary : seenSecondary) |= 1 << rec.slot;
    }
  }
  // The 32 records set 32 different bits, 16 in each word, so none was sent twice or left out.
  EXPECT_EQ(seenPrimary, 0xFFFF);
  EXPECT_EQ(seenSecondary, 0xFFFF);
}

TEST_F(SlotGroupTest, ControllerTablesFillBothTables) {
  // The entry numbers in a table mean something only within a graph, so the group needs its source
  // before a table can be applied.
  ASSERT_EQ(group->AttachSource(HandleRef(1, "first")), 1);
  Apply(Table(5, 2,
              {{0, Vec3(1, 0, 0), 10, 0},
               {1, Vec3(2, 0, 0), 11, 1},
               {2, Vec3(3, 0, 0), 12, 2},
               {3, Vec3(4, 0, 0), 13, 0},
               {4, Vec3(5, 0, 0), 14, 1}}));
  for (int i = 0; i < 5; ++i) {
    // The table announces 2 primary records out of 5, so records 0 and 1 go to the primary table
    // and 2 to 4 to the secondary one.
    bool primary = i < 2;
    EXPECT_EQ(group->PrimarySet(i), primary) << i;
    EXPECT_EQ(group->SecondarySet(i), !primary) << i;
    world::NamedRef* ref = primary ? group->PrimaryRef(i) : group->SecondaryRef(i);
    ASSERT_NE(ref, nullptr) << i;
    EXPECT_EQ(static_cast<world::ObjectHandle*>(ref)->Index(), 10 + i);
    // The rebuilt chain names the same node as the graph's own entry.
    EXPECT_EQ(graph.IndexOfNodeByRef(ref->Parent()), i % 3) << i;
  }
  // Changed flags are left alone: nothing goes out from an applied table.
  group->SendContents();
  EXPECT_TRUE(sent.empty());
}

// A count outside 1 to 32 refuses the whole table, 32 being 16 slots in each of two tables. A bad
// record is skipped by itself: in the last case two are claimed but one fits, and slot 5 is still
// set.
TEST_F(SlotGroupTest, BadTablesAndRecordsAreRefused) {
  ASSERT_EQ(group->AttachSource(HandleRef(1, "first")), 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int total;
    std::vector<Record> records;
    int setSlot;  // -1: nothing set
  } cases[] = {
      {"total 0", 0, {{0, Vec3(1, 0, 0), 1, 0}}, -1},
      {"total 33", 33, {{0, Vec3(1, 0, 0), 1, 0}}, -1},
      {"negative total", -1, {{0, Vec3(1, 0, 0), 1, 0}}, -1},
      {"slot 16", 1, {{16, Vec3(1, 0, 0), 1, 0}}, -1},
      {"entry past the graph", 1, {{2, Vec3(1, 0, 0), 1, 3}}, -1},
      {"negative entry", 1, {{2, Vec3(1, 0, 0), 1, -1}}, -1},
      {"not finite", 1, {{2, Vec3(nan, 0, 0), 1, 0}}, -1},
      {"record past the message", 2, {{5, Vec3(1, 0, 0), 1, 0}}, 5},
  };
  for (const Case& c : cases) {
    net::DeleteAllSlotGroups();
    group = new net::SlotGroup();
    ASSERT_EQ(group->AttachSource(HandleRef(1, "first")), 1);
    // The total is passed as the primary count too, so an accepted record would show in the
    // primary table, the one checked here.
    Apply(Table(c.total, c.total, c.records));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(group->PrimarySet(i), i == c.setSlot) << c.name << " slot " << i;
  }
  // A body shorter than its counts.
  std::vector<uint8_t> table = Table(1, 1, {{0, Vec3(1, 0, 0), 1, 0}});
  // Two bytes hold only the first count; the length must be checked before the second is read.
  group->ApplyContents(table.data() + 8, 2);
  EXPECT_FALSE(group->PrimarySet(0));
}

TEST_F(SlotGroupTest, NothingIsSentBeforeTheControllersAddressIsKnown) {
  group->SetSlot(Vec3(1, 0, 0), 0, HandleRef(1, "first"));
  group->SetControllerAddress(net::kNoAddress);
  // The failed send must not use up the change: once the address is known, slot 0 still goes out
  // in both tables.
  group->SendContents();
  net::UpdateSlotGroups(16);
  EXPECT_TRUE(sent.empty());
  net::BindSlotGroupAddress(core::PackedName::FromText("grp"), kController);
  // Binding the address sends a message of its own, which is dropped here so that only the
  // contents are counted.
  sent.clear();
  group->SendContents();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kController);
  EXPECT_EQ(sent[0].total, 2);
}

TEST_F(SlotGroupTest, WithoutASourceNothingIsSentOrApplied) {
  // A slot set with a null reference gives the group no source, so there is no graph to number
  // entries by and nothing can go out.
  group->SetSlot(Vec3(1, 0, 0), 0, nullptr);
  group->SendContents();
  EXPECT_TRUE(sent.empty());
  Apply(Table(1, 1, {{1, Vec3(1, 0, 0), 1, 0}}));
  EXPECT_FALSE(group->PrimarySet(1));
  // A reference whose grandparent has no parent binds nothing and sets
  // nothing.
  auto* loose = new world::ObjectHandle(3);
  loose->SetParent(new world::PathNamedRef("x"), true);
  refs.push_back(loose);
  group->SetSlot(Vec3(1, 0, 0), 2, loose);
  EXPECT_FALSE(group->PrimarySet(2));
  EXPECT_EQ(group->AttachSource(nullptr), 0);
}

TEST_F(SlotGroupTest, DispatchTakesTablesOnlyFromTheHostForActiveGroups) {
  ASSERT_EQ(group->AttachSource(HandleRef(1, "first")), 1);
  std::vector<uint8_t> table = Table(1, 1, {{6, Vec3(1, 0, 0), 1, 0}});
  // This machine is its own host, so its local index is the connection a genuine table comes from.
  // It is refused here only because the group has not been updated yet.
  Dispatch(table, net::GetLocalIndex());
  EXPECT_FALSE(group->PrimarySet(6));
  EXPECT_TRUE(Logged("not active"));
  net::UpdateSlotGroups(16);
  EXPECT_TRUE(group->IsActive());
  Dispatch(table, net::GetLocalIndex() + 1);  // forged: another connection
  EXPECT_FALSE(group->PrimarySet(6));
  // Eight bytes are just the header and the group id, without the counts.
  std::vector<uint8_t> shortTable(table.begin(), table.begin() + 8);
  Dispatch(shortTable, net::GetLocalIndex());
  EXPECT_FALSE(group->PrimarySet(6));
  // The same bytes that were refused twice are now accepted, so those refusals came from the
  // group's state and the connection, not from the table.
  Dispatch(table, net::GetLocalIndex());
  EXPECT_TRUE(group->PrimarySet(6));
}

TEST_F(SlotGroupTest, AcquireRegisterAndTimer) {
  std::unique_ptr<world::PathNamedRef> name(world::MakeNamedRef("grp"));
  std::unique_ptr<world::PathNamedRef> other(world::MakeNamedRef("other"));
  EXPECT_EQ(net::AcquireSlotGroup(name.get()), group);
  EXPECT_EQ(net::AcquireSlotGroup(name.get()), group);
  // Only the two acquisitions count; the fixture's own creation of the group added no reference.
  EXPECT_EQ(group->RefCount(), 2);
  net::SlotGroup* second = net::AcquireSlotGroup(other.get());
  ASSERT_NE(second, group);
  EXPECT_EQ(second->GroupId(), group->GroupId() + 1);
  // A new group goes to the front of the list, and its id is one above that of the group before
  // it.
  EXPECT_EQ(net::FirstSlotGroup(), second);

  net::BindSlotGroupAddress(core::PackedName::FromText("grp"), 0x0123);
  // Binding announces the group to the controller: bytes 4 and 5 carry the address to answer to,
  // and the id from byte 8 tells which group there is meant.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, net::kMsgSlotGroupRegisters);
  EXPECT_EQ(sent[0].to, 0x0123);
  EXPECT_EQ(sent[0].bytes.size(), 12u);
  EXPECT_EQ(sent[0].bytes[4] | (sent[0].bytes[5] << 8), net::SlotGroupAddress());
  EXPECT_EQ(U32(sent[0].bytes.data() + 8), static_cast<uint32_t>(group->GroupId()));
  EXPECT_EQ(net::FindSlotGroup(0x0123), group);
  EXPECT_EQ(net::FindSlotGroup(0x0124), nullptr);

  // Sends at the first update, then every 500 ms.
  group->SetSlot(Vec3(1, 0, 0), 0, HandleRef(1, "first"));
  sent.clear();
  // The first update sends at once whatever its length. The next 499 ms fall one short of the
  // interval and the last one completes it. The second group has no source and adds no message to
  // the count.
  net::UpdateSlotGroups(10);
  EXPECT_EQ(sent.size(), 1u);
  net::UpdateSlotGroups(499);
  EXPECT_EQ(sent.size(), 1u);
  net::UpdateSlotGroups(1);
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
