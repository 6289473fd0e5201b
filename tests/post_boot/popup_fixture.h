// Set-up of the box tests: the program's strings in every language, the
// board's keyboard, and keys typed on a script in virtual time.
#pragma once

#include <functional>

#include "board_input.h"
#include "object_model.h"
#include "popups.h"
#include "setup_string_package.h"
#include "text_ui_fixture.h"

extern UINT64 gSetupHiiHandle;

// Types one key every `period` of virtual time from a timer, the way a
// person answers a box; `onFirstTick` runs before the first key, while the
// box is on screen.
class KeyScript {
 public:
  void Start(std::vector<HostKey> keys, std::function<void()> onFirstTick = nullptr, uint64_t period = 2000000) {
    keys_ = std::move(keys);
    onFirstTick_ = std::move(onFirstTick);
    next_ = 0;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, this, &event_), EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(event_, TimerPeriodic, period), EFI_SUCCESS);
  }
  void Stop() {
    if (event_ != nullptr) gBS->CloseEvent(event_);
    event_ = nullptr;
  }
  size_t Typed() const { return next_; }

 private:
  static VOID EFIAPI Tick(EFI_EVENT, VOID *context) {
    KeyScript *self = static_cast<KeyScript *>(context);
    if (self->next_ == 0 && self->onFirstTick_) self->onFirstTick_();
    if (self->next_ < self->keys_.size()) HostConsoleQueueKey(self->keys_[self->next_++]);
  }
  std::vector<HostKey> keys_;
  std::function<void()> onFirstTick_;
  size_t next_ = 0;
  EFI_EVENT event_ = nullptr;
};

inline const HostKey kEnter = {0, u'\r', 0, 0};
inline const HostKey kEsc = {0x17, 0, 0, 0};
inline const HostKey kLeft = {0x04, 0, 0, 0};
inline const HostKey kRight = {0x03, 0, 0, 0};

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
    script_.Stop();
    EXPECT_EQ(gActionData, nullptr) << "a service left its input object";
    gPostState = 0;
    ReleaseSetupStrings();
    gSetupHiiHandle = 0;
    TextUiTest::TearDown();
  }
  KeyScript script_;
};
