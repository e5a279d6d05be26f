// Signal handlers over sigaction, with an alternate stack for the fatal ones.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<bool> quitRequested{false};
std::atomic<FaultReporter> faultReporter{nullptr};
std::atomic<bool> inFault{false};

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Does nothing but an atomic store, because little else may be done inside a signal handler.
void OnQuitSignal(int) { quitRequested.store(true); }

void OnFatalSignal(int sig) {
  // A fault while reporting a fault goes straight to the default action.
  if (!inFault.exchange(true)) {
    FaultReporter r = faultReporter.load();
    if (r) r(sig);
  }
  // The signal is blocked while its own handler runs, so the raised one waits until return and
  // then meets the default action. The process thus ends with the original signal as its status.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallQuitSignalHandlers() {
  struct sigaction sa{};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Reads and clears in one step, so two callers cannot both take one request; several signals
// before a call count as one.
bool TakeQuitSignal() { return quitRequested.exchange(false); }

void RaiseQuitSignal() { quitRequested.store(true); }

void InstallFaultSignalHandlers(FaultReporter reporter) {
  // Stored before the handlers go in, so the first fault already finds the reporter.
  faultReporter.store(reporter);
  // Allocated once and never freed, since the kernel keeps using it; sigaltstack sets it for the
  // calling thread.
  static char* altStack = nullptr;
  if (!altStack) {
    const size_t size = 64 * 1024;
    altStack = static_cast<char*>(std::malloc(size));
    if (altStack) {
      stack_t ss{};
      ss.ss_sp = altStack;
      ss.ss_size = size;
      sigaltstack(&ss, nullptr);
    }
  }
  struct sigaction sa{};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
  }
  return "signal";
}

}  // namespace platform
