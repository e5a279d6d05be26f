// The client dispatcher: every game message addressed to a client
// (destination id 1). Main thread.
#pragma once

#include <cstdint>

#include "net/net_message.h"

namespace net {

void ClientDispatch(const ReceivedMessage& message);

// Bursts of debris pieces (kind 48), taken only from the host's connection;
// the visual-effects layer installs the receiver.
using DebrisReceiver = void (*)(const uint8_t* message, int length);
void SetDebrisReceiver(DebrisReceiver receiver);
// Camera shakes (kind 47), taken only from the host's connection; the
// camera installs the receiver.
using CameraShakeReceiver = void (*)(const uint8_t* message, int length);
void SetCameraShakeReceiver(CameraShakeReceiver receiver);

// The on-screen text (kind 37) carries at most this many characters.
inline constexpr int kTextRecordMaxChars = 200;

// The status record (kind 1, 28 bytes with its header): the last one is kept
// for the status panel, and the front end's receiver gets each one.
inline constexpr int kStatusRecordSize = 28;
using StatusReceiver = void (*)(const uint8_t* message, int length);
void SetStatusReceiver(StatusReceiver receiver);
// The last status message whole, or null before the first.
const uint8_t* GetLastStatusRecord();
void ResetStatusRecordForTests();

// The own-avatar record (kind 0, 56 bytes with its header): after the
// own-avatar display took it, the status panel's receiver gets it whole.
// Both own records are taken only from the host's connection.
inline constexpr int kOwnStateRecordSize = 56;
using OwnStateReceiver = void (*)(const uint8_t* message, int length);
void SetOwnStateReceiver(OwnStateReceiver receiver);

}  // namespace net
