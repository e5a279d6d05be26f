// The packet header's bytes and the run coding: golden forms, round trips of
// random data and bundles, and decoding that stays inside its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "net/packet.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Values are chosen to fill their fields, so an overlap would show. The second part is 1 + 200 +
// 256 + 2560 = 0xBC9 in the low 13 bits, and the 19 sequence bits above it are all set, giving
// 0xFFFFEBC9, stored low byte first.
TEST(PacketHeaderTest, GoldenBytes) {
  net::PacketHeader h;
  h.length = 0x1A3;
  h.compressed = true;
  h.bundle = true;
  h.lossPercent = 100;
  h.compressionAllowed = true;
  h.peer = 5;
  h.sequence = (1u << 19) - 1;
  uint8_t out[6];
  net::WritePacketHeader(out, h);
  // word 0: 0x1A3 | bit 10; bytes 2-5: 1 | 100 << 1 | 1 << 8 | 5 << 9 | seq << 13.
  const uint8_t expected[6] = {0xA3, 0x05, 0xC9, 0xEB, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(out, expected, 6));
  net::PacketHeader back = net::ReadPacketHeader(out);
  EXPECT_EQ(back.length, h.length);
  EXPECT_TRUE(back.compressed);
  EXPECT_FALSE(back.control);
  EXPECT_TRUE(back.bundle);
  EXPECT_EQ(back.lossPercent, 100);
  EXPECT_TRUE(back.compressionAllowed);
  EXPECT_EQ(back.peer, 5);
  EXPECT_EQ(back.sequence, h.sequence);

  // Sequence 1 is the default of a fresh header: 1 << 13 = 0x2000, hence the 0x20 in the fourth
  // byte.
  net::PacketHeader single;  // one game message: sequence 1, nothing else
  single.length = 26;
  net::WritePacketHeader(out, single);
  const uint8_t expectedSingle[6] = {0x1A, 0x00, 0x00, 0x20, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(out, expectedSingle, 6));
}

Bytes LiteralsThenZeros(int literals, int zeros) {
  Bytes b(static_cast<size_t>(literals), 0x11);
  b.resize(static_cast<size_t>(literals + zeros), 0);
  return b;
}

// Written out by hand rather than by the encoder, so it can check the encoder. 0x01FA is 506, the
// total of 255 literals and 251 (0xfb) zeros.
Bytes FullLiteralRunCoded() {
  Bytes b = {0x01, 0xfa, 0x00, 0xff};
  b.insert(b.end(), 255, 0x11);
  b.push_back(0xfb);
  return b;
}

// One input with its exact coding. Mode 1 starts with a one-byte total, mode 2 with a two-byte
// total, high byte first; after it come zero counts and literal counts in turn, beginning with a
// zero count.
struct GoldenCase {
  const char* name;
  Bytes data;
  Bytes reference;  // empty: none
  int mode;
  Bytes coded;
};

// Against a reference, the XOR of the two is coded. 61 62 63 64 over 61 62 58 64 leaves two zeros,
// 63 ^ 58 = 3b and one zero: total 04, then 02, 01 3b, 01. A run longer than 255 is split by an
// empty run of the other sort: 300 zeros are ff, 00, 2d, that is 255 + 0 + 45.
TEST(DeltaCodingTest, GoldenForms) {
  const GoldenCase cases[] = {
      {"literal", {0x61, 0x62, 0x63}, {}, 1, {0x03, 0x00, 0x03, 0x61, 0x62, 0x63}},
      {"mixed", {0x01, 0x00, 0x00, 0x02}, {}, 1, {0x04, 0x00, 0x01, 0x01, 0x02, 0x01, 0x02}},
      {"zeros", Bytes(10, 0), {}, 1, {0x0a, 0x0a}},
      {"against reference", {0x61, 0x62, 0x63, 0x64}, {0x61, 0x62, 0x58, 0x64}, 1, {0x04, 0x02, 0x01, 0x3b, 0x01}},
      {"mode 2 long zero run", Bytes(300, 0), {}, 2, {0x01, 0x2c, 0xff, 0x00, 0x2d}},
      // A message equal to the one before it costs two bytes, even at 255
      // bytes: the filled zero count is not followed by an unread count.
      {"equal 255 bytes", Bytes(255, 7), Bytes(255, 7), 1, {0xff, 0xff}},
      // A literal run that reaches 255 is followed by a zero count, here
      // the one that covers the trailing zeros: 01 fa 00 ff, 255 bytes, fb.
      {"mode 2 full literal run", LiteralsThenZeros(255, 251), {}, 2, FullLiteralRunCoded()},
  };
  for (const GoldenCase& c : cases) {
    uint8_t out[net::kMaxPacketBytes];
    const uint8_t* ref = c.reference.empty() ? nullptr : c.reference.data();
    int n = net::DeltaEncode(out, c.data.data(), ref, static_cast<int>(c.data.size()), c.mode);
    ASSERT_EQ(n, static_cast<int>(c.coded.size())) << c.name;
    EXPECT_EQ(Bytes(out, out + n), c.coded) << c.name;

    uint8_t buffer[net::kMaxPacketBytes] = {};
    // Decoding works in place: the buffer must hold the reference beforehand, or zeros where there
    // is none.
    if (ref) std::memcpy(buffer, ref, c.reference.size());
    int r = net::DeltaDecode(buffer, sizeof buffer, c.coded.data(), static_cast<int>(c.coded.size()), c.mode);
    // Mode 1 returns the coded bytes it used, which leads to the next entry of a bundle; mode 2
    // returns the decoded length.
    EXPECT_EQ(r, c.mode == 1 ? n : static_cast<int>(c.data.size())) << c.name;
    EXPECT_EQ(Bytes(buffer, buffer + c.data.size()), c.data) << c.name;
  }
}

// As runs, each of the 20 pairs would cost three bytes, with the total and the last zero count 62
// in all. The raw form is a single literal run over everything: total, zero count 0, literal count
// 40, then the data, 43 bytes.
TEST(DeltaCodingTest, RawFormWhenRunsWouldBeLonger) {
  Bytes data;
  for (int i = 0; i < 40; ++i) data.push_back(i % 2 ? 0 : 0x55);  // alternating runs cost more than raw
  uint8_t out[net::kMaxPacketBytes];
  int n = net::DeltaEncode(out, data.data(), nullptr, 40, 1);
  ASSERT_EQ(n, 43);
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 40);
  EXPECT_EQ(0, std::memcmp(out + 3, data.data(), 40));
  // Mode 2 has no raw form: not worth it.
  EXPECT_EQ(net::DeltaEncode(out, data.data(), nullptr, 40, 2), -1);
}

// A total of 0 marks the end. The result 1 shows that the 0x99 behind it was not read as part of
// the entry.
TEST(DeltaCodingTest, EndOfBundleEntryConsumesOneByte) {
  uint8_t buffer[16] = {};
  const uint8_t coded[] = {0x00, 0x99};
  EXPECT_EQ(net::DeltaDecode(buffer, sizeof buffer, coded, 2, 1), 1);
}

// Input from the network may claim anything, so counts are held against the total, the bytes left
// and the capacity. For example 04 06 asks for six zeros in a message of four bytes, and 20 20
// announces 32 bytes for a buffer of 16.
TEST(DeltaCodingTest, DecodingStopsAtEveryBound) {
  struct Case {
    const char* name;
    Bytes coded;
    int mode;
    int capacity;
  } cases[] = {
      {"empty input", {}, 1, 512},
      {"header only", {0x05}, 1, 512},
      {"zero count past total", {0x04, 0x06}, 1, 512},
      {"literal past total", {0x04, 0x00, 0x05, 1, 2, 3, 4, 5}, 1, 512},
      {"literal past input", {0x04, 0x00, 0x04, 1, 2}, 1, 512},
      {"total past buffer", {0x01, 0xF4, 0xFF}, 2, 506},
      {"mode 2 short header", {0x01}, 2, 506},
      {"missing literal count", {0x08, 0x02}, 1, 512},
      {"total past small buffer", {0x20, 0x20}, 1, 16},
  };
  for (const Case& c : cases) {
    uint8_t buffer[net::kMaxPacketBytes] = {};
    EXPECT_EQ(net::DeltaDecode(buffer, c.capacity, c.coded.data(), static_cast<int>(c.coded.size()), c.mode), -1)
        << c.name;
  }
}

TEST(DeltaCodingTest, RandomRoundTripsInBothModes) {
  // A fixed seed, so a failing iteration can be run again.
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 3000; ++iter) {
    int mode = 1 + (iter & 1);
    // The largest sizes are 255, all that a one-byte total can state, and 506 for mode 2.
    int n = static_cast<int>(rng() % (mode == 1 ? 256 : 507));
    Bytes ref(512, 0), data(512, 0);
    int density = static_cast<int>(rng() % 100);
    for (int i = 0; i < n; ++i) {
      ref[i] = static_cast<uint8_t>(rng());
      // density is the percentage of bytes drawn anew; the rest equal the reference and become
      // zero runs when it is used.
      data[i] = (static_cast<int>(rng() % 100) < density) ? static_cast<uint8_t>(rng()) : ref[i];
    }
    bool useRef = rng() & 1;
    uint8_t out[net::kMaxPacketBytes];
    int size = net::DeltaEncode(out, data.data(), useRef ? ref.data() : nullptr, n, mode);
    if (mode == 2 && size < 0) continue;  // not worth it
    ASSERT_GE(size, mode) << iter;
    // The raw form caps mode 1 at three bytes over the data. Mode 2 gives up with a negative
    // result instead of growing.
    ASSERT_LE(size, mode == 1 ? n + 3 : n) << iter;
    uint8_t buffer[net::kMaxPacketBytes] = {};
    if (useRef) std::memcpy(buffer, ref.data(), 512);
    int r = net::DeltaDecode(buffer, mode == 1 ? 512 : 506, out, size, mode);
    ASSERT_EQ(r, mode == 1 ? size : n) << iter;
    ASSERT_EQ(0, std::memcmp(buffer, data.data(), static_cast<size_t>(n))) << iter;
  }
}

TEST(DeltaCodingTest, BundlesOfMessagesCodedAgainstEachOtherRoundTrip) {
  // A bundle as the sender builds it: the first message plain, each further
  // one coded against the one before it, zero-filled; decoded the way the
  // receiver splits it.
  std::mt19937 rng(99);
  for (int iter = 0; iter < 500; ++iter) {
    std::vector<Bytes> messages;
    uint8_t bundle[net::kMaxPacketBytes];
    int length = 0;
    uint8_t previous[net::kMaxPacketBytes] = {};
    int previousLength = 0;
    for (;;) {
      int m = 4 + static_cast<int>(rng() % 120);
      Bytes msg(m);
      // About two thirds of the bytes repeat the previous message, so both kinds of run occur.
      for (int i = 0; i < m; ++i) msg[i] = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : previous[i];
      uint8_t coded[net::kMaxPacketBytes];
      int size;
      if (messages.empty()) {
        coded[0] = static_cast<uint8_t>(m);
        std::memcpy(coded + 1, msg.data(), static_cast<size_t>(m));
        size = m + 1;
      } else {
        // A message may be longer than the one before it. After 40 bytes, a 100-byte message has
        // its last 60 coded against zeros, and the leftovers of still older messages must not show
        // through. The receiving loop clears its buffer the same way, or the two sides would drift
        // apart.
        std::memset(previous + previousLength, 0, static_cast<size_t>(512 - previousLength));
        size = net::DeltaEncode(coded, msg.data(), previous, m, 1);
      }
      // The message that would overflow the 506 bytes is dropped before it is recorded, so
      // messages lists exactly what the bundle holds.
      if (length + size > 506) break;
      std::memcpy(bundle + length, coded, static_cast<size_t>(size));
      length += size;
      std::memcpy(previous, msg.data(), static_cast<size_t>(m));
      previousLength = m;
      messages.push_back(msg);
    }
    uint8_t work[net::kMaxPacketBytes] = {};
    int pos = 0;
    size_t k = 0;
    int first = bundle[pos];
    std::memcpy(work, bundle + 1, static_cast<size_t>(first));
    pos += 1 + first;
    ASSERT_EQ(Bytes(work, work + first), messages[k++]);
    while (pos < length) {
      // The entry's first byte is the decoded length, while DeltaDecode returns the coded size;
      // the first sets what to clear and compare, the second moves pos.
      int n = bundle[pos];
      int used = net::DeltaDecode(work, 512, bundle + pos, length - pos, 1);
      ASSERT_GT(used, 0);
      pos += used;
      std::memset(work + n, 0, static_cast<size_t>(512 - n));
      ASSERT_LT(k, messages.size());
      ASSERT_EQ(Bytes(work, work + n), messages[k++]) << iter;
    }
    // Reaching the end of the bundle is not enough: all the messages put in must have come out.
    EXPECT_EQ(k, messages.size());
  }
}

}  // namespace
