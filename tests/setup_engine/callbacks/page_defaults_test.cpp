// Reset-button defaults over a parsed form set: default-store entries of the
// requested id, expression defaults, the standard defaults cache for
// default id 1, and questions without storage.
#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "page_defaults.h"
#include "setup_engine/forms/forms_test_support.h"

namespace forms_test {
namespace {

constexpr EFI_GUID kFormSet = EFI_GUID_INIT(0x3C5E7A91, 0x2B4D, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8);
constexpr uint64_t kHandle = 0x1000;

// One form over a 16-byte variable store: a one-of at offset 0, a two-byte numeric at 2 and a
// check box at 4, plus a numeric with no storage. Both caches are built by hand from the finished
// tables, so tests can see which bytes a reset writes.
class PageDefaultsTest : public FormModelTest {
 protected:
  void SetUp() override {
    FormModelTest::SetUp();
    Ifr ifr;
    ifr.FormSet(kFormSet, 0x20).VarStore(kFormSet, 1, 16, "Config").Form(1, 0x21);
    ifr.OneOf(1, 1, 0, EFI_IFR_NUMERIC_SIZE_1)
        .Option(0x30, 0, 3)
        .Default(0, EFI_IFR_TYPE_NUM_SIZE_8, {3})
        .Default(1, EFI_IFR_TYPE_NUM_SIZE_8, {4})
        .End();
    // A numeric whose default is the expression 1 + 0x77 (not a leading
    // constant, so the parser stores no value for it).
    ifr.Numeric(2, 1, 2, EFI_IFR_NUMERIC_SIZE_2);
    // The DEFAULT op-code's payload: default id 0 and type OTHER, which says that the value is in
    // the VALUE op-code nested below.
    Bytes expressionDefault;
    Put16(expressionDefault, 0);
    expressionDefault.push_back(EFI_IFR_TYPE_OTHER);
    // The expression is in postfix order: push 1, push 0x77, add, giving 0x78. The three End calls
    // close VALUE, DEFAULT and the numeric.
    ifr.Op(EFI_IFR_DEFAULT_OP, expressionDefault, true)
        .Op(EFI_IFR_VALUE_OP, {}, true)
        .Op(EFI_IFR_ONE_OP, {})
        .Op(EFI_IFR_UINT16_OP, {0x77, 0})
        .Op(EFI_IFR_ADD_OP, {})
        .End()
        .End()
        .End();
    ifr.Checkbox(3, 1, 4, 0);
    // Variable store 0 means there is nowhere to put the 9, so a reset must pass over this
    // question and still succeed.
    ifr.Numeric(4, 0, 0xFFFF, EFI_IFR_NUMERIC_SIZE_1).Default(0, EFI_IFR_TYPE_NUM_SIZE_8, {9}).End();
    ifr.End().End();
    // Kept in a member, because the parsed controls go on referring to their op-codes in these
    // bytes.
    package_ = ifr.Package();
    FORM_SET_ITEM item = MakeItem(package_, kHandle);
    ASSERT_EQ(ParseFormSet(&item), EFI_SUCCESS);
    FinishTables();
    // Has to follow FinishTables, which settles the variable count and sizes the caches are made
    // from.
    MakeCaches();
    // Starts at 1 because page 0 is the root page, which belongs to no form set.
    for (uint32_t n = 1; n < FinishedPageCount(); n++) {
      PAGE_INFO *page = nullptr;
      ASSERT_EQ(GetPageRecord(n, &page), EFI_SUCCESS);
      if (page->HiiHandle == kHandle) page_ = page;
    }
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    for (VARIABLE_CACHE_ENTRY **cache : {&gVariableCache, &gStdDefaultsCache}) {
      // The buffers go before the array that points to them. The null check covers a set-up that
      // stopped before the caches were made.
      for (UINT32 i = 0; *cache != nullptr && i < gVariableCacheEntries; i++) FreePoolAndClear(&(*cache)[i].Buffer);
      FreePoolAndClear(cache);
    }
    // Both caches share this count, so it is cleared only after the two have been freed.
    gVariableCacheEntries = 0;
    FreeExpressionStacks();
    FormModelTest::TearDown();
  }
  void MakeCaches() {
    gVariableCacheEntries = FinishedVariableCount();
    for (VARIABLE_CACHE_ENTRY **cache : {&gVariableCache, &gStdDefaultsCache}) {
      *cache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * sizeof(VARIABLE_CACHE_ENTRY)));
      for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
        (*cache)[i].Size = GetVariableRecord(i)->Size;
        (*cache)[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool((*cache)[i].Size + 1));
      }
    }
  }
  // Returns null if no control has the id. Controls of type NONE are skipped even when their id
  // matches.
  CONTROL_INFO *Question(uint16_t id) {
    for (uint32_t i = 0; i < page_->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page_, i);
      if (control->QuestionId == id && control->Type != CONTROL_TYPE_NONE) return control;
    }
    return nullptr;
  }
  // Question 1's variable index serves for all offsets, since every stored question is in the same
  // variable store. Widths below 8 are zero-extended.
  uint64_t Cached(VARIABLE_CACHE_ENTRY *cache, uint32_t offset, uint32_t width) {
    uint32_t index = Question(1)->VariableIndex;
    uint64_t value = 0;
    memcpy(&value, cache[index].Buffer + offset, width);
    return value;
  }
  Bytes package_;
  PAGE_INFO *page_ = nullptr;
};

TEST_F(PageDefaultsTest, TheExpressionDefaultIsTheExpressionsValue) {
  CONTROL_INFO *numeric = Question(2);
  ASSERT_NE(numeric, nullptr);
  ASSERT_NE(numeric->Flags & CONTROL_FLAG_DEFAULT_NOT_STORED, 0u);
  EFI_IFR_TYPE_VALUE value;
  // The result is the value's width in bytes, 2 for this numeric, or 0 when the default holds no
  // expression.
  EXPECT_EQ(EvaluateDefaultExpression(numeric, &value), 2);
  EXPECT_EQ(static_cast<UINT16>(value.u16), 0x78);
  EXPECT_EQ(EvaluateDefaultExpression(Question(1), &value), 0) << "a default without an expression";
}

TEST_F(PageDefaultsTest, EachDefaultIdWritesItsStoreEntriesAndTheExpressions) {
  struct Row {
    UINT16 defaultId;
    uint64_t oneOf;
    uint64_t standardNumeric;  // in the standard defaults cache
  };
  // The one-of has entries for ids 0 and 1, so id 5 leaves its fill byte 0xEE. The standard
  // defaults cache receives the numeric's 0x78 for id 1 only.
  const std::vector<Row> rows = {{0, 3, 0}, {1, 4, 0x78}, {5, 0xEE, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.defaultId);
    // 0xEE is none of the defaults, so a byte that still holds it was not written.
    memset(gVariableCache[Question(1)->VariableIndex].Buffer, 0xEE, 16);
    memset(gStdDefaultsCache[Question(1)->VariableIndex].Buffer, 0, 16);
    // The control only selects the page: the check box has no default itself, yet the other
    // questions are reset.
    EXPECT_EQ(LoadPageDefaults(Question(3), row.defaultId), EFI_SUCCESS);
    EXPECT_EQ(Cached(gVariableCache, 0, 1), row.oneOf);
    EXPECT_EQ(Cached(gVariableCache, 2, 2), 0x78u) << "the expression default, whatever the id";
    EXPECT_EQ(Cached(gVariableCache, 4, 1), 0xEEu) << "the check box has no default";
    EXPECT_EQ(Cached(gStdDefaultsCache, 2, 2), row.standardNumeric);
  }
}

TEST_F(PageDefaultsTest, APageWithoutAFormSetIsRefused) {
  // A copy, so that moving it to the root page leaves the parsed tables alone.
  CONTROL_INFO control = *Question(1);
  control.PageNumber = 0;  // the root page has no HII handle
  EXPECT_EQ(LoadPageDefaults(&control, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(LoadPageDefaults(nullptr, 0), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace forms_test
