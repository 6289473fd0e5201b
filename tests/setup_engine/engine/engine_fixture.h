// The engine on the host firmware, as the firmware would run it: our
// driver's file in a firmware volume with the setup-data blob as its
// freeform section, loaded with LoadImage and started with StartImage; a
// board driver that registers the all_questions form set with its device
// path and a Config Access that keeps its buffer varstore in a variable; a
// variable store file that survives a restart of the firmware.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blob_builder.h"
#include "setup_engine.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/uefi.h"

namespace engine_test {

// Form set and varstore GUID of tests/forms/all_questions.ifr.
inline constexpr EFI_GUID kFormSetGuid =
    EFI_GUID_INIT(0x5E4C8F3A, 0x2B1D, 0x4A6E, 0x9C, 0x70, 0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6A);
// Its name/value varstore's GUID.
inline constexpr EFI_GUID kNameValueGuid =
    EFI_GUID_INIT(0x5E4C8F3A, 0x2B1D, 0x4A6E, 0x9C, 0x70, 0x1F, 0x2E, 0x3D, 0x4C, 0x5B, 0x6B);
// Vendor GUID of the blob's own fixed variables.
inline constexpr EFI_GUID kEngineVarGuid =
    EFI_GUID_INIT(0x1D3A5C7E, 0x9B2F, 0x4E61, 0x8A, 0x0C, 0x3B, 0x5D, 0x7F, 0x91, 0xA2, 0xC4);
inline constexpr EFI_GUID kGlobalGuid =
    EFI_GUID_INIT(0x8BE4DF61, 0x93CA, 0x11D2, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C);
inline constexpr EFI_GUID kOwnFormSetGuid =
    EFI_GUID_INIT(0x2A4C6E80, 0x1B3D, 0x4F57, 0x91, 0xA3, 0xB5, 0xC7, 0xD9, 0xEB, 0xFD, 0x02);
inline constexpr EFI_GUID kDriverFileGuid =
    EFI_GUID_INIT(0x6C8EA0B2, 0x3D5F, 0x4871, 0x93, 0xB5, 0xC7, 0xD9, 0xEB, 0xFD, 0x0F, 0x21);

// The blob's variable list: 0 the board's "Setup" buffer varstore (the
// form set's own), then the engine's fixed indexes up to 30, so that the
// parsed form set's other varstores come after them.
std::vector<VariableSpec> StandardVariables();

// The board driver's Config Access for the "Setup" buffer varstore of the
// form set; its bytes live in the UEFI variable "Setup" of the form set's
// GUID, so they persist like a real driver's. A name/value varstore's
// values routed to it are kept the same way, one variable per name.
struct BoardDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  EFI_HANDLE handle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  bool failRoute = false;
  int routeCalls = 0;
  // The name the buffer varstore is answered under (empty: the form's);
  // requests under another are refused, and its whole configuration names
  // it so.
  std::u16string answersAs;
  // Extraction of the buffer varstore is refused until a route stored it
  // (a driver that never had the store).
  bool neverStored = false;
};
extern BoardDriver gBoard;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the firmware over the store file, the board and our driver's
  // volume with `blob` (the standard one when empty); no engine yet.
  void BootFirmware(const Bytes &blob = Bytes(), bool withBoard = true);
  // LoadImage and StartImage of our driver; its status.
  EFI_STATUS StartDriver();
  // BootFirmware + StartDriver + InitSetupData, asserting success.
  void BootToSetup(const Bytes &blob = Bytes());
  // Ends the engine and the firmware, keeping the store file.
  void PowerOff();

  // A variable from the store (empty when missing).
  static Bytes StoredVariable(const std::u16string &name, const EFI_GUID &guid);
  static EFI_STATUS StoreVariable(const std::u16string &name, const EFI_GUID &guid, const Bytes &value,
                                  uint32_t attributes = 7);
  // The variable index the parsed forms gave a varstore name.
  static uint32_t IndexOf(const std::u16string &name, const EFI_GUID &guid);
  static Bytes Cached(uint32_t index);

  std::string storePath_;
  bool firmwareUp_ = false;
};

}  // namespace engine_test
