// The text screen over the host console (80x25): a flush that rewrites the
// whole screen, a flush after one changed cell, a framed box drawn and
// flushed, and wrapping a paragraph.
#include <benchmark/benchmark.h>

#include "console/host_console.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "screen_buffer.h"

namespace {

// A running host firmware with HII and consoles, and fresh screen buffers.
class ScreenWorld {
 public:
  ScreenWorld() {
    HostFirmwareStart();
    HostHiiInstall();
    HostConsoleInstall();
    gScreenColumns = 80;
    gScreenRows = 25;
    InitScreenBuffers();
  }
  ~ScreenWorld() {
    FreeScreenBuffers();
    ReleaseStringWidthCache();
    HostFirmwareStop();
  }
};

void FlushWholeScreen(benchmark::State &state) {
  ScreenWorld world;
  UINTN round = 0;
  for (auto _ : state) {
    // Every cell differs from what the console shows.
    for (UINTN row = 0; row < 25; row++) DrawString(0, row, round % 2 ? u"abcdefghij" : u"ABCDEFGHIJ", 0x1F);
    FillScreenRect(10, 0, 60, 25, round % 2 ? 0x70 : 0x17);
    MarkScreenRowsDirty(0, 24);
    FlushScreenBuffer();
    round++;
  }
}
BENCHMARK(FlushWholeScreen);

void FlushOneChangedCell(benchmark::State &state) {
  ScreenWorld world;
  MarkScreenRowsDirty(0, 24);
  FlushScreenBuffer();
  UINTN round = 0;
  for (auto _ : state) {
    DrawString(40, 12, round % 2 ? u"x" : u"y", 0);
    MarkScreenRowsDirty(0, 24);
    FlushScreenBuffer();
    round++;
  }
}
BENCHMARK(FlushOneChangedCell);

void DrawAndFlushFramedBox(benchmark::State &state) {
  ScreenWorld world;
  MarkScreenRowsDirty(0, 24);
  FlushScreenBuffer();
  for (auto _ : state) {
    SCREEN_BUFFER *saved = SaveScreenBuffer();
    DrawBox(20, 8, 40, 8, 0x1F, TRUE, TRUE);
    DrawAlignedString(20, 60, 10, JUSTIFY_CENTER, u"Save configuration and exit?", 0);
    MarkScreenRowsDirty(8, 16);
    FlushScreenBuffer();
    RestoreScreenBuffer(saved);
  }
}
BENCHMARK(DrawAndFlushFramedBox);

void WrapParagraph(benchmark::State &state) {
  ScreenWorld world;
  const CHAR16 *text =
      u"\x1b[1;37;44mThe system found a configuration change. Press F1 to enter setup and review the "
      u"settings, or press F2 to load the optimized defaults and continue booting.";
  for (auto _ : state) {
    UINT16 lines = 0;
    CHAR16 *wrapped = WrapText(text, 40, &lines);
    benchmark::DoNotOptimize(wrapped);
    FreePoolAndClear(&wrapped);
  }
}
BENCHMARK(WrapParagraph);

}  // namespace

BENCHMARK_MAIN();
