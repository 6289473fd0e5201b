// Adding files to the DXE volume of a firmware image (see image_insert.h).
// The image reader finds the way to the volume; the bytes on that way (the
// guided section, its file, the outer volume) are then rebuilt here from
// their own headers, each size checked before it is used.
#include "image_insert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ffs_file.h"
#include "fv_reader.h"
#include "lzma_encode.h"
#include "uefi/pi_firmware_volume.h"

namespace fvbuild {
namespace {

// Adds firmware files to the volume that holds the DXE core and makes every structure around it
// agree again. InsertFiles checks the files, parses the image and picks the volume; a top-level
// one is changed in place in the output copy. A volume inside an LZMA section is changed in a copy
// of the decoded data, which is then encoded, wrapped in its section and file, and put back in the
// outer volume. Volume checksums are set after the contents change, and the result is parsed once
// more before it counts as done.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }
uint32_t Le32(const uint8_t *p) { return Le24(p) | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t *p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
void PutLe(uint8_t *p, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
// The alignment must be a power of two, as the mask depends on it: 0x25 aligned to 8 is 0x2C with
// its low three bits cleared, 0x28.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

std::string Hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Where the DXE volume is: a top-level volume, or a volume image inside an
// LZMA section of a file of a top-level volume.
struct Target {
  // These pointers lead into the parsed fv::Image and are good only as long as it lives unchanged.
  // When the DXE volume is a top-level one, outer and volume are the same and the three between
  // them stay null; InsertFiles tells the cases apart by lzma.
  const fv::Volume *outer = nullptr;   // top-level volume
  const fv::File *file = nullptr;      // the file holding the LZMA section (nested case)
  const fv::Section *lzma = nullptr;
  const fv::Section *volumeSection = nullptr;
  const fv::Volume *volume = nullptr;  // the DXE volume itself
};

bool HoldsDxeCore(const fv::Volume &volume) {
  for (const fv::File &file : volume.files) {
    if (file.type == EFI_FV_FILETYPE_DXE_CORE) return true;
  }
  return false;
}

// Takes the first match in image order. For each top-level volume its own files are looked at
// before the LZMA sections inside them, and in a volume-image section only the first volume
// counts.
bool FindTarget(const fv::Image &image, Target *target) {
  for (const fv::Volume &outer : image.volumes) {
    if (HoldsDxeCore(outer)) {
      *target = {&outer, nullptr, nullptr, nullptr, &outer};
      return true;
    }
    for (const fv::File &file : outer.files) {
      for (const fv::Section &section : file.sections) {
        if (section.type != EFI_SECTION_GUID_DEFINED || !(section.guid == EFI_LZMA_CUSTOM_DECOMPRESS_GUID)) continue;
        for (const fv::Section &child : section.children) {
          if (child.type != EFI_SECTION_FIRMWARE_VOLUME_IMAGE || child.volumes.empty()) continue;
          if (HoldsDxeCore(child.volumes[0])) {
            *target = {&outer, &file, &section, &child, &child.volumes[0]};
            return true;
          }
        }
      }
    }
  }
  return false;
}

// A file's whole size from its header.
uint64_t FileSize(const uint8_t *header) {
  // For a large file the 3-byte size is not used; the 8-byte field behind the small header holds
  // the size.
  if (header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) {
    return Le64(header + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize));
  }
  return Le24(header + offsetof(EFI_FFS_FILE_HEADER, Size));
}

// A section's whole size from its header.
uint64_t SectionSize(const uint8_t *header) {
  uint32_t size = Le24(header);
  // The extended size stands right after the 4-byte small header, hence the offset 4.
  return size == EFI_SECTION_SIZE_EXTENDED ? Le32(header + 4) : size;
}

// The volume's layout as its header gives it (the reader checked the header).
struct VolumeLayout {
  uint64_t firstFile = 0;
  uint64_t usedSizeEntry = 0;  // offset of an extended-header used-size value, 0 for none
  uint8_t erased = 0xFF;
};

VolumeLayout LayoutOf(const uint8_t *volume) {
  VolumeLayout layout;
  EFI_FIRMWARE_VOLUME_HEADER header;
  memcpy(&header, volume, sizeof header);
  // The erased byte is what free space is made of: 0xFF for polarity 1, 0x00 for polarity 0. The
  // scans for free space, the fills and the state bytes depend on it.
  layout.erased = (header.Attributes & EFI_FVB2_ERASE_POLARITY) ? 0xFF : 0x00;
  layout.firstFile = AlignUp(header.HeaderLength, 8);
  if (header.ExtHeaderOffset != 0) {
    uint32_t extSize = Le32(volume + header.ExtHeaderOffset + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
    // Entries follow the extended header directly, each starting with a 2-byte size and a 2-byte
    // type; the used-size value comes after those four bytes.
    for (uint64_t e = sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER); e + sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) <= extSize;) {
      const uint8_t *entry = volume + header.ExtHeaderOffset + e;
      uint16_t entrySize = Le16(entry);
      // An entry shorter than its own header ends the walk; with a size of 0 the loop would never
      // move on.
      if (entrySize < sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY)) break;
      if (Le16(entry + 2) == EFI_FV_EXT_TYPE_USED_SIZE_TYPE && entrySize >= 8) {
        layout.usedSizeEntry = header.ExtHeaderOffset + e + 4;
      }
      e += entrySize;
    }
    // With an extended header the files start after it: at offset 0x60 with a size of 0x14 it ends
    // at 0x74, so the first file is at 0x78.
    layout.firstFile = AlignUp(header.ExtHeaderOffset + static_cast<uint64_t>(extSize), 8);
  }
  return layout;
}

// The offset after the last file of the volume (8-aligned): where its free
// space starts. Every file header on the way is one the reader accepted.
uint64_t FreeSpaceStart(const uint8_t *volume, uint64_t length, const VolumeLayout &layout) {
  uint64_t pos = layout.firstFile;
  while (pos + sizeof(EFI_FFS_FILE_HEADER) <= length) {
    bool free = true;
    // A header made up only of erased bytes means that no file starts here.
    for (size_t i = 0; i < sizeof(EFI_FFS_FILE_HEADER) && free; ++i) free = volume[pos + i] == layout.erased;
    if (free) break;
    uint64_t size = FileSize(volume + pos);
    // Raising a too small size to that of a header makes sure that each round moves forward.
    if (size < sizeof(EFI_FFS_FILE_HEADER)) size = sizeof(EFI_FFS_FILE_HEADER);
    pos = AlignUp(pos + size, 8);
  }
  // Rounding up can carry the position past the end of the volume, so it is cut to the length;
  // callers subtract it from the length.
  return pos < length ? pos : length;
}

bool AllErased(const uint8_t *bytes, uint64_t from, uint64_t to, uint8_t erased) {
  for (uint64_t i = from; i < to; ++i) {
    if (bytes[i] != erased) return false;
  }
  return true;
}

// Puts the files into the volume's free space, after its last file.
bool AddToVolume(uint8_t *volume, uint64_t length, const std::vector<Bytes> &files,
                 const std::vector<EFI_GUID> &names, InsertReport *report, std::string *why) {
  // The layout and the free space are taken from the volume before a byte of it changes.
  VolumeLayout layout = LayoutOf(volume);
  uint64_t free = FreeSpaceStart(volume, length, layout);
  if (!AllErased(volume, free, length, layout.erased)) {
    *why = "the DXE volume holds data after its last file (at " + Hex(free) + ")";
    return false;
  }
  // Walks the files with the same steps as FreeSpaceStart, so that it lands on the same headers.
  // The names are compared before the copying starts, and a duplicate therefore leaves the volume
  // as it was.
  for (uint64_t pos = layout.firstFile; pos < free;) {
    EFI_GUID existing;
    memcpy(&existing, volume + pos, sizeof existing);
    for (const EFI_GUID &name : names) {
      if (existing == name) {
        *why = "the DXE volume already holds a file " + fv::GuidToString(name);
        return false;
      }
    }
    uint64_t size = FileSize(volume + pos);
    pos = AlignUp(pos + (size < sizeof(EFI_FFS_FILE_HEADER) ? sizeof(EFI_FFS_FILE_HEADER) : size), 8);
  }
  report->freeBefore = length - free;
  uint64_t at = free;
  for (size_t i = 0; i < files.size(); ++i) {
    // Offsets count from the start of the volume, and files start at multiples of 8. The bytes
    // skipped here keep their erased value.
    at = AlignUp(at, 8);
    // The size comes from the header and not from the vector, which may carry up to 7 bytes of
    // padding: of a 0x28-byte input that states 0x25, only 0x25 bytes are copied.
    uint64_t size = FileSize(files[i].data());
    // The first test guards the subtraction in the second, which would wrap if rounding had moved
    // past the end.
    if (at > length || size > length - at) {
      *why = "file " + fv::GuidToString(names[i]) + " (" + Hex(size) + " bytes) does not fit the DXE volume (" +
             Hex(at < length ? length - at : 0) + " bytes free)";
      return false;
    }
    memcpy(volume + at, files[i].data(), size);
    // The input's state byte may be written for the other polarity, so it is set again for this
    // volume. The header checksum leaves it out and stays right.
    SetFileState(volume + at, layout.erased == 0xFF);
    at += size;
  }
  // With a length of 0x200, free space from 0x100 and one file of 0x25 bytes, the data ends at
  // 0x125, the next file could start at 0x128, and 0xD8 bytes are left.
  uint64_t end = AlignUp(at, 8) < length ? AlignUp(at, 8) : length;
  report->freeAfter = length - end;
  // The used size is the unrounded end of the last file, 0x125 in that case.
  if (layout.usedSizeEntry != 0) PutLe(volume + layout.usedSizeEntry, at, 4);
  return true;
}

// The rebuilt guided section: the original header's GUID, attributes and
// extra header bytes around the new data.
Bytes RebuildGuidedSection(const uint8_t *original, const Bytes &data) {
  // The original may have either header form, and the new one is chosen by the new size, so the
  // two header lengths are kept apart throughout. The 20 bytes after the header are the GUID, the
  // 2-byte data offset and the 2-byte attributes.
  uint32_t small = Le24(original);
  uint64_t headerSize = small == EFI_SECTION_SIZE_EXTENDED ? 8 : 4;
  uint16_t dataOffset = Le16(original + headerSize + 16);
  // Whatever lies between those 20 bytes and the data offset belongs to the section's GUID and is
  // carried over unread.
  Bytes extra(original + headerSize + 20, original + dataOffset);
  uint64_t body = 20 + extra.size() + data.size();
  bool large = body + 4 >= EFI_SECTION_SIZE_EXTENDED;
  uint64_t newHeader = large ? 8 : 4;
  Bytes section(newHeader + body);
  if (large) {
    PutLe(section.data(), EFI_SECTION_SIZE_EXTENDED, 3);
    PutLe(section.data() + 4, section.size(), 4);
  } else {
    PutLe(section.data(), section.size(), 3);
  }
  section[3] = EFI_SECTION_GUID_DEFINED;
  memcpy(section.data() + newHeader, original + headerSize, 16);
  // The data offset counts from the start of the section, so it changes with the header form:
  // without extra bytes it is 24 for the small header and 28 for the extended one.
  PutLe(section.data() + newHeader + 16, newHeader + 20 + extra.size(), 2);
  memcpy(section.data() + newHeader + 18, original + headerSize + 18, 2);
  // LZMA's guided section has no extra header bytes: copy, not memcpy,
  // takes the empty range.
  std::copy(extra.begin(), extra.end(), section.begin() + newHeader + 20);
  std::copy(data.begin(), data.end(), section.begin() + newHeader + 20 + extra.size());
  return section;
}

// The file again with one of its top-level sections replaced; the other
// sections keep their bytes, each at 4-byte alignment.
bool RebuildFile(const uint8_t *original, const fv::File &file, const fv::Section &replaced, const Bytes &section,
                 Bytes *out, std::string *why) {
  const uint8_t attributes = original[offsetof(EFI_FFS_FILE_HEADER, Attributes)];
  const uint64_t headerSize = (attributes & FFS_ATTRIB_LARGE_FILE) ? sizeof(EFI_FFS_FILE_HEADER2)
                                                                   : sizeof(EFI_FFS_FILE_HEADER);
  Bytes stream;
  for (const fv::Section &s : file.sections) {
    while (stream.size() % 4 != 0) stream.push_back(0);
    // Compares addresses, not contents, so replaced must be an element of file.sections itself, as
    // the one from FindTarget is; a copy would match nothing and the old section would stay.
    if (&s == &replaced) {
      stream.insert(stream.end(), section.begin(), section.end());
    } else {
      // The reader's offsets count from the start of the image, while original points to the file,
      // so the file's offset is taken off.
      const uint8_t *at = original + (s.offset - file.offset);
      stream.insert(stream.end(), at, at + SectionSize(at));
    }
  }
  uint64_t size = headerSize + stream.size();
  // The header form is kept as it was. A file with the small header can grow only while its size
  // stays below the limit, and is refused beyond it.
  if (headerSize == sizeof(EFI_FFS_FILE_HEADER) && size >= MAX_FFS_SIZE) {
    *why = "the rebuilt file " + fv::GuidToString(file.name) + " (" + Hex(size) + " bytes) needs a large-file header";
    return false;
  }
  // Copying the old header keeps the name, type, attributes and state; only the size and the
  // checksums are written anew.
  out->assign(original, original + headerSize);
  out->insert(out->end(), stream.begin(), stream.end());
  uint8_t *h = out->data();
  if (headerSize == sizeof(EFI_FFS_FILE_HEADER)) {
    PutLe(h + offsetof(EFI_FFS_FILE_HEADER, Size), size, 3);
  } else {
    PutLe(h + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize), size, 8);
  }
  // Comes after the new size is stored, because the checksum covers it.
  h[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] = FileHeaderChecksum(h, headerSize);
  uint8_t fileChecksum = FFS_FIXED_CHECKSUM;
  if (attributes & FFS_ATTRIB_CHECKSUM) {
    // The sum is over the section stream alone, the same range CheckFfsFile adds up. Without the
    // attribute the fixed value stays.
    uint8_t sum = 0;
    for (uint8_t b : stream) sum = static_cast<uint8_t>(sum + b);
    fileChecksum = static_cast<uint8_t>(0x100 - sum);
  }
  h[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] = fileChecksum;
  return true;
}

// Puts the rebuilt file where the old one was in the outer volume. When
// files follow it, the new one must end before the next, and the gap
// becomes a pad file; otherwise the rest of the volume is erased.
bool ReplaceFileInVolume(uint8_t *volume, uint64_t length, uint64_t fileAt, const Bytes &file, InsertReport *report,
                         std::string *why) {
  VolumeLayout layout = LayoutOf(volume);
  // The old size and the end of the files have to be read before the copy below overwrites the old
  // file's header.
  uint64_t oldEnd = AlignUp(fileAt + FileSize(volume + fileAt), 8);
  uint64_t free = FreeSpaceStart(volume, length, layout);
  uint64_t newEnd = fileAt + file.size();
  bool last = oldEnd >= free;
  // A last file may grow to the end of the volume; another one only up to the old start of its
  // follower, since files behind it are not moved.
  uint64_t limit = last ? length : oldEnd;
  if (newEnd > limit) {
    *why = "the rebuilt compressed file (" + Hex(file.size()) + " bytes) does not fit the volume that holds it (" +
           Hex(limit - fileAt) + " bytes there)";
    return false;
  }
  memcpy(volume + fileAt, file.data(), file.size());
  if (last) {
    // Clears what is left of a longer old file, which a later scan would otherwise take for data.
    memset(volume + newEnd, layout.erased, length - newEnd);
    report->outerFreeAfter = length - AlignUp(newEnd, 8);
    if (layout.usedSizeEntry != 0) PutLe(volume + layout.usedSizeEntry, newEnd, 4);
    return true;
  }
  uint64_t padAt = AlignUp(newEnd, 8);
  memset(volume + newEnd, layout.erased, padAt - newEnd);
  // If the old file ended at 0x1000 and the new one ends at 0xF03, the pad starts at 0xF08 and the
  // gap is 0xF8: a 0x18-byte header and 0xE0 bytes of fill.
  uint64_t gap = oldEnd - padAt;
  if (gap != 0) {
    // A gap of 0x10 bytes, for one, cannot hold even a file header, and left unfilled it would
    // break the chain of files that readers follow by size.
    if (gap < sizeof(EFI_FFS_FILE_HEADER)) {
      *why = "the rebuilt compressed file leaves a gap of " + Hex(gap) + " bytes, too small for a pad file";
      return false;
    }
    EFI_GUID padName;
    memset(&padName, 0xFF, sizeof padName);
    Bytes pad = MakeFfsFile(padName, EFI_FV_FILETYPE_FFS_PAD, Bytes(gap - sizeof(EFI_FFS_FILE_HEADER), layout.erased));
    // MakeFfsFile gives the state for polarity 0, so it is adapted to this volume.
    SetFileState(pad.data(), layout.erased == 0xFF);
    memcpy(volume + padAt, pad.data(), pad.size());
  }
  // The follower and the end of the files have not moved, so the free space is what it was.
  report->outerFreeAfter = length - free;
  return true;
}

void SetVolumeChecksum(uint8_t *volume) {
  uint16_t headerLength = Le16(volume + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  // The old checksum must be zero while the header is summed, or it would count in the new one.
  // The header is added up as 16-bit words, and a sum of 0x1234 gives 0xEDCC, which brings the
  // total to zero.
  PutLe(volume + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), 0, 2);
  uint16_t sum = 0;
  for (uint16_t i = 0; i < headerLength; i += 2) sum = static_cast<uint16_t>(sum + Le16(volume + i));
  PutLe(volume + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), static_cast<uint16_t>(0x10000 - sum), 2);
}

// The decoded buffer of the image that holds the pointer, and its offset there.
bool DecodedBufferOf(const fv::Image &image, const uint8_t *pointer, const std::vector<uint8_t> **buffer,
                     uint64_t *offset) {
  // Sections from a decoded buffer point into memory of their own and not into the image, so the
  // buffer is found by testing which one's range holds the pointer.
  for (const auto &decoded : image.decoded) {
    if (pointer >= decoded->data() && pointer < decoded->data() + decoded->size()) {
      *buffer = decoded.get();
      *offset = static_cast<uint64_t>(pointer - decoded->data());
      return true;
    }
  }
  return false;
}

// After the rebuild: the image reads whole and the DXE volume holds every
// added file.
bool Verify(const Bytes &out, const std::vector<EFI_GUID> &names, std::string *why) {
  fv::Image image;
  fv::FvError error;
  // Runs the same reader and the same search as on the input, so a result passes only if the added
  // files turn up in the volume that FindTarget picks. The names are compared, not the contents.
  if (!fv::ReadFlashImage(out.data(), out.size(), fv::Limits(), &image, &error)) {
    *why = "the result does not read back: " + error.Message();
    return false;
  }
  Target target;
  if (!FindTarget(image, &target)) {
    *why = "the result has no DXE volume";
    return false;
  }
  for (const EFI_GUID &name : names) {
    bool found = false;
    for (const fv::File &file : target.volume->files) found = found || file.name == name;
    if (!found) {
      *why = "the result's DXE volume lacks file " + fv::GuidToString(name);
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns true only after Verify has passed. On false, *out may be untouched, a plain copy or
// partly changed, and must not be used.
bool InsertFiles(const std::vector<uint8_t> &image, const std::vector<std::vector<uint8_t>> &files,
                 std::vector<uint8_t> *out, InsertReport *report, std::string *why) {
  std::vector<EFI_GUID> names;
  for (const Bytes &file : files) {
    EFI_GUID name;
    size_t headerSize = 0;
    std::string fault;
    // The number in the message is the file's place in the list from 1: names holds one entry for
    // each file accepted so far.
    if (!CheckFfsFile(file, &name, &headerSize, &fault)) {
      *why = "file " + std::to_string(names.size() + 1) + ": " + fault;
      return false;
    }
    // Files are placed at 8-byte offsets only, so one that asks for more is turned down rather
    // than put where its data would be misaligned.
    if (file[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_DATA_ALIGNMENT) {
      *why = "file " + fv::GuidToString(name) + " asks for data alignment, which is not supported";
      return false;
    }
    for (const EFI_GUID &other : names) {
      if (other == name) {
        *why = "file " + fv::GuidToString(name) + " is given twice";
        return false;
      }
    }
    names.push_back(name);
  }

  fv::Image parsed;
  fv::FvError error;
  if (!fv::ReadFlashImage(image.data(), image.size(), fv::Limits(), &parsed, &error)) {
    *why = error.Message();
    return false;
  }
  Target target;
  if (!FindTarget(parsed, &target)) {
    *why = "no volume holds a DXE core (neither at the top nor in an LZMA section of a file)";
    return false;
  }
  report->volume = target.volume->hasName ? fv::GuidToString(target.volume->name) : "at " + Hex(target.volume->offset);
  *out = image;
  // The parsed structure describes the input, so its offsets, not its pointers, are used to reach
  // the same place in the copy.
  uint8_t *outer = out->data() + target.outer->offset;

  if (target.lzma == nullptr) {
    if (!AddToVolume(outer, target.outer->length, files, names, report, why)) return false;
    SetVolumeChecksum(outer);
    return Verify(*out, names, why);
  }

  report->compressed = true;
  const std::vector<uint8_t> *decoded = nullptr;
  uint64_t volumeAt = 0;
  // The volume has to be changed within the whole decoded stream, because the LZMA section encodes
  // all of that and not the volume alone.
  if (!DecodedBufferOf(parsed, target.volumeSection->data, &decoded, &volumeAt)) {
    *why = "the DXE volume's decoded data is not the reader's";
    return false;
  }
  // Works on a copy, as the parsed structures still point into the reader's buffer.
  Bytes stream = *decoded;
  if (!AddToVolume(stream.data() + volumeAt, target.volume->length, files, names, report, why)) return false;
  SetVolumeChecksum(stream.data() + volumeAt);
  Bytes encoded;
  if (!EncodeLzma(stream.data(), stream.size(), &encoded, why)) return false;
  report->encodedBefore = target.lzma->size;
  report->encodedAfter = encoded.size();

  // The old file and section are read from the untouched input, while the rebuilt file goes into
  // the output copy.
  const uint8_t *fileStart = image.data() + target.file->offset;
  Bytes section = RebuildGuidedSection(image.data() + target.lzma->offset, encoded);
  Bytes file;
  if (!RebuildFile(fileStart, *target.file, *target.lzma, section, &file, why)) return false;
  if (!ReplaceFileInVolume(outer, target.outer->length, target.file->offset - target.outer->offset, file, report,
                           why)) {
    return false;
  }
  // The inner volume's checksum was set before encoding; this one is for the outer volume, once
  // its contents are final.
  SetVolumeChecksum(outer);
  return Verify(*out, names, why);
}

}  // namespace fvbuild
