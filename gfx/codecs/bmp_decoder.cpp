#include "bmp_decoder.h"

#include <cstring>

#include "bitmap.h"
#include "stream.h"

namespace gfx {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitFields = 3;

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// One channel of a bit-field pixel: where its bits are and how many.
struct Channel {
  uint32_t mask;
  uint32_t shift;
  uint32_t max;  // largest value of the field, 0 when the mask is empty
};

// Describes a mask; false when its bits are not one contiguous run.
bool MakeChannel(uint32_t mask, Channel *channel) {
  channel->mask = mask;
  channel->shift = 0;
  channel->max = 0;
  if (mask == 0) return true;
  while (((mask >> channel->shift) & 1) == 0) ++channel->shift;
  uint32_t field = mask >> channel->shift;
  if ((field & (field + 1)) != 0) return false;
  channel->max = field;
  return true;
}

// The channel's value of pixel scaled to 0..255 (rounded).
uint32_t Extract(const Channel &channel, uint32_t pixel) {
  if (channel.max == 0) return 0;
  uint64_t value = (pixel & channel.mask) >> channel.shift;
  return uint32_t((value * 255 + channel.max / 2) / channel.max);
}

// Everything the header says about the pixels, checked against the file.
struct BmpInfo {
  int32_t width;
  int32_t height;  // rows, always positive here
  bool topDown;
  uint32_t bitCount;
  uint32_t compression;
  uint32_t pixelOffset;
  const uint8_t *palette;
  uint32_t paletteEntrySize;  // 3 for the core header, else 4
  uint32_t paletteCount;
  Channel red, green, blue, alpha;
  bool hasAlpha;
};

// Bytes of one uncompressed row: whole pixels rounded up to 4 bytes.
uint64_t RowStride(const BmpInfo &info) { return ((uint64_t(info.width) * info.bitCount + 31) / 32) * 4; }

// Reads and checks the file and info headers, the masks and the palette.
// EFI_UNSUPPORTED for a header or mode this reader does not know,
// EFI_VOLUME_CORRUPTED for sizes or offsets that do not fit the data.
EFI_STATUS ParseHeaders(const uint8_t *data, size_t size, BmpInfo *info) {
  memset(info, 0, sizeof(*info));
  if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') return EFI_VOLUME_CORRUPTED;
  info->pixelOffset = Le32(data + 10);
  uint32_t headerSize = Le32(data + kFileHeaderSize);
  if (headerSize > size - kFileHeaderSize) return EFI_VOLUME_CORRUPTED;
  const uint8_t *header = data + kFileHeaderSize;
  int64_t width = 0;
  int64_t height = 0;
  uint32_t planes = 0;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  size_t headerEnd = kFileHeaderSize + headerSize;
  if (headerSize == 12) {
    width = Le16(header + 4);
    height = int16_t(Le16(header + 6));
    planes = Le16(header + 8);
    info->bitCount = Le16(header + 10);
    info->compression = kCompressionRgb;
    info->paletteEntrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    width = int32_t(Le32(header + 4));
    height = int32_t(Le32(header + 8));
    planes = Le16(header + 12);
    info->bitCount = Le16(header + 14);
    info->compression = Le32(header + 16);
    info->paletteCount = Le32(header + 32);
    info->paletteEntrySize = 4;
    if (info->compression == kCompressionBitFields) {
      // The info header keeps its three masks just after it; the later
      // headers hold them (and an alpha mask) inside.
      const uint8_t *masks = header + 40;
      if (headerSize == 40) {
        if (size - headerEnd < 12) return EFI_VOLUME_CORRUPTED;
        headerEnd += 12;
      }
      redMask = Le32(masks);
      greenMask = Le32(masks + 4);
      blueMask = Le32(masks + 8);
      if (headerSize >= 56) alphaMask = Le32(masks + 12);
    }
  } else {
    return EFI_UNSUPPORTED;
  }
  if (planes != 1) return EFI_UNSUPPORTED;
  if (width <= 0 || height == 0) return EFI_VOLUME_CORRUPTED;
  info->topDown = height < 0;
  if (height < 0) height = -height;
  if (width > Bitmap::kMaxDimension || height > Bitmap::kMaxDimension ||
      uint64_t(width) * uint64_t(height) > ImageDecoder::kMaxPixels)
    return EFI_UNSUPPORTED;
  info->width = int32_t(width);
  info->height = int32_t(height);

  switch (info->compression) {
    case kCompressionRgb:
      if (info->bitCount != 1 && info->bitCount != 4 && info->bitCount != 8 && info->bitCount != 16 &&
          info->bitCount != 24 && info->bitCount != 32)
        return EFI_UNSUPPORTED;
      break;
    case kCompressionRle8:
      if (info->bitCount != 8) return EFI_VOLUME_CORRUPTED;
      break;
    case kCompressionRle4:
      if (info->bitCount != 4) return EFI_VOLUME_CORRUPTED;
      break;
    case kCompressionBitFields:
      if (info->bitCount != 16 && info->bitCount != 32) return EFI_VOLUME_CORRUPTED;
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  // Compressed rows run bottom-up by definition.
  if (info->topDown && (info->compression == kCompressionRle8 || info->compression == kCompressionRle4))
    return EFI_VOLUME_CORRUPTED;

  if (info->compression == kCompressionRgb && info->bitCount == 16) {
    redMask = 0x7C00;
    greenMask = 0x03E0;
    blueMask = 0x001F;
  } else if (info->compression == kCompressionRgb && info->bitCount == 32) {
    // The fourth byte of a plain 32-bit pixel is reserved, not alpha.
    redMask = 0x00FF0000;
    greenMask = 0x0000FF00;
    blueMask = 0x000000FF;
  }
  if (!MakeChannel(redMask, &info->red) || !MakeChannel(greenMask, &info->green) ||
      !MakeChannel(blueMask, &info->blue) || !MakeChannel(alphaMask, &info->alpha))
    return EFI_VOLUME_CORRUPTED;
  info->hasAlpha = alphaMask != 0;

  if (info->pixelOffset < headerEnd || info->pixelOffset >= size) return EFI_VOLUME_CORRUPTED;
  if (info->bitCount <= 8) {
    uint32_t most = 1u << info->bitCount;
    if (info->paletteCount == 0 || info->paletteCount > most) info->paletteCount = most;
    // A palette cannot reach into the pixels; writers that leave the count
    // at its default simply stored fewer entries.
    uint32_t room = (info->pixelOffset - uint32_t(headerEnd)) / info->paletteEntrySize;
    if (info->paletteCount > room) info->paletteCount = room;
    if (info->paletteCount == 0) return EFI_VOLUME_CORRUPTED;
    info->palette = data + headerEnd;
  } else {
    info->paletteCount = 0;
  }
  // Uncompressed rows must all be present; checked before any pixel memory
  // is taken, so a short file cannot ask for a huge bitmap.
  if (info->compression == kCompressionRgb || info->compression == kCompressionBitFields) {
    if (RowStride(*info) * uint64_t(info->height) > size - info->pixelOffset) return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

// The palette entry as an opaque colour (its fourth byte is reserved).
Color PaletteColor(const BmpInfo &info, uint32_t index) {
  const uint8_t *entry = info.palette + size_t(index) * info.paletteEntrySize;
  return ColorSetARGB(255, entry[2], entry[1], entry[0]);
}

// Uncompressed rows (ParseHeaders has checked that they are all there).
EFI_STATUS DecodeRows(const uint8_t *data, const BmpInfo &info, Bitmap *bitmap) {
  uint64_t stride = RowStride(info);
  const uint8_t *pixels = data + info.pixelOffset;
  for (int32_t row = 0; row < info.height; ++row) {
    const uint8_t *src = pixels + size_t(stride) * size_t(row);
    uint32_t *dst = bitmap->row(info.topDown ? row : info.height - 1 - row);
    for (int32_t x = 0; x < info.width; ++x) {
      Color color;
      if (info.bitCount <= 8) {
        uint32_t bit = uint32_t(x) * info.bitCount;
        uint32_t index = (src[bit >> 3] >> (8 - info.bitCount - (bit & 7))) & ((1u << info.bitCount) - 1);
        if (index >= info.paletteCount) return EFI_VOLUME_CORRUPTED;
        color = PaletteColor(info, index);
      } else if (info.bitCount == 24) {
        const uint8_t *p = src + size_t(x) * 3;
        color = ColorSetARGB(255, p[2], p[1], p[0]);
      } else {
        uint32_t pixel = info.bitCount == 16 ? Le16(src + size_t(x) * 2) : Le32(src + size_t(x) * 4);
        uint32_t a = info.hasAlpha ? Extract(info.alpha, pixel) : 255;
        color = ColorSetARGB(a, Extract(info.red, pixel), Extract(info.green, pixel), Extract(info.blue, pixel));
      }
      dst[x] = PremultiplyColor(color);
    }
  }
  return EFI_SUCCESS;
}

// Run-length rows (RLE8 or RLE4), bottom-up. Pixels that the runs skip
// (deltas, early ends of line) stay transparent. A run past the row's end,
// a delta out of the image, an index beyond the palette or data that end
// before the end-of-bitmap code are errors. *complete tells whether every
// pixel was written.
EFI_STATUS DecodeRle(const uint8_t *data, size_t size, const BmpInfo &info, Bitmap *bitmap, bool *complete) {
  const bool four = info.compression == kCompressionRle4;
  const uint8_t *p = data + info.pixelOffset;
  const uint8_t *end = data + size;
  uint32_t x = 0;
  uint32_t y = 0;  // counted from the bottom row
  const uint32_t width = uint32_t(info.width);
  const uint32_t height = uint32_t(info.height);
  uint64_t written = 0;
  auto put = [&](uint32_t index) -> bool {
    if (index >= info.paletteCount) return false;
    bitmap->row(int32_t(height - 1 - y))[x++] = PremultiplyColor(PaletteColor(info, index));
    ++written;
    return true;
  };
  for (;;) {
    if (end - p < 2) return EFI_VOLUME_CORRUPTED;
    uint32_t count = p[0];
    uint32_t value = p[1];
    p += 2;
    if (count != 0) {
      if (y >= height || count > width - x) return EFI_VOLUME_CORRUPTED;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
        if (!put(index)) return EFI_VOLUME_CORRUPTED;
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      if (y > height) return EFI_VOLUME_CORRUPTED;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (end - p < 2) return EFI_VOLUME_CORRUPTED;
      uint32_t dx = p[0];
      uint32_t dy = p[1];
      p += 2;
      if (dx > width - x || dy > height - y) return EFI_VOLUME_CORRUPTED;
      x += dx;
      y += dy;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      size_t bytes = four ? (value + 1) / 2 : value;
      size_t padded = (bytes + 1) & ~size_t(1);
      if (size_t(end - p) < padded) return EFI_VOLUME_CORRUPTED;
      if (y >= height || value > width - x) return EFI_VOLUME_CORRUPTED;
      for (uint32_t i = 0; i < value; ++i) {
        uint32_t index = four ? ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i];
        if (!put(index)) return EFI_VOLUME_CORRUPTED;
      }
      p += padded;
    }
  }
  *complete = written == uint64_t(width) * height;
  return EFI_SUCCESS;
}

}  // namespace

// Decodes a whole BMP file held in memory into bitmap.
EFI_STATUS DecodeBmpMemory(const uint8_t *data, size_t size, Bitmap *bitmap, ImageDecoder::Mode mode) {
  if (data == nullptr || bitmap == nullptr) return EFI_INVALID_PARAMETER;
  bitmap->reset();
  BmpInfo info;
  EFI_STATUS status = ParseHeaders(data, size, &info);
  if (EFI_ERROR(status)) return status;
  status = bitmap->setInfo(info.width, info.height);
  if (EFI_ERROR(status)) return status;
  bool rle = info.compression == kCompressionRle8 || info.compression == kCompressionRle4;
  bitmap->setOpaque(!info.hasAlpha && !rle);
  if (mode == ImageDecoder::kDecodeBounds) return EFI_SUCCESS;
  status = bitmap->allocPixels();
  if (EFI_ERROR(status)) {
    bitmap->reset();
    return status;
  }
  bool complete = true;
  status = rle ? DecodeRle(data, size, info, bitmap, &complete) : DecodeRows(data, info, bitmap);
  if (EFI_ERROR(status)) {
    bitmap->reset();
    return status;
  }
  if (rle) bitmap->setOpaque(complete);
  return EFI_SUCCESS;
}

// Works on the stream's bytes in place when they are in memory, else on a
// pool copy of the whole stream.
bool BmpDecoder::OnDecode(Stream *stream, Bitmap *bitmap, Mode mode) {
  size_t length = stream->getLength();
  if (length == 0) {
    failure_ = EFI_VOLUME_CORRUPTED;
    return false;
  }
  const uint8_t *base = static_cast<const uint8_t *>(stream->getMemoryBase());
  uint8_t *copy = nullptr;
  if (base == nullptr) {
    if (!stream->rewind()) {
      failure_ = EFI_DEVICE_ERROR;
      return false;
    }
    copy = static_cast<uint8_t *>(RuntimeAllocZeroed(length));
    if (copy == nullptr) {
      failure_ = EFI_OUT_OF_RESOURCES;
      return false;
    }
    if (ReadFully(stream, copy, length) != length) {
      RuntimeFree(copy);
      failure_ = EFI_VOLUME_CORRUPTED;
      return false;
    }
    base = copy;
  }
  failure_ = DecodeBmpMemory(base, length, bitmap, mode);
  RuntimeFree(copy);
  return !EFI_ERROR(failure_);
}

// Wants more than two bytes beginning with "BM".
ImageDecoder *BmpDecoderFactory(Stream *stream) {
  uint8_t head[3];
  if (stream == nullptr || ReadFully(stream, head, 3) != 3) return nullptr;
  if (head[0] != 'B' || head[1] != 'M') return nullptr;
  return new BmpDecoder();
}

}  // namespace gfx
