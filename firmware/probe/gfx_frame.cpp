// The frame of gfx_frame.h. Its coordinates take halves and quarters so
// that edges fall between pixels, where anti-aliasing and the rasteriser's
// rounding show.
#include "gfx_frame.h"

#include "canvas.h"
#include "color_filter.h"
#include "image_decoder.h"
#include "mask_filter.h"
#include "paint.h"
#include "path.h"
#include "shader.h"
#include "stream.h"
#include "typeface.h"

namespace {

// Paints a fixed scene in layers: background, shapes, text, then the image, so later drawing
// covers earlier drawing. DrawGfxFrame prepares the bitmap, the decoders and the typeface before
// it opens a canvas, and passes that canvas to the three helpers. Shaders, filters and streams are
// reference counted: the creator drops its own reference once a paint or decoder has finished with
// or taken over the object. Of the helpers, only DrawImage reports a status.
const CHAR16 kTitle[] = u"Preferred Resolution 1024x768";
const CHAR16 kTurned[] = u"gfx in firmware";

void DrawShapes(gfx::Canvas *canvas) {
  gfx::Paint gradient;
  gradient.setAntiAlias(true);
  // The gradient's radius of 118 exceeds the circle's 110.5, so the circle ends at about 94% of
  // the way to the outer colour.
  gfx::RadialGradient *shader = gfx::RadialGradient::Create({150.5f, 140.25f}, 118, 0xFFFFD27F, 0xFF1D5C9E);
  gradient.setShader(shader);
  shader->unref();
  canvas->drawCircle(150.5f, 140.25f, 110.5f, gradient);

  gfx::Paint round;
  round.setAntiAlias(true);
  for (int i = 0; i < 5; i++) {
    // The steps never carry from one channel into the next: i = 4 gives 0x00355A7F + 0x00406020 =
    // 0x0075BA9F, then alpha 0xC0 is put on top. Boxes 40 high step down by 26, so neighbours
    // share 14 rows where the translucency shows.
    round.setColor(0xC0000000u | (0x00355A7Fu + 0x00101808u * uint32_t(i)));
    canvas->drawRoundRect(gfx::Rect::MakeXYWH(290.25f + 12 * i, 30.5f + 26 * i, 200, 40), 9.5f, 9.5f, round);
  }

  gfx::Path star;
  const gfx::Point points[] = {{560, 40},  {574, 78},  {614, 80},  {582, 104}, {594, 142},
                               {560, 120}, {526, 142}, {538, 104}, {506, 80},  {546, 78}};
  star.addPoly(points, 10, true);
  gfx::Paint fill;
  fill.setAntiAlias(true);
  fill.setColor(0xFFE8B030);
  canvas->drawPath(star, fill);

  gfx::Paint line;
  line.setAntiAlias(true);
  line.setStyle(gfx::Paint::kStroke);
  line.setStrokeWidth(3.5f);
  line.setStrokeCap(gfx::Paint::kRoundCap);
  line.setColor(0xFF70D0A0);
  // Left ends move down by 9 while right ends move up by 7, so all six lines cross at 9/16 of
  // their length, near (149.9, 287.1).
  for (int i = 0; i < 6; i++) canvas->drawLine(20.5f, 270.5f + 9 * i, 250.5f, 300 - 7 * i, line);

  gfx::Paint shadow;
  shadow.setColor(0xA0000000);
  gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, 8);
  shadow.setMaskFilter(blur);
  blur->unref();
  // Lies 6 pixels right of and below the panel, and must be drawn first so that the panel covers
  // all but its rim.
  canvas->drawRect(gfx::Rect::MakeXYWH(306, 196, 300, 150), shadow);
  gfx::Paint panel;
  panel.setColor(0xFFE8ECF0);
  canvas->drawRect(gfx::Rect::MakeXYWH(300, 190, 300, 150), panel);
}

void DrawText(gfx::Canvas *canvas, gfx::Typeface *face) {
  gfx::Paint text;
  text.setTypeface(face);
  text.setAntiAlias(true);
  text.setTextSize(18);
  text.setColor(0xFF20303F);
  // The length leaves out the terminating null: 30 array elements give 29 characters.
  canvas->drawText(kTitle, sizeof(kTitle) / sizeof(kTitle[0]) - 1, 312, 226, text);
  canvas->save();
  // The pivot is also the text's origin, so the first letter stays in place; restore keeps the
  // rotation away from the image drawn next.
  canvas->rotate(-12, 40, 380);
  text.setTextSize(30);
  text.setColor(0xFFF0F4F8);
  canvas->drawText(kTurned, sizeof(kTurned) / sizeof(kTurned[0]) - 1, 40, 380, text);
  canvas->restore();
}

// The image, scaled up in grey (a colour matrix of the Rec. 601 weights).
EFI_STATUS DrawImage(gfx::Canvas *canvas, const uint8_t *png, size_t pngSize) {
  gfx::MemoryStream *stream = gfx::MemoryStream::Create(png, pngSize, gfx::MemoryStream::kBorrow);
  if (stream == nullptr) return EFI_OUT_OF_RESOURCES;
  gfx::Bitmap image;
  EFI_STATUS status = gfx::DecodeImageStream(stream, &image, gfx::ImageDecoder::kDecodePixels);
  stream->unref();
  if (EFI_ERROR(status)) return status;
  gfx::Paint paint;
  paint.setFilterBitmap(true);
  // No colour filter is set yet, so this stretched copy keeps its colours; only the second copy,
  // at its own size, turns grey.
  canvas->drawBitmapRect(image, nullptr, gfx::Rect::MakeXYWH(330.5f, 240.5f, 2.5f * image.width(),
                                                             1.25f * image.height()), &paint);
  // Four rows of five make red, green, blue and alpha. The weights add up to 1, so white stays
  // white, and pure red 255 becomes about 76 in all three channels.
  static const float kGrey[20] = {0.299f, 0.587f, 0.114f, 0, 0, 0.299f, 0.587f, 0.114f, 0, 0,
                                  0.299f, 0.587f, 0.114f, 0, 0, 0,      0,      0,      1, 0};
  gfx::ColorMatrixFilter *grey = gfx::ColorMatrixFilter::Create(kGrey);
  paint.setColorFilter(grey);
  grey->unref();
  canvas->drawBitmap(image, 500, 250, &paint);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS DrawGfxFrame(const uint8_t *font, size_t fontSize, const uint8_t *png, size_t pngSize,
                        gfx::Bitmap *bitmap) {
  EFI_STATUS status = bitmap->allocPixels(kGfxFrameWidth, kGfxFrameHeight);
  if (EFI_ERROR(status)) return status;
  status = gfx::RegisterDefaultImageDecoders();
  if (EFI_ERROR(status)) return status;
  gfx::MemoryStream *fontStream = gfx::MemoryStream::Create(font, fontSize, gfx::MemoryStream::kBorrow);
  if (fontStream == nullptr) return EFI_OUT_OF_RESOURCES;
  gfx::Typeface *face = gfx::Typeface::CreateFromStream(fontStream);
  fontStream->unref();
  if (face == nullptr) return EFI_UNSUPPORTED;
  {
    // The inner block ends the canvas before the typeface is released.
    gfx::Canvas canvas(bitmap);
    canvas.clear(0xFF1E2A38);
    DrawShapes(&canvas);
    DrawText(&canvas, face);
    status = DrawImage(&canvas, png, pngSize);
  }
  face->unref();
  // The opaque clear gave every pixel full alpha, so this is set even when DrawImage failed.
  bitmap->setOpaque(true);
  return status;
}
