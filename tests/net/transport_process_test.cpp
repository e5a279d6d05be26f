// A host and clients in separate processes on 127.0.0.1: each client is a
// forked child with nothing but its own transport, joining, answering the
// host and leaving.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "net_harness.h"

namespace {

using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

constexpr int kPing = 37;
constexpr int kBye = 35;
constexpr int kReplyReliable = 21;
constexpr int kReplyUnreliable = 17;

// The child's whole life; its exit code tells the parent how far it got.
int RunChild(int port, int k) {
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000020u + static_cast<uint32_t>(k));
  const int slot = h.JoinFromChild(me, port, "Child");
  if (slot < 0) return 10;
  if (!h.PollUntil([&] { return me.CountKind(kPing, 0) >= 1; }, 20000)) return 11;
  NetHarness::Select(me);
  auto reliable = MakeMessage(0x0020, kReplyReliable, 12, static_cast<uint8_t>(k));
  auto unreliable = MakeMessage(0x0064, kReplyUnreliable, 36, static_cast<uint8_t>(k));
  net::SendReliable(reliable);
  net::SendUnreliable(unreliable);
  net::SelectNetContext(nullptr);
  // Unreliable delivery may lose a datagram: keep sending until the host
  // says goodbye.
  bool bye = h.PollUntil([&] {
    if (me.CountKind(kBye, 0) >= 1) return true;
    NetHarness::Select(me);
    net::SendUnreliable(unreliable);
    net::SelectNetContext(nullptr);
    return false;
  }, 20000);
  return bye ? 0 : 12;
}

// The child waits for the host's port on a pipe, then runs.
int ChildMain(int readFd, int k) {
  pollfd p{readFd, POLLIN, 0};
  int port = 0;
  if (poll(&p, 1, 60000) != 1 || read(readFd, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) return 9;
  if (port == 0) return 0;  // the host could not start; the parent reports it
  return RunChild(port, k);
}

TEST(TransportProcessTest, ClientsInOtherProcessesJoinAndExchange) {
  constexpr int kChildren = 2;
  pid_t children[kChildren];
  int pipes[kChildren][2];
  // The children are started before any socket exists, so that they inherit
  // none of the host's.
  for (int k = 0; k < kChildren; ++k) {
    ASSERT_EQ(pipe(pipes[k]), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(ChildMain(pipes[k][0], k + 1));
    children[k] = pid;
    close(pipes[k][0]);
  }
  {
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    for (int k = 0; k < kChildren; ++k) {
      EXPECT_EQ(write(pipes[k][1], &port, sizeof port), static_cast<ssize_t>(sizeof port));
      close(pipes[k][1]);
    }
    if (port != 0) {
      EXPECT_TRUE(h.PollUntil([&] { return host.welcomed.size() == kChildren; }, 30000));
      for (int slot : host.welcomed) {
        NetHarness::Select(host);
        net::SendReliable(MakeMessage(uint16_t(slot << 12 | 1), kPing, 20, 1));
        net::SelectNetContext(nullptr);
      }
      EXPECT_TRUE(h.PollUntil([&] {
        for (int slot : host.welcomed)
          if (!host.CountKind(kReplyReliable, slot) || !host.CountKind(kReplyUnreliable, slot)) return false;
        return true;
      }, 30000));
      for (int slot : host.welcomed) {
        NetHarness::Select(host);
        net::SendReliable(MakeMessage(uint16_t(slot << 12 | 1), kBye, 20, 1));
        net::SelectNetContext(nullptr);
      }
      // Polls on until the children have gone, so that they hear the bye.
      h.PollUntil([&] { return host.dropped.size() == kChildren; }, 30000);
    } else {
      ADD_FAILURE() << "could not host";
    }
  }
  for (int k = 0; k < kChildren; ++k) {
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 60000 && done == 0; ++i) {
      done = waitpid(children[k], &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) {
      kill(children[k], SIGKILL);
      waitpid(children[k], &status, 0);
      ADD_FAILURE() << "child " << k << " did not finish";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << k;
  }
}

}  // namespace
