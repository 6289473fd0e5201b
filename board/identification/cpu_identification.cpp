// The processor generation from CPUID and the platform's CPU kind.
#include "board_platform_protocols.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "identification.h"

// Turns the processor's own CPUID answer and a platform protocol's answer into small values that
// callers can compare. ReadCpuSignature keeps the masked signature and the top four bits of EBX,
// and GetCpuGeneration looks that pair up in a fixed table. The model test reads the same leaf
// itself because it needs the model bits the mask drops. GetCpuKind uses no CPUID at all: it finds
// the platform information protocol and splits one item byte. Null output pointers are allowed.
VOID ReadCpuSignature(UINT32 *signature, UINT32 *package) {
  UINT32 eax = 0, ebx = 0;
  AsmCpuid(0x80000001, 0, &eax, &ebx, nullptr, nullptr);
  if (signature != nullptr) *signature = eax & CPU_SIGNATURE_MASK;
  if (package != nullptr) *package = ebx >> 28;
}

UINT8 GetCpuGeneration() {
  UINT32 signature = 0, package = 0;
  ReadCpuSignature(&signature, &package);
  if (package != CPU_PACKAGE_AM4) return CPU_GENERATION_UNKNOWN;
  for (UINT8 i = 0; i < 5; i++) {
    // EAX 0x00800F82 is masked to 0x00800F00, which is entry 1, so the result is 2.
    if (signature == kCpuSignatures[i]) return static_cast<UINT8>(i + 1);
  }
  return CPU_GENERATION_UNKNOWN;
}

BOOLEAN IsCpuFamily17hModel08h() {
  UINT32 eax = 0;
  AsmCpuid(0x80000001, 0, &eax, nullptr, nullptr, nullptr);
  // Only the stepping and reserved bits are ignored here: 0x00800F82 gives 0x00800F80 and matches.
  return (eax & 0x00FF0FF0) == 0x00800F80;
}

EFI_STATUS GetCpuKind(UINT8 *kind, UINT8 *flag) {
  if (kind != nullptr) *kind = 0;
  if (flag != nullptr) *flag = 0;
  BOARD_PLATFORM_INFO_PROTOCOL *info = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_PLATFORM_INFO_PROTOCOL_GUID), nullptr,
                                          reinterpret_cast<VOID **>(&info));
  if (EFI_ERROR(status) || info == nullptr || info->ReadInfo == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINT8 item = 0;
  // A failed read counts as item 0, while the returned status still tells only about the lookup.
  if (EFI_ERROR(info->ReadInfo(info, PLATFORM_INFO_CPU_KIND, &item))) item = 0;
  if (kind != nullptr) *kind = item & 0x0F;
  if (flag != nullptr) *flag = (item >> 7) & 1;
  return status;
}
