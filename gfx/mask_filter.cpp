#include "mask_filter.h"

#include <cmath>
#include <cstring>

#include "bitmap.h"

namespace gfx {

namespace {

// One box pass over n values spaced by `stride`, window [i - lo, i + hi],
// values outside the row count as 0. tmp holds n bytes.
void BoxPass(uint8_t *data, int32_t n, int32_t stride, int32_t lo, int32_t hi, uint8_t *tmp) {
  int32_t window = lo + hi + 1;
  // sum * scale >> 24 = sum / window, rounded.
  uint32_t scale = uint32_t((1u << 24) / uint32_t(window));
  for (int32_t i = 0; i < n; ++i) tmp[i] = data[size_t(i) * size_t(stride)];
  uint32_t sum = 0;
  for (int32_t i = 0; i < hi && i < n; ++i) sum += tmp[i];
  for (int32_t i = 0; i < n; ++i) {
    int32_t add = i + hi;
    if (add < n) sum += tmp[add];
    data[size_t(i) * size_t(stride)] = uint8_t((uint64_t(sum) * scale + (1u << 23)) >> 24);
    int32_t sub = i - lo;
    if (sub >= 0) sum -= tmp[sub];
  }
}

}  // namespace

float BlurMaskFilter::RadiusToSigma(float radius) { return radius > 0 ? 0.57735f * radius + 0.5f : 0.0f; }

// Three box passes approximate the gaussian; their sizes follow the usual
// d = floor(sigma * 3 * sqrt(2 * pi) / 4 + 0.5) rule (an even d puts the
// first two windows off centre, one each way, and widens the third).
BlurMaskFilter::BlurMaskFilter(BlurStyle style, float sigma) : style_(style), sigma_(sigma) {
  int32_t d = int32_t(std::floor(double(sigma) * 3.0 * std::sqrt(2.0 * 3.14159265358979323846) / 4.0 + 0.5));
  if (d < 1) d = 1;
  if (d & 1) {
    for (auto &b : boxes_) { b[0] = d / 2; b[1] = d / 2; }
  } else {
    boxes_[0][0] = d / 2; boxes_[0][1] = d / 2 - 1;
    boxes_[1][0] = d / 2 - 1; boxes_[1][1] = d / 2;
    boxes_[2][0] = d / 2; boxes_[2][1] = d / 2;
  }
  margin_ = boxes_[0][0] + boxes_[1][0] + boxes_[2][0];
  int32_t right = boxes_[0][1] + boxes_[1][1] + boxes_[2][1];
  if (right > margin_) margin_ = right;
}

// Validates style and radius.
BlurMaskFilter *BlurMaskFilter::Create(BlurStyle style, float radius) {
  if (!(radius > 0) || !std::isfinite(radius) || radius > 1024 || style > kInner) return nullptr;
  return new BlurMaskFilter(style, RadiusToSigma(radius));
}

// Copies src into a grown mask, blurs rows then columns, then applies the
// style against the original coverage.
EFI_STATUS BlurMaskFilter::filterMask(const Mask &src, Mask *dst) const {
  if (dst == nullptr || src.bounds.isEmpty() || src.image == nullptr) return EFI_INVALID_PARAMETER;
  int64_t w = int64_t(src.bounds.width()) + 2 * int64_t(margin_);
  int64_t h = int64_t(src.bounds.height()) + 2 * int64_t(margin_);
  if (w > 65536 || h > 65536 || int64_t(src.bounds.left) - margin_ < INT32_MIN ||
      int64_t(src.bounds.right) + margin_ > INT32_MAX || int64_t(src.bounds.top) - margin_ < INT32_MIN ||
      int64_t(src.bounds.bottom) + margin_ > INT32_MAX) {
    return EFI_INVALID_PARAMETER;
  }
  uint8_t *image = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(w) * size_t(h)));
  uint8_t *tmp = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(w > h ? w : h)));
  if (image == nullptr || tmp == nullptr) {
    RuntimeFree(image);
    RuntimeFree(tmp);
    return EFI_OUT_OF_RESOURCES;
  }
  int32_t sw = src.bounds.width(), sh = src.bounds.height();
  for (int32_t y = 0; y < sh; ++y) {
    memcpy(image + size_t(y + margin_) * size_t(w) + margin_, src.image + size_t(y) * src.rowBytes, size_t(sw));
  }
  // Rows holding source coverage are the only ones the horizontal passes change.
  for (int32_t y = margin_; y < margin_ + sh; ++y) {
    for (const auto &b : boxes_) BoxPass(image + size_t(y) * size_t(w), int32_t(w), 1, b[0], b[1], tmp);
  }
  for (int32_t x = 0; x < int32_t(w); ++x) {
    for (const auto &b : boxes_) BoxPass(image + x, int32_t(h), int32_t(w), b[0], b[1], tmp);
  }
  RuntimeFree(tmp);
  if (style_ != kNormal) {
    for (int32_t y = 0; y < int32_t(h); ++y) {
      uint8_t *row = image + size_t(y) * size_t(w);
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
  dst->image = image;
  dst->bounds = IRect{src.bounds.left - margin_, src.bounds.top - margin_, src.bounds.right + margin_,
                      src.bounds.bottom + margin_};
  dst->rowBytes = uint32_t(w);
  return EFI_SUCCESS;
}

}  // namespace gfx
