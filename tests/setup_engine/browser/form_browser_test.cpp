// The engine's Form Browser 2 on the host firmware: SendForm runs setup
// over the handles that have forms and is refused, with its message box,
// while a setup runs (nested from inside a run, or with the text-mode
// application up); BrowserCallback answers only inside the engine's own
// out-calls and reads and changes the cached values of a buffer varstore.
#include <string>

#include "action_request_seams.h"
#include "driver_runtime.h"
#include "setup_engine.h"
#include "engine_fixture.h"
#include "engine_utility.h"
#include "form_browser.h"
#include "form_seams.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "gui_setup_calls.h"
#include "variable_cache.h"

namespace engine_test {
namespace {

// Engine state copied while a run is in progress, because SendForm clears its globals before it
// returns and a test can only look afterwards.
struct SessionLog {
  int runs = 0;
  bool sendFormActive = false;
  bool setupActive = false;
  std::vector<EFI_HII_HANDLE> handles;
  EFI_STATUS nested = EFI_SUCCESS;
  bool tryNested = false;
};
SessionLog gSession;

// Stands in for the graphical setup: it marks setup active for the length of the run, logs what
// SendForm prepared, and can call SendForm again from inside. The nested status goes into the log,
// since the return value belongs to the outer call.
EFI_STATUS RecordSession() {
  gSetupActive = TRUE;
  gSession.runs++;
  gSession.sendFormActive = gSendFormActive;
  gSession.setupActive = gSetupActive;
  // The handles are copied, not the pointer: gSendFormHandles is null again once SendForm returns.
  gSession.handles.assign(gSendFormHandles, gSendFormHandles + gSendFormHandleCount);
  if (gSession.tryNested) {
    EFI_HII_HANDLE handle = gBoard.hiiHandle;
    gSession.nested = gFormBrowser.SendForm(&gFormBrowser, &handle, 1, nullptr, 0, nullptr, nullptr);
  }
  gSetupActive = FALSE;
  return EFI_WARN_STALE_DATA;  // a status of its own, to see it handed back
}

// The recording session in place of the driver's graphical setup.
const GUI_SETUP_OPERATIONS kRecordingSetup = {
    .RunGraphicalSetup = RecordSession,
    .BeginSetupEntry = [] {},
    .RunConfirmRequest = [](UINT16) {},
    .RebindAdvancedPageItems = [](const VOID *) {},
    .FindAdvancedPageNode = [](UINT32) -> VOID * { return nullptr; },
    .OpenAdvancedPage = [](UINT32) -> VOID * { return nullptr; },
};

struct BoxLog {
  int shown = 0;
  std::u16string title;
  std::u16string message;
  UINT8 type = 0;
};
BoxLog gBox;

// Replaces the post manager's message box. It copies both strings so they can be compared after
// the call, and returns at once without writing to its last argument.
EFI_STATUS EFIAPI RecordBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *) {
  gBox.shown++;
  gBox.title = reinterpret_cast<const char16_t *>(title);
  gBox.message = reinterpret_cast<const char16_t *>(message);
  gBox.type = type;
  return EFI_SUCCESS;
}

class FormBrowserTest : public EngineTest {
 protected:
  // The logs are globals shared by the whole binary, so each test starts them afresh. The message
  // box slot is saved before it is replaced, for TearDown to put back.
  void SetUp() override {
    EngineTest::SetUp();
    gSession = SessionLog();
    gBox = BoxLog();
    savedBox_ = gPostManager.Member[4];
    EFI_STATUS(EFIAPI * box)(const CHAR16 *, const CHAR16 *, UINT8, UINT8 *) = RecordBox;
    // The slot is declared as a function without parameters, so the pointer's bytes are copied in
    // rather than assigned, which the differing types would not allow.
    memcpy(&gPostManager.Member[4], &box, sizeof(box));
  }
  // Undoes every global a test may have changed, even when an assertion ended the test early, so
  // that a leftover call-out flag or text-mode pointer cannot alter the next test.
  void TearDown() override {
    gPostManager.Member[4] = savedBox_;
    SetGuiSetupOperations(nullptr);
    gTextModeApplication = nullptr;
    gConfigCallOut = FALSE;
    EngineTest::TearDown();
  }
  // The browser of the started driver, its setup the recording session.
  EFI_FORM_BROWSER2_PROTOCOL *Browser() {
    // Called after BootToSetup in these tests, so that the recording operations are the ones in
    // force when SendForm runs and the protocol is there to be located.
    SetGuiSetupOperations(&kRecordingSetup);
    EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&browser)),
              EFI_SUCCESS);
    return browser;
  }
  EFI_STATUS(EFIAPI *savedBox_)() = nullptr;
};

TEST_F(FormBrowserTest, SendFormRunsSetupOverTheHandlesThatHaveForms) {
  BootToSetup();
  EFI_FORM_BROWSER2_PROTOCOL *browser = Browser();
  ASSERT_EQ(browser, &gFormBrowser) << "the engine's instance is the one installed";
  // The engine's own list holds strings only; the third handle is unknown.
  EFI_HII_HANDLE handles[] = {reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), gBoard.hiiHandle,
                              reinterpret_cast<EFI_HII_HANDLE>(0x5A5A)};
  EFI_GUID formSet = kFormSetGuid;
  // The status is the one RecordSession returns, so seeing it here proves that SendForm passes on
  // the result of the run.
  EXPECT_EQ(browser->SendForm(browser, handles, 3, &formSet, 0, nullptr, nullptr), EFI_WARN_STALE_DATA);
  EXPECT_EQ(gSession.runs, 1);
  EXPECT_TRUE(gSession.sendFormActive);
  EXPECT_TRUE(gSession.setupActive);
  ASSERT_EQ(gSession.handles.size(), 1u);
  EXPECT_EQ(gSession.handles[0], gBoard.hiiHandle);
  EXPECT_EQ(gBox.shown, 0);
  // Nothing of the run is left behind.
  EXPECT_FALSE(gSendFormActive);
  EXPECT_FALSE(gSetupActive);
  EXPECT_EQ(gSendFormHandles, nullptr);
  EXPECT_EQ(gSendFormHandleCount, 0u);
  EXPECT_EQ(gSendFormFormSetGuid, nullptr);
}

TEST_F(FormBrowserTest, SendFormWithoutUsableHandlesDoesNotRunSetup) {
  BootToSetup();
  EFI_FORM_BROWSER2_PROTOCOL *browser = Browser();
  EFI_HII_HANDLE stringsOnly = reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle);
  // A null array or a zero count is a bad argument. A proper array whose only handle has no forms
  // is instead a search that found nothing, hence the different status on the third call.
  EXPECT_EQ(browser->SendForm(browser, nullptr, 1, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(browser->SendForm(browser, &stringsOnly, 0, nullptr, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(browser->SendForm(browser, &stringsOnly, 1, nullptr, 0, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(gSession.runs, 0);
  EXPECT_EQ(gSendFormHandles, nullptr);
}

TEST_F(FormBrowserTest, SendFormWhileSetupRunsIsRefusedWithTheMessageBox) {
  BootToSetup();
  EFI_FORM_BROWSER2_PROTOCOL *browser = Browser();
  EFI_HII_HANDLE handle = gBoard.hiiHandle;
  // Nested: from inside the running session (a driver's form callback).
  gSession.tryNested = true;
  // The outer call still succeeds in running and hands back the session's status; only the inner
  // one is refused, which is why the two statuses are checked apart.
  EXPECT_EQ(browser->SendForm(browser, &handle, 1, nullptr, 0, nullptr, nullptr), EFI_WARN_STALE_DATA);
  EXPECT_EQ(gSession.runs, 1) << "the nested call runs nothing";
  EXPECT_EQ(gSession.nested, EFI_UNSUPPORTED);
  EXPECT_EQ(gBox.shown, 1);
  EXPECT_EQ(gBox.title, u"SendForm Unsupported");
  EXPECT_EQ(gBox.message, u"SendForm Not suppored Nestedly or from Valid Setup Context!");
  EXPECT_EQ(gBox.type, 1);
  // From another driver while the text-mode setup is up.
  gSession.tryNested = false;
  // Only whether the pointer is null matters to this check, so the address of a local serves as a
  // running application.
  int marker = 0;
  gTextModeApplication = &marker;
  EXPECT_EQ(browser->SendForm(browser, &handle, 1, nullptr, 0, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(gSession.runs, 1);
  EXPECT_EQ(gBox.shown, 2);
}

TEST_F(FormBrowserTest, BrowserCallbackAnswersOnlyDuringTheEnginesOwnCalls) {
  BootToSetup();
  EFI_FORM_BROWSER2_PROTOCOL *browser = Browser();
  EFI_GUID guid = kFormSetGuid;
  UINTN size = 0;
  EXPECT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &guid, u"Setup"), EFI_UNSUPPORTED);
  // Stands for the engine being inside one of its own calls to a driver. Without it the same
  // request was refused above before its arguments mattered.
  gConfigCallOut = TRUE;
  EXPECT_EQ(browser->BrowserCallback(browser, nullptr, nullptr, TRUE, &guid, u"Setup"), EFI_INVALID_PARAMETER);
  // A null buffer is accepted only with a size of 0, as a query for the size needed. Claiming four
  // bytes with no buffer is an error.
  size = 4;
  EXPECT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &guid, u"Setup"), EFI_INVALID_PARAMETER);
  // With the arguments valid again, the call gets as far as the lookup, where an unknown or a null
  // variable name ends in not found.
  size = 0;
  EXPECT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &guid, u"Nothing"), EFI_NOT_FOUND);
  EXPECT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &guid, nullptr), EFI_NOT_FOUND);
}

TEST_F(FormBrowserTest, BrowserCallbackRetrievesAndChangesTheCachedValues) {
  BootToSetup();
  EFI_FORM_BROWSER2_PROTOCOL *browser = Browser();
  uint32_t index = IndexOf(u"Setup", kFormSetGuid);
  uint8_t value[2] = {0x34, 0x12};
  ASSERT_EQ(SetSetupValue(index, 4, 2, value), EFI_SUCCESS);
  gConfigCallOut = TRUE;
  EFI_GUID guid = kFormSetGuid;
  UINTN size = 0;
  // The first call only asks for the size. It comes back in bytes, so the string below gets size /
  // 2 characters.
  ASSERT_EQ(browser->BrowserCallback(browser, &size, nullptr, TRUE, &guid, u"Setup"), EFI_BUFFER_TOO_SMALL);
  ASSERT_GT(size, 2u);
  std::u16string results(size / 2, u'\0');
  ASSERT_EQ(browser->BrowserCallback(browser, &size, reinterpret_cast<CHAR16 *>(results.data()), TRUE, &guid,
                                     u"Setup"),
            EFI_SUCCESS);
  // Cuts the string at its terminator, so that the searches below see the text alone.
  results.resize(results.find(u'\0'));
  EXPECT_EQ(results.rfind(u"OFFSET=0&WIDTH=", 0), 0u) << "the text after the header";
  EXPECT_NE(results.find(u"&VALUE="), std::u16string::npos);

  // The value is a hexadecimal number with its highest digits first, stored little-endian: beef at
  // offset 6 becomes EF in byte 6 and BE in byte 7. Offset 4 still holds the 0x34 set earlier.
  std::u16string send = u"OFFSET=6&WIDTH=2&VALUE=beef";
  ASSERT_EQ(browser->BrowserCallback(browser, &size, reinterpret_cast<CHAR16 *>(send.data()), FALSE, &guid, u"Setup"),
            EFI_SUCCESS);
  Bytes cached = Cached(index);
  ASSERT_GE(cached.size(), 8u);
  EXPECT_EQ(cached[4], 0x34) << "bytes the text leaves out keep their values";
  EXPECT_EQ(cached[6], 0xEF);
  EXPECT_EQ(cached[7], 0xBE);

  // In turn: three digits where a width of 2 takes four, an offset of ff with a well-formed width
  // and value, and a missing separator before the second WIDTH. In the last, the first element is
  // valid and would turn byte 6 from EF to 00, so the comparison also shows that no partial change
  // is kept.
  for (const char16_t *bad : {u"OFFSET=6&WIDTH=2&VALUE=123", u"OFFSET=ff&WIDTH=2&VALUE=0000",
                              u"OFFSET=6&WIDTH=1&VALUE=00&OFFSET=7WIDTH=1&VALUE=00"}) {
    std::u16string text = bad;
    EXPECT_EQ(browser->BrowserCallback(browser, &size, reinterpret_cast<CHAR16 *>(text.data()), FALSE, &guid,
                                       u"Setup"),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Cached(index), cached) << "a refused text changes nothing";
  }
}

TEST_F(FormBrowserTest, SetBrowserVariableDataPushesAWholeBlockIntoTheCache) {
  BootToSetup();
  uint32_t index = IndexOf(u"Setup", kFormSetGuid);
  Bytes block = Cached(index);
  ASSERT_FALSE(block.empty());
  // Gives neighbouring bytes different values, 0x90, 0x91 and so on, so a shifted or partial copy
  // shows up. The cast wraps past 0xFF, which does no harm here.
  for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(0x90 + i);
  EFI_GUID guid = kFormSetGuid;
  EXPECT_EQ(SetBrowserVariableData(block.size(), block.data(), &guid, u"Setup"), EFI_UNSUPPORTED)
      << "outside the engine's own calls the browser does not answer";
  gConfigCallOut = TRUE;
  ASSERT_EQ(SetBrowserVariableData(block.size(), block.data(), &guid, u"Setup"), EFI_SUCCESS);
  EXPECT_EQ(Cached(index), block);
}

// The removal works in place and closes the gap, keeping the fields on either side. A field with
// no digits after the equals sign is removed too.
TEST(RemoveValueFieldsTest, EveryValueFieldGoesWithItsDigits) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"A&OFFSET=0&WIDTH=2&VALUE=beef&OFFSET=2&WIDTH=1&VALUE=0a", u"A&OFFSET=0&WIDTH=2&OFFSET=2&WIDTH=1"},
      {u"&VALUE=", u""},
      {u"no fields", u"no fields"},
  };
  for (Case &c : cases) {
    std::u16string text = c.in;
    RemoveValueFields(reinterpret_cast<CHAR16 *>(text.data()));
    // The string object keeps its old length after the edit, so the result is read up to the
    // terminator through c_str.
    EXPECT_EQ(std::u16string(text.c_str()), c.out);
  }
}

}  // namespace
}  // namespace engine_test
