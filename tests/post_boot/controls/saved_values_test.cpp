// A value changed through a control reaches the variable store on save, as
// exactly the changed byte at its offset, read back through the host's
// runtime services; a discard leaves the store as it was.
#include "controls_fixture.h"
#include "form_callbacks.h"
#include "variable_cache.h"

namespace controls_test {
namespace {

constexpr EFI_GUID kFormSetGuid = {0x7A2C5E91, 0x3B4D, 0x4F60, {0x8E, 0x1A, 0x2C, 0x3D, 0x4E, 0x5F, 0x6A, 0x71}};
const Bytes kStored = {9, 8, 7, 2, 6, 5, 4, 3};

class SavedValuesTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"Saved"), const_cast<EFI_GUID *>(&kFormSetGuid),
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, kStored.size(),
                               const_cast<uint8_t *>(kStored.data())),
              EFI_SUCCESS);
    entry_ = &gVariableCache[Record(0x15)->VariableIndex];
    ASSERT_EQ(entry_->Size, kStored.size());
    memcpy(entry_->Buffer, kStored.data(), kStored.size());
  }
  void TearDown() override {
    // What the save and the discard keep for the next run of setup.
    FreeVariableBaseline();
    ForgetControlEditValues();
    ControlsTest::TearDown();
  }
  static Bytes InStore() {
    Bytes bytes(16);
    UINTN size = bytes.size();
    UINT32 attributes = 0;
    EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"Saved"), const_cast<EFI_GUID *>(&kFormSetGuid), &attributes,
                               &size, bytes.data()),
              EFI_SUCCESS);
    bytes.resize(size);
    return bytes;
  }
  VARIABLE_CACHE_ENTRY *entry_ = nullptr;
};

TEST_F(SavedValuesTest, SaveWritesExactlyTheChangedByte) {
  CONTROL *saved = AddQuestion(0x15, 5);
  Draw(saved);
  EXPECT_EQ(Row(5, 3, 29), "Saved choice            [Two]");
  ASSERT_EQ(Press(saved, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(InStore(), kStored) << "nothing reaches the store before the save";
  (void)SaveSetupChanges(nullptr);
  Bytes expected = kStored;
  expected[3] = 3;
  EXPECT_EQ(InStore(), expected);
}

TEST_F(SavedValuesTest, DiscardLeavesTheStoreUntouched) {
  CONTROL *saved = AddQuestion(0x15, 5);
  ASSERT_EQ(Press(saved, Char(u'-')), EFI_SUCCESS);
  EXPECT_EQ(Bytes(entry_->Buffer, entry_->Buffer + 8)[3], 1);
  (void)DiscardSetupChanges(FALSE, 0);
  EXPECT_EQ(InStore(), kStored);
  EXPECT_EQ(Bytes(gVariableCache[Record(0x15)->VariableIndex].Buffer,
                  gVariableCache[Record(0x15)->VariableIndex].Buffer + 8),
            kStored)
      << "the cache holds the stored value again";
}

}  // namespace
}  // namespace controls_test
