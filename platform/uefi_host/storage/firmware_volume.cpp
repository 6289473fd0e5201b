// Firmware Volume 2 over files the host holds: each file's sections are
// encoded as in a firmware file (common headers, 4-byte alignment), so
// ReadFile returns real section streams and ReadSection section bodies.
#include <cstring>
#include <memory>

#include "driver_runtime.h"
#include "storage/storage_internal.h"

void EnsureStorageTeardown();

namespace {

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
struct FvInstance {
  EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;
  HostFv *fv;
};

struct HostFv {
  FvInstance instance;
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> devicePath;
  std::vector<FvFileImage> files;
};

std::vector<std::unique_ptr<HostFv>> gVolumes;

HostFv *VolumeOf(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  return reinterpret_cast<const FvInstance *>(This)->fv;
}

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
  if (*Buffer == nullptr) {
    *Buffer = HostPoolAlloc(size ? size : 1);
    if (!*Buffer) return EFI_OUT_OF_RESOURCES;
  } else if (*BufferSize < size) {
    copy = *BufferSize;
    status = EFI_WARN_BUFFER_TOO_SMALL;
  }
  if (copy) memcpy(*Buffer, data, copy);
  *BufferSize = size;
  return status;
}

FvFileImage EncodeFile(const HostFvFile &file) {
  FvFileImage out;
  out.name = file.name;
  out.type = file.type;
  out.attributes = file.attributes | EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  if (file.type == EFI_FV_FILETYPE_RAW) {
    out.image = file.raw;
    return out;
  }
  for (const HostFvSection &section : file.sections) {
    while (out.image.size() % 4) out.image.push_back(0);
    size_t headerSize = section.data.size() + 4 >= 0xFFFFFF ? 8 : 4;
    size_t total = headerSize + section.data.size();
    uint32_t small = headerSize == 8 ? 0xFFFFFF : static_cast<uint32_t>(total);
    out.image.push_back(static_cast<uint8_t>(small));
    out.image.push_back(static_cast<uint8_t>(small >> 8));
    out.image.push_back(static_cast<uint8_t>(small >> 16));
    out.image.push_back(section.type);
    if (headerSize == 8)
      for (int i = 0; i < 4; ++i) out.image.push_back(static_cast<uint8_t>(total >> (8 * i)));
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

EFI_STATUS EFIAPI FvSetAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  return EFI_UNSUPPORTED;
}

// Whole file contents after the file header. A null Buffer asks only for
// size, type and attributes.
EFI_STATUS EFIAPI FvReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                             UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                             UINT32 *AuthenticationStatus) {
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
  UINTN seen = 0;
  for (const FvSectionRef &section : file->sections) {
    if (SectionType != EFI_SECTION_ALL && section.type != SectionType) continue;
    if (seen++ != SectionInstance) continue;
    *AuthenticationStatus = 0;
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
  UINT64 index;
  memcpy(&index, Key, sizeof(index));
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
  memcpy(Key, &index, sizeof(index));
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FvGetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN *, VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FvSetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN, const VOID *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

void FirmwareVolumeTeardown() { gVolumes.clear(); }

HostFvSection HostFvRawSection(const std::vector<uint8_t> &data) { return {EFI_SECTION_RAW, data}; }

HostFvSection HostFvFreeformSection(const EFI_GUID &subtype, const std::vector<uint8_t> &data) {
  HostFvSection section{EFI_SECTION_FREEFORM_SUBTYPE_GUID, {}};
  const uint8_t *g = reinterpret_cast<const uint8_t *>(&subtype);
  section.data.assign(g, g + sizeof(EFI_GUID));
  section.data.insert(section.data.end(), data.begin(), data.end());
  return section;
}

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
  p.KeySize = sizeof(UINT64);
  p.ParentHandle = nullptr;
  p.GetInfo = FvGetInfo;
  p.SetInfo = FvSetInfo;
  fv->instance.fv = fv.get();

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

  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                    fv->devicePath.data());
  if (!EFI_ERROR(status))
    status = gBS->InstallProtocolInterface(&handle, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &fv->instance.protocol);
  if (EFI_ERROR(status)) return nullptr;
  fv->handle = handle;
  gVolumes.push_back(std::move(fv));
  return handle;
}
