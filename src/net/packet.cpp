// The packet header fields and the run coding of bundles and messages.
#include "net/packet.h"

#include <cstring>

namespace net {

// Reads and writes the bit fields of the 6-byte packet header and codes byte blocks as runs
// against a reference. Header values are masked to their fields on writing, so one that is too
// large wraps instead of disturbing its neighbours. DeltaEncode and DeltaDecode are a pair: the
// decoder XORs the coded bytes into a buffer that must already hold the reference the encoder
// used, or zeros where it used none. No state is kept between calls.
void WritePacketHeader(uint8_t* out, const PacketHeader& h) {
  uint16_t w0 = static_cast<uint16_t>((h.length & 0x1FF) | (h.control ? 1u << 9 : 0u) |
                                      (h.compressed ? 1u << 10 : 0u));
  uint32_t w1 = (h.bundle ? 1u : 0u) | (static_cast<uint32_t>(h.lossPercent & 0x7F) << 1) |
                (h.compressionAllowed ? 1u << 8 : 0u) | (static_cast<uint32_t>(h.peer & 0xF) << 9) |
                ((h.sequence & (kSequenceModulus - 1)) << 13);
  out[0] = static_cast<uint8_t>(w0);
  out[1] = static_cast<uint8_t>(w0 >> 8);
  out[2] = static_cast<uint8_t>(w1);
  out[3] = static_cast<uint8_t>(w1 >> 8);
  out[4] = static_cast<uint8_t>(w1 >> 16);
  out[5] = static_cast<uint8_t>(w1 >> 24);
}

PacketHeader ReadPacketHeader(const uint8_t* in) {
  uint16_t w0 = static_cast<uint16_t>(in[0] | (in[1] << 8));
  uint32_t w1 = static_cast<uint32_t>(in[2]) | (static_cast<uint32_t>(in[3]) << 8) |
                (static_cast<uint32_t>(in[4]) << 16) | (static_cast<uint32_t>(in[5]) << 24);
  PacketHeader h;
  h.length = w0 & 0x1FF;
  h.control = (w0 >> 9) & 1;
  h.compressed = (w0 >> 10) & 1;
  h.bundle = w1 & 1;
  h.lossPercent = static_cast<int>((w1 >> 1) & 0x7F);
  h.compressionAllowed = (w1 >> 8) & 1;
  h.peer = static_cast<int>((w1 >> 9) & 0xF);
  h.sequence = w1 >> 13;
  return h;
}

int PacketLengthField(const uint8_t* packet) { return (packet[0] | (packet[1] << 8)) & 0x1FF; }

// The flag bits that share the word with the length are kept, so a header must already be in
// place.
void SetPacketLengthField(uint8_t* packet, int length) {
  uint16_t w0 = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
  w0 = static_cast<uint16_t>((w0 & ~0x1FFu) | (static_cast<unsigned>(length) & 0x1FFu));
  packet[0] = static_cast<uint8_t>(w0);
  packet[1] = static_cast<uint8_t>(w0 >> 8);
}

int DeltaEncode(uint8_t* out, const uint8_t* data, const uint8_t* reference, int n, int mode) {
  // The runs are built in a scratch buffer large enough for the worst case
  // (two bytes per data byte) and only copied out when they are kept.
  uint8_t scratch[2 * kMaxPacketBytes + 8];
  if (n < 0 || n > kMaxPacketBytes || (mode != 1 && mode != 2)) return -1;
  if (mode == 1 && n > 255) return -1;
  int pos = 0;
  if (mode == 1) {
    scratch[pos++] = static_cast<uint8_t>(n);
  } else {
    scratch[pos++] = static_cast<uint8_t>(n >> 8);
    scratch[pos++] = static_cast<uint8_t>(n & 0xFF);
  }
  if (n > 0) {
    auto w = [&](int i) { return static_cast<uint8_t>(reference ? data[i] ^ reference[i] : data[i]); };
    // A block that starts with a nonzero byte still opens with a zero count of 0 before its
    // literal count. In mode 1, W = 0 0 5 7 gives 4, 2, 2, 5, 7.
    int countAt = pos;
    bool inZeroRun;
    scratch[pos++] = 0;  // the list opens with a zero count
    if (w(0) == 0) {
      inZeroRun = true;
    } else {
      countAt = pos;
      scratch[pos++] = 0;
      inZeroRun = false;
    }
    for (int i = 0; i < n; ++i) {
      if (mode == 2 && pos >= 510) return -1;
      uint8_t b = w(i);
      bool last = (i == n - 1);
      if (inZeroRun) {
        if (b == 0) {
          // A run that fills its count is followed by an empty count of the
          // other kind, but only when data follows: a trailing empty count
          // would be left unread by the decoder and end the bundle early.
          if (++scratch[countAt] == 255 && !last) {
            countAt = pos;
            scratch[pos++] = 0;
            inZeroRun = false;
          }
        } else {
          countAt = pos;
          scratch[pos++] = 1;
          scratch[pos++] = b;
          inZeroRun = false;
          if (last) break;
        }
      } else {
        if (b != 0) {
          scratch[pos++] = b;
          // In mode 2, 300 nonzero bytes thus become 255 literals, a zero count of 0, then 45
          // literals.
          if (++scratch[countAt] == 255 && !last) {
            countAt = pos;
            scratch[pos++] = 0;
            inZeroRun = true;
          }
        } else {
          countAt = pos;
          scratch[pos++] = 1;
          inZeroRun = true;
        }
      }
    }
  }
  if (mode == 2 && pos > n) return -1;
  // Scattered changes can make the runs longer than the data: W = 1 0 1 0 would take 8 bytes
  // against 7 raw. The raw form is itself a valid run list, no zeros and then n literals, so the
  // decoder needs no special case.
  if (mode == 1 && pos > n + 3) {
    out[0] = static_cast<uint8_t>(n);
    out[1] = 0;
    out[2] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) out[3 + i] = static_cast<uint8_t>(reference ? data[i] ^ reference[i] : data[i]);
    return n + 3;
  }
  std::memcpy(out, scratch, static_cast<size_t>(pos));
  return pos;
}

int DeltaDecode(uint8_t* buffer, int bufferCapacity, const uint8_t* coded, int codedAvailable, int mode) {
  if (mode != 1 && mode != 2) return -1;
  if (codedAvailable < mode) return -1;
  int total = (mode == 1) ? coded[0] : ((coded[0] << 8) | coded[1]);
  if (total > bufferCapacity) return -1;
  int read = mode;
  int position = 0;
  // Each pass reads at least one coded byte, so even a list of empty counts cannot loop forever.
  while (position < total) {
    if (read >= codedAvailable) return -1;
    position += coded[read++];
    // A block may end on a zero count with no literal count after it; reading on would take the
    // first byte of the next entry.
    if (position == total) break;
    if (position > total) return -1;
    if (read >= codedAvailable) return -1;
    int literal = coded[read++];
    // Tested before the run is applied, so neither the buffer nor the coded bytes are overrun.
    if (position + literal > total || read + literal > codedAvailable) return -1;
    for (int i = 0; i < literal; ++i) buffer[position + i] ^= coded[read + i];
    position += literal;
    read += literal;
  }
  // The mode 1 result is the step to the next entry of a bundle, the mode 2 result the size of the
  // restored data.
  return mode == 1 ? read : total;
}

}  // namespace net
