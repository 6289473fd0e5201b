// The TPM page's bytes of the cached "Setup": the TPM driver's bytes at
// their offsets, the no-TPM flag and the "PCRBitmap" flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_calls.h"
#include "board_registration.h"
#include "board_secure_boot.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "secure_boot_state.h"
#include "setup_engine.h"

namespace {

using board_secure_boot::Bytes;

// Checks which bytes CopyPcrBitmapToSetup writes into the cached "Setup", without starting the
// engine. The fixture builds a one-entry variable cache by hand and installs a board whose look-up
// returns pointers into that entry, so the copy lands in the buffer the tests read. Each test
// installs a simulated TPM or leaves it out, runs the copy and compares the buffer with its fill
// value.
constexpr size_t kSetupSize = 454;

// The board's cached-variable look-up over a cache without forms: "Setup"
// is entry 0.
EFI_STATUS SetupAtEntryZero(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size) {
  if (std::u16string(name) != u"Setup" || !(*guid == SETUP_VARIABLE_GUID)) return EFI_NOT_FOUND;
  *data = gVariableCache[0].Buffer;
  *size = gVariableCache[0].Size;
  return EFI_SUCCESS;
}
const BOARD_OPERATIONS kCacheOnlyBoard = {SetupAtEntryZero, nullptr, nullptr, nullptr};

class TpmSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
  // Static, like Stop, and apart from SetUp so that a test can restart everything between its
  // cases.
  static void Start() {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    // The working cache with "Setup" at index 0, as the engine keeps it.
    gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(RuntimeAllocZeroed(sizeof(VARIABLE_CACHE_ENTRY)));
    ASSERT_NE(gVariableCache, nullptr);
    gVariableCache[0].Buffer = static_cast<UINT8 *>(RuntimeAllocZeroed(kSetupSize));
    gVariableCache[0].Size = kSetupSize;
    gVariableCacheEntries = 1;
    // A fill that is neither 0, 1 nor one of the TPM pattern bytes, so that a byte nobody wrote
    // can be told from one written as 0.
    memset(gVariableCache[0].Buffer, 0xEE, kSetupSize);
    SetBoardOperations(&kCacheOnlyBoard);
  }
  // The buffers came from the running firmware's allocator, so they are freed before it stops.
  static void Stop() {
    SetBoardOperations(&gBoardOperations);
    RuntimeFree(gVariableCache[0].Buffer);
    RuntimeFree(gVariableCache);
    gVariableCache = nullptr;
    gVariableCacheEntries = 0;
    HostFirmwareStop();
  }
  static Bytes SetupBytes() { return Bytes(gVariableCache[0].Buffer, gVariableCache[0].Buffer + gVariableCache[0].Size); }
  static void SetPcrBitmap(const Bytes &value) {
    EFI_GUID guid = PCR_BITMAP_VARIABLE_GUID;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PCRBitmap"), &guid, 7, value.size(),
                               const_cast<uint8_t *>(value.data())),
              EFI_SUCCESS);
  }
};

// Bytes 0 to 23 hold 0xA0 plus their index, so a copied value names its source: 0xB3 in "Setup"
// came from byte 19. Byte 24 carries the flags.
Bytes TpmBytes(uint8_t flags) {
  Bytes b(25);
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(0xA0 + i);
  b[24] = flags;
  return b;
}

TEST_F(TpmSettingsTest, CopiesTheTpmBytesAndFlags) {
  ASSERT_NE(board_secure_boot::InstallTpm(TpmBytes(0x1B), 0xFF), nullptr);
  // The bits stay in place when they are spread over bytes 28 to 32: 0x15 gives 0x01, 0, 0x04, 0,
  // 0x10. The second byte, 0xFF, must have no effect.
  SetPcrBitmap({0x15, 0xFF});
  gVariableCache[0].Buffer[40] = 1;
  EXPECT_EQ(CopyPcrBitmapToSetup(0, 0), EFI_SUCCESS);
  const Bytes setup = SetupBytes();
  const struct {
    size_t offset;
    uint8_t value;
  } expected[] = {
      {9, 0xA4},  {10, 0xA9}, {11, 0xAA}, {12, 0xAB}, {14, 0xAC}, {15, 0xAD}, {16, 0xA8}, {17, 0xA3},
      {19, 0xAE}, {20, 0xB3}, {25, 0xB7}, {18, 1},    {28, 0x01}, {29, 0},    {30, 0x04}, {31, 0},
      {32, 0x10}, {33, 0x01}, {34, 0x02}, {35, 0},    {36, 0x08}, {37, 1},
  };
  // The expected buffer starts as the fill and takes only the listed bytes, so a stray write
  // anywhere in the 454 bytes fails the comparison.
  Bytes untouched = Bytes(kSetupSize, 0xEE);
  untouched[40] = 1;
  for (const auto &e : expected) {
    EXPECT_EQ(setup[e.offset], e.value) << "Setup byte " << e.offset;
    untouched[e.offset] = e.value;
  }
  EXPECT_EQ(setup, untouched) << "only the TPM page's bytes change";
}

// Byte 18 is 1 only when a TPM is expected and none answers; without
// "PCRBitmap" its bytes are 0.
TEST_F(TpmSettingsTest, NoTpmFlagAndAbsentPcrBitmap) {
  const struct {
    uint8_t expected40;
    uint8_t accessRegister;
    uint8_t flag;
  } cases[] = {{1, 0xFF, 1}, {1, 0x81, 0}, {0, 0xFF, 0}, {0, 0x81, 0}};
  for (const auto &c : cases) {
    Stop();
    Start();
    ASSERT_NE(board_secure_boot::InstallTpm(TpmBytes(0), c.accessRegister), nullptr);
    gVariableCache[0].Buffer[40] = c.expected40;
    EXPECT_EQ(CopyPcrBitmapToSetup(0, 0), EFI_SUCCESS);
    EXPECT_EQ(gVariableCache[0].Buffer[18], c.flag) << int(c.expected40) << " " << int(c.accessRegister);
    for (size_t offset = 28; offset <= 32; offset++) EXPECT_EQ(gVariableCache[0].Buffer[offset], 0) << offset;
  }
}

// Without the TPM driver's protocol nothing changes.
TEST_F(TpmSettingsTest, WithoutTheTpmProtocolNothingChanges) {
  // "PCRBitmap" is present, yet its flags must not be copied either: the missing protocol ends the
  // call before any write.
  SetPcrBitmap({0x1F});
  EXPECT_EQ(CopyPcrBitmapToSetup(0, 0), EFI_NOT_FOUND);
  EXPECT_EQ(SetupBytes(), Bytes(kSetupSize, 0xEE));
}

}  // namespace
