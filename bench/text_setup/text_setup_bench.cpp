// The text setup on the simulated board with Debian's OVMF forms, as
// setup-sim boots it: a page switch (the board's first tab to the largest
// OVMF page and back) and a full redraw of the largest OVMF page. Counters:
// ConOut calls and characters sent per iteration.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_sim/board_sim.h"
#include "common/host_file.h"
#include "driver_runtime.h"
#include "form_tables.h"
#include "screen_buffer.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_string_package.h"
#include "startup.h"
#include "text_setup.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

// Counts what reaches ConOut and passes it on.
struct ConOutCounter {
  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *inner = nullptr;
  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol{};
  static inline uint64_t calls = 0, characters = 0;
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *s) {
    calls++;
    for (const CHAR16 *c = s; *c != 0; c++) characters++;
    return inner->OutputString(inner, s);
  }
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN attribute) {
    calls++;
    return inner->SetAttribute(inner, attribute);
  }
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN column, UINTN row) {
    calls++;
    return inner->SetCursorPosition(inner, column, row);
  }
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN on) {
    calls++;
    return inner->EnableCursor(inner, on);
  }
  static void Install() {
    inner = gST->ConOut;
    protocol = *inner;
    protocol.OutputString = OutputString;
    protocol.SetAttribute = SetAttribute;
    protocol.SetCursorPosition = SetCursorPosition;
    protocol.EnableCursor = EnableCursor;
    gST->ConOut = &protocol;
  }
  static void Remove() { gST->ConOut = inner; }
};

// The machine of one setup-sim boot, the forms parsed, and the text setup's
// application over them (not run: the benchmark drives its pages). It
// lives until the process ends.
class SetupWorld {
 public:
  SetupWorld() {
    HostFirmwareConfig config;
    config.variableStorePath = "";
    if (HostFirmwareStart(config) == nullptr || EFI_ERROR(HostHiiInstall())) return;
    BoardSimOptions board;
    std::string why;
    if (!BoardSimStart(board, &why)) return;
    std::vector<std::string> files;
    if (DIR *d = opendir(OVMF_FIXTURE_DIR)) {
      while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0) files.push_back(name);
      }
      closedir(d);
    }
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
      std::vector<uint8_t> bytes;
      std::string error;
      if (!host_file::ReadFile(std::string(OVMF_FIXTURE_DIR) + "/" + file, &bytes, &error) ||
          !BoardSimAddDriverFormSet(bytes, &why)) {
        return;
      }
      ovmfForms_++;
    }
    EFI_HANDLE image = nullptr;
    if (EFI_ERROR(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize,
                                          &image)) ||
        EFI_ERROR(gBS->StartImage(image, nullptr, nullptr)) || EFI_ERROR(BoardSimConnectConsoles()) ||
        EFI_ERROR(InitSetupData())) {
      return;
    }
    if (gScreenBuffer == nullptr && EFI_ERROR(InitScreenBuffers())) return;
    (void)SetTextSetupLayout();
    OBJECT *object = nullptr;
    if (EFI_ERROR(gApplicationMethods.Create(&object))) return;
    gApplication = reinterpret_cast<APPLICATION *>(object);
    if (EFI_ERROR(object->Methods->Initialize(object, gFormTables.PageList))) return;
    first_ = gApplication->CurrentPage;
    // The largest page of a foreign (OVMF) form set, by its controls.
    UINT32 most = 0;
    for (UINT32 i = 0; i < gApplication->PageCount; i++) {
      const PAGE *page = gApplication->Pages[i];
      if (page == nullptr || (PageInfoOf(page)->Flags & PAGE_FLAG_FOREIGN_FORMSET) == 0) continue;
      if (PageInfoOf(page)->ControlCount > most) {
        most = PageInfoOf(page)->ControlCount;
        largest_ = i;
      }
    }
    ready_ = most != 0;
    largestControls_ = most;
  }
  bool ready() const { return ready_; }
  // Shows a page as the text setup does after a switch: a cleared screen,
  // the page drawn, the changed cells flushed.
  void Show(UINT32 page) {
    gApplication->CurrentPage = page;
    ClearScreenBuffer();
    MarkScreenRowsDirty(0, gScreenRows - 1);
    PAGE *shown = gApplication->Pages[page];
    shown->Object.Methods->Draw(&shown->Object);
    FlushScreenBuffer();
  }
  UINT32 first_ = 0, largest_ = 0, largestControls_ = 0;
  uint32_t ovmfForms_ = 0;

 private:
  bool ready_ = false;
};

// The engine keeps its state in globals for the life of the driver, so one
// machine serves every benchmark of the run (a boot is a process in
// setup-sim for the same reason).
SetupWorld &World() {
  static SetupWorld *world = new SetupWorld();
  return *world;
}

void Report(benchmark::State &state, uint64_t calls, uint64_t characters, uint64_t shows) {
  state.counters["ConOut_calls"] = benchmark::Counter(static_cast<double>(calls) / static_cast<double>(shows));
  state.counters["chars_sent"] = benchmark::Counter(static_cast<double>(characters) / static_cast<double>(shows));
}

// The board's first tab, then the largest OVMF page: two page switches an
// iteration; the counters are per switch.
void PageSwitch(benchmark::State &state) {
  SetupWorld &world = World();
  if (!world.ready()) {
    state.SkipWithError("the OVMF forms or the text setup are not available");
    return;
  }
  world.Show(world.first_);
  ConOutCounter::Install();
  ConOutCounter::calls = ConOutCounter::characters = 0;
  uint64_t shows = 0;
  for (auto _ : state) {
    world.Show(world.largest_);
    world.Show(world.first_);
    shows += 2;
  }
  ConOutCounter::Remove();
  Report(state, ConOutCounter::calls, ConOutCounter::characters, shows);
  state.counters["page_controls"] = world.largestControls_;
}
BENCHMARK(PageSwitch)->Unit(benchmark::kMicrosecond);

// The largest OVMF page drawn again over itself after the screen was
// cleared (every cell rewritten), as after a box closes.
void FullRedrawOfTheLargestPage(benchmark::State &state) {
  SetupWorld &world = World();
  if (!world.ready()) {
    state.SkipWithError("the OVMF forms or the text setup are not available");
    return;
  }
  world.Show(world.largest_);
  ConOutCounter::Install();
  uint64_t calls = 0, characters = 0, shows = 0;
  for (auto _ : state) {
    // A blank console first, so that the redraw sends every cell.
    state.PauseTiming();
    ClearScreenBuffer();
    MarkScreenRowsDirty(0, gScreenRows - 1);
    FlushScreenBuffer();
    ConOutCounter::calls = ConOutCounter::characters = 0;
    state.ResumeTiming();
    world.Show(world.largest_);
    calls += ConOutCounter::calls;
    characters += ConOutCounter::characters;
    shows++;
  }
  ConOutCounter::Remove();
  Report(state, calls, characters, shows);
}
BENCHMARK(FullRedrawOfTheLargestPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
