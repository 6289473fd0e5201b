// Boot-services pool: every block carries a header with a magic word and its
// size, and a registry of live blocks lets FreePool refuse a pointer that did
// not come from the pool without ever reading memory around it.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

constexpr uint64_t kPoolMagic = 0x4C4F4F5048545348ULL;  // "HSTHPOOL"
constexpr UINTN kMaxPoolBlock = 1ULL << 30;

// 32 bytes, so the caller's data keeps malloc's 16-byte alignment.
struct PoolHeader {
  uint64_t magic;
  uint64_t size;
  uint32_t type;
  uint32_t serial;      // allocation order, for reports of what is left
  uint64_t magicCheck;  // ~magic: a block overwritten from below fails both
};
static_assert(sizeof(PoolHeader) == 32, "pool header keeps 16-byte alignment");

struct PoolState {
  std::unordered_set<void *> live;  // caller pointers
  uint64_t bytes = 0;
  uint64_t leakedAtStop = 0;
  uint64_t leakedBytesAtStop = 0;
  int64_t failAfter = -1;
  uint32_t serial = 0;
};
PoolState gPool;

PoolHeader *HeaderOf(void *buffer) { return reinterpret_cast<PoolHeader *>(static_cast<uint8_t *>(buffer) - sizeof(PoolHeader)); }

// Pool types a caller may ask for: the defined data types, not free memory,
// and the OEM / OS ranges above 0x70000000.
bool PoolTypeIsValid(UINT32 type) {
  if (type >= 0x70000000u) return true;
  return type < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory;
}

}  // namespace

// Allocates `size` bytes of pool of `type` into *buffer.
// Returns EFI_INVALID_PARAMETER for a null buffer or a bad type, and
// EFI_OUT_OF_RESOURCES when the block is too large or injection says so.
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  if (buffer == nullptr || !PoolTypeIsValid(type)) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  if (size > kMaxPoolBlock) return EFI_OUT_OF_RESOURCES;
  if (gPool.failAfter >= 0 && gPool.failAfter-- == 0) return EFI_OUT_OF_RESOURCES;
  auto *header = static_cast<PoolHeader *>(malloc(sizeof(PoolHeader) + size));
  if (header == nullptr) return EFI_OUT_OF_RESOURCES;
  header->magic = kPoolMagic;
  header->size = size;
  header->type = type;
  header->serial = ++gPool.serial;
  header->magicCheck = ~kPoolMagic;
  void *data = header + 1;
  gPool.live.insert(data);
  gPool.bytes += size;
  *buffer = data;
  return EFI_SUCCESS;
}

// Returns a block to the pool; a null pointer is EFI_INVALID_PARAMETER. A
// pointer the pool does not know (never allocated, or freed already) or a
// block whose header was overwritten would corrupt a real pool: the run
// ends, naming the pointer.
EFI_STATUS EFIAPI FreePool(VOID *buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  auto found = gPool.live.find(buffer);
  if (found == gPool.live.end()) {
    HostEndRun("FreePool(%p): not a live pool allocation (never allocated, or freed already)", buffer);
  }
  PoolHeader *header = HeaderOf(buffer);
  if (header->magic != kPoolMagic || header->magicCheck != ~kPoolMagic) {
    HostEndRun("FreePool(%p): the block's header was overwritten (a write before the buffer)", buffer);
  }
  gPool.live.erase(found);
  gPool.bytes -= header->size;
  header->magic = 0;
  free(header);
  return EFI_SUCCESS;
}

// A pool buffer for data the firmware hands to a caller; null on failure.
void *CallerPoolAllocate(size_t size) {
  VOID *buffer = nullptr;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, size, &buffer))) return nullptr;
  return buffer;
}

// Clears the accounting for a new run.
void PoolStart() {
  gPool.live.clear();
  gPool.bytes = 0;
  gPool.leakedAtStop = 0;
  gPool.leakedBytesAtStop = 0;
  gPool.failAfter = -1;
  gPool.serial = 0;
}

// Frees every block still allocated and remembers how many there were.
void PoolStop() {
  gPool.leakedAtStop = gPool.live.size();
  gPool.leakedBytesAtStop = gPool.bytes;
  if (gPool.leakedAtStop != 0 && Config().reportPoolAtStop) {
    fprintf(stderr, "host pool: %llu block(s), %llu byte(s) still allocated at stop\n",
            static_cast<unsigned long long>(gPool.leakedAtStop), static_cast<unsigned long long>(gPool.bytes));
  }
  for (void *data : gPool.live) free(HeaderOf(data));
  gPool.live.clear();
  gPool.bytes = 0;
  gPool.failAfter = -1;
}

}  // namespace host_boot

uint64_t HostPoolAllocationCount() { return host_boot::gPool.live.size(); }
uint64_t HostPoolBytesInUse() { return host_boot::gPool.bytes; }
uint64_t HostPoolLeakedAtStop() { return host_boot::gPool.leakedAtStop; }
uint64_t HostPoolLeakedBytesAtStop() { return host_boot::gPool.leakedBytesAtStop; }
void HostPoolFailAfter(int64_t allocations) { host_boot::gPool.failAfter = allocations < 0 ? -1 : allocations; }
bool HostPoolFailPending() { return host_boot::gPool.failAfter >= 0; }

std::vector<HostPoolBlock> HostPoolBlocks() {
  std::vector<HostPoolBlock> blocks;
  for (void *data : host_boot::gPool.live) {
    const host_boot::PoolHeader *header = host_boot::HeaderOf(data);
    blocks.push_back({data, header->size, header->serial});
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const HostPoolBlock &a, const HostPoolBlock &b) { return a.serial < b.serial; });
  return blocks;
}
