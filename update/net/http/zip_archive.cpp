// The download's archive: only the first local header is used, and every
// size in it is checked against what arrived before anything is read.
#include "zip_archive.h"

#include <zlib.h>

#include "driver_runtime.h"
#include "net_debug.h"

namespace {

// The bytes "PK", 3, 4 read as a little-endian number.
constexpr UINT32 kLocalSignature = 0x04034B50;
// The fixed part of a local header; the name, the extra field and then the data follow it.
constexpr UINT64 kHeaderSize = 30;

// Put together byte by byte, so fields at odd addresses can be read and the result does not depend
// on the processor's byte order.
UINT16 Le16(const UINT8 *at) { return static_cast<UINT16>(at[0] | (at[1] << 8)); }
UINT32 Le32(const UINT8 *at) {
  return static_cast<UINT32>(at[0]) | (static_cast<UINT32>(at[1]) << 8) | (static_cast<UINT32>(at[2]) << 16) |
         (static_cast<UINT32>(at[3]) << 24);
}

// One factor is widened first, so the product is formed in size_t and not in zlib's 32-bit uInt.
voidpf PoolAlloc(voidpf, uInt items, uInt size) { return RuntimeAllocZeroed(static_cast<size_t>(items) * size); }
void PoolFree(voidpf, voidpf address) { RuntimeFree(address); }

CHAR8 Upper(UINT8 c) { return static_cast<CHAR8>((c >= 'a' && c <= 'z') ? c - 32 : c); }

}  // namespace

// On success Name and Data point into `archive`, so the archive buffer must outlive the entry.
// After a failure some of the number fields may already be overwritten.
EFI_STATUS ZipReadLocalHeader(const UINT8 *archive, UINT64 size, ZIP_LOCAL_ENTRY *entry) {
  if (archive == nullptr || entry == nullptr) return EFI_INVALID_PARAMETER;
  if (size < kHeaderSize || Le32(archive) != kLocalSignature) return EFI_VOLUME_CORRUPTED;
  entry->Flags = Le16(archive + 6);
  entry->Method = Le16(archive + 8);
  entry->Crc32 = Le32(archive + 14);
  entry->CompressedSize = Le32(archive + 18);
  entry->UncompressedSize = Le32(archive + 22);
  entry->NameLength = Le16(archive + 26);
  UINT16 extraLength = Le16(archive + 28);
  // At most 30 + 65535 + 65535 = 131100, so the 64-bit sum cannot overflow.
  UINT64 dataAt = kHeaderSize + entry->NameLength + extraLength;
  // `dataAt > size` is tested first; otherwise `size - dataAt` could wrap and let a false size
  // through.
  if (dataAt > size || entry->CompressedSize > size - dataAt) return EFI_VOLUME_CORRUPTED;
  // 0x0009 covers bit 0 (encrypted) and bit 3 (sizes in a data descriptor), and method 8 is
  // DEFLATE. The size limit also keeps the "+ 1" in ZipInflateEntry within 32 bits.
  if ((entry->Flags & 0x0009) != 0 || entry->Method != 8 || entry->UncompressedSize > ZIP_MAX_IMAGE)
    return EFI_UNSUPPORTED;
  entry->Name = archive + kHeaderSize;
  entry->Data = archive + dataAt;
  return EFI_SUCCESS;
}

BOOLEAN ZipEntryNameIsSafe(const UINT8 *name, UINTN length) {
  if (name == nullptr || length == 0 || length > ZIP_NAME_MAX || name[0] == '.') return FALSE;
  for (UINTN i = 0; i < length; ++i) {
    UINT8 c = name[i];
    BOOLEAN ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                 c == '_';
    if (!ok) return FALSE;
  }
  // The stem ends at the first dot, so "con.txt" is compared as "con" and refused, while "console"
  // has a stem of seven and passes.
  UINTN stem = 0;
  while (stem < length && name[stem] != '.') ++stem;
  static const CHAR8 *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  if (stem == 3) {
    for (const CHAR8 *device : kDevices)
      if (Upper(name[0]) == device[0] && Upper(name[1]) == device[1] && Upper(name[2]) == device[2]) return FALSE;
  }
  // A stem of exactly four is needed: "com1.bin" is refused, "COM0" and "COM10" are not device
  // names here.
  if (stem == 4 && name[3] >= '1' && name[3] <= '9') {
    CHAR8 a = Upper(name[0]), b = Upper(name[1]), c = Upper(name[2]);
    if ((a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T')) return FALSE;
  }
  return TRUE;
}

EFI_STATUS ZipInflateEntry(const ZIP_LOCAL_ENTRY *entry, UINT8 **output, UINT64 *outputSize) {
  if (entry == nullptr || output == nullptr || outputSize == nullptr) return EFI_INVALID_PARAMETER;
  *output = nullptr;
  *outputSize = 0;
  // One byte more than announced shows a stream that runs longer.
  UINT8 *buffer = static_cast<UINT8 *>(RuntimeAllocZeroed(static_cast<size_t>(entry->UncompressedSize) + 1));
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  z_stream stream = {};
  stream.zalloc = PoolAlloc;
  stream.zfree = PoolFree;
  // Negative window bits select raw DEFLATE: ZIP data has no zlib header or trailer.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    RuntimeFree(buffer);
    return EFI_OUT_OF_RESOURCES;
  }
  stream.next_in = const_cast<Bytef *>(entry->Data);
  stream.avail_in = entry->CompressedSize;
  stream.next_out = buffer;
  stream.avail_out = entry->UncompressedSize + 1;
  // The whole input and the whole output room are given at once, so one call must reach the end of
  // the stream; any result but Z_STREAM_END is a failure.
  int result = inflate(&stream, Z_FINISH);
  UINT64 produced = stream.total_out;
  inflateEnd(&stream);
  // With 100 bytes announced there is room for 101. A stream of 101 ends normally but fails the
  // size test, and a longer one runs out of room before its end.
  if (result != Z_STREAM_END || produced != entry->UncompressedSize) {
    NetDebugPrint("File Unzip: the DEFLATE data is damaged or truncated (%d)\n", result);
    RuntimeFree(buffer);
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 crc = 0;
  // CalculateCrc32 refuses a size of zero. An empty entry skips the call and keeps 0, which is the
  // CRC-32 of no bytes.
  EFI_STATUS status = produced == 0 ? EFI_SUCCESS : gBS->CalculateCrc32(buffer, static_cast<UINTN>(produced), &crc);
  if (EFI_ERROR(status) || crc != entry->Crc32) {
    NetDebugPrint("Check CRC32 error: %x != %x\n", crc, entry->Crc32);
    // `*output` is still null here, so the caller gets no buffer to free after a failure.
    RuntimeFree(buffer);
    return EFI_CRC_ERROR;
  }
  *output = buffer;
  *outputSize = produced;
  return EFI_SUCCESS;
}
