/*
 * Sets up the pool and the shared pixels that the gfx benchmarks run on. A global puts the pool
 * services on malloc before main starts. Target lays cairo and pixman over one bitmap's pixels
 * without a copy, so what one library draws the others see. PixmanBlur keeps its filters and
 * middle mask between runs, which leaves just two composites for a timed loop.
 */
#include "bench_target.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver_runtime.h"

namespace gfx_bench {

namespace {

// A size of 0 asks for one byte, since malloc(0) may return null and would then be reported as out
// of resources.
EFI_STATUS EFIAPI BenchAllocate(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  *buffer = malloc(size ? size : 1);
  return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI BenchFree(VOID *buffer) {
  free(buffer);
  return EFI_SUCCESS;
}

// Pool on malloc for the whole program.
struct PoolInit {
  EFI_BOOT_SERVICES bs{};
  EFI_SYSTEM_TABLE st{};
  PoolInit() {
    bs.AllocatePool = BenchAllocate;
    bs.FreePool = BenchFree;
    st.BootServices = &bs;
    DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &st);
  }
} gPool;

}  // namespace

void AllocHugePixels(gfx::Bitmap *bitmap, int w, int h) {
  constexpr size_t kHuge = size_t(2) << 20;
  // aligned_alloc wants a multiple of the alignment: 1920 x 1080 x 4 = 8,294,400 bytes round up to
  // four blocks, 8,388,608 bytes.
  size_t bytes = (size_t(w) * size_t(h) * 4 + kHuge - 1) / kHuge * kHuge;
  void *pixels = aligned_alloc(kHuge, bytes);
  // The advice must precede the memset, whose first touch makes the kernel supply the pages.
  madvise(pixels, bytes, MADV_HUGEPAGE);
  memset(pixels, 0, bytes);
  bitmap->installPixels(w, h, pixels, size_t(w) * 4);
}

void FreePixels(gfx::Bitmap *bitmap) {
  void *pixels = bitmap->pixels();
  bitmap->reset();
  free(pixels);
}

Target::Target(int w, int h) {
  AllocHugePixels(&bitmap, w, h);
  surface = cairo_image_surface_create_for_data(static_cast<unsigned char *>(bitmap.pixels()), CAIRO_FORMAT_ARGB32,
                                                w, h, int(bitmap.rowBytes()));
  cr = cairo_create(surface);
  image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t *>(bitmap.pixels()),
                                   int(bitmap.rowBytes()));
}

Target::~Target() {
  // The views go before the pixels they borrow.
  pixman_image_unref(image);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  FreePixels(&bitmap);
}

void FillTranslucent(gfx::Bitmap *bitmap) {
  for (int y = 0; y < bitmap->height(); ++y) {
    for (int x = 0; x < bitmap->width(); ++x) {
      // Alpha stays within 16 to 239: in row 0, x = 31 gives 16 + 217 = 233 and x = 32 wraps to
      // 16.
      uint32_t a = 16 + uint32_t(x * 7 + y * 3) % 224;
      *bitmap->getAddr32(x, y) = gfx::PremultiplyColor(gfx::ColorSetARGB(a, 255, (x >> 2) & 0xFF, (y >> 2) & 0xFF));
    }
  }
}

// pixman's gaussian kernel has sigma = scale / sqrt(2); a one-pixel box
// across the other axis leaves it as it is.
PixmanBlur::PixmanBlur(int w, int h, double sigma) : w_(w), h_(h) {
  tmp_ = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
  out_ = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
  pixman_fixed_t scale = pixman_double_to_fixed(sigma * std::sqrt(2.0)), one = pixman_int_to_fixed(1);
  across_ = pixman_filter_create_separable_convolution(&acrossCount_, scale, one, PIXMAN_KERNEL_IMPULSE,
                                                       PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_GAUSSIAN,
                                                       PIXMAN_KERNEL_IMPULSE, 0, 0);
  down_ = pixman_filter_create_separable_convolution(&downCount_, one, scale, PIXMAN_KERNEL_BOX,
                                                     PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
                                                     PIXMAN_KERNEL_GAUSSIAN, 0, 0);
  pixman_image_set_filter(tmp_, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, down_, downCount_);
}

PixmanBlur::~PixmanBlur() {
  // pixman copied these parameters when the filters were set, so the arrays are still ours to
  // free.
  free(across_);
  free(down_);
  pixman_image_unref(tmp_);
  pixman_image_unref(out_);
}

void PixmanBlur::run(pixman_image_t *src) {
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, across_, acrossCount_);
  // SRC overwrites the whole mask, so nothing of an earlier run remains. Samples outside the image
  // read as zero.
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, tmp_, 0, 0, 0, 0, 0, 0, w_, h_);
  pixman_image_composite32(PIXMAN_OP_SRC, tmp_, nullptr, out_, 0, 0, 0, 0, 0, 0, w_, h_);
}

}  // namespace gfx_bench
