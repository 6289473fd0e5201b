// calloc and free of the firmware's C runtime, which Mbed TLS allocates its
// digest contexts through: zeroed pool memory, and a count times size that
// does not fit is refused before anything is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "uefi_host/boot/host_boot.h"
#include "uefi_host/host_firmware.h"

extern "C" {
void *crt_calloc(size_t count, size_t size);
void crt_free(void *memory);
}

namespace {

class CrtPoolMemory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    blocks_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    EXPECT_EQ(HostPoolAllocationCount(), blocks_) << "every block went back to the pool";
    HostFirmwareStop();
  }
  uint64_t blocks_ = 0;
};

TEST_F(CrtPoolMemory, GivesZeroedPoolMemoryAndTakesItBack) {
  uint64_t before = HostPoolBytesInUse();
  auto *block = static_cast<uint8_t *>(crt_calloc(7, 13));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HostPoolBytesInUse() - before, 7u * 13u);
  for (size_t i = 0; i < 7 * 13; i++) ASSERT_EQ(block[i], 0) << i;
  memset(block, 0xA5, 7 * 13);
  crt_free(block);
  EXPECT_EQ(HostPoolBytesInUse(), before);
  crt_free(nullptr);
}

// Products past size_t would wrap into a small block that the caller then
// overruns; zero is refused as well, since no caller may use its block.
TEST_F(CrtPoolMemory, RefusesWhatDoesNotFitAndNothing) {
  const struct {
    size_t count, size;
  } kCases[] = {
      {SIZE_MAX, 2},
      {2, SIZE_MAX},
      {SIZE_MAX / 16 + 1, 16},
      {SIZE_MAX / 2 + 2, 2},  // wraps to 2
      {0, 16},
      {16, 0},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(crt_calloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
    EXPECT_EQ(HostPoolAllocationCount(), blocks_) << c.count << " x " << c.size;
  }
}

// An empty pool gives null, never a block.
TEST_F(CrtPoolMemory, EmptyPoolGivesNull) {
  HostPoolFailAfter(0);
  EXPECT_EQ(crt_calloc(1, 64), nullptr);
  HostPoolFailAfter(-1);
}

}  // namespace
