// String look-ups through the engine's language fallback, on the host
// firmware's HII database holding the program's own package (nine
// languages, 333 strings each): per-call time of LoadHiiString in the
// current language, through each fallback step, and of string widths.
#include <benchmark/benchmark.h>

#include <cstring>

#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "setup_string_ids.h"
#include "setup_string_package.h"

extern UINT64 gSetupHiiHandle;

namespace {

constexpr char kCodes[] = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";

// A running host firmware with the program's strings; `platform` is the
// platform language, `current` the engine's current code ("" for none).
class StringsWorld {
 public:
  StringsWorld(const char *platform, const char *current) {
    HostFirmwareStart();
    HostHiiInstall();
    EFI_HII_HANDLE handle = nullptr;
    HostHiiDatabase()->NewPackageList(HostHiiDatabase(),
                                      reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gSetupStringPackageList),
                                      nullptr, &handle);
    gSetupHiiHandle = reinterpret_cast<UINT64>(handle);
    const UINT32 attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    gRT->SetVariable(u"PlatformLangCodes", &EFI_GLOBAL_VARIABLE_GUID, attributes, sizeof(kCodes),
                     const_cast<char *>(kCodes));
    gRT->SetVariable(u"PlatformLang", &EFI_GLOBAL_VARIABLE_GUID, attributes, strlen(platform) + 1,
                     const_cast<char *>(platform));
    if (current[0] != 0) SetCurrentLanguageCode(current);
  }
  ~StringsWorld() {
    ReleaseSetupStrings();
    gSetupHiiHandle = 0;
    HostFirmwareStop();
  }
};

// Loads `id` in `language` (null: the current language) once per iteration.
void RunLookUp(benchmark::State &state, const char *platform, const char *current, const char16_t *language,
               EFI_STRING_ID id, EFI_HII_HANDLE handle) {
  StringsWorld world(platform, current);
  for (auto _ : state) {
    CHAR16 *text = LoadHiiString(handle, id, language);
    benchmark::DoNotOptimize(text);
    gBS->FreePool(text);
  }
}

EFI_HII_HANDLE Self() { return reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF); }

void BM_CurrentLanguage(benchmark::State &state) {
  RunLookUp(state, "ja-JP", "ja-JP", nullptr, STR_SAVE_EXIT_Q, Self());
}
void BM_GivenLanguage(benchmark::State &state) {
  RunLookUp(state, "en-US", "", u"ru-RU", STR_SAVE_EXIT_Q, Self());
}
// The language is not in the package: the platform language answers.
void BM_FallbackToPlatform(benchmark::State &state) {
  RunLookUp(state, "ko-KR", "", u"pt-BR", STR_SAVE_EXIT_Q, Self());
}
// Neither is: "en-US" answers.
void BM_FallbackToEnglish(benchmark::State &state) {
  RunLookUp(state, "pt-PT", "", u"pt-BR", STR_SAVE_EXIT_Q, Self());
}
// The chosen language lacks the id (a string added in English only): each
// supported language is tried in turn.
void BM_FallbackThroughLanguages(benchmark::State &state) {
  StringsWorld world("de-DE", "de-DE");
  EFI_STRING_ID id = 0;
  HostHiiString()->NewString(HostHiiString(), reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), &id, "en-US",
                             nullptr, u"English only", nullptr);
  for (auto _ : state) {
    CHAR16 *text = LoadHiiString(Self(), id, nullptr);
    benchmark::DoNotOptimize(text);
    gBS->FreePool(text);
  }
}

// Widths of a Korean and an English line once every character is cached.
void BM_PixelWidth(benchmark::State &state) {
  StringsWorld world("ko-KR", "ko-KR");
  CHAR16 *korean = LoadHiiString(Self(), STR_SAVE_EXIT_Q, nullptr);
  CHAR16 *english = LoadHiiString(Self(), STR_SAVE_EXIT_Q, u"en-US");
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetStringPixelWidth(korean));
    benchmark::DoNotOptimize(GetStringPixelWidth(english));
  }
  gBS->FreePool(korean);
  gBS->FreePool(english);
}

void BM_Columns(benchmark::State &state) {
  StringsWorld world("zh-cht", "zh-cht");
  for (auto _ : state) benchmark::DoNotOptimize(GetHiiStringMaxLineColumns(gSetupHiiHandle, STR_GUI_GENERAL_HELP));
}

BENCHMARK(BM_CurrentLanguage);
BENCHMARK(BM_GivenLanguage);
BENCHMARK(BM_FallbackToPlatform);
BENCHMARK(BM_FallbackToEnglish);
BENCHMARK(BM_FallbackThroughLanguages);
BENCHMARK(BM_PixelWidth);
BENCHMARK(BM_Columns);

}  // namespace

BENCHMARK_MAIN();
