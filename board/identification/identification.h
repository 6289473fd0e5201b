// Processor and storage identification: the processor generation and the
// platform's CPU kind, the storage controllers the storage list skips, and
// the name a disk controller's driver gives it.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/uefi.h"

// CPUID 0x80000001 EAX with model and stepping cleared, and EBX's package type.
constexpr UINT32 CPU_SIGNATURE_MASK = 0x0FFF0F00;
constexpr UINT32 CPU_PACKAGE_AM4 = 2;
// The five recognised signatures, generation 1-5 in this order.
inline constexpr UINT32 kCpuSignatures[5] = {0x00660F00, 0x00800F00, 0x00810F00, 0x00820F00, 0x00870F00};
constexpr UINT8 CPU_GENERATION_UNKNOWN = 255;

// The masked signature and the package type of this processor.
VOID ReadCpuSignature(UINT32 *signature, UINT32 *package);
UINT8 GetCpuGeneration();
BOOLEAN IsCpuFamily17hModel08h();
// The platform's CPU kind (bits 0-3 of item 0x83B0) and its flag (bit 7);
// both 0 when the platform information is absent. The lookup's status.
EFI_STATUS GetCpuKind(UINT8 *kind, UINT8 *flag);
// TRUE for a SATA AHCI or NVMe controller that is not one of the chipset's
// own SATA controllers at device 0 function 1.
BOOLEAN GetStorageControllerClass(EFI_DEVICE_PATH_PROTOCOL *devicePath);
BOOLEAN GetDiskControllerName(EFI_HANDLE controller, EFI_HANDLE child, CHAR16 **name, BOOLEAN *childMatched);
