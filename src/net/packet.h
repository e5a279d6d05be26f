// Packets: the 6-byte PacketHeader that starts everything the transport moves,
// and the run coding (DeltaEncode / DeltaDecode) that shrinks the messages of
// a bundle against each other and a whole bundle against the previous one.
//
// PacketHeader, little-endian:
//   bytes 0-1  bits 0-8 packet length, header included (6 = empty bundle)
//              bit 9 control record (104 bytes; bytes 2.. are its own fields)
//              bit 10 compressed (bytes 6.. are the mode-2 form against the
//              previous bundle)   bits 11-15 zero
//   bytes 2-5  bit 0 bundle; bits 1-7 the sender's loss estimate in percent;
//              bit 8 compression allowed; bits 9-12 the sender's peer number;
//              bits 13-31 the bundle sequence (19 bits)
//
// Coded forms of n bytes, W = data XOR reference:
//   header: mode 1 one byte n; mode 2 two bytes, n big-endian
//   runs:   alternately a zero count (that many zero bytes of W skipped) and a
//           literal count L followed by L bytes of W; starts with a zero count;
//           no count passes 255; ends as soon as n bytes are covered
//   raw (mode 1 only, when the runs would pass n + 3): n, 0, n, the n bytes
#pragma once

#include <cstdint>

namespace net {

inline constexpr int kMaxPacketBytes = 512;
inline constexpr int kPacketHeaderBytes = 6;
inline constexpr uint32_t kSequenceModulus = 1u << 19;

struct PacketHeader {
  int length = kPacketHeaderBytes;  // 0..511
  bool control = false;
  bool compressed = false;
  bool bundle = false;
  int lossPercent = 0;  // 0..127
  bool compressionAllowed = false;
  int peer = 0;           // 0..15
  uint32_t sequence = 1;  // 19 bits
};

void WritePacketHeader(uint8_t* out, const PacketHeader& header);
PacketHeader ReadPacketHeader(const uint8_t* in);
// The length field (bits 0-8 of the first word) alone.
int PacketLengthField(const uint8_t* packet);
void SetPacketLengthField(uint8_t* packet, int length);

// Writes the coded form of n data bytes (mode 1: n <= 255; mode 2: n <= 506)
// coded against reference (null: no reference, both at least n bytes).
// out must hold kMaxPacketBytes bytes. Returns the coded size, or -1 in
// mode 2 when the form would not be smaller than the data or reaches 510
// bytes.
int DeltaEncode(uint8_t* out, const uint8_t* data, const uint8_t* reference, int n, int mode);

// XORs the decoded data into buffer (which holds the reference), reading at
// most codedAvailable coded bytes and writing inside bufferCapacity bytes.
// Mode 1: returns the coded bytes consumed (1 for the end-of-bundle entry
// whose header is 0); mode 2: the number of bytes decoded. -1 when a count or
// run would pass either bound (the buffer is then partly changed).
int DeltaDecode(uint8_t* buffer, int bufferCapacity, const uint8_t* coded, int codedAvailable, int mode);

}  // namespace net
