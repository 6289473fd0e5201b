// Shared state and internal entry points of the host boot services. Only the
// files under boot/ and host_firmware.cpp include this.
#pragma once

#include <cstdint>
#include <vector>

#include "boot/host_boot.h"
#include "host_firmware.h"
#include "uefi/uefi.h"

namespace host_boot {

// ---- Boot services (EFIAPI entries, one group per file) ----------------------

// tpl_and_events.cpp / timers_and_wait.cpp
EFI_TPL EFIAPI RaiseTpl(EFI_TPL newTpl);
VOID EFIAPI RestoreTpl(EFI_TPL oldTpl);
EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID *context,
                              EFI_EVENT *event);
EFI_STATUS EFIAPI CreateEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID *context,
                                const EFI_GUID *group, EFI_EVENT *event);
EFI_STATUS EFIAPI SignalEvent(EFI_EVENT event);
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event);
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT event);
EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime);
EFI_STATUS EFIAPI WaitForEvent(UINTN count, EFI_EVENT *events, UINTN *index);

// pool_memory.cpp / page_memory.cpp
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer);
EFI_STATUS EFIAPI FreePool(VOID *buffer);
EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS *memory);
EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
EFI_STATUS EFIAPI GetMemoryMap(UINTN *mapSize, EFI_MEMORY_DESCRIPTOR *map, UINTN *mapKey, UINTN *descriptorSize,
                               UINT32 *descriptorVersion);

// protocol_database.cpp
EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *handle, const EFI_GUID *protocol, EFI_INTERFACE_TYPE type,
                                           VOID *interface);
EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID *protocol, VOID *interface);
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID *protocol, VOID *oldInterface,
                                             VOID *newInterface);
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, VOID **interface);
EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *protocol, EFI_EVENT event, VOID **registration);
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID ***buffer, UINTN *count);

// open_protocol.cpp
EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, VOID **interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes);
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, EFI_HANDLE agent,
                                EFI_HANDLE controller);
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID *protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **entries, UINTN *count);

// locate.cpp
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol, VOID *key, UINTN *size,
                               EFI_HANDLE *buffer);
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol, VOID *key,
                                     UINTN *count, EFI_HANDLE **buffer);
EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *protocol, VOID *registration, VOID **interface);
EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *protocol, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device);

// multiple_interfaces.cpp
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *handle, ...);
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...);

// controller_connect.cpp
EFI_STATUS EFIAPI ConnectController(EFI_HANDLE controller, EFI_HANDLE *driverImages,
                                    EFI_DEVICE_PATH_PROTOCOL *remaining, BOOLEAN recursive);
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child);

// images.cpp
EFI_STATUS EFIAPI LoadImage(BOOLEAN bootPolicy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL *path, VOID *source,
                            UINTN sourceSize, EFI_HANDLE *image);
EFI_STATUS EFIAPI StartImage(EFI_HANDLE image, UINTN *exitDataSize, CHAR16 **exitData);
EFI_STATUS EFIAPI Exit(EFI_HANDLE image, EFI_STATUS status, UINTN exitDataSize, CHAR16 *exitData);
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE image);

// The image handle of the driver under test, with Loaded Image installed.
EFI_STATUS CreateDriverImage(EFI_HANDLE *handle);

// virtual_clock.cpp
EFI_STATUS EFIAPI Stall(UINTN microseconds);

// misc_services.cpp
EFI_STATUS EFIAPI CalculateCrc32(VOID *data, UINTN size, UINT32 *crc);
VOID EFIAPI CopyMem(VOID *destination, VOID *source, UINTN length);
VOID EFIAPI SetMem(VOID *buffer, UINTN size, UINT8 value);
EFI_STATUS EFIAPI SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN dataSize, CHAR16 *data);
EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *count);
EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE image, UINTN mapKey);

// configuration_tables.cpp
EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *guid, VOID *table);

// ---- Internal interfaces between the files ---------------------------------

// boot_services_table.cpp: the table itself.
EFI_BOOT_SERVICES *BootServicesTable();
// host_firmware.cpp: the system table (null when not running).
EFI_SYSTEM_TABLE *SystemTable();
const HostFirmwareConfig &Config();

// CRC-32 over a byte range (the standard reflected polynomial).
UINT32 Crc32(const void *data, size_t size);

// Pool buffers handed to callers (they free them with FreePool).
void *CallerPoolAllocate(size_t size);
// Memory map key; changes whenever pages are allocated or freed.
UINTN MemoryMapKey();

// TPL and events.
EFI_TPL CurrentTpl();
bool EventIsValid(EFI_EVENT event);
// CheckEvent without the virtual time a poll costs (WaitForEvent's checks).
EFI_STATUS CheckEventWithoutSpin(EFI_EVENT event);
// Signals an event (and its group); notifies run when the TPL allows.
void SignalEventInternal(EFI_EVENT event);
// Signals every event of a group GUID.
void SignalEventGroup(const EFI_GUID &group);
// Earliest armed timer's due time; false when no timer is armed.
bool NextTimerDue(uint64_t *due);
// Forgets the run of timed-out waits the hang limit counts.
void WaitAccountingStart();
// Signals, in order, every armed timer due at or before `now`.
void FireDueTimers(uint64_t now);
// Protocol notify registrations belonging to an event go away with it.
void DropRegistrationsOfEvent(EFI_EVENT event);

// Clock.
uint64_t ClockNow();
void ClockAdvanceTo(uint64_t target);
bool ClockIsRealTime();
void ClockSwitchMode(bool realTime);

// Handle database.
bool HandleIsValid(EFI_HANDLE handle);
// True when `handle` carries `protocol`; *interface receives it.
bool HandleHasProtocol(EFI_HANDLE handle, const EFI_GUID &protocol, VOID **interface);
// Handles in creation order.
std::vector<EFI_HANDLE> AllHandleList();
// Handles carrying `protocol`, in the order their instances were installed.
std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID &protocol);
// The interface of the earliest installed instance of `protocol`; false
// when no handle carries it. Allocates nothing (LocateProtocol's path).
bool FirstInstalledInterface(const EFI_GUID &protocol, VOID **interface);
// Next handle queued for a notify registration (consumed only if `take`);
// returns EFI_INVALID_PARAMETER for an unknown key, EFI_NOT_FOUND when empty.
EFI_STATUS NextNotifiedHandle(VOID *registration, bool take, EFI_HANDLE *handle, VOID **interface);
// Agents holding `protocol` of `handle` open BY_DRIVER.
std::vector<EFI_HANDLE> ByDriverAgents(EFI_HANDLE handle, const EFI_GUID *protocol);
// Children opened BY_CHILD_CONTROLLER on any protocol of `handle`.
std::vector<EFI_HANDLE> ChildControllers(EFI_HANDLE handle);
// Closes every open record whose agent is `agent` (an image going away).
void CloseOpensByAgent(EFI_HANDLE agent);

// Open records of one protocol instance (open_protocol.cpp works on them).
struct OpenRecord {
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  UINT32 attributes;
  UINT32 openCount;
};
// The open list of `protocol` on `handle`; null when not installed there.
std::vector<OpenRecord> *OpenRecords(EFI_HANDLE handle, const EFI_GUID &protocol, VOID **interface);

// Device paths: size in bytes up to and without the first end node, or
// SIZE_MAX when the path is malformed (a node shorter than its header, or
// longer than the limit).
constexpr size_t kMaxDevicePathBytes = 64 * 1024;
size_t DevicePathInstanceSize(const EFI_DEVICE_PATH_PROTOCOL *path);

// What the database and the images hold, for HostBootCensusNow.
void DatabaseCensus(HostBootCensus *census);
size_t ImageCount();
// Calls the Unload of every started image that has one, newest first
// (HostFirmwareStop, before the rest of the firmware goes).
void UnloadResidentDrivers();

// Per-file state, set up at start and freed at stop.
void PoolStart();
void PoolStop();  // frees what is left, records the leak count
void PagesStop();
void EventsStop();
void ClockStart(const HostFirmwareConfig &config);
void DatabaseStop();
void ImagesStop();
void ControllersStop();
void MiscStop();
EFI_STATUS HobListStart();
void ConfigurationTablesStop();

}  // namespace host_boot
