// Simple File System over a host folder: files written and read back,
// directory listings, positions, information records, read-only and full
// volumes, removal, and the drive's device path.
#include <vector>

#include "misc/host_misc.h"
#include "storage_fixture.h"

namespace {

// Each test starts with a fresh USB stick drive over scratch_/drive and its root directory already
// open. Checks go through the protocol and, where useful, through the host folder as well. The two
// starting files hold 5 and 8 bytes, and the free-space and full-volume tests depend on that total
// of 13.
class FileSystemTest : public StorageFixture {
 protected:
  void SetUp() override {
    // The base class goes first because the paths below are built from scratch_.
    StorageFixture::SetUp();
    WriteHostFile(scratch_ + "/drive/a.txt", "alpha");
    WriteHostFile(scratch_ + "/drive/EFI/BOOT/bootx64.efi", "MZ-image");
    drive_ = HostAddDrive(HostDriveKind::UsbStick, scratch_ + "/drive");
    ASSERT_NE(drive_, nullptr);
    root_ = OpenRoot(drive_);
    ASSERT_NE(root_, nullptr);
  }
  void TearDown() override {
    // root_ is still null when an assertion in SetUp stopped early, since googletest runs TearDown
    // even then. The handle is closed before the base class tears down what lies under it.
    if (root_) root_->Close(root_);
    StorageFixture::TearDown();
  }
  // Reads from the current position until a read succeeds with size 0, which is how end of file
  // shows. The 7-byte buffer makes longer files take several calls: a 23-byte text arrives as 7,
  // 7, 7 and 2 bytes, then 0.
  std::string ReadAll(EFI_FILE_PROTOCOL *file) {
    std::string out;
    char buffer[7];
    for (;;) {
      // Read overwrites size with the count delivered, so the full capacity has to be set again on
      // each pass.
      UINTN size = sizeof(buffer);
      EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
      if (size == 0) return out;
      out.append(buffer, size);
    }
  }
  EFI_HANDLE drive_ = nullptr;
  EFI_FILE_PROTOCOL *root_ = nullptr;
};

// Write is combined with read and create with both, because the status table below expects
// EFI_INVALID_PARAMETER for write alone and for read plus create.
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;

TEST_F(FileSystemTest, FileWrittenThroughTheProtocolReadsBackOnBothSides) {
  EFI_FILE_PROTOCOL *dir = nullptr;
  // Creating a folder is an ordinary Open with the create mode and the directory attribute. The
  // handle it returns then serves as the base for the relative name run.log.
  ASSERT_EQ(root_->Open(root_, &dir, u"\\logs", kCreate, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(dir->Open(dir, &file, u"run.log", kCreate, 0), EFI_SUCCESS);
  const std::string text = "first line\nsecond line\n";
  // size is both input and output: the bytes offered going in, the bytes written coming out.
  // Setting it to the text length lets the check after Write detect a short write.
  UINTN size = text.size();
  ASSERT_EQ(file->Write(file, &size, text.data()), EFI_SUCCESS);
  EXPECT_EQ(size, text.size());
  ASSERT_EQ(file->Flush(file), EFI_SUCCESS);
  ASSERT_EQ(file->Close(file), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(scratch_ + "/drive/logs/run.log"), text);

  ASSERT_EQ(root_->Open(root_, &file, u"\\LOGS\\Run.Log", EFI_FILE_MODE_READ, 0), EFI_SUCCESS)
      << "names are matched without regard to case";
  EXPECT_EQ(ReadAll(file), text);
  size = 1;
  EXPECT_EQ(file->Write(file, &size, "x"), EFI_ACCESS_DENIED) << "opened read-only";
  file->Close(file);
  dir->Close(dir);

  // This name has no leading backslash and differs in case from the host's EFI/BOOT/bootx64.efi,
  // so it covers relative lookup and case matching across several components.
  ASSERT_EQ(root_->Open(root_, &file, u"efi\\boot\\BOOTX64.EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(file), "MZ-image");
  file->Close(file);
}

TEST_F(FileSystemTest, OpenStatusTable) {
  // One row per Open call on the root: name, mode, attributes and expected status. The rows with a
  // bad mode name a file that exists, so their error can come from the mode and not from the
  // lookup. Wildcards and the pipe character give EFI_NOT_FOUND even with create.
  struct Case {
    const CHAR16 *name;
    UINT64 mode;
    UINT64 attributes;
    EFI_STATUS expected;
  } cases[] = {
      {u"a.txt", EFI_FILE_MODE_READ, 0, EFI_SUCCESS},
      {u"\\a.txt", kReadWrite, 0, EFI_SUCCESS},
      {u"missing.txt", EFI_FILE_MODE_READ, 0, EFI_NOT_FOUND},
      {u"nodir\\new.txt", kCreate, 0, EFI_NOT_FOUND},
      {u"a.txt", EFI_FILE_MODE_WRITE, 0, EFI_INVALID_PARAMETER},
      {u"a.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER},
      {u"a.txt", 0, 0, EFI_INVALID_PARAMETER},
      {u"new.txt", kCreate, 0x40, EFI_INVALID_PARAMETER},
      {u"wild*.txt", kCreate, 0, EFI_NOT_FOUND},
      {u"what?", EFI_FILE_MODE_READ, 0, EFI_NOT_FOUND},
      {u"a|b", kCreate, 0, EFI_NOT_FOUND},
  };
  for (const Case &c : cases) {
    // The iterator-range constructor narrows each UTF-16 unit to a char so the trace can be
    // printed. That loses nothing here because the names in the table are ASCII.
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // Starts as null in every pass, so the Close below runs just for rows that returned a handle.
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(root_->Open(root_, &file, c.name, c.mode, c.attributes), c.expected);
    if (file) file->Close(file);
  }
  EFI_FILE_PROTOCOL *file = nullptr;
  EXPECT_EQ(root_->Open(root_, nullptr, u"a.txt", EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(root_->Open(root_, &file, nullptr, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
  // Relative names need a directory to start from.
  ASSERT_EQ(root_->Open(root_, &file, u"a.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *other = nullptr;
  // A plain file cannot be the base of a relative name, but a name with a leading backslash starts
  // at the root, so the same handle can open that one.
  EXPECT_EQ(file->Open(file, &other, u"EFI", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  EXPECT_EQ(file->Open(file, &other, u"\\EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  other->Close(other);
  file->Close(file);
}

// Reads every entry of a directory, checking the size probe on each.
std::vector<std::u16string> List(EFI_FILE_PROTOCOL *dir, std::vector<UINT64> *attributes = nullptr) {
  // Each entry takes two reads. The first has size 0 and no buffer: EFI_SUCCESS with size still 0
  // means the end, while EFI_BUFFER_TOO_SMALL reports the bytes needed and leaves the entry in
  // place for the second read.
  std::vector<std::u16string> names;
  for (;;) {
    UINTN size = 0;
    EFI_STATUS status = dir->Read(dir, &size, nullptr);
    if (status == EFI_SUCCESS && size == 0) return names;
    EXPECT_EQ(status, EFI_BUFFER_TOO_SMALL);
    // EXPECT_EQ does not stop the function, so without this return an unexpected status would go
    // on to read with a wrong size and could loop forever.
    if (status != EFI_BUFFER_TOO_SMALL) return names;
    std::vector<uint8_t> buffer(size);
    EXPECT_EQ(dir->Read(dir, &size, buffer.data()), EFI_SUCCESS);
    auto *info = reinterpret_cast<EFI_FILE_INFO *>(buffer.data());
    EXPECT_EQ(info->Size, size);
    names.push_back(info->FileName);
    if (attributes) attributes->push_back(info->Attribute);
  }
}

TEST_F(FileSystemTest, DirectoryReadsOneInfoRecordPerCall) {
  // Written after the drive was added, so the listing of EFI must reflect the host folder as it is
  // now.
  WriteHostFile(scratch_ + "/drive/EFI/zz.bin", "12345678");
  std::vector<UINT64> attributes;
  // The root lists no dot entries, while the subfolder below starts with "." and "..".
  EXPECT_EQ(List(root_, &attributes), (std::vector<std::u16string>{u"EFI", u"a.txt"}));
  EXPECT_EQ(attributes[0] & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);
  EXPECT_EQ(attributes[1] & EFI_FILE_DIRECTORY, 0u);

  EFI_FILE_PROTOCOL *efi = nullptr;
  ASSERT_EQ(root_->Open(root_, &efi, u"EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(List(efi), (std::vector<std::u16string>{u".", u"..", u"BOOT", u"zz.bin"}));
  EXPECT_EQ(List(efi), std::vector<std::u16string>()) << "the listing stays at its end";
  EXPECT_EQ(efi->SetPosition(efi, 0), EFI_SUCCESS);
  EXPECT_EQ(List(efi).size(), 4u) << "SetPosition(0) restarts it";
  // A directory accepts position 0 as a rewind; another offset such as 5 is refused, and so are
  // asking for the position and writing.
  EXPECT_EQ(efi->SetPosition(efi, 5), EFI_UNSUPPORTED);
  UINT64 position;
  EXPECT_EQ(efi->GetPosition(efi, &position), EFI_UNSUPPORTED);
  UINTN size = 4;
  EXPECT_EQ(efi->Write(efi, &size, "abcd"), EFI_UNSUPPORTED);
  efi->Close(efi);
}

TEST_F(FileSystemTest, PositionsReadsAndWritesPastTheEnd) {
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(root_->Open(root_, &file, u"a.txt", kReadWrite, 0), EFI_SUCCESS);
  UINT64 position = 99;
  // EFI_FILE_POSITION_END is a marker, not an offset. GetPosition afterwards gives the real one, 5
  // for "alpha", and replaces the 99 stored beforehand.
  ASSERT_EQ(file->SetPosition(file, EFI_FILE_POSITION_END), EFI_SUCCESS);
  ASSERT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 5u);
  char buffer[8];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 0u) << "reading at the end gives nothing";
  // Moving beyond the end is allowed in itself. What follows depends on the call: a read at 9 in a
  // 5-byte file fails, while a write there extends the file.
  ASSERT_EQ(file->SetPosition(file, 9), EFI_SUCCESS);
  size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_DEVICE_ERROR) << "reading beyond the end";
  size = 2;
  ASSERT_EQ(file->Write(file, &size, "ZZ"), EFI_SUCCESS);
  // Five bytes of text, four zeros for offsets 5 to 8, then two new bytes make 11. The explicit
  // length is needed because a plain literal would stop at the first zero.
  EXPECT_EQ(ReadHostFile(scratch_ + "/drive/a.txt"), std::string("alpha\0\0\0\0ZZ", 11)) << "gap filled with zeros";
  ASSERT_EQ(file->SetPosition(file, 1), EFI_SUCCESS);
  size = 3;
  ASSERT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, size), "lph");
  EXPECT_EQ(file->GetPosition(file, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(file->Read(file, nullptr, buffer), EFI_INVALID_PARAMETER);
  size = 3;
  // Bytes 4 to 10 are still unread here, so a null buffer with a nonzero size is an error and not
  // an end of file.
  EXPECT_EQ(file->Read(file, &size, nullptr), EFI_INVALID_PARAMETER);
  file->Close(file);
}

TEST_F(FileSystemTest, InformationRecords) {
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(root_->Open(root_, &file, u"a.txt", kReadWrite, 0), EFI_SUCCESS);
  UINTN size = 0;
  ASSERT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The size covers the fixed part plus the name with its terminator: six UTF-16 units, 12 bytes,
  // for a.txt.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + sizeof(u"a.txt"));
  std::vector<uint8_t> buffer(size);
  ASSERT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, buffer.data()), EFI_SUCCESS);
  auto *info = reinterpret_cast<EFI_FILE_INFO *>(buffer.data());
  EXPECT_EQ(info->FileSize, 5u);
  EXPECT_EQ(std::u16string(info->FileName), u"a.txt");
  EXPECT_GE(info->ModificationTime.Year, 2020);

  // Rename and truncate through SetInfo.
  std::vector<uint8_t> update(SIZE_OF_EFI_FILE_INFO + sizeof(u"b.txt"));
  // Copying the fixed part of the record just read keeps times and attributes as they are, so the
  // call changes nothing but the length and the name.
  memcpy(update.data(), buffer.data(), SIZE_OF_EFI_FILE_INFO);
  auto *newInfo = reinterpret_cast<EFI_FILE_INFO *>(update.data());
  newInfo->Size = update.size();
  newInfo->FileSize = 2;
  memcpy(newInfo->FileName, u"b.txt", sizeof(u"b.txt"));
  // A single call does both jobs: a.txt becomes b.txt and "alpha" is cut to "al".
  ASSERT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, update.size(), update.data()), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/drive/a.txt"));
  EXPECT_EQ(ReadHostFile(scratch_ + "/drive/b.txt"), "al");
  // A size that ends where the name begins leaves no room for a name, so the record is refused
  // before anything changes.
  EXPECT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, SIZE_OF_EFI_FILE_INFO, update.data()), EFI_BAD_BUFFER_SIZE);
  // The directory bit cannot be set on an existing file, even when the rest of the record is
  // valid.
  newInfo->Attribute = EFI_FILE_DIRECTORY;
  EXPECT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, update.size(), update.data()), EFI_ACCESS_DENIED);
  file->Close(file);

  size = 0;
  ASSERT_EQ(root_->GetInfo(root_, &EFI_FILE_SYSTEM_INFO_ID, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  buffer.assign(size, 0);
  ASSERT_EQ(root_->GetInfo(root_, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer.data()), EFI_SUCCESS);
  auto *fs = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data());
  EXPECT_EQ(std::u16string(fs->VolumeLabel), u"HOSTDRIVE");
  EXPECT_EQ(fs->ReadOnly, FALSE);
  EXPECT_EQ(fs->VolumeSize, HostDriveOptions().capacity);
  // Free space is counted in plain file bytes without rounding up to blocks: 2 for the shortened
  // b.txt and 8 for bootx64.efi.
  EXPECT_EQ(fs->FreeSpace, fs->VolumeSize - 2 - 8);

  // This information type is the bare label string with no record around it. The size is in bytes
  // and includes the terminator, so STICK takes 12; the 4 bytes passed further down cover just S
  // and T.
  ASSERT_EQ(root_->SetInfo(root_, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, sizeof(u"STICK"), u"STICK"), EFI_SUCCESS);
  CHAR16 label[16];
  size = sizeof(label);
  ASSERT_EQ(root_->GetInfo(root_, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, &size, label), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(label), u"STICK");
  EXPECT_EQ(root_->SetInfo(root_, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, 4, u"STICK"), EFI_BAD_BUFFER_SIZE)
      << "label without its terminator";
  EXPECT_EQ(root_->GetInfo(root_, &EFI_BLOCK_IO_PROTOCOL_GUID, &size, label), EFI_UNSUPPORTED);
}

TEST_F(FileSystemTest, DeleteRemovesTheFileOrWarns) {
  WriteHostFile(scratch_ + "/drive/full/x", "x");
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(root_->Open(root_, &file, u"a.txt", kReadWrite, 0), EFI_SUCCESS);
  // Delete closes the handle whatever it returns, which is why no handle in this test is closed
  // afterwards. A failed removal is reported as a warning, not an error.
  EXPECT_EQ(file->Delete(file), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/drive/a.txt"));
  ASSERT_EQ(root_->Open(root_, &file, u"full", kReadWrite, 0), EFI_SUCCESS);
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE) << "a folder that is not empty";
  ASSERT_EQ(root_->Open(root_, &file, u"full\\x", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE) << "opened read-only";
  EXPECT_TRUE(std::filesystem::exists(scratch_ + "/drive/full/x"));
}

TEST_F(FileSystemTest, ReadOnlyFullAndFailingVolumes) {
  HostDriveOptions readOnly;
  readOnly.readOnly = true;
  // Further drives may share the folder that drive_ already serves, so each one here applies its
  // own options to the same files.
  EFI_FILE_PROTOCOL *ro = OpenRoot(HostAddDrive(HostDriveKind::SataDisk, scratch_ + "/drive", readOnly));
  ASSERT_NE(ro, nullptr);
  EFI_FILE_PROTOCOL *file = nullptr;
  EXPECT_EQ(ro->Open(ro, &file, u"a.txt", kReadWrite, 0), EFI_WRITE_PROTECTED);
  EXPECT_EQ(ro->Open(ro, &file, u"new.txt", kCreate, 0), EFI_WRITE_PROTECTED);
  ASSERT_EQ(ro->Open(ro, &file, u"a.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  UINTN size = 1;
  EXPECT_EQ(file->Write(file, &size, "x"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(file->Delete(file), EFI_WARN_DELETE_FAILURE);
  EXPECT_EQ(ro->SetInfo(ro, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, sizeof(u"X"), u"X"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(ReadHostFile(scratch_ + "/drive/a.txt"), "alpha");

  HostDriveOptions small;
  small.capacity = 20;  // 13 bytes used already
  EFI_FILE_PROTOCOL *full = OpenRoot(HostAddDrive(HostDriveKind::UsbStick, scratch_ + "/drive", small));
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->Open(full, &file, u"grow.bin", kCreate, 0), EFI_SUCCESS);
  // With 13 of 20 bytes taken, exactly 7 remain. The new empty file costs nothing, the first write
  // fills the volume, and one more byte fails with size set to 0 to show that nothing was written.
  size = 7;
  EXPECT_EQ(file->Write(file, &size, "1234567"), EFI_SUCCESS);
  size = 1;
  EXPECT_EQ(file->Write(file, &size, "8"), EFI_VOLUME_FULL);
  EXPECT_EQ(size, 0u);
  file->Close(file);

  HostDriveOptions failing;
  failing.failCreate = true;
  EFI_FILE_PROTOCOL *ntfs = OpenRoot(HostAddDrive(HostDriveKind::UsbStick, scratch_ + "/drive", failing));
  ASSERT_NE(ntfs, nullptr);
  EXPECT_EQ(ntfs->Open(ntfs, &file, u"profile.bin", kCreate, 0), EFI_ACCESS_DENIED);
  // The create mode opens a file that is already there, so failCreate must affect just names that
  // would have to be made.
  ASSERT_EQ(ntfs->Open(ntfs, &file, u"a.txt", kCreate, 0), EFI_SUCCESS) << "existing files still open";
  file->Close(file);
  ro->Close(ro);
  full->Close(full);
  ntfs->Close(ntfs);
}

TEST_F(FileSystemTest, RemovedDriveFailsItsOpenFiles) {
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(root_->Open(root_, &file, u"a.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  ASSERT_TRUE(HostRemoveDrive(drive_));
  char buffer[4];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_MEDIA_CHANGED);
  // Close still succeeds on a removed drive, so holders can release their handles; TearDown relies
  // on this for root_.
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  EXPECT_EQ(Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(drive_, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), nullptr);
  // The drive is already gone, so a second removal reports false.
  EXPECT_FALSE(HostRemoveDrive(drive_));
}

TEST_F(FileSystemTest, DrivesCarryTheDevicePathOfTheirKind) {
  // Returns "(none)" for a handle without a device path, so a missing protocol shows up as a
  // failed comparison and no null path reaches the converter.
  auto text = [&](EFI_HANDLE handle) {
    auto *path = Protocol<EFI_DEVICE_PATH_PROTOCOL>(handle, EFI_DEVICE_PATH_PROTOCOL_GUID);
    return path ? HostDevicePathText(path, false, true) : std::u16string(u"(none)");
  };
  EXPECT_EQ(text(drive_), u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x0,0x0)");
  EXPECT_EQ(text(HostAddDrive(HostDriveKind::UsbStick, scratch_ + "/drive")),
            u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)");
  // The disk gets SATA port 0 although two USB drives exist, and the CD below gets port 1. USB and
  // SATA are numbered separately, with disks and CDs sharing the SATA count.
  std::u16string sata = text(HostAddDrive(HostDriveKind::SataDisk, scratch_ + "/drive"));
  // Searching backwards from position 0 can match just at the start, so this is a prefix test. The
  // partition signature in the middle is left unchecked, and the last 16 characters are compared
  // on the next line.
  EXPECT_EQ(sata.rfind(u"PciRoot(0x0)/Pci(0x11,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,", 0), 0u);
  EXPECT_EQ(sata.substr(sata.size() - 16), u",0x800,0x1FF7DE)");
  std::u16string cd = text(HostAddDrive(HostDriveKind::CdRom, scratch_ + "/drive"));
  EXPECT_EQ(cd, u"PciRoot(0x0)/Pci(0x11,0x0)/Sata(0x1,0xFFFF,0x0)/CDROM(0x0,0x0,0x200000)");
  auto *blockIo = Protocol<EFI_BLOCK_IO_PROTOCOL>(drive_, EFI_BLOCK_IO_PROTOCOL_GUID);
  ASSERT_NE(blockIo, nullptr);
  EXPECT_EQ(blockIo->Media->RemovableMedia, TRUE);
  EXPECT_EQ(blockIo->Media->LogicalPartition, FALSE);
  // Block numbers start at 0, so the last one is the count of 512-byte blocks minus one.
  EXPECT_EQ(blockIo->Media->LastBlock, (HostDriveOptions().capacity / 512) - 1);
  EXPECT_EQ(HostAddDrive(HostDriveKind::UsbStick, scratch_ + "/no-such-folder"), nullptr);
}

}  // namespace
