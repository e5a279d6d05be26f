// Fuzzes what the client dispatch reads from packets: replica descriptions,
// their state records, deletions, keep-alives, effect messages and threat
// reports, in sequences, with the flips and updates of the client frame
// between them. Input: messages back to back, each its own header's length
// (cut at the end of the input), each followed by one byte of frame time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "core/object_list.h"
#include "net/client_dispatch.h"
#include "net/net_message.h"
#include "net/replica.h"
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
  size_t at = 0;
  std::vector<uint8_t> message;
  while (at + 4 <= size) {
    const net::NetMessageHeader h = net::ReadNetMessageHeader(data + at);
    size_t length = h.length < 4 ? 4 : static_cast<size_t>(h.length);
    if (length > size - at) length = size - at;
    // A copy of exactly the message, so that a read past it is caught.
    message.assign(data + at, data + at + length);
    at += length;
    net::ReceivedMessage m;
    m.data = message.data();
    m.length = static_cast<int>(message.size());
    m.header = h;
    m.connectionIndex = 0;
    net::ClientDispatch(m);
    const int ms = at < size ? data[at++] * 40 : 10;
    net::FlipReplicaStates();
    net::UpdateReplicas(ms);
  }
  net::ShutdownReplicas();
  if (core::ObjectList* effects = core::DefaultObjectList(core::kListClientObjects)) effects->DeleteAll();
  return 0;
}
