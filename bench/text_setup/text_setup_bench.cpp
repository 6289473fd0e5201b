// The text setup on the simulated board with Debian's OVMF forms, as
// setup-sim boots it: a page switch (the board's first tab to the largest
// OVMF page and back), the host console drawing the same characters (the
// switch's ConOut calls replayed), and a full redraw of the largest OVMF
// page. Counters: ConOut calls and characters sent per iteration.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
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
#include "uefi/protocols/console_control.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

// One ConOut call as it was made, for the replay.
struct ConOutCall {
  enum Kind { kOutput, kAttribute, kCursor, kEnableCursor } kind;
  UINTN a, b;
  std::u16string text;
};

// Counts what reaches ConOut and passes it on; while `record` is set it
// also keeps each call.
struct ConOutCounter {
  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *inner = nullptr;
  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol{};
  static inline uint64_t calls = 0, characters = 0;
  static inline bool record = false;
  static inline std::vector<ConOutCall> recorded;
  static void Keep(ConOutCall::Kind kind, UINTN a, UINTN b, const CHAR16 *s = nullptr) {
    if (record) recorded.push_back({kind, a, b, s != nullptr ? std::u16string(s) : std::u16string()});
  }
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *s) {
    calls++;
    for (const CHAR16 *c = s; *c != 0; c++) characters++;
    Keep(ConOutCall::kOutput, 0, 0, s);
    return inner->OutputString(inner, s);
  }
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN attribute) {
    calls++;
    Keep(ConOutCall::kAttribute, attribute, 0);
    return inner->SetAttribute(inner, attribute);
  }
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN column, UINTN row) {
    calls++;
    Keep(ConOutCall::kCursor, column, row);
    return inner->SetCursorPosition(inner, column, row);
  }
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN on) {
    calls++;
    Keep(ConOutCall::kEnableCursor, on, 0);
    return inner->EnableCursor(inner, on);
  }
  // Makes the kept calls again, straight into the host console.
  __attribute__((noinline)) static void Replay() {
    for (ConOutCall &call : recorded) {
      switch (call.kind) {
        case ConOutCall::kOutput:
          inner->OutputString(inner, call.text.data());
          break;
        case ConOutCall::kAttribute:
          inner->SetAttribute(inner, call.a);
          break;
        case ConOutCall::kCursor:
          inner->SetCursorPosition(inner, call.a, call.b);
          break;
        case ConOutCall::kEnableCursor:
          inner->EnableCursor(inner, static_cast<BOOLEAN>(call.a));
          break;
      }
    }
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
    // The console in text mode, as the text setup puts it, so that the
    // host's graphics console draws what is sent.
    EFI_CONSOLE_CONTROL_PROTOCOL *control = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&control))))
      (void)control->SetMode(control, EfiConsoleControlScreenText);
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
  // the page drawn, the changed cells flushed, and the host's graphics
  // console drawing them into the frame buffer (as setup-sim's screen does).
  void Show(UINT32 page) {
    gApplication->CurrentPage = page;
    ClearScreenBuffer();
    MarkScreenRowsDirty(0, gScreenRows - 1);
    PAGE *shown = gApplication->Pages[page];
    shown->Object.Methods->Draw(&shown->Object);
    FlushScreenBuffer();
    HostGraphicsConsoleDraw();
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
// iteration. The counters (per switch) come from one switch pair counted
// before the timed ones, so that counting costs the switches nothing.
void PageSwitch(benchmark::State &state) {
  SetupWorld &world = World();
  if (!world.ready()) {
    state.SkipWithError("the OVMF forms or the text setup are not available");
    return;
  }
  world.Show(world.first_);
  ConOutCounter::Install();
  ConOutCounter::calls = ConOutCounter::characters = 0;
  world.Show(world.largest_);
  world.Show(world.first_);
  ConOutCounter::Remove();
  for (auto _ : state) {
    world.Show(world.largest_);
    world.Show(world.first_);
  }
  Report(state, ConOutCounter::calls, ConOutCounter::characters, 2);
  state.counters["page_controls"] = world.largestControls_;
}
BENCHMARK(PageSwitch)->Unit(benchmark::kMicrosecond);

// The ConOut calls of the two switches (to the largest OVMF page and back),
// recorded once from the first tab, and their replay straight into the
// host console, each switch's cells then drawn by its graphics console.
struct SwitchCalls {
  std::vector<ConOutCall> calls[2];
  void Replay() {
    for (std::vector<ConOutCall> &half : calls) {
      ConOutCounter::recorded.swap(half);
      ConOutCounter::Replay();
      ConOutCounter::recorded.swap(half);
      HostGraphicsConsoleDraw();
    }
  }
};

SwitchCalls RecordSwitchPair(SetupWorld &world) {
  world.Show(world.first_);
  ConOutCounter::Install();
  ConOutCounter::recorded.clear();
  ConOutCounter::record = true;
  world.Show(world.largest_);
  const size_t half = ConOutCounter::recorded.size();
  world.Show(world.first_);
  ConOutCounter::record = false;
  ConOutCounter::Remove();
  std::vector<ConOutCall> &both = ConOutCounter::recorded;
  SwitchCalls out = {{std::vector<ConOutCall>(both.begin(), both.begin() + half),
                      std::vector<ConOutCall>(both.begin() + half, both.end())}};
  both.clear();
  ConOutCounter::inner = gST->ConOut;
  return out;
}

// What the host console spends on the same two switches: their ConOut
// calls (recorded once) made again straight into it, each switch's cells
// then drawn by the graphics console. The page switch above is to cost at
// most twice this.
void HostConsoleDrawingTheSameCharacters(benchmark::State &state) {
  SetupWorld &world = World();
  if (!world.ready()) {
    state.SkipWithError("the OVMF forms or the text setup are not available");
    return;
  }
  SwitchCalls halves = RecordSwitchPair(world);
  uint64_t calls = 0, characters = 0;
  for (const std::vector<ConOutCall> &half : halves.calls) {
    calls += half.size();
    for (const ConOutCall &call : half) characters += call.text.size();
  }
  for (auto _ : state) halves.Replay();
  state.counters["ConOut_calls"] = benchmark::Counter(static_cast<double>(calls) / 2);
  state.counters["chars_sent"] = benchmark::Counter(static_cast<double>(characters) / 2);
}
BENCHMARK(HostConsoleDrawingTheSameCharacters)->Unit(benchmark::kMicrosecond);

// The two above in turn within one iteration, each timed on its own, so
// that a change of load on the shared host falls on both: counters
// `switch_us` and `host_us` (a switch pair each) and their `ratio`, the
// figure the page switch is held to (at most 2).
void PageSwitchAgainstHostConsole(benchmark::State &state) {
  SetupWorld &world = World();
  if (!world.ready()) {
    state.SkipWithError("the OVMF forms or the text setup are not available");
    return;
  }
  SwitchCalls halves = RecordSwitchPair(world);
  using Clock = std::chrono::steady_clock;
  Clock::duration switches{}, host{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    world.Show(world.largest_);
    world.Show(world.first_);
    const Clock::time_point middle = Clock::now();
    halves.Replay();
    const Clock::time_point end = Clock::now();
    switches += middle - start;
    host += end - middle;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double switchUs = std::chrono::duration<double, std::micro>(switches).count() / iterations;
  const double hostUs = std::chrono::duration<double, std::micro>(host).count() / iterations;
  state.counters["switch_us"] = switchUs;
  state.counters["host_us"] = hostUs;
  state.counters["ratio"] = hostUs > 0 ? switchUs / hostUs : 0;
}
BENCHMARK(PageSwitchAgainstHostConsole)->Unit(benchmark::kMicrosecond);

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
