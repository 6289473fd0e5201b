// Firmware Volume 2 over host-held files: ReadSection instances and types,
// pool allocation and truncation, ReadFile section streams, GetNextFile.
#include <vector>

#include "storage_fixture.h"
#include "uefi/protocols/firmware_volume2.h"

namespace {

// Names the volume itself. The tests also pass it as a file name that the volume does not contain.
constexpr EFI_GUID kVolume = EFI_GUID_INIT(0x7CB8BDC9, 0xF8EB, 0x4F34, 0xAA, 0xEA, 0x3E, 0xE4, 0xAF, 0x65, 0x16, 0xA1);
// The three file names differ in their last byte alone, so a lookup that compared less than the
// whole GUID would return the wrong file.
constexpr EFI_GUID kDriverFile = EFI_GUID_INIT(0xA1B2C3D4, 0x1111, 0x2222, 0x33, 0x33, 1, 2, 3, 4, 5, 6);
constexpr EFI_GUID kRawFile = EFI_GUID_INIT(0xA1B2C3D4, 0x1111, 0x2222, 0x33, 0x33, 1, 2, 3, 4, 5, 7);
constexpr EFI_GUID kAppFile = EFI_GUID_INIT(0xA1B2C3D4, 0x1111, 0x2222, 0x33, 0x33, 1, 2, 3, 4, 5, 8);
// Subtype of the freeform section placed ahead of the kSetupData one, so a search that takes the
// first freeform section finds the wrong data.
constexpr EFI_GUID kOtherSubtype = EFI_GUID_INIT(0x01020304, 0x0506, 0x0708, 9, 10, 11, 12, 13, 14, 15, 16);
constexpr EFI_GUID kSetupData = EFI_GUID_INIT(0xFE612B72, 0x203C, 0x47B1, 0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71);

// Copies the characters without a terminator, so Bytes("raw-0") is 5 bytes long and the size
// checks can count on that.
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Each test gets a volume of three files: a driver with six sections, a raw file with bytes but no
// sections, and an application with one section. The tests then call the protocol found on the
// volume's handle.
class FirmwareVolumeTest : public StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    HostFvFile driver;
    driver.name = kDriverFile;
    driver.type = EFI_FV_FILETYPE_DRIVER;
    // The order matters to the tests: counted from 0, the freeform sections are 2 and 3 and the
    // raw ones 4 and 5. Moving a section changes the instance numbers and the type list expected
    // below.
    driver.sections = {HostFvPe32Section(Bytes("MZ")), HostFvUiSection(u"SetupDriver"),
                       HostFvFreeformSection(kOtherSubtype, Bytes("not it")),
                       HostFvFreeformSection(kSetupData, Bytes("blob!")), HostFvRawSection(Bytes("raw-0")),
                       HostFvRawSection(Bytes("raw-1"))};
    HostFvFile raw;
    raw.name = kRawFile;
    raw.type = EFI_FV_FILETYPE_RAW;
    raw.raw = Bytes("plain raw file");
    HostFvFile app;
    app.name = kAppFile;
    app.type = EFI_FV_FILETYPE_APPLICATION;
    app.sections = {HostFvPe32Section(Bytes("MZapp"))};
    // GetNextFile is expected to return the files in the order given here.
    handle_ = HostAddFirmwareVolume(kVolume, {driver, raw, app});
    ASSERT_NE(handle_, nullptr);
    fv_ = Protocol<EFI_FIRMWARE_VOLUME2_PROTOCOL>(handle_, EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID);
    ASSERT_NE(fv_, nullptr);
  }
  // ReadSection into a buffer the call allocates; the buffer is freed here.
  EFI_STATUS Section(const EFI_GUID &file, EFI_SECTION_TYPE type, UINTN instance, std::vector<uint8_t> *out) {
    // A null buffer pointer asks ReadSection to allocate from pool, which makes this helper the
    // owner of the result.
    VOID *buffer = nullptr;
    UINTN size = 0;
    // Starts nonzero so that the later check for 0 proves the call stored a value.
    UINT32 auth = 0xFF;
    EFI_STATUS status = fv_->ReadSection(fv_, &file, type, instance, &buffer, &size, &auth);
    if (!EFI_ERROR(status)) {
      EXPECT_NE(buffer, nullptr);
      EXPECT_EQ(auth, 0u);
      const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
      // The bytes are copied out before the pool buffer is freed. On failure out is left untouched
      // and still holds the previous result.
      out->assign(bytes, bytes + size);
      EXPECT_EQ(gBS->FreePool(buffer), EFI_SUCCESS);
    } else {
      // A failed call must leave the pointer null, otherwise an allocation would be lost here.
      EXPECT_EQ(buffer, nullptr);
    }
    return status;
  }
  EFI_HANDLE handle_ = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv_ = nullptr;
};

TEST_F(FirmwareVolumeTest, ReadSectionFindsTypesAndInstances) {
  std::vector<uint8_t> data;
  // The setup-data search: freeform instances in order until the GUID matches.
  ASSERT_EQ(Section(kDriverFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 0, &data), EFI_SUCCESS);
  // The payload of a freeform section starts with its 16-byte subtype GUID, followed here by the 6
  // bytes of "not it". A caller compares the GUID first and skips 16 bytes to reach the data.
  ASSERT_EQ(data.size(), 16u + 6u);
  EXPECT_EQ(memcmp(data.data(), &kOtherSubtype, 16), 0);
  ASSERT_EQ(Section(kDriverFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &data), EFI_SUCCESS);
  EXPECT_EQ(memcmp(data.data(), &kSetupData, 16), 0);
  EXPECT_EQ(std::string(data.begin() + 16, data.end()), "blob!");
  EXPECT_EQ(Section(kDriverFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 2, &data), EFI_NOT_FOUND);

  // Instances are counted within the requested type, so raw-1 is instance 1 although it is the
  // sixth section of the file.
  ASSERT_EQ(Section(kDriverFile, EFI_SECTION_RAW, 1, &data), EFI_SUCCESS);
  EXPECT_EQ(std::string(data.begin(), data.end()), "raw-1");
  ASSERT_EQ(Section(kDriverFile, EFI_SECTION_USER_INTERFACE, 0, &data), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(data.data())), u"SetupDriver");
  // With EFI_SECTION_ALL the index runs over the whole file: PE32 0, user interface 1, freeform 2
  // and 3, raw-0 at 4.
  ASSERT_EQ(Section(kDriverFile, EFI_SECTION_ALL, 4, &data), EFI_SUCCESS) << "ALL counts every section";
  EXPECT_EQ(std::string(data.begin(), data.end()), "raw-0");
  ASSERT_EQ(Section(kAppFile, EFI_SECTION_PE32, 0, &data), EFI_SUCCESS);
  EXPECT_EQ(std::string(data.begin(), data.end()), "MZapp");

  EXPECT_EQ(Section(kAppFile, EFI_SECTION_RAW, 0, &data), EFI_NOT_FOUND);
  EXPECT_EQ(Section(kRawFile, EFI_SECTION_RAW, 0, &data), EFI_NOT_FOUND) << "a raw file has no sections";
  EXPECT_EQ(Section(kVolume, EFI_SECTION_RAW, 0, &data), EFI_NOT_FOUND);
}

TEST_F(FirmwareVolumeTest, CallerBuffersAreFilledOrTruncated) {
  char small[3];
  // A non-null pointer means the caller supplies the memory and size states its capacity. With 3
  // bytes for a 5-byte section the call copies "raw" and returns a warning, not an error, so a
  // test with EFI_ERROR alone would miss the truncation.
  VOID *buffer = small;
  UINTN size = sizeof(small);
  UINT32 auth;
  EXPECT_EQ(fv_->ReadSection(fv_, &kDriverFile, EFI_SECTION_RAW, 0, &buffer, &size, &auth),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u) << "the full size is reported";
  EXPECT_EQ(std::string(small, 3), "raw");
  EXPECT_EQ(buffer, small);
  // Filled with zeros because the section data brings no terminator, and the string built from
  // this array below needs one after the fifth byte.
  char large[16] = {};
  buffer = large;
  size = sizeof(large);
  EXPECT_EQ(fv_->ReadSection(fv_, &kDriverFile, EFI_SECTION_RAW, 0, &buffer, &size, &auth), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(large), "raw-0");

  EXPECT_EQ(fv_->ReadSection(fv_, nullptr, EFI_SECTION_RAW, 0, &buffer, &size, &auth), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fv_->ReadSection(fv_, &kDriverFile, EFI_SECTION_RAW, 0, nullptr, &size, &auth), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fv_->ReadSection(fv_, &kDriverFile, EFI_SECTION_RAW, 0, &buffer, nullptr, &auth),
            EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareVolumeTest, ReadFileReturnsTheSectionStream) {
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINT32 auth = 0;
  UINTN size = 0;
  // A null third argument requests size and type with no data. That differs from the later call,
  // which passes the address of a null pointer and receives an allocated buffer.
  ASSERT_EQ(fv_->ReadFile(fv_, &kDriverFile, nullptr, &size, &type, &attributes, &auth), EFI_SUCCESS)
      << "size and type only";
  EXPECT_EQ(type, EFI_FV_FILETYPE_DRIVER);
  VOID *buffer = nullptr;
  UINTN allocated = 0;
  ASSERT_EQ(fv_->ReadFile(fv_, &kDriverFile, &buffer, &allocated, &type, &attributes, &auth), EFI_SUCCESS);
  EXPECT_EQ(allocated, size);
  // Walk the stream: each section is 4-byte aligned with a 24-bit size header.
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  std::vector<EFI_SECTION_TYPE> types;
  for (size_t offset = 0; offset < allocated;) {
    // The size is stored low byte first in bytes 0 to 2 and includes the header; byte 3 holds the
    // section type.
    UINT32 sectionSize = p[offset] | (p[offset + 1] << 8) | (p[offset + 2] << 16);
    types.push_back(p[offset + 3]);
    // A size below the 4-byte header cannot be valid, and a size of 0 would keep the walk at the
    // same offset forever.
    ASSERT_GE(sectionSize, 4u);
    // Rounds up to the next multiple of 4. The PE32 section has 4 header bytes and the 2 bytes of
    // "MZ", so it ends at 6 and the next one starts at 8.
    offset = (offset + sectionSize + 3) & ~size_t(3);
  }
  EXPECT_EQ(types, (std::vector<EFI_SECTION_TYPE>{EFI_SECTION_PE32, EFI_SECTION_USER_INTERFACE,
                                                   EFI_SECTION_FREEFORM_SUBTYPE_GUID,
                                                   EFI_SECTION_FREEFORM_SUBTYPE_GUID, EFI_SECTION_RAW,
                                                   EFI_SECTION_RAW}));
  gBS->FreePool(buffer);

  char raw[32] = {};
  buffer = raw;
  size = sizeof(raw);
  ASSERT_EQ(fv_->ReadFile(fv_, &kRawFile, &buffer, &size, &type, &attributes, &auth), EFI_SUCCESS);
  // A raw file comes back as its 14 stored bytes, with no section header in front.
  EXPECT_EQ(std::string(raw, size), "plain raw file");
  EXPECT_EQ(type, EFI_FV_FILETYPE_RAW);
  EXPECT_EQ(fv_->ReadFile(fv_, &kVolume, &buffer, &size, &type, &attributes, &auth), EFI_NOT_FOUND);
  EXPECT_EQ(fv_->ReadFile(fv_, &kRawFile, &buffer, &size, nullptr, &attributes, &auth), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareVolumeTest, GetNextFileWalksWithATypeFilter) {
  auto walk = [&](EFI_FV_FILETYPE filter) {
    // A key of KeySize zero bytes starts the enumeration. GetNextFile keeps its place in it, so
    // the same key has to be passed on every call.
    std::vector<uint8_t> key(fv_->KeySize, 0);
    std::vector<EFI_GUID> found;
    for (;;) {
      // type carries the filter in and the file's type out. If it were not reset, a walk over all
      // types would turn into a driver-only walk after the first file and miss the other two.
      EFI_FV_FILETYPE type = filter;
      EFI_GUID name;
      EFI_FV_FILE_ATTRIBUTES attributes;
      UINTN size;
      EFI_STATUS status = fv_->GetNextFile(fv_, key.data(), &type, &name, &attributes, &size);
      if (status == EFI_NOT_FOUND) return found;
      EXPECT_EQ(status, EFI_SUCCESS);
      // With the ALL filter the returned type is the file's own, so there is nothing to compare it
      // with.
      if (filter != EFI_FV_FILETYPE_ALL) {
        EXPECT_EQ(type, filter);
      }
      found.push_back(name);
    }
  };
  auto all = walk(EFI_FV_FILETYPE_ALL);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0] == kDriverFile && all[1] == kRawFile && all[2] == kAppFile);
  auto apps = walk(EFI_FV_FILETYPE_APPLICATION);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_TRUE(apps[0] == kAppFile);
  EXPECT_TRUE(walk(EFI_FV_FILETYPE_PEIM).empty());

  UINTN size = 0;
  EXPECT_EQ(fv_->GetInfo(fv_, &kVolume, &size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(fv_->SetInfo(fv_, &kVolume, 0, nullptr), EFI_UNSUPPORTED);
  // Writing is refused as write protected, while the information calls above are unsupported
  // altogether.
  EXPECT_EQ(fv_->WriteFile(fv_, 0, EFI_FV_RELIABLE_WRITE, nullptr), EFI_WRITE_PROTECTED);
  EFI_FV_ATTRIBUTES attributes = 0;
  EXPECT_EQ(fv_->GetVolumeAttributes(fv_, &attributes), EFI_SUCCESS);
  EXPECT_NE(attributes & EFI_FV2_READ_STATUS, 0u);
}

}  // namespace
