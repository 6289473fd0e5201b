// Pool memory for the graphics tests: a fake system table whose AllocatePool
// and FreePool go to malloc, counting live blocks and bytes so tests can
// assert that an operation leaks nothing, and able to refuse allocations to
// exercise out-of-memory paths. Including this header installs it for the
// whole test program (a GoogleTest environment set up before any test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver_runtime.h"

namespace gfx_test {

class TestPool : public ::testing::Environment {
 public:
  // Live allocations and bytes.
  static int64_t Blocks() { return blocks_; }
  static int64_t Bytes() { return bytes_; }
  // After `count` more successful allocations every request fails, until
  // AllowAll(); -1 (the default) never fails.
  static void FailAfter(int64_t count) { failAfter_ = count; }
  static void AllowAll() { failAfter_ = -1; }

  void SetUp() override {
    bootServices_ = EFI_BOOT_SERVICES{};
    bootServices_.AllocatePool = Allocate;
    bootServices_.FreePool = Free;
    systemTable_ = EFI_SYSTEM_TABLE{};
    systemTable_.BootServices = &bootServices_;
    DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &systemTable_);
  }

 private:
  // Each block carries its size in a 16-byte header so frees can count bytes.
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
    if (buffer == nullptr) return EFI_INVALID_PARAMETER;
    if (failAfter_ == 0) return EFI_OUT_OF_RESOURCES;
    uint8_t *block = static_cast<uint8_t *>(malloc(size + 16));
    if (block == nullptr) return EFI_OUT_OF_RESOURCES;
    if (failAfter_ > 0) --failAfter_;
    memcpy(block, &size, sizeof(size));
    memset(block + 16, 0xA5, size);  // callers must not rely on the pool zeroing
    ++blocks_;
    bytes_ += int64_t(size);
    *buffer = block + 16;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Free(VOID *buffer) {
    if (buffer == nullptr) return EFI_INVALID_PARAMETER;
    uint8_t *block = static_cast<uint8_t *>(buffer) - 16;
    UINTN size;
    memcpy(&size, block, sizeof(size));
    --blocks_;
    bytes_ -= int64_t(size);
    free(block);
    return EFI_SUCCESS;
  }

  static inline int64_t blocks_ = 0;
  static inline int64_t bytes_ = 0;
  static inline int64_t failAfter_ = -1;
  static inline EFI_BOOT_SERVICES bootServices_{};
  static inline EFI_SYSTEM_TABLE systemTable_{};
};

inline ::testing::Environment *const kTestPoolEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestPool);

// Checks that the blocks live at construction are the ones live at the end
// of the scope.
class LeakCheck {
 public:
  LeakCheck() : blocks_(TestPool::Blocks()) {}
  ~LeakCheck() { EXPECT_EQ(TestPool::Blocks(), blocks_) << "pool blocks leaked"; }

 private:
  int64_t blocks_;
};

}  // namespace gfx_test
