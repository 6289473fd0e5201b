// Callbacks of controls through a fake Config Access: the value and type
// sent for each statement, CHANGING followed by CHANGED, the old value in
// the cache during CHANGING, answers written back, the context stack and
// gConfigCallOut around each call, and form sets without the protocol.
#include "callback_fixture.h"

#include <cstring>

#include "passwords.h"

namespace callback_test {
namespace {

using namespace expr_test;

// A question op-code: header, question header (prompt, help, id, varstore 1,
// offset, flags) and `tail` after it.
std::vector<uint8_t> Statement(uint8_t op, uint16_t id, uint16_t offset, const std::vector<uint8_t> &tail,
                               uint16_t prompt = 0, uint16_t varStore = 1) {
  // The length byte covers the whole op-code: 2 bytes of header, five 2-byte fields and 1 flags
  // byte make 13, plus the tail. A tail of 2 bytes gives 15.
  std::vector<uint8_t> bytes = {op, static_cast<uint8_t>(13 + tail.size())};
  for (uint16_t field : {prompt, uint16_t(0), id, varStore, offset}) {
    bytes.push_back(static_cast<uint8_t>(field));
    bytes.push_back(static_cast<uint8_t>(field >> 8));
  }
  // Marks the question as one whose driver wants callbacks.
  bytes.push_back(EFI_IFR_FLAG_CALLBACK);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Takes the first eight bytes of the value as one little-endian number, so rows of different types
// compare alike. Bytes beyond the type's own width count too and must be zero.
uint64_t Number(const EFI_IFR_TYPE_VALUE &value) {
  uint64_t n = 0;
  memcpy(&n, &value, 8);
  return n;
}

// Page 1 controls of the bench (see expression_fixture.cpp).
constexpr UINT32 kOneOfIndex = 1, kNumericIndex = 2, kCheckBoxIndex = 4, kStringIndex = 5, kDateIndex = 6;

TEST_F(CallbackTest, EachStatementSendsItsValueWithItsType) {
  struct Row {
    const char *name;
    UINT32 index;
    std::vector<uint8_t> statement;  // empty: the bench's own
    UINT16 width;
    UINT32 offset;
    std::vector<uint8_t> stored;
    UINT8 type;
    uint64_t number;
  };
  // The expected numbers are the stored bytes read from the low end: the date E8 07 0C 1B (2024,
  // 12, 27) becomes 0x1B0C07E8, the time 13, 7, 0 becomes 0x070D, and the list 3, 1, 2 becomes
  // 0x020103. The action and the ref use variable store 0 and have no stored bytes; the action's
  // number is the string id in its tail.
  const std::vector<Row> rows = {
      {"one-of", kOneOfIndex, {}, 0, 0, {0x07}, EFI_IFR_TYPE_NUM_SIZE_8, 0x07},
      {"numeric", kNumericIndex, {}, 0, 2, {0x34, 0x12}, EFI_IFR_TYPE_NUM_SIZE_16, 0x1234},
      {"check box", kCheckBoxIndex, {}, 0, 4, {1}, EFI_IFR_TYPE_BOOLEAN, 1},
      {"date", kDateIndex, {}, 0, 16, {0xE8, 0x07, 12, 27}, EFI_IFR_TYPE_DATE, 0x1B0C07E8},
      {"time", kDateIndex, Statement(EFI_IFR_TIME_OP, 9, 20, {0}), 3, 20, {13, 7, 0}, EFI_IFR_TYPE_TIME, 0x070D},
      {"ordered list", kDateIndex, Statement(EFI_IFR_ORDERED_LIST_OP, 10, 28, {3, 0}), 3, 28, {3, 1, 2},
       EFI_IFR_TYPE_BUFFER, 0x020103},
      {"action: its configuration string", kDateIndex, Statement(EFI_IFR_ACTION_OP, 11, 0xFFFF, {0x55, 0}, 0, 0), 0,
       0, {}, EFI_IFR_TYPE_OTHER, 0x55},
      {"ref: a zero value", kDateIndex, Statement(EFI_IFR_REF_OP, 12, 0xFFFF, {1, 0}, 0, 0), 0, 0, {},
       EFI_IFR_TYPE_REF, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The fake collects calls across rows, and the count below must be this row's alone.
    fake_.calls.clear();
    if (!row.stored.empty()) Poke(0, row.offset, row.stored);
    // A row without a statement uses the op-code the bench already has for that control; the
    // others borrow a control and give it their own statement and width.
    CONTROL_INFO control = row.statement.empty() ? Interactive(row.index) : Interactive(row.index, &row.statement, row.width);
    ASSERT_EQ(Send(control, CALLBACK_KIND_RETRIEVE), EFI_SUCCESS);
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].action, EFI_BROWSER_ACTION_RETRIEVE);
    EXPECT_EQ(fake_.calls[0].questionId, control.QuestionId);
    EXPECT_EQ(fake_.calls[0].type, row.type);
    EXPECT_EQ(Number(fake_.calls[0].value), row.number);
  }
}

TEST_F(CallbackTest, EachKindIsSentAsItsBrowserAction) {
  // CHANGING is not in this table because a successful one makes two calls; it has its own test
  // below.
  const std::vector<std::pair<UINT32, EFI_BROWSER_ACTION>> kinds = {
      {CALLBACK_KIND_RETRIEVE, EFI_BROWSER_ACTION_RETRIEVE},
      {CALLBACK_KIND_FORM_OPEN, EFI_BROWSER_ACTION_FORM_OPEN},
      {CALLBACK_KIND_FORM_CLOSE, EFI_BROWSER_ACTION_FORM_CLOSE},
      {CALLBACK_KIND_DEFAULT_STANDARD, EFI_BROWSER_ACTION_DEFAULT_STANDARD},
      {CALLBACK_KIND_DEFAULT_MANUFACTURING, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING},
  };
  CONTROL_INFO control = Interactive(kNumericIndex);
  for (const auto &[kind, action] : kinds) {
    SCOPED_TRACE(kind);
    fake_.calls.clear();
    ASSERT_EQ(Send(control, kind), EFI_SUCCESS);
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].action, action);
  }
  fake_.calls.clear();
  // A kind outside the known ones is refused before the driver is reached, which the empty call
  // list at the end confirms.
  EXPECT_EQ(Send(control, 7), EFI_UNSUPPORTED) << "an unknown kind";
  // No form set has this handle. Having nobody to call counts as success, unlike a form set whose
  // driver lacks the protocol, which gives an error.
  control.HiiHandle = ~0ull;
  EXPECT_EQ(Send(control, CALLBACK_KIND_RETRIEVE), EFI_SUCCESS) << "a control without a form set";
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(CallbackTest, FormOpenSendsAnUndefinedValueAndKeepsTheStoredOne) {
  // Something other than zero, so that writing the sent zero back would be noticed.
  Poke(0, 2, {0x34, 0x12});
  fake_.answer = [](const Call &, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) { return EFI_SUCCESS; };
  ASSERT_EQ(Send(Interactive(kNumericIndex), CALLBACK_KIND_FORM_OPEN), EFI_SUCCESS);
  ASSERT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(fake_.calls[0].type, EFI_IFR_TYPE_UNDEFINED);
  EXPECT_EQ(Number(fake_.calls[0].value), 0u);
  EXPECT_EQ(Peek(0, 2, 2), 0x1234u) << "the zero value sent is not written back";
}

// CHANGING of the numeric question (storage at 2): the user's edit is 9,
// the value before it 5, and the driver answers with 10 and `status`.
TEST_F(CallbackTest, ChangingSeesTheOldValueInTheCacheAndIsFollowedByChanged) {
  struct Row {
    EFI_STATUS status;
    bool changed;
    uint64_t cachedAfter;
  };
  // With success the answer 10 is stored and CHANGED follows. EFI_NOT_FOUND stores 10 too but ends
  // there. Any other error, here EFI_DEVICE_ERROR, drops both the answer and the edit, leaving the
  // old 5 and not 9.
  const std::vector<Row> rows = {
      {EFI_SUCCESS, true, 10},
      {EFI_NOT_FOUND, false, 10},  // the answer is kept, but nothing follows
      {EFI_DEVICE_ERROR, false, 5},
  };
  // Has the fake note the cache contents at this offset during each call, which is the only moment
  // the old value can be seen there.
  fake_.watchOffset = 2;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.status);
    fake_.calls.clear();
    fake_.answer = [&row](const Call &call, EFI_IFR_TYPE_VALUE *value, EFI_BROWSER_ACTION_REQUEST *) {
      // CHANGED is accepted without touching the value, so what it received can be compared with
      // the answer to CHANGING.
      if (call.action != EFI_BROWSER_ACTION_CHANGING) return EFI_SUCCESS;
      value->u16 = 10;
      return row.status;
    };
    CONTROL_INFO control = Interactive(kNumericIndex);
    Poke(0, 2, {5, 0});
    // Must stand between the two writes: it keeps the 5 that CHANGING puts in the cache for the
    // length of the call. Called after the second write, it would keep the edit.
    SaveControlOldValue(&control);
    Poke(0, 2, {9, 0});
    EXPECT_EQ(Send(control, CALLBACK_KIND_CHANGING), row.status);
    ASSERT_EQ(fake_.calls.size(), row.changed ? 2u : 1u);
    EXPECT_EQ(static_cast<UINT16>(fake_.calls[0].value.u16), 9) << "the callback gets the new value";
    // The question is two bytes wide, so the mask drops the neighbouring bytes noted with it.
    EXPECT_EQ(fake_.calls[0].cachedAtCall & 0xFFFF, 5u) << "while the cache holds the old one";
    if (row.changed) {
      EXPECT_EQ(fake_.calls[1].action, EFI_BROWSER_ACTION_CHANGED);
      // CHANGED carries the driver's answer, not the 9 the user entered.
      EXPECT_EQ(static_cast<UINT16>(fake_.calls[1].value.u16), 10);
    }
    EXPECT_EQ(Peek(0, 2, 2), row.cachedAfter);
    EXPECT_EQ(gControlOldValue, nullptr) << "the kept value is freed";
  }
}

TEST_F(CallbackTest, AStringAnswerIsReadBackByItsStringId) {
  // Five UTF-16 characters of storage, bytes 6 to 15: "abc" and two zero characters.
  Poke(0, 6, {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0});
  UINT16 replacement = Str(u"xyz");
  std::u16string sent;
  fake_.answer = [&](const Call &call, EFI_IFR_TYPE_VALUE *value, EFI_BROWSER_ACTION_REQUEST *) {
    // The value holds only a string id, so the text is looked up during the call, while the id
    // stands for what was sent.
    sent = Text(call.value.string);
    value->string = replacement;
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Send(Interactive(kStringIndex), CALLBACK_KIND_RETRIEVE), EFI_SUCCESS);
  EXPECT_EQ(fake_.calls[0].type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(sent, u"abc");
  // The bytes 78 00 79 00 7A 00 00 00 read as one little-endian number; the top two bytes are the
  // terminator.
  EXPECT_EQ(Peek(0, 6, 8), 0x0000007A00790078u) << "x, y, z";
  EXPECT_EQ(Peek(0, 14, 2), 0u) << "the rest of the storage is cleared";
}

// The storage still holds "old" when the callback is made, so the text sent has to come from
// SetControlNewValue.
TEST_F(CallbackTest, APasswordSendsTheKeptNewString) {
  Poke(0, 6, {'o', 0, 'l', 0, 'd', 0, 0, 0, 0, 0});
  auto password = Statement(EFI_IFR_PASSWORD_OP, 13, 6, {0, 0, 5, 0});
  // The width is in bytes: 10 bytes are five UTF-16 characters, which is why "a much longer
  // secret" arrives as "a muc".
  CONTROL_INFO control = Interactive(kStringIndex, &password, 10);
  SetControlNewValue(&control, u"a much longer secret");
  std::u16string sent;
  fake_.answer = [&](const Call &call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    // A CHANGED call follows the successful CHANGING, and its string must not replace the one
    // captured here.
    if (call.action == EFI_BROWSER_ACTION_CHANGING) sent = Text(call.value.string);
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Send(control, CALLBACK_KIND_CHANGING), EFI_SUCCESS);
  EXPECT_EQ(sent, u"a muc") << "the new string, cut to the storage width";
  EXPECT_EQ(gControlNewString, nullptr);
}

// A driver's answer to a protected question (variable index 5, the
// password record) is stored as the password control stores it: encoded,
// never as the text it names.
TEST_F(CallbackTest, AProtectedAnswerIsStoredEncoded) {
  constexpr UINT32 kPasswords = 5, kRecordSize = 81, kWidth = 40;
  // The cache has to reach index 5, so a larger array takes its place. It comes from the pool
  // because the cache is released with FreePoolAndClear.
  auto *grown = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool((kPasswords + 1) * sizeof(VARIABLE_CACHE_ENTRY)));
  ASSERT_NE(grown, nullptr);
  // Copies the entries, not the buffers they point to: the new array takes those buffers over, and
  // so only the old array itself is freed below.
  memcpy(grown, gVariableCache, gVariableCacheEntries * sizeof(VARIABLE_CACHE_ENTRY));
  // Fills every new index up to 5, not just the last, so no entry within the new count has a null
  // buffer.
  for (UINT32 i = gVariableCacheEntries; i <= kPasswords; i++) {
    grown[i].Size = kRecordSize;
    grown[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(kRecordSize));
  }
  FreePoolAndClear(&gVariableCache);
  gVariableCache = grown;
  gVariableCacheEntries = kPasswords + 1;

  // Twenty characters at offset 6 take 40 bytes, 6 to 45, which fits in the 81-byte record.
  auto password = Statement(EFI_IFR_PASSWORD_OP, 13, 6, {0, 0, 20, 0});
  CONTROL_INFO control = Interactive(kStringIndex, &password, kWidth);
  // Redirects the control alone; its statement still names variable store 1.
  control.VariableIndex = kPasswords;
  UINT16 replacement = Str(u"xyz");
  fake_.answer = [&](const Call &, EFI_IFR_TYPE_VALUE *value, EFI_BROWSER_ACTION_REQUEST *) {
    value->string = replacement;
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Send(control, CALLBACK_KIND_RETRIEVE), EFI_SUCCESS);
  const UINT8 *stored = gVariableCache[kPasswords].Buffer + 6;
  const UINT8 plain[] = {'x', 0, 'y', 0, 'z', 0};
  EXPECT_NE(memcmp(stored, plain, sizeof(plain)), 0) << "not the text";
  // The hash match shows that the encoding is of "xyz", and the near miss "xyw" that the
  // comparison does not accept just anything.
  EXPECT_EQ(MatchEncodedPassword(u"xyz", stored, kWidth), PASSWORD_MATCH_HASH);
  EXPECT_EQ(MatchEncodedPassword(u"xyw", stored, kWidth), PASSWORD_NO_MATCH);
}

TEST_F(CallbackTest, EachCallRunsInsideTheControlsContextWithConfigCallOut) {
  CONTROL_INFO control = Interactive(kOneOfIndex);
  // Not 0, the value of an empty context, so finding it during the call proves that the control's
  // context was pushed.
  control.VariableIndex = 1;
  // Runs with the flag clear and then set: it must be TRUE during the calls either way, and return
  // to what it was.
  for (BOOLEAN before : {FALSE, TRUE}) {
    SCOPED_TRACE(before);
    fake_.calls.clear();
    gConfigCallOut = before;
    ASSERT_EQ(Send(control, CALLBACK_KIND_CHANGING), EFI_SUCCESS);
    ASSERT_EQ(fake_.calls.size(), 2u);
    for (const Call &call : fake_.calls) {
      EXPECT_TRUE(call.configCallOut);
      EXPECT_EQ(call.formCallbackActive, 1);
      EXPECT_EQ(call.contextHandle, Handle());
      EXPECT_EQ(call.contextVariable, 1u);
    }
    EXPECT_EQ(gConfigCallOut, before) << "cleared only when it was clear before";
    // A zero handle after the calls shows that each push was matched by a pop.
    EXPECT_EQ(gCallbackHiiHandle, 0u);
  }
  // Undoes the second round's TRUE, which would otherwise stay in the global for later tests.
  gConfigCallOut = FALSE;
}

TEST_F(CallbackTest, TheContextStackKeepsItsTopAndBalancesDeepPushes) {
  PushCallbackContext(0x100, 1);
  PushCallbackContext(0x200, 2);
  EXPECT_EQ(gCallbackHiiHandle, 0x200u);
  // A push of handle 0 is a pop: it brings back the context below, here 0x100 with variable 1.
  PushCallbackContext(0, 0);
  EXPECT_EQ(gCallbackHiiHandle, 0x100u);
  EXPECT_EQ(gCallbackVariableIndex, 1u);
  // One context is still on the stack, so CALLBACK_CONTEXT_DEPTH - 1 pushes fit and the last of
  // them has i = CALLBACK_CONTEXT_DEPTH - 2. The remaining four are only counted, and the first
  // four pops cancel them before any stored context is removed.
  const UINT32 extra = CALLBACK_CONTEXT_DEPTH + 3;
  for (UINT32 i = 0; i < extra; i++) PushCallbackContext(0x1000 + i, i);
  EXPECT_EQ(gCallbackHiiHandle, 0x1000u + CALLBACK_CONTEXT_DEPTH - 2) << "pushes past the depth leave the top";
  for (UINT32 i = 0; i < extra; i++) PushCallbackContext(0, 0);
  EXPECT_EQ(gCallbackHiiHandle, 0x100u) << "and their pops undo only themselves";
  PushCallbackContext(0, 0);
  // One pop more than there were pushes: the stack must stay empty and not run below its start.
  PushCallbackContext(0, 0);  // popping an empty stack
  EXPECT_EQ(gCallbackHiiHandle, 0u);
  EXPECT_EQ(gCallbackVariableIndex, 0u);
}

TEST_F(CallbackTest, AFormSetWithoutConfigAccessGetsTheLookupError) {
  Poke(0, 2, {0x34, 0x12});
  RemoveConfigAccess();
  CONTROL_INFO control = Interactive(kNumericIndex);
  // Keeps an old value so that the last check can show it is freed even when no driver could be
  // called.
  SaveControlOldValue(&control);
  EXPECT_TRUE(EFI_ERROR(Send(control, CALLBACK_KIND_RETRIEVE)));
  EXPECT_EQ(Peek(0, 2, 2), 0x1234u);
  EXPECT_FALSE(gConfigCallOut);
  EXPECT_EQ(gControlOldValue, nullptr);
}

TEST_F(CallbackTest, OtherCallbackSendsThePromptAsChanging) {
  // Gives the statement a prompt string id of 0x42. That id is the value sent, so nothing needs to
  // be put in the question's storage.
  auto statement = Statement(EFI_IFR_ONE_OF_OP, 1, 0, {0, 0, 0, 0}, 0x42);
  CONTROL_INFO control = Interactive(kOneOfIndex, &statement, 1);
  ASSERT_EQ(SendControlOtherCallback(&control, 1), EFI_SUCCESS);
  ASSERT_EQ(fake_.calls.size(), 1u) << "no CHANGED follows";
  EXPECT_EQ(fake_.calls[0].action, EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(fake_.calls[0].type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(Number(fake_.calls[0].value), 0x42u);
  EXPECT_EQ(fake_.calls[0].contextHandle, Handle());
}

TEST_F(CallbackTest, AllCallbacksReachEveryInteractiveControlOfEveryFormSet) {
  // Changes the page tables themselves, since CallAllControlCallbacks walks those and not a copy
  // like the one the other tests send.
  PageControl(1, kOneOfIndex)->Flags |= CONTROL_FLAG_INTERACTIVE;
  PageControl(1, kCheckBoxIndex)->Flags |= CONTROL_FLAG_INTERACTIVE;
  PageControl(2, 0)->Flags |= CONTROL_FLAG_INTERACTIVE;
  PageControl(3, 0)->Flags |= CONTROL_FLAG_INTERACTIVE;  // a form set with no driver behind it
  CallAllControlCallbacks(CALLBACK_KIND_RETRIEVE);
  std::vector<UINT16> questions;
  for (const Call &call : fake_.calls) {
    questions.push_back(call.questionId);
    EXPECT_EQ(call.action, EFI_BROWSER_ACTION_RETRIEVE);
    EXPECT_EQ(call.formCallbackActive, 1);
  }
  // Four controls were marked but three calls are expected, in page order: the one without a
  // driver is passed over and does not end the walk.
  EXPECT_EQ(questions, (std::vector<UINT16>{kQOneOf, kQCheckBox, kQFarPage}));
}

// A driver that fails CHANGED does not undo the change: the result stays
// success, and the failure is reported for the board engineer.
TEST_F(CallbackTest, FailingChangedIsReportedAndTheChangeStands) {
  fake_.answer = [](const Call &call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    return call.action == EFI_BROWSER_ACTION_CHANGED ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  // Drops records from set-up, so that only this callback's reports are counted.
  HostStatusCodeClear();
  CONTROL_INFO control = Interactive(kNumericIndex);
  Poke(0, 2, {9, 0});
  EXPECT_EQ(Send(control, CALLBACK_KIND_CHANGING), EFI_SUCCESS);
  ASSERT_EQ(fake_.calls.size(), 2u);
  EXPECT_EQ(Peek(0, 2, 2), 9u);
  int reported = 0;
  // Adds one for each record whose text matches exactly; the same text is expected twice, once in
  // each form.
  for (const HostStatusCodeRecord &record : HostStatusCodeLog())
    reported += record.text == "Setup: the CHANGED callback of a form set's driver failed: EFI_DEVICE_ERROR\n";
  EXPECT_EQ(reported, 2) << "an error code and a debug text";
}

}  // namespace
}  // namespace callback_test
