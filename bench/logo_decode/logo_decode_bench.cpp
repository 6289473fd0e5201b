// ConvertJpegToBlt against libturbojpeg's decoder on one photograph
// re-encoded as a baseline JPEG at 1920x1080 and 3840x2160, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "fuzz_pool.h"
#include "jpeg_decode.h"
#include "logo_decode/photo_fixture.h"

namespace {

// Times two JPEG decoders on identical input, reporting throughput in pixels. Photo builds each
// encoded picture on first request and keeps it for the whole process, so loading and encoding
// stay outside the timed loops. Ours and Turbo fetch the same cached bytes, then decode them once
// per iteration, with the output's allocation and release inside the timing on both sides.
struct Encoded {
  std::vector<uint8_t> jpeg;
  int width = 0, height = 0;
};

const Encoded &Photo(int width, int height, int sampling) {
  static Encoded cache[4];
  // Width picks the pair and sampling the member: 3840 with 4:4:4 gives 2 + 1 = 3, 1920 with 4:2:0
  // gives 0. Any other width or sampling would share a slot and get whichever picture filled it
  // first.
  const int slot = (width == 3840 ? 2 : 0) + (sampling == TJSAMP_444 ? 1 : 0);
  Encoded &e = cache[slot];
  if (e.jpeg.empty()) {
    const std::vector<uint8_t> rgb = photo::LoadRgb(photo::kPhotos[0], width, height);
    // When loading fails the entry stays empty, which callers must check; the next call tries
    // again.
    if (!rgb.empty()) e.jpeg = photo::EncodeTj(rgb, width, height, sampling, 90);
    e.width = width;
    e.height = height;
  }
  return e;
}

void Ours(benchmark::State &state, int width, int height, int sampling) {
  fuzz_pool::Install();
  const Encoded &e = Photo(width, height, sampling);
  if (e.jpeg.empty()) {
    state.SkipWithError("photograph missing: run scripts/deps.sh");
    return;
  }
  for (auto _ : state) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = nullptr;
    UINTN size = 0, w = 0, h = 0;
    UINT32 imageWidth = 0;
    if (ConvertJpegToBlt(e.jpeg.data(), e.jpeg.size(), &blt, &size, &h, &imageWidth, &w) != EFI_SUCCESS) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(blt);
    RuntimeFree(blt);
  }
  // The 64-bit iteration count comes first to keep the product out of int, which 3840 * 2160 =
  // 8294400 pixels would overflow after 258 iterations.
  state.SetItemsProcessed(state.iterations() * width * height);
}

// libturbojpeg into a BGRX buffer of the same size, allocated per call and
// not cleared, as ours is; `flags` 0 is its default (fancy upsampling,
// integer DCT).
void Turbo(benchmark::State &state, int width, int height, int sampling, int flags) {
  const Encoded &e = Photo(width, height, sampling);
  if (e.jpeg.empty()) {
    state.SkipWithError("photograph missing: run scripts/deps.sh");
    return;
  }
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(width) * height * 4]);
    if (tjDecompress2(tj, e.jpeg.data(), e.jpeg.size(), out.get(), width, width * 4, height, TJPF_BGRX, flags) != 0) {
      state.SkipWithError("decode failed");
      // Leaves only the loop, so the handle is still destroyed below.
      break;
    }
    benchmark::DoNotOptimize(out.get());
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK_CAPTURE(Ours, 1920x1080_420, 1920, 1080, TJSAMP_420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, 1920x1080_420, 1920, 1080, TJSAMP_420, 0)->Unit(benchmark::kMillisecond);
// Only the 4:2:0 pictures get this variant, as 4:4:4 has no reduced chroma to upsample.
BENCHMARK_CAPTURE(Turbo, 1920x1080_420_fast_upsample, 1920, 1080, TJSAMP_420, TJFLAG_FASTUPSAMPLE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, 1920x1080_444, 1920, 1080, TJSAMP_444)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, 1920x1080_444, 1920, 1080, TJSAMP_444, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, 3840x2160_420, 3840, 2160, TJSAMP_420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, 3840x2160_420, 3840, 2160, TJSAMP_420, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, 3840x2160_420_fast_upsample, 3840, 2160, TJSAMP_420, TJFLAG_FASTUPSAMPLE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, 3840x2160_444, 3840, 2160, TJSAMP_444)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, 3840x2160_444, 3840, 2160, TJSAMP_444, 0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
