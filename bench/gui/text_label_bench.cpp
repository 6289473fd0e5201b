// Text through CTextLabel against the gfx text case, at 1920 x 1080: 60
// lines of 80 characters at 18 px in the built-in sans-serif, black.
// - TextLabel/direct: one drawText a line into the bitmap (the gfx case).
// - TextLabel/label: a label given the 60 lines as one text (lines 18
//   pixels apart, as the direct case) and drawn into the same bitmap: each
//   iteration copies the text, strips its escapes, breaks it into lines and
//   draws them, as SetText and Draw do on a page.
#include <benchmark/benchmark.h>

#include <string>

#include "bitmap.h"
#include "canvas.h"
#include "font_metrics.h"
#include "font_table.h"
#include "text_label.h"
#include "view_node.h"

namespace {

const char16_t kLine[] = u"The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ abcdefghij +-*";
constexpr int kLineLength = sizeof(kLine) / sizeof(kLine[0]) - 1;
static_assert(kLineLength == 80);
constexpr int kLines = 60, kWidth = 1920, kHeight = 1080, kTextSize = 18;

struct TextTarget {
  gfx::Bitmap bitmap;
  TextTarget() { bitmap.allocPixels(kWidth, kHeight); }
};

void TextDirect(benchmark::State &state) {
  TextTarget t;
  gfx::Canvas canvas(&t.bitmap);
  gfx::Paint paint;
  paint.setTypeface(GuiFontTypeface(nullptr));
  paint.setTextSize(kTextSize);
  paint.setAntiAlias(true);
  gfx::FontMetrics metrics = {};
  gfx::GetFontMetrics(paint.getTypeface(), kTextSize, &metrics);
  float first = -metrics.ascent;
  for (auto _ : state) {
    for (int line = 0; line < kLines; ++line)
      canvas.drawText(kLine, kLineLength, 4, first + float(line * kTextSize), paint);
    benchmark::ClobberMemory();
  }
}

void TextLabel(benchmark::State &state) {
  TextTarget t;
  gfx::Canvas canvas(&t.bitmap);
  std::u16string text;
  for (int line = 0; line < kLines; ++line) {
    text += kLine;
    if (line + 1 < kLines) text += u'\n';
  }
  CViewNode *page = new CViewNode(nullptr);
  page->SetWidth(kWidth);
  page->SetHeight(kHeight);
  CTextLabel *label = new CTextLabel(page);
  label->Release();
  CViewNode *v = label->GetView();
  v->SetWidth(kWidth);
  v->SetHeight(kHeight);
  label->paddingX = 4;
  label->verticalAlign = 0;
  label->fontSize = kTextSize;
  label->lineSpacingAdd = 0;  // 18-pixel lines, as the direct case
  for (auto _ : state) {
    label->SetText(text.c_str());
    label->Draw(&canvas);
    benchmark::ClobberMemory();
  }
  state.counters["lines"] = double(label->layout.lineCount);
  delete page;
}

}  // namespace

BENCHMARK(TextDirect)->Name("TextLabel60x80_18px/direct")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextLabel)->Name("TextLabel60x80_18px/label")->Unit(benchmark::kMicrosecond);
