// EFI_FILE_PROTOCOL of the read-only FAT reader: Open walks the path from
// the root or from an open folder, Read gives file bytes or one
// EFI_FILE_INFO per folder entry, GetInfo the file, volume and label
// records; every write is refused as on write-protected media.
#include <algorithm>
#include <cstring>

#include "driver_runtime.h"
#include "storage/fat_internal.h"
#include "storage/host_storage.h"
#include "storage/storage_internal.h"

namespace {

// Implements file handles on a read-only FAT volume. Open turns a path into a list of directory
// entries from the root and passes the last one to FatOpenEntry, which loads the cluster chain,
// and for a folder its children, then fills the function table and registers the handle with the
// volume. Read and SetPosition share one position, which counts bytes in a file and entries in a
// folder. Close and Delete both end in FatFreeFile, which removes the handle from the volume's set
// before freeing it.
FatFile *FatFileOf(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<FatFileInstance *>(This)->file; }

// Folds only a to z; other letters, accented ones included, have to match exactly.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameName(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Unpacks FAT date and time words. Date 0x5821 gives year 1980 + 44, month 1, day 1; time 0x6BD5
// gives 13:30:42.
void FatTime(uint16_t date, uint16_t time, EFI_TIME *out) {
  *out = {};
  // A date of 0 means none was recorded, so the whole result stays zero, even if the time word is
  // set.
  if (date == 0) return;
  out->Year = static_cast<UINT16>(1980 + (date >> 9));
  out->Month = static_cast<UINT8>(date >> 5 & 0x0F);
  out->Day = static_cast<UINT8>(date & 0x1F);
  out->Hour = static_cast<UINT8>(time >> 11);
  out->Minute = static_cast<UINT8>(time >> 5 & 0x3F);
  // FAT stores seconds in steps of two.
  out->Second = static_cast<UINT8>((time & 0x1F) * 2);
  out->TimeZone = EFI_UNSPECIFIED_TIMEZONE;
}

// Stores text as little-endian UTF-16 at a byte offset of the record.
void PutText(std::vector<uint8_t> *record, size_t offset, const std::u16string &text) {
  // The record must already be large enough. No terminator is written: callers size a zeroed
  // record with room for one more character.
  for (size_t i = 0; i < text.size(); ++i) {
    (*record)[offset + 2 * i] = static_cast<uint8_t>(text[i]);
    (*record)[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::vector<uint8_t> FileInfoRecord(const FatVolume *v, const FatEntry &e) {
  // The name follows the fixed part directly, with two bytes per character and room for the
  // terminator.
  std::vector<uint8_t> record(SIZE_OF_EFI_FILE_INFO + (e.name.size() + 1) * 2, 0);
  auto *info = reinterpret_cast<EFI_FILE_INFO *>(record.data());
  info->Size = record.size();
  info->FileSize = e.size;
  const uint64_t cluster = v->clusterBytes();
  // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters give 8192, and an empty file
  // gives 0.
  info->PhysicalSize = (e.size + cluster - 1) / cluster * cluster;
  FatTime(e.createDate, e.createTime, &info->CreateTime);
  // FAT keeps no time of day for the last access, so it is reported as midnight.
  FatTime(e.accessDate, 0, &info->LastAccessTime);
  FatTime(e.writeDate, e.writeTime, &info->ModificationTime);
  // Adds the read-only bit to whatever the entry has, since nothing on this volume can be written.
  info->Attribute = e.attributes | EFI_FILE_READ_ONLY;
  PutText(&record, SIZE_OF_EFI_FILE_INFO, e.name);
  return record;
}

EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName,
                       UINT64 OpenMode, UINT64) {
  if (!This || !NewHandle || !FileName) return EFI_INVALID_PARAMETER;
  FatFile *self = FatFileOf(This);
  FatVolume *v = self->volume;
  if (v->removed) return EFI_MEDIA_CHANGED;
  if (!ValidOpenMode(OpenMode)) return EFI_INVALID_PARAMETER;
  // A valid mode that asks for writing ends here; a meaningless combination was already refused
  // above.
  if (OpenMode != EFI_FILE_MODE_READ) return EFI_WRITE_PROTECTED;
  // A name relative to a plain file has no folder to start from, so only a path from the root is
  // accepted.
  if (!(self->entry.attributes & EFI_FILE_DIRECTORY) && FileName[0] != u'\\') return EFI_NOT_FOUND;

  // The path as a list of entries from the root; each component moves down
  // one folder, "." stays and ".." goes back up.
  std::vector<FatEntry> path;
  const CHAR16 *p = FileName;
  if (*p == u'\\') {
    while (*p == u'\\') ++p;
  } else {
    // The handle's ancestors plus its own entry make up the starting point. The root adds nothing,
    // so an empty list stands for the root.
    path = self->parents;
    if (!self->isRoot) path.push_back(self->entry);
  }
  while (*p) {
    std::u16string component;
    while (*p && *p != u'\\') component.push_back(*p++);
    while (*p == u'\\') ++p;
    // Nothing moves for "."; the path has to keep its current length.
    if (component.empty() || component == u".") continue;
    // Resolved from the list, not from the folder's own dot entries. From \A\B, the name ..\C goes
    // from [A, B] to [A] and then to [A, C]. Going above the root is an error.
    if (component == u"..") {
      if (path.empty()) return EFI_NOT_FOUND;
      path.pop_back();
      continue;
    }
    // Descending needs a folder, so a file in the middle of a path ends the search.
    if (!path.empty() && !(path.back().attributes & EFI_FILE_DIRECTORY)) return EFI_NOT_FOUND;
    std::vector<uint32_t> chain;
    std::vector<FatEntry> entries;
    const bool atRoot = path.empty();
    EFI_STATUS status = FatClusterChain(v, atRoot ? v->rootCluster : path.back().firstCluster, &chain);
    // On FAT12 and FAT16 the root lies in a fixed area outside the clusters, which the second
    // argument signals. On FAT32 the root is an ordinary chain.
    if (!EFI_ERROR(status)) status = FatReadDirectory(v, atRoot && v->fatBits != 32, chain, &entries);
    if (EFI_ERROR(status)) return status;
    const FatEntry *found = nullptr;
    // The loop does not stop at a match, so the last of several equal names wins.
    for (const FatEntry &e : entries)
      if (SameName(e.name, component)) found = &e;
    if (!found) return EFI_NOT_FOUND;
    // Copied, because entries is destroyed at the end of this pass.
    path.push_back(*found);
  }
  EFI_STATUS status = EFI_SUCCESS;
  FatFile *file;
  if (path.empty()) {
    // The root has no directory entry of its own, so one is made up with the fields FatOpenEntry
    // needs.
    FatEntry root;
    root.attributes = EFI_FILE_DIRECTORY;
    root.firstCluster = v->rootCluster;
    file = FatOpenEntry(v, root, true, {}, &status);
  } else {
    // Copied before the pop; what remains in path is the list of parents.
    FatEntry target = path.back();
    path.pop_back();
    file = FatOpenEntry(v, target, false, std::move(path), &status);
  }
  if (!file) return status;
  *NewHandle = &file->instance.protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  // The volume is not checked for removal, so a handle can still be closed after its drive is
  // gone.
  FatFreeFile(FatFileOf(This));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  // The handle is closed even though the file stays, so the caller must not use it after the
  // warning.
  FatFreeFile(FatFileOf(This));
  return EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!This || !BufferSize) return EFI_INVALID_PARAMETER;
  FatFile *file = FatFileOf(This);
  FatVolume *v = file->volume;
  if (v->removed) return EFI_MEDIA_CHANGED;
  if (file->entry.attributes & EFI_FILE_DIRECTORY) {
    // A size of 0 with success tells the caller that the folder has no more entries.
    if (file->position >= file->children.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    EFI_STATUS status = CopyInfoRecord(FileInfoRecord(v, file->children[file->position]), BufferSize, Buffer);
    // Advances only after a delivered record, so a call that failed for lack of space can be
    // repeated for the same entry.
    if (!EFI_ERROR(status)) ++file->position;
    return status;
  }
  // A position exactly at the end is fine and reads 0 bytes; only one beyond it fails.
  if (file->position > file->entry.size) return EFI_DEVICE_ERROR;
  uint64_t left = file->entry.size - file->position;
  size_t want = *BufferSize < left ? *BufferSize : static_cast<size_t>(left);
  if (want && !Buffer) return EFI_INVALID_PARAMETER;
  const uint32_t clusterBytes = v->clusterBytes();
  size_t done = 0;
  while (done < want) {
    uint64_t at = file->position + done;
    size_t index = static_cast<size_t>(at / clusterBytes);
    // Keeps a cluster index beyond the loaded chain from being used.
    if (index >= file->chain.size()) return EFI_VOLUME_CORRUPTED;
    uint32_t within = static_cast<uint32_t>(at % clusterBytes);
    // Stops at the cluster's end, as the next cluster may lie elsewhere. With 4096-byte clusters,
    // position 5000 and 4000 bytes wanted, it takes 3192 bytes from index 1, then 808 from index
    // 2.
    size_t chunk = clusterBytes - within < want - done ? clusterBytes - within : want - done;
    // Data clusters are numbered from 2, so cluster 2 lies right at dataOffset.
    EFI_STATUS status = FatReadBytes(v, v->dataOffset + uint64_t(file->chain[index] - 2) * clusterBytes + within,
                                     chunk, static_cast<uint8_t *>(Buffer) + done);
    if (EFI_ERROR(status)) return status;
    done += chunk;
  }
  // Reached only when every chunk was read; after an error the position and the caller's size are
  // unchanged, though the buffer may be partly filled.
  file->position += done;
  *BufferSize = done;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *) {
  if (!This || !BufferSize) return EFI_INVALID_PARAMETER;
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (!This || !Position) return EFI_INVALID_PARAMETER;
  FatFile *file = FatFileOf(This);
  // A folder's position is an entry index, not a byte offset, so it is not given out.
  if (file->entry.attributes & EFI_FILE_DIRECTORY) return EFI_UNSUPPORTED;
  *Position = file->position;
  return EFI_SUCCESS;
}

// Files may be placed past their end (reads there fail); folders only back to the start.
EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  if (!This) return EFI_INVALID_PARAMETER;
  FatFile *file = FatFileOf(This);
  if (file->entry.attributes & EFI_FILE_DIRECTORY) {
    if (Position != 0) return EFI_UNSUPPORTED;
    // Restarts the list loaded when the folder was opened; the folder is not read again.
    file->position = 0;
    return EFI_SUCCESS;
  }
  // The special end value becomes the file size, so the next read returns 0 bytes.
  file->position = Position == EFI_FILE_POSITION_END ? file->entry.size : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                          VOID *Buffer) {
  if (!This || !InformationType || !BufferSize) return EFI_INVALID_PARAMETER;
  FatFile *file = FatFileOf(This);
  FatVolume *v = file->volume;
  if (v->removed) return EFI_MEDIA_CHANGED;
  if (*InformationType == EFI_FILE_INFO_ID) return CopyInfoRecord(FileInfoRecord(v, file->entry), BufferSize, Buffer);
  if (*InformationType == EFI_FILE_SYSTEM_INFO_ID) {
    std::vector<uint8_t> record(SIZE_OF_EFI_FILE_SYSTEM_INFO + (v->label.size() + 1) * 2, 0);
    auto *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(record.data());
    info->Size = record.size();
    info->ReadOnly = TRUE;
    info->VolumeSize = v->volumeBytes;
    info->FreeSpace = FatFreeClusters(v) * v->clusterBytes();
    // The cluster is reported as the block size, the same unit PhysicalSize is rounded to.
    info->BlockSize = v->clusterBytes();
    PutText(&record, SIZE_OF_EFI_FILE_SYSTEM_INFO, v->label);
    return CopyInfoRecord(record, BufferSize, Buffer);
  }
  if (*InformationType == EFI_FILE_SYSTEM_VOLUME_LABEL_ID) {
    // This record is only the label and its terminator, with no header, so an empty label takes
    // two bytes.
    std::vector<uint8_t> record((v->label.size() + 1) * 2, 0);
    PutText(&record, 0, v->label);
    return CopyInfoRecord(record, BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *, UINTN, const VOID *) {
  return This ? EFI_WRITE_PROTECTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL *This) { return This ? EFI_ACCESS_DENIED : EFI_INVALID_PARAMETER; }

}  // namespace

// Returns a registered handle, or null with the reason in status. The caller passes the parents so
// that Open can later resolve relative names from this handle.
FatFile *FatOpenEntry(FatVolume *v, const FatEntry &entry, bool root, std::vector<FatEntry> parents,
                      EFI_STATUS *status) {
  auto *file = new FatFile();
  file->volume = v;
  file->entry = entry;
  file->isRoot = root;
  file->parents = std::move(parents);
  *status = FatClusterChain(v, root ? v->rootCluster : entry.firstCluster, &file->chain);
  // A folder's entries are loaded once here, and Read serves them from this list.
  if (!EFI_ERROR(*status) && (entry.attributes & EFI_FILE_DIRECTORY))
    *status = FatReadDirectory(v, root && v->fatBits != 32, file->chain, &file->children);
  // The chain must cover the recorded size: three 4096-byte clusters hold a 10000-byte file, two
  // do not. A longer chain is accepted.
  if (!EFI_ERROR(*status) && !(entry.attributes & EFI_FILE_DIRECTORY) &&
      uint64_t(file->chain.size()) * v->clusterBytes() < entry.size)
    *status = EFI_VOLUME_CORRUPTED;
  // The handle is not yet in openFiles at this point, so a plain delete is enough.
  if (EFI_ERROR(*status)) {
    delete file;
    return nullptr;
  }
  EFI_FILE_PROTOCOL &p = file->instance.protocol;
  p.Revision = EFI_FILE_PROTOCOL_REVISION;
  p.Open = Open;
  p.Close = Close;
  p.Delete = Delete;
  p.Read = Read;
  p.Write = Write;
  p.GetPosition = GetPosition;
  p.SetPosition = SetPosition;
  p.GetInfo = GetInfo;
  p.SetInfo = SetInfo;
  p.Flush = Flush;
  // FatFileOf follows this pointer from the protocol back to the file, so it must be set before
  // the handle is given out.
  file->instance.file = file;
  v->openFiles.insert(file);
  return file;
}

void FatFreeFile(FatFile *file) {
  // Has to come first, because it reads the volume pointer out of the file. The volume must still
  // exist at this point.
  file->volume->openFiles.erase(file);
  delete file;
}
