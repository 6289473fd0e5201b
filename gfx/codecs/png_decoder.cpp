#include "png_decoder.h"

#include <png.h>

#include "bitmap.h"
#include "stream.h"

namespace gfx {
namespace {

constexpr size_t kSignatureSize = 8;
// Largest block libpng may ask for: ancillary chunks (text, profiles,
// palettes) and row buffers stay far below it; the pixels themselves live
// in the bitmap, not in libpng's memory.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

// What survives a longjmp out of libpng: everything DecodePng allocates
// lives here, so the error path can release it.
struct PngState {
  png_structp png;
  png_infop info;
  png_bytep *rows;
  Bitmap *bitmap;
  EFI_STATUS status;
  bool outOfMemory;
};

// libpng's allocator: the boot-services pool. libpng sizes some buffers
// from chunk lengths before reading them, so requests beyond any sane
// chunk are refused here (a damaged file, not a lack of memory). A refusal
// by the pool is remembered so the error libpng raises reads as out of
// memory.
png_voidp PngAlloc(png_structp png, png_alloc_size_t size) {
  if (size > kMaxChunkBytes) return nullptr;
  void *block = RuntimeAllocZeroed(size_t(size));
  PngState *state = static_cast<PngState *>(png_get_mem_ptr(png));
  if (block == nullptr && state != nullptr) state->outOfMemory = true;
  return block;
}

void PngFree(png_structp, png_voidp block) { RuntimeFree(block); }

// Errors leave through the jump buffer set in DecodePng; the message is not
// kept (the caller sees a status).
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWarning(png_structp, png_const_charp) {}

// Feeds libpng exactly the bytes it asks for; a short stream is an error.
void PngRead(png_structp png, png_bytep buffer, size_t size) {
  Stream *stream = static_cast<Stream *>(png_get_io_ptr(png));
  if (ReadFully(stream, buffer, size) != size) png_error(png, "truncated");
}

// Turns libpng's B, G, R, A bytes (after png_set_bgr) into premultiplied
// 0xAARRGGBB words, in place.
void PremultiplyRow(uint32_t *row, int32_t width) {
  uint8_t *bytes = reinterpret_cast<uint8_t *>(row);
  for (int32_t x = 0; x < width; ++x, bytes += 4) {
    row[x] = PremultiplyColor(ColorSetARGB(bytes[3], bytes[2], bytes[1], bytes[0]));
  }
}

// Sets the transforms that make every PNG 8-bit BGRA, and returns whether
// the result can have alpha below 255.
bool SetTransforms(png_structp png, png_infop info) {
  int colorType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    alpha = true;
  }
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return alpha;
}

// The libpng part: everything between setjmp and the end stays in this
// function, and all it allocates is reachable from state.
void DecodePng(PngState *state, Stream *stream, ImageDecoder::Mode mode) {
  if (setjmp(png_jmpbuf(state->png))) {
    state->status = state->outOfMemory ? EFI_OUT_OF_RESOURCES : EFI_VOLUME_CORRUPTED;
    return;
  }
  png_set_read_fn(state->png, stream, PngRead);
  png_set_user_limits(state->png, Bitmap::kMaxDimension, Bitmap::kMaxDimension);
  png_set_chunk_malloc_max(state->png, kMaxChunkBytes);
  png_read_info(state->png, state->info);
  png_uint_32 width = png_get_image_width(state->png, state->info);
  png_uint_32 height = png_get_image_height(state->png, state->info);
  if (uint64_t(width) * height > ImageDecoder::kMaxPixels) {
    state->status = EFI_UNSUPPORTED;
    return;
  }
  bool alpha = SetTransforms(state->png, state->info);
  if (png_get_rowbytes(state->png, state->info) != size_t(width) * 4) return;
  EFI_STATUS status = state->bitmap->setInfo(int32_t(width), int32_t(height));
  if (EFI_ERROR(status)) {
    state->status = status;
    return;
  }
  state->bitmap->setOpaque(!alpha);
  if (mode == ImageDecoder::kDecodeBounds) {
    state->status = EFI_SUCCESS;
    return;
  }
  status = state->bitmap->allocPixels();
  if (EFI_ERROR(status)) {
    state->status = status;
    return;
  }
  state->rows = static_cast<png_bytep *>(RuntimeAllocZeroed(sizeof(png_bytep) * height));
  if (state->rows == nullptr) {
    state->status = EFI_OUT_OF_RESOURCES;
    return;
  }
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = reinterpret_cast<png_bytep>(state->bitmap->row(int32_t(y)));
  png_read_image(state->png, state->rows);
  png_read_end(state->png, nullptr);
  for (png_uint_32 y = 0; y < height; ++y) PremultiplyRow(state->bitmap->row(int32_t(y)), int32_t(width));
  state->status = EFI_SUCCESS;
}

}  // namespace

// Runs libpng over the stream from its start.
bool PngDecoder::OnDecode(Stream *stream, Bitmap *bitmap, Mode mode) {
  PngState state = {nullptr, nullptr, nullptr, bitmap, EFI_VOLUME_CORRUPTED, false};
  state.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, &state, PngAlloc,
                                       PngFree);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  if (state.png == nullptr || state.info == nullptr) {
    if (state.png != nullptr) png_destroy_read_struct(&state.png, nullptr, nullptr);
    failure_ = EFI_OUT_OF_RESOURCES;
    return false;
  }
  if (!stream->rewind()) {
    state.status = EFI_DEVICE_ERROR;
  } else {
    state.status = EFI_VOLUME_CORRUPTED;
    DecodePng(&state, stream, mode);
  }
  RuntimeFree(state.rows);
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  failure_ = state.status;
  return !EFI_ERROR(state.status);
}

// Wants the eight-byte PNG signature.
ImageDecoder *PngDecoderFactory(Stream *stream) {
  uint8_t head[kSignatureSize];
  if (stream == nullptr || ReadFully(stream, head, kSignatureSize) != kSignatureSize) return nullptr;
  if (png_sig_cmp(head, 0, kSignatureSize) != 0) return nullptr;
  return new PngDecoder();
}

}  // namespace gfx
