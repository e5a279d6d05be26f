// Process signals: the ones that ask for an orderly end (interrupt and
// terminate) become a quit request that the display layers deliver as a close
// event; the fatal ones (bad memory access, bad instruction, arithmetic fault,
// abort) run one report callback and then end the process as the signal would.
#pragma once

namespace platform {

// Interrupt and terminate set the quit request instead of ending the process.
void InstallQuitSignalHandlers();
// True once after a quit signal arrived (the request is consumed).
bool TakeQuitSignal();
// Sets the request as a signal would; for tests and for other threads.
void RaiseQuitSignal();

// Called once, on the faulting thread, with the signal number. It runs inside
// a signal handler: it should write what it must and return quickly.
using FaultReporter = void (*)(int signal);
// Installs the reporter for the fatal signals, on an alternate stack so a
// stack overflow is reported too. After the reporter the default action runs.
void InstallFaultSignalHandlers(FaultReporter reporter);
// Name of a signal for the log ("SIGSEGV"), "signal" when unknown.
const char* SignalName(int signal);

}  // namespace platform
