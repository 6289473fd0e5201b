// The handle level of the GUI file layer: opening by name on the current
// volume tables, guarded handle blocks, and reads and seeks by kind.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "gui_file_handle.h"
#include "gui_file_name.h"
#include "volume_tables.h"
#include "uefi/protocols/disk_io.h"

namespace {

// Opens files, volumes, device windows and memory ranges, and reads and seeks in them through one
// record type whose Kind selects the route. OpenFileHandle and OpenMemoryFileHandle fill a record
// on the stack; Publish then copies it into a pool block between two guard words and hands out the
// address of the inner record. Closing, sizing, seeking and reading check those guards first.
// Position never passes Size, which bounds reads and seeks. LoadWhole fetches load-file and
// firmware-volume file contents at the first read, and CloseFileHandle releases what the record
// owns.
constexpr UINT32 kFrontGuard = 0x4B4D4641;  // "AFMK" in memory order
constexpr UINT32 kBackGuard = 0x444D5A56;   // "VZMD" in memory order

// A handle block: the front guard word immediately ahead of the record (in
// an 8-byte slot, so the record stays aligned), the back guard right after it.
struct GuardedHandle {
  // Fills the first four bytes of the 8-byte slot, so FrontGuard sits at offset 4 and Record at
  // offset 8.
  UINT32 Padding;
  UINT32 FrontGuard;
  GUI_FILE_HANDLE Record;
  UINT32 BackGuard;
};
// BlockOf and GuardsIntact depend on this layout; a field added ahead of Record must keep the
// front guard directly before it.
static_assert(offsetof(GuardedHandle, Record) == 8, "guard word ahead of the record");
static_assert(offsetof(GuardedHandle, BackGuard) == 8 + sizeof(GUI_FILE_HANDLE), "guard word after the record");

BOOLEAN IsZeroGuid(const EFI_GUID *guid) {
  static const EFI_GUID kZero = {};
  return *guid == kZero;
}

GuardedHandle *BlockOf(GUI_FILE_HANDLE *handle) {
  // Steps back from the record address callers hold to the start of the pool block, which is the
  // address that has to be freed.
  return reinterpret_cast<GuardedHandle *>(reinterpret_cast<UINT8 *>(handle) - offsetof(GuardedHandle, Record));
}

BOOLEAN GuardsIntact(GUI_FILE_HANDLE *handle) {
  if (handle == nullptr) return FALSE;
  // The guards lie outside the record, so this reads memory on both sides of it. The pointer must
  // therefore be one that Publish returned and that has not been closed.
  GuardedHandle *block = BlockOf(handle);
  return block->FrontGuard == kFrontGuard && block->BackGuard == kBackGuard;
}

GUI_FILE_HANDLE *Publish(const GUI_FILE_HANDLE &record) {
  auto *block = static_cast<GuardedHandle *>(AllocZeroedPool(sizeof(GuardedHandle)));
  if (block == nullptr) return nullptr;
  block->FrontGuard = kFrontGuard;
  // The copy is shallow: buffers, paths and the open file now belong to the block. After a
  // successful publish the caller's local record must not be released, or they would be freed
  // twice.
  block->Record = record;
  block->BackGuard = kBackGuard;
  return &block->Record;
}

// A device handle of a list by volume number; null past the end.
EFI_HANDLE VolumeHandle(const GUI_VOLUME_LIST &list, UINTN number) {
  return number < list.Count ? list.Handles[number] : nullptr;
}

// Opens a load-file device: it must also carry a device path, which the
// handle keeps a copy of for LoadFile.
EFI_STATUS OpenLoadFileDevice(GUI_FILE_HANDLE *record) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(record->DeviceHandle, &EFI_LOAD_FILE_PROTOCOL_GUID,
                                          reinterpret_cast<VOID **>(&record->LoadFile));
  // The device path is looked up only when LoadFile was found, so the status checked below is that
  // of the first lookup to fail.
  if (!EFI_ERROR(status))
    status = gBS->HandleProtocol(record->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                 reinterpret_cast<VOID **>(&path));
  if (EFI_ERROR(status)) return status;
  if (record->LoadFile == nullptr || path == nullptr) return EFI_NOT_FOUND;
  record->DevicePath = CloneDevicePath(path);
  return record->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// A block-device window: [start, start + length) must lie on the media; no
// length means up to its end.
EFI_STATUS OpenBlockWindow(GUI_FILE_HANDLE *record, const GUI_FILE_NAME &name, UINT64 openMode) {
  // The empty path opens the device itself; the Size it leaves in the record is taken as the
  // media's byte count.
  EFI_STATUS status = OpenVolumeFile(record, "", openMode);
  if (EFI_ERROR(status)) return status;
  const UINT64 mediaBytes = record->Size;
  // Comparing with the remainder avoids the overflow that Start + Length could have. With 1000
  // media bytes and Start 900, Length 200 fails because 200 > 100, while Length 0 passes and
  // yields a window of 100 bytes.
  if (name.Start > mediaBytes || name.Length > mediaBytes - name.Start) return EFI_INVALID_PARAMETER;
  // BlockStart is added to Position on each disk read, so positions count from the start of the
  // window and not of the media.
  record->Start = record->BlockStart = name.Start;
  record->Size = record->LoadedSize = name.Length != 0 ? name.Length : mediaBytes - name.Start;
  return EFI_SUCCESS;
}

// Learns a load-file device's size: LoadFile without a buffer answers
// EFI_BUFFER_TOO_SMALL with it.
UINT64 ProbeLoadFileSize(GUI_FILE_HANDLE *handle) {
  UINTN size = 0;
  EFI_STATUS status = handle->LoadFile->LoadFile(handle->LoadFile, handle->DevicePath, FALSE, &size, nullptr);
  // Any status other than EFI_BUFFER_TOO_SMALL, success included, counts as no known size and
  // gives 0.
  return status == EFI_BUFFER_TOO_SMALL ? size : 0;
}

// Loads a load-file device's or firmware-volume file's bytes once, whole,
// into a buffer the handle owns.
EFI_STATUS LoadWhole(GUI_FILE_HANDLE *handle) {
  // Later reads reuse the buffer, so the device or volume is asked for the contents once per
  // handle.
  if (handle->Data != nullptr) return EFI_SUCCESS;
  if (handle->Kind == GUI_FILE_LOAD_FILE) {
    UINT64 size = ProbeLoadFileSize(handle);
    if (size == 0) return EFI_NOT_FOUND;
    auto *data = static_cast<UINT8 *>(AllocZeroedPool(size));
    if (data == nullptr) return EFI_OUT_OF_RESOURCES;
    UINTN got = size;
    EFI_STATUS status = handle->LoadFile->LoadFile(handle->LoadFile, handle->DevicePath, FALSE, &got, data);
    // A byte count different from the probed one is treated as a device error, because the rest of
    // the zeroed buffer would otherwise pass as file data.
    if (EFI_ERROR(status) || got != size) {
      FreePoolAndClear(reinterpret_cast<VOID **>(&data));
      return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
    }
    handle->Data = data;
    // Size was unknown until here; ReadFileHandle computes the bytes left after this call for that
    // reason.
    handle->Size = handle->LoadedSize = size;
    handle->BufferOwned = 1;
    return EFI_SUCCESS;
  }
  // A null pointer asks ReadSection or ReadFile to allocate the buffer from pool, which makes it
  // the handle's to free.
  VOID *data = nullptr;
  UINTN size = 0;
  UINT32 authentication = 0;
  EFI_STATUS status;
  if (handle->SectionType != 0) {
    status = handle->Fv->ReadSection(handle->Fv, &handle->FileName, handle->SectionType, 0, &data, &size,
                                     &authentication);
  } else {
    EFI_FV_FILETYPE type = 0;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    status = handle->Fv->ReadFile(handle->Fv, &handle->FileName, &data, &size, &type, &attributes, &authentication);
    if (!EFI_ERROR(status)) {
      // Stored only on success, so a failed read keeps the type and attributes found at open.
      handle->FileType = type;
      handle->FileAttributes = attributes;
    }
  }
  if (EFI_ERROR(status) || data == nullptr) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  // The file may not have changed size since the open; a shorter one would leave the size promising bytes it has not.
  if (size < handle->Size) {
    FreePoolAndClear(&data);
    return EFI_VOLUME_CORRUPTED;
  }
  // Size keeps its value from the open, so the read limit does not move while the handle is in
  // use; LoadedSize records what was actually read.
  handle->Data = static_cast<UINT8 *>(data);
  handle->LoadedSize = size;
  // Tells ReleaseFileHandleRecord to free Data. Memory handles leave this 0 because their Data
  // belongs to the caller.
  handle->BufferOwned = 1;
  return EFI_SUCCESS;
}

}  // namespace

GUI_FILE_HANDLE *OpenFileHandle(const CHAR8 *name, UINT64 openMode, UINT8 defaultSectionType) {
  if (gBS == nullptr) return nullptr;
  // Volume numbers and labels are resolved against these tables, so they are refreshed before the
  // lookup.
  RefreshVolumeHandles();
  GUI_FILE_NAME parsed;
  if (EFI_ERROR(ParseGuiFileName(name, defaultSectionType, &parsed))) return nullptr;
  // Zeroed so that the release below can run on a record that failed at any stage: fields not
  // reached yet are null.
  GUI_FILE_HANDLE record = {};
  EFI_STATUS status = EFI_NOT_FOUND;
  if (!parsed.IsDeviceName) {
    // A volume label names the first file-system volume whose whole label it is.
    for (UINTN i = 0; i < gGuiVolumes.FileSystems.Count; ++i) {
      const EFI_FILE_SYSTEM_INFO *info = gGuiVolumes.FileSystemInfo[i];
      if (info == nullptr || !VolumeLabelMatches(parsed.Volume, parsed.VolumeLength, info->VolumeLabel)) continue;
      record.Kind = GUI_FILE_FILE_SYSTEM;
      record.DeviceHandle = gGuiVolumes.FileSystems.Handles[i];
      status = OpenVolumeFile(&record, parsed.Path, openMode);
      // The search ends at the first matching label even if the open fails; a later volume with
      // the same label is not tried.
      break;
    }
  } else {
    record.Kind = parsed.Kind;
    switch (parsed.Kind) {
      case GUI_FILE_FILE_SYSTEM:
        record.DeviceHandle = VolumeHandle(gGuiVolumes.FileSystems, parsed.VolumeNumber);
        // A volume number past the end of the list leaves the handle null and status at its
        // initial EFI_NOT_FOUND.
        if (record.DeviceHandle != nullptr) status = OpenVolumeFile(&record, parsed.Path, openMode);
        break;
      case GUI_FILE_FIRMWARE_VOLUME:
        record.DeviceHandle = VolumeHandle(gGuiVolumes.FirmwareVolumes, parsed.VolumeNumber);
        if (record.DeviceHandle != nullptr) status = OpenFvFile(&record, parsed.FvFile, parsed.SectionType);
        break;
      case GUI_FILE_BLOCK_DEVICE:
        record.DeviceHandle = VolumeHandle(gGuiVolumes.BlockDevices, parsed.VolumeNumber);
        if (record.DeviceHandle != nullptr) status = OpenBlockWindow(&record, parsed, openMode);
        break;
      case GUI_FILE_LOAD_FILE:
        record.DeviceHandle = VolumeHandle(gGuiVolumes.LoadFileDevices, parsed.VolumeNumber);
        if (record.DeviceHandle != nullptr) status = OpenLoadFileDevice(&record);
        break;
      default:
        // A memory address in a name could come from anywhere.
        status = EFI_ACCESS_DENIED;
        break;
    }
  }
  GUI_FILE_HANDLE *handle = EFI_ERROR(status) ? nullptr : Publish(record);
  // Covers both a failed open and a failed block allocation. Whatever the open step had already
  // put into the record is released here, which is why those helpers can return early without
  // cleaning up.
  if (handle == nullptr) ReleaseFileHandleRecord(&record);
  return handle;
}

GUI_FILE_HANDLE *OpenMemoryFileHandle(const VOID *start, UINT64 length) {
  const UINT64 address = reinterpret_cast<UINTN>(start);
  // Rejects a range that wraps past the top of the address space. Subtracting 1 lets a range end
  // on the last byte: at 0xFFFFFFFFFFFFF000 a length of 0x1000 passes (0xFFF is not greater than
  // 0xFFF), and 0x1001 does not.
  if (start == nullptr || length == 0 || length - 1 > ~0ULL - address) return nullptr;
  GUI_FILE_HANDLE record = {};
  record.Kind = GUI_FILE_MEMORY;
  record.Start = address;
  // The bytes are not copied, so the memory must stay valid until the handle is closed.
  record.Data = static_cast<UINT8 *>(const_cast<VOID *>(start));
  record.Size = record.LoadedSize = length;
  return Publish(record);
}

VOID ReleaseFileHandleRecord(GUI_FILE_HANDLE *record) {
  // Data is freed only when the handle owns it; for a memory handle the pointer is just dropped.
  if (record->BufferOwned) FreePoolAndClear(reinterpret_cast<VOID **>(&record->Data));
  record->Data = nullptr;
  record->BufferOwned = 0;
  FreePoolAndClear(reinterpret_cast<VOID **>(&record->DevicePath));
  FreePoolAndClear(reinterpret_cast<VOID **>(&record->FileInfo));
  FreePoolAndClear(reinterpret_cast<VOID **>(&record->FileSystemInfo));
  // Pointers are cleared as they are released, so the record holds no stale ones afterwards.
  if (record->File != nullptr) record->File->Close(record->File);
  record->File = nullptr;
}

EFI_STATUS CloseFileHandle(GUI_FILE_HANDLE *handle) {
  if (!GuardsIntact(handle)) return EFI_INVALID_PARAMETER;
  ReleaseFileHandleRecord(handle);
  GuardedHandle *block = BlockOf(handle);
  // Clears the marks before the block goes back to the pool, so its old contents no longer look
  // like a live handle.
  block->FrontGuard = block->BackGuard = 0;
  VOID *memory = block;
  FreePoolAndClear(&memory);
  return EFI_SUCCESS;
}

UINT64 GetFileHandleSize(GUI_FILE_HANDLE *handle) {
  if (!GuardsIntact(handle)) return 0;
  // Until the contents are loaded, each call asks the device again. A failed probe returns 0 and
  // leaves Size as it was.
  if (handle->Kind == GUI_FILE_LOAD_FILE && handle->Data == nullptr) {
    UINT64 size = ProbeLoadFileSize(handle);
    if (size != 0) handle->Size = size;
    return size;
  }
  return handle->LoadedSize;
}

EFI_STATUS SeekFileHandle(GUI_FILE_HANDLE *handle, UINT64 offset, UINTN origin) {
  if (!GuardsIntact(handle)) return EFI_INVALID_PARAMETER;
  // These devices deliver their contents whole and may not have a known size yet, so they can only
  // be read forward.
  if (handle->Kind == GUI_FILE_LOAD_FILE) return EFI_UNSUPPORTED;
  UINT64 target;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      // The offset is unsigned, so this origin moves forward only. With Size 100 and Position 60,
      // offset 40 lands on 100 and 41 is refused; subtracting first keeps a huge offset from
      // wrapping.
      if (offset > handle->Size - handle->Position) return EFI_NOT_FOUND;
      target = handle->Position + offset;
      break;
    case 2:
      if (offset != 0) return EFI_UNSUPPORTED;
      target = handle->Size;
      break;
    default:
      return EFI_NOT_FOUND;
  }
  // Position equal to Size is allowed; the next non-empty read then returns EFI_END_OF_FILE.
  if (target > handle->Size) return EFI_NOT_FOUND;
  if (handle->File != nullptr) {
    // The file's own position moves first; if that fails, Position stays unchanged.
    EFI_STATUS status = handle->File->SetPosition(handle->File, target);
    if (EFI_ERROR(status)) return status;
  }
  handle->Position = target;
  return EFI_SUCCESS;
}

EFI_STATUS ReadFileHandle(GUI_FILE_HANDLE *handle, VOID *buffer, UINT64 *count) {
  if (!GuardsIntact(handle) || count == nullptr) return EFI_INVALID_PARAMETER;
  // The request is saved before the count is zeroed, so each later failure reports 0 bytes.
  const UINT64 wanted = *count;
  *count = 0;
  if (wanted != 0 && buffer == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  if (handle->Kind == GUI_FILE_LOAD_FILE) {
    // Must come before the bytes left are computed: Size may still be 0 here, which would look
    // like end of file.
    status = LoadWhole(handle);
    if (EFI_ERROR(status)) return status;
  }
  const UINT64 left = handle->Position < handle->Size ? handle->Size - handle->Position : 0;
  if (wanted != 0 && left == 0) return EFI_END_OF_FILE;
  // Shortens a request that runs past the end: with 30 bytes left, a request for 50 becomes 30.
  UINT64 n = wanted < left ? wanted : left;
  if (n == 0) return EFI_SUCCESS;
  switch (handle->Kind) {
    case GUI_FILE_LOAD_FILE:
    case GUI_FILE_MEMORY:
      memcpy(buffer, handle->Data + handle->Position, n);
      break;
    case GUI_FILE_FIRMWARE_VOLUME:
      // OpenFvFile leaves FileName zero when the whole volume was opened; the bytes then come
      // straight from its memory-mapped range instead of a loaded buffer.
      if (IsZeroGuid(&handle->FileName)) {
        if (handle->VolumeBase == 0) return EFI_NOT_FOUND;
        memcpy(buffer, reinterpret_cast<const UINT8 *>(static_cast<UINTN>(handle->VolumeBase)) + handle->Position, n);
        break;
      }
      status = LoadWhole(handle);
      if (EFI_ERROR(status)) return status;
      memcpy(buffer, handle->Data + handle->Position, n);
      break;
    case GUI_FILE_FILE_SYSTEM: {
      if (handle->File == nullptr) return EFI_NOT_FOUND;
      UINTN got = n;
      status = handle->File->Read(handle->File, &got, buffer);
      // A count above the request is treated as a device error, since Position would otherwise
      // advance beyond what was asked for.
      if (EFI_ERROR(status) || got > n) {
        // The file's own position may have moved; put it back where the handle is.
        handle->File->SetPosition(handle->File, handle->Position);
        return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
      }
      // A short read is accepted, and the caller sees the smaller count.
      n = got;
      break;
    }
    case GUI_FILE_BLOCK_DEVICE: {
      EFI_DISK_IO_PROTOCOL *diskIo = nullptr;
      // Disk I/O takes byte offsets, so neither the window start nor the length has to be a
      // multiple of the block size.
      status = gBS->HandleProtocol(handle->DeviceHandle, &EFI_DISK_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&diskIo));
      if (!EFI_ERROR(status))
        status = diskIo->ReadDisk(diskIo, handle->Media.MediaId, handle->BlockStart + handle->Position, n, buffer);
      if (EFI_ERROR(status)) return status;
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Reached only on success, so a failed read leaves Position where it was.
  handle->Position += n;
  *count = n;
  return EFI_SUCCESS;
}
