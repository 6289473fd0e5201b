// The board services on the simulated board: the host firmware, the board
// with its forms, hardware and boot-time drivers, and the setup driver
// started on them; setup entered as the graphical setup's entry does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board_sim.h"
#include "setup_utility_protocol.h"
#include "uefi/uefi.h"

namespace board_test {

using Bytes = std::vector<uint8_t>;

inline constexpr EFI_GUID kSetupGuid = BOARD_SETUP_VARIABLE_GUID;

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the firmware, the board and the setup driver.
  void Boot(const BoardSimOptions &options = BoardSimOptions());
  // Parses the forms, loads the cache, then raises HOOK_SETUP_STARTING and
  // HOOK_SETUP_STARTING_LATE once, as the graphical setup's first entry.
  void EnterSetup();
  SETUP_UTILITY_PROTOCOL *Utility();
  // A cached variable through the protocol (a pointer into the cache).
  uint8_t *Cached(const char16_t *name, const EFI_GUID &guid = kSetupGuid, uint64_t *size = nullptr);
  // A variable as storage holds it; empty when there is none.
  Bytes Stored(const char16_t *name, const EFI_GUID &guid = kSetupGuid);
  void Store(const char16_t *name, const EFI_GUID &guid, const Bytes &value, UINT32 attributes = 7);
  // The variable index of a name in the engine's list (-1: none).
  int IndexOf(const char16_t *name, const EFI_GUID &guid = kSetupGuid);

  std::string dir_;
};

// The fan chip's writes since the log was last cleared, as (bank, register,
// value) triples.
struct ChipWrite {
  uint8_t bank, reg, value;
  bool operator==(const ChipWrite &o) const { return bank == o.bank && reg == o.reg && value == o.value; }
};
std::vector<ChipWrite> ChipWrites();
std::ostream &operator<<(std::ostream &out, const ChipWrite &w);

// A UCS-2 text as UTF-8 (non-ASCII as '?'), for comparisons.
std::string Narrow(const CHAR16 *text);

}  // namespace board_test
