// A host driver standing in for the OVMF drivers whose forms use buffer
// varstores: one driver handle per package list, with a vendor device path
// of its own and a Config Access that keeps the bytes of each buffer
// varstore the list's forms declare. Requests reach it only through config
// routing's PATH match, as a real driver's would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/protocols/hii_config_access.h"
#include "uefi/uefi.h"

namespace storage_test {

using Bytes = std::vector<uint8_t>;

struct OvmfVarStore {
  EFI_GUID guid;
  std::u16string name;
  uint16_t id;
  Bytes bytes;  // the driver's own copy
};

struct OvmfDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;  // first: the protocol is the driver
  std::string file;
  EFI_HANDLE handle = nullptr;
  EFI_HII_HANDLE hiiHandle = nullptr;
  std::vector<OvmfVarStore> stores;
  std::vector<Bytes> formsPackages;
  // Failure injection: the status ExtractConfig / RouteConfig return, and a
  // malformed answer text to give instead of the real one.
  EFI_STATUS failExtract = EFI_SUCCESS;
  EFI_STATUS failRoute = EFI_SUCCESS;
  std::u16string brokenAnswer;
  int extractCalls = 0;
  int routeCalls = 0;

  OvmfVarStore *Find(const EFI_GUID &guid, const std::u16string &name);
};

// Installs one driver per fixture package list that declares a buffer
// varstore (EFI_IFR_VARSTORE); each varstore starts filled with a pattern
// of its own. The drivers live until UninstallOvmfDrivers.
std::vector<OvmfDriver *> InstallOvmfDrivers(const std::string &fixtureDir);
// Empty when every driver was uninstalled; else the files of those that were not.
std::string UninstallOvmfDrivers(std::vector<OvmfDriver *> *drivers);

}  // namespace storage_test
