// The HOB list the host hands over: a handoff HOB with the boot mode, the
// capsule HOBs a test adds, and the end HOB. It lives in one fixed buffer and
// is rewritten in place, so the configuration table's pointer stays valid.
#include <cstring>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"
#include "uefi/pi_hob.h"

namespace host_boot {
namespace {

constexpr size_t kMaxCapsules = 32;
constexpr UINT32 kHandoffVersion = 0x0009;

struct HobListLayout {
  EFI_HOB_HANDOFF_INFO_TABLE handoff;
  EFI_HOB_UEFI_CAPSULE capsules[kMaxCapsules + 1];  // + room for the end HOB
};
alignas(8) HobListLayout gHobs;
UINT32 gBootMode = BOOT_WITH_FULL_CONFIGURATION;
struct Capsule {
  EFI_PHYSICAL_ADDRESS base;
  UINT64 length;
};
Capsule gCapsules[kMaxCapsules];
size_t gCapsuleCount = 0;

// Writes the whole list from the current boot mode and capsules.
void Rebuild() {
  memset(&gHobs, 0, sizeof(gHobs));
  EFI_HOB_HANDOFF_INFO_TABLE &h = gHobs.handoff;
  h.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  h.Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  h.Version = kHandoffVersion;
  h.BootMode = gBootMode;
  for (size_t i = 0; i < gCapsuleCount; ++i) {
    EFI_HOB_UEFI_CAPSULE &hob = gHobs.capsules[i];
    hob.Header.HobType = EFI_HOB_TYPE_UEFI_CAPSULE;
    hob.Header.HobLength = sizeof(EFI_HOB_UEFI_CAPSULE);
    hob.BaseAddress = gCapsules[i].base;
    hob.Length = gCapsules[i].length;
  }
  auto *end = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(&gHobs.capsules[gCapsuleCount]);
  end->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  end->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  h.EfiEndOfHobList = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(end);
  h.EfiMemoryBottom = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(&gHobs);
  h.EfiMemoryTop = h.EfiMemoryBottom + sizeof(gHobs);
  h.EfiFreeMemoryBottom = h.EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
  h.EfiFreeMemoryTop = h.EfiMemoryTop;
}

}  // namespace

// Builds the list for a new run and installs it as a configuration table.
EFI_STATUS HobListStart() {
  gBootMode = BOOT_WITH_FULL_CONFIGURATION;
  gCapsuleCount = 0;
  Rebuild();
  return InstallConfigurationTable(&EFI_HOB_LIST_GUID, &gHobs);
}

}  // namespace host_boot

void HostHobSetBootMode(UINT32 bootMode) {
  host_boot::gBootMode = bootMode;
  host_boot::Rebuild();
}

EFI_STATUS HostHobAddCapsule(const void *base, UINT64 length) {
  using namespace host_boot;
  if (gCapsuleCount == kMaxCapsules) return EFI_OUT_OF_RESOURCES;
  gCapsules[gCapsuleCount++] = Capsule{reinterpret_cast<EFI_PHYSICAL_ADDRESS>(base), length};
  Rebuild();
  return EFI_SUCCESS;
}

const void *HostHobList() { return &host_boot::gHobs; }
