// The read-only FAT reader over images mkfs.fat and mcopy make (FAT12, 16
// and 32): folders and long names, relative paths, directory listings,
// information records and refused writes; Firmware Volume Block over a
// volume's flash layout; and a load-file device.
#include <cstdlib>
#include <set>
#include <vector>

#include "storage_fixture.h"
#include "uefi/protocols/firmware_volume_block.h"
#include "uefi/protocols/load_file.h"

namespace {

// Makes its images with mkfs.fat, mmd and mcopy, which must be installed on the host. MakeImage
// builds and fills an image, while Read and List drain an open file or folder until it reports
// zero bytes.
class FatImageTest : public StorageFixture {
 protected:
  // An image of `fatBits` with the label and files ("/" separated names).
  std::string MakeImage(int fatBits, const char *label, const std::vector<std::pair<std::string, std::string>> &files) {
    // The path depends on the width alone, so one test can hold just one image of each width.
    const std::string image = scratch_ + "/fat" + std::to_string(fatBits) + ".img";
    // The sizes are in KiB. The FAT width follows from the number of clusters: 40960 KiB with one
    // sector per cluster gives about 80,000, above the roughly 65,525 where FAT32 begins. Without
    // `-s 1` larger clusters could bring the count below that.
    const char *kib = fatBits == 12 ? "1440" : fatBits == 16 ? "16384" : "40960";
    std::string mkfs = "mkfs.fat -C -F " + std::to_string(fatBits) + (fatBits == 32 ? " -s 1" : "") + " -n '" +
                       label + "' '" + image + "' " + kib + " >/dev/null 2>&1";
    EXPECT_EQ(system(mkfs.c_str()), 0);
    for (const auto &[name, bytes] : files) {
      // Makes each parent folder in turn: "docs/sub/x.bin" gives "docs" and then "docs/sub". The
      // result is not checked because a folder may already be there from an earlier file.
      for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        system(("mmd -D s -i '" + image + "' '::/" + name.substr(0, slash) + "' >/dev/null 2>&1").c_str());
      // The same source file is rewritten for each entry, as mcopy takes its bytes from a host
      // file.
      WriteHostFile(scratch_ + "/source", bytes);
      EXPECT_EQ(system(("mcopy -D o -i '" + image + "' '" + scratch_ + "/source' '::/" + name + "'").c_str()), 0);
    }
    return image;
  }

  // Reads from the current position to the end, so it also serves after SetPosition. The 700-byte
  // buffer is no multiple of a sector: 5000 bytes take seven full reads and one of 100, and the
  // reads start and stop inside sectors.
  static std::string Read(EFI_FILE_PROTOCOL *file) {
    std::string out;
    char buffer[700];
    for (;;) {
      UINTN size = sizeof(buffer);
      EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
      if (size == 0) return out;
      out.append(buffer, size);
    }
  }

  // The names a directory read lists.
  static std::set<std::u16string> List(EFI_FILE_PROTOCOL *dir) {
    std::set<std::u16string> names;
    // Each read returns one EFI_FILE_INFO, whose 64-bit fields need the alignment. The longest
    // name used here takes 66 bytes behind the fixed part, well within 512.
    alignas(8) uint8_t record[512];
    for (;;) {
      UINTN size = sizeof(record);
      EXPECT_EQ(dir->Read(dir, &size, record), EFI_SUCCESS);
      if (size == 0) return names;
      names.insert(reinterpret_cast<const char16_t *>(reinterpret_cast<EFI_FILE_INFO *>(record)->FileName));
    }
  }
};

TEST_F(FatImageTest, EachFatWidthServesFoldersLongNamesAndItsLabel) {
  // Long enough to need several clusters: with the 512-byte clusters of the FAT32 image it takes
  // ten, so reading it must follow the cluster chain.
  const std::string big(5000, 'q');
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    // "Docs" and "docs" are the same folder on FAT, so both files land in the first one made and
    // the listing shows "Docs" once.
    std::string image = MakeImage(bits, "MY STICK", {{"a.txt", "alpha"},
                                                      {"Docs/Quarterly report of the team.txt", big},
                                                      {"docs/sub/x.bin", "xx"}});
    EFI_HANDLE drive = HostAddFatImage(HostDriveKind::UsbStick, image);
    ASSERT_NE(drive, nullptr);
    EFI_FILE_PROTOCOL *root = OpenRoot(drive);
    ASSERT_NE(root, nullptr);
    // The volume label is itself an entry in the root folder and must not be listed as a file.
    EXPECT_EQ(List(root), (std::set<std::u16string>{u"a.txt", u"Docs"}));

    EFI_FILE_PROTOCOL *docs = nullptr, *file = nullptr;
    ASSERT_EQ(root->Open(root, &docs, u"\\DOCS", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    // The "." and ".." entries that FAT keeps in a subfolder are left out too.
    EXPECT_EQ(List(docs), (std::set<std::u16string>{u"Quarterly report of the team.txt", u"sub"}));
    ASSERT_EQ(docs->Open(docs, &file, u"quarterly REPORT of the team.TXT", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(Read(file), big);
    // Two bytes remain from position 4998 of 5000.
    ASSERT_EQ(file->SetPosition(file, 4998), EFI_SUCCESS);
    EXPECT_EQ(Read(file), "qq");
    file->Close(file);
    // Relative to `docs`: into "sub", back to "Docs", up to the root, then "a.txt".
    ASSERT_EQ(docs->Open(docs, &file, u"sub\\..\\..\\a.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(Read(file), "alpha");
    alignas(8) uint8_t info[256];
    UINTN size = sizeof(info);
    ASSERT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, info), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<EFI_FILE_INFO *>(info)->FileSize, 5u);
    EXPECT_TRUE(reinterpret_cast<EFI_FILE_INFO *>(info)->Attribute & EFI_FILE_READ_ONLY);
    UINTN written = 1;
    // Writing to an open file is denied, while creating one further down fails with
    // EFI_WRITE_PROTECTED.
    EXPECT_EQ(file->Write(file, &written, "x"), EFI_ACCESS_DENIED);
    file->Close(file);

    size = 0;
    EXPECT_EQ(root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    // The reported size is checked before the next call fills the 256-byte `info`, which is used a
    // second time here.
    ASSERT_LE(size, sizeof(info));
    ASSERT_EQ(root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, info), EFI_SUCCESS);
    auto *fs = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(info);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(fs->VolumeLabel)), u"MY STICK");
    EXPECT_TRUE(fs->ReadOnly);
    EXPECT_LE(fs->VolumeSize, std::filesystem::file_size(image));
    EXPECT_LT(fs->FreeSpace, fs->VolumeSize);

    EXPECT_EQ(root->Open(root, &file, u"new.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
              EFI_WRITE_PROTECTED);
    EXPECT_EQ(root->Open(root, &file, u"\\missing\\a.txt", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    // "a.txt" is a file, so nothing can lie below it. The next line asks for the parent of the
    // root, which does not exist.
    EXPECT_EQ(root->Open(root, &file, u"\\a.txt\\b", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    EXPECT_EQ(root->Open(root, &file, u"..", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    docs->Close(docs);
    root->Close(root);
    ASSERT_TRUE(HostRemoveDrive(drive));
    // After the removal the handle serves only as a key to look up, and it no longer carries a
    // file system.
    EXPECT_EQ(Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(drive, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), nullptr);
  }
}

// The zero-filled image exists and has a plausible size, so it is refused for its content. The
// second path has no file behind it.
TEST_F(FatImageTest, AnImageWithoutAFatVolumeIsRefused) {
  WriteHostFile(scratch_ + "/zeros.img", std::string(64 * 1024, '\0'));
  EXPECT_EQ(HostAddFatImage(HostDriveKind::UsbStick, scratch_ + "/zeros.img"), nullptr);
  EXPECT_EQ(HostAddFatImage(HostDriveKind::UsbStick, scratch_ + "/missing.img"), nullptr);
}

TEST_F(FatImageTest, FirmwareVolumeBlockGivesTheVolumeAsOnFlash) {
  const EFI_GUID fileName = EFI_GUID_INIT(0x1234, 0x5678, 0x9ABC, 1, 2, 3, 4, 5, 6, 7, 8);
  HostFvFile file;
  file.name = fileName;
  // The 5000 bytes get a 4-byte section header, which counts in the file size checked below.
  file.sections = {HostFvRawSection(std::vector<uint8_t>(5000, 0x5A))};
  EFI_HANDLE volume = HostAddFirmwareVolume(EFI_GUID_INIT(0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7), {file});
  ASSERT_NE(volume, nullptr);
  auto *fvb = Protocol<EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL>(volume, EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID);
  ASSERT_NE(fvb, nullptr);
  EFI_PHYSICAL_ADDRESS base = 0;
  ASSERT_EQ(fvb->GetPhysicalAddress(fvb, &base), EFI_SUCCESS);
  // The address is read directly as memory of this process, so the volume must stay attached while
  // `header` and `ffs` are in use.
  const auto *header = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(static_cast<uintptr_t>(base));
  EXPECT_EQ(header->Signature, EFI_FVH_SIGNATURE);
  EXPECT_EQ(header->FileSystemGuid, EFI_FIRMWARE_FILE_SYSTEM2_GUID);
  // Adds the header up as little-endian 16-bit words, its checksum field included. A correct
  // header wraps around to zero.
  uint16_t sum = 0;
  for (UINTN i = 0; i < header->HeaderLength; i += 2)
    sum = static_cast<uint16_t>(sum + (reinterpret_cast<const uint8_t *>(header)[i] |
                                       reinterpret_cast<const uint8_t *>(header)[i + 1] << 8));
  EXPECT_EQ(sum, 0) << "header checksum";
  // The first file starts at the header length rounded up to a multiple of 8: 72 stays 72, and 73
  // would become 80.
  const auto *ffs = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(reinterpret_cast<const uint8_t *>(header) +
                                                                   ((header->HeaderLength + 7) & ~7u));
  EXPECT_EQ(ffs->Name, fileName);
  // The size is three bytes, lowest first, and covers the 24-byte file header, the section header
  // and the data: 5028, stored as A4 13 00.
  EXPECT_EQ(ffs->Size[0] | ffs->Size[1] << 8 | ffs->Size[2] << 16, 24 + 4 + 5000);
  UINTN blockSize = 0, blocks = 0;
  ASSERT_EQ(fvb->GetBlockSize(fvb, 0, &blockSize, &blocks), EFI_SUCCESS);
  // From block 0 on, all blocks have one size, so size times count is the whole volume.
  EXPECT_EQ(uint64_t(blockSize) * blocks, header->FvLength);
  EXPECT_EQ(HostFirmwareVolumeImage(volume).size(), header->FvLength);
  // Blocks count from zero, so the count itself is the first index past the end.
  EXPECT_NE(fvb->GetBlockSize(fvb, blocks, &blockSize, &blocks), EFI_SUCCESS);
  uint8_t bytes[8];
  UINTN count = sizeof(bytes);
  // The signature lies at offset 40, behind 16 reserved bytes, a 16-byte GUID and the 8-byte
  // length.
  ASSERT_EQ(fvb->Read(fvb, 0, 40, &count, bytes), EFI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 4), "_FVH");
}

TEST_F(FatImageTest, LoadFileDeviceHandsOutItsFileWhole) {
  const std::vector<uint8_t> file = {1, 2, 3, 4, 5, 6, 7};
  EFI_HANDLE device = HostAddLoadFileDevice(file);
  ASSERT_NE(device, nullptr);
  auto *loadFile = Protocol<EFI_LOAD_FILE_PROTOCOL>(device, EFI_LOAD_FILE_PROTOCOL_GUID);
  auto *path = Protocol<EFI_DEVICE_PATH_PROTOCOL>(device, EFI_DEVICE_PATH_PROTOCOL_GUID);
  ASSERT_NE(loadFile, nullptr);
  ASSERT_NE(path, nullptr);
  UINTN size = 0;
  // The first call only asks for the size. It leaves 7 in `size`, which then fits the buffer of
  // the second call exactly.
  EXPECT_EQ(loadFile->LoadFile(loadFile, path, FALSE, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, file.size());
  std::vector<uint8_t> out(size);
  ASSERT_EQ(loadFile->LoadFile(loadFile, path, FALSE, &size, out.data()), EFI_SUCCESS);
  EXPECT_EQ(out, file);
  // The size query counts as a call as well.
  EXPECT_EQ(HostLoadFileCalls(device), 2u);
}

}  // namespace
