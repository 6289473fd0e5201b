// The firmware on the host: start, stop and steer the stand-in that plays the
// UEFI environment for the driver, the tools and the tests.
#pragma once

#include <cstdint>
#include <string>

#include "uefi/uefi.h"

struct HostFirmwareConfig {
  // Variable store file; empty keeps the store in memory only.
  std::string variableStorePath;
  // Real-time clock mode for interactive runs; tests keep virtual time.
  bool realTime = false;
  // Start of the virtual wall clock (GetTime) in virtual mode.
  EFI_TIME startTime = {2026, 1, 1, 0, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  // Virtual mode: the longest a WaitForEvent may move the clock on without
  // any of its events being signalled before the run ends as a hang
  // (100 ns units; default one hour), so a wait nothing answers ends a test.
  uint64_t virtualWaitLimit = 36000000000ULL;
  // Whether the stop names the pool blocks still allocated on standard
  // error; a harness whose driver stays resident reports them itself.
  bool reportPoolAtStop = true;
};

// Builds the system table, boot and runtime services, and an image handle for
// the driver under test; also calls DriverRuntimeInit with them. Returns the
// system table. A second Start without Stop is refused (returns null).
EFI_SYSTEM_TABLE *HostFirmwareStart(const HostFirmwareConfig &config = HostFirmwareConfig());
// Tears everything down: the resident drivers through their Unload, then
// handles, events, pools, consoles, drives.
void HostFirmwareStop();
bool HostFirmwareRunning();
EFI_HANDLE HostImageHandle();

// Virtual clock, in 100 ns units. Advancing runs every timer that falls due,
// in order of due time, at its notify level.
uint64_t HostClockNow();
void HostClockAdvance(uint64_t hundredNanoseconds);
// Switches the running clock between real and virtual time, keeping its
// reading: a test can bring a link up against a real peer in real time and
// then let a silent peer's time-outs pass in virtual time.
void HostClockSetRealTime(bool realTime);

// Virtual time a poll costs: every CheckEvent outside WaitForEvent, key
// read (ReadKeyStroke, ReadKeyStrokeEx) and pointer read (GetState) moves
// the virtual clock on by this much (100 ns units: 100 us), as a processor
// spinning on it would spend, so a busy-wait with a timeout ends. Nothing
// moves in real-time mode.
constexpr uint64_t kHostPollCost = 1000;
void HostPollSpin();

// Ends the run on a fault real firmware would hang on or corrupt memory
// with (a wait nothing can end, FreePool of a pointer that is not a live
// pool block): prints the message, calls the hook when one is set, and
// aborts. Tests reach these paths with death tests.
[[noreturn]] void HostEndRun(const char *format, ...) __attribute__((format(printf, 1, 2)));
void HostSetEndRunHook(void (*hook)(const char *message));

// Pool accounting: outstanding allocations and bytes.
uint64_t HostPoolAllocationCount();
uint64_t HostPoolBytesInUse();

// Teardown hooks: each part of the stand-in (runtime, consoles, drives, HII)
// registers one when it is first set up; HostFirmwareStop runs them in
// reverse order of registration, then frees the boot-services state.
void HostAtStop(void (*teardown)());

// Recomputes the system table's header CRC after a part of the stand-in has
// changed one of its fields (consoles, configuration tables).
void HostSystemTableUpdated();
