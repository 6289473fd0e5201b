// The ACPI and SMBIOS entry points copied into the legacy BIOS region
// before a UEFI boot, and the copy cleared again before a legacy boot.
#include <cstring>

#include "board_platform_protocols.h"
#include "cpu_access.h"
#include "board_state.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "platform_hooks.h"
#include "setup_utility_protocol.h"
#include "uefi/acpi.h"

// Remembers where the RSDP was copied so that the copy can be wiped later.
// CopyAcpiPointerToLegacyRegion sets this pointer, and ClearLegacyTableCopy zeroes the bytes
// behind it between one call that opens the region for writing and one that closes it. Those two
// calls share the saved MTRR values, so closing depends on an earlier opening. Null means there is
// nothing to clear.
VOID *gLegacyRsdpCopy;

namespace {

constexpr UINT32 kSyscfgMsr = 0xC0010010;
constexpr UINT64 kSyscfgFixedRangeBits = 0xC0000;  // MtrrFixDramEn, MtrrFixDramModEn
// The fixed-range MTRRs of the legacy region, in the order they are saved.
const UINT32 kFixedRangeMtrrs[4] = {0x26E, 0x26F, 0x26C, 0x26D};
// Each fixed-range MTRR holds eight one-byte fields, one per sub-range; 0x18 in each sends both
// reads and writes to DRAM.
constexpr UINT64 kReadWriteDram = 0x1818181818181818ULL;
UINT64 gSavedMtrrs[4];

constexpr UINTN kRsdpBytes = 36;
constexpr UINTN kSmbiosEntryBytes = 31;
const UINT8 kIfeRecord[5] = {'I', 'F', 'E', '$', 0};

}  // namespace

// Forgets the copy without clearing its memory.
VOID ResetLegacyRegionState() { gLegacyRsdpCopy = nullptr; }

// Calls must come in pairs, 1 and then 0. A second 1 would save the opened values over the
// originals, and a 0 without a 1 would write back values that were never read.
VOID SetBiosRegionWritable(UINT8 on) {
  UINT64 syscfg = AsmReadMsr64(kSyscfgMsr);
  // The DRAM routing bits of the fixed-range MTRRs can be read and changed only while the modify
  // bit is set, so this precedes both saving and restoring.
  AsmWriteMsr64(kSyscfgMsr, syscfg | kSyscfgFixedRangeBits);
  for (UINTN i = 0; i < 4; i++) {
    if (on == 1) {
      gSavedMtrrs[i] = AsmReadMsr64(kFixedRangeMtrrs[i]);
      AsmWriteMsr64(kFixedRangeMtrrs[i], kReadWriteDram);
    } else {
      AsmWriteMsr64(kFixedRangeMtrrs[i], gSavedMtrrs[i]);
    }
  }
  // Puts SYSCFG back last, once all four registers are written.
  AsmWriteMsr64(kSyscfgMsr, syscfg);
}

UINT64 ClearLegacyTableCopy(UINT64, UINT64) {
  if (gLegacyRsdpCopy == nullptr) return 0;
  UINT8 setup[SETUP_SIZE] = {};
  UINTN size = sizeof(setup);
  // The copy is left alone when "Setup" cannot be read, is larger than the buffer, or has a CSM
  // byte other than 1.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), const_cast<EFI_GUID *>(&BOARD_SETUP_VARIABLE_GUID), nullptr,
                                 &size, setup)) ||
      setup[SETUP_CSM] != 1) {
    return 0;
  }
  SetBiosRegionWritable(1);
  // Clears the same 36 bytes that were copied, while writes reach DRAM.
  memset(gLegacyRsdpCopy, 0, kRsdpBytes);
  SetBiosRegionWritable(0);
  return 0;
}

UINT64 CopyAcpiPointerToLegacyRegion(UINT64, UINT64) {
  // The ACPI 2.0 table is preferred; the 1.0 entry is only a fallback.
  VOID *rsdp = LookupConfigTable(&EFI_ACPI_20_TABLE_GUID);
  if (rsdp == nullptr) rsdp = LookupConfigTable(&EFI_ACPI_10_TABLE_GUID);
  if (rsdp == nullptr) return EFI_NOT_FOUND;
  LEGACY_REGION_COPY_PROTOCOL *region = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&LEGACY_REGION_COPY_PROTOCOL_GUID), nullptr,
                                          reinterpret_cast<VOID **>(&region));
  if (EFI_ERROR(status) || region == nullptr || region->CopyToLegacyRegion == nullptr) {
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  UINT8 exitFlag = 0;
  UINTN size = sizeof(exitFlag);
  status = gRT->GetVariable(const_cast<CHAR16 *>(u"Exitflag"), const_cast<EFI_GUID *>(&LEGACY_REGION_COPY_PROTOCOL_GUID),
                            nullptr, &size, &exitFlag);
  // Only the presence of "Exitflag" matters: a variable too large for the one-byte buffer counts
  // as well. Nothing is copied then, and the hook still reports success.
  if (status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL) return EFI_SUCCESS;
  VOID *copy = nullptr;
  // A failed copy keeps the earlier pointer, and the remaining records are still attempted.
  if (!EFI_ERROR(region->CopyToLegacyRegion(rsdp, 16, kRsdpBytes, &copy))) gLegacyRsdpCopy = copy;
  copy = nullptr;
  (void)region->CopyToLegacyRegion(kIfeRecord, 16, sizeof(kIfeRecord), &copy);
  VOID *smbios = LookupConfigTable(&SMBIOS_TABLE_GUID);
  // The SMBIOS table is optional; its absence does not change the result.
  if (smbios != nullptr) {
    copy = nullptr;
    (void)region->CopyToLegacyRegion(smbios, 16, kSmbiosEntryBytes, &copy);
  }
  return EFI_SUCCESS;
}
