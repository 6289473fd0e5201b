// The TPM page's bytes of "Setup": copies of the TPM driver's
// configuration, whether a TPM answers, and the "PCRBitmap" flags.
#include "cpu_access.h"
#include "driver_runtime.h"
#include "secure_boot_protocols.h"
#include "board_calls.h"
#include "secure_boot_state.h"
#include "setup_engine.h"

namespace {

// Fills single bytes of the cached "Setup" from the TPM protocol's data, one TPM register and
// "PCRBitmap". Both the cached variable and the protocol must be found before anything is written.
constexpr UINTN kTpmAccessRegister = 0xFED40000;
constexpr UINT32 kTpmExpectedOffset = 40;

struct ByteCopy {
  UINT8 setupOffset;
  UINT8 interfaceOffset;
};
// The pair {9, 4} copies interface byte 4 to "Setup" byte 9.
const ByteCopy kCopies[] = {{9, 4},   {10, 9},  {11, 10}, {12, 11}, {14, 12}, {15, 13},
                            {16, 8},  {17, 3},  {19, 14}, {20, 19}, {25, 23}};

}  // namespace

UINT64 CopyPcrBitmapToSetup(UINT64, UINT64) {
  VOID *setup = nullptr;
  UINTN setupSize = 0;
  if (EFI_ERROR(BoardFindCachedVariable(u"Setup", &SETUP_VARIABLE_GUID, &setup, &setupSize))) return EFI_NOT_FOUND;
  VOID *interface = nullptr;
  EFI_STATUS status =
      gBS->LocateProtocol(const_cast<EFI_GUID *>(&TPM_SETUP_INFO_PROTOCOL_GUID), nullptr, &interface);
  if (EFI_ERROR(status) || interface == nullptr) return EFI_NOT_FOUND;
  const UINT8 *tpm = static_cast<const UINT8 *>(interface);

  EFI_STATUS result = EFI_SUCCESS;
  // The first failure is kept for the return value, while later bytes are still written.
  auto put = [&result](UINT32 offset, UINT8 value) {
    const EFI_STATUS s = SetSetupValue(0, offset, 1, &value);
    if (EFI_ERROR(s) && result == EFI_SUCCESS) result = s;
  };
  for (const ByteCopy &copy : kCopies) put(copy.setupOffset, tpm[copy.interfaceOffset]);

  // The cached "Setup" may be shorter than the byte read.
  const UINT8 expected =
      setup != nullptr && setupSize > kTpmExpectedOffset ? static_cast<const UINT8 *>(setup)[kTpmExpectedOffset] : 0;
  // The register is read only when the expected byte is nonzero.
  put(18, expected != 0 && MmioRead8(kTpmAccessRegister) == 0xFF ? 1 : 0);

  UINT8 pcr[20] = {};
  UINTN pcrSize = sizeof(pcr);
  status = gRT->GetVariable(const_cast<CHAR16 *>(u"PCRBitmap"), const_cast<EFI_GUID *>(&PCR_BITMAP_VARIABLE_GUID),
                            nullptr, &pcrSize, pcr);
  // An absent variable, or one larger than the 20-byte buffer, counts as no flags.
  const UINT8 flags = status == EFI_SUCCESS && pcrSize > 0 ? pcr[0] : 0;
  // Each bit keeps its weight: flags 0x05 store 1, 0, 4, 0, 0 in bytes 28 to 32.
  for (UINT32 bit = 0; bit < 5; bit++) put(28 + bit, static_cast<UINT8>(flags & (1u << bit)));

  const UINT8 tpmFlags = tpm[24];
  for (UINT32 bit = 0; bit < 4; bit++) put(33 + bit, static_cast<UINT8>(tpmFlags & (1u << bit)));
  // Unlike the four bits before it, this one is shifted down to 0 or 1: 0x18 gives 8 in byte 36
  // and 1 here.
  put(37, (tpmFlags >> 4) & 1);
  return result;
}
