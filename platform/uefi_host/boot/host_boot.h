// Test-facing controls of the host boot services: images registered in the
// process, controller "drivers", the HOB list, memory accounting, the
// watchdog and the clock poll used by other parts of the stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_firmware.h"
#include "uefi/protocols/device_path.h"

// ---- Images ----------------------------------------------------------------

// One image that LoadImage can find. Exactly one way of matching is used:
// `filePath` (text of the media file-path nodes, compared without regard to
// case, e.g. "\\EFI\\BOOT\\BOOTX64.EFI"), `devicePath` (the whole path, byte
// for byte), `fileGuid` (a firmware-file node at the end of the path) or
// `sourceMarker` (bytes that occur somewhere in LoadImage's SourceBuffer,
// or in the file the path names on a simulated drive when no rule matches
// the path itself: such a file without a marker gives EFI_LOAD_ERROR).
struct HostImageSpec {
  const char *filePath = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *devicePath = nullptr;
  const EFI_GUID *fileGuid = nullptr;
  const void *sourceMarker = nullptr;
  size_t sourceMarkerSize = 0;

  // What LoadImage answers. EFI_SECURITY_VIOLATION still creates the image
  // handle (StartImage then refuses it); any other error creates nothing.
  EFI_STATUS loadStatus = EFI_SUCCESS;
  // Run by StartImage; when null, StartImage returns `startStatus`.
  EFI_IMAGE_ENTRY_POINT entry = nullptr;
  EFI_STATUS startStatus = EFI_SUCCESS;
  // A driver that returns success stays loaded; an application, or any image
  // that fails, is unloaded when StartImage returns.
  bool isDriver = false;
};

// Registers an image until HostFirmwareStop; returns its id (>= 0), or -1
// when the firmware is not running or no match rule is given.
int HostRegisterImage(const HostImageSpec &spec);
// How often the registered image was loaded / started.
uint32_t HostImageLoadCount(int id);
uint32_t HostImageStartCount(int id);
// The registration a loaded image came from; -1 for the driver under test
// or an unknown handle.
int HostImageRegistrationOf(EFI_HANDLE image);

// ---- Controllers -------------------------------------------------------------

// A host stand-in for a driver managing controllers. ConnectController calls
// `start` (EFI_SUCCESS = now managing it, EFI_UNSUPPORTED = not its device);
// DisconnectController calls `stop`, which is expected to close what `start`
// opened BY_DRIVER.
struct HostControllerDriver {
  EFI_HANDLE driverImage = nullptr;  // its agent handle; null = HostImageHandle()
  EFI_HANDLE controller = nullptr;   // null = offered every controller
  EFI_STATUS (*start)(void *context, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL *remaining) = nullptr;
  EFI_STATUS (*stop)(void *context, EFI_HANDLE controller, EFI_HANDLE child) = nullptr;
  void *context = nullptr;
};
int HostRegisterControllerDriver(const HostControllerDriver &driver);

struct HostControllerLogEntry {
  bool connect;              // false: DisconnectController
  EFI_HANDLE controller;
  EFI_HANDLE driverImage;    // first of the list for connect; the argument for disconnect
  EFI_HANDLE child;          // disconnect only
  bool recursive;            // connect only
  bool remainingPath;        // connect only: a remaining device path was given
  EFI_STATUS status;
};
const std::vector<HostControllerLogEntry> &HostControllerLog();

// ---- HOB list ------------------------------------------------------------------

// The list is installed as the HOB-list configuration table at start and is
// rewritten in place, so the table pointer stays valid.
void HostHobSetBootMode(UINT32 bootMode);
// Adds a capsule HOB for a host buffer; EFI_OUT_OF_RESOURCES when full.
EFI_STATUS HostHobAddCapsule(const void *base, UINT64 length);
const void *HostHobList();

// ---- Memory ------------------------------------------------------------------

uint64_t HostPageAllocationCount();
// Blocks the driver left in the pool when HostFirmwareStop ran (after the
// teardown hooks); kept until the next start so tests can assert no leak.
uint64_t HostPoolLeakedAtStop();
// The bytes those blocks held.
uint64_t HostPoolLeakedBytesAtStop();
// The live pool blocks (caller address and size), oldest first, so a test
// can show what a leak holds.
struct HostPoolBlock {
  const void *address;
  uint64_t size;
  uint64_t serial;  // allocation order since the firmware started
};
std::vector<HostPoolBlock> HostPoolBlocks();
// Makes the n-th next pool allocation fail (0 = the next one); -1 disarms.
void HostPoolFailAfter(int64_t allocations);
// TRUE while an armed failure has not yet been given to an allocation.
bool HostPoolFailPending();

// ---- Census -------------------------------------------------------------------

// What the boot services hold at one moment, for tests that check that a
// driver, or the firmware itself, leaves nothing behind when it stops.
struct HostBootCensus {
  uint64_t poolBlocks = 0;
  uint64_t poolSerial = 0;  // the newest live block's allocation number
  uint64_t poolBytes = 0;
  uint64_t pageBlocks = 0;
  uint64_t events = 0;
  uint64_t armedTimers = 0;
  uint64_t handles = 0;
  std::vector<EFI_GUID> interfaces;  // one per installed protocol instance
  uint64_t opens = 0;                // open records over every instance
  uint64_t registrations = 0;        // protocol notify registrations
  uint64_t images = 0;
  uint64_t configurationTables = 0;
  EFI_TPL tpl = TPL_APPLICATION;
};
HostBootCensus HostBootCensusNow();
// Lines naming each count that differs between the two (protocols by
// GUID, as added or missing; pool blocks allocated after `before` that are
// still live, with their first bytes); empty when they agree.
std::string HostBootCensusDifference(const HostBootCensus &before, const HostBootCensus &after);

// ---- Watchdog, clock ----------------------------------------------------------

struct HostWatchdogState {
  UINTN timeoutSeconds;  // 0 = disabled
  UINT64 code;
  uint64_t armedAt;      // clock value when it was set
  uint32_t setCount;
};
HostWatchdogState HostWatchdog();
// True when an armed watchdog's time has passed on the clock.
bool HostWatchdogExpired();

// Dispatch point for the rest of the stand-in: in real-time mode it brings
// the clock up to the host's and runs the timers that fell due; in virtual
// mode time only moves by HostClockAdvance, Stall and WaitForEvent.
void HostClockPoll();
