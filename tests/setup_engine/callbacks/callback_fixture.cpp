// The fake driver of callback_fixture.h.
#include "callback_fixture.h"

namespace callback_test {
namespace {

// The protocol's functions are plain functions, so they reach the current test's fake through this
// pointer. It is set in SetUp and cleared in TearDown.
FakeConfigAccess *gFake;

// Records the call before the answer runs, so the log holds the value and cache as the driver
// received them, not as the answer left them. With no answer set it reports success and leaves
// value and request alone.
EFI_STATUS EFIAPI FakeCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION action,
                               EFI_QUESTION_ID questionId, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                               EFI_BROWSER_ACTION_REQUEST *request) {
  Call call{};
  call.action = action;
  call.questionId = questionId;
  call.type = type;
  if (value != nullptr) call.value = *value;
  call.configCallOut = gConfigCallOut;
  call.formCallbackActive = gFormCallbackActive;
  call.contextHandle = gCallbackHiiHandle;
  call.contextVariable = gCallbackVariableIndex;
  GetSetupValue(0, gFake->watchOffset, 8, &call.cachedAtCall, 0);
  gFake->calls.push_back(call);
  return gFake->answer ? gFake->answer(call, value, request) : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unused(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, const CHAR16 **, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnusedRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, const CHAR16 **) {
  return EFI_UNSUPPORTED;
}

}  // namespace

void CallbackTest::SetUp() {
  ExpressionTest::SetUp();
  fake_.protocol = {Unused, UnusedRoute, FakeCallback};
  gFake = &fake_;
  EFI_HANDLE driver = HostImageHandle();
  ASSERT_EQ(gBS->InstallProtocolInterface(&driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                          &fake_.protocol),
            EFI_SUCCESS);
  // Set only once the install has succeeded, so TearDown does not try to remove a protocol that
  // was never there.
  installed_ = true;
  ClearActionSeamLog();
}

// A test may call this early; the flag makes the second call from TearDown do nothing.
void CallbackTest::RemoveConfigAccess() {
  if (!installed_) return;
  ASSERT_EQ(gBS->UninstallProtocolInterface(HostImageHandle(), &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &fake_.protocol),
            EFI_SUCCESS);
  installed_ = false;
}

// The balance checks come first, before the cleanup resets any state.
void CallbackTest::TearDown() {
  EXPECT_EQ(gCallbackContextStack.Depth, 0u) << "callback contexts are balanced";
  EXPECT_FALSE(gConfigCallOut);
  EXPECT_EQ(gFormCallbackActive, 0);
  RemoveConfigAccess();
  ForgetControlEditValues();
  ClearActionSeamLog();
  gDiscardRequested = 0;
  gCurrentEnginePage = 0;
  gSetupHiiHandle = 0;
  gFake = nullptr;
  ExpressionTest::TearDown();
}

CONTROL_INFO CallbackTest::Interactive(UINT32 index, const std::vector<uint8_t> *statement, UINT16 width) {
  CONTROL_INFO control = *PageControl(1, index);
  control.Flags |= CONTROL_FLAG_INTERACTIVE;
  if (statement != nullptr) {
    // A deque does not move its elements on push_back, so Statement pointers handed out earlier
    // stay valid.
    statements_.push_back(*statement);
    control.Statement = reinterpret_cast<UINT64>(statements_.back().data());
    control.ValueWidth = width;
  }
  return control;
}

}  // namespace callback_test
