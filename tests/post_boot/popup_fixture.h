// Set-up of the box tests: the program's strings in every language, the
// board's keyboard, and keys typed on a script in virtual time.
#pragma once

#include <functional>

#include "board_input.h"
#include "key_script.h"
#include "object_model.h"
#include "popups.h"
#include "setup_string_package.h"
#include "text_ui_fixture.h"

// Puts in place what a box needs before it can run: the string package with its handle in
// gSetupHiiHandle, the language list, the board input and the setup post state. A test starts
// script_ before it makes a call that reads keys until the box closes. TearDown also checks that
// no input object was left in gActionData.
extern UINT64 gSetupHiiHandle;


class PopupTest : public TextUiTest {
 protected:
  void SetUp() override {
    TextUiTest::SetUp();
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(HostHiiDatabase()->NewPackageList(
                  HostHiiDatabase(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gSetupStringPackageList),
                  nullptr, &handle),
              EFI_SUCCESS);
    gSetupHiiHandle = reinterpret_cast<UINT64>(handle);
    static const char kCodes[] = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";
    ASSERT_EQ(gRT->SetVariable(u"PlatformLangCodes", &EFI_GLOBAL_VARIABLE_GUID,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(kCodes),
                               const_cast<char *>(kCodes)),
              EFI_SUCCESS);
    InitSetupLanguage();
    ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
    gPostState = POST_STATE_SETUP;
  }
  void TearDown() override {
    // Stopped first, so that no scripted key arrives while the rest is taken down.
    script_.Stop();
    EXPECT_EQ(gActionData, nullptr) << "a service left its input object";
    gPostState = 0;
    ReleaseSetupStrings();
    gSetupHiiHandle = 0;
    TextUiTest::TearDown();
  }
  KeyScript script_;
};
