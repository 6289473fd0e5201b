// Picture files made at test time from a real photograph (Debian's
// lomiri-wallpapers): PNG through libpng, baseline JPEG through
// libturbojpeg, 24-bit BMP written here.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "post_boot/logo_decode/photo_fixture.h"

namespace gui_file_test {

inline std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Picture files of one real photograph: PNG (libpng), baseline JPEG
// (libturbojpeg) and 24-bit BMP, and the RGB pixels they hold.
struct Photo {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb, png, jpeg, bmp;
};

inline void AppendPng(png_structp png, png_bytep data, size_t size) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

inline std::vector<uint8_t> EncodePng(const std::vector<uint8_t> &rgb, int w, int h) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPng, nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * w * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Bottom-up rows of blue, green, red, padded to 4 bytes.
inline std::vector<uint8_t> EncodeBmp(const std::vector<uint8_t> &rgb, int w, int h) {
  const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, 54 + row * h);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, uint32_t(w));
  Put32(out, uint32_t(h));
  out.push_back(1), out.push_back(0), out.push_back(24), out.push_back(0);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t *p = rgb.data() + (size_t(y) * w + x) * 3;
      out.push_back(p[2]), out.push_back(p[1]), out.push_back(p[0]);
    }
    for (uint32_t pad = uint32_t(w) * 3; pad < row; ++pad) out.push_back(0);
  }
  return out;
}

inline Photo MakePhoto(int index, int width, int height) {
  Photo photo;
  photo.width = width;
  photo.height = height;
  photo.rgb = photo::LoadRgb(photo::kPhotos[index], width, height);
  if (photo.rgb.empty()) return photo;
  photo.png = EncodePng(photo.rgb, width, height);
  photo.jpeg = photo::EncodeTj(photo.rgb, width, height, TJSAMP_420, 92);
  photo.bmp = EncodeBmp(photo.rgb, width, height);
  return photo;
}

}  // namespace gui_file_test
