// Throughput of bundling unreliable messages, of the bundle compression and
// of splitting a received bundle into its messages.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net/net_message.h"
#include "net/packet.h"
#include "net/transport.h"

namespace {

// Messages like a zone's view updates: mostly the same as the one before.
std::vector<std::vector<uint8_t>> ViewMessages(int count, int length) {
  // The fixed seed makes equal arguments give equal messages, so runs can be compared and the
  // benchmarks below work on the same data.
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> out;
  // One buffer serves the whole sequence. It is not cleared between messages, which is what makes
  // each copy resemble the one before.
  std::vector<uint8_t> m(static_cast<size_t>(length), 0);
  for (int i = 0; i < count; ++i) {
    net::WriteNetMessageHeader(m.data(), {0x1001, length, 6, true});
    // The first four bytes belong to the header and stay out of the noise. With a length of 21,
    // about 4 of the 17 remaining bytes are redrawn.
    for (int j = 4; j < length; ++j)
      if (rng() % 4 == 0) m[j] = static_cast<uint8_t>(rng());
    out.push_back(m);
  }
  return out;
}

void BM_BundleMessages(benchmark::State& state) {
  core::SetLogSink([](std::string_view, std::string_view) {});
  net::SocketConnection conn;  // no socket: each full bundle is coded, then dropped
  auto messages = ViewMessages(64, static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index at 64, so it must stay one less than the message count, and that
    // count a power of two.
    conn.SendUnreliableMessage(messages[i++ & 63].data());
  }
  // Counts the messages at their plain length, not the coded bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  core::SetLogSink(nullptr);
}
BENCHMARK(BM_BundleMessages)->Arg(21)->Arg(56)->Arg(200);

// A bundle of the messages above, as the sender builds it.
std::vector<uint8_t> MakeBundle(const std::vector<std::vector<uint8_t>>& messages, size_t first) {
  // The first six bytes are kept free for the packet header, so the messages start at offset 6.
  uint8_t bundle[512] = {};
  int length = 6;
  uint8_t previous[512] = {};
  for (size_t k = first; k < messages.size(); ++k) {
    const auto& m = messages[k];
    uint8_t coded[512];
    int size;
    // The first message has no predecessor, so it goes in plain behind a one-byte length, which
    // limits it to 255 bytes. A first message of 56 bytes takes 57 and moves the length from 6 to
    // 63.
    if (length == 6) {
      coded[0] = static_cast<uint8_t>(m.size());
      std::memcpy(coded + 1, m.data(), m.size());
      size = static_cast<int>(m.size()) + 1;
    } else {
      size = net::DeltaEncode(coded, m.data(), previous, static_cast<int>(m.size()), 1);
    }
    // A message that would bring the length to 509 or more is left out whole and ends the bundle,
    // so the length stays at 508 or below.
    if (length + size >= 509) break;
    std::memcpy(bundle + length, coded, static_cast<size_t>(size));
    length += size;
    // Clearing first removes the tail of a longer predecessor, so the bytes beyond the copied
    // message are zero.
    std::memset(previous, 0, sizeof previous);
    std::memcpy(previous, m.data(), m.size());
  }
  // The header comes last because its length, which includes the six header bytes, is known only
  // once the messages are in.
  net::PacketHeader h;
  h.length = length;
  h.bundle = true;
  net::WritePacketHeader(bundle, h);
  return std::vector<uint8_t>(bundle, bundle + 512);
}

// The same objects one frame later: a few bytes of each message changed.
std::vector<std::vector<uint8_t>> NextFrame(std::vector<std::vector<uint8_t>> messages) {
  // The messages were taken by value, so the caller's earlier frame stays intact. Of 52 bytes
  // after the header, about 3 are redrawn in each message.
  std::mt19937 rng(8);
  for (auto& m : messages)
    for (size_t j = 4; j < m.size(); ++j)
      if (rng() % 16 == 0) m[j] = static_cast<uint8_t>(rng());
  return messages;
}

// The bundles of two frames in a row and the length of the later one's body:
// what the compression codes, the later against the earlier.
struct FramePair {
  std::vector<uint8_t> previous;
  std::vector<uint8_t> next;
  int bodyBytes;
};

FramePair ConsecutiveFrames() {
  auto messages = ViewMessages(200, 56);
  FramePair f;
  f.previous = MakeBundle(messages, 0);
  f.next = MakeBundle(NextFrame(messages), 0);
  // The later body's length rules, even where the earlier bundle is shorter: both buffers hold 512
  // bytes, and the unused end of each is zero.
  f.bodyBytes = net::PacketLengthField(f.next.data()) - 6;
  return f;
}

void BM_CompressBundle(benchmark::State& state) {
  const FramePair f = ConsecutiveFrames();
  const int n = f.bodyBytes;
  uint8_t out[512];
  int size = 0;
  for (auto _ : state) {
    size = net::DeltaEncode(out, f.next.data() + 6, f.previous.data() + 6, n, 2);
    benchmark::DoNotOptimize(out);
  }
  // A negative value here would mean that the body could not be compressed, which is how the next
  // benchmark reads the same result.
  state.counters["coded"] = size;
  state.counters["plain"] = n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_CompressBundle);

void BM_DecompressBundle(benchmark::State& state) {
  const FramePair f = ConsecutiveFrames();
  const int n = f.bodyBytes;
  uint8_t coded[512];
  int size = net::DeltaEncode(coded, f.next.data() + 6, f.previous.data() + 6, n, 2);
  if (size < 0) {
    state.SkipWithError("bundle not compressible");
    return;
  }
  uint8_t buffer[512];
  for (auto _ : state) {
    // The decoder works in place on the earlier body, so that body must be restored before each
    // round. The copy of 506 bytes, 512 less the header, is part of the measured time.
    std::memcpy(buffer, f.previous.data() + 6, 506);
    benchmark::DoNotOptimize(net::DeltaDecode(buffer, 506, coded, size, 2));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_DecompressBundle);

void BM_SplitBundle(benchmark::State& state) {
  core::SetLogSink([](std::string_view, std::string_view) {});
  net::NetContext* c = net::CreateNetContext();
  net::SelectNetContext(c);
  int count = 0;
  net::NetObserver o;
  // The counter is captured by reference and counts dispatched messages over the whole run; the
  // division below turns it into messages per bundle.
  o.onDispatch = [&](net::Route, const net::ReceivedMessage&) { ++count; };
  net::SetNetObserver(o);
  auto messages = ViewMessages(200, 56);
  auto bundle = MakeBundle(messages, 0);
  int length = net::PacketLengthField(bundle.data());
  net::PacketSource source;
  source.connectionIndex = 1;
  for (auto _ : state) net::DeliverPacket(bundle.data(), length, source);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  state.counters["messages"] = static_cast<double>(count) / static_cast<double>(state.iterations());
  // The context is deselected before it is destroyed, so the selection does not point at a dead
  // context.
  net::SelectNetContext(nullptr);
  net::DestroyNetContext(c);
  core::SetLogSink(nullptr);
}
BENCHMARK(BM_SplitBundle);

}  // namespace
