// Connections of the transport: the abstract Connection, the
// LoopbackConnection through which a machine talks to itself, and the
// SocketConnection of a remote peer (a stream socket for reliable packets, the
// peer's datagram address for bundles). Main thread, under the transport lock.
#pragma once

#include <cstdint>

#include "net/packet.h"

namespace net {

inline constexpr int kLoopbackQueueBytes = 51200;
inline constexpr int kBacklogBytes = 51200;
inline constexpr int kIpxAddressBytes = 10;

class Connection {
 public:
  virtual ~Connection() = default;
  virtual int SendReliableMessage(const uint8_t* message) = 0;
  virtual int SendUnreliableMessage(const uint8_t* message) = 0;
  // packet may be null (push the backlog on).
  virtual int SendPacket(const uint8_t* packet) = 0;
  virtual int SendDatagram(const uint8_t* packet) = 0;
  virtual void FlushBundle() = 0;
  virtual void Receive() = 0;
  virtual void Close() = 0;
  virtual void SetPeerLoss(float loss) = 0;
  virtual float GetPeerLoss() = 0;
  virtual uint32_t GetIpAddress() = 0;
  virtual const uint8_t* GetAddressRecord() = 0;

  virtual bool IsLoopback() const { return false; }

  // Set by Receive when the connection has failed; read and cleared by the
  // poll, which then drops the connection.
  bool failureFlag = false;
  // Distinguishes this connection from a later one at the same address, for
  // the worker that finishes a connect after the main thread went on.
  uint32_t serial = 0;
};

class LoopbackConnection final : public Connection {
 public:
  LoopbackConnection();
  int SendReliableMessage(const uint8_t* message) override;
  int SendUnreliableMessage(const uint8_t* message) override;
  int SendPacket(const uint8_t* packet) override;
  int SendDatagram(const uint8_t* packet) override;
  void FlushBundle() override {}
  void Receive() override;
  void Close() override {}
  void SetPeerLoss(float) override {}
  float GetPeerLoss() override { return 0.0f; }
  uint32_t GetIpAddress() override;
  const uint8_t* GetAddressRecord() override;
  bool IsLoopback() const override { return true; }

 private:
  struct Queue {
    uint8_t bytes[kLoopbackQueueBytes];
    int writePos = 0;
    int count = 0;
    int total = 0;
  };
  Queue queues_[2];
  int current_ = 0;  // the queue being filled
};

class SocketConnection final : public Connection {
 public:
  SocketConnection();
  ~SocketConnection() override;
  int SendReliableMessage(const uint8_t* message) override;
  int SendUnreliableMessage(const uint8_t* message) override;
  int SendPacket(const uint8_t* packet) override;
  int SendDatagram(const uint8_t* packet) override;
  void FlushBundle() override;
  void Receive() override;
  void Close() override;
  void SetPeerLoss(float loss) override { peerLoss = loss; }
  float GetPeerLoss() override { return peerLoss; }
  uint32_t GetIpAddress() override { return peerIp; }
  const uint8_t* GetAddressRecord() override { return peerIpx; }

  // Starts the open bundle afresh (sequence 1) and clears the datagram state.
  void ResetDatagramState();
  // Puts the game port into the datagram address taken from the stream peer.
  void SetDatagramPeer(uint32_t ip, uint16_t port);

  int streamSocket = -1;
  uint32_t peerIp = 0;
  uint8_t peerIpx[kIpxAddressBytes] = {};
  // Peer datagram address, host byte order: the stream peer's IP address
  // with the game port (or the port the client named), then wherever the
  // peer's datagrams come from.
  uint32_t datagramIp = 0;
  uint16_t datagramPort = 0;
  bool datagramMoveLogged = false;
  int helloPending = 0;
  int failed = 0;
  uint32_t acceptedAtMs = 0;  // for the time-out of connections without a slot
  bool joinedNoticeSeen = false;  // the host welcomes a peer once
  // A refused join: the connection takes no further join request and is
  // closed by the poll once the refusal has had time to arrive.
  bool joinRefused = false;
  uint32_t refusedAtMs = 0;

  uint8_t frame[kMaxPacketBytes] = {};
  int framePos = 0;
  int frameMissing = 0;  // 0 = start a new frame
  bool frameHeaderDone = false;

  uint8_t backlog[kBacklogBytes];
  int backlogPos = 0;
  int backlogCount = 0;
  uint32_t stallDeadlineMs = 0;

  float peerLoss = 0.0f;

  // Datagram state.
  int lastSequence = 0;
  int peerAllowsCompression = 0;
  int gapSeen = 0;
  // The receive reference is only decoded against after an uncompressed
  // bundle or an in-order decode; a lost or undecodable bundle clears it.
  bool receiveReferenceValid = true;
  uint8_t sendReference[kMaxPacketBytes] = {};
  uint8_t receiveReference[kMaxPacketBytes] = {};
  uint8_t bundle[kMaxPacketBytes] = {};
  uint8_t previousMessage[kMaxPacketBytes] = {};
  int previousLength = 0;

 private:
  int SendStreamChunk(const uint8_t* data, int size, bool* hardError);
};

}  // namespace net
