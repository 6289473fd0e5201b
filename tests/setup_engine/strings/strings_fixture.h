// Shared set-up of the string layer's tests: a running host firmware with
// HII, the program's compiled package list registered as the engine's own,
// platform language variables, and a check that the layer leaves nothing
// in the pool once released.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "setup_string_package.h"
#include "uefi/uefi.h"

extern UINT64 gSetupHiiHandle;

// UCS-2 text of a pool string (empty for null).
inline std::u16string Text(const CHAR16 *text) {
  return text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(text)) : std::u16string();
}

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    poolAtStart_ = HostPoolAllocationCount();
  }

  void TearDown() override {
    ReleaseSetupStrings();
    gSetupHiiHandle = 0;
    EXPECT_EQ(HostPoolAllocationCount(), poolAtStart_) << "pool blocks leaked";
    HostFirmwareStop();
  }

  // Registers the program's package list and makes it the engine's own.
  EFI_HII_HANDLE RegisterProgramStrings() {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(HostHiiDatabase()->NewPackageList(
                  HostHiiDatabase(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gSetupStringPackageList),
                  nullptr, &handle),
              EFI_SUCCESS);
    gSetupHiiHandle = reinterpret_cast<UINT64>(handle);
    return handle;
  }

  // Registers a package list of raw bytes.
  EFI_HII_HANDLE RegisterList(const std::vector<uint8_t> &list) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(HostHiiDatabase()->NewPackageList(
                  HostHiiDatabase(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                  &handle),
              EFI_SUCCESS);
    return handle;
  }

  // Sets (or, for null, deletes) an ASCII global variable with its zero.
  static void SetGlobalAscii(const char16_t *name, const char *value) {
    const UINT32 attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if (value == nullptr) {
      gRT->SetVariable(name, &EFI_GLOBAL_VARIABLE_GUID, attributes, 0, nullptr);
      return;
    }
    ASSERT_EQ(gRT->SetVariable(name, &EFI_GLOBAL_VARIABLE_GUID, attributes, strlen(value) + 1,
                               const_cast<char *>(value)),
              EFI_SUCCESS);
  }

  // Switches the platform language the way a language change does: the
  // variable, then the layer's kept codes start afresh.
  static void SwitchPlatformLanguage(const char *code) {
    SetGlobalAscii(u"PlatformLang", code);
    memset(gCurrentLanguageCode, 0, sizeof(gCurrentLanguageCode));
    GetPlatformLanguage(TRUE);
  }

  // String `id` read through LoadHiiString; empty when there is none.
  static std::u16string Load(EFI_HII_HANDLE handle, EFI_STRING_ID id, const char16_t *language = nullptr) {
    CHAR16 *text = LoadHiiString(handle, id, language);
    std::u16string out = Text(text);
    gBS->FreePool(text);
    return out;
  }

  static bool Loads(EFI_HII_HANDLE handle, EFI_STRING_ID id, const char16_t *language = nullptr) {
    CHAR16 *text = LoadHiiString(handle, id, language);
    bool found = text != nullptr;
    gBS->FreePool(text);
    return found;
  }

  uint64_t poolAtStart_ = 0;
};

// The all-ones handle that stands for the engine's own package list.
inline EFI_HII_HANDLE SelfHandle() { return reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF); }

constexpr const char *kProgramLanguages[] = {"en-US", "fr-FR", "zh-cht", "chs",  "ja-JP",
                                             "de-DE", "es-ES", "ru-RU",  "ko-KR"};
constexpr const char kAllLanguageCodes[] = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";
