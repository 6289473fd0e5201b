// EFI_FILE_PROTOCOL over a folder drive: Open, Close, Delete, Read, Write,
// GetPosition and SetPosition. Directory handles read one EFI_FILE_INFO per call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "driver_runtime.h"
#include "storage/storage_internal.h"

namespace {

// Refreshes a directory snapshot; below the root "." and ".." come first, as on FAT.
void SnapshotDirectory(HostFile *file) {
  // Read steps through this fixed list with nextEntry, so changes in the host folder do not shift
  // a listing in progress.
  file->entries.clear();
  if (!file->path.empty()) {
    file->entries.push_back(".");
    file->entries.push_back("..");
  }
  std::vector<std::string> names = ListDirectory(*file->drive, file->hostPath);
  file->entries.insert(file->entries.end(), names.begin(), names.end());
  file->nextEntry = 0;
}

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes);
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer);
EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position);

// Opens, or with EFI_FILE_MODE_CREATE creates, a file or folder below This
// (or below the root for names starting with '\').
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes) {
  if (!This || !NewHandle || !FileName) return EFI_INVALID_PARAMETER;
  HostFile *self = FileOf(This);
  HostDrive *drive = self->drive;
  if (drive->removed) return EFI_MEDIA_CHANGED;
  if (!ValidOpenMode(OpenMode)) return EFI_INVALID_PARAMETER;
  bool create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  bool write = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  // Attributes matter only when creating; for a plain open they are ignored, even if invalid.
  if (create && (Attributes & ~EFI_FILE_VALID_ATTR)) return EFI_INVALID_PARAMETER;
  if (write && drive->options.readOnly) return EFI_WRITE_PROTECTED;
  // A file has nothing below it, so a relative name cannot be found. A name starting with '\' is
  // resolved from the root and works from any handle.
  if (!self->isDirectory && FileName[0] != u'\\') return EFI_NOT_FOUND;

  std::vector<std::string> components;
  std::string hostPath;
  bool exists = false;
  // A missing target is not an error here: exists comes back false, and the create flag decides
  // what happens.
  EFI_STATUS status = ResolveDrivePath(*drive, self->path, FileName, &components, &hostPath, &exists);
  if (EFI_ERROR(status)) return status;
  if (!exists) {
    if (!create) return EFI_NOT_FOUND;
    // Lets a drive refuse every new file or folder before the host is touched, while existing ones
    // still open.
    if (drive->options.failCreate) return EFI_ACCESS_DENIED;
    if (Attributes & EFI_FILE_DIRECTORY) {
      if (mkdir(hostPath.c_str(), 0755) != 0) return EFI_ACCESS_DENIED;
    } else {
      mode_t mode = (Attributes & EFI_FILE_READ_ONLY) ? 0444 : 0644;
      // O_EXCL and O_NOFOLLOW make this fail if anything, even a symlink, has appeared at the path
      // since it was resolved. The descriptor is closed at once because NewHostFile opens its own.
      int fd = open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) return EFI_ACCESS_DENIED;
      close(fd);
    }
  } else if (write) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return EFI_NOT_FOUND;
    // Checked from the mode bits because open alone would let a privileged process write to a
    // read-only file. Folders are not held to it.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return EFI_ACCESS_DENIED;
  }
  HostFile *file = NewHostFile(drive, std::move(components), std::move(hostPath), write, &status);
  if (!file) return status;
  *NewHandle = &file->instance.protocol;
  return EFI_SUCCESS;
}

// There is no check for a removed drive, so handles left open can still be closed. The record is
// freed, and This must not be used afterwards.
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  FreeHostFile(FileOf(This));
  return EFI_SUCCESS;
}

// Deletes and closes; anything that cannot be deleted (the root, a handle
// opened read-only, a non-empty folder) is closed with EFI_WARN_DELETE_FAILURE.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  bool deleted = false;
  if (!file->drive->removed && !file->path.empty() && file->writable && !file->drive->options.readOnly) {
    if (file->fd >= 0) {
      close(file->fd);
      // Marks the descriptor as closed so that FreeHostFile does not close the same number again,
      // which might by then belong to another file.
      file->fd = -1;
    }
    deleted = (file->isDirectory ? rmdir(file->hostPath.c_str()) : unlink(file->hostPath.c_str())) == 0;
  }
  FreeHostFile(file);
  return deleted ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

// A folder returns its next snapshot entry as one EFI_FILE_INFO, a file the bytes at its position.
// Both report the end as success with *BufferSize set to 0.
EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!This || !BufferSize) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  if (file->drive->removed) return EFI_MEDIA_CHANGED;
  if (file->isDirectory) {
    while (file->nextEntry < file->entries.size()) {
      const std::string &name = file->entries[file->nextEntry];
      std::string path = file->hostPath;
      // Only folders below the root list "..", so path has a last component to drop here.
      if (name == "..")
        path = JoinHostPath(file->drive->root, std::vector<std::string>(file->path.begin(), file->path.end() - 1));
      else if (name != ".")
        path += "/" + name;
      // The names come from the snapshot, but size, times and attributes are read now and are
      // current.
      std::vector<uint8_t> info = BuildFileInfo(path, Utf8ToUtf16(name));
      if (info.empty()) {  // vanished since the snapshot
        file->nextEntry++;
        continue;
      }
      if (*BufferSize < info.size()) {
        *BufferSize = info.size();
        // nextEntry has not moved, so a retry with a larger buffer gets the same entry.
        return EFI_BUFFER_TOO_SMALL;
      }
      if (!Buffer) return EFI_INVALID_PARAMETER;
      memcpy(Buffer, info.data(), info.size());
      *BufferSize = info.size();
      file->nextEntry++;
      return EFI_SUCCESS;
    }
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  if (*BufferSize != 0 && !Buffer) return EFI_INVALID_PARAMETER;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return EFI_DEVICE_ERROR;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // SetPosition accepts offsets past the end, and reading there is an error; exactly at the end, 0
  // bytes are read. The test also keeps the subtraction below from wrapping.
  if (file->position > size) return EFI_DEVICE_ERROR;
  UINTN want = *BufferSize;
  // With 1000 bytes in the file and the position at 900, a request for 300 is cut to 100.
  if (want > size - file->position) want = size - file->position;
  UINTN done = 0;
  while (done < want) {
    // pread takes its offset explicitly, so file->position is the only cursor. The loop is needed
    // because one call may return fewer bytes than asked.
    ssize_t n = pread(file->fd, static_cast<uint8_t *>(Buffer) + done, want - done,
                      static_cast<off_t>(file->position + done));
    // The position is left alone on failure, so the same read can be tried again.
    if (n < 0) return EFI_DEVICE_ERROR;
    // The file shrank after fstat; what was read so far is returned as a short read.
    if (n == 0) break;
    done += static_cast<UINTN>(n);
  }
  file->position += done;
  *BufferSize = done;
  return EFI_SUCCESS;
}

// Writes at the position, growing the file (with zeros over any gap) within
// the drive's capacity.
EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer) {
  if (!This || !BufferSize) return EFI_INVALID_PARAMETER;
  if (*BufferSize != 0 && !Buffer) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  if (file->drive->removed) return EFI_MEDIA_CHANGED;
  if (file->isDirectory) return EFI_UNSUPPORTED;
  if (file->drive->options.readOnly) return EFI_WRITE_PROTECTED;
  if (!file->writable) return EFI_ACCESS_DENIED;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return EFI_DEVICE_ERROR;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t end = file->position + *BufferSize;
  // The sum wrapped around 64 bits, so the requested range cannot exist.
  if (end < file->position) return EFI_INVALID_PARAMETER;
  // Only growth counts: writing 300 bytes at position 900 of a 1000-byte file needs 200 more. A
  // gap beyond the old end is charged as well, since end is measured from the old size.
  if (end > size && FolderBytesUsed(*file->drive) + (end - size) > file->drive->options.capacity) {
    *BufferSize = 0;
    return EFI_VOLUME_FULL;
  }
  UINTN done = 0;
  while (done < *BufferSize) {
    ssize_t n = pwrite(file->fd, static_cast<const uint8_t *>(Buffer) + done, *BufferSize - done,
                       static_cast<off_t>(file->position + done));
    // A result of 0 is treated as failure, or the loop might never finish. The caller learns how
    // many bytes were written, and the position moves past them.
    if (n <= 0) {
      *BufferSize = done;
      file->position += done;
      return EFI_DEVICE_ERROR;
    }
    done += static_cast<UINTN>(n);
  }
  // Here done equals *BufferSize, so the count the caller passed in is already the right answer.
  file->position = end;
  return EFI_SUCCESS;
}

// A folder's place in its listing is an entry index rather than a byte offset, so it is not
// reported.
EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (!This || !Position) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  if (file->drive->removed) return EFI_MEDIA_CHANGED;
  if (file->isDirectory) return EFI_UNSUPPORTED;
  *Position = file->position;
  return EFI_SUCCESS;
}

// Files: any position, EFI_FILE_POSITION_END for the end. Folders: only 0,
// which restarts the listing.
EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  if (!This) return EFI_INVALID_PARAMETER;
  HostFile *file = FileOf(This);
  if (file->drive->removed) return EFI_MEDIA_CHANGED;
  if (file->isDirectory) {
    if (Position != 0) return EFI_UNSUPPORTED;
    // Restarting takes a new snapshot, so entries added or removed since the last one show up.
    SnapshotDirectory(file);
    return EFI_SUCCESS;
  }
  // The end marker is a special value, so it is replaced by the current size; the next write then
  // appends.
  if (Position == EFI_FILE_POSITION_END) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return EFI_DEVICE_ERROR;
    Position = static_cast<uint64_t>(st.st_size);
  }
  // Offsets past the end are kept as they are: FileRead refuses them, and FileWrite grows the file
  // from there.
  file->position = Position;
  return EFI_SUCCESS;
}

}  // namespace

// Opens the host object behind a resolved path and wraps it in a file record
// that the drive tracks until Close.
HostFile *NewHostFile(HostDrive *drive, std::vector<std::string> components, std::string hostPath, bool writable,
                      EFI_STATUS *status) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) {
    *status = EFI_NOT_FOUND;
    return nullptr;
  }
  HostFile *file = new HostFile();
  file->drive = drive;
  file->path = std::move(components);
  file->hostPath = std::move(hostPath);
  file->writable = writable;
  file->isDirectory = S_ISDIR(st.st_mode);
  if (file->isDirectory) {
    // Needs drive, path and hostPath, so these are filled in first.
    SnapshotDirectory(file);
  } else {
    file->fd = open(file->hostPath.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (file->fd < 0) {
      // The record is not in openFiles yet, so a plain delete is enough.
      delete file;
      *status = EFI_ACCESS_DENIED;
      return nullptr;
    }
  }
  // Callers hold only the address of instance.protocol; the pointer stored beside it leads back to
  // the record.
  file->instance.file = file;
  file->instance.protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  file->instance.protocol.Open = FileOpen;
  file->instance.protocol.Close = FileClose;
  file->instance.protocol.Delete = FileDelete;
  file->instance.protocol.Read = FileRead;
  file->instance.protocol.Write = FileWrite;
  file->instance.protocol.GetPosition = FileGetPosition;
  file->instance.protocol.SetPosition = FileSetPosition;
  file->instance.protocol.GetInfo = HostFileGetInfo;
  file->instance.protocol.SetInfo = HostFileSetInfo;
  file->instance.protocol.Flush = HostFileFlush;
  // Tracked only once complete; FreeHostFile takes it out again.
  drive->openFiles.insert(file);
  *status = EFI_SUCCESS;
  return file;
}

// A negative descriptor means there is nothing to close, as after FileDelete. The drive must still
// exist, because the record is removed from its openFiles before being freed.
void FreeHostFile(HostFile *file) {
  if (file->fd >= 0) close(file->fd);
  file->drive->openFiles.erase(file);
  delete file;
}

// The memory comes from the boot services pool, so it is released with FreePool and not free or
// delete. Returns null when gBS is not set or the allocation fails.
void *HostPoolAlloc(size_t size) {
  void *memory = nullptr;
  if (!gBS || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, size, &memory))) return nullptr;
  return memory;
}
