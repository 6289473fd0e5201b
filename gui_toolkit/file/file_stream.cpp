// The stream level of the GUI file layer: "file://" names on the
// file-system volumes (the driver's own volume first, then volumes 0 to 9),
// other names in the built-in table.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "gui_file_name.h"
#include "gui_file_stream.h"
#include "volume_tables.h"
#include "uefi/protocols/loaded_image.h"

namespace {

// Only volumes 0 to 9 take part in the search (their number is one digit).
constexpr UINTN kSearchedVolumes = 10;

// "fsN:" followed by path into buffer; FALSE when it does not fit.
BOOLEAN VolumeName(CHAR8 *buffer, UINTN number, const CHAR8 *path) {
  buffer[0] = 'f';
  buffer[1] = 's';
  // Gives one digit, so number must be below 10; callers keep to kSearchedVolumes.
  buffer[2] = static_cast<CHAR8>('0' + number);
  buffer[3] = ':';
  UINTN at = 4;
  // Adds the root backslash when the path lacks one: number 0 and "a.ttf" give "fs0:\a.ttf", and
  // "\a.ttf" gives the same.
  if (path[0] != '\\') buffer[at++] = '\\';
  for (const CHAR8 *p = path; *p != 0; ++p) {
    // Keeps one place for the terminator; a path that is too long is refused rather than cut,
    // since a cut name could match another file.
    if (at + 1 >= GUI_FILE_NAME_MAX) return FALSE;
    buffer[at++] = *p;
  }
  buffer[at] = 0;
  return TRUE;
}

GUI_FILE_HANDLE *OpenOnVolume(UINTN number, const CHAR8 *path, UINT64 openMode) {
  CHAR8 name[GUI_FILE_NAME_MAX];
  if (!VolumeName(name, number, path)) return nullptr;
  return OpenFileHandle(name, openMode, EFI_SECTION_DISPOSABLE);
}

// The index of the driver's own device in the file-system list; -1 when it
// is not a file-system volume (or not one of the first ten).
INTN OwnVolume() {
  if (gImageHandle == nullptr) return -1;
  // The index returned is valid for the tables as refreshed here, so they must be current before
  // the handles are compared.
  RefreshVolumeHandles();
  EFI_LOADED_IMAGE_PROTOCOL *image = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&image))) ||
      image == nullptr)
    return -1;
  // Compares device handles, so the volume is recognised whatever its label or contents.
  for (UINTN i = 0; i < gGuiVolumes.FileSystems.Count && i < kSearchedVolumes; ++i)
    if (gGuiVolumes.FileSystems.Handles[i] == image->DeviceHandle) return static_cast<INTN>(i);
  return -1;
}

GUI_FILE_HANDLE *OpenVolumeStream(const GUI_STREAM_NAME &name, UINT64 openMode) {
  const INTN own = OwnVolume();
  GUI_FILE_HANDLE *handle = nullptr;
  if (own >= 0) handle = OpenOnVolume(static_cast<UINTN>(own), name.Rest, openMode);
  if (handle == nullptr && name.ExplicitVolume) handle = OpenFileHandle(name.Rest, openMode, EFI_SECTION_DISPOSABLE);
  // The search over the other volumes needs a path without a volume prefix, so an explicit volume
  // is left out here.
  const CHAR8 *path = name.ExplicitVolume ? name.VolumePath : name.Rest;
  // Stops at the first volume that opens the file, so a lower number wins when several hold it.
  // Count is read afresh each round because OpenFileHandle refreshes the tables.
  for (UINTN i = 0; handle == nullptr && i < gGuiVolumes.FileSystems.Count && i < kSearchedVolumes; ++i) {
    // The driver's own volume was already tried first; with own at -1 nothing is skipped.
    if (static_cast<INTN>(i) == own) continue;
    handle = OpenOnVolume(i, path, openMode);
  }
  return handle;
}

}  // namespace

GUI_FILE_STREAM *FileOpen(const CHAR8 *name, UINT16 flags) {
  GUI_STREAM_NAME parsed;
  if (gBS == nullptr || EFI_ERROR(ParseGuiStreamName(name, &parsed))) return nullptr;
  if (parsed.IsFileUrl) {
    // Bit 0 asks for reading and bit 1 for writing, so flags 3 sets both modes.
    const UINT64 openMode = ((flags & 1) ? EFI_FILE_MODE_READ : 0) | ((flags & 2) ? EFI_FILE_MODE_WRITE : 0);
    GUI_FILE_HANDLE *handle = OpenVolumeStream(parsed, openMode);
    if (handle == nullptr) return nullptr;
    const UINT64 size = GetFileHandleSize(handle);
    // The stream's size field has 32 bits: 4294967295 bytes still fit, one more makes the open
    // fail instead of storing a wrapped size. Both this case and a failed allocation leave stream
    // null and share the cleanup below.
    auto *stream = size <= 0xFFFFFFFFu ? static_cast<GUI_FILE_STREAM *>(AllocZeroedPool(sizeof(GUI_FILE_STREAM))) : nullptr;
    if (stream == nullptr) {
      CloseFileHandle(handle);
      return nullptr;
    }
    stream->Mode = flags;
    stream->Size = static_cast<UINT32>(size);
    stream->Kind = GUI_FILE_STREAM_HANDLE;
    // From here the stream owns the handle, and FileClose closes it.
    stream->Handle = handle;
    return stream;
  }
  for (UINTN i = 0; i < gBuiltinFileCount; ++i) {
    // Built-in names must match whole and in the same case.
    if (strcmp(gBuiltinFileTable[i].Name, name) != 0) continue;
    auto *stream = static_cast<GUI_FILE_STREAM *>(AllocZeroedPool(sizeof(GUI_FILE_STREAM)));
    if (stream == nullptr) return nullptr;
    // Points into the table's data without copying, so FileClose frees only the stream record.
    stream->Data = gBuiltinFileTable[i].Data;
    stream->Mode = flags;
    stream->Size = gBuiltinFileTable[i].Size;
    stream->Kind = GUI_FILE_STREAM_MEMORY;
    return stream;
  }
  return nullptr;
}

// Flag 1 is read access alone.
GUI_FILE_STREAM *FileOpenRead(const CHAR8 *name) { return FileOpen(name, 1); }

UINT32 FileRead(GUI_FILE_STREAM *stream, VOID *buffer, UINT32 count) {
  if (stream == nullptr || count == 0 || buffer == nullptr) return 0;
  if (stream->Kind == GUI_FILE_STREAM_HANDLE) {
    UINT64 got = count;
    // The result cannot exceed count, so the cast loses nothing. Errors and end of file both come
    // back as 0, and callers cannot tell them apart.
    return EFI_ERROR(ReadFileHandle(stream->Handle, buffer, &got)) ? 0 : static_cast<UINT32>(got);
  }
  if (stream->Position >= stream->Size) return 0;
  const UINT32 left = stream->Size - stream->Position;
  const UINT32 n = count < left ? count : left;
  // Skips the copy when the caller passes the stream's own data at the current position, where
  // source and target would be the same bytes.
  if (buffer != stream->Data + stream->Position) memcpy(buffer, stream->Data + stream->Position, n);
  stream->Position += n;
  return n;
}

EFI_STATUS FileSeek(GUI_FILE_STREAM *stream, UINT32 offset, UINTN origin) {
  if (stream == nullptr) return EFI_INVALID_PARAMETER;
  if (stream->Kind == GUI_FILE_STREAM_HANDLE) {
    if (origin > 2) return EFI_INVALID_PARAMETER;
    return SeekFileHandle(stream->Handle, offset, origin);
  }
  // Applies to each origin, so even a seek to the end, which otherwise ignores the offset, fails
  // when the offset exceeds Size.
  if (offset > stream->Size) return EFI_INVALID_PARAMETER;
  switch (origin) {
    case 0:
      stream->Position = offset;
      return EFI_SUCCESS;
    case 1:
      // Position never exceeds Size, so the subtraction cannot wrap. With Size 100 and Position
      // 70, offset 30 reaches the end and 31 is refused.
      if (offset > stream->Size - stream->Position) return EFI_INVALID_PARAMETER;
      stream->Position += offset;
      return EFI_SUCCESS;
    case 2:
      stream->Position = stream->Size;
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

VOID FileClose(GUI_FILE_STREAM *stream) {
  if (stream == nullptr) return;
  // The handle must be closed before the stream is freed, because the stream holds the pointer to
  // it.
  if (stream->Kind == GUI_FILE_STREAM_HANDLE) CloseFileHandle(stream->Handle);
  VOID *memory = stream;
  FreePoolAndClear(&memory);
}
