// PPM in, PNG out, for the screen dumps of the QEMU tests.
#include "screen_image.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace qemu_test {

namespace {

// The next header field of a PPM: a number after blanks and comments.
bool NextNumber(const std::string &data, size_t *at, uint32_t *value) {
  // Blanks and comments may alternate in any number. A comment is skipped up to its newline, and
  // the newline itself goes as a blank on the next pass, so "# a\n# b\n 640" ends at the 6.
  while (*at < data.size()) {
    char c = data[*at];
    if (c == '#') {
      while (*at < data.size() && data[*at] != '\n') ++*at;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++*at;
    } else {
      break;
    }
  }
  size_t start = *at;
  uint64_t number = 0;
  // Stopping once the number reaches 100000 keeps it to at most 999999, so the cast to 32 bits
  // below loses nothing.
  while (*at < data.size() && data[*at] >= '0' && data[*at] <= '9' && number < 100000) {
    number = number * 10 + static_cast<uint64_t>(data[(*at)++] - '0');
  }
  *value = static_cast<uint32_t>(number);
  // No digit consumed means no number, which tells a missing field from a written 0.
  return *at > start;
}

}  // namespace

bool ReadPpm(const std::filesystem::path &path, ScreenImage *image, std::string *why) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 2;
  uint32_t maximum = 0;
  // The || chain runs left to right: the size and magic are checked before any field is read, and
  // each NextNumber call resumes where the last one left at. The final test leaves at on an
  // existing byte.
  if (data.size() < 2 || data.compare(0, 2, "P6") != 0 || !NextNumber(data, &at, &image->width) ||
      !NextNumber(data, &at, &image->height) || !NextNumber(data, &at, &maximum) || maximum != 255 ||
      at >= data.size()) {
    *why = path.string() + ": not an 8-bit binary PPM";
    return false;
  }
  at++;  // the one blank after the header
  // Widening the width first makes the whole product size_t rather than 32-bit; 640 x 480 gives
  // 921600 bytes.
  size_t bytes = static_cast<size_t>(image->width) * image->height * 3;
  // The subtraction can't wrap: at was below data.size() before its increment, so it is at most
  // equal to it now.
  if (image->width == 0 || image->height == 0 || data.size() - at < bytes) {
    *why = path.string() + ": the PPM's pixels are cut short";
    return false;
  }
  image->rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  return true;
}

bool WritePng(const std::filesystem::path &path, const ScreenImage &image, std::string *why) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *why = path.string() + ": cannot be written";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // With no error handlers given, libpng reports an error by jumping back to this setjmp with a
  // non-zero value. The block is then skipped with ok still false, and the cleanup below runs on
  // both paths.
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y) {
      png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * image.width * 3);
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // fclose stands first so that the file is closed even when ok is false. Its result counts
  // because buffered bytes may fail to reach the disk only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // A failed run leaves no half-written PNG behind to be taken for a good one.
    std::remove(path.c_str());
    *why = path.string() + ": the PNG could not be written";
  }
  return ok;
}

}  // namespace qemu_test
