// Edge cases of the system helpers that need no firmware: HOB lists built by
// hand and a boot-services table whose protocol calls fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "setup_engine/utility/fake_pool.h"

namespace {

// A HOB list of (type, length) headers, each padded to its length.
struct HobList {
  // Aligned to 8 so that the headers can be read in place; the zero fill means that bytes no
  // header covers read as zero.
  alignas(8) UINT8 bytes[256] = {};
  UINTN used = 0;
  VOID *Add(UINT16 type, UINT16 length) {
    EFI_HOB_GENERIC_HEADER header = {type, length, 0};
    VOID *at = bytes + used;
    // The whole 8-byte header is copied whatever the length says, so a HOB may claim to be shorter
    // than its own header.
    memcpy(at, &header, sizeof(header));
    // A length under 8 still moves on by 8, or the next header would overwrite this one: length 4
    // puts the next HOB 8 bytes on, length 24 puts it 24 bytes on.
    used += length < 8 ? 8 : length;
    return at;
  }
};

TEST(FindCapsuleHob, StartsAfterTheGivenHobAndStopsAtTheEnd) {
  HobList list;
  VOID *phit = list.Add(EFI_HOB_TYPE_HANDOFF, 56);
  list.Add(EFI_HOB_TYPE_GUID_EXTENSION, 32);
  VOID *capsule = list.Add(EFI_HOB_TYPE_UEFI_CAPSULE, 24);
  VOID *end = list.Add(EFI_HOB_TYPE_END_OF_HOB_LIST, 8);

  VOID *hob = phit;
  ASSERT_EQ(FindCapsuleHob(&hob), EFI_SUCCESS);
  EXPECT_EQ(hob, capsule);
  // The search starts after the HOB passed in, so feeding a hit back in continues the walk; on a
  // miss the pointer keeps its old value.
  EXPECT_EQ(FindCapsuleHob(&hob), EFI_NOT_FOUND) << "the given capsule itself is not found again";
  EXPECT_EQ(hob, capsule);

  hob = end;
  EXPECT_EQ(FindCapsuleHob(&hob), EFI_NOT_FOUND) << "nothing is read past the end HOB";
  EXPECT_EQ(hob, end);

  EXPECT_EQ(FindCapsuleHob(nullptr), EFI_INVALID_PARAMETER);
  // Both the pointer argument and the HOB it points to must be non-null.
  hob = nullptr;
  EXPECT_EQ(FindCapsuleHob(&hob), EFI_INVALID_PARAMETER);
}

TEST(FindCapsuleHob, AHobShorterThanItsHeaderEndsTheWalk) {
  // Length 0 would hold a walk on the same HOB for ever, and 4 would put the next header inside
  // this one. The capsule that follows must therefore stay unfound.
  for (UINT16 badLength : {0, 4}) {
    HobList list;
    VOID *phit = list.Add(EFI_HOB_TYPE_HANDOFF, 56);
    list.Add(EFI_HOB_TYPE_GUID_EXTENSION, badLength);
    list.Add(EFI_HOB_TYPE_UEFI_CAPSULE, 24);
    list.Add(EFI_HOB_TYPE_END_OF_HOB_LIST, 8);
    VOID *hob = phit;
    EXPECT_EQ(FindCapsuleHob(&hob), EFI_NOT_FOUND) << "length " << badLength;
    EXPECT_EQ(hob, phit);
  }
}

// Boot services take plain function pointers, so the fakes get their results and keep their count
// in globals, which each case sets anew.
EFI_STATUS gInstallStatus = EFI_SUCCESS;
EFI_STATUS gUninstallStatus = EFI_SUCCESS;
int gUninstalls = 0;

EFI_STATUS EFIAPI FakeInstall(EFI_HANDLE *handle, const EFI_GUID *, EFI_INTERFACE_TYPE, VOID *interface) {
  if (*handle != nullptr || interface != nullptr) return EFI_INVALID_PARAMETER;
  // The handle is set only on success; FakeUninstall accepts no other value, which ties the two
  // calls together.
  if (!EFI_ERROR(gInstallStatus)) *handle = reinterpret_cast<EFI_HANDLE>(0x77);
  return gInstallStatus;
}

EFI_STATUS EFIAPI FakeUninstall(EFI_HANDLE handle, const EFI_GUID *, VOID *interface) {
  // Counted before the arguments are checked, so a call with a wrong handle shows up too.
  ++gUninstalls;
  return handle == reinterpret_cast<EFI_HANDLE>(0x77) && interface == nullptr ? gUninstallStatus
                                                                               : EFI_INVALID_PARAMETER;
}

TEST(SignalProtocolEvent, ReportsAFailedBroadcast) {
  FakePool pool;
  // FakePool's constructor passed this table to the driver runtime, so it is enough to replace its
  // entries.
  pool.BootServices().InstallProtocolInterface = FakeInstall;
  pool.BootServices().UninstallProtocolInterface = FakeUninstall;
  const EFI_GUID guid = EFI_GUID_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  struct Case {
    EFI_STATUS install;
    EFI_STATUS uninstall;
    EFI_STATUS result;
    int uninstalls;
  } cases[] = {
      {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 1},
      {EFI_OUT_OF_RESOURCES, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, 0},
      {EFI_SUCCESS, EFI_ACCESS_DENIED, EFI_ACCESS_DENIED, 1},
  };
  // A failed install must not be followed by an uninstall, and an uninstall's failure must reach
  // the caller even though the install succeeded.
  for (const Case &c : cases) {
    gInstallStatus = c.install;
    gUninstallStatus = c.uninstall;
    gUninstalls = 0;
    EXPECT_EQ(SignalProtocolEvent(&guid), c.result);
    EXPECT_EQ(gUninstalls, c.uninstalls);
  }
}

// GetVariable of a store holding one variable, "Lang" = "en" without a zero.
EFI_STATUS EFIAPI FakeGetVariable(const CHAR16 *name, const EFI_GUID *, UINT32 *attributes, UINTN *size,
                                  VOID *data) {
  static const CHAR16 kValue[] = {u'e', u'n'};
  if (std::u16string(name) != u"Lang") return EFI_NOT_FOUND;
  if (attributes != nullptr) *attributes = 7;
  // As in UEFI, a short buffer yields the size needed, here 4 bytes for two CHAR16, and no data.
  if (*size < sizeof(kValue)) {
    *size = sizeof(kValue);
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = sizeof(kValue);
  memcpy(data, kValue, sizeof(kValue));
  return EFI_SUCCESS;
}

TEST(ReadVariableAllocated, TerminatesTheCopyInAPoolThatIsNotCleared) {
  FakePool pool;  // fresh blocks are full of 0xA5
  EFI_RUNTIME_SERVICES runtime{};
  runtime.GetVariable = FakeGetVariable;
  EFI_RUNTIME_SERVICES *saved = gRT;
  gRT = &runtime;
  const EFI_GUID guid = EFI_GUID_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  // 99 is neither expected size, so the 4 below must come from the call.
  UINTN size = 99;
  UINT32 attributes = 0;
  CHAR16 *value = static_cast<CHAR16 *>(ReadVariableAllocated(u"Lang", &guid, &attributes, &size));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(attributes, 7u);
  // The string is read up to a zero, which neither the variable nor the 0xA5 fill supplies; the
  // reader must add it, and the size of 4 leaves it out.
  EXPECT_EQ(std::u16string(value), u"en");
  FreePoolAndClear(&value);

  size = 99;
  EXPECT_EQ(ReadVariableAllocated(u"Other", &guid, nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // Holds only if the value was freed above and the failed read left no block behind.
  EXPECT_EQ(pool.Outstanding(), 0u);
  gRT = saved;
}

}  // namespace
