// Finding the setup-data blob in a firmware-volume file and checking it
// before any offset is followed.
#include <gtest/gtest.h>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "setup_data_blob_tables.h"
#include "setup_engine/engine/blob_builder.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/storage/host_storage.h"

namespace {

using engine_test::Bytes;
using engine_test::BuildBlob;
using engine_test::PutAt32;
using engine_test::VariableSpec;

constexpr EFI_GUID kOwn = EFI_GUID_INIT(0x2A4C6E80, 0x1B3D, 0x4F57, 0x91, 0xA3, 0xB5, 0xC7, 0xD9, 0xEB, 0xFD, 0x02);
constexpr EFI_GUID kFile = EFI_GUID_INIT(0x6C8EA0B2, 0x3D5F, 0x4871, 0x93, 0xB5, 0xC7, 0xD9, 0xEB, 0xFD, 0x0F, 0x21);
constexpr EFI_GUID kOtherSubtype = EFI_GUID_INIT(0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B);

// A well-formed blob with two variables, the count the loading test expects back. Each call builds
// it afresh, so a test can damage its copy without touching another's.
Bytes Blob() {
  return BuildBlob(kOwn, {{kOwn, u"Setup", 7, 0, 16}, {kOtherSubtype, u"Lang", 7, 0, 0}});
}

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(HostFirmwareStart(), nullptr); }
  // The blob's buffer comes from the host pool, so it is released before the host firmware stops.
  // Both release calls also run after tests that already made them, so they have to tolerate a
  // repeat.
  void TearDown() override {
    ReleaseSetupDataBlob();
    FreeFormTables();
    HostFirmwareStop();
  }
  // An image whose file holds these sections; its handle.
  EFI_HANDLE ImageWith(const std::vector<HostFvSection> &sections) {
    HostFvFile file;
    file.name = kFile;
    file.type = EFI_FV_FILETYPE_DRIVER;
    file.sections = sections;
    // The volume and its one file share the same GUID. The image is registered under that GUID
    // too, which ties the file in the volume to the image LoadImage starts from the path below.
    EFI_HANDLE volume = HostAddFirmwareVolume(kFile, {file});
    EXPECT_NE(volume, nullptr);
    HostImageSpec spec;
    spec.fileGuid = &kFile;
    spec.startStatus = EFI_SUCCESS;
    EXPECT_GE(HostRegisterImage(spec), 0);
    EFI_DEVICE_PATH_PROTOCOL *volumePath = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(volume, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&volumePath)),
              EFI_SUCCESS);
    // The load path is the volume's own device path with a firmware-file node appended, so the
    // loaded image can be traced back to its volume and file.
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node = {};
    node.Header.Type = MEDIA_DEVICE_PATH;
    node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
    // Length is a two-byte little-endian field. The node is 20 bytes (a 4-byte header and a
    // 16-byte GUID), so the low byte is enough and the high byte stays zero from the initializer.
    node.Header.Length[0] = sizeof(node);
    node.FvFileName = kFile;
    EFI_DEVICE_PATH_PROTOCOL *path = AddDevicePathNode(volumePath, &node.Header);
    EFI_HANDLE image = nullptr;
    EXPECT_EQ(gBS->LoadImage(FALSE, HostImageHandle(), path, nullptr, 0, &image), EFI_SUCCESS);
    FreePoolAndClear(&path);
    return image;
  }
};

TEST_F(BlobTest, TheSectionWithTheSubtypeIsFoundWhereverItIs) {
  for (size_t position : {size_t(0), size_t(1), size_t(2)}) {
    SCOPED_TRACE(position);
    std::vector<HostFvSection> sections = {HostFvFreeformSection(kOtherSubtype, Bytes(40, 1)),
                                           HostFvRawSection(Bytes(8, 2)),
                                           HostFvFreeformSection(kOtherSubtype, Bytes(70, 3))};
    // Inserting before index 0, 1 or 2 of the three decoys puts the blob first, second or third of
    // four sections, so the search must skip up to two sections that do not match.
    sections.insert(sections.begin() + position, HostFvFreeformSection(SETUP_DATA_SECTION_GUID, Blob()));
    EFI_HANDLE image = ImageWith(sections);
    // Taken after the image is loaded, so the image's own allocations do not count against the
    // blob loader.
    uint64_t poolBefore = HostPoolAllocationCount();
    ASSERT_EQ(LoadSetupDataBlob(image), EFI_SUCCESS);
    EXPECT_EQ(HostPoolAllocationCount(), poolBefore + 1) << "only the blob's buffer is kept";
    ASSERT_NE(gSetupBlob.Base, nullptr);
    EXPECT_EQ(memcmp(gSetupBlob.Base, Blob().data(), Blob().size()), 0);
    ResolveSetupDataTables();
    EXPECT_EQ(FinishedVariableCount(), 2u);
    EXPECT_EQ(FinishedPageCount(), 1u);
    PAGE_INFO *page = nullptr;
    EXPECT_EQ(GetPageRecord(0, &page), EFI_SUCCESS);
    EXPECT_EQ(GetPageRecord(1, &page), EFI_INVALID_PARAMETER) << "a page number equal to the count";
    EXPECT_EQ(gSetupBlob.OwnFormSetGuid, kOwn);
    // After the model is freed the tables are the blob's again.
    FreeFormTables();
    EXPECT_EQ(gFormTables.PageList, gFormTables.BlobPageList);
    EXPECT_EQ(gFormTables.VariableList, gFormTables.BlobVariableList);
    EXPECT_EQ(gFormTables.GuidList, gFormTables.BlobGuidList);
    ReleaseSetupDataBlob();
    EXPECT_EQ(HostPoolAllocationCount(), poolBefore);
  }
}

TEST_F(BlobTest, NoMatchingSectionOrNoVolumeIsReported) {
  EFI_HANDLE image = ImageWith({HostFvFreeformSection(kOtherSubtype, Bytes(40, 1))});
  uint64_t poolBefore = HostPoolAllocationCount();
  EXPECT_EQ(LoadSetupDataBlob(image), EFI_NOT_FOUND);
  EXPECT_EQ(HostPoolAllocationCount(), poolBefore) << "the non-matching buffers are freed";
  EXPECT_NE(LoadSetupDataBlob(HostImageHandle()), EFI_SUCCESS) << "an image not loaded from a volume";
  EXPECT_EQ(gSetupBlob.Base, nullptr);
}

TEST_F(BlobTest, DamagedBlobsAreRefusedBeforeAnyOffsetIsFollowed) {
  const Bytes good = Blob();
  SETUP_DATA_BLOB_HEADER header;
  memcpy(&header, good.data(), sizeof(header));
  // Each case either overwrites one UINT32 of a good blob or cuts it short. The offsets come from
  // the good header, so the cases follow the layout BuildBlob produces.
  struct Case {
    const char *what;
    size_t at;       // a UINT32 of the blob to overwrite (SIZE_MAX: none)
    uint32_t value;
    size_t keep;     // bytes kept (0: all)
  } cases[] = {
      {"shorter than the header", SIZE_MAX, 0, 60},
      {"info record past the end", offsetof(SETUP_DATA_BLOB_HEADER, InfoOffset), uint32_t(good.size() - 4), 0},
      {"page list past the end", offsetof(SETUP_DATA_BLOB_HEADER, PageListOffset), 0xFFFFFFF0, 0},
      {"page count too large", header.PageListOffset, 0x40000000, 0},
      {"page record past the end", header.PageListOffset + 4, uint32_t(good.size() - 8), 0},
      {"variable count too large", header.VariableListOffset, 1000, 0},
      {"variable record past the end", header.VariableListOffset + 4, uint32_t(good.size()), 0},
      {"variable record unaligned", header.VariableListOffset + 4, 10, 0},
      {"records after the special list", offsetof(SETUP_DATA_BLOB_HEADER, FormSetRecordsOffset),
       header.SpecialVariableListOffset + 8, 0},
      {"GUID entries past the end", header.GuidListOffset, 50, 0},
      {"control area without its first control", offsetof(SETUP_DATA_BLOB_HEADER, ControlAreaOffset),
       uint32_t(good.size() - 10), 0},
      {"truncated variable list", SIZE_MAX, 0, header.VariableListOffset + 100},
      {"compiled control naming an HII handle", header.ControlAreaOffset, 0x1234, 0},
      {"root entry whose statement is no REF slot", header.ControlAreaOffset + offsetof(CONTROL_INFO, Statement), 28,
       0},
  };
  EXPECT_EQ(CheckSetupDataBlob(good.data(), good.size()), EFI_SUCCESS);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    if (c.at != SIZE_MAX) PutAt32(damaged, c.at, c.value);
    if (c.keep != 0) damaged.resize(c.keep);
    EXPECT_EQ(CheckSetupDataBlob(damaged.data(), damaged.size()), EFI_VOLUME_CORRUPTED);
    // UseSetupDataBlob must refuse on its own as well, since a caller may hand it a blob without
    // checking first.
    EXPECT_EQ(UseSetupDataBlob(damaged.data(), damaged.size()), EFI_VOLUME_CORRUPTED);
  }
  EXPECT_EQ(CheckSetupDataBlob(nullptr, 100), EFI_VOLUME_CORRUPTED);
}

TEST_F(BlobTest, DamagedSectionIsFreedAndReported) {
  Bytes damaged = Blob();
  PutAt32(damaged, offsetof(SETUP_DATA_BLOB_HEADER, GuidListOffset), 0xFFFFFF00);
  EFI_HANDLE image = ImageWith({HostFvFreeformSection(SETUP_DATA_SECTION_GUID, damaged)});
  uint64_t poolBefore = HostPoolAllocationCount();
  EXPECT_EQ(LoadSetupDataBlob(image), EFI_VOLUME_CORRUPTED);
  // The section matched and was read into a buffer, so the failed check has to give that buffer
  // back.
  EXPECT_EQ(HostPoolAllocationCount(), poolBefore);
  // Resolving after a failed load must be harmless and leave the blob's page list null.
  ResolveSetupDataTables();
  EXPECT_EQ(gFormTables.BlobPageList, nullptr);
}

}  // namespace
