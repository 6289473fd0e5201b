// Question references and the form model: EQ_ID, QUESTION_REF1/2/3, THIS,
// check records, RULE_REF with its nested stacks, the form-map evaluator
// with MAP, GET and SET, the consumed length, and bad input.
#include "expression_fixture.h"

namespace expr_test {
namespace {

constexpr uint8_t kU8 = EFI_IFR_TYPE_NUM_SIZE_8, kU16 = EFI_IFR_TYPE_NUM_SIZE_16, kU64 = EFI_IFR_TYPE_NUM_SIZE_64;
constexpr uint8_t kBool = EFI_IFR_TYPE_BOOLEAN, kUndef = EFI_IFR_TYPE_UNDEFINED;

// Evaluates the same bytes twice with different storage, so a value kept from the first evaluation
// would show up as a wrong second result.
TEST_F(ExpressionTest, EqIdValFollowsTheQuestionValue) {
  // The operand is the question id followed by the value to compare with, each as two
  // little-endian bytes.
  Ifr expression = Ifr().Op(EFI_IFR_EQ_ID_VAL_OP, [] {
    auto b = Le(kQOneOf, 2);
    auto v = Le(3, 2);
    b.insert(b.end(), v.begin(), v.end());
    return b;
  }());
  Poke(0, 0, {3});
  Outcome three = Eval(expression);
  ASSERT_EQ(three.status, EFI_SUCCESS);
  EXPECT_EQ(three.value.Type, kBool);
  EXPECT_EQ(three.value.Value.b, 1);
  Poke(0, 0, {4});
  // The stored 4 no longer equals the 3 in the op-code.
  EXPECT_EQ(Eval(expression).value.Value.b, 0);
}

// The storage bytes are set first, and then each kind of reference has to find its question and
// give the value in the type of that question, not as a plain UINT64.
TEST_F(ExpressionTest, QuestionReferencesReadTypedValues) {
  Poke(0, 0, {3});           // one-of
  Poke(0, 2, {0x34, 0x12});  // numeric
  Poke(0, 4, {1});           // check box
  // Year 0x07EA in two bytes, then month 12 and day 31. Read as one little-endian number, these
  // four bytes are the 0x1F0C07EA that the date row expects.
  Poke(0, 16, {0xEA, 0x07, 12, 31});
  Poke(0, 20, {0x22, 0x11});  // on page 2
  Poke(0, 27, {9});           // the subject
  Poke(0, 28, {77});          // the other form set
  // Builds the operand of EQ_ID_VAL_LIST: question id, number of values, then the values, all two
  // bytes wide. For the values 4 and 5 that is 8 bytes after the header.
  auto list = [](uint16_t id, std::vector<uint16_t> values) {
    auto b = Le(id, 2);
    auto n = Le(values.size(), 2);
    b.insert(b.end(), n.begin(), n.end());
    for (uint16_t v : values) {
      auto e = Le(v, 2);
      b.insert(b.end(), e.begin(), e.end());
    }
    return b;
  };
  // The long form of QUESTION_REF3 has a two-byte device path string id, here 0, in front of the
  // form set GUID.
  std::vector<uint8_t> otherSet(2, 0);
  otherSet.insert(otherSet.end(), reinterpret_cast<const uint8_t *>(&kOtherFormSetGuid),
                  reinterpret_cast<const uint8_t *>(&kOtherFormSetGuid + 1));
  // An id that does not fit 16 bits must be refused and not cut: 0x10002 would otherwise turn into
  // a reference to question 2. QUESTION_REF3 without an operand stays in the own form set; with
  // the GUID it reaches the other one.
  std::vector<Case> cases = {
      {"ref1 of a one-of", [](auto &) { return Ifr().QRef1(kQOneOf); }, EFI_SUCCESS, kU8, 3, nullptr},
      {"ref1 of a numeric", [](auto &) { return Ifr().QRef1(kQNumeric); }, EFI_SUCCESS, kU16, 0x1234, nullptr},
      {"ref1 of a check box", [](auto &) { return Ifr().QRef1(kQCheckBox); }, EFI_SUCCESS, kBool, 1, nullptr},
      {"ref1 of a date", [](auto &) { return Ifr().QRef1(kQDate); }, EFI_SUCCESS, EFI_IFR_TYPE_DATE, 0x1F0C07EA,
       nullptr},
      {"ref1 on another page of the form set", [](auto &) { return Ifr().QRef1(kQFarPage); }, EFI_SUCCESS, kU16,
       0x1122, nullptr},
      {"ref1 of a missing question", [](auto &) { return Ifr().QRef1(0x999); }, EFI_NOT_FOUND, 0, 0, nullptr},
      {"this", [](auto &) { return Ifr().Op(EFI_IFR_THIS_OP); }, EFI_SUCCESS, kU8, 9, nullptr},
      {"ref2", [](auto &) { return Ifr().U8(kQNumeric).Op(EFI_IFR_QUESTION_REF2_OP); }, EFI_SUCCESS, kU16, 0x1234,
       nullptr},
      {"ref2 above 0xFFFF", [](auto &) { return Ifr().U32(0x10002).Op(EFI_IFR_QUESTION_REF2_OP); }, EFI_NOT_FOUND, 0,
       0, nullptr},
      {"ref2 of a boolean", [](auto &) { return Ifr().True().Op(EFI_IFR_QUESTION_REF2_OP); }, EFI_NOT_FOUND, 0, 0,
       nullptr},
      {"ref3 in the own form set", [](auto &) { return Ifr().U8(kQOneOf).Op(EFI_IFR_QUESTION_REF3_OP); }, EFI_SUCCESS,
       kU8, 3, nullptr},
      {"ref3 in another form set",
       [otherSet](auto &) { return Ifr().U8(kQOtherSet).Op(EFI_IFR_QUESTION_REF3_OP, otherSet); }, EFI_SUCCESS, kU8,
       77, nullptr},
      {"eq id id", [](auto &) { return Ifr().Op(EFI_IFR_EQ_ID_ID_OP, [] {
                         auto b = Le(kQOneOf, 2);
                         auto c = Le(kQOneOf, 2);
                         b.insert(b.end(), c.begin(), c.end());
                         return b;
                       }()); },
       EFI_SUCCESS, kBool, 1, nullptr},
      {"eq id val list hit", [list](auto &) { return Ifr().Op(EFI_IFR_EQ_ID_VAL_LIST_OP, list(kQOneOf, {1, 2, 3})); },
       EFI_SUCCESS, kBool, 1, nullptr},
      {"eq id val list miss", [list](auto &) { return Ifr().Op(EFI_IFR_EQ_ID_VAL_LIST_OP, list(kQOneOf, {4, 5})); },
       EFI_SUCCESS, kBool, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Eval(c.build(*this));
    ASSERT_EQ(outcome.status, c.status);
    if (EFI_ERROR(c.status)) continue;
    EXPECT_EQ(outcome.value.Type, c.type);
    // Booleans are compared through their own union member, the other types as a number.
    EXPECT_EQ(c.type == kBool ? outcome.value.Value.b : outcome.Number(), c.number);
  }
}

// Text is stored as two bytes for each character. In the odd-sized question the bytes 'o', 0, 'd'
// hold one whole character, so its length is 1 and the last byte must not be joined with whatever
// follows it.
TEST_F(ExpressionTest, StringQuestionsGiveTheirStoredText) {
  Poke(0, 6, {'h', 0, 'i', 0});
  Poke(0, 24, {'o', 0, 'd'});  // three bytes: the odd one is dropped
  Outcome string = Eval(Ifr().QRef1(kQString));
  ASSERT_EQ(string.status, EFI_SUCCESS);
  ASSERT_EQ(string.value.Type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(Text(string.value.Value.string), u"hi");
  Outcome odd = Eval(Ifr().QRef1(kQOddString).Op(EFI_IFR_LENGTH_OP));
  ASSERT_EQ(odd.status, EFI_SUCCESS);
  EXPECT_EQ(odd.Number(), 1u);
}

// A check record belongs to a question of its own, so THIS has to mean that question and not the
// fixture's usual subject.
TEST_F(ExpressionTest, CheckRecordsResolveThisToTheirQuestion) {
  Poke(0, 2, {5, 0});
  // Reads as (THIS == 5) AND (one-of == 0). The numeric was set to 5 above and the one-of is left
  // at 0, so both sides are true only if THIS is the numeric.
  CONTROL_INFO *record = SetCheckRecord(Ifr().Op(EFI_IFR_THIS_OP).U8(5).Op(EFI_IFR_EQUAL_OP).QRef1(kQOneOf).U8(0).Op(
      EFI_IFR_EQUAL_OP).Op(EFI_IFR_AND_OP));
  IFR_EXPRESSION_VALUE value;
  UINTN consumed = 0;
  ASSERT_EQ(EvaluateIfrExpression(record, &value, &consumed), EFI_SUCCESS);
  EXPECT_EQ(value.Type, kBool);
  EXPECT_EQ(value.Value.b, 1) << "THIS is the numeric the record belongs to; other questions still resolve";
  // The record is current only during the evaluation; if it stayed set, a later THIS could resolve
  // to the wrong question.
  EXPECT_EQ(gCurrentCheckRecord, nullptr);
}

// The rule gives 40 + 2 = 42, and the outer ADD makes it 142 with the 100 pushed before the
// reference. A rule that shared the caller's stack could disturb that entry or see two results.
TEST_F(ExpressionTest, RuleRefEvaluatesTheRuleOnItsOwnStacks) {
  Poke(0, 0, {40});
  SetRule(1, Ifr().QRef1(kQOneOf).U8(2).Op(EFI_IFR_ADD_OP));
  Outcome outcome = Eval(Ifr().U8(100).Op(EFI_IFR_RULE_REF_OP, {1}).Op(EFI_IFR_ADD_OP));
  ASSERT_EQ(outcome.status, EFI_SUCCESS);
  EXPECT_EQ(outcome.Number(), 142u) << "the 100 below the rule survives it";
  EXPECT_EQ(Eval(Ifr().QRef1(1)).Number(), 40u) << "a rule record never stands for question 1";

  EXPECT_EQ(Eval(Ifr().Op(EFI_IFR_RULE_REF_OP, {9})).status, EFI_NOT_FOUND);
  // Rule 2 consists of a reference to itself, so evaluating it without a guard would recurse until
  // the stack runs out.
  SetRule(2, Ifr().Op(EFI_IFR_RULE_REF_OP, {2}));
  EXPECT_EQ(Eval(Ifr().U8(1).Op(EFI_IFR_RULE_REF_OP, {2}).Op(EFI_IFR_ADD_OP)).status, EFI_INVALID_PARAMETER)
      << "a rule that refers to itself ends instead of recursing";
  // Evaluated after the failure on purpose: stack state left behind by the aborted rule would
  // spoil this result.
  EXPECT_EQ(Eval(Ifr().Op(EFI_IFR_RULE_REF_OP, {1})).Number(), 42u) << "and leaves the evaluator usable";
}

// Puts an entry on each stack by hand, as if an outer evaluation were under way, and runs complete
// evaluations on top. They must neither read those entries nor drop them.
TEST_F(ExpressionTest, AnInterruptedEvaluationKeepsItsStacks) {
  IFR_EXPRESSION_VALUE pending{};
  pending.Type = kU8;
  pending.Value.u8 = 66;
  ASSERT_EQ(PushExpressionValue(&pending), EFI_SUCCESS);
  ASSERT_EQ(PushExpressionOpcode(EFI_IFR_FORM_OP), EFI_SUCCESS);
  Outcome inner = Eval(Ifr().U8(1).U8(2).Op(EFI_IFR_ADD_OP));
  ASSERT_EQ(inner.status, EFI_SUCCESS);
  EXPECT_EQ(inner.Number(), 3u);
  // ADD has no operands of its own here; popping the pending 66 would be wrong, so the pop is
  // refused.
  EXPECT_EQ(Eval(Ifr().Op(EFI_IFR_ADD_OP)).status, EFI_ACCESS_DENIED) << "the outer entries are out of reach";
  UINT8 op = 0;
  ASSERT_EQ(PopExpressionOpcode(&op), EFI_SUCCESS);
  EXPECT_EQ(op, EFI_IFR_FORM_OP);
  IFR_EXPRESSION_VALUE popped{};
  ASSERT_EQ(PopExpressionValue(&popped), EFI_SUCCESS);
  EXPECT_EQ(popped.Value.u8, 66);
  // Both stacks are empty again, so the inner evaluations, including the failed one, left nothing
  // behind.
  EXPECT_EQ(PopExpressionValue(&popped), EFI_ACCESS_DENIED);
  EXPECT_EQ(PopExpressionOpcode(&op), EFI_ACCESS_DENIED);
}

// The new capacity is the used count plus 100, so an empty stack gets 100 entries and a full one
// of 100 gets 200.
TEST_F(ExpressionTest, StacksGrowByUsedPlusOneHundred) {
  IFR_EXPRESSION_VALUE *base = nullptr, *top = nullptr, *end = nullptr;
  ASSERT_EQ(GrowExpressionStack(&base, &top, &end), EFI_SUCCESS);
  EXPECT_EQ(end - base, 100);
  // Marks all 100 entries as used without pushing them; the growth reads the used count from this
  // pointer.
  top = base + 100;
  // A marker in the last used entry, which a copy that is one entry short would lose.
  base[99].Value.u8 = 0x5A;
  ASSERT_EQ(GrowExpressionStack(&base, &top, &end), EFI_SUCCESS);
  EXPECT_EQ(end - base, 200);
  EXPECT_EQ(top - base, 100);
  EXPECT_EQ(base[99].Value.u8, 0x5A) << "the used part is copied";
  FreePoolAndClear(&base);

  // All 1000 values are pushed before the first ADD, so the stack has to grow repeatedly within
  // one evaluation. The 999 additions then reduce them to a single 1000.
  Ifr deep;
  for (int i = 0; i < 1000; i++) deep.U8(1);
  for (int i = 0; i < 999; i++) deep.Op(EFI_IFR_ADD_OP);
  Outcome outcome = Eval(deep);
  ASSERT_EQ(outcome.status, EFI_SUCCESS);
  EXPECT_EQ(outcome.Number(), 1000u);
}

// The consumed length tells a caller where to go on after the expression. An END that closes it is
// included, while a statement that follows is left for the caller.
TEST_F(ExpressionTest, ConsumedLengthAndStartOpcodes) {
  Ifr expression = Ifr().Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true).True().End();
  Outcome ended = EvalRaw(expression.b);
  ASSERT_EQ(ended.status, EFI_SUCCESS);
  EXPECT_EQ(ended.consumed, expression.b.size()) << "the closing END counts";

  // Two bytes of SUPPRESS_IF and two of FALSE make the 4 bytes expected below; the check box is
  // not part of them.
  Ifr scoped = Ifr().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).False().Op(EFI_IFR_CHECKBOX_OP, std::vector<uint8_t>(12));
  Outcome atStatement = EvalRaw(scoped.b);
  ASSERT_EQ(atStatement.status, EFI_SUCCESS);
  EXPECT_EQ(atStatement.consumed, 4u) << "the walk ends at the statement";
  EXPECT_EQ(atStatement.value.Value.b, 0);

  // A stream that does not begin with a start op-code still returns success, so callers have to
  // tell it by the length 0 and the type OTHER.
  Outcome notAStart = EvalRaw(Ifr().True().End().b);
  EXPECT_EQ(notAStart.status, EFI_SUCCESS);
  EXPECT_EQ(notAStart.consumed, 0u);
  EXPECT_EQ(notAStart.value.Type, EFI_IFR_TYPE_OTHER);

  // The END of the inner condition must not close the outer one. The length runs over the nested
  // scope and the text statement to the last END, 20 bytes in all.
  Ifr outer = Ifr().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).True().Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true).False().End()
                  .Op(EFI_IFR_TEXT_OP, std::vector<uint8_t>(6)).End();
  EXPECT_EQ(GetConditionLength(outer.b.data()), outer.b.size());
  EXPECT_EQ(GetConditionLength(Ifr().True().b.data()), 0u);
}

TEST_F(ExpressionTest, BadInputGivesAnErrorNeverARunaway) {
  struct Bad {
    const char *name;
    std::vector<uint8_t> bytes;
    EFI_STATUS status;
  };
  // 0x82 is a header length of 2 with the scope bit set. A length of 0 would never move the walk
  // forward. The UINT64 of length 4 has two data bytes where eight are needed. The list of length
  // 8 claims 9 values but has room for one, since 9 would take 24 bytes. A valid expression leaves
  // exactly one value, so none and two both fail, with different statuses.
  std::vector<Bad> cases = {
      {"underflow", Ifr().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_ADD_OP).End().b, EFI_ACCESS_DENIED},
      {"empty expression", Ifr().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).End().b, EFI_ACCESS_DENIED},
      {"two results", Ifr().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).True().True().End().b, EFI_INVALID_PARAMETER},
      {"zero-length op-code", {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_TRUE_OP, 0x00, EFI_IFR_END_OP, 2},
       EFI_INVALID_PARAMETER},
      {"truncated UINT64", {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_UINT64_OP, 4, 1, 2, EFI_IFR_END_OP, 2},
       EFI_INVALID_PARAMETER},
      {"short EQ_ID_VAL_LIST", {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_LIST_OP, 8, 1, 0, 9, 0, 1, 0,
                                EFI_IFR_END_OP, 2},
       EFI_INVALID_PARAMETER},
  };
  for (const Bad &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EvalRaw(c.bytes).status, c.status);
  }

  // Without a closing op-code the walk stops at the end of what is there.
  std::vector<uint8_t> open = Ifr().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).True().b;
  CONTROL_INFO control = SubjectControl(open);
  IFR_EXPRESSION_VALUE value;
  UINTN consumed = 0;
  // The size passed in is the only limit here: the scope is never closed, and the walk has to stop
  // after 4 bytes.
  EXPECT_EQ(EvaluateIfrExpressionWithin(&control, open.size(), &value, &consumed), EFI_INVALID_PARAMETER);
  EXPECT_EQ(consumed, open.size());
}

// Expressions of a form map work on varstore bytes directly: GET and SET name a varstore, an
// offset and a type, not a question.
TEST_F(ExpressionTest, MapExpressionsReadWriteAndMapVarstoreBytes) {
  Poke(1, 4, {0x34, 0x12});
  // Operand layout shared by GET and SET: varstore id and offset in two bytes each, then one byte
  // for the type.
  auto get = [](uint16_t offset, uint8_t type) {
    auto b = Le(kVarStoreId, 2);
    auto o = Le(offset, 2);
    b.insert(b.end(), o.begin(), o.end());
    b.push_back(type);
    return b;
  };
  Outcome read = EvalMap(Ifr().Op(EFI_IFR_READ_OP, {}, true).Op(EFI_IFR_GET_OP, get(4, kU16)).End());
  ASSERT_EQ(read.status, EFI_SUCCESS);
  EXPECT_EQ(read.value.Type, kU16);
  EXPECT_EQ(read.Number(), 0x1234u);

  // Reads 0x1234, adds 1 and stores 0x1235. The sum is a UINT64, so SET has to narrow it to the
  // two bytes of its type.
  Outcome write = EvalMap(Ifr().Op(EFI_IFR_WRITE_OP, {}, true).Op(EFI_IFR_GET_OP, get(4, kU16)).U8(1)
                              .Op(EFI_IFR_ADD_OP).Op(EFI_IFR_SET_OP, get(8, kU16)).End());
  ASSERT_EQ(write.status, EFI_SUCCESS);
  EXPECT_EQ(Peek(1, 8, 2), 0x1235u);
  EXPECT_EQ(Peek(1, 10, 2), 0u) << "SET writes the width of its type only";

  Outcome undefinedSet = EvalMap(
      Ifr().Op(EFI_IFR_WRITE_OP, {}, true).Op(EFI_IFR_UNDEFINED_OP).Op(EFI_IFR_SET_OP, get(8, kU16)).End());
  EXPECT_EQ(undefinedSet.value.Type, kUndef);
  EXPECT_EQ(Peek(1, 8, 2), 0x1235u) << "undefined is never written";

  // The key is pushed before MAP opens its scope, which holds pairs of a match value and a result.
  // Key 2 skips the pair 1, 100 and gives 200; key 3 fits no pair and gives undefined. The first
  // END closes MAP, the second the READ around it.
  auto map = [](uint8_t key) {
    return Ifr().Op(EFI_IFR_READ_OP, {}, true).U8(key).Op(EFI_IFR_MAP_OP, {}, true).U8(1).U16(100).U8(2).U16(200).End()
        .End();
  };
  Outcome mapped = EvalMap(map(2));
  ASSERT_EQ(mapped.status, EFI_SUCCESS);
  EXPECT_EQ(mapped.value.Type, kU16);
  EXPECT_EQ(mapped.Number(), 200u);
  Outcome unmapped = EvalMap(map(3));
  ASSERT_EQ(unmapped.status, EFI_SUCCESS);
  EXPECT_EQ(unmapped.value.Type, kUndef);

  EXPECT_EQ(EvalMap(Ifr().Op(EFI_IFR_READ_OP, {}, true).End()).value.Type, kUndef) << "nothing left: undefined";
  // Offset and type are 0 here; the unknown varstore id 99 is what has to fail.
  EXPECT_EQ(EvalMap(Ifr().Op(EFI_IFR_READ_OP, {}, true).Op(EFI_IFR_GET_OP, [] {
                                                                  auto b = Le(99, 2);
                                                                  b.insert(b.end(), {0, 0, 0});
                                                                  return b;
                                                                }()).End())
                .status,
            EFI_NOT_FOUND)
      << "a varstore the form set does not have";
}

// The value is wider than the question's storage, to show that the storage and not the value type
// sets how many bytes are written.
TEST_F(ExpressionTest, SetQuestionValueWritesTheStorageWidth) {
  IFR_EXPRESSION_VALUE value{};
  value.Type = kU64;
  uint64_t number = 0xAABBCCDD;
  memcpy(&value.Value, &number, sizeof(number));
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &page), EFI_SUCCESS);
  ASSERT_EQ(SetQuestionValueById(kQNumeric, page, &value), EFI_SUCCESS);
  // Reads four bytes although the question has two: 0xAABBCCDD is cut to 0xCCDD, and the upper
  // half must still be 0.
  EXPECT_EQ(Peek(0, 2, 4), 0xCCDDu) << "two bytes of storage, nothing beyond";
  EXPECT_EQ(SetQuestionValueById(0x999, page, &value), EFI_NOT_FOUND);
  PAGE_INFO *root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  EXPECT_EQ(SetQuestionValueById(kQNumeric, root, &value), EFI_NOT_FOUND) << "a page without handle";
}

}  // namespace
}  // namespace expr_test
