// Pool accounting and its defences, pages, and the memory map.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot_fixture.h"

namespace {

// Exercises the pool and page services through bs and compares them with the host's own counts of
// blocks, bytes and pages. Misuse that ends the run is tried inside EXPECT_DEATH, which executes
// the call in a child process. Blocks in the test itself therefore stay live and must still be
// freed afterwards. The host's settings for a failing allocation and for the end hook are shared
// state, so a test that changes them uses them up or resets them.
TEST_F(BootTest, PoolAccountingFollowsAllocationsAndFrees) {
  VOID *a = nullptr, *b = nullptr, *empty = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 100, &a), EFI_SUCCESS);
  ASSERT_EQ(bs->AllocatePool(EfiLoaderData, 28, &b), EFI_SUCCESS);
  // A request for zero bytes still yields a block that counts and has to be freed.
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 0, &empty), EFI_SUCCESS);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(HostPoolAllocationCount(), 3u);
  // The count is of requested bytes, 100 + 28 + 0 = 128, without headers or rounding.
  EXPECT_EQ(HostPoolBytesInUse(), 128u);
  memset(a, 0x5A, 100);  // the whole block is usable
  EXPECT_EQ(bs->FreePool(a), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(b), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(empty), EFI_SUCCESS);
  EXPECT_EQ(HostPoolAllocationCount(), 0u);
  EXPECT_EQ(HostPoolBytesInUse(), 0u);
}

// A pointer that is not a live pool block would corrupt a real pool: the
// run ends, naming it. A null pointer is only refused.
TEST_F(BootTest, FreePoolOfAnythingButALivePoolBlockEndsTheRun) {
  EXPECT_EQ(bs->FreePool(nullptr), EFI_INVALID_PARAMETER);
  VOID *block = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 64, &block), EFI_SUCCESS);
  int onStack = 0;
  // This is a valid heap block, but not one that AllocatePool handed out.
  void *fromMalloc = malloc(64);
  struct Case {
    const char *what;
    VOID *pointer;
  } cases[] = {
      {"stack", &onStack},
      {"malloc", fromMalloc},
      {"inside a pool block", static_cast<UINT8 *>(block) + 16},
      {"non-canonical", reinterpret_cast<VOID *>(0xDEAD000000000000ULL)},
  };
  for (const Case &c : cases) {
    char pattern[96];
    // The parentheses are escaped because the pattern is a regular expression, and the pointer is
    // printed so that the message must name the very one passed in.
    snprintf(pattern, sizeof(pattern), "FreePool\\(%p\\): not a live pool allocation", c.pointer);
    EXPECT_DEATH(bs->FreePool(c.pointer), pattern) << c.what;
  }
  // The child processes above did not touch this process's block, so it is still live and its
  // first free succeeds.
  EXPECT_EQ(bs->FreePool(block), EFI_SUCCESS);
  EXPECT_DEATH(bs->FreePool(block), "not a live pool allocation \\(never allocated, or freed already\\)")
      << "second free";
  free(fromMalloc);
}

TEST_F(BootTest, AWriteBeforeAPoolBlockEndsTheRunAtFree) {
  VOID *block = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 32, &block), EFI_SUCCESS);
  UINT8 saved[8];
  // Keeps the real header bytes, because the damage below is done in this process too and must be
  // undone before the proper free.
  memcpy(saved, static_cast<UINT8 *>(block) - 8, 8);
  memset(static_cast<UINT8 *>(block) - 8, 0, 8);  // an underrun into the header
  EXPECT_DEATH(bs->FreePool(block), "FreePool\\(0x[0-9a-f]+\\): the block's header was overwritten");
  memcpy(static_cast<UINT8 *>(block) - 8, saved, 8);
  EXPECT_EQ(bs->FreePool(block), EFI_SUCCESS);
}

// The harness's hook sees the message before the run ends.
TEST_F(BootTest, TheEndRunHookSeesTheMessage) {
  // The hook is a lambda without captures, so it can reach only a static string.
  static std::string seen;
  HostSetEndRunHook([](const char *message) {
    seen = message;
    // EXPECT_DEATH matches what the child writes to stderr; a string set in the child would be
    // lost with it.
    fprintf(stderr, "hook saw [%s]\n", seen.c_str());
  });
  EXPECT_DEATH(bs->FreePool(reinterpret_cast<VOID *>(0x1000)), "hook saw \\[FreePool\\(0x1000\\)");
  // Takes the hook out so that it does not run for later tests in the same process.
  HostSetEndRunHook(nullptr);
}

TEST_F(BootTest, AllocatePoolRejectsBadTypesAndCanBeMadeToFail) {
  VOID *block = nullptr;
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  // Covers types that cannot be requested, the first value past the defined ones, and one just
  // below the vendor range that starts at 0x70000000.
  for (UINT32 type : {UINT32{EfiConventionalMemory}, UINT32{EfiPersistentMemory}, UINT32{EfiMaxMemoryType},
                      UINT32{0x6FFFFFFF}}) {
    EXPECT_EQ(bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(type), 8, &block), EFI_INVALID_PARAMETER) << type;
  }
  EXPECT_EQ(bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x80000001u), 8, &block), EFI_SUCCESS) << "OS range";
  EXPECT_EQ(bs->FreePool(block), EFI_SUCCESS);
  // Asks for 1 TiB. The pointer still holds the block freed above, so the null check shows that a
  // failure clears it.
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, UINTN{1} << 40, &block), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(block, nullptr);

  // Lets one allocation through and fails the next; the third succeeds without a reset.
  HostPoolFailAfter(1);
  VOID *first = nullptr, *second = nullptr, *third = nullptr;
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &first), EFI_SUCCESS);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &second), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &third), EFI_SUCCESS) << "fails once";
  EXPECT_EQ(bs->FreePool(first), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(third), EFI_SUCCESS);
}

TEST_F(BootTest, PagesAreAlignedZeroedAndFreedWhole) {
  EFI_PHYSICAL_ADDRESS any = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &any), EFI_SUCCESS);
  EXPECT_EQ(any % 4096, 0u);
  auto *bytes = reinterpret_cast<UINT8 *>(any);
  EXPECT_EQ(bytes[0], 0);
  // The last byte of three pages is at offset 12287, so both ends of the range are seen to be
  // zero.
  EXPECT_EQ(bytes[3 * 4096 - 1], 0);
  bytes[3 * 4096 - 1] = 1;

  // For this allocation type the value is read as the highest address allowed, then replaced by
  // the address given.
  EFI_PHYSICAL_ADDRESS low = 0xFFFFFFFF;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &low), EFI_SUCCESS);
  // The limit applies to the last byte of the page, not just to its start.
  EXPECT_LE(low + 4095, 0xFFFFFFFFull);
  EXPECT_EQ(HostPageAllocationCount(), 2u);

  // None of the three refused frees may change the allocation, which the full free after them
  // confirms.
  EXPECT_EQ(bs->FreePages(any + 1, 3), EFI_INVALID_PARAMETER) << "unaligned";
  EXPECT_EQ(bs->FreePages(any + 4096, 2), EFI_NOT_FOUND) << "not the start of an allocation";
  EXPECT_EQ(bs->FreePages(any, 2), EFI_INVALID_PARAMETER) << "not the whole allocation";
  EXPECT_EQ(bs->FreePages(any, 3), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePages(any, 3), EFI_NOT_FOUND) << "second free";
  EXPECT_EQ(bs->FreePages(low, 1), EFI_SUCCESS);

  EFI_PHYSICAL_ADDRESS out = 0;
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 0, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
  // 0x1234 is not a multiple of 4096, and for a fixed address that gives not found, not an invalid
  // parameter.
  out = 0x1234;
  EXPECT_EQ(bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &out), EFI_NOT_FOUND) << "unaligned address";
}

TEST_F(BootTest, MemoryMapAnswersASizeProbeAndListsPageAllocations) {
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &pages), EFI_SUCCESS);
  UINTN size = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
  EXPECT_GT(size, 0u);
  EXPECT_GE(descriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  EXPECT_EQ(size % descriptorSize, 0u);
  std::vector<UINT8> map(size);
  // A separate variable, because the call may write the needed size back and size is used again
  // below.
  UINTN tooSmall = size - 1;
  EXPECT_EQ(bs->GetMemoryMap(&tooSmall, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &descriptorSize,
                             &version),
            EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &descriptorSize,
                             &version),
            EFI_SUCCESS);
  EXPECT_EQ(version, 1u);
  bool found = false;
  UINT64 conventional = 0;
  // Steps by the size the firmware reports, which may be larger than the structure this code was
  // built with.
  for (UINTN at = 0; at < size; at += descriptorSize) {
    EFI_MEMORY_DESCRIPTOR d;
    memcpy(&d, map.data() + at, sizeof(d));
    if (d.Type == EfiConventionalMemory) conventional += d.NumberOfPages;
    // The allocation must show up as one descriptor with its exact page count and type.
    if (d.PhysicalStart == pages) found = d.NumberOfPages == 2 && d.Type == EfiLoaderData;
  }
  EXPECT_TRUE(found);
  EXPECT_GT(conventional, 0u);
  UINTN oldKey = key;
  ASSERT_EQ(bs->FreePages(pages, 2), EFI_SUCCESS);
  // The size carries over from the call before, so the map after the free has to fit in the same
  // buffer.
  ASSERT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &descriptorSize,
                             &version),
            EFI_SUCCESS);
  EXPECT_NE(key, oldKey) << "the map changed";
  EXPECT_EQ(bs->GetMemoryMap(nullptr, nullptr, &key, &descriptorSize, &version), EFI_INVALID_PARAMETER);
}

}  // namespace
