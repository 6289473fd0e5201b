// The condition state of controls: nested suppress-if, gray-out-if and
// disable-if scopes folded over the walk to the statement, check records,
// failing expressions, user-access bits and form-map READ expressions.
#include "control_condition.h"
#include "expression_fixture.h"

namespace expr_test {
namespace {

// Opens a scope that the caller must close with End. The inconsistent-if carries a two-byte body,
// here zero; the other conditions have none.
Ifr Open(uint8_t op) { return Ifr().Op(op, op == EFI_IFR_INCONSISTENT_IF_OP ? Le(0, 2) : std::vector<uint8_t>{}, true); }
Ifr TextOp() { return Ifr().Op(EFI_IFR_TEXT_OP, std::vector<uint8_t>(6)); }
Ifr Truth(bool value) { return value ? Ifr().True() : Ifr().False(); }

// `prefix`, the statement (a text), then `suffix`; the control's condition is
// the first op-code and its statement the text.
struct Layout {
  // The statement is kept as an offset rather than a pointer, so it stays valid when the layout
  // and its bytes are copied.
  std::vector<uint8_t> bytes;
  size_t statement;
};
Layout Around(const Ifr &prefix, const Ifr &suffix) {
  // The offset is taken before the text is appended, so it equals the length of the prefix: a
  // suppress-if and a TRUE of two bytes each put the statement at 4.
  Layout layout{prefix.b, prefix.b.size()};
  Ifr text = TextOp();
  layout.bytes.insert(layout.bytes.end(), text.b.begin(), text.b.end());
  layout.bytes.insert(layout.bytes.end(), suffix.b.begin(), suffix.b.end());
  return layout;
}

class ConditionTest : public ExpressionTest {
 public:
  UINT8 StateOf(const Layout &layout, UINT32 flags = CONTROL_FLAG_PARSED) {
    // The control holds raw addresses into the bytes. Appending to a deque does not move its
    // earlier elements, so the layout must be stored first and the addresses taken from the stored
    // copy.
    layouts_.push_back(layout);
    CONTROL_INFO control = SubjectControl(layouts_.back().bytes);
    control.Statement = reinterpret_cast<UINT64>(layouts_.back().bytes.data() + layout.statement);
    control.Flags = flags;
    return EvaluateControlCondition(&control);
  }
  void TearDown() override {
    // The access level is a global that the base fixture does not reset. Left set, it would change
    // the conditions seen by later tests.
    gPasswordAccessLevel = 0;
    ExpressionTest::TearDown();
  }
  std::deque<Layout> layouts_;
};

TEST_F(ConditionTest, NestedScopesFoldFromTheInnermost) {
  struct Row {
    const char *name;
    Layout layout;
    UINT8 state;
  };
  const uint8_t S = EFI_IFR_SUPPRESS_IF_OP, G = EFI_IFR_GRAY_OUT_IF_OP, D = EFI_IFR_DISABLE_IF_OP;
  // Each scope left open in a prefix needs one End in its suffix. The closed sibling row ends its
  // gray-out-if inside the prefix: 4 + 4 + 8 + 2 bytes put the statement at 18, where only the
  // false suppress-if is still open.
  std::vector<Row> rows = {
      {"suppress-if true", Around(Open(S).True(), Ifr().End()), COND_SUPPRESSED},
      {"suppress-if false", Around(Open(S).False(), Ifr().End()), COND_SHOWN},
      {"gray-out-if true", Around(Open(G).True(), Ifr().End()), COND_GRAYED_OUT},
      {"disable-if true", Around(Open(D).True(), Ifr().End()), COND_SUPPRESSED},
      {"true gray-out inside true suppress", Around(Open(S).True().Then(Open(G)).True(), Ifr().End().End()),
       COND_SUPPRESSED},
      {"true suppress inside true gray-out", Around(Open(G).True().Then(Open(S)).True(), Ifr().End().End()),
       COND_SUPPRESSED},
      {"true gray-out inside false suppress", Around(Open(S).False().Then(Open(G)).True(), Ifr().End().End()),
       COND_GRAYED_OUT},
      {"false gray-out inside true gray-out", Around(Open(G).True().Then(Open(G)).False(), Ifr().End().End()),
       COND_GRAYED_OUT},
      {"a closed sibling scope does not count",
       Around(Open(S).False().Then(Open(G)).True().Then(TextOp()).End(), Ifr().End()), COND_SHOWN},
      {"a failing expression counts as false", Around(Open(S).Op(EFI_IFR_ADD_OP), Ifr().End()), COND_SHOWN},
      {"an undefined expression counts as false", Around(Open(S).Op(EFI_IFR_UNDEFINED_OP), Ifr().End()), COND_SHOWN},
      {"an expression over the question", Around(Open(G).QRef1(kQOneOf).U8(0).Op(EFI_IFR_EQUAL_OP), Ifr().End()),
       COND_GRAYED_OUT},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StateOf(row.layout), row.state);
  }
}

TEST_F(ConditionTest, CheckRecordsReportTheirFailure) {
  for (bool truth : {true, false}) {
    SCOPED_TRACE(truth);
    CONTROL_INFO *record = SetCheckRecord(Truth(truth));
    EXPECT_EQ(EvaluateControlCondition(record), truth ? COND_INCONSISTENT : COND_SHOWN);
    Layout noSubmit{Open(EFI_IFR_NO_SUBMIT_IF_OP).Then(Truth(truth)).End().b, 0};
    layouts_.push_back(noSubmit);
    CONTROL_INFO control = SubjectControl(layouts_.back().bytes);
    // Like the fixture's inconsistent-if record, this control has no statement, so its condition
    // stands as a check of its own and not as a scope around something.
    control.Statement = 0;
    EXPECT_EQ(EvaluateControlCondition(&control), truth ? COND_NO_SUBMIT : COND_SHOWN);
  }
}

TEST_F(ConditionTest, UserAccessBitsReplaceTheConditions) {
  Layout suppressed = Around(Open(EFI_IFR_SUPPRESS_IF_OP).True(), Ifr().End());
  // The access bits sit in a field of the control flags. Passing them to StateOf replaces its
  // default, so CONTROL_FLAG_PARSED is not set in these cases.
  const UINT32 hidden = USER_ACCESS_HIDDEN << CONTROL_USER_ACCESS_SHIFT;
  const UINT32 grayed = USER_ACCESS_GRAYED << CONTROL_USER_ACCESS_SHIFT;
  gPasswordAccessLevel = PASSWORD_ACCESS_USER;
  EXPECT_EQ(StateOf(suppressed, hidden), COND_SUPPRESSED);
  // With no prefix the statement is at offset 0 and no condition surrounds it, so the gray state
  // can come from the bits alone.
  EXPECT_EQ(StateOf(Around(Ifr(), Ifr()), grayed), COND_GRAYED_OUT);
  gPasswordAccessLevel = 2;  // administrator
  EXPECT_EQ(StateOf(suppressed, hidden), COND_SHOWN) << "the bits, not the true suppress-if, decide";
  EXPECT_EQ(StateOf(suppressed, grayed), COND_SHOWN);
}

TEST_F(ConditionTest, ReadExpressionsOfFormMapQuestionsSetTheirValue) {
  Poke(1, 0, {0x2A});
  // The GET body is the varstore id 7 as two bytes, the offset 0 as two bytes and the value type.
  // It reads the byte poked into variable 1.
  auto get = Le(kVarStoreId, 2);
  get.insert(get.end(), {0, 0, EFI_IFR_TYPE_NUM_SIZE_8});
  Ifr statement = Ifr().Op(EFI_IFR_NUMERIC_OP, [] {
    // The body starts after the two-byte op-code header, so body[4] is byte 6 of the op-code, the
    // question id, and body[8] is byte 10, the storage offset. These are the places Question()
    // fills in the fixture.
    std::vector<uint8_t> body(15, 0);
    uint16_t id = kQSubject, offset = 27;
    memcpy(&body[4], &id, 2);
    memcpy(&body[8], &offset, 2);
    return body;
  }(), true);
  // READ is nested in the scope of the numeric, so the first End closes READ and the second closes
  // the question.
  statement.Op(EFI_IFR_READ_OP, {}, true).Op(EFI_IFR_GET_OP, get).End().End();
  layouts_.push_back(Layout{statement.b, 0});
  CONTROL_INFO control = SubjectControl(layouts_.back().bytes);
  // Without a condition the control must come out as shown, which leaves the READ as the effect
  // under test.
  control.Condition = 0;
  control.Statement = reinterpret_cast<UINT64>(layouts_.back().bytes.data());
  control.Flags = CONTROL_FLAG_PARSED | CONTROL_FLAG_MAP_EXPRESSION;
  EXPECT_EQ(EvaluateControlCondition(&control), COND_SHOWN);
  // The cache starts zeroed, so 0x2A at offset 27 of variable 0 can only have been carried over
  // from variable 1.
  EXPECT_EQ(Peek(0, 27, 1), 0x2Au) << "the READ result went into the question's storage";
}

}  // namespace
}  // namespace expr_test
