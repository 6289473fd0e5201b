#include "blend.h"

#include <cstring>

#include "color_filter.h"
#include "shader.h"

namespace gfx {

// Allocates a zeroed mask.
ClipMask *ClipMask::Create(const IRect &bounds) {
  if (bounds.isEmpty()) return nullptr;
  ClipMask *mask = new ClipMask;
  if (mask == nullptr) return nullptr;
  mask->bounds_ = bounds;
  mask->image_ = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(bounds.width()) * size_t(bounds.height())));
  if (mask->image_ == nullptr) {
    mask->unref();
    return nullptr;
  }
  return mask;
}

ClipMask::~ClipMask() { RuntimeFree(image_); }

// Tight box of the non-zero bytes inside area.
IRect ClipMask::coveredBounds(const IRect &area) const {
  IRect a = area;
  IRect out{0, 0, 0, 0};
  if (!a.intersect(bounds_)) return out;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    const uint8_t *r = row(y);
    for (int32_t x = a.left; x < a.right; ++x) {
      if (r[x - bounds_.left] != 0) {
        out.join(IRect{x, y, x + 1, y + 1});
        // The rest of the row only matters beyond the current right edge.
        int32_t last = a.right - 1;
        while (last > x && r[last - bounds_.left] == 0) --last;
        out.join(IRect{last, y, last + 1, y + 1});
        break;
      }
    }
  }
  return out;
}

Blitter::~Blitter() {
  RuntimeFree(rowBuffer_);
  RuntimeFree(coverageBuffer_);
}

// Resolves the paint into a solid colour or a row source and gets the row
// buffers for the clip's width.
EFI_STATUS Blitter::init(Bitmap *bitmap, const IRect &clip, const ClipMask *mask, const Paint &paint,
                         const Matrix &deviceToLocal, RowSource *source) {
  bitmap_ = bitmap;
  clip_ = clip;
  if (bitmap == nullptr || bitmap->drawsNothing() || !clip_.intersect(bitmap->bounds())) {
    clip_.setEmpty();
    return EFI_SUCCESS;
  }
  mask_ = mask;
  source_ = source;
  shader_ = source ? nullptr : paint.getShader();
  colorFilter_ = paint.getColorFilter();
  deviceToLocal_ = deviceToLocal;
  srcMode_ = paint.getBlendMode() == BlendMode::kSrc;
  alpha_ = paint.getAlpha();
  if (source_ == nullptr && shader_ == nullptr) {
    Color c = paint.getColor();
    if (colorFilter_ != nullptr) c = colorFilter_->filterColor(c);
    solid_ = PremultiplyColor(c);
    opaqueSource_ = (solid_ >> 24) == 255;
    colorFilter_ = nullptr;
  } else {
    opaqueSource_ = alpha_ == 255 && colorFilter_ == nullptr &&
                    (source_ ? source_->isOpaque() : shader_->isOpaque());
    rowBuffer_ = static_cast<PMColor *>(RuntimeAllocZeroed(size_t(clip_.width()) * sizeof(PMColor)));
    if (rowBuffer_ == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  if (mask_ != nullptr) {
    coverageBuffer_ = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(clip_.width())));
    if (coverageBuffer_ == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Colours for a row: shader or row source, colour filter, paint alpha.
const PMColor *Blitter::sourceRow(int32_t x, int32_t y, int32_t len) {
  if (source_ != nullptr) source_->sourceRow(x, y, len, rowBuffer_);
  else shader_->shadeRow(deviceToLocal_, x, y, len, rowBuffer_);
  if (colorFilter_ != nullptr) colorFilter_->filterRow(rowBuffer_, len, rowBuffer_);
  if (alpha_ != 255) {
    for (int32_t i = 0; i < len; ++i) rowBuffer_[i] = MulPixel(rowBuffer_[i], alpha_);
  }
  return rowBuffer_;
}

// Blends one clipped run: coverage is a constant, or per pixel from
// coverageRow when it is not null; the clip mask multiplies either.
void Blitter::blitRow(int32_t y, int32_t x, int32_t len, uint32_t coverage, const uint8_t *coverageRow) {
  if (mask_ != nullptr) {
    const uint8_t *m = mask_->row(y) + (x - mask_->bounds().left);
    for (int32_t i = 0; i < len; ++i) {
      uint32_t c = coverageRow ? coverageRow[i] : coverage;
      coverageBuffer_[i] = uint8_t(MulDiv255(c, m[i]));
    }
    coverageRow = coverageBuffer_;
  }
  uint32_t *d = bitmap_->getAddr32(x, y);
  const PMColor *s = rowBuffer_ != nullptr ? sourceRow(x, y, len) : nullptr;

  if (coverageRow == nullptr && coverage == 255) {
    if (s == nullptr) {
      if (opaqueSource_ || srcMode_) {
        for (int32_t i = 0; i < len; ++i) d[i] = solid_;
      } else if (solid_ != 0) {
        uint32_t inv = 255 - (solid_ >> 24);
        for (int32_t i = 0; i < len; ++i) d[i] = AddPixelSaturated(solid_, MulPixel(d[i], inv));
      }
    } else if (srcMode_ || opaqueSource_) {
      memcpy(d, s, size_t(len) * 4);
    } else {
      for (int32_t i = 0; i < len; ++i) d[i] = SrcOverPixel(s[i], d[i]);
    }
    return;
  }
  for (int32_t i = 0; i < len; ++i) {
    uint32_t c = coverageRow ? coverageRow[i] : coverage;
    if (c == 0) continue;
    uint32_t src = s ? s[i] : solid_;
    if (srcMode_) {
      d[i] = c == 255 ? src : AddPixelSaturated(MulPixel(src, c), MulPixel(d[i], 255 - c));
    } else {
      d[i] = SrcOverPixel(c == 255 ? src : MulPixel(src, c), d[i]);
    }
  }
}

// Spans from the rasteriser arrive inside the clip box already; they are
// clipped again so that any sink input is safe.
void Blitter::blitSpans(int32_t y, const CoverageSpan *spans, int32_t count) {
  if (y < clip_.top || y >= clip_.bottom) return;
  for (int32_t i = 0; i < count; ++i) {
    int32_t x0 = spans[i].x, x1 = spans[i].x + spans[i].len;
    if (x0 < clip_.left) x0 = clip_.left;
    if (x1 > clip_.right) x1 = clip_.right;
    if (x0 < x1 && spans[i].coverage != 0) blitRow(y, x0, x1 - x0, spans[i].coverage, nullptr);
  }
}

// An opaque solid colour without a clip mask fills the first row and copies
// it into the others, which runs at memory speed.
void Blitter::blitRect(const IRect &rect) {
  IRect r = rect;
  if (!r.intersect(clip_)) return;
  if (rowBuffer_ == nullptr && mask_ == nullptr && (opaqueSource_ || srcMode_)) {
    uint32_t *first = bitmap_->getAddr32(r.left, r.top);
    uint64_t pair = (uint64_t(solid_) << 32) | solid_;
    int32_t n = r.width(), i = 0;
    for (; i + 1 < n; i += 2) memcpy(first + i, &pair, 8);
    if (i < n) first[i] = solid_;
    for (int32_t y = r.top + 1; y < r.bottom; ++y) memcpy(bitmap_->getAddr32(r.left, y), first, size_t(n) * 4);
    return;
  }
  for (int32_t y = r.top; y < r.bottom; ++y) blitRow(y, r.left, r.width(), 255, nullptr);
}

void Blitter::blitMask(const Mask &mask) {
  IRect r = mask.bounds;
  if (mask.image == nullptr || !r.intersect(clip_)) return;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t *row = mask.image + size_t(y - mask.bounds.top) * mask.rowBytes + (r.left - mask.bounds.left);
    blitRow(y, r.left, r.width(), 0, row);
  }
}

}  // namespace gfx
