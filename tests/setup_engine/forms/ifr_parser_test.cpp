// The IFR parser over built form sets: what each kind of op-code gives,
// conditions, defaults, parents, REF destinations, and damaged input.
#include <map>

#include "control_condition.h"
#include "form_seams.h"
#include "ifr_expression.h"
#include "forms_test_support.h"

namespace forms_test {
namespace {

// Builds small form sets with the Ifr builder, runs them through ParseFormSet and FinishTables,
// and checks the finished pages, controls and variables. ParseAll gives the packages the handles
// 0x100, 0x200 and so on, and ControlsOf picks out one package's controls by that handle. Pages
// are numbered across all packages in the order their forms are parsed, with 0 for the root.
// Controls point into the package bytes, so those must outlive the checks. The tables are globals:
// a test that parses more than once calls FreeFormTables in between.
const EFI_GUID kFormSetA = {0xA0A0A0A0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const EFI_GUID kFormSetB = {0xB0B0B0B0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const EFI_GUID kStore = {0x5707E000, 1, 2, {3}};

class IfrParserTest : public FormModelTest {
 protected:
  // Parses packages in order (handles 0x100, 0x200, ...), finishes the
  // tables and returns the statuses.
  std::vector<EFI_STATUS> ParseAll(std::vector<Bytes> &packages) {
    std::vector<EFI_STATUS> statuses;
    // A test may parse several times; starting over keeps items_[0] and handle 0x100 tied to the
    // first package of the current call.
    items_.clear();
    for (size_t i = 0; i < packages.size(); i++) {
      items_.push_back(MakeItem(packages[i], 0x100 * (i + 1)));
    }
    // A separate loop, because push_back can move the items: the address given to the parser stays
    // good only once the vector has stopped growing.
    for (FORM_SET_ITEM &item : items_) {
      statuses.push_back(ParseFormSet(&item));
    }
    FinishTables();
    return statuses;
  }
  EFI_STATUS ParseOne(Bytes &package) {
    std::vector<Bytes> one{package};
    // Kept in a member so that the Statement and Condition pointers remain valid after the return.
    // They point into this copy, not into the caller's package.
    packages_ = one;
    return ParseAll(packages_)[0];
  }
  std::vector<Bytes> packages_;
  // Kept for the tests, which read Parsed and Problems from the items after the call.
  std::vector<FORM_SET_ITEM> items_;
};

// Two forms; the first REFs the second; questions of several kinds.
Bytes TwoFormSet() {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20).VarStore(kStore, 1, 16, "Config");
  ifr.Form(1, 0x21);
  ifr.Subtitle(0x30);
  // Form 2 comes later in the package, so the page number of this destination is not known yet
  // when the REF is met.
  ifr.Ref(0x100, 2);
  // The question is two bytes wide though its options carry one-byte values. The flagged options
  // supply the defaults: 2 as the standard one, 3 for manufacturing.
  ifr.OneOf(0x101, 1, 0, EFI_IFR_NUMERIC_SIZE_2)
      .Option(0x40, 0, 1)
      .Option(0x41, EFI_IFR_OPTION_DEFAULT, 2)
      .Option(0x42, EFI_IFR_OPTION_DEFAULT_MFG, 3)
      .End();
  ifr.End();
  ifr.Form(2, 0x22);
  // Built without a scope, so no END follows; one here would close the form instead.
  ifr.Checkbox(0x102, 1, 2, EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG);
  // Default id 0 supplies the standard value 0x11 and id 0x20 the manufacturing value 0x22. Both
  // also become default-store entries, which is why the count checked later is 2.
  ifr.Numeric(0x103, 1, 4, EFI_IFR_NUMERIC_SIZE_4)
      .Default(0x0000, EFI_IFR_TYPE_NUM_SIZE_32, {0x11, 0, 0, 0})
      .Default(0x0020, EFI_IFR_TYPE_NUM_SIZE_32, {0x22, 0, 0, 0})
      .End();
  ifr.End();
  ifr.End();
  return ifr.Package();
}

TEST_F(IfrParserTest, FormSetBecomesPagesControlsAndARootEntry) {
  Bytes package = TwoFormSet();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  EXPECT_EQ(items_[0].Parsed, 1);
  // The root and one page per form.
  ASSERT_EQ(FinishedPageCount(), 3u);
  PAGE_INFO *root = nullptr, *first = nullptr, *second = nullptr;
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  ASSERT_EQ(GetPageRecord(1, &first), EFI_SUCCESS);
  ASSERT_EQ(GetPageRecord(2, &second), EFI_SUCCESS);

  // Root: the offset 0 entry, then the submenu that leads to page 1.
  ASSERT_EQ(root->ControlCount, 2u);
  CONTROL_INFO *entry = GetPageControl(root, 1);
  EXPECT_EQ(entry->Type, CONTROL_TYPE_SUBMENU);
  EXPECT_EQ(entry->DestinationPage, 1);
  EXPECT_EQ(static_cast<UINT64>(entry->HiiHandle), 0x100u);
  EXPECT_EQ(gRootEntryCount, 1u);

  EXPECT_EQ(first->FormId, 1);
  EXPECT_EQ(first->ParentPage, 0);
  EXPECT_EQ(first->TitleId, 0x20) << "a top-level page takes the form-set title";
  EXPECT_TRUE(first->Flags & PAGE_FLAG_TOP_LEVEL);
  EXPECT_TRUE(first->Flags & PAGE_FLAG_FOREIGN_FORMSET);
  EXPECT_EQ(second->ParentPage, 1) << "a form reached by a REF from the first form sits below it";
  EXPECT_EQ(second->TitleId, 0x22);

  // Subtitle, REF and one-of. The options and END op-codes do not become controls of their own.
  ASSERT_EQ(first->ControlCount, 3u);
  EXPECT_EQ(GetPageControl(first, 0)->Type, CONTROL_TYPE_MEMO);
  CONTROL_INFO *ref = GetPageControl(first, 1);
  EXPECT_EQ(ref->Type, CONTROL_TYPE_SUBMENU);
  EXPECT_EQ(ref->DestinationPage, 2);
  CONTROL_INFO *oneOf = GetPageControl(first, 2);
  EXPECT_EQ(oneOf->Type, CONTROL_TYPE_POPUPSEL);
  EXPECT_EQ(oneOf->QuestionId, 0x101);
  EXPECT_EQ(oneOf->ValueWidth, 2);
  EXPECT_EQ(ControlStdDefault(oneOf)[0], 2);
  EXPECT_EQ(ControlMfgDefault(oneOf)[0], 3);
  EXPECT_EQ(oneOf->PageNumber, 1);
  // Compared with the mask itself, so it holds only if all bits of the mask are set.
  EXPECT_EQ(oneOf->Flags & CONTROL_FLAG_PARSED, CONTROL_FLAG_PARSED);
  EXPECT_EQ(oneOf->HelpId, 0x11);
  EXPECT_EQ(oneOf->PromptId, 0x10);
  VARIABLE_INFO *config = GetVariableRecord(oneOf->VariableIndex);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->Guid, kStore);
  EXPECT_EQ(config->Size, 16);
  EXPECT_EQ(static_cast<UINT64>(config->HiiHandle), 0x100u);  // packed field: compare a copy
  EXPECT_EQ(std::u16string(VariableName(config)), u"Config");

  ASSERT_EQ(second->ControlCount, 2u);
  CONTROL_INFO *checkbox = GetPageControl(second, 0);
  EXPECT_EQ(checkbox->Type, CONTROL_TYPE_CHECKBOX);
  EXPECT_EQ(checkbox->ValueWidth, 1);
  EXPECT_EQ(ControlStdDefault(checkbox)[0], 1);
  EXPECT_EQ(ControlMfgDefault(checkbox)[0], 1);
  CONTROL_INFO *numeric = GetPageControl(second, 1);
  EXPECT_EQ(numeric->Type, CONTROL_TYPE_NUMERIC);
  EXPECT_EQ(numeric->ValueWidth, 4);
  EXPECT_EQ(ControlStdDefault(numeric)[0], 0x11);
  EXPECT_EQ(ControlMfgDefault(numeric)[0], 0x22);
  ASSERT_EQ(numeric->DefaultStoreCount, 2);
  UINT16 id = 0xFFFF;
  memcpy(&id, ControlDefaultStoreEntry(numeric, 1), 2);
  EXPECT_EQ(id, 0x20);
  // An entry starts with its 2-byte id, so the value begins at byte 2.
  EXPECT_EQ(ControlDefaultStoreEntry(numeric, 1)[2], 0x22);

  // The form set's own "Setup" variable was added with attributes 7.
  UINT32 setupIndex = 99;
  // The form set never declares this variable: the parser adds it under the form set's own GUID,
  // so the search goes by that GUID and not by a varstore id.
  for (UINT32 i = 0; i < FinishedVariableCount(); i++) {
    if (GetVariableRecord(i)->Guid == kFormSetA) setupIndex = i;
  }
  ASSERT_NE(setupIndex, 99u);
  EXPECT_EQ(GetVariableRecord(setupIndex)->Attributes, 7u);
  EXPECT_EQ(std::u16string(VariableName(GetVariableRecord(setupIndex))), u"Setup");
}

TEST_F(IfrParserTest, ConditionsGovernTheirStatementsAndChecksBecomeRecords) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20).VarStore(kStore, 1, 16, "Config").Form(1, 0x21);
  // The TRUE op-code is the whole condition. The one-of after it is the governed statement, and
  // the END after the one-of's own closes the suppress-if.
  ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_TRUE_OP, {});
  ifr.OneOf(0x101, 1, 0, 0).Option(0x40, 0, 1).End();
  ifr.End();
  ifr.OneOf(0x102, 1, 1, 0).Option(0x40, 0, 1);
  // Both checks stand inside the one-of's scope, each with a message id and a one-op-code
  // expression, and become records right after their question.
  ifr.Op(EFI_IFR_INCONSISTENT_IF_OP, {0x55, 0}, true).Op(EFI_IFR_FALSE_OP, {}).End();
  ifr.Op(EFI_IFR_NO_SUBMIT_IF_OP, {0x56, 0}, true).Op(EFI_IFR_FALSE_OP, {}).End();
  ifr.End();
  ifr.Subtitle(0x31);
  ifr.End().End();
  Bytes package = ifr.Package();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &page), EFI_SUCCESS);
  ASSERT_EQ(page->ControlCount, 5u) << "one-of, one-of, its two checks, subtitle";
  const UINT8 *ops = package.data() + 4;
  CONTROL_INFO *suppressed = GetPageControl(page, 0);
  // The two `ops` terms cancel out, leaving the one-of's own address minus 4: two bytes of
  // SUPPRESS_IF and two of TRUE. It therefore holds although the parser worked on a copy of the
  // package.
  EXPECT_EQ(suppressed->Condition, reinterpret_cast<UINT64>(ops + (reinterpret_cast<UINT8 *>(suppressed->Statement) - ops) - 4))
      << "the suppress-if right before the one-of governs it";
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(suppressed->Condition)[0], EFI_IFR_SUPPRESS_IF_OP);
  CONTROL_INFO *checked = GetPageControl(page, 1);
  // The suppress-if was closed before this question, so its condition must not carry over.
  EXPECT_EQ(checked->Condition, 0u);
  CONTROL_INFO *inconsistent = GetPageControl(page, 2);
  CONTROL_INFO *noSubmit = GetPageControl(page, 3);
  EXPECT_EQ(inconsistent->Type, CONTROL_TYPE_INCONSISTENT_IF);
  // A check record has no statement; its Condition points at the check op-code itself.
  EXPECT_EQ(inconsistent->Statement, 0u);
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(inconsistent->Condition)[0], EFI_IFR_INCONSISTENT_IF_OP);
  EXPECT_EQ(noSubmit->Type, CONTROL_TYPE_NO_SUBMIT_IF);
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(noSubmit->Condition)[0], EFI_IFR_NO_SUBMIT_IF_OP);
  CONTROL_INFO *subtitle = GetPageControl(page, 4);
  EXPECT_EQ(subtitle->Type, CONTROL_TYPE_MEMO);
  EXPECT_EQ(subtitle->Condition, 0u);
  // The first one-of's scope holds an option and its END, 2 op-codes. The second holds an option,
  // two checks of three op-codes each and its END: 1 + 3 + 3 + 1 = 8.
  EXPECT_EQ(subtitle->ScopeOpcodeCount, 2 + 8) << "op-codes of the two skipped question scopes";
}

// A rule record leads the evaluator to its rule, whatever the RULE
// op-code's length: a suppress-if naming the rule follows the rule's value.
TEST_F(IfrParserTest, RuleRefOfAParsedFormEvaluatesTheRule) {
  struct Case {
    const char *name;
    Bytes ruleFields;
    uint8_t ruleValue;
    UINT8 expected;
  };
  const Case cases[] = {
      {"true rule", {1}, EFI_IFR_TRUE_OP, COND_SUPPRESSED},
      {"false rule", {1}, EFI_IFR_FALSE_OP, COND_SHOWN},
      {"longer RULE op-code", {1, 0}, EFI_IFR_TRUE_OP, COND_SUPPRESSED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ifr ifr;
    ifr.FormSet(kFormSetA, 0x20).VarStore(kStore, 1, 16, "Config").Form(1, 0x21);
    ifr.Op(EFI_IFR_RULE_OP, c.ruleFields, true).Op(c.ruleValue, {}).End();
    ifr.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true).Op(EFI_IFR_RULE_REF_OP, {1});
    ifr.Checkbox(0x101, 1, 0, 0);
    ifr.End();
    ifr.End().End();
    Bytes package = ifr.Package();
    ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
    PAGE_INFO *page = nullptr;
    ASSERT_EQ(GetPageRecord(1, &page), EFI_SUCCESS);
    ASSERT_EQ(page->ControlCount, 2u) << "the rule and the check box";
    EXPECT_EQ(GetPageControl(page, 0)->Type, CONTROL_TYPE_RULE);
    EXPECT_EQ(EvaluateControlCondition(GetPageControl(page, 1)), c.expected);
    // TearDown frees only the form tables, so the evaluator's stacks are released here to keep the
    // pool count even. The tables go too, so that page 1 of the next round is its own form.
    FreeExpressionStacks();
    FreeFormTables();
  }
}

TEST_F(IfrParserTest, QuestionFlagsRefreshAndWidths) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20).VarStore(kStore, 1, 64, "Config").Form(1, 0x21);
  Bytes q = Ifr::Question(0x101, 1, 0, EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED);
  q.push_back(EFI_IFR_NUMERIC_SIZE_8);
  // Minimum, maximum and step at 8 bytes each.
  q.insert(q.end(), 24, 0);
  ifr.Op(EFI_IFR_NUMERIC_OP, q, true).Op(EFI_IFR_REFRESH_OP, {60}).End();
  // REFRESH and LOCKED apply to the one-of because they stand in its scope, before its END.
  ifr.OneOf(0x102, 1, 8, EFI_IFR_NUMERIC_SIZE_1).Op(EFI_IFR_REFRESH_OP, {10}).Op(EFI_IFR_LOCKED_OP, {}).End();
  Bytes list = Ifr::Question(0x103, 1, 16, 0);
  list.push_back(4);  // four entries
  list.push_back(0);
  Bytes option = {0x40, 0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 7, 0};
  ifr.Op(EFI_IFR_ORDERED_LIST_OP, list, true).Op(EFI_IFR_ONE_OF_OPTION_OP, option).End();
  // No question is open here, so the op-code becomes a control of its own, the fourth on the page.
  ifr.Op(EFI_IFR_LOCKED_OP, {});
  ifr.End().End();
  Bytes package = ifr.Package();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &page), EFI_SUCCESS);
  ASSERT_EQ(page->ControlCount, 4u);
  CONTROL_INFO *numeric = GetPageControl(page, 0);
  EXPECT_EQ(numeric->ValueWidth, 8);
  // The mask picks out three flags; the op-code's callback flag arrives as
  // CONTROL_FLAG_INTERACTIVE.
  EXPECT_EQ(numeric->Flags & 0x38u, CONTROL_FLAG_READ_ONLY | CONTROL_FLAG_INTERACTIVE | CONTROL_FLAG_RESET_REQUIRED);
  // This byte holds five units per second: 10 s gives 50, as checked below, and 60 s would give
  // 300, which does not fit and is held at 255.
  EXPECT_EQ((numeric->Flags >> 8) & 0xFF, 255u) << "an interval of 52 s or more";
  CONTROL_INFO *oneOf = GetPageControl(page, 1);
  EXPECT_EQ((oneOf->Flags >> 8) & 0xFF, 50u);
  EXPECT_TRUE(oneOf->Flags & CONTROL_FLAG_READ_ONLY) << "LOCKED in the scope";
  CONTROL_INFO *ordered = GetPageControl(page, 2);
  EXPECT_EQ(ordered->Type, CONTROL_TYPE_ORDERED_LIST);
  // The list op-code gives only the number of entries. The width of one comes from the type of its
  // option: 4 * 2 = 8 bytes.
  EXPECT_EQ(ordered->ValueWidth, 8) << "four 16-bit entries";
  CONTROL_INFO *locked = GetPageControl(page, 3);
  EXPECT_EQ(locked->Type, CONTROL_TYPE_NONE);
  EXPECT_TRUE(locked->Flags & CONTROL_FLAG_READ_ONLY);
}

TEST_F(IfrParserTest, UnacceptedClassGuidAddsNothing) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20, EFI_HII_STANDARD_FORM_GUID).Form(1, 0x21).Subtitle(1).End().End();
  Bytes package = ifr.Package();
  EXPECT_EQ(ParseOne(package), EFI_ABORTED);
  EXPECT_EQ(FinishedPageCount(), 1u) << "the root page only";
  // The refusal leaves not even the form set's own "Setup" variable behind.
  EXPECT_EQ(FinishedVariableCount(), 0u);
}

TEST_F(IfrParserTest, SecondFormSetFindsItsSetupVariableAgain) {
  // The same form set twice, under the handles 0x100 and 0x200.
  std::vector<Bytes> packages{TwoFormSet(), TwoFormSet()};
  std::vector<EFI_STATUS> statuses = ParseAll(packages);
  EXPECT_EQ(statuses, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS}));
  UINT32 setups = 0;
  for (UINT32 i = 0; i < FinishedVariableCount(); i++) {
    if (GetVariableRecord(i)->Guid == kFormSetA) setups++;
  }
  // Both packages have the form set GUID kFormSetA, so the second finds the variable that the
  // first one added.
  EXPECT_EQ(setups, 1u);
  // The root and two pages from each package; pages are not shared as the variable is.
  EXPECT_EQ(FinishedPageCount(), 5u);
  EXPECT_EQ(gRootEntryCount, 2u);
}

// Damaged packages: reported, nothing of them added, the next still loads.
TEST_F(IfrParserTest, DamagedPackagesAreRefusedAndTheRestLoads) {
  Bytes good = TwoFormSet();
  Bytes truncated = good;
  truncated.resize(truncated.size() - 10);  // the header still claims the full length
  Bytes zeroLength = good;
  // The varstore op-code comes after 4 bytes of package header and 39 bytes of FORM_SET op-code.
  zeroLength[4 + 39 + 1] = 0x00;  // the varstore's length byte
  Bytes overLong = good;
  // The longest length without the scope bit. The 127 bytes still end inside the package, five
  // bytes into the numeric question, so comparing this length with the package's end does not
  // refuse it.
  overLong[4 + 39 + 1] = 0x7F;
  Ifr open;
  open.FormSet(kFormSetA, 0x20).Form(1, 0x21).Subtitle(1);
  Ifr strayEnd;
  // Two scopes are opened and three ENDs follow.
  strayEnd.FormSet(kFormSetA, 0x20).Form(1, 0x21).End().End().End();
  Ifr shortQuestion;
  // The op-code's length matches its bytes, yet three bytes of fields cannot hold the question
  // header, which takes 11.
  shortQuestion.FormSet(kFormSetA, 0x20).Form(1, 0x21).Op(EFI_IFR_ONE_OF_OP, {1, 2, 3}).End().End();
  Bytes notForms = good;
  // The header's top byte, here at index 3, is the package type; the lower three bytes are the
  // length.
  notForms[3] = EFI_HII_PACKAGE_STRINGS;
  // The header ends the package before the form's and the form set's END;
  // the bytes that would close them follow within the item.
  Bytes closedPastItsLength = good;
  // The last two ENDs take 2 bytes each, so a length shorter by 4 leaves exactly them outside.
  uint32_t claimed = uint32_t(good.size() - 4) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
  memcpy(closedPastItsLength.data(), &claimed, sizeof(claimed));
  struct Case {
    const char *name;
    Bytes package;
    EFI_STATUS expected;
  } cases[] = {
      {"truncated", truncated, EFI_VOLUME_CORRUPTED},       {"zero-length op-code", zeroLength, EFI_VOLUME_CORRUPTED},
      {"over-long op-code", overLong, EFI_VOLUME_CORRUPTED}, {"scopes never close", open.Package(), EFI_VOLUME_CORRUPTED},
      {"END without scope", strayEnd.Package(), EFI_VOLUME_CORRUPTED},
      {"op-code shorter than its fields", shortQuestion.Package(), EFI_VOLUME_CORRUPTED},
      {"not a forms package", notForms, EFI_UNSUPPORTED},
      {"scopes close only past the package", closedPastItsLength, EFI_VOLUME_CORRUPTED},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the tables of the round before, so the counts below belong to this case alone. In the
    // first round there is nothing to free.
    FreeFormTables();
    // The claimed length may exceed the bytes: the item gives the real size.
    std::vector<Bytes> packages{c.package, good};
    std::vector<EFI_STATUS> statuses = ParseAll(packages);
    EXPECT_EQ(statuses[0], c.expected);
    EXPECT_EQ(items_[0].Parsed, 0);
    EXPECT_EQ(statuses[1], EFI_SUCCESS);
    EXPECT_EQ(FinishedPageCount(), 3u) << "only the good form set's pages";
    EXPECT_TRUE(ControlsOf(0x100).empty());
    // Three controls on the first page and two on the second. The root entry is not counted, as
    // ControlsOf starts at page 1.
    EXPECT_EQ(ControlsOf(0x200).size(), 5u);
  }
}

TEST_F(IfrParserTest, UnknownVarStoreAndDuplicateQuestionIdsAreReported) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20).VarStore(kStore, 1, 8, "Config").Form(1, 0x21);
  ifr.OneOf(0x101, 7, 0, 0).Option(0x40, 0, 1).End();  // varstore 7 is never declared
  ifr.Checkbox(0x102, 1, 1, 0);
  ifr.Checkbox(0x102, 1, 2, 0);
  ifr.End().End();
  Bytes package = ifr.Package();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  // An exact comparison: these two bits and no others. Both are only noted, since the parse still
  // succeeds.
  EXPECT_EQ(items_[0].Problems, FORM_PROBLEM_UNKNOWN_VARSTORE | FORM_PROBLEM_DUPLICATE_QUESTION);
  std::vector<CONTROL_INFO *> controls = ControlsOf(0x100);
  // The second check box with id 0x102 is kept as a control, not dropped.
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0]->VariableIndex, 0u);
  // Index 0 is also the number of a real variable. The read-only flag keeps this question from
  // changing it.
  EXPECT_TRUE(controls[0]->Flags & CONTROL_FLAG_READ_ONLY) << "no storage of its own: never written";
  EXPECT_FALSE(controls[1]->Flags & CONTROL_FLAG_READ_ONLY);
}

TEST_F(IfrParserTest, TwoFormSetsWithTheSameVarStoreIdKeepTheirOwnVariables) {
  const EFI_GUID otherStore = {0x5707E001, 1, 2, {3}};
  Ifr a, b;
  a.FormSet(kFormSetA, 0x20).VarStore(kStore, 1, 8, "Config").Form(1, 0x21).Checkbox(0x101, 1, 0, 0).End().End();
  b.FormSet(kFormSetB, 0x20).VarStore(otherStore, 1, 8, "Other").Form(1, 0x21).Checkbox(0x101, 1, 0, 0).End().End();
  std::vector<Bytes> packages{a.Package(), b.Package()};
  EXPECT_EQ(ParseAll(packages), (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS}));
  CONTROL_INFO *first = ControlsOf(0x100).at(0);
  CONTROL_INFO *second = ControlsOf(0x200).at(0);
  EXPECT_NE(first->VariableIndex, second->VariableIndex);
  EXPECT_EQ(GetVariableRecord(first->VariableIndex)->Guid, kStore);
  EXPECT_EQ(GetVariableRecord(second->VariableIndex)->Guid, otherStore);
  UINT32 index = 0;
  // Varstore id 1 exists in both form sets; the control passed along decides whose variable is
  // returned.
  ASSERT_EQ(FindVariableByVarStoreId(1, second, &index), EFI_SUCCESS);
  EXPECT_EQ(index, second->VariableIndex);
}

TEST_F(IfrParserTest, SelfReferencesResolveInsideTheFormSetWithoutParentLoops) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20).Form(1, 0x21);
  ifr.Ref(0x101, 1);              // to its own form
  ifr.Ref3(0x102, 2, kFormSetA);  // REF3 naming its own form set
  // A zero GUID names no form set and is taken to mean the REF's own.
  ifr.Ref3(0x103, 3, EFI_GUID{}); // REF3 with a zero GUID
  ifr.End();
  ifr.Form(2, 0x22).Ref3(0x104, 1, kFormSetA).Ref(0x105, 3).End();
  ifr.Form(3, 0x23).Ref(0x106, 2).Ref(0x107, 9).End();  // form 9 does not exist
  ifr.End();
  Bytes package = ifr.Package();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  ExpectParentsAcyclic();
  std::vector<CONTROL_INFO *> refs = ControlsOf(0x100);
  ASSERT_EQ(refs.size(), 7u);
  // In page order, so the last two belong to form 3. The REF to form 9 finds nothing and leads to
  // page 3, the page that holds it.
  const UINT16 expected[] = {1, 2, 3, 1, 3, 2, 3};
  for (size_t i = 0; i < refs.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(refs[i]->DestinationPage, expected[i]);
  }
  PAGE_INFO *first = nullptr;
  ASSERT_EQ(GetPageRecord(1, &first), EFI_SUCCESS);
  EXPECT_EQ(first->ParentPage, 0) << "a REF3 back to the first form must not re-parent it";
}

TEST_F(IfrParserTest, RefLoopsAmongLaterFormsAreBrokenAtTheFirstForm) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20);
  ifr.Form(1, 0x21).Subtitle(1).End();
  // Forms 2 and 3 are reached only from each other. Taking each REF's page as the parent would
  // give a loop that never arrives at the root.
  ifr.Form(2, 0x22).Ref(0x101, 3).End();
  ifr.Form(3, 0x23).Ref(0x102, 2).End();
  ifr.End();
  Bytes package = ifr.Package();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  ExpectParentsAcyclic();
  PAGE_INFO *second = nullptr, *third = nullptr;
  ASSERT_EQ(GetPageRecord(2, &second), EFI_SUCCESS);
  ASSERT_EQ(GetPageRecord(3, &third), EFI_SUCCESS);
  // Either page may be the one moved below the first form; the test does not fix which.
  EXPECT_TRUE(second->ParentPage == 1 || third->ParentPage == 1);
}

TEST_F(IfrParserTest, Ref3IntoAnotherFormSetLeadsThereAndPlacesItBelow) {
  Ifr a, b;
  // The other form set is parsed after this one, so these targets can be settled only once both
  // packages are in. Form 6 exists in neither.
  a.FormSet(kFormSetA, 0x20).Form(1, 0x21).Ref3(0x101, 5, kFormSetB).Ref3(0x102, 6, kFormSetB).End().End();
  b.FormSet(kFormSetB, 0x30).Form(5, 0x31).Subtitle(1).End().End();
  std::vector<Bytes> packages{a.Package(), b.Package()};
  EXPECT_EQ(ParseAll(packages), (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS}));
  std::vector<CONTROL_INFO *> refs = ControlsOf(0x100);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0]->DestinationPage, 2);
  EXPECT_EQ(refs[0]->RefQuestionId, 0);
  EXPECT_EQ(refs[1]->DestinationPage, 1) << "a target that cannot be found leads to the own page";
  PAGE_INFO *target = nullptr;
  ASSERT_EQ(GetPageRecord(2, &target), EFI_SUCCESS);
  // The parent comes from the REF, even across form sets: page 2 belongs to the second package and
  // sits below a page of the first.
  EXPECT_EQ(target->ParentPage, 1);
  ExpectParentsAcyclic();
}

TEST_F(IfrParserTest, ShortFormMapIsRefused) {
  Ifr ifr;
  // The fields hold a form id but no title and GUID pair after it. The status differs from the
  // EFI_VOLUME_CORRUPTED that a one-of with too few bytes gives.
  ifr.FormSet(kFormSetA, 0x20).Op(EFI_IFR_FORM_MAP_OP, {1, 0}, true).End().End();
  Bytes package = ifr.Package();
  EXPECT_EQ(ParseOne(package), EFI_INVALID_PARAMETER);
}

TEST_F(IfrParserTest, StandardFormMapGivesTitleAndPageFlag) {
  Bytes map;
  Put16(map, 4);  // form id
  Put16(map, 0x70);
  // The first pair names some other GUID, so the standard one is found only if the parser goes on
  // to the second pair.
  PutGuid(map, EFI_GUID{1, 1, 1, {1}});
  Put16(map, 0x71);
  PutGuid(map, EFI_HII_STANDARD_FORM_GUID);
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20).Op(EFI_IFR_FORM_MAP_OP, map, true);
  ifr.Subtitle(1).End();
  ifr.Form(5, 0x50).Subtitle(2).End();
  ifr.End();
  // A global that the fixture does not set, so the test gives it a known value before parsing.
  gForeignFormSetParentPage = 0;
  Bytes package = ifr.Package();
  ASSERT_EQ(ParseOne(package), EFI_SUCCESS);
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &page), EFI_SUCCESS);
  EXPECT_TRUE(page->Flags & PAGE_FLAG_STANDARD_FORM_MAP);
  PAGE_INFO *second = nullptr;
  ASSERT_EQ(GetPageRecord(2, &second), EFI_SUCCESS);
  EXPECT_EQ(second->TitleId, 0x50);
  // No REF leads to form 5; a later form without one goes below the form set's first page.
  EXPECT_EQ(second->ParentPage, 1);
}

// Page numbers are 16-bit with 0xFFFF for none: a form set whose pages do
// not fit is refused whole, and the pages before it keep their numbers.
// Form 1 REFs every other form, so the page map holds 65,534 entries.
TEST_F(IfrParserTest, FormSetsWhosePagesDoNotFitAreRefused) {
  auto manyForms = [](const EFI_GUID &guid, uint32_t forms) {
    Ifr ifr;
    ifr.FormSet(guid, 0x20);
    for (uint32_t f = 1; f <= forms; f++) {
      ifr.Form(uint16_t(f), 0x21);
      if (f == 1) {
        for (uint32_t target = 2; target <= forms; target++) ifr.Ref(0, uint16_t(target));
      }
      ifr.End();
    }
    ifr.End();
    return ifr.Package();
  };
  // The first set takes the pages 1 to 65,534, which with the root makes 65,535. One more form
  // would need the number 65,535, which is 0xFFFF.
  std::vector<Bytes> packages{manyForms(kFormSetA, 65534), manyForms(kFormSetB, 1)};
  std::vector<EFI_STATUS> statuses = ParseAll(packages);
  EXPECT_EQ(statuses[0], EFI_SUCCESS);
  EXPECT_EQ(statuses[1], EFI_OUT_OF_RESOURCES) << "page 65535 would mean no page";
  ASSERT_EQ(FinishedPageCount(), 65535u);
  PAGE_INFO *last = nullptr;
  ASSERT_EQ(GetPageRecord(65534, &last), EFI_SUCCESS);
  EXPECT_EQ(last->FormId, 65534);
  EXPECT_EQ(last->ParentPage, 1) << "form 1 REFs it";
  PAGE_INFO *root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  for (uint32_t i = 0; i < root->ControlCount; i++) {
    CONTROL_INFO *entry = GetPageControl(root, i);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(static_cast<UINT64>(entry->HiiHandle), 0x200u) << "the refused form set has no root entry";
  }
  // Neither package declares a varstore, so the one variable is the "Setup" variable of the first
  // form set.
  EXPECT_EQ(FinishedVariableCount(), 1u) << "nor a default variable";
  ExpectParentsAcyclic();

  FreeFormTables();
  // With empty tables a single form set of 65,535 forms already runs into the same limit at its
  // last form.
  std::vector<Bytes> tooMany{manyForms(kFormSetA, 65535)};
  EXPECT_EQ(ParseAll(tooMany)[0], EFI_OUT_OF_RESOURCES);
}

// A form set without forms, or whose first form is refused, adds no page:
// its root entry leads nowhere rather than to the next form set's page.
TEST_F(IfrParserTest, RootEntryOfAFormSetWithoutPagesLeadsNowhere) {
  Ifr empty;
  empty.FormSet(kFormSetA, 0x20).End();
  Ifr shortMap;
  shortMap.FormSet(kFormSetA, 0x20).Op(EFI_IFR_FORM_MAP_OP, {1, 0}, true).End().End();
  for (Ifr *first : {&empty, &shortMap}) {
    FreeFormTables();
    Ifr second;
    second.FormSet(kFormSetB, 0x30).Form(1, 0x31).End().End();
    std::vector<Bytes> packages{first->Package(), second.Package()};
    // The statuses are not compared; the test looks only at where the root entries lead.
    ParseAll(packages);
    PAGE_INFO *root = nullptr;
    ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
    std::map<uint64_t, uint16_t> destinations;
    for (uint32_t i = 0; i < root->ControlCount; i++) {
      CONTROL_INFO *entry = GetPageControl(root, i);
      // The root's own first entry has handle 0 and is passed over.
      if (entry->Type == CONTROL_TYPE_SUBMENU && entry->HiiHandle != 0) destinations[entry->HiiHandle] = entry->DestinationPage;
    }
    EXPECT_EQ(destinations[0x100], CONTROL_NO_DESTINATION);
    // The first form set added no page, so this form is page 1, the page a wrong entry of the
    // first would lead to. An entry that was never made would read as 0 here.
    EXPECT_EQ(destinations[0x200], 1u);
  }
}

// A parse that stops at a short form map keeps the forms before it; one
// whose parent would have been the refused map goes below the first form.
TEST_F(IfrParserTest, PagesBeforeARefusedFormKeepAParentThatExists) {
  Ifr ifr;
  ifr.FormSet(kFormSetA, 0x20);
  ifr.Form(1, 0x21).Ref(0x100, 2).End();
  ifr.Form(2, 0x22).End();
  // Form 2 now has two REFs leading to it, one in form 1 and this one, whose holder is never
  // added.
  ifr.Op(EFI_IFR_FORM_MAP_OP, {3, 0}, true).Ref(0x101, 2).End();
  ifr.End();
  Bytes package = ifr.Package();
  EXPECT_EQ(ParseOne(package), EFI_INVALID_PARAMETER);
  // The root and forms 1 and 2. Unlike a corrupted package, which leaves nothing behind, a form
  // set that stops at a short form map keeps the pages already made.
  ASSERT_EQ(FinishedPageCount(), 3u);
  PAGE_INFO *second = nullptr;
  ASSERT_EQ(GetPageRecord(2, &second), EFI_SUCCESS);
  EXPECT_EQ(second->FormId, 2);
  EXPECT_EQ(second->ParentPage, 1) << "the refused form map never became page 3";
  ExpectParentsAcyclic();
}

// A REF met before the form set's first form is held by no page of it: it
// must not put a form below the page before the form set (another form
// set's, or one being replaced).
TEST_F(IfrParserTest, RefBeforeTheFirstFormGivesNoParent) {
  Ifr first;
  first.FormSet(kFormSetA, 0x20).Form(1, 0x21).End().End();
  Ifr second;
  // The REF stands directly in the form set's scope. At that point the newest page is page 1 of
  // the first package, while forms 2 and 3 become pages 2 and 3.
  second.FormSet(kFormSetB, 0x30).Ref(0x100, 3).Form(2, 0x31).End().Form(3, 0x32).End().End();
  std::vector<Bytes> packages{first.Package(), second.Package()};
  ParseAll(packages);
  ASSERT_EQ(FinishedPageCount(), 4u);
  PAGE_INFO *third = nullptr;
  ASSERT_EQ(GetPageRecord(3, &third), EFI_SUCCESS);
  EXPECT_EQ(third->FormId, 3);
  EXPECT_NE(third->ParentPage, 1) << "page 1 belongs to the other form set";
  ExpectParentsAcyclic();
}

}  // namespace
}  // namespace forms_test
