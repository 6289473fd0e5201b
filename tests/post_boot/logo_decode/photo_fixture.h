// Real photographs (Debian's lomiri-wallpapers, installed by
// scripts/deps.sh) re-encoded at run time: libturbojpeg's compressor for
// plain baseline files, cjpeg for restart intervals; libturbojpeg's
// decoder as the oracle.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace photo {

inline const char *const kPhotos[] = {
    "/usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg",
    "/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg",
    "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg",
};

inline std::vector<uint8_t> ReadFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

// RGB pixels of `path` scaled down by libturbojpeg's nearest factor that
// keeps at least width x height, then cut to width x height from the top
// left. Empty when the file is missing or too small.
inline std::vector<uint8_t> LoadRgb(const std::string &path, int width, int height) {
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<uint8_t> out;
  if (file.empty()) return out;
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(tj, file.data(), file.size(), &w, &h, &subsamp, &colourspace) != 0) {
    tjDestroy(tj);
    return out;
  }
  int count = 0;
  tjscalingfactor *factors = tjGetScalingFactors(&count);
  int bestW = w, bestH = h;
  for (int i = 0; i < count; i++) {
    const int sw = TJSCALED(w, factors[i]), sh = TJSCALED(h, factors[i]);
    if (sw >= width && sh >= height && sw * sh < bestW * bestH) {
      bestW = sw;
      bestH = sh;
    }
  }
  if (bestW < width || bestH < height) {
    tjDestroy(tj);
    return out;
  }
  std::vector<uint8_t> full(static_cast<size_t>(bestW) * bestH * 3);
  if (tjDecompress2(tj, file.data(), file.size(), full.data(), bestW, bestW * 3, bestH, TJPF_RGB, 0) != 0) {
    tjDestroy(tj);
    return out;
  }
  tjDestroy(tj);
  out.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; y++) {
    std::copy(full.begin() + static_cast<size_t>(y) * bestW * 3,
              full.begin() + static_cast<size_t>(y) * bestW * 3 + width * 3, out.begin() + static_cast<size_t>(y) * width * 3);
  }
  return out;
}

// Baseline JFIF through libturbojpeg; `sampling` is a TJSAMP value.
inline std::vector<uint8_t> EncodeTj(const std::vector<uint8_t> &rgb, int w, int h, int sampling, int quality = 90,
                                     int flags = 0) {
  tjhandle tj = tjInitCompress();
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> out;
  if (tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, sampling, quality, flags) == 0) {
    out.assign(jpeg, jpeg + size);
  }
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// Baseline JFIF through cjpeg with a restart interval (cjpeg's -restart
// argument, for example "4B" for every 4 MCUs); `sample` is "1x1" or "2x2".
inline std::vector<uint8_t> EncodeCjpeg(const std::vector<uint8_t> &rgb, int w, int h, const char *sample,
                                        const char *restart, int quality = 90) {
  char dir[] = "/tmp/logo-decode-XXXXXX";
  std::vector<uint8_t> out;
  if (mkdtemp(dir) == nullptr) return out;
  const std::string ppm = std::string(dir) + "/in.ppm", jpg = std::string(dir) + "/out.jpg";
  FILE *f = fopen(ppm.c_str(), "wb");
  if (f == nullptr) return out;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  fwrite(rgb.data(), 1, rgb.size(), f);
  fclose(f);
  std::string command = "cjpeg -baseline -quality " + std::to_string(quality) + " -sample " + sample;
  if (restart != nullptr && restart[0] != 0) command += std::string(" -restart ") + restart;
  command += " -outfile " + jpg + " " + ppm;
  if (system(command.c_str()) == 0) out = ReadFile(jpg);
  remove(ppm.c_str());
  remove(jpg.c_str());
  rmdir(dir);
  return out;
}

// The oracle: libturbojpeg's accurate integer inverse DCT and plain
// (replicating) chroma upsampling, into blue, green, red, unused bytes.
inline std::vector<uint8_t> DecodeOracle(const std::vector<uint8_t> &jpeg, int *w, int *h) {
  tjhandle tj = tjInitDecompress();
  int subsamp = 0, colourspace = 0;
  std::vector<uint8_t> out;
  if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), w, h, &subsamp, &colourspace) == 0) {
    out.resize(static_cast<size_t>(*w) * *h * 4);
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), *w, *w * 4, *h, TJPF_BGRX,
                      TJFLAG_FASTUPSAMPLE | TJFLAG_ACCURATEDCT) != 0) {
      out.clear();
    }
  }
  tjDestroy(tj);
  return out;
}

}  // namespace photo
