/*
 * Checks the driver runtime against a fake boot-services table: allocations must be null before
 * the tables are set, zeroed afterwards, balanced by frees, and null when the pool refuses.
 */
#include "driver_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int gAllocations = 0;

EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  if (size > 4096) return EFI_OUT_OF_RESOURCES;
  *buffer = malloc(size);
  memset(*buffer, 0xA5, size);  // the runtime must clear it
  ++gAllocations;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeFreePool(VOID *buffer) {
  free(buffer);
  --gAllocations;
  return EFI_SUCCESS;
}

struct Widget : PoolAllocated {
  int value;
  char tail[60];
};

TEST(DriverRuntime, AllocationsComeZeroedFromThePoolAndFailSoftly) {
  DriverRuntimeInit(nullptr, nullptr);
  EXPECT_EQ(RuntimeAllocZeroed(16), nullptr) << "no tables, no memory";

  EFI_BOOT_SERVICES bs{};
  bs.AllocatePool = FakeAllocatePool;
  bs.FreePool = FakeFreePool;
  EFI_SYSTEM_TABLE st{};
  st.BootServices = &bs;
  DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &st);
  EXPECT_EQ(gBS, &bs);

  Widget *w = new Widget;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, 0);
  EXPECT_EQ(w->tail[59], 0);
  EXPECT_EQ(gAllocations, 1);
  delete w;
  EXPECT_EQ(gAllocations, 0);

  // 8192 is over the fake pool's 4096-byte limit, so the refusal has to come back as a null
  // pointer.
  EXPECT_EQ(RuntimeAllocZeroed(8192), nullptr);
  RuntimeFree(nullptr);
  // The tables are locals, so the runtime must drop them before they go out of scope.
  DriverRuntimeInit(nullptr, nullptr);
}

}  // namespace
