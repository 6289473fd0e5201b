// See board_fixture.h.
#include "board_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "driver_runtime.h"
#include "form_tables.h"
#include "hooks.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_string_package.h"
#include "startup.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace board_test {

// Runs each test on a host firmware whose variables live in a fresh temporary directory. Boot
// starts the firmware, the form support, the simulated board and the setup driver in that order;
// EnterSetup then works on what they set up, so it comes second. Cached reads through the setup
// utility protocol, while Stored and Store use the runtime services directly, which lets a test
// tell pending changes from saved ones.
void BoardTest::SetUp() {
  char pattern[] = "/tmp/board-services-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
}

void BoardTest::TearDown() {
  if (HostFirmwareRunning()) {
    ReleaseSetupEngine();
    HostFirmwareStop();
  }
  std::filesystem::remove_all(dir_);
}

void BoardTest::Boot(const BoardSimOptions &options) {
  // A test may boot more than once. The old engine and firmware go first, but dir_ stays, so the
  // next firmware gets the same variable store path.
  if (HostFirmwareRunning()) {
    ReleaseSetupEngine();
    HostFirmwareStop();
  }
  HostFirmwareConfig config;
  config.variableStorePath = dir_ + "/variables.bin";
  ASSERT_NE(HostFirmwareStart(config), nullptr);
  ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
  std::string why;
  ASSERT_TRUE(BoardSimStart(options, &why)) << why;
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize, &image),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
}

void BoardTest::EnterSetup() {
  // ASSERT leaves only this function, so after a failed parse the hooks are not raised, yet the
  // calling test runs on.
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  CallHook(HOOK_SETUP_STARTING, nullptr);
  CallHook(HOOK_SETUP_STARTING_LATE, nullptr);
}

SETUP_UTILITY_PROTOCOL *BoardTest::Utility() {
  SETUP_UTILITY_PROTOCOL *utility = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&SETUP_UTILITY_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&utility)))) {
    return nullptr;
  }
  return utility;
}

uint8_t *BoardTest::Cached(const char16_t *name, const EFI_GUID &guid, uint64_t *size) {
  SETUP_UTILITY_PROTOCOL *utility = Utility();
  if (utility == nullptr) return nullptr;
  VOID *data = nullptr;
  UINT64 found = 0;
  if (EFI_ERROR(utility->FindCachedVariable(name, &guid, &data, &found))) return nullptr;
  if (size != nullptr) *size = found;
  return static_cast<uint8_t *>(data);
}

Bytes BoardTest::Stored(const char16_t *name, const EFI_GUID &guid) {
  // The call shrinks size to the real length. A variable over 4096 bytes fails as too small a
  // buffer and comes back empty, just like an absent one.
  Bytes data(4096);
  UINTN size = data.size();
  EFI_GUID copy = guid;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(name), &copy, nullptr, &size, data.data()))) return {};
  data.resize(size);
  return data;
}

void BoardTest::Store(const char16_t *name, const EFI_GUID &guid, const Bytes &value, UINT32 attributes) {
  EFI_GUID copy = guid;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(name), &copy, attributes, value.size(),
                             const_cast<uint8_t *>(value.data())),
            EFI_SUCCESS);
}

int BoardTest::IndexOf(const char16_t *name, const EFI_GUID &guid) {
  for (UINT32 i = 0; i < FinishedVariableCount(); i++) {
    const VARIABLE_INFO *v = GetVariableRecord(i);
    // The name alone is not enough: the same name may exist under another GUID.
    if (v != nullptr && v->Guid == guid && std::u16string(VariableName(v)) == name) return static_cast<int>(i);
  }
  return -1;
}

std::vector<ChipWrite> ChipWrites() {
  std::vector<ChipWrite> writes;
  for (const BoardFanChipAccess &a : BoardFanChipLog()) {
    if (a.write) writes.push_back({a.bank, a.reg, a.value});
  }
  return writes;
}

std::ostream &operator<<(std::ostream &out, const ChipWrite &w) {
  char text[32];
  snprintf(text, sizeof(text), "(%u, 0x%02X, 0x%02X)", w.bank, w.reg, w.value);
  return out << text;
}

std::string Narrow(const CHAR16 *text) {
  std::string out;
  // Works per 16-bit unit, so a surrogate pair gives two question marks; a null text gives an
  // empty string.
  for (; text != nullptr && *text != 0; text++) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

}  // namespace board_test
