// Building the engine's form model from IFR: every forms package of Debian's
// OVMF together, and generated form sets of N questions (the argument), 1,000
// questions a form set. Counters:
// IFR_MB/s (decimal MB of forms packages a second) and pool_B/question (pool
// bytes the finished model holds, over its questions).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "form_set_item.h"
#include "form_tables.h"
#include "ifr_parser.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"
#include "uefi_host/host_firmware.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The forms packages (with their headers) of every .hpk file in `dir`.
std::vector<Bytes> OvmfFormsPackages(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0) files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> packages;
  for (const std::string &file : files) {
    std::ifstream in(file, std::ios::binary);
    Bytes list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    while (at + 4 <= list.size()) {
      EFI_HII_PACKAGE_HEADER header;
      memcpy(&header, &list[at], sizeof(header));
      if (header.Length() < 4 || header.Length() > list.size() - at || header.Type() == EFI_HII_PACKAGE_END) break;
      if (header.Type() == EFI_HII_PACKAGE_FORMS) packages.emplace_back(&list[at], &list[at] + header.Length());
      at += header.Length();
    }
  }
  return packages;
}

// A small IFR writer: each call appends one op-code.
class IfrWriter {
 public:
  void Op(uint8_t opcode, std::initializer_list<uint8_t> fields, bool scope = false) {
    ops_.push_back(opcode);
    ops_.push_back(static_cast<uint8_t>((fields.size() + 2) | (scope ? 0x80 : 0)));
    ops_.insert(ops_.end(), fields);
  }
  void End() { Op(EFI_IFR_END_OP, {}); }
  void Guid(const EFI_GUID &guid) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&guid);
    ops_.insert(ops_.end(), p, p + sizeof(guid));
  }
  void U16(uint16_t v) {
    ops_.push_back(uint8_t(v));
    ops_.push_back(uint8_t(v >> 8));
  }
  // Opens an op-code whose fields the caller appends, then Close() sets its length.
  void Begin(uint8_t opcode, bool scope) {
    open_ = ops_.size();
    ops_.push_back(opcode);
    ops_.push_back(scope ? 0x80 : 0);
  }
  void Close() { ops_[open_ + 1] |= static_cast<uint8_t>(ops_.size() - open_); }
  void Byte(uint8_t v) { ops_.push_back(v); }
  void QuestionHeader(uint16_t qid, uint16_t varStore, uint16_t offset) {
    U16(0x10);  // prompt
    U16(0x11);  // help
    U16(qid);
    U16(varStore);
    U16(offset);
    Byte(0);  // flags
  }
  Bytes Package() const {
    Bytes p(4);
    uint32_t word = static_cast<uint32_t>(ops_.size() + 4) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
    memcpy(p.data(), &word, 4);
    p.insert(p.end(), ops_.begin(), ops_.end());
    return p;
  }

 private:
  Bytes ops_;
  size_t open_ = 0;
};

// Form set `index` of `questions` questions in forms of 100: a REF to every
// other form from the first; one-ofs with three options and a default,
// checkboxes and numerics with a range, every tenth under a suppress-if.
Bytes GeneratedFormSet(uint32_t questions, uint32_t index) {
  const EFI_GUID formSet = {0xBE4C0001 + index * 2, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  const EFI_GUID store = {0xBE4C0002 + index * 2, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr uint32_t kPerForm = 100;
  uint32_t forms = (questions + kPerForm - 1) / kPerForm;
  IfrWriter w;
  w.Begin(EFI_IFR_FORM_SET_OP, true);
  w.Guid(formSet);
  w.U16(0x20);
  w.U16(0x21);
  w.Byte(1);
  w.Guid(EFI_HII_PLATFORM_SETUP_FORMSET_GUID);
  w.Close();
  w.Begin(EFI_IFR_VARSTORE_OP, false);
  w.Guid(store);
  w.U16(1);
  w.U16(static_cast<uint16_t>(questions * 2 > 0xFFFF ? 0xFFFF : questions * 2));
  for (char c : std::string("BenchConfig")) w.Byte(static_cast<uint8_t>(c));
  w.Byte(0);
  w.Close();
  uint16_t qid = 1;
  for (uint32_t form = 0; form < forms; form++) {
    w.Op(EFI_IFR_FORM_OP, {uint8_t(form + 1), uint8_t((form + 1) >> 8), 0x30, 0}, true);
    if (form == 0) {
      for (uint32_t target = 2; target <= forms; target++) {
        w.Begin(EFI_IFR_REF_OP, false);
        w.QuestionHeader(static_cast<uint16_t>(0x8000 + target), 0, 0);
        w.U16(static_cast<uint16_t>(target));
        w.Close();
      }
    }
    for (uint32_t i = 0; i < kPerForm && qid <= questions; i++, qid++) {
      uint16_t offset = static_cast<uint16_t>((qid * 2) % 0xFFF0);
      bool suppressed = qid % 10 == 0;
      if (suppressed) {
        w.Op(EFI_IFR_SUPPRESS_IF_OP, {}, true);
        w.Op(EFI_IFR_EQ_ID_VAL_OP, {uint8_t(qid - 1), uint8_t((qid - 1) >> 8), 1, 0});
      }
      switch (qid % 3) {
        case 0:
          w.Begin(EFI_IFR_ONE_OF_OP, true);
          w.QuestionHeader(qid, 1, offset);
          w.Byte(EFI_IFR_NUMERIC_SIZE_1);
          w.Byte(0);  // min, max, step
          w.Byte(2);
          w.Byte(0);
          w.Close();
          for (uint8_t value = 0; value < 3; value++) {
            w.Op(EFI_IFR_ONE_OF_OPTION_OP,
                 {uint8_t(0x40 + value), 0, uint8_t(value == 1 ? EFI_IFR_OPTION_DEFAULT : 0),
                  EFI_IFR_TYPE_NUM_SIZE_8, value});
          }
          w.End();
          break;
        case 1:
          w.Begin(EFI_IFR_CHECKBOX_OP, false);
          w.QuestionHeader(qid, 1, offset);
          w.Byte(EFI_IFR_CHECKBOX_DEFAULT);
          w.Close();
          break;
        default:
          w.Begin(EFI_IFR_NUMERIC_OP, true);
          w.QuestionHeader(qid, 1, offset);
          w.Byte(EFI_IFR_NUMERIC_SIZE_2);
          w.U16(0);
          w.U16(1000);
          w.U16(1);
          w.Close();
          w.Op(EFI_IFR_DEFAULT_OP, {0, 0, EFI_IFR_TYPE_NUM_SIZE_16, 10, 0});
          w.End();
          break;
      }
      if (suppressed) w.End();
    }
    w.End();
  }
  w.End();
  return w.Package();
}

bool IsQuestionOpcode(uint8_t op) {
  switch (op) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

uint64_t FinishedQuestionCount() {
  uint64_t questions = 0;
  for (uint32_t n = 0; n < FinishedPageCount(); n++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) != EFI_SUCCESS) continue;
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      const uint8_t *op = reinterpret_cast<const uint8_t *>(GetPageControl(page, i)->Statement);
      questions += op != nullptr && IsQuestionOpcode(op[0]);
    }
  }
  return questions;
}

// Parses every package and finishes the tables; false on a failure the
// benchmark cannot go on from.
bool BuildModel(std::vector<Bytes> &packages) {
  for (size_t i = 0; i < packages.size(); i++) {
    FORM_SET_ITEM item = {};
    item.Package = packages[i].data();
    item.PackageSize = packages[i].size();
    item.HiiHandle = 0x1000 * (i + 1);
    EFI_STATUS status = ParseFormSet(&item);
    if (EFI_ERROR(status) && status != EFI_ABORTED) return false;
  }
  return FinalizeGuidList() == EFI_SUCCESS && FinalizeVariableList() == EFI_SUCCESS &&
         FinalizePageList() == EFI_SUCCESS;
}

// The timed loop shared by both cases: build the model, free it.
void RunModelBuild(benchmark::State &state, std::vector<Bytes> &packages) {
  if (packages.empty()) {
    state.SkipWithError("no forms packages (OVMF fixtures not built: Debian's ovmf is not installed)");
    return;
  }
  if (HostFirmwareStart() == nullptr) {
    state.SkipWithError("the host firmware cannot start");
    return;
  }
  uint64_t ifrBytes = 0;
  for (const Bytes &p : packages) ifrBytes += p.size();
  uint64_t before = HostPoolBytesInUse();
  if (!BuildModel(packages)) {
    state.SkipWithError("the model cannot be built");
    FreeFormTables();
    HostFirmwareStop();
    return;
  }
  uint64_t modelBytes = HostPoolBytesInUse() - before;
  uint64_t questions = FinishedQuestionCount();
  FreeFormTables();

  for (auto _ : state) {
    bool built = BuildModel(packages);
    benchmark::DoNotOptimize(built);
    FreeFormTables();
  }
  state.counters["IFR_MB/s"] =
      benchmark::Counter(static_cast<double>(ifrBytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["IFR_KB"] = static_cast<double>(ifrBytes) / 1e3;
  state.counters["questions"] = static_cast<double>(questions);
  state.counters["pool_B/question"] = questions ? static_cast<double>(modelBytes) / questions : 0;
  HostFirmwareStop();
}

void BM_ParseOvmfFormSets(benchmark::State &state) {
  std::vector<Bytes> packages = OvmfFormsPackages(OVMF_FIXTURE_DIR);
  RunModelBuild(state, packages);
}
BENCHMARK(BM_ParseOvmfFormSets)->Unit(benchmark::kMicrosecond);

// N questions (the argument) over form sets of 1,000 each: the build rate
// should not fall as the model grows.
void BM_ParseGeneratedFormSets(benchmark::State &state) {
  constexpr uint32_t kPerFormSet = 1000;
  uint32_t questions = static_cast<uint32_t>(state.range(0));
  std::vector<Bytes> packages;
  for (uint32_t index = 0; questions != 0; index++) {
    uint32_t here = questions < kPerFormSet ? questions : kPerFormSet;
    packages.push_back(GeneratedFormSet(here, index));
    questions -= here;
  }
  RunModelBuild(state, packages);
}
BENCHMARK(BM_ParseGeneratedFormSets)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// The host pool sits on malloc. Large blocks would come from fresh mmaps and
// be returned at every free, so each build would pay the host's page faults,
// which a firmware pool does not: keep freed memory for reuse instead.
int main(int argc, char **argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
