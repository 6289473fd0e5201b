// The three image caches (uthash tables, Jenkins hash), the placeholder and
// the loaders. Nothing is removed from a cache; a failed load adds nothing.
#include <cstring>
#include <new>

#include "driver_runtime.h"
#include "image_caches.h"

namespace {
bool gHashAddFailed = false;
}  // namespace

#include "pool_uthash.h"

namespace {

struct NameEntry {
  CHAR8 Key[IMAGE_NAME_MAX];  // the name; its characters without the terminator are the key
  gfx::Bitmap *Bitmap;
  UT_hash_handle hh;
};

// Two packages may use the same id for different images: the key holds both.
struct IdKey {
  EFI_GUID Package;
  UINT32 Id;
};
static_assert(sizeof(IdKey) == 20, "no padding inside the id key");

struct IdEntry {
  IdKey Key;
  gfx::Bitmap *Bitmap;
  UT_hash_handle hh;
};

struct KeyEntry {
  EFI_GUID Key;
  gfx::Bitmap *Bitmap;
  gfx::Bitmap *Replaced;  // the bitmap this one replaced, still shown by views that had it
  UT_hash_handle hh;
};

NameEntry *gImageCacheByName = nullptr;
IdEntry *gImageCacheById = nullptr;
KeyEntry *gImageCacheByKey = nullptr;

// The holder and, when the placeholder file cannot be decoded, the stand-in
// it shows instead: static, so that a placeholder always exists.
IMAGE_PLACEHOLDER gPlaceholder;
bool gPlaceholderMade = false;
constexpr int32_t kStandInSize = 16;
uint32_t gStandInPixels[kStandInSize * kStandInSize];
alignas(gfx::Bitmap) unsigned char gStandInStorage[sizeof(gfx::Bitmap)];
gfx::Bitmap *gStandIn = nullptr;

// A grey square with a red cross, opaque.
gfx::Bitmap *MakeStandIn() {
  for (int32_t y = 0; y < kStandInSize; ++y)
    for (int32_t x = 0; x < kStandInSize; ++x)
      gStandInPixels[y * kStandInSize + x] =
          (x == y || x == kStandInSize - 1 - y) ? 0xFFE02020u : ((x + y) % 2 ? 0xFF808080u : 0xFFA0A0A0u);
  if (gStandIn == nullptr) gStandIn = new (gStandInStorage) gfx::Bitmap();
  gStandIn->installPixels(kStandInSize, kStandInSize, gStandInPixels, kStandInSize * 4);
  gStandIn->setOpaque(true);
  return gStandIn;
}

IMAGE_PLACEHOLDER *HolderOrDefault(IMAGE_PLACEHOLDER *holder) {
  return holder != nullptr ? holder : GetPlaceholderImage();
}

template <typename Entry>
Entry *Find(Entry *cache, const void *key, size_t keyLength) {
  Entry *entry = nullptr;
  HASH_FIND(hh, cache, key, keyLength, entry);
  return entry;
}

// Keeps a new bitmap under the key and returns it; without a bitmap, or
// when the table cannot take it, nothing is kept and the placeholder comes back.
template <typename Entry>
gfx::Bitmap *Remember(Entry *&cache, const void *key, size_t keyLength, gfx::Bitmap *bitmap,
                      IMAGE_PLACEHOLDER *holder) {
  if (bitmap == nullptr) return holder->Bitmap;
  auto *entry = static_cast<Entry *>(RuntimeAllocZeroed(sizeof(Entry)));
  if (entry != nullptr) {
    memcpy(&entry->Key, key, keyLength);
    entry->Bitmap = bitmap;
    gHashAddFailed = false;
    HASH_ADD(hh, cache, Key, keyLength, entry);
    if (!gHashAddFailed) return bitmap;
    RuntimeFree(entry);
  }
  delete bitmap;
  return holder->Bitmap;
}

template <typename Entry>
void Forget(Entry *&cache) {
  Entry *entry, *next;
  HASH_ITER(hh, cache, entry, next) {
    HASH_DEL(cache, entry);
    delete entry->Bitmap;
    if constexpr (requires { entry->Replaced; }) delete entry->Replaced;
    RuntimeFree(entry);
  }
}

}  // namespace

IMAGE_PLACEHOLDER *GetPlaceholderImage() {
  if (gPlaceholderMade) return &gPlaceholder;
  gPlaceholder.Bitmap = DecodeImageFile(&gPlaceholder, kPlaceholderImageName);
  gPlaceholder.Status = gPlaceholder.Bitmap != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  if (gPlaceholder.Bitmap == nullptr) gPlaceholder.Bitmap = MakeStandIn();
  gPlaceholderMade = true;
  return &gPlaceholder;
}

gfx::Bitmap *LoadImageByName(IMAGE_PLACEHOLDER *holder, const CHAR8 *name) {
  holder = HolderOrDefault(holder);
  if (name == nullptr) return holder->Bitmap;
  const size_t length = strnlen(name, IMAGE_NAME_MAX);
  // A name the entry cannot hold whole is refused rather than cut.
  if (length == 0 || length >= IMAGE_NAME_MAX) return holder->Bitmap;
  if (NameEntry *entry = Find(gImageCacheByName, name, length)) return entry->Bitmap;
  return Remember(gImageCacheByName, name, length, DecodeImageFile(holder, name), holder);
}

gfx::Bitmap *LoadImageByGuidAndId(IMAGE_PLACEHOLDER *holder, const EFI_GUID *package, UINTN, UINT16 id) {
  holder = HolderOrDefault(holder);
  if (package == nullptr) return holder->Bitmap;
  if (id == 0) {
    if (KeyEntry *entry = Find(gImageCacheByKey, package, sizeof(EFI_GUID))) return entry->Bitmap;
    return Remember(gImageCacheByKey, package, sizeof(EFI_GUID), DecodeImageFromFv(holder, package), holder);
  }
  IdKey key = {};
  key.Package = *package;
  key.Id = id;
  if (IdEntry *entry = Find(gImageCacheById, &key, sizeof(key))) return entry->Bitmap;
  return Remember(gImageCacheById, &key, sizeof(key), DecodeImageFromPlatform(holder, package, id), holder);
}

gfx::Bitmap *LoadImageFromMemory(IMAGE_PLACEHOLDER *holder, const VOID *pixels, UINTN size, INT32 width,
                                 INT32 height, const EFI_GUID *key) {
  holder = HolderOrDefault(holder);
  // A buffer and a size come together; the size must cover every row.
  if (pixels == nullptr || size == 0 || key == nullptr || width <= 0 || height <= 0 ||
      width > gfx::Bitmap::kMaxDimension || height > gfx::Bitmap::kMaxDimension ||
      uint64_t(width) * uint64_t(height) > gfx::ImageDecoder::kMaxPixels ||
      uint64_t(size) < uint64_t(width) * uint64_t(height) * 4)
    return holder->Bitmap;
  auto *bitmap = new gfx::Bitmap();
  if (bitmap == nullptr) return holder->Bitmap;
  if (EFI_ERROR(bitmap->allocPixels(width, height))) {
    delete bitmap;
    return holder->Bitmap;
  }
  // The caller's pixels are plain ARGB; bitmaps hold them premultiplied.
  const uint32_t *source = static_cast<const uint32_t *>(pixels);
  bool opaque = true;
  for (int32_t y = 0; y < height; ++y) {
    uint32_t *row = bitmap->row(y);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t argb;
      memcpy(&argb, source + size_t(y) * size_t(width) + x, sizeof(argb));
      if (gfx::ColorGetA(argb) != 255) opaque = false;
      row[x] = gfx::PremultiplyColor(argb);
    }
  }
  bitmap->setOpaque(opaque);
  if (KeyEntry *entry = Find(gImageCacheByKey, key, sizeof(EFI_GUID))) {
    delete entry->Replaced;
    entry->Replaced = entry->Bitmap;
    entry->Bitmap = bitmap;
    return bitmap;
  }
  return Remember(gImageCacheByKey, key, sizeof(EFI_GUID), bitmap, holder);
}

VOID GetImageCacheCounts(UINTN *byName, UINTN *byId, UINTN *byKey) {
  if (byName != nullptr) *byName = HASH_COUNT(gImageCacheByName);
  if (byId != nullptr) *byId = HASH_COUNT(gImageCacheById);
  if (byKey != nullptr) *byKey = HASH_COUNT(gImageCacheByKey);
}

VOID ReleaseImageCaches() {
  Forget(gImageCacheByName);
  Forget(gImageCacheById);
  Forget(gImageCacheByKey);
  if (gPlaceholder.Bitmap != gStandIn) delete gPlaceholder.Bitmap;
  // The holder and the stand-in's storage bytes and all, as at load.
  memset(static_cast<void *>(&gPlaceholder), 0, sizeof(gPlaceholder));
  gPlaceholderMade = false;
  if (gStandIn != nullptr) gStandIn->~Bitmap();
  gStandIn = nullptr;
  memset(gStandInStorage, 0, sizeof(gStandInStorage));
  memset(gStandInPixels, 0, sizeof(gStandInPixels));
  gHashAddFailed = false;
}
