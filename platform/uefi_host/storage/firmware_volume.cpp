// Firmware Volume 2 over files the host holds: each file's sections are
// encoded as in a firmware file (common headers, 4-byte alignment), so
// ReadFile returns real section streams and ReadSection section bodies.
// The whole volume is also laid out in memory as on flash (volume header,
// block map, firmware files) behind Firmware Volume Block.
#include <cstring>
#include <memory>

#include "driver_runtime.h"
#include "storage/storage_internal.h"
#include "uefi/pi_firmware_volume.h"
#include "uefi/protocols/firmware_volume_block.h"

// Turns lists of files and sections into a volume that UEFI code reaches through two protocols on
// one handle. Each file is encoded once into a section stream; the file-level functions answer
// from those streams, and the block-level functions answer from a flat flash image built out of
// the same streams. Both protocol structures sit in a HostFv beside a pointer back to it, which is
// how a callback gets from This to its data. A HostFv is filled completely before its protocols
// are installed, and gVolumes then owns it until FirmwareVolumeTeardown.
void EnsureStorageTeardown();

namespace {

// Holds an offset, not a pointer, because the file image may still move in memory while later
// sections are appended.
struct FvSectionRef {
  EFI_SECTION_TYPE type;
  size_t dataOffset;  // body offset inside the file image
  size_t dataSize;
};

struct FvFileImage {
  EFI_GUID name;
  EFI_FV_FILETYPE type;
  EFI_FV_FILE_ATTRIBUTES attributes;
  std::vector<uint8_t> image;  // contents after the file header
  std::vector<FvSectionRef> sections;
};

struct HostFv;
// protocol must stay the first member: VolumeOf casts the protocol's address straight to this
// type.
struct FvInstance {
  EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;
  HostFv *fv;
};

// Same layout rule as FvInstance, relied on by BlockVolumeOf.
struct FvbInstance {
  EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL protocol;
  HostFv *fv;
};

constexpr uint32_t kFvBlockSize = 4096;

// Boot services keep raw pointers into this object and its devicePath buffer, so it must not be
// moved or copied once installed.
struct HostFv {
  FvInstance instance;
  FvbInstance block;
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> devicePath;
  std::vector<FvFileImage> files;
  std::vector<uint8_t> image;  // the volume as on flash; never resized once installed
};

// Holding pointers lets the vector grow without moving a HostFv whose address is already
// installed.
std::vector<std::unique_ptr<HostFv>> gVolumes;

// This must be non-null and point at the protocol inside an FvInstance; callers test for null
// first.
HostFv *VolumeOf(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  return reinterpret_cast<const FvInstance *>(This)->fv;
}

// With duplicate names the first file wins, here and so in both read functions.
const FvFileImage *FindFile(const HostFv *fv, const EFI_GUID &name) {
  for (const FvFileImage &file : fv->files)
    if (file.name == name) return &file;
  return nullptr;
}

// Hands data out the firmware-volume way: a pool buffer when *Buffer is null,
// else as much as fits with EFI_WARN_BUFFER_TOO_SMALL; *BufferSize is the full size.
EFI_STATUS CopyToCaller(const uint8_t *data, size_t size, VOID **Buffer, UINTN *BufferSize) {
  EFI_STATUS status = EFI_SUCCESS;
  size_t copy = size;
  // An empty item still allocates one byte, so a null result can mean nothing but a failed
  // allocation.
  if (*Buffer == nullptr) {
    *Buffer = HostPoolAlloc(size ? size : 1);
    if (!*Buffer) return EFI_OUT_OF_RESOURCES;
  } else if (*BufferSize < size) {
    // With size 100 and *BufferSize 40, 40 bytes are copied, *BufferSize becomes 100 and the
    // warning is returned, so the caller can retry with enough room.
    copy = *BufferSize;
    status = EFI_WARN_BUFFER_TOO_SMALL;
  }
  // The guard keeps memcpy away from the possibly null data pointer of an empty vector.
  if (copy) memcpy(*Buffer, data, copy);
  *BufferSize = size;
  return status;
}

FvFileImage EncodeFile(const HostFvFile &file) {
  FvFileImage out;
  out.name = file.name;
  out.type = file.type;
  out.attributes = file.attributes | EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  // A raw file has no section structure: its bytes are kept as given and the section list stays
  // empty, so FvReadSection finds nothing in it.
  if (file.type == EFI_FV_FILETYPE_RAW) {
    out.image = file.raw;
    return out;
  }
  for (const HostFvSection &section : file.sections) {
    while (out.image.size() % 4) out.image.push_back(0);
    // The size field has 24 bits and 0xFFFFFF marks an extended header, so a total equal to that
    // mark must already use the long form. A body of 0xFFFFFB bytes would make exactly 0xFFFFFF
    // with 4 header bytes; it gets 8 and a total of 0x1000003.
    size_t headerSize = section.data.size() + 4 >= 0xFFFFFF ? 8 : 4;
    size_t total = headerSize + section.data.size();
    uint32_t small = headerSize == 8 ? 0xFFFFFF : static_cast<uint32_t>(total);
    // Sizes are little-endian and include the header: a 3-byte body gives 07 00 00, then the type
    // byte.
    out.image.push_back(static_cast<uint8_t>(small));
    out.image.push_back(static_cast<uint8_t>(small >> 8));
    out.image.push_back(static_cast<uint8_t>(small >> 16));
    out.image.push_back(section.type);
    if (headerSize == 8)
      for (int i = 0; i < 4; ++i) out.image.push_back(static_cast<uint8_t>(total >> (8 * i)));
    // Must run after the header bytes and before the body, while image.size() is the body's
    // offset. A first section of 5 bytes has offset 4 and ends at 9; padding to 12 then puts the
    // next body at 16.
    out.sections.push_back({section.type, out.image.size(), section.data.size()});
    out.image.insert(out.image.end(), section.data.begin(), section.data.end());
  }
  return out;
}

EFI_STATUS EFIAPI FvGetAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes) {
  if (!This || !FvAttributes) return EFI_INVALID_PARAMETER;
  *FvAttributes = EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS | EFI_FV2_LOCK_STATUS;
  return EFI_SUCCESS;
}

// Refused whatever the arguments, so the attributes FvGetAttributes reports stay fixed.
EFI_STATUS EFIAPI FvSetAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  return EFI_UNSUPPORTED;
}

// Whole file contents after the file header. A null Buffer asks only for
// size, type and attributes.
EFI_STATUS EFIAPI FvReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                             UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                             UINT32 *AuthenticationStatus) {
  // Buffer is left out of this test because a null Buffer is a valid size query; a null *Buffer is
  // different and asks for an allocation.
  if (!This || !NameGuid || !BufferSize || !FoundType || !FileAttributes || !AuthenticationStatus)
    return EFI_INVALID_PARAMETER;
  const FvFileImage *file = FindFile(VolumeOf(This), *NameGuid);
  if (!file) return EFI_NOT_FOUND;
  *FoundType = file->type;
  *FileAttributes = file->attributes;
  *AuthenticationStatus = 0;
  if (!Buffer) {
    *BufferSize = file->image.size();
    return EFI_SUCCESS;
  }
  // Type and attributes are already stored, so a caller whose buffer was too small still gets
  // them.
  return CopyToCaller(file->image.data(), file->image.size(), Buffer, BufferSize);
}

// The body of the SectionInstance-th section of SectionType (EFI_SECTION_ALL
// counts every section).
EFI_STATUS EFIAPI FvReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  if (!This || !NameGuid || !Buffer || !BufferSize || !AuthenticationStatus) return EFI_INVALID_PARAMETER;
  const FvFileImage *file = FindFile(VolumeOf(This), *NameGuid);
  if (!file) return EFI_NOT_FOUND;
  // Counts matching sections from zero. With RAW, UI, RAW in the file, type RAW and instance 1
  // give the third section, while EFI_SECTION_ALL and instance 1 give the UI section.
  UINTN seen = 0;
  for (const FvSectionRef &section : file->sections) {
    if (SectionType != EFI_SECTION_ALL && section.type != SectionType) continue;
    if (seen++ != SectionInstance) continue;
    *AuthenticationStatus = 0;
    // The body is returned without the common header, but a freeform section's body still begins
    // with its subtype GUID.
    return CopyToCaller(file->image.data() + section.dataOffset, section.dataSize, Buffer, BufferSize);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FvWriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32, EFI_FV_WRITE_POLICY,
                              EFI_FV_WRITE_FILE_DATA *) {
  return This ? EFI_WRITE_PROTECTED : EFI_INVALID_PARAMETER;
}

// Key: the index of the next file to look at, kept in the caller's KeySize
// bytes (all zero starts the walk). *FileType filters unless it is ALL.
EFI_STATUS EFIAPI FvGetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType,
                                EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  if (!This || !Key || !FileType || !NameGuid || !Attributes || !Size) return EFI_INVALID_PARAMETER;
  const HostFv *fv = VolumeOf(This);
  // Copied in and out with memcpy since the caller's key is plain bytes and need not be aligned
  // for a UINT64.
  UINT64 index;
  memcpy(&index, Key, sizeof(index));
  // For types DRIVER, FREEFORM, DRIVER and a DRIVER filter, the first call returns file 0 and
  // stores 1, the second returns file 2 and stores 3, and the third finds nothing. *FileType
  // receives the found type, so a caller walking with ALL must set it again before the next call.
  for (; index < fv->files.size(); ++index) {
    const FvFileImage &file = fv->files[index];
    if (*FileType != EFI_FV_FILETYPE_ALL && file.type != *FileType) continue;
    *FileType = file.type;
    *NameGuid = file.name;
    *Attributes = file.attributes;
    *Size = file.image.size();
    index++;
    memcpy(Key, &index, sizeof(index));
    return EFI_SUCCESS;
  }
  // Storing the end position makes further calls with this key keep returning EFI_NOT_FOUND.
  memcpy(Key, &index, sizeof(index));
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FvGetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FvSetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN, const VOID *) {
  return EFI_UNSUPPORTED;
}

// Sum modulo 256; storing its negation in a field that was zero makes the whole range add up to
// zero.
uint8_t Sum8(const uint8_t *p, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum;
}

// The volume as a flash part holds it, erase polarity 1: the header with a
// one-entry block map, then each file 8-byte aligned with its FFS header,
// free space 0xFF up to a whole block.
std::vector<uint8_t> LayOutVolume(const std::vector<FvFileImage> &files) {
  // Zero-filled because the checksums below count on unset fields being zero. BlockMap[0] is
  // filled in later, and the zero entry after it ends the map.
  std::vector<uint8_t> image(sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY), 0);
  for (const FvFileImage &file : files) {
    while (image.size() % 8) image.push_back(0xFF);
    EFI_FFS_FILE_HEADER header = {};
    header.Name = file.name;
    header.Type = file.type;
    header.Attributes = 0;
    // The stored size covers header and contents, but not the padding before the next file.
    const size_t size = sizeof(header) + file.image.size();
    header.Size[0] = static_cast<UINT8>(size);
    header.Size[1] = static_cast<UINT8>(size >> 8);
    header.Size[2] = static_cast<UINT8>(size >> 16);
    // Has to be computed while the File checksum and State are still zero, since the header
    // checksum leaves both out. If the bytes add up to 0xF0, the checksum is 0x10.
    header.IntegrityCheck.Checksum.Header = static_cast<UINT8>(-Sum8(reinterpret_cast<uint8_t *>(&header), sizeof(header)));
    // The fixed value goes with Attributes being 0, which declares that the file data carries no
    // checksum of its own.
    header.IntegrityCheck.Checksum.File = FFS_FIXED_CHECKSUM;
    // With erase polarity 1 a state bit counts as set when it is 0, hence the inversion: the three
    // low bits are cleared and the others stay 1.
    header.State = static_cast<EFI_FFS_FILE_STATE>(
        ~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));
    const uint8_t *h = reinterpret_cast<const uint8_t *>(&header);
    image.insert(image.end(), h, h + sizeof(header));
    image.insert(image.end(), file.image.begin(), file.image.end());
  }
  // Rounds up to whole blocks: 5000 bytes become 8192, and exactly 4096 stay 4096.
  image.resize((image.size() + kFvBlockSize - 1) / kFvBlockSize * kFvBlockSize, 0xFF);
  // Taken after the last resize, which may move the buffer and would leave an earlier pointer
  // dangling.
  auto *fvh = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(image.data());
  fvh->FileSystemGuid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  fvh->FvLength = image.size();
  fvh->Signature = EFI_FVH_SIGNATURE;
  fvh->Attributes = EFI_FVB2_READ_STATUS | EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY;
  fvh->HeaderLength = static_cast<UINT16>(sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY));
  fvh->Revision = EFI_FVH_REVISION;
  fvh->BlockMap[0].NumBlocks = static_cast<UINT32>(image.size() / kFvBlockSize);
  fvh->BlockMap[0].Length = kFvBlockSize;
  // Comes last, when all other header fields are final and Checksum is still zero. The 16-bit
  // little-endian words must add up to zero: a sum of 0x1234 gives the checksum 0xEDCC.
  uint16_t sum = 0;
  for (size_t i = 0; i < fvh->HeaderLength; i += 2) sum = static_cast<uint16_t>(sum + (image[i] | image[i + 1] << 8));
  fvh->Checksum = static_cast<UINT16>(-sum);
  return image;
}

HostFv *BlockVolumeOf(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This) {
  return reinterpret_cast<const FvbInstance *>(This)->fv;
}

// Read from the laid-out header, so the protocol and the image cannot disagree.
EFI_STATUS EFIAPI FvbGetAttributes(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_FVB_ATTRIBUTES_2 *Attributes) {
  if (!This || !Attributes) return EFI_INVALID_PARAMETER;
  *Attributes = reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(BlockVolumeOf(This)->image.data())->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbSetAttributes(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *, EFI_FVB_ATTRIBUTES_2 *) {
  return EFI_UNSUPPORTED;
}

// Gives the address of the live image, not of a copy; it holds until the volume is destroyed.
EFI_STATUS EFIAPI FvbGetPhysicalAddress(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_PHYSICAL_ADDRESS *Address) {
  if (!This || !Address) return EFI_INVALID_PARAMETER;
  *Address = reinterpret_cast<uintptr_t>(BlockVolumeOf(This)->image.data());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbGetBlockSize(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_LBA Lba, UINTN *BlockSize,
                                  UINTN *NumberOfBlocks) {
  if (!This || !BlockSize || !NumberOfBlocks) return EFI_INVALID_PARAMETER;
  // All blocks have one size, so the run starting at Lba reaches the volume's end: in a two-block
  // volume Lba 0 reports 2 and Lba 1 reports 1.
  const UINTN blocks = BlockVolumeOf(This)->image.size() / kFvBlockSize;
  if (Lba >= blocks) return EFI_INVALID_PARAMETER;
  *BlockSize = kFvBlockSize;
  *NumberOfBlocks = blocks - Lba;
  return EFI_SUCCESS;
}

// Reads within one block; a request past the block's end is cut there.
EFI_STATUS EFIAPI FvbRead(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_LBA Lba, UINTN Offset, UINTN *NumBytes,
                          UINT8 *Buffer) {
  if (!This || !NumBytes || !Buffer) return EFI_INVALID_PARAMETER;
  const std::vector<uint8_t> &image = BlockVolumeOf(This)->image;
  // Both bounds must hold before the arithmetic below: the subtraction would wrap for a larger
  // Offset, and the copy would leave the image. *NumBytes is untouched on this exit.
  if (Lba >= image.size() / kFvBlockSize || Offset >= kFvBlockSize) return EFI_BAD_BUFFER_SIZE;
  EFI_STATUS status = EFI_SUCCESS;
  // Offset 4000 with 200 bytes asked for reads 96 and reports EFI_BAD_BUFFER_SIZE, although those
  // 96 bytes are valid.
  if (*NumBytes > kFvBlockSize - Offset) {
    *NumBytes = kFvBlockSize - Offset;
    status = EFI_BAD_BUFFER_SIZE;
  }
  memcpy(Buffer, image.data() + Lba * kFvBlockSize + Offset, *NumBytes);
  return status;
}

EFI_STATUS EFIAPI FvbWrite(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_LBA, UINTN, UINTN *, UINT8 *) {
  return This ? EFI_ACCESS_DENIED : EFI_INVALID_PARAMETER;
}

// The variable list of block ranges is not read, as the answer does not depend on it.
EFI_STATUS EFIAPI FvbEraseBlocks(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, ...) {
  return This ? EFI_ACCESS_DENIED : EFI_INVALID_PARAMETER;
}

}  // namespace

// Frees the memory behind the protocol structures, device paths and flash images, so none of them
// may be used afterwards.
void FirmwareVolumeTeardown() { gVolumes.clear(); }

std::vector<uint8_t> HostFirmwareVolumeImage(EFI_HANDLE volume) {
  for (const auto &fv : gVolumes)
    if (fv->handle == volume) return fv->image;
  return {};
}

HostFvSection HostFvRawSection(const std::vector<uint8_t> &data) { return {EFI_SECTION_RAW, data}; }

// The body is the 16 GUID bytes in memory order, then the data: 20 data bytes make a 36-byte body.
HostFvSection HostFvFreeformSection(const EFI_GUID &subtype, const std::vector<uint8_t> &data) {
  HostFvSection section{EFI_SECTION_FREEFORM_SUBTYPE_GUID, {}};
  const uint8_t *g = reinterpret_cast<const uint8_t *>(&subtype);
  section.data.assign(g, g + sizeof(EFI_GUID));
  section.data.insert(section.data.end(), data.begin(), data.end());
  return section;
}

// Writes UTF-16 little-endian with a two-byte terminator, so "A" becomes 41 00 00 00 and an empty
// name still has two bytes.
HostFvSection HostFvUiSection(const std::u16string &name) {
  HostFvSection section{EFI_SECTION_USER_INTERFACE, {}};
  for (char16_t c : name) {
    section.data.push_back(static_cast<uint8_t>(c & 0xFF));
    section.data.push_back(static_cast<uint8_t>(c >> 8));
  }
  section.data.push_back(0);
  section.data.push_back(0);
  return section;
}

HostFvSection HostFvPe32Section(const std::vector<uint8_t> &image) { return {EFI_SECTION_PE32, image}; }

EFI_HANDLE HostAddFirmwareVolume(const EFI_GUID &volumeName, const std::vector<HostFvFile> &files) {
  if (!HostFirmwareRunning() || !gBS) return nullptr;
  EnsureStorageTeardown();
  auto fv = std::make_unique<HostFv>();
  for (const HostFvFile &file : files) fv->files.push_back(EncodeFile(file));
  EFI_FIRMWARE_VOLUME2_PROTOCOL &p = fv->instance.protocol;
  p.GetVolumeAttributes = FvGetAttributes;
  p.SetVolumeAttributes = FvSetAttributes;
  p.ReadFile = FvReadFile;
  p.ReadSection = FvReadSection;
  p.WriteFile = FvWriteFile;
  p.GetNextFile = FvGetNextFile;
  // Must match the number of key bytes FvGetNextFile copies, since callers size their key buffer
  // by it.
  p.KeySize = sizeof(UINT64);
  p.ParentHandle = nullptr;
  p.GetInfo = FvGetInfo;
  p.SetInfo = FvSetInfo;
  // Needed before the install below, because a callback has no other way to its volume.
  fv->instance.fv = fv.get();
  fv->image = LayOutVolume(fv->files);
  EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL &b = fv->block.protocol;
  b.GetAttributes = FvbGetAttributes;
  b.SetAttributes = FvbSetAttributes;
  b.GetPhysicalAddress = FvbGetPhysicalAddress;
  b.GetBlockSize = FvbGetBlockSize;
  b.Read = FvbRead;
  b.Write = FvbWrite;
  b.EraseBlocks = FvbEraseBlocks;
  b.ParentHandle = nullptr;
  fv->block.fv = fv.get();

  // Both path nodes share one buffer, because a device path is walked by stepping from a node to
  // the next by its length.
  fv->devicePath.resize(sizeof(MEDIA_FW_VOL_DEVICE_PATH) + sizeof(EFI_DEVICE_PATH_PROTOCOL), 0);
  auto *node = reinterpret_cast<MEDIA_FW_VOL_DEVICE_PATH *>(fv->devicePath.data());
  node->Header.Type = MEDIA_DEVICE_PATH;
  node->Header.SubType = MEDIA_PIWG_FW_VOL_DP;
  SetDevicePathNodeLength(&node->Header, sizeof(MEDIA_FW_VOL_DEVICE_PATH));
  memcpy(&node->FvName, &volumeName, sizeof(EFI_GUID));
  auto *end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(fv->devicePath.data() + sizeof(MEDIA_FW_VOL_DEVICE_PATH));
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(end, sizeof(EFI_DEVICE_PATH_PROTOCOL));

  // A null handle makes the first install create one; the next two add their protocols to that
  // same handle.
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                    fv->devicePath.data());
  if (!EFI_ERROR(status))
    status = gBS->InstallProtocolInterface(&handle, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &fv->instance.protocol);
  if (!EFI_ERROR(status))
    status = gBS->InstallProtocolInterface(&handle, &EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &fv->block.protocol);
  if (EFI_ERROR(status)) return nullptr;
  fv->handle = handle;
  // Moves just the owning pointer; the HostFv stays at the address that was installed.
  gVolumes.push_back(std::move(fv));
  return handle;
}
