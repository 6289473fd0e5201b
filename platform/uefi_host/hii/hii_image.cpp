// The HII Image protocol over the image packages of the database: images by
// id (24-bit, and 1-, 4- and 8-bit with a palette), new and replaced images,
// and drawing them into bitmaps or onto a Graphics Output.
#include <algorithm>
#include <cstring>

#include "driver_runtime.h"
#include "hii_internal.h"

namespace host_hii {

namespace {

// The fixed header holds the package header, then the block offset at byte 4 and the palette
// offset at byte 8. Neither offset may point inside it.
constexpr size_t kImageHeaderSize = sizeof(EFI_HII_IMAGE_PACKAGE_HDR);
// Limits how many duplicate entries FindBlock follows, so duplicates that refer to each other end
// in "not found" and not in endless recursion.
constexpr int kMaxDuplicateDepth = 8;

// Position of one block within the package bytes. The offsets hold just for the bytes they were
// read from, so the package has to be parsed again after it is rebuilt.
struct ImageBlock {
  size_t offset, length;  // in the package
  uint32_t ids;           // image ids the block takes
};

// The parsed view of one image package, filled by ReadImageBlocks. A paletteOffset of 0 means the
// package has no palettes; the length covers the palette count and all palettes after it.
struct ImageBlocks {
  std::vector<ImageBlock> blocks;  // END excluded
  size_t paletteOffset = 0, paletteLength = 0;
};

// Bytes of the block at `p` with `room` bytes left; 0 when malformed.
size_t BlockLength(const uint8_t *p, size_t room, uint32_t *ids) {
  // `fixed` counts the bytes before the pixel data, whose last four are width and height. That is
  // why both block layouts, 6 bytes with a palette index and 5 without, can read them from the
  // end.
  auto bitmapBlock = [&](size_t fixed, size_t (*rowBytes)(size_t)) -> size_t {
    if (room < fixed) return 0;
    size_t w = Get16(p + fixed - 4), h = Get16(p + fixed - 2);
    size_t total = fixed + rowBytes(w) * h;
    return total <= room ? total : 0;
  };
  *ids = 1;
  switch (p[0]) {
    case EFI_HII_IIBT_IMAGE_1BIT:
    case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
      // Rows are padded to whole bytes. A 1-bit image 10 pixels wide takes 2 bytes per row, so
      // with 4 rows the block is 6 + 2 * 4 = 14 bytes long. DecodeBlock must use the same row
      // size.
      return bitmapBlock(6, [](size_t w) { return (w + 7) / 8; });
    case EFI_HII_IIBT_IMAGE_4BIT:
    case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
      return bitmapBlock(6, [](size_t w) { return (w + 1) / 2; });
    case EFI_HII_IIBT_IMAGE_8BIT:
    case EFI_HII_IIBT_IMAGE_8BIT_TRANS:
      return bitmapBlock(6, [](size_t w) { return w; });
    case EFI_HII_IIBT_IMAGE_24BIT:
    case EFI_HII_IIBT_IMAGE_24BIT_TRANS:
      return bitmapBlock(5, [](size_t w) { return 3 * w; });
    case EFI_HII_IIBT_IMAGE_JPEG:
    case EFI_HII_IIBT_IMAGE_PNG: {
      if (room < 5) return 0;
      // One type byte and a 32-bit data size precede the compressed data. The block is measured so
      // that later blocks can be reached; DecodeBlock does not decode it.
      size_t total = 5 + static_cast<size_t>(Get32(p + 1));
      return total <= room ? total : 0;
    }
    case EFI_HII_IIBT_DUPLICATE:
      // A type byte and the 16-bit id of the image it repeats. The entry takes an image id of its
      // own.
      return room >= 3 ? 3 : 0;
    // Skip blocks hold no pixels but use up as many ids as their count says, which moves the ids
    // of the blocks after them.
    case EFI_HII_IIBT_SKIP1:
      if (room < 2) return 0;
      *ids = p[1];
      return 2;
    case EFI_HII_IIBT_SKIP2:
      if (room < 3) return 0;
      *ids = Get16(p + 1);
      return 3;
    case EFI_HII_IIBT_EXT1:
    case EFI_HII_IIBT_EXT2:
    case EFI_HII_IIBT_EXT4: {
      // The length field follows the type and a second type byte and is 1, 2 or 4 bytes wide,
      // giving 3, 4 or 6 bytes of header. The stored length includes that header, so a smaller
      // value is malformed. These blocks take no id.
      size_t fixed = p[0] == EFI_HII_IIBT_EXT1 ? 3 : p[0] == EFI_HII_IIBT_EXT2 ? 4 : 6;
      if (room < fixed) return 0;
      size_t length = p[0] == EFI_HII_IIBT_EXT1 ? p[2] : p[0] == EFI_HII_IIBT_EXT2 ? Get16(p + 2) : Get32(p + 2);
      *ids = 0;
      return length >= fixed && length <= room ? length : 0;
    }
    default:
      return 0;
  }
}

// Splits an image package into blocks and finds its palette area.
bool ReadImageBlocks(const std::vector<uint8_t> &bytes, ImageBlocks *out) {
  if (bytes.size() < kImageHeaderSize) return false;
  size_t pos = Get32(bytes.data() + 4);
  size_t palette = Get32(bytes.data() + 8);
  if (pos < kImageHeaderSize || pos > bytes.size()) return false;
  for (;;) {
    // The list has to end with an END block. Running out of bytes first makes the package
    // malformed.
    if (pos >= bytes.size()) return false;
    if (bytes[pos] == EFI_HII_IIBT_END) break;
    uint32_t ids = 0;
    size_t length = BlockLength(bytes.data() + pos, bytes.size() - pos, &ids);
    // A length of 0 marks a malformed or unknown block. Stopping here also ensures that `pos`
    // advances on each round.
    if (length == 0) return false;
    out->blocks.push_back(ImageBlock{pos, length, ids});
    pos += length;
  }
  if (palette != 0) {
    if (palette < kImageHeaderSize || palette > bytes.size() || bytes.size() - palette < 2) return false;
    size_t p = palette + 2;
    for (uint16_t count = Get16(bytes.data() + palette); count > 0; --count) {
      // `p` never exceeds the package size, so the subtraction cannot wrap. Testing the remaining
      // bytes in two steps also keeps `bytes.size() - p - 2` from going below zero.
      if (bytes.size() - p < 2) return false;
      size_t size = Get16(bytes.data() + p);
      if (bytes.size() - p - 2 < size) return false;
      p += 2 + size;
    }
    out->paletteOffset = palette;
    out->paletteLength = p - palette;
  }
  return true;
}

// If a list has several image packages, the first one is used. The pointer refers to the list's
// own element, so changes made through it change the database.
Package *ImagePackageOf(PackageList *list) {
  for (Package &p : list->packages)
    if (p.Type() == EFI_HII_PACKAGE_IMAGES) return &p;
  return nullptr;
}

// The block that holds image `id`, following duplicates; null when none.
const ImageBlock *FindBlock(const std::vector<uint8_t> &bytes, const ImageBlocks &blocks, EFI_IMAGE_ID id,
                            int depth = 0) {
  // Ids are not stored; they follow from block order, starting at 1. After a skip block of 3 ids
  // comes image 4. Id 0 therefore matches nothing, and neither does a block that takes no ids.
  uint32_t next = 1;
  for (const ImageBlock &block : blocks.blocks) {
    if (id >= next && id < next + block.ids) {
      const uint8_t type = bytes[block.offset];
      if (type == EFI_HII_IIBT_SKIP1 || type == EFI_HII_IIBT_SKIP2) return nullptr;
      // The target id is looked up from the start of the list, so it may lie before or after the
      // duplicate and may itself be a duplicate.
      if (type == EFI_HII_IIBT_DUPLICATE)
        return depth < kMaxDuplicateDepth ? FindBlock(bytes, blocks, Get16(bytes.data() + block.offset + 1), depth + 1)
                                          : nullptr;
      return &block;
    }
    next += block.ids;
  }
  return nullptr;
}

// Colours of palette `index` (1-based) of the package; false when absent.
bool Palette(const std::vector<uint8_t> &bytes, const ImageBlocks &blocks, uint8_t index,
             std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> *colors) {
  // ReadImageBlocks has already checked the palette sizes against the package, so the walk below
  // does no bounds checks of its own.
  if (blocks.paletteOffset == 0 || index == 0) return false;
  size_t p = blocks.paletteOffset + 2;
  uint16_t count = Get16(bytes.data() + blocks.paletteOffset);
  for (uint16_t i = 1; i <= count; ++i) {
    size_t size = Get16(bytes.data() + p);
    if (i == index) {
      // `size` is in bytes, three for each colour in the order blue, green, red. An incomplete
      // colour at the end is ignored: 8 bytes give 2 colours.
      for (size_t c = 0; c + 3 <= size; c += 3) {
        const uint8_t *rgb = bytes.data() + p + 2 + c;
        colors->push_back(EFI_GRAPHICS_OUTPUT_BLT_PIXEL{rgb[0], rgb[1], rgb[2], 0});
      }
      return true;
    }
    p += 2 + size;
  }
  return false;
}

// Decodes one image block into `image` (pool bitmap). Palette index 0 of a
// transparent block becomes an all-zero pixel and sets EFI_IMAGE_TRANSPARENT.
EFI_STATUS DecodeBlock(const std::vector<uint8_t> &bytes, const ImageBlocks &blocks, const ImageBlock &block,
                       EFI_IMAGE_INPUT *image) {
  const uint8_t *p = bytes.data() + block.offset;
  const uint8_t type = p[0];
  // FindBlock has already resolved duplicates and rejected skip blocks, so past this line the
  // block is one of the 1-, 4-, 8- or 24-bit kinds.
  if (type == EFI_HII_IIBT_IMAGE_JPEG || type == EFI_HII_IIBT_IMAGE_PNG || type >= EFI_HII_IIBT_EXT1)
    return EFI_UNSUPPORTED;
  const bool truecolor = type == EFI_HII_IIBT_IMAGE_24BIT || type == EFI_HII_IIBT_IMAGE_24BIT_TRANS;
  // In the block types that reach this point, the transparent variant is the odd number directly
  // above its opaque one. The comparisons that derive `bits` likewise rely on the numeric order of
  // the types.
  const bool transparent = (type & 1) != 0;
  // Palette-based blocks have a palette index between type and width; 24-bit blocks do not, so
  // their dimensions start one byte earlier.
  const uint8_t *dims = truecolor ? p + 1 : p + 2;
  const size_t w = Get16(dims), h = Get16(dims + 2);
  const uint8_t *data = dims + 4;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> palette;
  unsigned bits = truecolor ? 24 : type <= EFI_HII_IIBT_IMAGE_1BIT_TRANS ? 1 : type <= EFI_HII_IIBT_IMAGE_4BIT_TRANS ? 4 : 8;
  // Checked before the bitmap is allocated, so this return has nothing to free.
  if (!truecolor && !Palette(bytes, blocks, p[1], &palette)) return EFI_NOT_FOUND;

  auto *bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(PoolAllocate(w * h * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (bitmap == nullptr) return EFI_OUT_OF_RESOURCES;
  const size_t rowBytes = bits == 24 ? 3 * w : (w * bits + 7) / 8;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const uint8_t *row = data + y * rowBytes;
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL &out = bitmap[y * w + x];
      if (bits == 24) {
        out = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
        continue;
      }
      // The leftmost pixel sits in the highest bits. In a 4-bit row, x = 3 is the low half of byte
      // 1; in a 1-bit row, x = 10 is byte 1 shifted right by 5.
      unsigned index = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                                      : (row[x / 8] >> (7 - x % 8)) & 1;
      if (transparent && index == 0)
        out = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0};
      else
        out = index < palette.size() ? palette[index] : EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0};
    }
  // `image` is filled in after decoding has succeeded. From here the caller owns the pool bitmap
  // and has to free it, as DrawImageId does.
  image->Flags = transparent ? EFI_IMAGE_TRANSPARENT : 0;
  image->Width = static_cast<UINT16>(w);
  image->Height = static_cast<UINT16>(h);
  image->Bitmap = bitmap;
  return EFI_SUCCESS;
}

// A 24-bit block holding `image`.
std::vector<uint8_t> TrueColorBlock(const EFI_IMAGE_INPUT &image) {
  std::vector<uint8_t> block;
  block.push_back((image.Flags & EFI_IMAGE_TRANSPARENT) ? EFI_HII_IIBT_IMAGE_24BIT_TRANS : EFI_HII_IIBT_IMAGE_24BIT);
  Put16(&block, image.Width);
  Put16(&block, image.Height);
  for (size_t i = 0; i < static_cast<size_t>(image.Width) * image.Height; ++i) {
    block.push_back(image.Bitmap[i].Blue);
    block.push_back(image.Bitmap[i].Green);
    block.push_back(image.Bitmap[i].Red);
  }
  return block;
}

// Rebuilds the package: header, blocks (block `replace` swapped for
// `replacement`; SIZE_MAX appends it), END, palette.
std::vector<uint8_t> Rebuild(const std::vector<uint8_t> &bytes, const ImageBlocks &blocks, size_t replace,
                             const std::vector<uint8_t> &replacement) {
  // The header is reserved as zeros and filled in at the end, when the total size and the palette
  // position are known.
  std::vector<uint8_t> out(kImageHeaderSize, 0);
  for (size_t i = 0; i < blocks.blocks.size(); ++i) {
    const ImageBlock &b = blocks.blocks[i];
    // `blocks` must have been read from these same `bytes`, since its offsets are used directly.
    // The other blocks are copied unchanged and in order, which keeps their ids.
    if (i == replace)
      out.insert(out.end(), replacement.begin(), replacement.end());
    else
      out.insert(out.end(), bytes.begin() + b.offset, bytes.begin() + b.offset + b.length);
  }
  if (replace == SIZE_MAX) out.insert(out.end(), replacement.begin(), replacement.end());
  out.push_back(EFI_HII_IIBT_END);
  size_t palette = 0;
  if (blocks.paletteOffset != 0) {
    // The palette moves when the blocks before it grow or shrink, so its offset is taken anew. Its
    // bytes are unchanged, so the palette numbers stored in blocks stay valid.
    palette = out.size();
    out.insert(out.end(), bytes.begin() + blocks.paletteOffset,
               bytes.begin() + blocks.paletteOffset + blocks.paletteLength);
  }
  EFI_HII_PACKAGE_HEADER header;
  // The package header keeps its length in 24 bits, which is why NewImage and SetImage reject a
  // result above 0x00FFFFFF before storing it.
  header.Set(static_cast<UINT32>(out.size()), EFI_HII_PACKAGE_IMAGES);
  memcpy(out.data(), &header, sizeof(header));
  uint32_t info = kImageHeaderSize, paletteOffset = static_cast<uint32_t>(palette);
  memcpy(out.data() + 4, &info, 4);
  memcpy(out.data() + 8, &paletteOffset, 4);
  return out;
}

bool InputValid(const EFI_IMAGE_INPUT *image) {
  // A null bitmap is accepted just when the image has no pixels, because the pixel loops then do
  // not read it.
  return image != nullptr && (image->Bitmap != nullptr || image->Width == 0 || image->Height == 0);
}

EFI_STATUS EFIAPI NewImage(const EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE packageList, EFI_IMAGE_ID *imageId,
                           const EFI_IMAGE_INPUT *image) {
  if (imageId == nullptr || !InputValid(image)) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  Package *package = ImagePackageOf(list);
  if (package == nullptr) {
    Package fresh;
    // With nothing to copy this gives an empty but well-formed package, a 12-byte header and END,
    // so the parse below treats new and existing packages alike.
    fresh.bytes = Rebuild({}, ImageBlocks(), SIZE_MAX, {});
    list->packages.push_back(std::move(fresh));
    package = &list->packages.back();
  }
  ImageBlocks blocks;
  if (!ReadImageBlocks(package->bytes, &blocks)) return EFI_INVALID_PARAMETER;
  uint32_t next = 1;
  // The new block goes last and so gets the first id after those in use, and no existing id
  // changes. Two images and a skip of 3 make it 1 + 1 + 1 + 3 = 6.
  for (const ImageBlock &b : blocks.blocks) next += b.ids;
  // Image ids are 16 bits wide. The sum is kept in 32 bits so that a full package is noticed
  // before the cast below cuts it.
  if (next > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  std::vector<uint8_t> rebuilt = Rebuild(package->bytes, blocks, SIZE_MAX, TrueColorBlock(*image));
  if (rebuilt.size() > 0x00FFFFFF) return EFI_OUT_OF_RESOURCES;
  package->bytes = std::move(rebuilt);
  *imageId = static_cast<EFI_IMAGE_ID>(next);
  return EFI_SUCCESS;
}

// The id is resolved through FindBlock, so a duplicate returns the image it refers to. On success
// the caller receives a newly allocated pool bitmap.
EFI_STATUS EFIAPI GetImage(const EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE packageList, EFI_IMAGE_ID imageId,
                           EFI_IMAGE_INPUT *image) {
  if (image == nullptr || imageId == 0) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  Package *package = ImagePackageOf(list);
  ImageBlocks blocks;
  if (package == nullptr || !ReadImageBlocks(package->bytes, &blocks)) return EFI_NOT_FOUND;
  const ImageBlock *block = FindBlock(package->bytes, blocks, imageId);
  if (block == nullptr) return EFI_NOT_FOUND;
  return DecodeBlock(package->bytes, blocks, *block, image);
}

// Replaces the block of an existing id (a duplicate entry alone is replaced).
EFI_STATUS EFIAPI SetImage(const EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE packageList, EFI_IMAGE_ID imageId,
                           const EFI_IMAGE_INPUT *image) {
  if (imageId == 0 || !InputValid(image)) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  Package *package = ImagePackageOf(list);
  ImageBlocks blocks;
  if (package == nullptr || !ReadImageBlocks(package->bytes, &blocks)) return EFI_NOT_FOUND;
  uint32_t next = 1;
  for (size_t i = 0; i < blocks.blocks.size(); ++i) {
    const ImageBlock &b = blocks.blocks[i];
    // The same id count as in FindBlock, but without following duplicates, because the index of
    // the block itself is needed for Rebuild.
    if (imageId >= next && imageId < next + b.ids) {
      uint8_t type = package->bytes[b.offset];
      // A skip block can cover several ids, and putting one image in its place would renumber the
      // blocks after it.
      if (type == EFI_HII_IIBT_SKIP1 || type == EFI_HII_IIBT_SKIP2) return EFI_NOT_FOUND;
      // The old block took one id and so does its replacement, so the numbering holds. Duplicates
      // that refer to this id show the new image from then on.
      std::vector<uint8_t> rebuilt = Rebuild(package->bytes, blocks, i, TrueColorBlock(*image));
      if (rebuilt.size() > 0x00FFFFFF) return EFI_OUT_OF_RESOURCES;
      package->bytes = std::move(rebuilt);
      return EFI_SUCCESS;
    }
    next += b.ids;
  }
  return EFI_NOT_FOUND;
}

// Draws at (bltX, bltY), clipped to the output. Transparent drawing leaves
// the output where the image has all-zero pixels.
EFI_STATUS EFIAPI DrawImage(const EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS flags, const EFI_IMAGE_INPUT *image,
                            EFI_IMAGE_OUTPUT **blt, UINTN bltX, UINTN bltY) {
  if (!InputValid(image) || blt == nullptr) return EFI_INVALID_PARAMETER;
  // EFI_HII_DRAW_FLAG_TRANSPARENT is the mask of both force bits, so this refuses a request that
  // forces transparent and opaque at once. With neither bit set, the image's own flag decides.
  if ((flags & EFI_HII_DRAW_FLAG_TRANSPARENT) == EFI_HII_DRAW_FLAG_TRANSPARENT) return EFI_INVALID_PARAMETER;
  const bool toScreen = (flags & EFI_HII_DIRECT_TO_SCREEN) != 0;
  if (toScreen && (*blt == nullptr || (*blt)->Image.Screen == nullptr)) return EFI_INVALID_PARAMETER;
  if (*blt != nullptr && !toScreen && (*blt)->Image.Bitmap == nullptr) return EFI_INVALID_PARAMETER;
  bool transparent = (flags & EFI_HII_DRAW_FLAG_FORCE_TRANS) ? true
                     : (flags & EFI_HII_DRAW_FLAG_FORCE_OPAQUE) ? false
                                                                : (image->Flags & EFI_IMAGE_TRANSPARENT) != 0;
  EFI_IMAGE_OUTPUT *out = *blt;
  if (out == nullptr) {
    if (bltX + image->Width > 0xFFFF || bltY + image->Height > 0xFFFF) return EFI_INVALID_PARAMETER;
    out = static_cast<EFI_IMAGE_OUTPUT *>(PoolAllocate(sizeof(EFI_IMAGE_OUTPUT)));
    if (out == nullptr) return EFI_OUT_OF_RESOURCES;
    out->Width = static_cast<UINT16>(bltX + image->Width);
    out->Height = static_cast<UINT16>(bltY + image->Height);
    size_t bytes = static_cast<size_t>(out->Width) * out->Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    out->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(PoolAllocate(bytes));
    if (out->Image.Bitmap == nullptr) {
      PoolFree(out);
      return EFI_OUT_OF_RESOURCES;
    }
    // A new bitmap starts as all zeros, so the margin beside the offsets, and pixels that
    // transparent drawing skips, have a defined value.
    memset(out->Image.Bitmap, 0, bytes);
  }
  // Clips to what lies right of and below the start. An output 100 wide with bltX 90 leaves 10
  // columns of a 32-pixel image; a start outside the output leaves 0 and ends as success with
  // nothing drawn.
  size_t width = out->Width > bltX ? std::min<size_t>(image->Width, out->Width - bltX) : 0;
  size_t height = out->Height > bltY ? std::min<size_t>(image->Height, out->Height - bltY) : 0;
  if (width == 0 || height == 0) {
    *blt = out;
    return EFI_SUCCESS;
  }
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> area(width * height);
  EFI_STATUS status = EFI_SUCCESS;
  if (toScreen) {
    // The present screen content is needed just where transparent pixels let it through. An opaque
    // image overwrites the whole buffer, so the read is left out.
    if (transparent)
      status = out->Image.Screen->Blt(out->Image.Screen, area.data(), EfiBltVideoToBltBuffer, bltX, bltY, 0, 0, width,
                                      height, 0);
  } else {
    for (size_t y = 0; y < height; ++y)
      memcpy(&area[y * width], &out->Image.Bitmap[(bltY + y) * out->Width + bltX], width * 4);
  }
  // Blt is the one step that can fail here, and screen output uses the caller's image, so there is
  // no allocation to undo.
  if (EFI_ERROR(status)) return status;
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) {
      // The source row length is the full image width and not the clipped one; using `width` would
      // shear an image cut at the right edge.
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &pixel = image->Bitmap[y * image->Width + x];
      // All four bytes must be zero, Reserved included, so black with a non-zero Reserved byte is
      // still drawn.
      if (transparent && pixel.Blue == 0 && pixel.Green == 0 && pixel.Red == 0 && pixel.Reserved == 0) continue;
      area[y * width + x] = pixel;
    }
  if (toScreen) {
    status = out->Image.Screen->Blt(out->Image.Screen, area.data(), EfiBltBufferToVideo, 0, 0, bltX, bltY, width,
                                    height, 0);
    if (EFI_ERROR(status)) return status;
  } else {
    for (size_t y = 0; y < height; ++y)
      memcpy(&out->Image.Bitmap[(bltY + y) * out->Width + bltX], &area[y * width], width * 4);
  }
  *blt = out;
  return EFI_SUCCESS;
}

// Decodes the image into a temporary bitmap and hands it to DrawImage. The decoded Flags go along,
// so a transparent block is drawn transparent unless `flags` forces otherwise.
EFI_STATUS EFIAPI DrawImageId(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS flags,
                              EFI_HII_HANDLE packageList, EFI_IMAGE_ID imageId, EFI_IMAGE_OUTPUT **blt, UINTN bltX,
                              UINTN bltY) {
  if (blt == nullptr) return EFI_INVALID_PARAMETER;
  EFI_IMAGE_INPUT image = {};
  EFI_STATUS status = GetImage(nullptr, packageList, imageId, &image);
  if (EFI_ERROR(status)) return status;
  status = DrawImage(This, flags, &image, blt, bltX, bltY);
  // Freed whether or not the drawing succeeded; DrawImage copies the pixels and keeps no pointer
  // to them.
  PoolFree(image.Bitmap);
  return status;
}

}  // namespace

// Uses the same parser as GetImage and SetImage, so bytes accepted here also parse there. It
// checks structure alone: a block that names an absent palette or duplicate target passes, and
// GetImage reports EFI_NOT_FOUND for it.
bool ImagePackageValid(const std::vector<uint8_t> &bytes) {
  ImageBlocks blocks;
  return ReadImageBlocks(bytes, &blocks);
}

EFI_HII_IMAGE_PROTOCOL *ImageProtocol() {
  // One shared table for all callers. The functions are listed by position and must follow the
  // member order of the protocol structure.
  static EFI_HII_IMAGE_PROTOCOL protocol = {NewImage, GetImage, SetImage, DrawImage, DrawImageId};
  return &protocol;
}

}  // namespace host_hii
