// Fuzzes what a client reads about its own avatar: the own-avatar record
// (kind 0) that the own-avatar display takes, the status record (kind 1) and
// the on-screen text (kind 37), in sequences, with the display's flips and
// updates between them. Input: messages back to back, each its own header's
// length (cut at the end of the input), each followed by one byte of frame
// time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "core/object_list.h"
#include "core/overlay.h"
#include "net/client_dispatch.h"
#include "net/net_message.h"
#include "net/replica.h"
#include "player/player_records.h"
#include "render/net_effect.h"
#include "render/sprite_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    render::BuildSpriteShapeTables();
    render::InstallReplicaKinds();
    return true;
  }();
  (void)ready;
  net::CreateOwnAvatar();
  size_t at = 0;
  std::vector<uint8_t> message;
  while (at + 4 <= size) {
    net::NetMessageHeader h = net::ReadNetMessageHeader(data + at);
    size_t length = h.length < 4 ? 4 : static_cast<size_t>(h.length);
    if (length > size - at) length = size - at;
    message.assign(data + at, data + at + length);
    at += length;
    net::ReceivedMessage m;
    m.data = message.data();
    m.length = static_cast<int>(message.size());
    m.header = h;
    m.connectionIndex = 0;
    net::ClientDispatch(m);
    int style = 0;
    char text[player::kTextMaxChars + 1];
    player::ReadTextRecord(m.data, m.length, &style, text);
    const int ms = at < size ? data[at++] * 40 : 10;
    net::FlipReplicaStates();
    net::UpdateReplicas(ms);
  }
  net::ShutdownReplicas();
  net::ResetStatusRecordForTests();
  core::ResetOverlayForTests();
  return 0;
}
