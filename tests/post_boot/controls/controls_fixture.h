// The question controls over forms assembled from
// tests/forms/question_controls.ifr and parsed by the engine: each control
// is made from its row of gControlTypeMap, placed in a 51-column main
// frame of the 80 x 25 console, drawn on the host console and fed keys.
#pragma once

#include <string>
#include <vector>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "post_boot/popup_fixture.h"
#include "question_controls.h"
#include "setup_defaults.h"
#include "setup_engine.h"
#include "setup_engine/forms/forms_test_support.h"
#include "uefi_host/misc/host_misc.h"

namespace controls_test {

using forms_test::Bytes;

// What the frame's value callback does: the value into the cache.
inline int gValueWrites;
// Add puts this in place of the row's own callback when the row's cookie is
// gPopupStringCallbackData. The cookie tells where the value goes, and gValueWrites lets a test
// count the writes.
inline VOID WriteValue(VOID *, OBJECT *, VOID *cookie) {
  gValueWrites++;
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  SetSetupValue(data->Index, data->Offset, data->Width, data->Data);
}

// A HostKey starts with the scan code, then the character. Printable keys have scan code 0, while
// the arrows below have a scan code and no character.
inline HostKey Char(char16_t c) { return {0, c, 0, 0}; }
inline const HostKey kUp = {0x01, 0, 0, 0};
inline const HostKey kDown = {0x02, 0, 0, 0};
inline const HostKey kTab = {0, u'\t', 0, 0};
inline const HostKey kBackspace = {0, 0x08, 0, 0};

// Gives each test parsed forms, three variable caches and an empty list of controls. A test adds
// controls by question id, hands them events with Press, Tick or Click, and reads the result from
// the console with Row or from the working cache with Cached.
class ControlsTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    Bytes list = forms_test::ReadFile(std::string(FORM_FIXTURE_DIR) + "/question_controls.hpk");
    // Checked before the bytes are read as a package list header.
    ASSERT_GE(list.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
    ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                 &handle_),
              EFI_SUCCESS);
    // The package list has to be in the database by now, and the variable count used next is known
    // only after parsing.
    ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
    gVariableCacheEntries = FinishedVariableCount();
    // 16 bytes an entry and 16 more, so 3 variables take 64 bytes and even none gives a real
    // allocation.
    gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    gStdDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    gMfgDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
      for (VARIABLE_CACHE_ENTRY *cache : {gVariableCache, gStdDefaultsCache, gMfgDefaultsCache}) {
        cache[i].Size = GetVariableRecord(i)->Size;
        // Each cache owns its buffers, so a write to the working value leaves the defaults alone.
        // The extra byte keeps a variable of size 0 from asking for an empty pool block.
        cache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(cache[i].Size + 1));
      }
    }
    // The questions' defaults into the defaults caches, as start-up does.
    for (UINT32 n = 1; n < FinishedPageCount(); n++) {
      PAGE_INFO *page = nullptr;
      // Pages of other package lists are passed over; only the fixture's own forms get their
      // defaults.
      if (GetPageRecord(n, &page) == EFI_SUCCESS && page->HiiHandle == Handle()) {
        ASSERT_EQ(ApplyPageControlDefaults(page, ~0u), EFI_SUCCESS);
      }
    }
    // Cleared last, so that tests count only their own writes.
    gValueWrites = 0;
  }
  void TearDown() override {
    // Controls go first, while the caches and form records they work on still exist.
    for (CONTROL *control : controls_) {
      control->Object.Methods->Destroy(&control->Object, TRUE);
    }
    // The buffers are freed before the arrays that hold their addresses, and the count is zeroed
    // only after this loop has used it.
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
      FreePoolAndClear(&gVariableCache[i].Buffer);
      FreePoolAndClear(&gStdDefaultsCache[i].Buffer);
      FreePoolAndClear(&gMfgDefaultsCache[i].Buffer);
    }
    FreePoolAndClear(&gVariableCache);
    FreePoolAndClear(&gStdDefaultsCache);
    FreePoolAndClear(&gMfgDefaultsCache);
    gVariableCacheEntries = 0;
    FreeExpressionStacks();
    FreeFormTables();
    FreeFormUpdateQueue();
    gUnicodeCollation = nullptr;
    PopupTest::TearDown();
  }

  UINT64 Handle() const { return reinterpret_cast<UINT64>(handle_); }

  // The parsed record of question `id` (0: the first control of `type`).
  CONTROL_INFO *Record(uint16_t id, uint16_t type = 0) {
    for (CONTROL_INFO *control : forms_test::ControlsOf(Handle())) {
      // Type carries more than the control type, so it is masked before comparing.
      const uint16_t t = control->Type & CONTROL_TYPE_MASK;
      // Conditions and rules are records too, but nothing a frame would draw; without this skip
      // one could be returned in place of the question.
      if (control->Statement == 0 || t == CONTROL_TYPE_INCONSISTENT_IF || t == CONTROL_TYPE_NO_SUBMIT_IF ||
          t == CONTROL_TYPE_RULE) {
        continue;
      }
      // A nonzero id decides alone and `type` is then ignored.
      if ((id != 0 && control->QuestionId == id) || (id == 0 && t == type)) return control;
    }
    ADD_FAILURE() << "no control " << id << " of type " << type;
    return nullptr;
  }
  // The control of a record, made as a frame makes it, on screen row `row`
  // of a main frame at column 1; focused when asked.
  template <typename T = CONTROL>
  T *Add(CONTROL_INFO *record, uint16_t row, bool focus = true) {
    const CONTROL_TYPE_MAP_ROW *found = nullptr;
    // The map ends at ControlType 0. The loop does not stop at a match, so the last matching row
    // is the one used.
    for (const CONTROL_TYPE_MAP_ROW *r = gControlTypeMap; r->ControlType != 0; r++) {
      if (r->ControlType == (record->Type & CONTROL_TYPE_MASK)) found = r;
    }
    EXPECT_NE(found, nullptr);
    if (found == nullptr) return nullptr;
    OBJECT *object = nullptr;
    EXPECT_EQ(found->Methods->Create(&object), EFI_SUCCESS);
    CONTROL *control = reinterpret_cast<CONTROL *>(object);
    if (found->WantsCallback) {
      // The value rows write the cache as the frame's callback does.
      OBJECT_CALLBACK callback = found->Cookie == &gPopupStringCallbackData ? WriteValue : found->Callback;
      object->Methods->SetCallback(object, nullptr, callback, found->Cookie);
    }
    EXPECT_EQ(object->Methods->Initialize(object, record), EFI_SUCCESS);
    // The 51-column frame loses 2 columns on each side, which leaves 47. The control starts at
    // column 1 + 2 = 3, the column to pass to Row when comparing its text.
    ControlMethods(control)->SetDimensions(control, 51 - 2 - 2, 1);
    ControlMethods(control)->SetPosition(control, 1 + 2, row);
    if (focus) ControlMethods(control)->SetFocus(control, TRUE);
    // From here on the fixture owns the control and TearDown destroys it; tests must not.
    controls_.push_back(control);
    // T is not checked against the record; the caller must name the structure that fits the
    // control's type.
    return reinterpret_cast<T *>(control);
  }
  template <typename T = CONTROL>
  T *AddQuestion(uint16_t id, uint16_t row, bool focus = true) {
    return Add<T>(Record(id), row, focus);
  }
  static EFI_STATUS Draw(CONTROL *control) {
    EFI_STATUS status = control->Object.Methods->Draw(&control->Object);
    // Drawing goes to a screen buffer, and Row reads the console. After a Press that redraws, a
    // test must flush by itself before reading.
    FlushScreenBuffer();
    return status;
  }
  // One key handed to the control, as its frame hands it on.
  static EFI_STATUS Press(CONTROL *control, HostKey key) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_KEY;
    action.Event.Key.ScanCode = key.scanCode;
    action.Event.Key.UnicodeChar = key.unicodeChar;
    // A shift state counts only with its top bit set: 1 becomes 0x80000001, while 0 stays 0 and
    // means no shift information.
    action.Event.Key.ShiftState = key.shiftState != 0 ? (key.shiftState | 0x80000000u) : 0;
    return control->Object.Methods->HandleAction(&control->Object, &action);
  }
  static EFI_STATUS Tick(CONTROL *control, UINT32 ticks = 1) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_TIMER;
    action.Event.Ticks = ticks;
    return control->Object.Methods->HandleAction(&control->Object, &action);
  }
  static EFI_STATUS Click(CONTROL *control, UINT32 column, UINT32 row, UINT32 kind) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_POINTER;
    // The event holds the row before the column, the reverse of this function's parameters.
    action.Event.Pointer = {row, column, kind};
    return control->Object.Methods->HandleAction(&control->Object, &action);
  }
  // Bytes of the "Setup" varstore in the working cache.
  Bytes Cached(uint32_t offset, uint32_t size) {
    // Question 0x10 serves only to find the varstore's index. The caller keeps offset + size
    // within the variable, as the copy is not bounded here.
    const CONTROL_INFO *record = Record(0x10);
    const VARIABLE_CACHE_ENTRY &entry = gVariableCache[record->VariableIndex];
    return Bytes(entry.Buffer + offset, entry.Buffer + offset + size);
  }
  void Store(uint32_t offset, const Bytes &bytes) {
    // Writes the cache directly, not through WriteValue, so preparing a value does not raise
    // gValueWrites.
    ASSERT_EQ(SetSetupValue(Record(0x10)->VariableIndex, offset, UINT32(bytes.size()), bytes.data()), EFI_SUCCESS);
  }
  static std::string Row(uint32_t row, uint32_t column = 0, uint32_t width = 80) {
    return Region(column, row, width, 1)[0];
  }

  EFI_HII_HANDLE handle_ = nullptr;
  // The controls made by Add, destroyed in TearDown in the order they were added.
  std::vector<CONTROL *> controls_;
};

}  // namespace controls_test
