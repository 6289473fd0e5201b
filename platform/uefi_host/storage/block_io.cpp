// Block I/O and Disk I/O of the simulated drives: image files are read and
// written in place; folder drives keep written blocks in memory.
#include <unistd.h>

#include <cstring>

#include "storage/storage_internal.h"

namespace {

// Gives each simulated drive its Block I/O and Disk I/O functions. InitBlockProtocols fills the
// tables and stores a pointer back to the drive, by which each call finds its drive again. Block
// calls go through CheckBlockRequest and byte-granular calls through DiskTransfer; both then end
// in Transfer, which relies on their range checks and does none itself. Transfer uses the image
// descriptor if there is one, otherwise a sparse map of blocks in memory.
HostDrive *DriveOf(EFI_BLOCK_IO_PROTOCOL *This) { return reinterpret_cast<BlockIoInstance *>(This)->drive; }
// The cast relies on the protocol table sitting at the very start of DiskIoInstance.
HostDrive *DriveOf(EFI_DISK_IO_PROTOCOL *This) { return reinterpret_cast<DiskIoInstance *>(This)->drive; }

// LastBlock is an index, hence the + 1: a LastBlock of 2047 with 512-byte blocks gives 1048576
// bytes.
uint64_t DeviceBytes(const HostDrive &drive) { return (drive.media.LastBlock + 1) * drive.media.BlockSize; }

// Moves bytes between the device and buffer; the range is already checked.
EFI_STATUS Transfer(HostDrive *drive, uint64_t offset, size_t size, uint8_t *buffer, bool write) {
  // A descriptor of 0 or more marks an image drive; a folder drive falls through to the block map.
  if (drive->imageFd >= 0) {
    size_t done = 0;
    // pread and pwrite may move fewer bytes than asked, so the loop goes on from where the last
    // call stopped.
    while (done < size) {
      ssize_t n = write ? pwrite(drive->imageFd, buffer + done, size - done, static_cast<off_t>(offset + done))
                        : pread(drive->imageFd, buffer + done, size - done, static_cast<off_t>(offset + done));
      // Zero is an error too: a read at the end of the file returns 0 and would otherwise loop
      // forever.
      if (n <= 0) return EFI_DEVICE_ERROR;
      done += static_cast<size_t>(n);
    }
    return EFI_SUCCESS;
  }
  const uint32_t blockSize = drive->media.BlockSize;
  while (size > 0) {
    uint64_t lba = offset / blockSize;
    size_t within = static_cast<size_t>(offset % blockSize);
    // Stops at the block's end. With 512-byte blocks, offset 1000 and size 100, the first pass
    // takes 24 bytes at 488 in block 1, the second 76 bytes at the start of block 2.
    size_t chunk = blockSize - within < size ? blockSize - within : size;
    auto it = drive->blocks.find(lba);
    if (write) {
      // A new block starts as zeros, so a partial write leaves the rest reading as it did before.
      if (it == drive->blocks.end()) it = drive->blocks.emplace(lba, std::vector<uint8_t>(blockSize, 0)).first;
      memcpy(it->second.data() + within, buffer, chunk);
    } else if (it == drive->blocks.end()) {
      // Blocks not yet written read as zeros and take no memory.
      memset(buffer, 0, chunk);
    } else {
      memcpy(buffer, it->second.data() + within, chunk);
    }
    buffer += chunk;
    offset += chunk;
    size -= chunk;
  }
  return EFI_SUCCESS;
}

// The checks ReadBlocks and WriteBlocks share, in the order the interface lists them.
EFI_STATUS CheckBlockRequest(HostDrive *drive, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, const VOID *Buffer,
                             bool write) {
  const EFI_BLOCK_IO_MEDIA &media = drive->media;
  if (!media.MediaPresent) return EFI_NO_MEDIA;
  if (MediaId != media.MediaId) return EFI_MEDIA_CHANGED;
  if (write && media.ReadOnly) return EFI_WRITE_PROTECTED;
  // Tested before the zero-size case, so a null Buffer fails even for an empty request.
  // DiskTransfer has these two the other way round.
  if (!Buffer) return EFI_INVALID_PARAMETER;
  // Lba is not checked for an empty request. Callers must test BufferSize themselves, since
  // success here does not mean there is data to move.
  if (BufferSize == 0) return EFI_SUCCESS;
  if (BufferSize % media.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  // The first test keeps LastBlock - Lba from wrapping. With LastBlock 99 and Lba 98, two blocks
  // pass and three fail.
  if (Lba > media.LastBlock || BufferSize / media.BlockSize > media.LastBlock - Lba + 1) return EFI_INVALID_PARAMETER;
  // Values of 0 and 1 mean no alignment rule; the first test also avoids a modulo by zero.
  if (media.IoAlign > 1 && reinterpret_cast<uintptr_t>(Buffer) % media.IoAlign != 0) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// There is no device state to reset, so only the pointer is checked.
EFI_STATUS EFIAPI BlockReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) {
  return This ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI BlockRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                            VOID *Buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostDrive *drive = DriveOf(This);
  EFI_STATUS status = CheckBlockRequest(drive, MediaId, Lba, BufferSize, Buffer, false);
  if (EFI_ERROR(status) || BufferSize == 0) return status;
  return Transfer(drive, Lba * drive->media.BlockSize, BufferSize, static_cast<uint8_t *>(Buffer), false);
}

EFI_STATUS EFIAPI BlockWrite(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                             const VOID *Buffer) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostDrive *drive = DriveOf(This);
  EFI_STATUS status = CheckBlockRequest(drive, MediaId, Lba, BufferSize, Buffer, true);
  if (EFI_ERROR(status) || BufferSize == 0) return status;
  // Transfer takes one buffer type for both directions; when writing it only reads from the
  // buffer, so dropping const does not alter the caller's data.
  return Transfer(drive, Lba * drive->media.BlockSize, BufferSize,
                  const_cast<uint8_t *>(static_cast<const uint8_t *>(Buffer)), true);
}

EFI_STATUS EFIAPI BlockFlush(EFI_BLOCK_IO_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostDrive *drive = DriveOf(This);
  if (!drive->media.MediaPresent) return EFI_NO_MEDIA;
  // Folder drives have no descriptor and nothing to flush, so they succeed.
  if (drive->imageFd >= 0 && fsync(drive->imageFd) != 0) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

// Byte-granular access; any range that does not lie on the device is EFI_INVALID_PARAMETER.
EFI_STATUS DiskTransfer(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                        const VOID *Buffer, bool write) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostDrive *drive = DriveOf(This);
  if (!drive->media.MediaPresent) return EFI_NO_MEDIA;
  if (MediaId != drive->media.MediaId) return EFI_MEDIA_CHANGED;
  if (write && drive->media.ReadOnly) return EFI_WRITE_PROTECTED;
  // An empty request succeeds whatever Buffer and Offset are.
  if (BufferSize == 0) return EFI_SUCCESS;
  if (!Buffer) return EFI_INVALID_PARAMETER;
  uint64_t total = DeviceBytes(*drive);
  // Compares with the space left instead of adding Offset and BufferSize, because that sum could
  // wrap. Even one byte at Offset equal to total is refused.
  if (Offset > total || BufferSize > total - Offset) return EFI_INVALID_PARAMETER;
  return Transfer(drive, Offset, BufferSize, const_cast<uint8_t *>(static_cast<const uint8_t *>(Buffer)), write);
}

EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                           VOID *Buffer) {
  return DiskTransfer(This, MediaId, Offset, BufferSize, Buffer, false);
}

EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                            const VOID *Buffer) {
  return DiskTransfer(This, MediaId, Offset, BufferSize, Buffer, true);
}

}  // namespace

// Fills the media record (LastBlock and LogicalPartition are the caller's)
// and both protocol tables.
void InitBlockProtocols(HostDrive *drive) {
  EFI_BLOCK_IO_MEDIA &media = drive->media;
  // Wipes the whole record, so callers must set LastBlock and LogicalPartition after this call,
  // not before.
  media = EFI_BLOCK_IO_MEDIA();
  media.MediaId = drive->options.mediaId;
  // USB sticks and CD-ROMs are removable even if the option says otherwise.
  media.RemovableMedia =
      (drive->options.removable || drive->kind == HostDriveKind::UsbStick || drive->kind == HostDriveKind::CdRom)
          ? TRUE
          : FALSE;
  media.MediaPresent = TRUE;
  media.ReadOnly = drive->options.readOnly ? TRUE : FALSE;
  media.BlockSize = drive->options.blockSize;
  media.IoAlign = drive->options.ioAlign;
  media.LogicalBlocksPerPhysicalBlock = 1;
  drive->blockIo.drive = drive;
  drive->blockIo.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  // Points into the drive itself, so a later change such as MediaPresent going FALSE is seen by
  // protocol users at once. The drive must therefore keep its address.
  drive->blockIo.protocol.Media = &drive->media;
  drive->blockIo.protocol.Reset = BlockReset;
  drive->blockIo.protocol.ReadBlocks = BlockRead;
  drive->blockIo.protocol.WriteBlocks = BlockWrite;
  drive->blockIo.protocol.FlushBlocks = BlockFlush;
  drive->diskIo.drive = drive;
  drive->diskIo.protocol.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  drive->diskIo.protocol.ReadDisk = DiskRead;
  drive->diskIo.protocol.WriteDisk = DiskWrite;
}
