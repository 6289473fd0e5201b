// Page allocation over anonymous host mappings (page-aligned by nature; the
// low-address flag serves AllocateMaxAddress below 4 GiB), and a small
// plausible memory map for callers that walk it.
#include <sys/mman.h>

#include <cstring>
#include <map>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

constexpr UINT64 kPageSize = 4096;
constexpr UINTN kMaxPages = (1ULL << 30) / kPageSize;
// Larger than the record so that callers must step by DescriptorSize.
constexpr UINTN kDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;
constexpr UINT32 kDescriptorVersion = 1;

struct PageBlock {
  UINTN pages;
  EFI_MEMORY_TYPE type;
};
std::map<EFI_PHYSICAL_ADDRESS, PageBlock> gPages;
UINTN gMapKey = 1;

bool PageTypeIsValid(UINT32 type) {
  if (type >= 0x70000000u) return true;
  return type < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory;
}

// Maps `pages` pages, at `fixed` when non-zero, in the low 2 GiB when `low`.
void *MapPages(UINTN pages, EFI_PHYSICAL_ADDRESS fixed, bool low) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (fixed != 0) flags |= MAP_FIXED_NOREPLACE;
  if (low) flags |= MAP_32BIT;
  void *at = mmap(reinterpret_cast<void *>(fixed), pages * kPageSize, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  if (fixed != 0 && reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at) != fixed) {
    munmap(at, pages * kPageSize);  // an old kernel ignoring the no-replace flag
    return nullptr;
  }
  return at;
}

}  // namespace

// Allocates `pages` zero-filled pages. AllocateAddress uses *memory as the
// address, AllocateMaxAddress as the highest address allowed. Bad arguments
// give EFI_INVALID_PARAMETER; no room gives EFI_NOT_FOUND or
// EFI_OUT_OF_RESOURCES.
EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS *memory) {
  if (memory == nullptr || type >= MaxAllocateType || !PageTypeIsValid(memoryType) || pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (pages > kMaxPages) return EFI_OUT_OF_RESOURCES;
  void *at = nullptr;
  switch (type) {
    case AllocateAnyPages:
      at = MapPages(pages, 0, false);
      break;
    case AllocateMaxAddress:
      at = MapPages(pages, 0, *memory < (1ULL << 32));
      if (at != nullptr && reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at) + pages * kPageSize - 1 > *memory) {
        munmap(at, pages * kPageSize);
        return EFI_NOT_FOUND;
      }
      break;
    case AllocateAddress:
      if (*memory == 0 || (*memory & (kPageSize - 1)) != 0) return EFI_NOT_FOUND;
      at = MapPages(pages, *memory, false);
      if (at == nullptr) return EFI_NOT_FOUND;
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  if (at == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_PHYSICAL_ADDRESS address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at);
  gPages[address] = PageBlock{pages, memoryType};
  ++gMapKey;
  *memory = address;
  return EFI_SUCCESS;
}

// Frees a whole allocation made by AllocatePages. An unaligned address gives
// EFI_INVALID_PARAMETER, an address that starts no allocation EFI_NOT_FOUND,
// and a page count other than the allocated one EFI_INVALID_PARAMETER.
EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if ((memory & (kPageSize - 1)) != 0) return EFI_INVALID_PARAMETER;
  auto found = gPages.find(memory);
  if (found == gPages.end()) return EFI_NOT_FOUND;
  if (found->second.pages != pages) return EFI_INVALID_PARAMETER;
  munmap(reinterpret_cast<void *>(memory), pages * kPageSize);
  gPages.erase(found);
  ++gMapKey;
  return EFI_SUCCESS;
}

// Writes the memory map: a fixed layout of a small PC, followed by one entry
// per page allocation. A buffer too small gives EFI_BUFFER_TOO_SMALL and the
// size needed in *mapSize (the descriptor size is reported either way).
EFI_STATUS EFIAPI GetMemoryMap(UINTN *mapSize, EFI_MEMORY_DESCRIPTOR *map, UINTN *mapKey, UINTN *descriptorSize,
                               UINT32 *descriptorVersion) {
  if (mapSize == nullptr) return EFI_INVALID_PARAMETER;
  struct Region {
    UINT32 type;
    UINT64 start;
    UINT64 pages;
    UINT64 attribute;
  };
  constexpr UINT64 kWb = 0x8;  // EFI_MEMORY_WB
  static const Region kFixed[] = {
      {EfiBootServicesCode, 0x0, 0x1, kWb},
      {EfiConventionalMemory, 0x1000, 0x9F, kWb},
      {EfiReservedMemoryType, 0xA0000, 0x60, 0},
      {EfiConventionalMemory, 0x100000, 0x7E00, kWb},
      {EfiBootServicesData, 0x7F00000, 0x80, kWb},
      {EfiRuntimeServicesData, 0x7F80000, 0x40, kWb | 0x8000000000000000ULL},
      {EfiACPIReclaimMemory, 0x7FC0000, 0x20, kWb},
      {EfiACPIMemoryNVS, 0x7FE0000, 0x20, kWb},
      {EfiMemoryMappedIO, 0xFEC00000, 0x1400, 0x1},
  };
  constexpr size_t kFixedCount = sizeof(kFixed) / sizeof(kFixed[0]);
  UINTN needed = (kFixedCount + gPages.size()) * kDescriptorSize;
  if (descriptorSize != nullptr) *descriptorSize = kDescriptorSize;
  if (descriptorVersion != nullptr) *descriptorVersion = kDescriptorVersion;
  if (*mapSize < needed) {
    *mapSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (map == nullptr) return EFI_INVALID_PARAMETER;
  memset(map, 0, needed);
  auto *out = reinterpret_cast<uint8_t *>(map);
  auto put = [&out](UINT32 type, UINT64 start, UINT64 pages, UINT64 attribute) {
    EFI_MEMORY_DESCRIPTOR d{};
    d.Type = type;
    d.PhysicalStart = start;
    d.VirtualStart = 0;
    d.NumberOfPages = pages;
    d.Attribute = attribute;
    memcpy(out, &d, sizeof(d));
    out += kDescriptorSize;
  };
  for (const Region &r : kFixed) put(r.type, r.start, r.pages, r.attribute);
  for (const auto &[address, block] : gPages) put(block.type, address, block.pages, kWb);
  *mapSize = needed;
  if (mapKey != nullptr) *mapKey = gMapKey;
  return EFI_SUCCESS;
}

UINTN MemoryMapKey() { return gMapKey; }

// Unmaps every page allocation left at stop.
void PagesStop() {
  for (const auto &[address, block] : gPages) munmap(reinterpret_cast<void *>(address), block.pages * kPageSize);
  gPages.clear();
  gMapKey = 1;
}

}  // namespace host_boot

uint64_t HostPageAllocationCount() { return host_boot::gPages.size(); }
