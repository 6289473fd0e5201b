// Raw sections of firmware-volume files, and the title and help of a loaded
// form set.
#include <fstream>
#include <iterator>

#include "form_loading.h"
#include "storage/host_storage.h"
#include "strings_fixture.h"

namespace {

// Checks how raw sections are read from firmware volumes and how a form set's title and help are
// looked up. The fixture adds two volumes, with the logo file only in the second, so a successful
// read has to search past the first. The form set test needs no volumes and uses the plain strings
// fixture with a package list from disk.
const EFI_GUID kLogoFile = EFI_GUID_INIT(0x7BB28B99, 0x61BB, 0x11D5, 0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);
const EFI_GUID kOtherFile = EFI_GUID_INIT(0x1E2ED096, 0x30E2, 0x4254, 0xBD, 0x89, 0x86, 0x3B, 0xBE, 0xF8, 0x23, 0x25);

HostFvFile FileWithRaw(const EFI_GUID &name, const std::vector<uint8_t> &data) {
  HostFvFile file;
  file.name = name;
  file.sections.push_back(HostFvRawSection(data));
  return file;
}

class FvSectionTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    ASSERT_NE(HostAddFirmwareVolume(EFI_GUID_INIT(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), {FileWithRaw(kOtherFile, {1, 2})}),
              nullptr);
    ASSERT_NE(HostAddFirmwareVolume(EFI_GUID_INIT(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2),
                                    {FileWithRaw(kLogoFile, {'B', 'M', 0x36, 0, 0, 0})}),
              nullptr);
    // Taken after the volumes are added, so the memory they hold counts as part of the starting
    // level.
    poolAtStart_ = HostPoolAllocationCount();
  }
};

TEST_F(FvSectionTest, TheFirstVolumeHoldingTheFileGivesItsRawSection) {
  // A null buffer with size 0 makes the call allocate the buffer, which the test then frees.
  VOID *buffer = nullptr;
  UINTN size = 0, count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(ReadFvFileRawSection(&kLogoFile, &buffer, &size, &count, &handles), EFI_SUCCESS);
  ASSERT_EQ(size, 6u);
  EXPECT_EQ(memcmp(buffer, "BM\x36\0\0\0", 6), 0);
  // After a success no handle list is left for the caller to free.
  EXPECT_EQ(handles, nullptr);
  EXPECT_EQ(count, 0u);
  gBS->FreePool(buffer);
}

TEST_F(FvSectionTest, AMissingFileOrAShortBufferEndsTheSearch) {
  const EFI_GUID missing = EFI_GUID_INIT(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  VOID *buffer = nullptr;
  UINTN size = 0, count = 0;
  EFI_HANDLE *handles = nullptr;
  EXPECT_EQ(ReadFvFileRawSection(&missing, &buffer, &size, &count, &handles), EFI_NOT_FOUND);
  EXPECT_EQ(handles, nullptr);
  // The caller's own buffer, too small: reported at once with the size.
  uint8_t small[2];
  buffer = small;
  // With a buffer supplied, size is its capacity on entry and the section's full length on return:
  // 2 in, 6 out.
  size = sizeof(small);
  // This status is a warning, which EFI_ERROR does not treat as a failure, so callers have to
  // compare for it explicitly.
  EXPECT_EQ(ReadFvFileRawSection(&kLogoFile, &buffer, &size, &count, &handles), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(ReadFvFileRawSection(nullptr, &buffer, &size, &count, &handles), EFI_INVALID_PARAMETER);
}

TEST_F(StringsTest, FormSetTitleAndHelpComeFromTheLoadedFormSet) {
  std::ifstream in(FORM_FIXTURE_DIR "/all_questions.hpk", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(list.empty());
  EFI_HII_HANDLE handle = RegisterList(list);
  // Runs after the list is registered, so that the enumeration can find the new handle.
  ASSERT_EQ(EnumerateFormSetHandles(), EFI_SUCCESS);
  UINT16 title = 0, help = 0;
  ASSERT_EQ(GetFormSetTitleHelp(reinterpret_cast<UINT64>(handle), &title, &help), EFI_SUCCESS);
  EXPECT_TRUE(Load(handle, title, u"en-US") == u"Test Setup");
  EXPECT_NE(help, 0);
  // An arbitrary mark, which shows that an unknown handle leaves the outputs unwritten.
  UINT16 untouched = 0x55;
  EXPECT_EQ(GetFormSetTitleHelp(0x1234, &untouched, &untouched), EFI_NOT_FOUND);
  EXPECT_EQ(untouched, 0x55);
  ReleaseFormLoading();
}

}  // namespace
