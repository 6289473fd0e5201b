// The form model's work tables: record sizes and alignment, page numbering,
// the variable limit, free-slot reuse in reload mode, finishing and lookups.
#include "driver_runtime.h"
#include "form_seams.h"
#include "forms_test_support.h"
#include "post_flow_seams.h"

namespace forms_test {
namespace {

// Fills the work tables by hand, without the parser, and reads the result back. Records go in
// through calls such as AddControlRecord and CommitPageRecord; offsets and counts can be checked
// at once on the work side, while the numbered lookups are used after FinishTables has built the
// finished lists. Both sets of tables are globals, as are the reload mode and the error count.
// FormModelTest frees the tables after a test and compares the pool count, so a test that raises
// the error count or hangs its own buffer into gFormTables undoes that itself.
class FormTablesTest : public FormModelTest {};

// A control with `width`-byte defaults and `stores` default-store entries.
static Bytes MakeControl(uint16_t width, uint8_t stores, uint64_t handle) {
  // A record is 64 bytes, two defaults of `width` bytes, and per store a 2-byte id with a value of
  // `width` bytes. The zero fill leaves the page number and question id at 0.
  Bytes record(ControlRecordSize(width, stores), 0);
  CONTROL_INFO *control = reinterpret_cast<CONTROL_INFO *>(record.data());
  control->HiiHandle = handle;
  control->DefaultWidth = width;
  control->ValueWidth = width;
  control->DefaultStoreCount = stores;
  return record;
}

TEST_F(FormTablesTest, ControlRecordsAreSizedByDefaultsAndStartOnMultiplesOfEight) {
  Bytes first = MakeControl(2, 3, 1);
  ASSERT_EQ(first.size(), 80u);  // 64 + 2*2 + 3*(2+2)
  Bytes second = MakeControl(1, 1, 1);
  // 69 is not a multiple of eight, so the record added after this one shows the rounding.
  ASSERT_EQ(second.size(), 64u + 2u + 3u);
  // Starting at 1 proves that the first offset, 0, was really written.
  UINT32 a = 1, b = 1, c = 1;
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(first.data()), 80, &a), EFI_SUCCESS);
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(second.data()), 69, &b), EFI_SUCCESS);
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(first.data()), 80, &c), EFI_SUCCESS);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 80u);
  EXPECT_EQ(c, 152u);  // 80 + 69 rounded up to 8
}

TEST_F(FormTablesTest, ControlAreaGrowsPastOneStepForALargeRecord) {
  Bytes big = MakeControl(3000, 0, 1);  // 6064 bytes, more than one growth step
  UINT32 offset = 0;
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(big.data()), UINT32(big.size()), &offset), EFI_SUCCESS);
  // The capacity must hold all 6064 bytes and still be a whole number of growth steps.
  EXPECT_GE(gFormWork.ControlArea.Capacity, big.size());
  EXPECT_EQ(gFormWork.ControlArea.Capacity % CONTROL_AREA_GROWTH, 0u);
}

// 100,000 records grow the area a logarithmic number of times, keeping
// every record where its offset says.
TEST_F(FormTablesTest, ControlAreaGrowsGeometrically) {
  // 64 + 2*2 + 1*(2+2) = 72 bytes, already a multiple of eight, so 100,000 records need 7,200,000
  // bytes, which fits in 8 MB.
  Bytes record = MakeControl(2, 1, 1);
  uint32_t resizes = 0, capacity = 0, last = 0;
  for (uint32_t i = 0; i < 100000; i++) {
    // Only the low two bytes of the counter are stored, so ids wrap at 65,536 and the last record,
    // 99,999, carries 34,463.
    memcpy(record.data() + 12, &i, 2);  // question id
    ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(record.data()), UINT32(record.size()), &last),
              EFI_SUCCESS);
    if (gFormWork.ControlArea.Capacity != capacity) {
      resizes++;
      capacity = gFormWork.ControlArea.Capacity;
    }
  }
  // Doubling from 4 KB to 8 MB passes through 12 capacities, the first allocation included; growth
  // by a constant step would need far more.
  EXPECT_LE(resizes, 14u) << "4 KB to 8 MB by doubling";
  EXPECT_EQ(WorkControl(last)->QuestionId, uint16_t(99999));
  EXPECT_EQ(WorkControl(0)->QuestionId, 0u);
}

TEST_F(FormTablesTest, ReloadModeReusesAFreeSlotOnlyOfTheSameSize) {
  Bytes small = MakeControl(1, 0, 7);
  Bytes wide = MakeControl(4, 0, 7);
  UINT32 first = 0, second = 0;
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(small.data()), UINT32(small.size()), &first), EFI_SUCCESS);
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(wide.data()), UINT32(wide.size()), &second), EFI_SUCCESS);
  WorkControl(first)->HiiHandle = 0;  // freed by a package removal
  // The page number is what marks the slot as free; handle 0 alone is shared with controls of the
  // engine's own package.
  WorkControl(first)->PageNumber = CONTROL_FREE_SLOT_PAGE;
  // A control of the engine's own package has HII handle 0 too, but it is
  // in use.
  Bytes own = MakeControl(1, 0, 0);
  UINT32 ownOffset = 0;
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(own.data()), UINT32(own.size()), &ownOffset), EFI_SUCCESS);
  // Switched on only now: had it been on earlier, the own-package control, 66 bytes like the freed
  // one, would have taken the free slot.
  gFormReloadMode = 1;
  UINT32 reused = 99, appended = 99;
  // The freed record has 66 bytes and this one 72. Rounded up to eight both take 72, so the sizes
  // must be compared unrounded.
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(wide.data()), UINT32(wide.size()), &appended), EFI_SUCCESS);
  EXPECT_GT(appended, second) << "a slot of another size must not be reused";
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(small.data()), UINT32(small.size()), &reused), EFI_SUCCESS);
  EXPECT_EQ(reused, first);
  EXPECT_EQ(static_cast<UINT64>(WorkControl(first)->HiiHandle), 7u);
  // The free slot is used up. The own-package control has the same size and handle 0, so a search
  // by handle alone would overwrite it here.
  ASSERT_EQ(AddControlRecord(reinterpret_cast<CONTROL_INFO *>(small.data()), UINT32(small.size()), &reused), EFI_SUCCESS);
  EXPECT_NE(reused, ownOffset) << "an own-package control is not a free slot";
  EXPECT_EQ(static_cast<UINT64>(WorkControl(ownOffset)->HiiHandle), 0u);
}

TEST_F(FormTablesTest, FirstCommittedPageIsPageOneAndRootIsEntryZero) {
  // The root page is counted before anything has been committed, which is why the first commit
  // gets number 1.
  ASSERT_EQ(WorkPageCount(), 1);
  UINT8 record[PAGE_INFO_MIN_RECORD] = {};
  reinterpret_cast<PAGE_INFO *>(record)->FormId = 0x1234;
  reinterpret_cast<PAGE_INFO *>(record)->HiiHandle = 5;
  ASSERT_EQ(CommitPageRecord(reinterpret_cast<PAGE_INFO *>(record), PAGE_INFO_HEADER_SIZE), EFI_SUCCESS);
  EXPECT_EQ(WorkPageCount(), 2);
  FinishTables();
  ASSERT_EQ(FinishedPageCount(), 2u);
  PAGE_INFO *root = nullptr, *first = nullptr;
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  ASSERT_EQ(GetPageRecord(1, &first), EFI_SUCCESS);
  // For two pages the list takes three 4-byte words, one more than there are pages, so the root
  // record starts at byte 12.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(root), gFormTables.PageRecordBase + 4 * 3);  // right after the list
  EXPECT_EQ(first->FormId, 0x1234);
  EXPECT_EQ(GetPageRecord(2, &first), EFI_INVALID_PARAMETER);
}

TEST_F(FormTablesTest, ThreeHundredthVariableIsReportedAndStillAdded) {
  VARIABLE_INFO variable = {};
  // The limit is 299, as the index returned after the loop shows: entries 0 to 298 go in without a
  // report.
  for (UINT32 i = 0; i < MAX_SETUP_VARIABLES; i++) {
    variable.VarStoreId = i;
    ASSERT_EQ(AddVariableRecord(&variable, nullptr), EFI_SUCCESS);
  }
  EXPECT_EQ(gFatalSetupErrorCount, 0u);
  UINT32 index = 0;
  // The record still holds VarStoreId 298 from the last round. It gets an entry of its own, so
  // adding does not merge equal records.
  ASSERT_EQ(AddVariableRecord(&variable, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 299u);
  EXPECT_EQ(gLastAddedVariable, 299u);
  EXPECT_EQ(gFatalSetupErrorCount, 1u);
  FinishTables();
  EXPECT_EQ(FinishedVariableCount(), 300u);
  EXPECT_EQ(GetVariableRecord(299)->VarStoreId, 298u);
  gFatalSetupErrorCount = 0;
}

// What the post manager's information box was given.
struct InfoBox {
  std::u16string title, message;
  UINTN seconds;
  // Tells only whether a place for the timer event was passed; the event itself is not kept.
  bool timer;
};
// A global because the protocol call carries no context pointer through which a test could pass
// its own list.
std::vector<InfoBox> gInfoBoxes;
EFI_STATUS EFIAPI RecordInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN seconds, EFI_EVENT *timer) {
  // The texts are copied into strings, so they can be compared after the caller's buffers are
  // gone.
  gInfoBoxes.push_back({title, message, seconds, timer != nullptr});
  return EFI_SUCCESS;
}

// The report is the installed post manager's information box, closed after
// 20 seconds.
TEST_F(FormTablesTest, TheLimitReportIsThePostManagersInformationBox) {
  POST_MANAGER_PROTOCOL manager = {};
  // ShowFatalSetupError calls this slot with the four arguments of RecordInfoBox, so the
  // signatures must agree; the cast hides a mismatch from the compiler.
  manager.Member[11] = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(reinterpret_cast<void (*)()>(&RecordInfoBox));
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID),
                                          EFI_NATIVE_INTERFACE, &manager),
            EFI_SUCCESS);
  gInfoBoxes.clear();
  ShowFatalSetupError(u"Reached ORB Maximum supported variables");
  ASSERT_EQ(gInfoBoxes.size(), 1u);
  EXPECT_EQ(gInfoBoxes[0].title, u" Unrecoverable Error");
  EXPECT_EQ(gInfoBoxes[0].message, u"Reached ORB Maximum supported variables");
  EXPECT_EQ(gInfoBoxes[0].seconds, 20u);
  EXPECT_TRUE(gInfoBoxes[0].timer) << "the box closes on a timer";
  // The protocol lives on this test's stack and must not stay installed after it. Removing it also
  // sets up the check below.
  ASSERT_EQ(gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID), &manager),
            EFI_SUCCESS);
  ShowFatalSetupError(u"again");
  EXPECT_EQ(gInfoBoxes.size(), 1u) << "without a post manager the console gets it";
  gFatalSetupErrorCount = 0;
}

TEST_F(FormTablesTest, GuidEntriesAreSharedWhenAllThreeFieldsMatch) {
  const EFI_GUID a = {1, 2, 3, {4}};
  const EFI_GUID b = {9, 2, 3, {4}};
  struct Case {
    const EFI_GUID *guid;
    UINT16 classId, subClass, expected;
  } cases[] = {{&a, 1, 0, 0}, {&a, 1, 0, 0}, {&a, 2, 0, 1}, {&a, 1, 1, 2}, {&b, 1, 0, 3}, {&a, 2, 0, 1}};
  // The repeats come back as 0 and 1 even after other entries were added, so the whole list is
  // searched, not just its last entry.
  for (const Case &c : cases) {
    UINT16 index = 0xFFFF;
    ASSERT_EQ(FindOrAddGuidEntry(c.guid, c.classId, c.subClass, &index), EFI_SUCCESS);
    EXPECT_EQ(index, c.expected);
  }
  FinishTables();
  ASSERT_EQ(FinishedGuidCount(), 4u);
  EXPECT_EQ(GetGuidEntry(3)->Guid, b);
  EXPECT_EQ(GetGuidEntry(2)->SubClass, 1);
  EXPECT_EQ(GetGuidEntry(4), nullptr);
}

TEST_F(FormTablesTest, FreeFormTablesPointsBackAtTheBlobTables) {
  UINT8 blobPages[8] = {};
  gFormTables.BlobPageList = reinterpret_cast<SETUP_PAGE_LIST *>(blobPages);
  VARIABLE_INFO variable = {};
  ASSERT_EQ(AddVariableRecord(&variable, nullptr), EFI_SUCCESS);
  FinishTables();
  EXPECT_NE(gFormTables.PageList, gFormTables.BlobPageList);
  FreeFormTables();
  EXPECT_EQ(gFormTables.PageList, gFormTables.BlobPageList);
  EXPECT_EQ(gFormTables.VariableList, nullptr);
  EXPECT_EQ(gFormTables.PageRecordBase, nullptr);
  EXPECT_EQ(gFormTables.ControlArea, nullptr);
  PAGE_INFO *page = nullptr;
  EXPECT_EQ(GetPageRecord(0, &page), EFI_NOT_READY);
  // blobPages is on the stack, and TearDown calls FreeFormTables again, so no global may keep
  // pointing at it.
  gFormTables.BlobPageList = nullptr;
  gFormTables.PageList = nullptr;
}

TEST_F(FormTablesTest, LookupsWithoutTablesFailCleanly) {
  PAGE_INFO *page = nullptr;
  const EFI_GUID guid = {1, 2, 3, {4}};
  // Nothing was added or finished, and each lookup has its own answer to that: an invalid
  // parameter, not found, or a null pointer.
  EXPECT_EQ(FindPageByFormSetAndForm(&guid, 1, &page), EFI_INVALID_PARAMETER);
  CONTROL_INFO control = {};
  UINT32 index = 0;
  EXPECT_EQ(FindVariableByVarStoreId(1, &control, &index), EFI_NOT_FOUND);
  EXPECT_EQ(GetVariableRecord(0), nullptr);
}

}  // namespace
}  // namespace forms_test
