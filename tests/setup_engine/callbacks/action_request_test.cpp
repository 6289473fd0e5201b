// Action requests a driver returns from its Callback: each request's
// dialogs, page save or reload and exit, the discard that keeps the
// driver's answer out of the cache, and the visited pages emptied after.
#include "callback_fixture.h"

namespace callback_test {
namespace {

constexpr UINT32 kNumericIndex = 2;  // UINT16 at offset 2 of variable 0

TEST_F(CallbackTest, EachActionRequestIsHandledOnTheCurrentPage) {
  struct Row {
    EFI_BROWSER_ACTION_REQUEST request;
    std::vector<UINT8> calls;
    bool discard;
  };
  const UINT8 kExit = ACTION_SEAM_CONFIRM_POST_REQUEST_EXIT;
  // The page save and load run for real (their own tests cover them); the
  // visited pages they leave are emptied after every request.
  const std::vector<Row> rows = {
      {EFI_BROWSER_ACTION_REQUEST_RESET, {ACTION_SEAM_CONFIRM_RESET_WITHOUT_SAVING}, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, {ACTION_SEAM_CONFIRM_SAVE_AND_EXIT}, false},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, {ACTION_SEAM_CONFIRM_EXIT_WITHOUT_SAVING}, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, {kExit}, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, {kExit}, true},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, {}, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, {}, true},
      {EFI_BROWSER_ACTION_REQUEST_RECONNECT, {}, false},
  };
  gCurrentEnginePage = 1;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.request);
    ClearActionSeamLog();
    Poke(0, 2, {0x34, 0x12});
    fake_.answer = [&row](const Call &, EFI_IFR_TYPE_VALUE *value, EFI_BROWSER_ACTION_REQUEST *request) {
      value->u16 = 99;
      *request = row.request;
      return EFI_SUCCESS;
    };
    EXPECT_EQ(Send(Interactive(kNumericIndex), CALLBACK_KIND_RETRIEVE), EFI_SUCCESS);
    std::vector<UINT8> calls(gActionSeamLog.Call, gActionSeamLog.Call + gActionSeamLog.Count);
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(gVisitedPageCount, 0u);
    EXPECT_EQ(gDiscardRequested, row.discard ? 1 : 0);
    EXPECT_EQ(Peek(0, 2, 2), row.discard ? 0x1234u : 99u) << "a discarded answer is not written back";
  }
}

TEST_F(CallbackTest, ARequestDuringChangingStillLeadsToChanged) {
  fake_.answer = [](const Call &call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *request) {
    if (call.action == EFI_BROWSER_ACTION_CHANGING) *request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    return EFI_SUCCESS;
  };
  EXPECT_EQ(Send(Interactive(kNumericIndex), CALLBACK_KIND_CHANGING), EFI_SUCCESS);
  ASSERT_EQ(fake_.calls.size(), 2u);
  EXPECT_EQ(fake_.calls[1].action, EFI_BROWSER_ACTION_CHANGED);
  ASSERT_EQ(gActionSeamLog.Count, 1u) << "the request is handled once";
  EXPECT_EQ(gActionSeamLog.Call[0], ACTION_SEAM_CONFIRM_SAVE_AND_EXIT);
}

}  // namespace
}  // namespace callback_test
