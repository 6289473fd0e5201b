// zlib built with Z_SOLO brings no allocator: the streams get pool functions.
#include "zlib_check.h"

#include <cstring>

#include "driver_runtime.h"

#if PROBE_ZLIB
#include <zlib.h>

namespace {

// Compresses a buffer in one deflate call, expands the result in one inflate call and compares it
// with the input. UsePool must prepare each stream before its init call, since zlib takes its
// working memory through these hooks from then on. Sizes are multiplied in 64 bits so that the
// product of two 32-bit counts cannot wrap.
voidpf PoolAlloc(voidpf, uInt items, uInt size) {
  UINT64 bytes = static_cast<UINT64>(items) * size;
  return bytes == 0 ? nullptr : RuntimeAllocZeroed(bytes);
}

void PoolFree(voidpf, voidpf memory) { RuntimeFree(memory); }

void UsePool(z_stream *stream) {
  // Zeroing also clears the input fields and the opaque pointer, which inflateInit expects to be
  // set beforehand.
  memset(stream, 0, sizeof(*stream));
  stream->zalloc = PoolAlloc;
  stream->zfree = PoolFree;
}

}  // namespace

EFI_STATUS CheckZlibRoundTrip(const UINT8 *data, UINT32 size) {
  z_stream deflater;
  UsePool(&deflater);
  if (deflateInit(&deflater, Z_BEST_COMPRESSION) != Z_OK) return EFI_OUT_OF_RESOURCES;
  // The bound depends on the level chosen at init, so it is asked for afterwards. With that much
  // room a single Z_FINISH call must reach Z_STREAM_END, and any other result counts as an error.
  uLong bound = deflateBound(&deflater, size);
  UINT8 *packed = static_cast<UINT8 *>(RuntimeAllocZeroed(bound));
  UINT8 *unpacked = static_cast<UINT8 *>(RuntimeAllocZeroed(size + 1));
  EFI_STATUS status = EFI_OUT_OF_RESOURCES;
  if (packed != nullptr && unpacked != nullptr) {
    deflater.next_in = const_cast<Bytef *>(data);
    deflater.avail_in = size;
    deflater.next_out = packed;
    deflater.avail_out = static_cast<uInt>(bound);
    status = deflate(&deflater, Z_FINISH) == Z_STREAM_END ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }
  uLong packedSize = deflater.total_out;
  // Runs on success and failure alike, giving back the compressor's memory before the inflater
  // asks for its own.
  deflateEnd(&deflater);

  if (!EFI_ERROR(status)) {
    z_stream inflater;
    UsePool(&inflater);
    if (inflateInit(&inflater) != Z_OK) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      inflater.next_in = packed;
      inflater.avail_in = static_cast<uInt>(packedSize);
      inflater.next_out = unpacked;
      inflater.avail_out = size + 1;  // room for one byte too many
      int result = inflate(&inflater, Z_FINISH);
      // The length is checked before the bytes, so memcmp runs only over a completely filled
      // range.
      bool same = result == Z_STREAM_END && inflater.total_out == size && memcmp(unpacked, data, size) == 0;
      status = same ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
      inflateEnd(&inflater);
    }
  }
  RuntimeFree(packed);
  RuntimeFree(unpacked);
  return status;
}

#else

EFI_STATUS CheckZlibRoundTrip(const UINT8 *, UINT32) { return EFI_UNSUPPORTED; }

#endif
