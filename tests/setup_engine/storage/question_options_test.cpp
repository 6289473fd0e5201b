// Options of questions parsed by the engine: a checkbox's built-in pair
// whatever its scope holds, one-of options in order without the
// suppressed ones, growth past the first ten, and the option value width.
#include <map>

#include "action_request_seams.h"
#include "engine_utility.h"
#include "ifr_expression.h"
#include "question_conditions.h"
#include "question_options.h"
#include "setup_data_blob_tables.h"
#include "setup_engine/forms/forms_test_support.h"

namespace forms_test {
namespace {

// Builds small form sets in memory as IFR op-codes, has the engine parse them, and checks the
// options, value widths and condition variables it reports. Each test describes its package with
// an Ifr and passes it to Parse, which fills questions_ by question id. Later queries go through
// that map, so Parse has to run first.
constexpr EFI_GUID kGuid = EFI_GUID_INIT(0x3B1F2A77, 0x0C5D, 0x4E21, 0x9A, 0x33, 0x61, 0x72, 0x83, 0x94, 0xA5, 0xB6);

class QuestionOptionsTest : public FormModelTest {
 protected:
  void TearDown() override {
    FreeExpressionStacks();  // the suppress-if evaluations' stacks
    FormModelTest::TearDown();
  }
  void Parse(Ifr &ifr) {
    // Kept in a member, so the package bytes outlive this call and last as long as the parsed
    // controls are used.
    package_ = ifr.Package();
    FORM_SET_ITEM item = MakeItem(package_, 0x4000);
    // A failed ASSERT leaves only Parse, not the test, and questions_ then stays empty. That is
    // why the tests check the map before they use a control.
    ASSERT_EQ(ParseFormSet(&item), EFI_SUCCESS);
    FinishTables();
    for (CONTROL_INFO *control : ControlsOf(0x4000)) questions_[control->QuestionId] = control;
  }
  struct Options {
    std::vector<uint16_t> texts;
    std::vector<uint64_t> values;
  };
  Options Of(uint16_t qid, UINT64 *handle = nullptr, BOOLEAN *interactive = nullptr) {
    UINT16 *texts = nullptr;
    UINT64 *values = nullptr;
    UINT32 count = 0;
    UINT64 h = 0;
    BOOLEAN i = FALSE;
    UINT16 id = 0;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. An id that was
    // never parsed gives a null control here.
    EXPECT_EQ(GetControlOptions(questions_[qid], &h, &texts, &values, &count, &i, &id), EFI_SUCCESS);
    // Copied before the two pool arrays are freed, which is the caller's job.
    Options o{std::vector<uint16_t>(texts, texts + count), std::vector<uint64_t>(values, values + count)};
    FreePoolAndClear(&texts);
    FreePoolAndClear(&values);
    if (handle != nullptr) *handle = h;
    if (interactive != nullptr) *interactive = i;
    return o;
  }
  Bytes package_;
  std::map<uint16_t, CONTROL_INFO *> questions_;
};

TEST_F(QuestionOptionsTest, CheckboxesHaveTheBuiltInPairAndOneOfsTheirShownOptions) {
  Ifr ifr;
  ifr.FormSet(kGuid, 0x100).VarStore(kGuid, 1, 16, "Store").Form(1, 0x200);
  // The option 0x30 with value 7 inside the checkbox's scope must not show up in the result.
  ifr.Checkbox(1, 1, 0, 0, true).Option(0x30, 0, 7).End();
  // Option 0x41 sits under a true suppress-if and drops out, while 0x42 sits under a false one and
  // stays, which leaves the values 3, 5 and 6.
  ifr.OneOf(2, 1, 1, EFI_IFR_NUMERIC_SIZE_1).Option(0x40, 0, 3).Op(EFI_IFR_SUPPRESS_IF_OP, {}, true)
      .Op(EFI_IFR_TRUE_OP, {}).Option(0x41, 0, 4).End().Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_FALSE_OP, {})
      .Option(0x42, 0, 5).End().Option(0x43, 0, 6).End();
  // Text id, flags, type, then a 16-bit value, low byte first. The loop replaces bytes 0 and 4, so
  // the last option (i = 11) has text 0x5B and value 0x120B.
  Bytes wide = {0x50, 0x00, 0x00, EFI_IFR_TYPE_NUM_SIZE_16, 0x34, 0x12};
  ifr.OneOf(3, 1, 2, EFI_IFR_NUMERIC_SIZE_2);
  for (int i = 0; i < 12; i++) {
    wide[0] = uint8_t(0x50 + i);
    wide[4] = uint8_t(i);
    ifr.Op(EFI_IFR_ONE_OF_OPTION_OP, wide);
  }
  ifr.End().End().End();
  Parse(ifr);
  ASSERT_EQ(questions_.size(), 3u);

  UINT64 handle = 0;
  Options box = Of(1, &handle);
  EXPECT_EQ(box.texts, (std::vector<uint16_t>{SETUP_STRING_DISABLED, SETUP_STRING_ENABLED}));
  EXPECT_EQ(box.values, (std::vector<uint64_t>{0, 1}));
  // The pair's texts belong to the setup program's own string list, whereas a one-of's belong to
  // its form set's list, 0x4000 here. Text ids mean something only together with the returned
  // handle.
  EXPECT_EQ(handle, gSetupHiiHandle);

  Options oneOf = Of(2, &handle);
  EXPECT_EQ(oneOf.texts, (std::vector<uint16_t>{0x40, 0x42, 0x43})) << "the suppressed option is left out";
  EXPECT_EQ(oneOf.values, (std::vector<uint64_t>{3, 5, 6}));
  EXPECT_EQ(handle, 0x4000u);

  Options many = Of(3);
  ASSERT_EQ(many.texts.size(), 12u) << "the arrays grow past their first ten";
  EXPECT_EQ(many.texts[11], 0x5B);
  EXPECT_EQ(many.values[11], 0x120Bu);

  // Starting at 9, which is neither expected answer, shows that both outputs are really written.
  UINT8 type = 9, width = 9;
  ASSERT_EQ(GetOptionValueWidth(questions_[3], &type, &width), EFI_SUCCESS);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(width, 2);
  ASSERT_EQ(GetOptionValueWidth(questions_[2], &type, &width), EFI_SUCCESS);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(width, 1);
}

TEST_F(QuestionOptionsTest, ConditionsNameTheComparedQuestionsVariableAndItsValue) {
  constexpr EFI_GUID kOther = EFI_GUID_INIT(0x9D2C4B11, 0x7A30, 0x4C55, 0x81, 0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68);
  Ifr ifr;
  ifr.FormSet(kGuid, 0x100).VarStore(kGuid, 1, 16, "Store").VarStore(kOther, 2, 4, "Other").Form(1, 0x200);
  // Question 1 lives in "Other" and question 4 in "Store", so the variable index tells which of
  // them a condition compares.
  ifr.Checkbox(1, 2, 0, 0);
  ifr.Checkbox(4, 1, 3, 0);
  // The operand bytes are 16-bit numbers, low byte first: question 1, value 7.
  ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_EQ_ID_VAL_OP, {1, 0, 7, 0}).Checkbox(2, 1, 1, 0).End();
  // A gray-out on question 4 (not special) around one on question 1.
  ifr.Op(EFI_IFR_GRAY_OUT_IF_OP, {}, true).Op(EFI_IFR_NOT_OP, {}).Op(EFI_IFR_EQ_ID_VAL_LIST_OP, {4, 0, 1, 0, 9, 0});
  // Question 1, a list of two values, 3 and 5. Question 3 ends up inside both this condition and
  // the gray-out around it.
  ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_EQ_ID_VAL_LIST_OP, {1, 0, 2, 0, 3, 0, 5, 0});
  ifr.Checkbox(3, 1, 2, 0).End().End();
  ifr.End().End();
  Parse(ifr);
  ASSERT_EQ(questions_.count(2) + questions_.count(3), 2u);
  uint32_t other = questions_[1]->VariableIndex;
  EXPECT_EQ(GetConditionVariableIndex(questions_[2]), other);
  EXPECT_EQ(GetConditionVariableIndex(questions_[3]), questions_[4]->VariableIndex) << "after the NOT";
  EXPECT_EQ(GetConditionVariableIndex(questions_[1]), 0u) << "no condition";

  const VARIABLE_INFO *special = nullptr;
  EXPECT_EQ(GetControlConditionValue(questions_[2], &special), CONDITION_VALUE_NONE) << "no special list";

  // A special list naming the "Other" varstore's GUID.
  alignas(8) uint8_t list[8 + sizeof(VARIABLE_INFO)] = {};
  uint32_t header[2] = {1, 8};
  // The eight header bytes come first and the single record follows at list + 8, the address
  // expected back in special.
  memcpy(list, header, sizeof(header));
  memcpy(list + 8, &kOther, sizeof(kOther));
  // The global points at a local array, so it must be cleared before the test returns.
  gSetupBlob.SpecialVariableList = reinterpret_cast<SETUP_SPECIAL_VARIABLE_LIST *>(list);
  EXPECT_EQ(GetControlConditionValue(questions_[2], &special), 7);
  EXPECT_EQ(special, reinterpret_cast<const VARIABLE_INFO *>(list + 8));
  // The outer gray-out compares question 4, whose varstore is not listed, so the search goes on to
  // the suppress-if on question 1 and takes 3 from its values 3 and 5.
  EXPECT_EQ(GetControlConditionValue(questions_[3], &special), 3) << "the further condition's first list value";
  gSetupBlob.SpecialVariableList = nullptr;
}

}  // namespace
}  // namespace forms_test
