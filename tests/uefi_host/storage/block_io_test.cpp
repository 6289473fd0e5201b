// Block I/O and Disk I/O over an image file and over a folder drive:
// request checks, data round trips, write protection.
#include <vector>

#include "storage_fixture.h"

namespace {

// Gives each test a newly written 64-block image attached as a SATA disk, with Block I/O and Disk
// I/O taken from the same handle. The tests can so write through one protocol and read through the
// other, or check the image file itself.
class BlockIoTest : public StorageFixture {
 protected:
  void SetUp() override {
    // Has to run first, as the image path is built from `scratch_`.
    StorageFixture::SetUp();
    image_ = scratch_ + "/disk.img";
    std::string bytes(kBlocks * 512, '\0');
    // Fills each block with its own number, so a single byte tells which block it came from: byte
    // 2600 lies in block 5 and holds 5.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 512);
    WriteHostFile(image_, bytes);
    HostDriveOptions options;
    // An alignment of 8 gives the misaligned-buffer case something to break, and media id 7
    // differs from the 1 that drives added without one answer to below.
    options.ioAlign = 8;
    options.mediaId = 7;
    disk_ = HostAddDiskImage(HostDriveKind::SataDisk, image_, options);
    ASSERT_NE(disk_, nullptr);
    block_ = Protocol<EFI_BLOCK_IO_PROTOCOL>(disk_, EFI_BLOCK_IO_PROTOCOL_GUID);
    disk_io_ = Protocol<EFI_DISK_IO_PROTOCOL>(disk_, EFI_DISK_IO_PROTOCOL_GUID);
    ASSERT_NE(block_, nullptr);
    ASSERT_NE(disk_io_, nullptr);
  }
  // Must stay at 256 or less, or block numbers would repeat in the one-byte fill.
  static constexpr size_t kBlocks = 64;
  std::string image_;
  EFI_HANDLE disk_ = nullptr;
  EFI_BLOCK_IO_PROTOCOL *block_ = nullptr;
  EFI_DISK_IO_PROTOCOL *disk_io_ = nullptr;
};

TEST_F(BlockIoTest, MediaDescribesTheImage) {
  EXPECT_EQ(block_->Media->MediaId, 7u);
  EXPECT_EQ(block_->Media->BlockSize, 512u);
  // LastBlock is an index and not a count, so 64 blocks give 63.
  EXPECT_EQ(block_->Media->LastBlock, kBlocks - 1);
  EXPECT_EQ(block_->Media->MediaPresent, TRUE);
  EXPECT_EQ(block_->Media->RemovableMedia, FALSE);
  EXPECT_EQ(Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(disk_, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), nullptr);
  // 1000 bytes are one block of 512 and 488 left over.
  WriteHostFile(scratch_ + "/odd.img", std::string(1000, 'x'));
  EXPECT_EQ(HostAddDiskImage(HostDriveKind::SataDisk, scratch_ + "/odd.img"), nullptr)
      << "not a whole number of blocks";
  EXPECT_EQ(HostAddDiskImage(HostDriveKind::SataDisk, scratch_ + "/missing.img"), nullptr);
}

TEST_F(BlockIoTest, ReadBlocksChecksEveryRequest) {
  // Aligned to 16 so that `buffer + 4` is certain to miss the 8-byte alignment. The 16 spare bytes
  // keep that shifted pointer well inside the array.
  alignas(16) uint8_t buffer[3 * 512 + 16];
  struct Case {
    const char *what;
    UINT32 mediaId;
    EFI_LBA lba;
    UINTN size;
    uint8_t *buffer;
    EFI_STATUS expected;
  } cases[] = {
      {"one block", 7, 5, 512, buffer, EFI_SUCCESS},
      {"last block", 7, kBlocks - 1, 512, buffer, EFI_SUCCESS},
      {"three blocks", 7, 10, 3 * 512, buffer, EFI_SUCCESS},
      {"zero bytes", 7, 0, 0, buffer, EFI_SUCCESS},
      {"other media id", 6, 0, 512, buffer, EFI_MEDIA_CHANGED},
      {"not a block multiple", 7, 0, 100, buffer, EFI_BAD_BUFFER_SIZE},
      {"past the last block", 7, kBlocks, 512, buffer, EFI_INVALID_PARAMETER},
      {"running over the end", 7, kBlocks - 1, 2 * 512, buffer, EFI_INVALID_PARAMETER},
      {"huge lba", 7, ~0ULL, 512, buffer, EFI_INVALID_PARAMETER},
      {"null buffer", 7, 0, 512, nullptr, EFI_INVALID_PARAMETER},
      {"misaligned buffer", 7, 0, 512, buffer + 4, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // 0xEE is no block number of this image, so data left by an earlier row cannot pass for a
    // fresh read.
    memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(block_->ReadBlocks(block_, c.mediaId, c.lba, c.size, c.buffer), c.expected);
    // The row of zero bytes has no first or last byte to look at, and `c.size - 1` would wrap
    // around.
    if (c.expected == EFI_SUCCESS && c.size) {
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(c.lba));
      // Three blocks from block 10 must end in block 12, which is 10 + 3 - 1.
      EXPECT_EQ(buffer[c.size - 1], static_cast<uint8_t>(c.lba + c.size / 512 - 1));
    }
  }
}

TEST_F(BlockIoTest, WritesReachTheImageAndReadBack) {
  alignas(8) uint8_t block[1024];
  memset(block, 0xA5, sizeof(block));
  // 1024 bytes at block 2 cover blocks 2 and 3, so the first byte of block 4 must still hold its
  // own number.
  ASSERT_EQ(block_->WriteBlocks(block_, 7, 2, sizeof(block), block), EFI_SUCCESS);
  ASSERT_EQ(block_->FlushBlocks(block_), EFI_SUCCESS);
  std::string bytes = ReadHostFile(image_);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2 * 512]), 0xA5);
  EXPECT_EQ(static_cast<uint8_t>(bytes[4 * 512 - 1]), 0xA5);
  EXPECT_EQ(static_cast<uint8_t>(bytes[4 * 512]), 4);
  // Starts on a valid block but needs one more than the disk has.
  EXPECT_EQ(block_->WriteBlocks(block_, 7, kBlocks - 1, sizeof(block), block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(block_->WriteBlocks(block_, 8, 0, 512, block), EFI_MEDIA_CHANGED);

  // Disk I/O works on bytes, across block boundaries.
  uint8_t span[30];
  // Starts 10 bytes before block 4: span[0] to span[9] come from the block just written, and
  // span[10] is the first byte of block 4.
  ASSERT_EQ(disk_io_->ReadDisk(disk_io_, 7, 4 * 512 - 10, sizeof(span), span), EFI_SUCCESS);
  EXPECT_EQ(span[9], 0xA5);
  EXPECT_EQ(span[10], 4);
  // Two bytes at offset 511 touch the last byte of block 0 and the first of block 1, so neither
  // block is written whole.
  ASSERT_EQ(disk_io_->WriteDisk(disk_io_, 7, 511, 2, "\x01\x02"), EFI_SUCCESS);
  bytes = ReadHostFile(image_);
  EXPECT_EQ(bytes.substr(511, 2), "\x01\x02");
  // With 30 bytes asked for, `end - 30` fits exactly and `end - 29` is one byte too far. At ~0 the
  // sum of offset and length would wrap to a small number, and the request must still be refused.
  // Zero bytes at the very end are allowed.
  const uint64_t end = kBlocks * 512;
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 7, end - 30, sizeof(span), span), EFI_SUCCESS);
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 7, end - 29, sizeof(span), span), EFI_INVALID_PARAMETER);
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 7, ~0ULL, sizeof(span), span), EFI_INVALID_PARAMETER);
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 7, end, 0, span), EFI_SUCCESS);
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 1, 0, sizeof(span), span), EFI_MEDIA_CHANGED);
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 7, 0, sizeof(span), nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(BlockIoTest, ReadOnlyAndRemovedMedia) {
  HostDriveOptions readOnly;
  readOnly.readOnly = true;
  // A second drive over the same image file, while `disk_` stays attached.
  EFI_HANDLE handle = HostAddDiskImage(HostDriveKind::UsbStick, image_, readOnly);
  auto *ro = Protocol<EFI_BLOCK_IO_PROTOCOL>(handle, EFI_BLOCK_IO_PROTOCOL_GUID);
  auto *roDisk = Protocol<EFI_DISK_IO_PROTOCOL>(handle, EFI_DISK_IO_PROTOCOL_GUID);
  ASSERT_NE(ro, nullptr);
  uint8_t block[512] = {};
  EXPECT_EQ(ro->WriteBlocks(ro, 1, 0, 512, block), EFI_WRITE_PROTECTED);
  EXPECT_EQ(roDisk->WriteDisk(roDisk, 1, 0, 1, block), EFI_WRITE_PROTECTED);
  EXPECT_EQ(ro->ReadBlocks(ro, 1, 0, 512, block), EFI_SUCCESS);

  // The protocol pointers taken before the removal are still called afterwards, so they have to
  // stay valid and answer EFI_NO_MEDIA.
  ASSERT_TRUE(HostRemoveDrive(disk_));
  EXPECT_EQ(block_->ReadBlocks(block_, 7, 0, 512, block), EFI_NO_MEDIA);
  EXPECT_EQ(disk_io_->ReadDisk(disk_io_, 7, 0, 1, block), EFI_NO_MEDIA);
}

TEST_F(BlockIoTest, FolderDrivesKeepWrittenBlocks) {
  EFI_HANDLE folder = HostAddDrive(HostDriveKind::SataDisk, scratch_ + "/drive");
  auto *blocks = Protocol<EFI_BLOCK_IO_PROTOCOL>(folder, EFI_BLOCK_IO_PROTOCOL_GUID);
  ASSERT_NE(blocks, nullptr);
  EXPECT_EQ(blocks->Media->LogicalPartition, TRUE);
  // Filled with 0xFF so that a read which reports success without writing anything would be
  // noticed.
  std::vector<uint8_t> data(512, 0xFF);
  ASSERT_EQ(blocks->ReadBlocks(blocks, 1, 0, 512, data.data()), EFI_SUCCESS);
  EXPECT_EQ(data, std::vector<uint8_t>(512, 0)) << "unwritten blocks read as zeros";
  std::vector<uint8_t> pattern(1024, 0x3C);
  // Two blocks, 100 and 101, are written and read back in one request each.
  ASSERT_EQ(blocks->WriteBlocks(blocks, 1, 100, pattern.size(), pattern.data()), EFI_SUCCESS);
  std::vector<uint8_t> back(1024);
  ASSERT_EQ(blocks->ReadBlocks(blocks, 1, 100, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back, pattern);
}

}  // namespace
