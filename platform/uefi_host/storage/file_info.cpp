// GetInfo, SetInfo and Flush of the folder-drive file protocol: file info,
// file system info and the volume label.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "storage/storage_internal.h"

namespace {

// Translates between host file metadata and EFI information records for folder drives. A get
// builds a byte record, from stat data through BuildFileInfo or from the drive's label and
// capacity, and CopyInfoRecord settles the buffer size and copies it. A set validates the caller's
// record first; SetFileInfo then applies name, size, mode and times to the host file, while a new
// label is stored in the drive record. Times are treated as UTC in both directions.
void ToEfiTime(time_t seconds, long nanoseconds, EFI_TIME *out) {
  struct tm utc;
  gmtime_r(&seconds, &utc);
  *out = {};
  out->Year = static_cast<UINT16>(utc.tm_year + 1900);
  out->Month = static_cast<UINT8>(utc.tm_mon + 1);
  out->Day = static_cast<UINT8>(utc.tm_mday);
  out->Hour = static_cast<UINT8>(utc.tm_hour);
  out->Minute = static_cast<UINT8>(utc.tm_min);
  // A leap second can arrive as 60, but EFI_TIME seconds stop at 59.
  out->Second = static_cast<UINT8>(utc.tm_sec > 59 ? 59 : utc.tm_sec);
  out->Nanosecond = static_cast<UINT32>(nanoseconds);
  out->TimeZone = EFI_UNSPECIFIED_TIMEZONE;
}

// Host seconds of an EFI_TIME taken as UTC; false for fields out of range.
bool FromEfiTime(const EFI_TIME &t, struct timespec *out) {
  // The 1970 floor keeps the resulting seconds from being negative. The time zone field is not
  // looked at.
  if (t.Year < 1970 || t.Year > 9999 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour > 23 ||
      t.Minute > 59 || t.Second > 59 || t.Nanosecond > 999999999)
    return false;
  struct tm utc = {};
  utc.tm_year = t.Year - 1900;
  utc.tm_mon = t.Month - 1;
  utc.tm_mday = t.Day;
  utc.tm_hour = t.Hour;
  utc.tm_min = t.Minute;
  utc.tm_sec = t.Second;
  // timegm takes the fields as UTC, where mktime would apply the host's time zone.
  out->tv_sec = timegm(&utc);
  out->tv_nsec = t.Nanosecond;
  return true;
}

// An all-zero time in EFI_FILE_INFO means "leave unchanged". SetFileInfo asks this before
// FromEfiTime, which would refuse the year 0.
bool IsZeroTime(const EFI_TIME &t) {
  static const EFI_TIME kZero = {};
  return memcmp(&t, &kZero, sizeof(t)) == 0;
}

// The root has an empty path and so an empty name.
std::u16string CurrentName(const HostFile *file) {
  return file->path.empty() ? std::u16string() : Utf8ToUtf16(file->path.back());
}

// Length of a name inside maxBytes of a record, or -1 when its terminator is missing.
long TerminatedLength(const CHAR16 *name, UINTN maxBytes) {
  // Counts whole CHAR16 units, so an odd last byte is ignored: 7 bytes give 3 units.
  for (UINTN i = 0; i < maxBytes / 2; ++i)
    if (name[i] == 0) return static_cast<long>(i);
  return -1;
}

// Applies an EFI_FILE_INFO: rename, size, read-only attribute, times.
EFI_STATUS SetFileInfo(HostFile *file, UINTN BufferSize, const EFI_FILE_INFO *info) {
  // BufferSize is tested before info->Size is read, and the lower limit on Size keeps the
  // subtraction below from wrapping.
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || info->Size > BufferSize ||
      info->Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16))
    return EFI_BAD_BUFFER_SIZE;
  long nameLength = TerminatedLength(info->FileName, info->Size - SIZE_OF_EFI_FILE_INFO);
  if (nameLength < 0) return EFI_BAD_BUFFER_SIZE;
  if (info->Attribute & ~EFI_FILE_VALID_ATTR) return EFI_INVALID_PARAMETER;
  if (file->drive->options.readOnly) return EFI_WRITE_PROTECTED;
  // The root cannot be changed. Past this point path has at least one component, which the parent
  // path below depends on.
  if (file->path.empty() || !file->writable) return EFI_ACCESS_DENIED;
  // The directory bit must match the object, since a file cannot be turned into a folder or back.
  if (((info->Attribute & EFI_FILE_DIRECTORY) != 0) != file->isDirectory) return EFI_ACCESS_DENIED;
  // Index 0 is the access time and 1 the modification time, as utimensat expects; UTIME_OMIT
  // leaves a time alone. Both are converted before the rename, so a bad time is refused with
  // nothing changed.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (!IsZeroTime(info->LastAccessTime) && !FromEfiTime(info->LastAccessTime, &times[0]))
    return EFI_INVALID_PARAMETER;
  if (!IsZeroTime(info->ModificationTime) && !FromEfiTime(info->ModificationTime, &times[1]))
    return EFI_INVALID_PARAMETER;

  std::u16string newName(info->FileName, static_cast<size_t>(nameLength));
  // A different name means a rename. It is resolved from the parent folder, so a name with a path
  // in it can also move the file.
  if (newName != CurrentName(file)) {
    std::vector<std::string> parent(file->path.begin(), file->path.end() - 1);
    std::vector<std::string> components;
    std::string hostPath;
    bool exists = false;
    EFI_STATUS status = ResolveDrivePath(*file->drive, parent, newName.c_str(), &components, &hostPath, &exists);
    if (EFI_ERROR(status)) return status;
    if (components.empty()) return EFI_ACCESS_DENIED;
    // rename would silently replace an existing target. A name that resolves to this same file is
    // let through.
    if (exists && hostPath != file->hostPath) return EFI_ACCESS_DENIED;
    if (rename(file->hostPath.c_str(), hostPath.c_str()) != 0) return EFI_ACCESS_DENIED;
    // The record follows the rename at once, because chmod and utimensat below go by hostPath.
    file->path = std::move(components);
    file->hostPath = std::move(hostPath);
  }
  if (!file->isDirectory) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return EFI_DEVICE_ERROR;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (info->FileSize != size) {
      // Only growth counts against the capacity: going from 1000 to 5000 bytes asks for 4000 more.
      // Shrinking works even on a full drive.
      if (info->FileSize > size &&
          FolderBytesUsed(*file->drive) + (info->FileSize - size) > file->drive->options.capacity)
        return EFI_VOLUME_FULL;
      if (ftruncate(file->fd, static_cast<off_t>(info->FileSize)) != 0) return EFI_DEVICE_ERROR;
    }
    // The read-only attribute is kept as a missing owner write bit, which BuildFileInfo reads
    // back.
    mode_t mode = (info->Attribute & EFI_FILE_READ_ONLY) ? 0444 : 0644;
    if (chmod(file->hostPath.c_str(), mode) != 0) return EFI_DEVICE_ERROR;
  }
  // Times are set last, since a size change by ftruncate would update the modification time again.
  if (utimensat(AT_FDCWD, file->hostPath.c_str(), times, 0) != 0) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

}  // namespace

// A short buffer gets the needed size back before Buffer is looked at, so a caller can ask for the
// size with 0 and a null Buffer.
EFI_STATUS CopyInfoRecord(const std::vector<uint8_t> &record, UINTN *BufferSize, VOID *Buffer) {
  if (*BufferSize < record.size()) {
    *BufferSize = record.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Buffer) return EFI_INVALID_PARAMETER;
  memcpy(Buffer, record.data(), record.size());
  *BufferSize = record.size();
  return EFI_SUCCESS;
}

// Write without read, or create without both, is refused.
bool ValidOpenMode(UINT64 mode) {
  const UINT64 rw = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  return mode == EFI_FILE_MODE_READ || mode == rw || mode == (rw | EFI_FILE_MODE_CREATE);
}

// The EFI_FILE_INFO record of hostPath (stat follows a symlink already found
// inside the root); empty when the path cannot be read.
std::vector<uint8_t> BuildFileInfo(const std::string &hostPath, const std::u16string &name) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return {};
  // Room for the header, the name and its terminator, all zeroed at first.
  std::vector<uint8_t> record(SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(CHAR16), 0);
  EFI_FILE_INFO *info = reinterpret_cast<EFI_FILE_INFO *>(record.data());
  info->Size = record.size();
  bool isDirectory = S_ISDIR(st.st_mode);
  info->FileSize = isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  // Rounded up to 4096-byte units: 5000 bytes give 8192, and 0 stays 0.
  info->PhysicalSize = (info->FileSize + 4095) / 4096 * 4096;
  // struct stat has no creation time, so the modification time stands in for it.
  ToEfiTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, &info->CreateTime);
  ToEfiTime(st.st_atim.tv_sec, st.st_atim.tv_nsec, &info->LastAccessTime);
  ToEfiTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, &info->ModificationTime);
  info->Attribute = isDirectory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE;
  if (!isDirectory && !(st.st_mode & S_IWUSR)) info->Attribute |= EFI_FILE_READ_ONLY;
  memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(CHAR16));
  return record;
}

// Builds the complete record for the requested type first, then leaves the size check and the copy
// to CopyInfoRecord.
EFI_STATUS EFIAPI HostFileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                                  VOID *Buffer) {
  if (!This || !InformationType || !BufferSize) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  HostDrive *drive = file->drive;
  if (drive->removed) return EFI_MEDIA_CHANGED;
  std::vector<uint8_t> record;
  if (*InformationType == EFI_FILE_INFO_ID) {
    record = BuildFileInfo(file->hostPath, CurrentName(file));
    if (record.empty()) return EFI_DEVICE_ERROR;
  } else if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) {
    record.assign(SIZE_OF_EFI_FILE_SYSTEM_INFO + (drive->label.size() + 1) * sizeof(CHAR16), 0);
    EFI_FILE_SYSTEM_INFO *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(record.data());
    info->Size = record.size();
    info->ReadOnly = drive->options.readOnly ? TRUE : FALSE;
    info->VolumeSize = drive->options.capacity;
    uint64_t used = FolderBytesUsed(*drive);
    // Use at or above the capacity reports 0, since the unsigned subtraction would otherwise wrap.
    info->FreeSpace = used >= drive->options.capacity ? 0 : drive->options.capacity - used;
    info->BlockSize = drive->options.blockSize;
    memcpy(info->VolumeLabel, drive->label.c_str(), (drive->label.size() + 1) * sizeof(CHAR16));
  } else if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) {
    // This type is the bare string with its terminator and no header, so "ABC" takes 8 bytes.
    const uint8_t *label = reinterpret_cast<const uint8_t *>(drive->label.c_str());
    record.assign(label, label + (drive->label.size() + 1) * sizeof(CHAR16));
  } else {
    return EFI_UNSUPPORTED;
  }
  return CopyInfoRecord(record, BufferSize, Buffer);
}

// File info goes to SetFileInfo. The two label types are reduced to a pointer and a byte count,
// then share one check; of a file system info record only the label is applied.
EFI_STATUS EFIAPI HostFileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
                                  const VOID *Buffer) {
  if (!This || !InformationType || !Buffer) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  HostDrive *drive = file->drive;
  if (drive->removed) return EFI_MEDIA_CHANGED;
  if (*InformationType == EFI_FILE_INFO_ID) return SetFileInfo(file, BufferSize, static_cast<const EFI_FILE_INFO *>(Buffer));
  const CHAR16 *label = nullptr;
  UINTN labelBytes = 0;
  if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) {
    if (BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
    label = static_cast<const EFI_FILE_SYSTEM_INFO *>(Buffer)->VolumeLabel;
    // The terminator must lie within what the caller passed after the header, so the search is
    // limited to those bytes.
    labelBytes = BufferSize - SIZE_OF_EFI_FILE_SYSTEM_INFO;
  } else if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) {
    if (BufferSize < sizeof(CHAR16)) return EFI_BAD_BUFFER_SIZE;
    label = static_cast<const CHAR16 *>(Buffer);
    labelBytes = BufferSize;
  } else {
    return EFI_UNSUPPORTED;
  }
  long length = TerminatedLength(label, labelBytes);
  if (length < 0) return EFI_BAD_BUFFER_SIZE;
  if (drive->options.readOnly) return EFI_WRITE_PROTECTED;
  drive->label.assign(label, static_cast<size_t>(length));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostFileFlush(EFI_FILE_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  if (file->drive->removed) return EFI_MEDIA_CHANGED;
  // Folders have no data to flush and succeed even on a read-only drive, because this test comes
  // first.
  if (file->isDirectory) return EFI_SUCCESS;
  if (file->drive->options.readOnly) return EFI_WRITE_PROTECTED;
  if (!file->writable) return EFI_ACCESS_DENIED;
  return fsync(file->fd) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
