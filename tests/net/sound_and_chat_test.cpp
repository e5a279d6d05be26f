// Sounds and chat over the network: a client's typed line reaches the host's
// session as a chat message, and a sound the host makes reaches a client,
// whose dispatcher hears it where it was made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/overlay.h"
#include "core/sound_bank.h"
#include "core/sound_system.h"
#include "net_harness.h"
#include "platform/audio_output.h"
#include "platform/file_system.h"

namespace {

using nettest::NetHarness;
using nettest::TestPeer;

void* HeapAlloc(size_t n) { return std::malloc(n); }
void HeapFree(void* p) { std::free(p); }

class SoundAndChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSoundSystemForTests();
    core::ResetOverlayForTests();
    fs.PutFile("net.bnk", core::BuildSoundBank(std::vector<std::vector<int16_t>>(300, std::vector<int16_t>(8, 1))));
    platform::SetFileSystem(&fs);
    platform::SetAudioOutput(&out);
    core::SetSoundThreadEnabledForTests(false);
    core::SetSoundCacheMemoryForTests(&HeapAlloc, &HeapFree);
  }
  void TearDown() override {
    core::ResetSoundSystemForTests();
    core::ResetOverlayForTests();
    platform::SetAudioOutput(nullptr);
    platform::SetFileSystem(nullptr);
  }
  platform::MemoryFileSystem fs;
  platform::NullAudioOutput out;
};

TEST_F(SoundAndChatTest, ChatReachesTheHostAndTheHostsSoundsReachTheClient) {
  NetHarness h;
  TestPeer& host = h.AddPeer(0x0A000001);
  TestPeer& client = h.AddPeer(0x0A000011);
  const int port = h.Host(host, 4, "");
  ASSERT_NE(port, 0);
  const int slot = h.Join(client, host, port, "Ann", "");
  ASSERT_GE(slot, 1);

  core::OverlayServices texts;
  texts.ownPlayerSlot = [slot] { return slot; };
  texts.sendUnreliable = [](std::span<const uint8_t> m) { return net::SendUnreliable(m); };
  core::SetOverlayServices(texts);
  NetHarness::Select(client);
  core::SendChatLine("hello host");
  core::SendChatLine(core::ConsoleCommandWord(1));  // a command stays here
  net::SelectNetContext(nullptr);
  ASSERT_TRUE(h.PollUntil([&] { return host.CountKind(net::kMsgChatLine) >= 1; }));
  h.PollRounds(20);
  EXPECT_EQ(host.CountKind(net::kMsgChatLine), 1);
  for (const nettest::Got& g : host.got) {
    if (g.kind != net::kMsgChatLine) continue;
    EXPECT_EQ(g.route, net::Route::kSession);
    ASSERT_EQ(g.bytes.size(), 16u);
    EXPECT_EQ(g.bytes[4], slot);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g.bytes[5])), "hello host");
  }

  // The client's sound system runs; the host forwards a sound to the
  // client's slot, whose avatar address names the client's peer.
  ASSERT_EQ(core::StartSound(1000, 1, "net.bnk", "net.bnk"), 1);
  core::SoundServices sound;
  sound.playerSlotAddress = [slot](int s, uint16_t* address) {
    if (s != slot) return false;
    *address = static_cast<uint16_t>(s << 12 | 1);
    return true;
  };
  sound.sendUnreliable = [](std::span<const uint8_t> m) { return net::SendUnreliable(m); };
  core::SetSoundServices(sound);
  core::BeginSoundFrame();
  NetHarness::Select(host);
  const float where[3] = {30, 40, 0};
  core::PlaySoundAt(40, where);
  net::SelectNetContext(nullptr);
  EXPECT_EQ(core::HeardCountForTests(), 1);  // the host heard it itself
  core::BeginSoundFrame();
  ASSERT_TRUE(h.PollUntil([&] { return client.CountKind(net::kMsgPositionalSound) >= 1; }));
  EXPECT_EQ(core::HeardCountForTests(), 1);  // and now the client, at distance 50
  core::EndSoundFrame();
  std::vector<core::PlayCommand> plays = core::PendingPlaysForTests();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].id, 40);
  EXPECT_EQ(plays[0].distance, 50);
}

}  // namespace
