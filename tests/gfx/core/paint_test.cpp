/*
 * Checks how paints share effects and which settings they refuse. The creator of an effect starts
 * with one reference, each paint that takes or copies the effect adds one, and the effect goes
 * when the last reference is dropped. Factories return null for bad parameters, so a refused
 * effect leaves nothing to release.
 */
#include "paint.h"

#include <gtest/gtest.h>

#include <limits>

#include "color_filter.h"
#include "gfx/gfx_test_pool.h"
#include "mask_filter.h"
#include "shader.h"

namespace {

using gfx::Paint;
using gfx_test::LeakCheck;

TEST(PaintTest, EffectsAreSharedByReferenceAndReleasedWithTheLastPaint) {
  // Declared before anything is allocated, so it is destroyed after the paints.
  LeakCheck leaks;
  gfx::RadialGradient *shader = gfx::RadialGradient::Create({5, 5}, 4, 0xFFFF0000, 0x00FF0000);
  gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, 3);
  // Four rows of five: a one on the diagonal and a zero offset in the fifth place.
  float identity[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  gfx::ColorMatrixFilter *matrix = gfx::ColorMatrixFilter::Create(identity);
  ASSERT_TRUE(shader && blur && matrix);
  {
    Paint a;
    a.setShader(shader);
    a.setMaskFilter(blur);
    a.setColorFilter(matrix);
    shader->unref();  // the paint now holds the only reference
    blur->unref();
    matrix->unref();
    EXPECT_EQ(shader->refCount(), 1);
    Paint b(a);
    EXPECT_EQ(shader->refCount(), 2);
    Paint c;
    c = b;
    Paint &alias = c;
    c = alias;  // self-assignment keeps the reference
    // Held by a, b and c: the assignment from b added one reference and the self-assignment none.
    EXPECT_EQ(blur->refCount(), 3);
    b.setShader(nullptr);
    // Only b lets go of the shader; a and c still hold it, and b keeps its blur.
    EXPECT_EQ(shader->refCount(), 2);
    c.reset();
    EXPECT_EQ(c.getMaskFilter(), nullptr);
    EXPECT_EQ(blur->refCount(), 2);  // a and b
  }
}

TEST(PaintTest, DefaultsAndRejectedValues) {
  Paint p;
  EXPECT_EQ(p.getColor(), 0xFF000000u);
  EXPECT_FALSE(p.isAntiAlias());
  EXPECT_EQ(p.getStyle(), Paint::kFill);
  EXPECT_EQ(p.getStrokeWidth(), 0);
  EXPECT_EQ(p.getTextSize(), 12);
  EXPECT_EQ(p.getBlendMode(), gfx::BlendMode::kSrcOver);
  p.setStrokeWidth(3);
  // Negative and NaN widths are ignored rather than clamped, so the earlier 3 stays.
  p.setStrokeWidth(-1);
  p.setStrokeWidth(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(p.getStrokeWidth(), 3);
  p.setTextSize(std::numeric_limits<float>::infinity());
  EXPECT_EQ(p.getTextSize(), 12);
  // Only the top byte changes: 0xFF000000 becomes 0x40000000.
  p.setAlpha(0x40);
  EXPECT_EQ(p.getColor(), 0x40000000u);
}

TEST(PaintTest, EffectFactoriesRefuseBadParameters) {
  LeakCheck leaks;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(gfx::RadialGradient::Create({0, 0}, 0, 1, 2), nullptr);
  EXPECT_EQ(gfx::RadialGradient::Create({0, 0}, -3, 1, 2), nullptr);
  EXPECT_EQ(gfx::RadialGradient::Create({nan, 0}, 3, 1, 2), nullptr);
  EXPECT_EQ(gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kOuter, 0), nullptr);
  EXPECT_EQ(gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kOuter, nan), nullptr);
  // The cast makes a style outside the named ones, which must be refused even though the radius is
  // valid.
  EXPECT_EQ(gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::BlurStyle(9), 2), nullptr);
  float m[20] = {};
  // One NaN among the twenty entries is enough to refuse the matrix.
  m[7] = nan;
  EXPECT_EQ(gfx::ColorMatrixFilter::Create(m), nullptr);
  EXPECT_EQ(gfx::ColorMatrixFilter::Create(nullptr), nullptr);
  EXPECT_FLOAT_EQ(gfx::BlurMaskFilter::RadiusToSigma(10), 6.2735f);
}

}  // namespace
