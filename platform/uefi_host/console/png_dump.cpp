// PNG screenshots of the host frame buffer.
#include <png.h>

#include <cstdio>
#include <vector>

#include "console_state.h"

namespace {

// Writes width x height BGRx pixels as 8-bit RGB; false on any failure, in
// which case the partly written file is removed.
bool WritePng(const std::string &path, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels, uint32_t width,
              uint32_t height) {
  // Opening truncates a file already at this path, so a failed write loses the earlier picture
  // too.
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Declared before setjmp, so a libpng error jumping back does not skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  bool ok = false;
  // A libpng error returns here with a nonzero value and skips the block; `ok` is still false
  // then, as it is set only after the last write call.
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *src = pixels + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        // Reorders blue-green-red to red-green-blue and drops the reserved byte: pixel 2 fills row
        // bytes 6 to 8.
        row[x * 3 + 0] = src[x].Red;
        row[x * 3 + 1] = src[x].Green;
        row[x * 3 + 2] = src[x].Blue;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose stands first so that it runs even after a failure; it can also report buffered data
  // that could not be written.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace

EFI_STATUS HostGopSavePng(const std::string &path) {
  host_console::ConsoleState *state = host_console::Current();
  if (state == nullptr) return EFI_NOT_STARTED;
  const host_console::FrameBuffer &fb = state->frameBuffer;
  return WritePng(path, fb.Pixels(), fb.Width(), fb.Height()) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
