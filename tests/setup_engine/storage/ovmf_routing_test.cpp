// Question storage over OVMF's own forms: each buffer varstore is kept by a
// host driver reached only through config routing's PATH match. Every
// question reads its bytes at its offset and width, a write reaches the
// driver changing exactly those bytes, and a failing or malformed answer
// leaves the working cache as it was.
#include <cstring>
#include <algorithm>
#include <set>

#include "engine_utility.h"
#include "form_seams.h"
#include "ovmf_varstore_driver.h"
#include "page_questions.h"
#include "question_storage.h"
#include "setup_engine.h"
#include "setup_engine/forms/forms_test_support.h"
#include "uefi_host/hii/host_hii.h"
#include "varstore_routing.h"
#include "variable_cache.h"

namespace storage_test {
namespace {

// Variables ahead of the forms' own, so that their indexes are past the
// engine's fixed NVRAM ones.
constexpr uint32_t kPadding = 60;

// Ties one parsed control to the driver store behind it. index addresses both the variable table
// and gVariableCache, and offset and width are in bytes within that variable. The pointers are
// borrowed from drivers_ and the engine's tables, so a Question must not outlive the fixture.
struct Question {
  OvmfDriver *driver;
  OvmfVarStore *store;
  uint32_t index;
  uint16_t offset;
  uint16_t width;
  CONTROL_INFO *control;
};

// SetUp builds a chain in which each step feeds the next: installed drivers supply the HII handles
// for parsing, parsing supplies the variable records, and the finished tables supply the cache
// size and the question list.
class OvmfRoutingTest : public forms_test::FormModelTest {
 protected:
  void SetUp() override {
    FormModelTest::SetUp();
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    drivers_ = InstallOvmfDrivers(OVMF_FIXTURE_DIR);
    ASSERT_FALSE(drivers_.empty());
    for (uint32_t i = 0; i < kPadding; i++) {
      VARIABLE_INFO pad = {};
      // The last GUID byte takes i, so the padding records share the name P and still differ from
      // each other.
      pad.Guid = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0, 0, 0, 0, 0, uint8_t(i));
      VariableName(&pad)[0] = u'P';
      pad.Flags = VARIABLE_FLAG_EFI_VARSTORE;
      pad.Size = 1;
      uint32_t index = 0;
      ASSERT_EQ(AddVariableRecord(&pad, &index), EFI_SUCCESS);
    }
    for (OvmfDriver *driver : drivers_) {
      for (forms_test::Bytes &package : driver->formsPackages) {
        // Controls are filed under the driver's HII handle, and CollectQuestions looks them up by
        // the same value.
        FORM_SET_ITEM item = forms_test::MakeItem(package, reinterpret_cast<uint64_t>(driver->hiiHandle));
        ParseFormSet(&item);
      }
    }
    forms_test::FinishTables();
    // The count is taken only after FinishTables, so it covers the padding as well as the
    // variables the form sets added.
    gVariableCacheEntries = FinishedVariableCount();
    // The size assumes at most 16 bytes per entry, with 16 bytes to spare. If VARIABLE_CACHE_ENTRY
    // grows, this line has to grow with it.
    gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    for (uint32_t i = 0; i < gVariableCacheEntries; i++) {
      UINT64 size = 0;
      gVariableCache[i].Buffer = ReadSetupVariable(i, &size);
      gVariableCache[i].Size = static_cast<UINT32>(size);
    }
    CollectQuestions();
  }
  void TearDown() override {
    // Each entry owns its buffer, so the buffers go before the array that points to them.
    for (uint32_t i = 0; i < gVariableCacheEntries; i++) FreePoolAndClear(&gVariableCache[i].Buffer);
    FreePoolAndClear(&gVariableCache);
    gVariableCacheEntries = 0;
    EXPECT_EQ(UninstallOvmfDrivers(&drivers_), "");
    FormModelTest::TearDown();
  }

  // An ordered list's op-code gives only its container count, so the element size comes from the
  // first option nested after it. Three containers with 16-bit options (type 1) give 3 * 2 = 6
  // bytes. Option types from 4 up count as one byte. The result is 0 if an END or a malformed
  // length comes before any option.
  static uint16_t OrderedListWidth(const uint8_t *op) {
    static const uint8_t kWidth[] = {1, 2, 4, 8};
    for (const uint8_t *at = op + (op[1] & 0x7F); (at[1] & 0x7F) >= 2; at += at[1] & 0x7F) {
      if (at[0] == EFI_IFR_ONE_OF_OPTION_OP) return uint16_t(op[13] * (at[5] < 4 ? kWidth[at[5]] : 1));
      if (at[0] == EFI_IFR_END_OP) break;
    }
    return 0;
  }

  // Keeps the questions whose bytes live in a buffer varstore. Statements of other kinds,
  // questions with varstore id 0, NVRAM variables and questions of width 0 are left out, so the
  // tests can use every entry without checking it again.
  void CollectQuestions() {
    for (OvmfDriver *driver : drivers_) {
      for (CONTROL_INFO *control : forms_test::ControlsOf(reinterpret_cast<uint64_t>(driver->hiiHandle))) {
        const auto *op = reinterpret_cast<const uint8_t *>(control->Statement);
        if (op == nullptr) continue;
        switch (op[0]) {
          case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
          case EFI_IFR_STRING_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP: case EFI_IFR_ORDERED_LIST_OP:
            break;
          default:
            continue;
        }
        // In an IFR question the varstore id follows the 2-byte op header, prompt, help and
        // question id, hence byte 8. The offset within the varstore comes next, at byte 10.
        uint16_t varStoreId = 0;
        memcpy(&varStoreId, op + 8, 2);
        VARIABLE_INFO *variable = GetVariableRecord(control->VariableIndex);
        if (varStoreId == 0 || variable == nullptr || IsNvramVariable(control->VariableIndex, variable)) continue;
        std::u16string name(reinterpret_cast<const char16_t *>(VariableName(variable)));
        // The engine's record and the driver's store were read from the same forms package
        // independently, so GUID plus name must find a match.
        OvmfVarStore *store = driver->Find(variable->Guid, name);
        ASSERT_NE(store, nullptr) << driver->file << " question " << control->QuestionId;
        Question q = {driver, store, control->VariableIndex, 0, 0, control};
        memcpy(&q.offset, op + 10, 2);
        q.width = op[0] == EFI_IFR_ORDERED_LIST_OP ? OrderedListWidth(op) : GetIfrStorageWidth(op, op[1] & 0x7F);
        if (q.width != 0) questions_.push_back(q);
      }
    }
  }

  // Position of a store when all drivers' stores are counted in one row, the order in which the
  // page save test takes its snapshots. If the first driver has two stores, the second driver's
  // first store is number 2.
  size_t StoreNumber(const OvmfVarStore *wanted) const {
    size_t k = 0;
    for (OvmfDriver *driver : drivers_)
      for (const OvmfVarStore &store : driver->stores) {
        if (&store == wanted) return k;
        k++;
      }
    return k;
  }

  // Allocated by InstallOvmfDrivers and deleted by UninstallOvmfDrivers in TearDown.
  std::vector<OvmfDriver *> drivers_;
  // Tests keep pointers to these elements, so nothing may be added once SetUp is done.
  std::vector<Question> questions_;
};

TEST_F(OvmfRoutingTest, EveryBufferQuestionRoundTripsToItsDriverAtItsOffsetAndWidth) {
  ASSERT_GT(questions_.size(), 20u) << "OVMF's network and platform forms hold many buffer questions";
  std::set<std::string> files;
  for (const Question &q : questions_) {
    SCOPED_TRACE(q.driver->file + " offset " + std::to_string(q.offset) + " width " + std::to_string(q.width));
    files.insert(q.driver->file);
    VARIABLE_INFO *variable = GetVariableRecord(q.index);
    ASSERT_LE(q.offset + q.width, q.store->bytes.size());
    UINT8 *value = nullptr;
    // The counter is compared before and after, because equal bytes alone would not prove that
    // this driver was the one asked.
    int extracts = q.driver->extractCalls;
    ASSERT_EQ(ExtractVarStoreBlock(variable, &value, q.offset, q.width), EFI_SUCCESS);
    EXPECT_EQ(q.driver->extractCalls, extracts + 1) << "routed by PATH to the owning driver";
    EXPECT_EQ(memcmp(value, q.store->bytes.data() + q.offset, q.width), 0);
    FreePoolAndClear(&value);

    forms_test::Bytes before = q.store->bytes;
    forms_test::Bytes changed = before;
    // The mask changes with the position, so bytes written in the wrong order or shifted by one
    // would show. A stored 0x0B at i = 0 becomes 0x0B ^ 0xA5 = 0xAE.
    for (uint16_t i = 0; i < q.width; i++) changed[q.offset + i] ^= uint8_t(0xA5 + i);
    int routes = q.driver->routeCalls;
    // The whole variable is sent from offset 0, though only the question's bytes differ. Comparing
    // the full store afterwards therefore also catches a change to its neighbours.
    ASSERT_EQ(RouteVarStoreBlock(variable, changed.data(), 0, uint32_t(changed.size())), EFI_SUCCESS);
    EXPECT_EQ(q.driver->routeCalls, routes + 1);
    EXPECT_EQ(q.store->bytes, changed);
    // Several questions can share a store, so it is put back directly, without another routed
    // call.
    q.store->bytes = before;
  }
  EXPECT_GE(files.size(), 4u) << "questions of several drivers were routed";
}

TEST_F(OvmfRoutingTest, AFailingOrMalformedAnswerLeavesTheCacheUnchanged) {
  ASSERT_FALSE(questions_.empty());
  const Question &q = questions_.front();
  struct Case {
    const char *what;
    EFI_STATUS fail;
    std::u16string answer;
  } cases[] = {
      {"driver fails", EFI_DEVICE_ERROR, u""},
      {"odd value digits", EFI_SUCCESS, u"&OFFSET=0&WIDTH=1&VALUE=123"},
      {"width past the varstore", EFI_SUCCESS, u"&OFFSET=0&WIDTH=ffff&VALUE=00"},
      {"offset overflows", EFI_SUCCESS, u"&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=0000"},
      {"missing '&'", EFI_SUCCESS, u"&OFFSET=0WIDTH=1&VALUE=00"},
  };
  UINT32 size = gVariableCache[q.index].Size;
  ASSERT_GT(size, 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // 0x3C is a marker: a cache that still holds it in every byte took nothing from the answer.
    memset(gVariableCache[q.index].Buffer, 0x3C, size);
    // The driver's bytes change, so a reload that took any answer would show.
    for (uint8_t &b : q.store->bytes) b ^= 0xFF;
    // Extract tests failExtract before brokenAnswer, so the first case returns an error without
    // any text, while the other cases succeed and return the malformed text.
    q.driver->failExtract = c.fail;
    q.driver->brokenAnswer = c.answer;
    ReloadCachedVariable(q.index);
    EXPECT_EQ(gVariableCache[q.index].Size, size);
    for (UINT32 i = 0; i < size; i++) ASSERT_EQ(gVariableCache[q.index].Buffer[i], 0x3C) << "byte " << i;
  }
  // Both switches must be cleared. An empty brokenAnswer is what makes Extract build its answer
  // from the stored bytes again.
  q.driver->failExtract = EFI_SUCCESS;
  q.driver->brokenAnswer.clear();
  ASSERT_EQ(ReloadCachedVariable(q.index), EFI_SUCCESS);
  EXPECT_EQ(memcmp(gVariableCache[q.index].Buffer, q.store->bytes.data(), size), 0) << "a sound answer is taken";
}

// A question refreshed from storage takes the driver's bytes at its place
// into the cache and leaves the rest of the cached variable alone.
TEST_F(OvmfRoutingTest, RefreshTakesTheDriversBytesOfEachQuestion) {
  std::set<uint8_t> kinds;
  for (const Question &q : questions_) {
    const auto *op = reinterpret_cast<const uint8_t *>(q.control->Statement);
    if (!kinds.insert(op[0]).second) continue;  // one question of each kind
    SCOPED_TRACE(q.driver->file + " op " + std::to_string(op[0]) + " offset " + std::to_string(q.offset));
    UINT32 size = gVariableCache[q.index].Size;
    ASSERT_LE(q.offset + q.width, size);
    // The cache gets a uniform marker and the driver a rising pattern, which tells refreshed bytes
    // from untouched ones.
    memset(gVariableCache[q.index].Buffer, 0x3C, size);
    for (uint16_t i = 0; i < q.width; i++) q.store->bytes[q.offset + i] = uint8_t(0xC0 + i);
    ASSERT_EQ(RefreshControlFromStorage(q.control), EFI_SUCCESS);
    for (UINT32 i = 0; i < size; i++) {
      // For offset 4 and width 2, bytes 4 and 5 must read 0xC0 and 0xC1, and the rest must still
      // be 0x3C.
      bool inside = i >= q.offset && i < uint32_t(q.offset + q.width);
      ASSERT_EQ(gVariableCache[q.index].Buffer[i], inside ? uint8_t(0xC0 + (i - q.offset)) : 0x3C) << "byte " << i;
    }
  }
  EXPECT_GE(kinds.size(), 3u);
}

// Pages of the drivers' form sets, each with its first buffer question.
std::vector<std::pair<uint32_t, const Question *>> PagesWithQuestions(const std::vector<Question> &questions) {
  std::vector<std::pair<uint32_t, const Question *>> pages;
  for (uint32_t n = 1; n < FinishedPageCount(); n++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) != EFI_SUCCESS) continue;
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      // Controls are matched by address, so the questions must come from the same parsed tables as
      // the pages.
      auto q = std::find_if(questions.begin(), questions.end(), [&](const Question &e) { return e.control == control; });
      if (q != questions.end()) {
        // The pointer refers into the caller's vector, which must stay alive and unchanged while
        // the pages are in use. The break below limits each page to one entry.
        pages.push_back({n, &*q});
        break;
      }
    }
  }
  return pages;
}

// The bytes of variable `index` that the questions of the visited pages
// cover.
std::set<uint32_t> CoveredBytes(const std::vector<Question> &questions, uint32_t index) {
  std::set<uint32_t> covered;
  for (const Question &q : questions) {
    // Depends on the engine's current visited list, so it must run after a page load and before
    // ClearVisitedPages. Using a set counts bytes shared by several questions once.
    if (q.index != index || !IsPageVisited(q.control->PageNumber)) continue;
    for (uint32_t i = 0; i < q.width; i++) covered.insert(q.offset + i);
  }
  return covered;
}

// Changes one question per page in the cache alone, saves the page, then compares every store of
// every driver with its snapshot. A write to the wrong store, or beyond the question's bytes,
// would fail the comparison.
TEST_F(OvmfRoutingTest, APageSaveWritesExactlyTheChangedBytesEachPageOnce) {
  auto pages = PagesWithQuestions(questions_);
  ASSERT_GE(pages.size(), 4u);
  bool sawSubmenu = false;
  for (const auto &[page, q] : pages) {
    SCOPED_TRACE(q->driver->file + " page " + std::to_string(page));
    std::vector<forms_test::Bytes> before;
    for (OvmfDriver *driver : drivers_)
      for (const OvmfVarStore &store : driver->stores) before.push_back(store.bytes);
    forms_test::Bytes value(q->width);
    // XOR with the driver's current bytes makes the new value differ from what is stored, so a
    // save that did nothing would be noticed.
    for (uint16_t i = 0; i < q->width; i++) value[i] = uint8_t(q->store->bytes[q->offset + i] ^ (0x5A + i));
    ASSERT_EQ(AccessCacheBytes(CACHE_WRITE, gVariableCache, q->index, q->offset, q->width, value.data()), EFI_SUCCESS);

    // Without this, pages entered in an earlier round would still be listed and would blur the
    // checks on the visited list.
    ClearVisitedPages();
    EXPECT_EQ(SavePageQuestions(page), EFI_SUCCESS);
    // Building a set drops duplicates, so its size equals gVisitedPageCount only if each page was
    // entered once.
    std::set<uint32_t> visited(gVisitedPages, gVisitedPages + gVisitedPageCount);
    EXPECT_EQ(visited.size(), gVisitedPageCount) << "no page is entered twice";
    sawSubmenu |= gVisitedPageCount > 1;

    size_t k = 0;
    for (OvmfDriver *driver : drivers_) {
      for (const OvmfVarStore &store : driver->stores) {
        // k advances for every store, changed or not, which keeps the snapshots in step with the
        // two nested loops that recorded them.
        forms_test::Bytes expected = before[k++];
        if (&store == q->store) std::copy(value.begin(), value.end(), expected.begin() + q->offset);
        EXPECT_EQ(store.bytes, expected) << driver->file;
      }
    }
    // Cache and drivers back as they were for the next page.
    ASSERT_EQ(AccessCacheBytes(CACHE_WRITE, gVariableCache, q->index, q->offset, q->width,
                               before[StoreNumber(q->store)].data() + q->offset),
              EFI_SUCCESS);
    k = 0;
    for (OvmfDriver *driver : drivers_)
      for (OvmfVarStore &store : driver->stores) store.bytes = before[k++];
  }
  ClearVisitedPages();
  EXPECT_TRUE(sawSubmenu) << "some OVMF page leads to submenus";
}

// Fills the cached variable with a marker before each load. Bytes covered by questions on the
// visited pages, submenus included, must then match the driver, and bytes that no such question
// covers must keep the marker.
TEST_F(OvmfRoutingTest, APageLoadRestoresItsQuestionsAndKeepsTheOtherCachedBytes) {
  auto pages = PagesWithQuestions(questions_);
  ASSERT_FALSE(pages.empty());
  for (const auto &[page, q] : pages) {
    SCOPED_TRACE(q->driver->file + " page " + std::to_string(page));
    UINT32 size = gVariableCache[q->index].Size;
    memset(gVariableCache[q->index].Buffer, 0x3C, size);
    ClearVisitedPages();
    EXPECT_EQ(LoadPageQuestions(page), EFI_SUCCESS);
    std::set<uint32_t> covered = CoveredBytes(questions_, q->index);
    ASSERT_FALSE(covered.empty());
    for (UINT32 i = 0; i < size; i++) {
      uint8_t want = covered.count(i) ? q->store->bytes[i] : uint8_t(0x3C);
      ASSERT_EQ(gVariableCache[q->index].Buffer[i], want) << "byte " << i;
    }
    // The marker bytes are replaced by the driver's, so a later page using the same variable
    // starts from real contents.
    memcpy(gVariableCache[q->index].Buffer, q->store->bytes.data(), size);
  }
  ClearVisitedPages();
}

// Positions run from 0 to count - 1, so count itself is the first one refused. A page number
// beyond the finished pages must fail as well.
TEST_F(OvmfRoutingTest, PageControlsByPosition) {
  auto pages = PagesWithQuestions(questions_);
  ASSERT_FALSE(pages.empty());
  uint32_t page = pages.front().first;
  uint32_t count = 0;
  ASSERT_EQ(GetPageControlCount(page, &count), EFI_SUCCESS);
  ASSERT_GT(count, 0u);
  CONTROL_INFO *control = nullptr;
  EXPECT_EQ(GetPageControl(page, count - 1, &control), EFI_SUCCESS);
  EXPECT_EQ(GetPageControl(page, count, &control), EFI_INVALID_PARAMETER);
  EXPECT_NE(GetPageControlCount(FinishedPageCount() + 5, &count), EFI_SUCCESS);
}

TEST_F(OvmfRoutingTest, AFailingRouteIsReportedAndTheDriverKeepsItsBytes) {
  ASSERT_FALSE(questions_.empty());
  const Question &q = questions_.front();
  forms_test::Bytes before = q.store->bytes;
  // One value over the full size means that even a partly applied write would show in the
  // comparison.
  forms_test::Bytes changed(before.size(), 0x77);
  q.driver->failRoute = EFI_DEVICE_ERROR;
  EXPECT_EQ(RouteVarStoreBlock(GetVariableRecord(q.index), changed.data(), 0, uint32_t(changed.size())),
            EFI_DEVICE_ERROR);
  EXPECT_EQ(q.store->bytes, before);
  // The same driver object serves the rest of the fixture's life, so the forced error is taken
  // back.
  q.driver->failRoute = EFI_SUCCESS;
}

}  // namespace
}  // namespace storage_test
