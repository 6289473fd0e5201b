// Fuzzes the BMP reader: any bytes, decoded in place and through a stream
// with the registry's sniffing, must give a status and never overrun.
#include <cstdint>
#include <cstdlib>

#include "bitmap.h"
#include "bmp_decoder.h"
#include "driver_runtime.h"
#include "stream.h"

namespace {

EFI_STATUS EFIAPI FuzzAllocate(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  *buffer = malloc(size ? size : 1);
  return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI FuzzFree(VOID *buffer) {
  free(buffer);
  return EFI_SUCCESS;
}

void InitPool() {
  static EFI_BOOT_SERVICES bootServices;
  static EFI_SYSTEM_TABLE systemTable;
  if (gBS != nullptr) return;
  bootServices.AllocatePool = FuzzAllocate;
  bootServices.FreePool = FuzzFree;
  systemTable.BootServices = &bootServices;
  DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &systemTable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InitPool();
  gfx::Bitmap bitmap;
  EFI_STATUS status = gfx::DecodeBmpMemory(data, size, &bitmap, gfx::ImageDecoder::kDecodePixels);
  if (!EFI_ERROR(status) && !bitmap.drawsNothing()) {
    // Touch the corners: the bitmap must really be that large.
    volatile uint32_t sink = *bitmap.getAddr32(0, 0) ^ *bitmap.getAddr32(bitmap.width() - 1, bitmap.height() - 1);
    (void)sink;
  }
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(data, size, gfx::MemoryStream::kBorrow);
  if (stream != nullptr) {
    gfx::ImageDecoder *decoder = gfx::BmpDecoderFactory(stream);
    if (decoder != nullptr && stream->rewind()) {
      gfx::Bitmap bounds;
      decoder->decode(stream, &bounds, gfx::ImageDecoder::kDecodeBounds);
    }
    delete decoder;
    stream->unref();
  }
  return 0;
}
