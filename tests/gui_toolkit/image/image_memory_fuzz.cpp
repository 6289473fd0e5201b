// The image loader over memory: arbitrary bytes through the decoder choice
// and the decoders (PNG, BMP, JPEG), and as the pixels of a memory image
// whose size the first bytes claim. Nothing may read outside the input or
// return a bitmap that does not hold its pixels.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_pool.h"
#include "image_caches.h"

namespace {

// A firmware with no volumes and no platform image protocol: the
// placeholder file is not found and the drawn stand-in is used.
EFI_STATUS EFIAPI NoHandles(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID *, VOID *, UINTN *count, EFI_HANDLE **buffer) {
  *count = 0;
  *buffer = nullptr;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoProtocol(EFI_HANDLE, const EFI_GUID *, VOID **interface) {
  *interface = nullptr;
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NoInterface(const EFI_GUID *, VOID *, VOID **interface) {
  *interface = nullptr;
  return EFI_NOT_FOUND;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install(64u << 20);
  gBS->LocateHandleBuffer = NoHandles;
  gBS->HandleProtocol = NoProtocol;
  gBS->LocateProtocol = NoInterface;
  std::vector<uint8_t> bytes(data, data + size);
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(bytes.data(), bytes.size(), gfx::MemoryStream::kBorrow);
  if (stream == nullptr) return 0;
  gfx::Bitmap *bitmap = DecodeImageStream(stream);
  stream->unref();
  if (bitmap != nullptr) {
    if (bitmap->drawsNothing()) __builtin_trap();
    volatile uint32_t sum = 0;
    for (int32_t y = 0; y < bitmap->height(); ++y) sum = sum + bitmap->row(y)[bitmap->width() - 1];
    delete bitmap;
  }
  if (size >= 8) {
    INT32 width, height;
    memcpy(&width, data, 4);
    memcpy(&height, data + 4, 4);
    const EFI_GUID key = {};
    gfx::Bitmap *image = LoadImageFromMemory(nullptr, data + 8, size - 8, width, height, &key);
    if (image == nullptr || image->drawsNothing()) __builtin_trap();
  }
  return 0;
}
