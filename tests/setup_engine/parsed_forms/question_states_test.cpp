// Question widths and condition states of forms assembled from
// tests/forms/question_states.ifr, parsed the way the engine loads them.
#include "parsed_forms_fixture.h"

namespace parsed_forms {
namespace {

class QuestionStatesTest : public ParsedFormsTest {
 protected:
  void SetUp() override {
    ParsedFormsTest::SetUp();
    Load("question_states");
  }
};

// Questions without a DEFAULT take their storage width from the op-code.
TEST_F(QuestionStatesTest, WidthsComeFromTheStorageOfEachKind) {
  struct Row {
    uint16_t id;
    uint16_t width;
  } rows[] = {
      {0x10, 4},      // date
      {0x11, 4},      // date
      {0x12, 3},      // time
      {0x13, 8 * 2},  // string of at most 8 characters
      {0x14, 4 * 2},  // password of at most 4 characters
  };
  for (const Row &row : rows) {
    CONTROL_INFO *control = Question(row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ValueWidth, row.width) << "question " << row.id;
  }
  // The interactive password keeps its old value for the callback.
  Store(0x14, Ucs2("1234"));
  SaveControlOldValue(Question(0x14));
  ASSERT_NE(gControlOldValue, nullptr);
  ASSERT_EQ(gControlOldValueSize, 8u);
  EXPECT_EQ(Bytes(gControlOldValue, gControlOldValue + 8), Ucs2("1234"));
  ForgetControlEditValues();
}

// eq_id_id over two dates, and the length of a string and a password,
// read the questions' stored bytes.
TEST_F(QuestionStatesTest, ConditionsReadDatesStringsAndPasswords) {
  Store(0x10, {0xE8, 0x07, 1, 31});
  Store(0x11, {0xE8, 0x07, 2, 29});
  EXPECT_EQ(StateOf(0x20), COND_SHOWN) << "two different dates compare unequal";
  Store(0x11, {0xE8, 0x07, 1, 31});
  EXPECT_EQ(StateOf(0x20), COND_SUPPRESSED) << "the same date compares equal";

  EXPECT_EQ(StateOf(0x21), COND_GRAYED_OUT) << "no owner yet";
  Store(0x13, Ucs2("Ada"));
  EXPECT_EQ(StateOf(0x21), COND_SHOWN) << "the owner's length is 3";

  EXPECT_EQ(StateOf(0x22), COND_GRAYED_OUT) << "no PIN yet";
  Store(0x14, Ucs2("42"));
  EXPECT_EQ(StateOf(0x22), COND_SHOWN);
}

// An inconsistent-if that reads `this` checks its own question's value
// when evaluated through the record's condition, as CheckInconsistentIf
// evaluates it.
TEST_F(QuestionStatesTest, CheckOnThisReadsItsOwnQuestion) {
  std::vector<CONTROL_INFO *> checks = Checks();
  ASSERT_EQ(checks.size(), 1u);
  Store(0x23, {5});
  EXPECT_EQ(EvaluateControlCondition(checks[0]), COND_SHOWN);
  Store(0x23, {6});
  EXPECT_EQ(EvaluateControlCondition(checks[0]), COND_INCONSISTENT);
}

// A gray-out-if inside the scope of a subtitle that a false suppress-if
// holds still grays its question.
TEST_F(QuestionStatesTest, ConditionInsideAStatementScopeCounts) {
  EXPECT_EQ(StateOf(0x24), COND_GRAYED_OUT);
}

// Highest string id of the form set's package (ids are dense from 1).
uint32_t HighestStringId(EFI_HII_HANDLE handle) {
  uint32_t id = 1;
  for (;; id++) {
    CHAR16 probe[1];
    UINTN size = sizeof(probe);
    EFI_STATUS status = HostHiiString()->GetString(HostHiiString(), "en-US", handle, EFI_STRING_ID(id), probe, &size,
                                                   nullptr);
    if (status == EFI_NOT_FOUND || status == EFI_INVALID_PARAMETER) return id - 1;
  }
}

// A condition that reads a string question makes a string of its value at
// every evaluation; redrawn often, it must not fill the package's 16-bit
// string id space.
TEST_F(QuestionStatesTest, StringConditionsReuseTheirStrings) {
  uint32_t before = HighestStringId(handle_);
  for (int round = 0; round < 300; round++) {
    std::string owner = "Owner" + std::to_string(round);
    Store(0x13, Ucs2(owner.c_str()));
    ASSERT_EQ(StateOf(0x21), COND_SHOWN) << round;
    ASSERT_EQ(StateOf(0x21), COND_SHOWN) << "the same text again, round " << round;
  }
  Store(0x13, Bytes(16, 0));
  EXPECT_EQ(StateOf(0x21), COND_GRAYED_OUT) << "a reused string takes the new, empty text";
  EXPECT_LE(HighestStringId(handle_) - before, 40u) << "strings are reused, not added per evaluation";
}

// The conditions of the every-question fixture evaluate as its source
// reads: speed shown unless the mode is off, timeout grayed unless the mode
// is auto or on, the owner's check failing while the owner is empty.
class AllQuestionsTest : public ParsedFormsTest {
 protected:
  void SetUp() override {
    ParsedFormsTest::SetUp();
    Load("all_questions");
  }
};

TEST_F(AllQuestionsTest, ConditionsFollowTheModeAndTheOwner) {
  struct Row {
    uint8_t mode;
    UINT8 speed;
    UINT8 timeout;
  } rows[] = {
      {0, COND_SUPPRESSED, COND_GRAYED_OUT},
      {1, COND_SHOWN, COND_SHOWN},
      {2, COND_SHOWN, COND_SHOWN},
      {3, COND_SHOWN, COND_GRAYED_OUT},
  };
  for (const Row &row : rows) {
    Store(0x1002, {row.mode});
    EXPECT_EQ(StateOf(0x1003), row.speed) << "mode " << int(row.mode);
    EXPECT_EQ(StateOf(0x1004), row.timeout) << "mode " << int(row.mode);
  }
  std::vector<CONTROL_INFO *> checks = Checks();
  CONTROL_INFO *ownerCheck = nullptr;
  for (CONTROL_INFO *check : checks)
    if ((check->Type & CONTROL_TYPE_MASK) == CONTROL_TYPE_INCONSISTENT_IF) ownerCheck = check;
  ASSERT_NE(ownerCheck, nullptr);
  EXPECT_EQ(EvaluateControlCondition(ownerCheck), COND_INCONSISTENT) << "no owner yet";
}

}  // namespace
}  // namespace parsed_forms
