// The handle level over the simulated volumes: every kind of name opens
// what it names (tables), reads at the end give what is left, failures
// leave the position, seeks keep inside the file, guard words refuse a
// damaged handle, and load-file reads honour the position.
#include <cstring>

#include "gui_toolkit/file/storage_fixture.h"

namespace {

using gui_file_test::Bytes;
using gui_file_test::FatFile;
using gui_file_test::ReadAll;

// The name cases below spell this GUID out as text, with and without dashes, so a change here has
// to be made there as well.
const EFI_GUID kTileFile = EFI_GUID_INIT(0x3A7E1C55, 0x0B9D, 0x4C2A, 0x9E, 0x41, 0x6B, 0x7C, 0x8D, 0x9E, 0xA0, 0x01);
const EFI_GUID kPlainFile = EFI_GUID_INIT(0x1E2ED096, 0x30E2, 0x4254, 0xBD, 0x89, 0x86, 0x3B, 0xBE, 0xF8, 0x23, 0x25);

// i * 7 alone would repeat after 256 bytes; adding i / 251 shifts the run, so byte 0 is 0 while
// byte 256 is 1. A read from the wrong offset therefore shows up as different data.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> ReadHostFile(const std::string &path) { return photo::ReadFile(path); }

// fs0 a USB stick (FAT32, "USB STICK"), fs1 an internal disk (FAT16,
// "DATA"), fs2 a small FAT12 volume labelled "FS0"; one firmware volume
// and one load-file device.
class HandleTest : public gui_file_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The order of these calls matters: the volumes are numbered as they are added, and the tests
    // rely on this stick being fs0, the next disk fs1 and the small one fs2 and b2.
    usb_ = AddFat(HostDriveKind::UsbStick, "usb.img", 32, "USB STICK",
                  {{"logo.png", Bytes("usb logo")}, {"images/River photo of the week.jpg", Pattern(3000)}});
    disk_ = AddFat(HostDriveKind::SataDisk, "disk.img", 16, "DATA",
                   {{"logo.png", Bytes("disk logo")}, {"big.bin", Pattern(10000)}});
    small_ = AddFat(HostDriveKind::SataDisk, "small.img", 12, "FS0", {{"a.txt", Bytes("only here")}});
    HostFvFile tile;
    tile.name = kTileFile;
    // The user-interface section gives the file the name TilePhoto, and the raw section holds the
    // data that the name cases expect.
    tile.sections = {HostFvUiSection(u"TilePhoto"), HostFvRawSection(Pattern(700))};
    HostFvFile plain;
    plain.name = kPlainFile;
    // This file has no user-interface section, so the tests open it by its GUID.
    plain.sections = {HostFvRawSection(Bytes("plain raw"))};
    fv_ = HostAddFirmwareVolume(EFI_GUID_INIT(0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), {tile, plain});
    ASSERT_NE(fv_, nullptr);
    loadFile_ = HostAddLoadFileDevice(Pattern(1500));
    ASSERT_NE(loadFile_, nullptr);
  }

  // Cuts [offset, offset + size) out of a disk image on the host, as the reference for block
  // reads. The range must lie inside the image, as nothing checks it here.
  std::vector<uint8_t> ImageBytes(const char *name, size_t offset, size_t size) {
    std::vector<uint8_t> all = ReadHostFile(dir_ + "/" + name);
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(offset),
                                all.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }

  EFI_HANDLE usb_ = nullptr, disk_ = nullptr, small_ = nullptr, fv_ = nullptr, loadFile_ = nullptr;
};

// One name, the section type passed beside it, and the bytes expected. As empty bytes stand for a
// failed open, an empty file can't be described here.
struct NameCase {
  const char *name;
  UINT8 section;
  std::vector<uint8_t> expected;  // empty: the open fails
};

TEST_F(HandleTest, NamesOpenWhatTheyName) {
  const std::vector<uint8_t> tileRaw = Pattern(700);
  // The 13 is the section's size with its header: 4 bytes of header and the 9 characters of "plain
  // raw". It is stored in three bytes, lowest first.
  std::vector<uint8_t> plainFile = {13, 0, 0, EFI_SECTION_RAW};  // the section stream: header, then the body
  for (uint8_t c : Bytes("plain raw")) plainFile.push_back(c);
  // Numbers after a colon are hexadecimal, so :19 asks for the raw section and b2:0:200 for 512
  // bytes. A section in the name wins over the argument; without one the argument applies, and 0
  // gives the whole section stream. Labels match by case with spaces written as underscores, while
  // device names and paths ignore case.
  const NameCase cases[] = {
      {"fs0:\\logo.png", 3, Bytes("usb logo")},
      {"fs1:\\logo.png", 3, Bytes("disk logo")},
      {"FS0:\\IMAGES\\river photo of the week.JPG", 3, Pattern(3000)},
      {"fs0:images\\River photo of the week.jpg", 3, Pattern(3000)},
      {"fs2:\\a.txt", 3, Bytes("only here")},
      {"fs0:\\a.txt", 3, {}},  // the volume labelled "FS0" is not fs0
      {"fs3:\\logo.png", 3, {}},
      {"fs0:\\missing.png", 3, {}},
      {"USB_STICK:\\logo.png", 3, Bytes("usb logo")},
      {"DATA:\\logo.png", 3, Bytes("disk logo")},
      {"FS0:\\a.txt", 3, {}},  // a device name never reaches the labels
      {"USB:\\logo.png", 3, {}},
      {"usb_stick:\\logo.png", 3, {}},
      {"fv0:TilePhoto:19", 3, tileRaw},
      {"fv0:\\TilePhoto", EFI_SECTION_RAW, tileRaw},
      {"fv0:3A7E1C55-0B9D-4C2A-9E41-6B7C8D9EA001:19", 3, tileRaw},
      {"fv0:/3a7e1c550b9d4c2a9e416b7c8d9ea001:0x19", 3, tileRaw},
      {"fv0:3A7E1C55:19", 3, {}},  // a GUID's first digits name no file
      {"fv0:3A7E1C55-0B9D-4C2A-9E41-6B7C8D9EA00100:19", 3, {}},
      {"fv0:1E2ED096-30E2-4254-BD89-863BBEF82325", 0, plainFile},
      {"fv0:TilePhoto:10", 3, {}},  // no such section
      {"fv1:TilePhoto:19", 3, {}},
      {"l0:", 3, Pattern(1500)},
      {"l1:", 3, {}},
      {"b2:0:200", 3, ImageBytes("small.img", 0, 0x200)},
      {"b1:0x400:10", 3, ImageBytes("disk.img", 0x400, 0x10)},
      {"x0:\\logo.png", 3, {}},
      {"logo.png", 3, {}},
      {":\\logo.png", 3, {}},
      {"a0:1000:10", 3, {}},  // memory names are not taken from text
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    GUI_FILE_HANDLE *handle = OpenFileHandle(c.name, EFI_FILE_MODE_READ, c.section);
    if (c.expected.empty()) {
      EXPECT_EQ(handle, nullptr);
      // Closes a handle that should not have opened, so that one failed case leaves nothing open
      // for the next.
      if (handle != nullptr) CloseFileHandle(handle);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetFileHandleSize(handle), c.expected.size());
    EXPECT_EQ(ReadAll(handle, 1000), c.expected);
    EXPECT_EQ(CloseFileHandle(handle), EFI_SUCCESS);
  }
}

TEST_F(HandleTest, WholeFirmwareVolumeReadsTheVolumeAsOnFlash) {
  // With no file after the colon the name stands for the whole volume, header included.
  GUI_FILE_HANDLE *handle = OpenFileHandle("fv0:", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> image = HostFirmwareVolumeImage(fv_);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(GetFileHandleSize(handle), image.size());
  std::vector<uint8_t> read = ReadAll(handle, 4096);
  EXPECT_EQ(read, image);
  // The signature follows 16 reserved bytes, a 16-byte GUID and an 8-byte length in the volume
  // header, which puts it at offset 40.
  EXPECT_EQ(memcmp(read.data() + 40, "_FVH", 4), 0);
  CloseFileHandle(handle);
}

// A null name stands for the memory range, and a size of 0 means that the size isn't known
// beforehand and goes unchecked.
struct TailCase {
  const char *name;
  UINT8 section;
  size_t size;
};

// Every kind: a read of 10 bytes 5 before the end gives those 5, the next
// one EFI_END_OF_FILE; the stream on the same file says the same.
TEST_F(HandleTest, ReadsAtTheEndReturnWhatIsLeft) {
  const std::vector<uint8_t> memory = Pattern(64);
  const TailCase cases[] = {
      {"fs1:\\big.bin", 3, 10000}, {"fv0:TilePhoto:19", 3, 700}, {"fv0:", 3, 0},
      {"b2:200:100", 3, 0x100},    {"l0:", 3, 1500},             {nullptr, 0, memory.size()},
  };
  for (const TailCase &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "memory");
    GUI_FILE_HANDLE *handle =
        c.name ? OpenFileHandle(c.name, EFI_FILE_MODE_READ, c.section) : OpenMemoryFileHandle(memory.data(), 64);
    ASSERT_NE(handle, nullptr);
    const UINT64 size = GetFileHandleSize(handle);
    if (c.size != 0) {
      EXPECT_EQ(size, c.size);
    }
    // Reads to the end first, both to have the reference bytes and to leave the position where the
    // seek below has to come back from.
    std::vector<uint8_t> whole = ReadAll(handle, 333);
    ASSERT_EQ(whole.size(), size);
    uint8_t buffer[10];
    UINT64 count = sizeof(buffer);
    // A load-file handle can't seek, so it is opened afresh and read up to 5 bytes before the end
    // to reach the same position.
    if (handle->Kind == GUI_FILE_LOAD_FILE) {
      CloseFileHandle(handle);
      handle = OpenFileHandle(c.name, EFI_FILE_MODE_READ, c.section);
      std::vector<uint8_t> head(size - 5);
      count = head.size();
      ASSERT_EQ(ReadFileHandle(handle, head.data(), &count), EFI_SUCCESS);
      count = sizeof(buffer);
    } else {
      ASSERT_EQ(SeekFileHandle(handle, size - 5, 0), EFI_SUCCESS);
    }
    // The count goes in as the 10 bytes wanted and comes out as the 5 delivered; a short read is
    // still a success.
    ASSERT_EQ(ReadFileHandle(handle, buffer, &count), EFI_SUCCESS);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), std::vector<uint8_t>(whole.end() - 5, whole.end()));
    EXPECT_EQ(handle->Position, size);
    count = sizeof(buffer);
    EXPECT_EQ(ReadFileHandle(handle, buffer, &count), EFI_END_OF_FILE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(handle->Position, size);
    // A read of nothing succeeds even at the end, where a read of one byte or more gives
    // EFI_END_OF_FILE.
    count = 0;
    EXPECT_EQ(ReadFileHandle(handle, buffer, &count), EFI_SUCCESS);
    CloseFileHandle(handle);
  }
}

TEST_F(HandleTest, AFailedReadLeavesThePositionAndReadsNothing) {
  GUI_FILE_HANDLE *handle = OpenFileHandle("DATA:\\big.bin", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  uint8_t buffer[100];
  // The count is both request and result, and a failure sets it to 0, so it has to be set again
  // before the next read.
  UINT64 count = 40;
  ASSERT_EQ(ReadFileHandle(handle, buffer, &count), EFI_SUCCESS);
  ASSERT_EQ(handle->Position, 40u);
  count = 10;
  EXPECT_EQ(ReadFileHandle(handle, nullptr, &count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(handle->Position, 40u);
  // Takes the disk away under the open handle. The next read must fail without moving the
  // position, and the handle can still be closed.
  ASSERT_TRUE(HostRemoveDrive(disk_));
  count = 10;
  EXPECT_NE(ReadFileHandle(handle, buffer, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(handle->Position, 40u);
  CloseFileHandle(handle);
  // With the disk gone its label no longer leads to a volume.
  EXPECT_EQ(OpenFileHandle("DATA:\\big.bin", EFI_FILE_MODE_READ, 3), nullptr);
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end.
struct SeekCase {
  UINT64 offset;
  UINTN origin;
  EFI_STATUS status;
  UINT64 position;  // after the seek, from position 100
};

TEST_F(HandleTest, SeeksStayInsideTheFile) {
  // The end itself, 10000, is a valid position, but one byte further is not. From the end just an
  // offset of 0 is supported. An offset of ~0 from position 100 would wrap round to 99, inside the
  // file, so the sum has to be checked for overflow.
  const SeekCase cases[] = {
      {0, 0, EFI_SUCCESS, 0},           {10000, 0, EFI_SUCCESS, 10000},    {10001, 0, EFI_NOT_FOUND, 100},
      {50, 1, EFI_SUCCESS, 150},        {9900, 1, EFI_SUCCESS, 10000},     {9901, 1, EFI_NOT_FOUND, 100},
      {~0ULL, 1, EFI_NOT_FOUND, 100},   {0, 2, EFI_SUCCESS, 10000},        {1, 2, EFI_UNSUPPORTED, 100},
      {0, 3, EFI_NOT_FOUND, 100},
  };
  GUI_FILE_HANDLE *handle = OpenFileHandle("fs1:\\big.bin", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> pattern = Pattern(10000);
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    // Puts the position back to 100 for each case, as the relative seeks and the refused ones are
    // measured from there.
    ASSERT_EQ(SeekFileHandle(handle, 100, 0), EFI_SUCCESS);
    EXPECT_EQ(SeekFileHandle(handle, c.offset, c.origin), c.status);
    EXPECT_EQ(handle->Position, c.position);
    uint8_t byte = 0;
    UINT64 count = 1;
    // At position 10000 there is no byte left to compare. After a refused seek this reads byte
    // 100, which shows that the file system stayed put too.
    if (c.position < 10000) {
      ASSERT_EQ(ReadFileHandle(handle, &byte, &count), EFI_SUCCESS);
      EXPECT_EQ(byte, pattern[c.position]);  // the file system was moved as well
    }
  }
  CloseFileHandle(handle);
  GUI_FILE_HANDLE *device = OpenFileHandle("l0:", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(device, nullptr);
  // Even a seek to the start, where the handle already stands, is unsupported for a load-file
  // device.
  EXPECT_EQ(SeekFileHandle(device, 0, 0), EFI_UNSUPPORTED);
  CloseFileHandle(device);
}

TEST_F(HandleTest, DamagedGuardWordsAreRefusedByEveryOperation) {
  // The first round damages the word before the handle, the second the word behind it.
  for (int damaged = 0; damaged < 2; ++damaged) {
    GUI_FILE_HANDLE *handle = OpenFileHandle("fs0:\\logo.png", EFI_FILE_MODE_READ, 3);
    ASSERT_NE(handle, nullptr);
    // The guard words lie outside the structure, in the 4 bytes before it and right after its end,
    // so the handle is a pointer into a larger block and can't be freed as it is.
    uint8_t *word = damaged == 0 ? reinterpret_cast<uint8_t *>(handle) - 4
                                 : reinterpret_cast<uint8_t *>(handle) + sizeof(GUI_FILE_HANDLE);
    EXPECT_EQ(memcmp(word, damaged == 0 ? "AFMK" : "VZMD", 4), 0);
    const uint8_t saved = word[0];
    word[0] ^= 0xFF;
    uint8_t buffer[8];
    UINT64 count = sizeof(buffer);
    EXPECT_EQ(ReadFileHandle(handle, buffer, &count), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SeekFileHandle(handle, 0, 0), EFI_INVALID_PARAMETER);
    // The size call has no status to return, so it reports a damaged handle as 0.
    EXPECT_EQ(GetFileHandleSize(handle), 0u);
    EXPECT_EQ(CloseFileHandle(handle), EFI_INVALID_PARAMETER);
    // The refused close has freed nothing, so once the byte is put back the same handle closes
    // normally; this also keeps the test from leaving it open.
    word[0] = saved;
    EXPECT_EQ(CloseFileHandle(handle), EFI_SUCCESS);
  }
  EXPECT_EQ(CloseFileHandle(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HandleTest, LoadFileReadsFollowThePositionAndLoadOnce) {
  GUI_FILE_HANDLE *handle = OpenFileHandle("l0:", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> pattern = Pattern(1500);
  uint8_t first[4], second[4];
  UINT64 count = 4;
  ASSERT_EQ(ReadFileHandle(handle, first, &count), EFI_SUCCESS);
  count = 4;
  ASSERT_EQ(ReadFileHandle(handle, second, &count), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), std::vector<uint8_t>(pattern.begin(), pattern.begin() + 4));
  EXPECT_EQ(std::vector<uint8_t>(second, second + 4), std::vector<uint8_t>(pattern.begin() + 4, pattern.begin() + 8));
  // Counted after the device has been loaded, so the comparison below shows that further reads ask
  // it for nothing. The number of calls needed up to here is left open.
  const unsigned calls = HostLoadFileCalls(loadFile_);
  ReadAll(handle, 100);
  EXPECT_EQ(HostLoadFileCalls(loadFile_), calls);  // served from the handle's copy
  EXPECT_EQ(GetFileHandleSize(handle), 1500u);
  CloseFileHandle(handle);
}

TEST_F(HandleTest, BlockWindowsLieOnTheMedia) {
  // The size of small.img, 1474560 bytes or 168000 in hexadecimal.
  const UINT64 mediaBytes = 1440 * 1024;
  char name[64];
  // Written with %llX because the name's numbers are read as hexadecimal. Without a length the
  // window runs to the end of the media, here the 16 bytes from 167FF0.
  snprintf(name, sizeof(name), "b2:%llX", static_cast<unsigned long long>(mediaBytes - 16));
  GUI_FILE_HANDLE *tail = OpenFileHandle(name, EFI_FILE_MODE_READ, 3);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(GetFileHandleSize(tail), 16u);
  EXPECT_EQ(ReadAll(tail), ImageBytes("small.img", mediaBytes - 16, 16));
  CloseFileHandle(tail);
  snprintf(name, sizeof(name), "b2:%llX", static_cast<unsigned long long>(mediaBytes + 1));
  EXPECT_EQ(OpenFileHandle(name, EFI_FILE_MODE_READ, 3), nullptr);
  // Starting at 0x10 with the full media size as length would end 16 bytes too far; such a window
  // is refused and not cut short.
  snprintf(name, sizeof(name), "b2:10:%llX", static_cast<unsigned long long>(mediaBytes));
  EXPECT_EQ(OpenFileHandle(name, EFI_FILE_MODE_READ, 3), nullptr);
  EXPECT_EQ(OpenFileHandle("b3:0:10", EFI_FILE_MODE_READ, 3), nullptr);
}

TEST_F(HandleTest, MemoryRangesOpenByAddressWithARealLength) {
  const std::vector<uint8_t> bytes = Pattern(32);
  GUI_FILE_HANDLE *handle = OpenMemoryFileHandle(bytes.data(), bytes.size());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Kind, GUI_FILE_MEMORY);
  EXPECT_EQ(ReadAll(handle, 7), bytes);
  CloseFileHandle(handle);
  EXPECT_EQ(OpenMemoryFileHandle(nullptr, 16), nullptr);
  EXPECT_EQ(OpenMemoryFileHandle(bytes.data(), 0), nullptr);
  // The start is 16 bytes below the top of the address space, so a length of 17 would wrap round
  // to address 0. The range is refused before the memory is touched.
  EXPECT_EQ(OpenMemoryFileHandle(reinterpret_cast<const VOID *>(~UINTN(0) - 15), 17), nullptr);
}

TEST_F(HandleTest, VolumesThatComeAndGoBetweenOpensAreSeen) {
  // SetUp adds three volumes, fs0 to fs2, so this number is still free.
  EXPECT_EQ(OpenFileHandle("fs3:\\new.png", EFI_FILE_MODE_READ, 3), nullptr);
  EFI_HANDLE later = AddFat(HostDriveKind::UsbStick, "later.img", 12, "LATER", {{"new.png", Bytes("new")}});
  GUI_FILE_HANDLE *handle = OpenFileHandle("LATER:\\new.png", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ReadAll(handle), Bytes("new"));
  CloseFileHandle(handle);
  // The new volume takes the next number after those three, so it can be reached by label and by
  // number without any step to refresh a list.
  handle = OpenFileHandle("fs3:\\new.png", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  CloseFileHandle(handle);
  // The handle is closed before the drive goes, so this covers a fresh open and not a read on a
  // lost volume.
  ASSERT_TRUE(HostRemoveDrive(later));
  EXPECT_EQ(OpenFileHandle("LATER:\\new.png", EFI_FILE_MODE_READ, 3), nullptr);
}

TEST_F(HandleTest, TheFileSystemRefusesWrites) {
  // Asking for write access makes the open itself fail, even though the file exists and opens for
  // reading below.
  EXPECT_EQ(OpenFileHandle("fs0:\\logo.png", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 3), nullptr);
  GUI_FILE_HANDLE *handle = OpenFileHandle("fs0:\\logo.png", EFI_FILE_MODE_READ, 3);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->FileSystemInfo, nullptr);
  EXPECT_TRUE(handle->FileSystemInfo->ReadOnly);
  // The label is kept here as it is on the volume, with its space; the underscore of USB_STICK
  // belongs to the names used for opening.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(handle->FileSystemInfo->VolumeLabel)), u"USB STICK");
  ASSERT_NE(handle->DevicePath, nullptr);
  CloseFileHandle(handle);
}

}  // namespace
