// The simulated board with the setup driver started on it, its consoles and
// input, and a boot manager that calls the post flow: launches are recorded
// and end the run as an operating system that shuts down; setup is a
// session that the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_sim.h"
#include "post_flow.h"
#include "uefi/uefi.h"

namespace post_flow_test {

using Bytes = std::vector<uint8_t>;

inline constexpr EFI_GUID kGlobalGuid = EFI_GLOBAL_VARIABLE_GUID;

// What ended a run.
enum class RunEnd { kReturned, kBooted, kReset };

class PostFlowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host firmware, HII, the board (with `board`), the driver started, the
  // consoles and the board's input.
  void Boot(const BoardSimOptions &board = BoardSimOptions());
  // Variables to set before the driver starts (BootFlow, OsIndications).
  std::vector<std::function<void()>> beforeDriver_;

  // A Boot#### option; without a path, one that runs a host boot image of
  // its own, whose run is recorded in launches_. `category` goes into its
  // attributes (LOAD_OPTION_CATEGORY_APP for an application).
  static void AddBootOption(UINT16 number, bool active, const std::u16string &name, const Bytes &path = Bytes(),
                            UINT32 category = 0);
  static void SetOrder(const std::vector<UINT16> &order);
  static void SetBootNext(UINT16 number);
  static void SetTimeout(UINT16 seconds);
  static void SetFlow(UINT32 flow);
  static Bytes Stored(const std::u16string &name, const EFI_GUID &guid);
  static EFI_STATUS Store(const std::u16string &name, const EFI_GUID &guid, const Bytes &value, UINT32 attributes = 7);
  // A key typed `after` (100 ns units) of virtual time from now.
  void KeyAfter(uint64_t after, uint16_t scanCode, char16_t unicodeChar = 0);

  // Calls the post manager's RunPostFlow until it returns or the run ends.
  RunEnd Run(EFI_STATUS *returned = nullptr);

  // Launches in order (the BootCurrent each image saw); an image of an
  // option in `failing_` returns to the firmware, any other boots (the run
  // ends).
  std::vector<UINT16> launches_;
  std::vector<UINT16> failing_;
  // What an option's image does while it runs (before it returns or boots).
  std::function<void(UINT16)> whileLaunched_;
  // Setup sessions: the post state each one saw and the start page; each
  // session ends with a reset unless `setupReturns_` lets it return.
  std::vector<UINT8> setupStates_;
  std::vector<UINT32> setupStartPages_;
  int setupReturns_ = 0;
  std::function<void()> inSetup_;

 public:
  static EFI_STATUS LaunchOf(UINT16 number);

 private:
  static EFI_STATUS SetupSession();
  std::vector<EFI_EVENT> keyTimers_;
};

}  // namespace post_flow_test
