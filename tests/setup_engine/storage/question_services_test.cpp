// Question services over the board's all_questions form set, parsed by the
// engine on the host firmware: date questions in a varstore with their
// range fix-ups, a time question on the real-time clock, the op-code field
// readers, protected questions, a page's question by id and an action's
// empty configuration string.
#include <cstring>

#include "driver_runtime.h"
#include "engine_fixture.h"
#include "form_tables.h"
#include "page_questions.h"
#include "question_services.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"

namespace engine_test {
namespace {

class QuestionServicesTest : public EngineTest {
 protected:
  // The question `id` of the board's form set and its page.
  CONTROL_INFO *Find(uint16_t id, uint32_t *pageOut = nullptr) {
    for (uint32_t n = 1; n < FinishedPageCount(); n++) {
      PAGE_INFO *page = nullptr;
      if (GetPageRecord(n, &page) != EFI_SUCCESS || page->HiiHandle != reinterpret_cast<uint64_t>(gBoard.hiiHandle))
        continue;
      for (uint32_t i = 0; i < page->ControlCount; i++) {
        CONTROL_INFO *control = GetPageControl(page, i);
        if (control->QuestionId == id && control->Statement != 0 &&
            reinterpret_cast<const uint8_t *>(control->Statement)[0] != EFI_IFR_END_OP) {
          if (pageOut != nullptr) *pageOut = n;
          return control;
        }
      }
    }
    return nullptr;
  }
};

TEST_F(QuestionServicesTest, DateWritesKeepValidStoredFieldsForOutOfRangeOnes) {
  BootToSetup();
  CONTROL_INFO *date = Find(0x2001);
  ASSERT_NE(date, nullptr);
  uint32_t index = date->VariableIndex;
  struct Case {
    uint8_t storedMonth, storedDay;
    uint16_t year;
    uint8_t month, day;
    uint8_t wantMonth, wantDay;
  } cases[] = {
      {3, 15, 2025, 7, 9, 7, 9},     // in range: taken as given
      {3, 15, 2025, 13, 9, 3, 9},    // month 13 keeps the stored month
      {14, 15, 2025, 13, 9, 1, 9},   // stored month invalid too: 1
      {3, 15, 2025, 4, 32, 4, 15},   // day 32 keeps the stored day
      {3, 40, 2025, 4, 32, 4, 1},    // stored day invalid too: 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day));
    uint8_t stored[4] = {0xE8, 0x07, c.storedMonth, c.storedDay};
    ASSERT_EQ(SetSetupValue(index, 4, 4, stored), EFI_SUCCESS);
    EFI_TIME time = {};
    time.Year = c.year;
    time.Month = c.month;
    time.Day = c.day;
    ASSERT_EQ(WriteDateTimeQuestion(date, &time), EFI_SUCCESS);
    EFI_TIME back = {};
    ASSERT_EQ(ReadDateTimeQuestion(date, &back), EFI_SUCCESS);
    EXPECT_EQ(back.Year, c.year);
    EXPECT_EQ(back.Month, c.wantMonth);
    EXPECT_EQ(back.Day, c.wantDay);
  }
}

TEST_F(QuestionServicesTest, ATimeQuestionOnTheClockReadsAndSetsTheClock) {
  BootToSetup();
  CONTROL_INFO *time = Find(0x2002);
  ASSERT_NE(time, nullptr);
  EFI_TIME now = {};
  ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
  now.Hour = 7;
  now.Minute = 8;
  now.Second = 9;
  ASSERT_EQ(WriteDateTimeQuestion(time, &now), EFI_SUCCESS);
  EFI_TIME clock = {};
  ASSERT_EQ(gRT->GetTime(&clock, nullptr), EFI_SUCCESS);
  EXPECT_EQ(clock.Hour, 7);
  EXPECT_EQ(clock.Minute, 8);
  EFI_TIME read = {};
  ASSERT_EQ(ReadDateTimeQuestion(time, &read), EFI_SUCCESS);
  EXPECT_EQ(read.Hour, 7);
}

TEST_F(QuestionServicesTest, FieldReadersPageLookupsAndProtectedQuestions) {
  BootToSetup();
  uint32_t page = 0;
  CONTROL_INFO *date = Find(0x2001, &page);
  ASSERT_NE(date, nullptr);
  const auto *op = reinterpret_cast<const uint8_t *>(date->Statement);
  EXPECT_EQ(GetIfrPromptId(op), date->PromptId);
  EXPECT_EQ(GetIfrHelpId(op), date->HelpId);
  EXPECT_EQ(GetIfrTitleId(op), 0) << "a date has no title";
  EXPECT_EQ(GetIfrPromptId(nullptr), 0);

  // A numeric op-code cut short keeps its readers inside it.
  uint8_t numeric[] = {EFI_IFR_NUMERIC_OP, 16, 1, 0, 2, 0, 3, 0, 1, 0, 0, 0, 0, 1 /* UINT16 */, 5, 0};
  EXPECT_EQ(GetIfrMinimum(numeric), 5u);
  EXPECT_EQ(GetIfrMaximum(numeric), 0u) << "the maximum lies past the op-code";
  EXPECT_EQ(GetIfrStep(numeric), 0u);

  uint32_t position = 99;
  ASSERT_EQ(FindPageControlByQuestionId(page, 0x2001, &position), EFI_SUCCESS);
  CONTROL_INFO *found = nullptr;
  ASSERT_EQ(GetPageControl(page, position, &found), EFI_SUCCESS);
  EXPECT_EQ(found, date);
  EXPECT_EQ(FindPageControlByQuestionId(page, 0x7777, &position), EFI_NOT_FOUND);

  CONTROL_INFO copy = *date;
  for (uint32_t index : {4u, 5u, 6u, 7u}) {
    copy.VariableIndex = index;
    EXPECT_EQ(IsProtectedQuestion(&copy), index == 5 || index == 6 ? 1 : 0) << index;
  }
}

TEST_F(QuestionServicesTest, AnActionWithAnEmptyConfigurationRoutesNothing) {
  BootToSetup();
  CONTROL_INFO *action = Find(0x2006);
  ASSERT_NE(action, nullptr);
  int routes = gBoard.routeCalls;
  EXPECT_EQ(RouteActionConfigString(action), EFI_SUCCESS);
  EXPECT_EQ(gBoard.routeCalls, routes);
  EXPECT_EQ(RouteActionConfigString(nullptr), EFI_UNSUPPORTED);
}

TEST_F(QuestionServicesTest, ACloneCopiesConditionAndStatementWithRoomForOptions) {
  BootToSetup();
  CONTROL_INFO *date = Find(0x2001);
  ASSERT_NE(date, nullptr);
  CONTROL_INFO copy = *date;
  const auto *statement = reinterpret_cast<const uint8_t *>(date->Statement);
  uint8_t *cloned = CloneControlIfrData(3, &copy);
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(copy.Statement, reinterpret_cast<uint64_t>(cloned));
  EXPECT_EQ(memcmp(cloned, statement, statement[1] & 0x7F), 0);
  // The room after the statement is zeroed for the options to come.
  for (int i = 0; i < 3 * 28 + 40; i++) ASSERT_EQ(cloned[(statement[1] & 0x7F) + i], 0) << i;
  uint8_t *start = copy.Condition != 0 ? reinterpret_cast<uint8_t *>(copy.Condition) : cloned;
  gBS->FreePool(start);
}

}  // namespace
}  // namespace engine_test
