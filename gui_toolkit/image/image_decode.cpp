// Decoding images from the GUI file layer, the firmware volumes and the
// platform's image protocol, and the choice of decoder for a stream.
#include "bmp_decoder.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "gui_file_stream.h"
#include "hii_strings.h"
#include "image_caches.h"
#include "jpeg_image_decoder.h"
#include "platform_image_protocol.h"
#include "png_decoder.h"

namespace {

// The kit's file stream on a GUI file stream.
uint32_t StreamRead(void *context, void *buffer, uint32_t count) {
  return FileRead(static_cast<GUI_FILE_STREAM *>(context), buffer, count);
}
bool StreamSeek(void *context, int64_t offset, int origin) {
  // The file layer is handed a 32-bit offset, so a value outside 0 to 0xFFFFFFFF is refused before
  // the cast can cut it: 0x100000000 would otherwise become a seek to 0. Negative offsets fail for
  // every origin.
  if (offset < 0 || offset > 0xFFFFFFFF) return false;
  return !EFI_ERROR(FileSeek(static_cast<GUI_FILE_STREAM *>(context), static_cast<UINT32>(offset),
                             static_cast<UINTN>(origin)));
}
void StreamClose(void *context) { FileClose(static_cast<GUI_FILE_STREAM *>(context)); }
const gfx::FileStreamOps kGuiFileOps = {StreamRead, StreamSeek, StreamClose};

gfx::Bitmap *DecodeMemory(const VOID *data, UINTN size) {
  // The stream is created as a borrower of the buffer, so the buffer has to stay allocated until
  // the decode is over and the reference dropped. Freeing it remains the caller's business, as
  // DecodeImageFromFv does right after this returns.
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(data, size, gfx::MemoryStream::kBorrow);
  if (stream == nullptr) return nullptr;
  gfx::Bitmap *bitmap = DecodeImageStream(stream);
  stream->unref();
  return bitmap;
}

}  // namespace

gfx::ImageDecoder *CreateImageDecoder(gfx::Stream *stream) {
  if (stream == nullptr) return nullptr;
  gfx::ImageDecoder *decoder = gfx::FactoryCreateImageDecoder(stream);
  if (decoder != nullptr) return decoder;
  UINT8 magic[3] = {};
  // A stream shorter than three bytes fails the length comparison and simply counts as not JPEG,
  // so it still goes on to the later choices.
  const bool jpeg = gfx::ReadFully(stream, magic, sizeof(magic)) == sizeof(magic) && magic[0] == 0xFF &&
                    magic[1] == 0xD8 && magic[2] == 0xFF;
  // The signature test has consumed up to three bytes; the PNG test and the chosen decoder must
  // both start from the first byte.
  if (!stream->rewind()) return nullptr;
  if (jpeg) return new CJpegImageDecoder();
  decoder = gfx::PngDecoderFactory(stream);
  if (!stream->rewind()) {
    // The caller gets null here and never learns of this decoder, so it has to be freed on the
    // spot.
    delete decoder;
    return nullptr;
  }
  if (decoder != nullptr) return decoder;
  return new gfx::BmpDecoder();
}

gfx::Bitmap *DecodeImageStream(gfx::Stream *stream) {
  gfx::ImageDecoder *decoder = CreateImageDecoder(stream);
  if (decoder == nullptr) return nullptr;
  gfx::Bitmap *bitmap = new gfx::Bitmap();
  EFI_STATUS status = bitmap != nullptr ? decoder->decode(stream, bitmap, gfx::ImageDecoder::kDecodePixels)
                                        : EFI_OUT_OF_RESOURCES;
  delete decoder;
  // The status is tested first because a failed bitmap allocation arrives here as
  // EFI_OUT_OF_RESOURCES with a null pointer, which drawsNothing() must not be called on. A decode
  // that reports success but leaves nothing to draw also counts as failure.
  if (EFI_ERROR(status) || bitmap->drawsNothing()) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

gfx::Bitmap *DecodeImageFile(IMAGE_PLACEHOLDER *, const CHAR8 *name) {
  GUI_FILE_STREAM *file = FileOpenRead(name);
  if (file == nullptr) return nullptr;
  gfx::FileStream *stream = gfx::FileStream::Create(&kGuiFileOps, file, file->Size);
  if (stream == nullptr) return nullptr;  // the file was closed by Create
  gfx::Bitmap *bitmap = DecodeImageStream(stream);
  stream->unref();
  return bitmap;
}

gfx::Bitmap *DecodeImageFromFv(IMAGE_PLACEHOLDER *, const EFI_GUID *file) {
  if (file == nullptr) return nullptr;
  VOID *data = nullptr;
  UINTN size = 0, count = 0;
  EFI_HANDLE *handles = nullptr;
  if (ReadFvFileRawSection(file, &data, &size, &count, &handles) != EFI_SUCCESS || data == nullptr || size == 0) {
    // The condition also covers a read that succeeded with a buffer but a size of zero, so
    // whatever was returned is released on this path too.
    FreePoolAndClear(&data);
    return nullptr;
  }
  gfx::Bitmap *bitmap = DecodeMemory(data, size);
  FreePoolAndClear(&data);
  return bitmap;
}

// Ids in the two groups go through the grouped member with their index in
// the group; every other id (2384 among them) through the plain member.
gfx::Bitmap *DecodeImageFromPlatform(IMAGE_PLACEHOLDER *, const EFI_GUID *package, UINT16 id) {
  if (package == nullptr || gBS == nullptr) return nullptr;
  PLATFORM_IMAGE_PROTOCOL *images = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&PLATFORM_IMAGE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&images))) ||
      images == nullptr)
    return nullptr;
  VOID *data = nullptr;
  UINT64 size = 0;
  EFI_STATUS status;
  if (id >= PLATFORM_IMAGE_GROUP1_FIRST && id <= PLATFORM_IMAGE_GROUP1_LAST) {
    // The index is relative to the group's first id: PLATFORM_IMAGE_GROUP1_FIRST itself gives 0
    // and the next id gives 1. The full id is passed along with it.
    status = images->GetGroupedImage(package, id, PLATFORM_IMAGE_GROUP_KIND, id - PLATFORM_IMAGE_GROUP1_FIRST, &data,
                                     &size);
  } else if (id >= PLATFORM_IMAGE_GROUP2_FIRST && id <= PLATFORM_IMAGE_GROUP2_LAST) {
    status = images->GetGroupedImage(package, id, PLATFORM_IMAGE_GROUP_KIND, id - PLATFORM_IMAGE_GROUP2_FIRST, &data,
                                     &size);
  } else {
    status = images->GetImage(package, id, &data, &size);
  }
  // Both a pointer and a size, or no image.
  if (status != EFI_SUCCESS || data == nullptr || size == 0 || size > ~UINTN(0)) return nullptr;
  // The narrowing cast loses nothing, since a size above the largest UINTN was turned away just
  // before.
  return DecodeMemory(data, static_cast<UINTN>(size));
}
