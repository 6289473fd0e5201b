#include "mask_filter.h"

#include <cmath>
#include <cstring>

#include "bitmap.h"
#include "box_blur.h"

namespace gfx {

float BlurMaskFilter::RadiusToSigma(float radius) { return radius > 0 ? 0.57735f * radius + 0.5f : 0.0f; }

// Three box passes approximate the gaussian; their sizes follow the usual
// d = floor(sigma * 3 * sqrt(2 * pi) / 4 + 0.5) rule (an even d puts the
// first two windows off centre, one each way, and widens the third).
BlurMaskFilter::BlurMaskFilter(BlurStyle style, float sigma) : style_(style), sigma_(sigma) {
  int32_t d = int32_t(std::floor(double(sigma) * 3.0 * std::sqrt(2.0 * 3.14159265358979323846) / 4.0 + 0.5));
  if (d < 1) d = 1;
  if (d & 1) {
    for (auto &b : windows_) { b[0] = d / 2; b[1] = d / 2; }
  } else {
    windows_[0][0] = d / 2; windows_[0][1] = d / 2 - 1;
    windows_[1][0] = d / 2 - 1; windows_[1][1] = d / 2;
    windows_[2][0] = d / 2; windows_[2][1] = d / 2;
  }
  margin_ = windows_[0][0] + windows_[1][0] + windows_[2][0];
  int32_t right = windows_[0][1] + windows_[1][1] + windows_[2][1];
  if (right > margin_) margin_ = right;
}

// Validates style and radius.
BlurMaskFilter *BlurMaskFilter::Create(BlurStyle style, float radius) {
  if (!(radius > 0) || !std::isfinite(radius) || radius > 1024 || style > kInner) return nullptr;
  return new BlurMaskFilter(style, RadiusToSigma(radius));
}

// Blurs into a grown mask (the fast cascade unless its windows are too
// wide), then applies the style against the original coverage.
EFI_STATUS BlurMaskFilter::filterMask(const Mask &src, Mask *dst) const {
  if (dst == nullptr || src.bounds.isEmpty() || src.image == nullptr) return EFI_INVALID_PARAMETER;
  int64_t w = int64_t(src.bounds.width()) + 2 * int64_t(margin_);
  int64_t h = int64_t(src.bounds.height()) + 2 * int64_t(margin_);
  if (w > 65536 || h > 65536 || int64_t(src.bounds.left) - margin_ < INT32_MIN ||
      int64_t(src.bounds.right) + margin_ > INT32_MAX || int64_t(src.bounds.top) - margin_ < INT32_MIN ||
      int64_t(src.bounds.bottom) + margin_ > INT32_MAX) {
    return EFI_INVALID_PARAMETER;
  }
  BoxWindow windows[3];
  for (int i = 0; i < 3; ++i) windows[i] = BoxWindow{windows_[i][0], windows_[i][1]};
  Mask blurred{};
  EFI_STATUS status = BoxBlurFast(src, margin_, windows, &blurred);
  if (status == EFI_UNSUPPORTED) status = BoxBlurPlain(src, margin_, windows, &blurred);
  if (EFI_ERROR(status)) return status;
  uint8_t *image = blurred.image;
  int32_t sw = src.bounds.width(), sh = src.bounds.height();
  if (style_ != kNormal) {
    for (int32_t y = 0; y < int32_t(h); ++y) {
      uint8_t *row = image + size_t(y) * blurred.rowBytes;
      int32_t sy = y - margin_;
      for (int32_t x = 0; x < int32_t(w); ++x) {
        int32_t sx = x - margin_;
        uint32_t s = (sx >= 0 && sx < sw && sy >= 0 && sy < sh) ? src.image[size_t(sy) * src.rowBytes + sx] : 0;
        uint32_t b = row[x];
        if (style_ == kSolid) row[x] = uint8_t(s > b ? s : b);
        else if (style_ == kOuter) row[x] = uint8_t(MulDiv255(b, 255 - s));
        else row[x] = uint8_t(MulDiv255(b, s));
      }
    }
  }
  *dst = blurred;
  return EFI_SUCCESS;
}

}  // namespace gfx
