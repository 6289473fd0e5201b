// The helpers over the boot and runtime services, run against the host
// firmware: named events, timers, configuration tables, HOBs, status codes
// and variables, with the pool checked for leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_misc.h"

namespace {

// The protocol GUID that the broadcast test listens on.
const EFI_GUID kSaveEventGuid = EFI_GUID_INIT(0x5C3D7B31, 0x1A2B, 0x4C5D, 0x8E, 0x9F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB);
// Names the test's configuration table and is also the vendor half of its variable names.
const EFI_GUID kVendorGuid = EFI_GUID_INIT(0x1B2C3D4E, 0x5F60, 0x4172, 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA);

// Runs each test between a start and a stop of the host firmware. The pool count is taken after
// the start, so blocks the firmware allocates while starting are not taken for leaks, and any
// block a test is given has to be freed before it ends.
class FirmwareHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    poolAtStart_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    // Read before the stop, while the firmware that owns the pool is still running.
    EXPECT_EQ(HostPoolAllocationCount(), poolAtStart_) << "pool blocks leaked";
    HostFirmwareStop();
  }
  uint64_t poolAtStart_ = 0;
};

// The context must point to an int that lives until the event is closed; the tests pass a local
// counter and close the event before returning.
void EFIAPI CountNotify(EFI_EVENT, VOID *context) { ++*static_cast<int *>(context); }

TEST_F(FirmwareHelpersTest, SignalProtocolEventWakesNotifyEventsAndLeavesNothingInstalled) {
  int woken = 0;
  EFI_EVENT event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &woken, &event), EFI_SUCCESS);
  VOID *registration = nullptr;
  // From here on, installing a protocol under this GUID signals the event. That is how the
  // broadcast reaches a listener that knows nothing but the GUID.
  ASSERT_EQ(gBS->RegisterProtocolNotify(&kSaveEventGuid, event, &registration), EFI_SUCCESS);
  UINTN handlesBefore = 0;
  EFI_HANDLE *handles = nullptr;
  // Counts the handles beforehand, to compare with the count after the broadcasts. The buffer
  // belongs to the caller, and without the FreePool the check in TearDown would fail.
  ASSERT_EQ(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &handlesBefore, &handles), EFI_SUCCESS);
  gBS->FreePool(handles);

  EXPECT_EQ(SignalProtocolEvent(&kSaveEventGuid), EFI_SUCCESS);
  EXPECT_EQ(woken, 1);
  // The second broadcast works only if the first one cleaned up after itself and left the
  // registration in place.
  EXPECT_EQ(SignalProtocolEvent(&kSaveEventGuid), EFI_SUCCESS);
  EXPECT_EQ(woken, 2) << "every broadcast wakes the listener again";

  VOID *interface = reinterpret_cast<VOID *>(1);
  // The interface must be gone once the call returns: a later lookup finds neither the protocol
  // nor a handle that carries it.
  EXPECT_EQ(gBS->LocateProtocol(&kSaveEventGuid, nullptr, &interface), EFI_NOT_FOUND);
  UINTN count = 0;
  handles = nullptr;
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &kSaveEventGuid, nullptr, &count, &handles), EFI_NOT_FOUND);
  UINTN handlesAfter = 0;
  ASSERT_EQ(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &handlesAfter, &handles), EFI_SUCCESS);
  gBS->FreePool(handles);
  EXPECT_EQ(handlesAfter, handlesBefore) << "the broadcast handle is gone again";

  EXPECT_EQ(SignalProtocolEvent(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->CloseEvent(event), EFI_SUCCESS);
}

TEST_F(FirmwareHelpersTest, CloseTimerEventStopsTheTimerAndClearsTheVariable) {
  int ticks = 0;
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &ticks, &timer), EFI_SUCCESS);
  // The period is in units of 100 ns, and the advance below moves the clock by exactly one period,
  // so one tick is due.
  ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 1000), EFI_SUCCESS);
  HostClockAdvance(1000);
  EXPECT_EQ(ticks, 1);
  // CloseTimerEvent sets the variable to null, so the event's value is kept here for the
  // CheckEvent call.
  EFI_EVENT copy = timer;
  CloseTimerEvent(&timer);
  EXPECT_EQ(timer, nullptr);
  // Five more periods pass; a timer still running would raise the count above 1.
  HostClockAdvance(5000);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(gBS->CheckEvent(copy), EFI_INVALID_PARAMETER) << "the event is closed";
  // Both a variable that is already null and a null address are accepted, so cleanup code may call
  // this twice.
  CloseTimerEvent(&timer);
  CloseTimerEvent(nullptr);
}

TEST_F(FirmwareHelpersTest, LookupConfigTableFindsInstalledTablesOnly) {
  // The firmware records the address and does not copy the table, so the lookup must give back
  // this very address.
  static UINT32 table = 0x1234;
  EXPECT_EQ(LookupConfigTable(&kVendorGuid), nullptr);
  ASSERT_EQ(gBS->InstallConfigurationTable(&kVendorGuid, &table), EFI_SUCCESS);
  EXPECT_EQ(LookupConfigTable(&kVendorGuid), &table);
  // The HOB list is itself published as a configuration table, which is how the capsule test below
  // gets at it.
  EXPECT_EQ(LookupConfigTable(&EFI_HOB_LIST_GUID), HostHobList());
  // Installing null for a GUID removes its entry.
  ASSERT_EQ(gBS->InstallConfigurationTable(&kVendorGuid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(LookupConfigTable(&kVendorGuid), nullptr);
  EXPECT_EQ(LookupConfigTable(nullptr), nullptr);
}

TEST_F(FirmwareHelpersTest, FindCapsuleHobVisitsEachCapsuleThenStops) {
  // The HOB holds the address and length of the capsule, not its bytes, so the comparisons below
  // are with the addresses of these arrays.
  static const UINT8 first[16] = {1};
  static const UINT8 second[32] = {2};
  ASSERT_EQ(HostHobAddCapsule(first, sizeof(first)), EFI_SUCCESS);
  ASSERT_EQ(HostHobAddCapsule(second, sizeof(second)), EFI_SUCCESS);

  VOID *hob = LookupConfigTable(&EFI_HOB_LIST_GUID);
  ASSERT_NE(hob, nullptr);
  std::vector<std::pair<UINT64, UINT64>> found;
  // The pointer goes in as the place to search from and comes out at the HOB found. The next call
  // has to look beyond that HOB, or it would find the same one for ever.
  while (FindCapsuleHob(&hob) == EFI_SUCCESS) {
    const EFI_HOB_UEFI_CAPSULE *capsule = static_cast<const EFI_HOB_UEFI_CAPSULE *>(hob);
    ASSERT_EQ(capsule->Header.HobType, EFI_HOB_TYPE_UEFI_CAPSULE);
    found.emplace_back(capsule->BaseAddress, capsule->Length);
    // Ends the loop if the search fails to move on: two capsules exist, so a third find is already
    // wrong.
    ASSERT_LT(found.size(), 3u);
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], std::make_pair(reinterpret_cast<UINT64>(first), UINT64{16}));
  EXPECT_EQ(found[1], std::make_pair(reinterpret_cast<UINT64>(second), UINT64{32}));
  // After the loop the pointer still stands on the second capsule, since the call that ended the
  // loop changed nothing.
  const VOID *last = hob;
  EXPECT_EQ(FindCapsuleHob(&hob), EFI_NOT_FOUND);
  EXPECT_EQ(hob, last) << "a failed search leaves the pointer alone";
}

TEST_F(FirmwareHelpersTest, SendStatusCodeReportsThroughTheRuntimeProtocol) {
  VOID *service = nullptr;
  // The protocol may or may not be there after the firmware start. The failure path is checked
  // when it is missing, and the services are then installed so that the rest of the test runs
  // either way.
  if (gBS->LocateProtocol(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, nullptr, &service) != EFI_SUCCESS) {
    EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 0x03051001), EFI_NOT_FOUND) << "the locate failure is returned";
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  }
  // Drops earlier records, so the log holds just the two reports below.
  HostStatusCodeClear();
  EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 0x03051001), EFI_SUCCESS);
  // The type carries a severity besides the code kind, and both parts must arrive unchanged.
  EXPECT_EQ(SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051002), EFI_SUCCESS);
  const std::vector<HostStatusCodeRecord> &log = HostStatusCodeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].type, EFI_PROGRESS_CODE);
  EXPECT_EQ(log[0].value, 0x03051001u);
  EXPECT_EQ(log[1].type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_EQ(log[1].value, 0x03051002u);
  // The helper takes a type and a value only; the remaining protocol arguments must go out as
  // instance 0, no caller and no data.
  for (const HostStatusCodeRecord &record : log) {
    EXPECT_EQ(record.instance, 0u);
    EXPECT_FALSE(record.hasCallerId);
    EXPECT_FALSE(record.hasData);
  }
}

TEST_F(FirmwareHelpersTest, BuildFileDevicePathFollowsTheHandlesDevicePath) {
  // A 6-byte PCI node and the end node. The handle stores this address, not a copy, so the bytes
  // must stay in place until the uninstall, which names the same address.
  static const UINT8 diskPath[] = {0x01, 0x01, 0x06, 0x00, 0x00, 0x1F, 0x7F, 0xFF, 0x04, 0x00};
  EFI_HANDLE disk = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&disk, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                          const_cast<UINT8 *>(diskPath)),
            EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *path = BuildFileDevicePath(disk, u"\\x");
  ASSERT_NE(path, nullptr);
  // The file node's length is 0x0A: 4 header bytes and 3 characters of 2 bytes, counting the zero.
  // With the PCI node and the end node that makes 6 + 10 + 4 = 20 bytes, and the handle's own end
  // node is gone from the middle.
  const UINT8 expected[] = {0x01, 0x01, 0x06, 0x00, 0x00, 0x1F, 0x04, 0x04, 0x0A, 0x00,
                            '\\', 0,    'x',  0,    0,    0,    0x7F, 0xFF, 0x04, 0x00};
  ASSERT_EQ(MeasureDevicePath(path), sizeof(expected));
  EXPECT_EQ(memcmp(path, expected, sizeof(expected)), 0);
  EXPECT_EQ(FreePoolAndClear(&path), EFI_SUCCESS);
  EXPECT_EQ(gBS->UninstallProtocolInterface(disk, &EFI_DEVICE_PATH_PROTOCOL_GUID, const_cast<UINT8 *>(diskPath)),
            EFI_SUCCESS);
}

// Compared again after the reads, to show that the attributes come back with the data.
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

TEST_F(FirmwareHelpersTest, ReadVariableAllocatedReturnsATerminatedCopyOrNull) {
  const CHAR16 value[] = {u'e', u'n'};  // stored without a terminating zero
  ASSERT_EQ(gRT->SetVariable(u"EngineLang", &kVendorGuid, kAttributes, sizeof(value), value), EFI_SUCCESS);

  UINT32 attributes = 0;
  UINTN size = 0;
  CHAR16 *read = static_cast<CHAR16 *>(ReadVariableAllocated(u"EngineLang", &kVendorGuid, &attributes, &size));
  ASSERT_NE(read, nullptr);
  // The size is that of the stored data, 4 bytes; the zeros added behind it are not counted.
  EXPECT_EQ(size, sizeof(value));
  EXPECT_EQ(attributes, kAttributes);
  EXPECT_EQ(std::u16string(read), u"en") << "zero bytes follow the data";
  EXPECT_EQ(FreePoolAndClear(&read), EFI_SUCCESS);

  VOID *none = ReadVariableAllocated(u"EngineLang", &kVendorGuid, nullptr, &size);
  ASSERT_NE(none, nullptr) << "attributes may be left out";
  FreePoolAndClear(&none);

  // The size is preset so that a failed read can be seen to leave it at 0.
  size = 0;
  EXPECT_EQ(ReadVariableAllocated(u"Missing", &kVendorGuid, nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);

  // The variable exists this time, but there is no memory for the copy; the caller sees the same
  // null as for a missing variable.
  HostPoolFailAfter(0);
  size = 0;
  EXPECT_EQ(ReadVariableAllocated(u"EngineLang", &kVendorGuid, nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
  HostPoolFailAfter(-1);
}

TEST_F(FirmwareHelpersTest, GetVariableGrowBufferReplacesASmallBuffer) {
  const UINT8 value[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(gRT->SetVariable(u"EngineBlob", &kVendorGuid, kAttributes, sizeof(value), value), EFI_SUCCESS);

  // No buffer yet: one of the right size is made.
  VOID *buffer = nullptr;
  // With no buffer the incoming size means nothing: 123 must not be taken for room that exists.
  UINTN size = 123;
  UINT32 attributes = 0;
  ASSERT_EQ(GetVariableGrowBuffer(u"EngineBlob", &kVendorGuid, &attributes, &size, &buffer), EFI_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, sizeof(value));
  EXPECT_EQ(memcmp(buffer, value, sizeof(value)), 0);
  EXPECT_EQ(attributes, kAttributes);

  // A buffer that is large enough is kept; the size becomes the data's.
  VOID *kept = buffer;
  // 3 bytes go into the 6-byte buffer, so no new block is needed. The size then reads 3 and no
  // longer tells how large the block was made, and the next call goes by that 3.
  const UINT8 shorter[3] = {9, 8, 7};
  ASSERT_EQ(gRT->SetVariable(u"EngineBlob", &kVendorGuid, kAttributes, sizeof(shorter), shorter), EFI_SUCCESS);
  ASSERT_EQ(GetVariableGrowBuffer(u"EngineBlob", &kVendorGuid, nullptr, &size, &buffer), EFI_SUCCESS);
  EXPECT_EQ(buffer, kept);
  EXPECT_EQ(size, sizeof(shorter));

  // Too small (3 bytes for 6): the old buffer is freed and a new one read.
  ASSERT_EQ(gRT->SetVariable(u"EngineBlob", &kVendorGuid, kAttributes, sizeof(value), value), EFI_SUCCESS);
  // The count is the same afterwards only if the old block was freed as the new one was made.
  uint64_t blocks = HostPoolAllocationCount();
  ASSERT_EQ(GetVariableGrowBuffer(u"EngineBlob", &kVendorGuid, nullptr, &size, &buffer), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof(value));
  EXPECT_EQ(memcmp(buffer, value, sizeof(value)), 0);
  EXPECT_EQ(HostPoolAllocationCount(), blocks) << "one block replaced by another";

  // A missing variable is reported before the buffer is touched, so the caller still owns it and
  // must free it.
  EXPECT_EQ(GetVariableGrowBuffer(u"Missing", &kVendorGuid, nullptr, &size, &buffer), EFI_NOT_FOUND);
  EXPECT_NE(buffer, nullptr) << "the caller's buffer survives a failed read";

  // The larger buffer cannot be had: the old one is gone and nothing dangles.
  size = 2;
  HostPoolFailAfter(0);
  // The size of 2 is too small for 6 bytes, which forces a new block. Since the old one is freed
  // even though the read fails, the caller's pointer and size must be reset with it.
  EXPECT_EQ(GetVariableGrowBuffer(u"EngineBlob", &kVendorGuid, nullptr, &size, &buffer), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
