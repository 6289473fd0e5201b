// forms-dump --state DIR: the model as forms-dump prints it, each control
// line followed by the state the setup would give it with the variables of
// a setup-sim state folder (read into the engine's variable cache by its own
// rules, then its conditions evaluated).
#include <cstring>

#include "../common/host_file.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "form_tables.h"
#include "forms_dump.h"
#include "setup_engine.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/runtime/variable_store.h"

namespace {

// setup-sim keeps its variable store under this name in the state folder.
constexpr const char *kStateVariableFile = "variables.bin";

const char *StateName(UINT8 state) {
  switch (state) {
    case COND_SHOWN: return "shown";
    case COND_SUPPRESSED: return "suppressed";
    case COND_GRAYED_OUT: return "grayedout";
    case COND_INCONSISTENT: return "inconsistent";
    case COND_NO_SUBMIT: return "nosubmit";
    default: return "unknown";
  }
}

// Condition states of every control, in the order the model is printed.
std::vector<std::string> ControlStates() {
  std::vector<std::string> states;
  for (UINT32 number = 0; number < FinishedPageCount(); number++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(number, &page) != EFI_SUCCESS) continue;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control != nullptr) states.push_back(StateName(EvaluateControlCondition(control)));
    }
  }
  return states;
}

// Appends " state S" to each question and statement line, in order.
std::string WithStates(const std::string &model, const std::vector<std::string> &states) {
  std::string result;
  size_t next = 0, at = 0;
  while (at < model.size()) {
    size_t end = model.find('\n', at);
    if (end == std::string::npos) end = model.size();
    std::string line = model.substr(at, end - at);
    bool control = line.compare(0, 9, "question ") == 0 || line.compare(0, 10, "statement ") == 0;
    if (control && next < states.size()) line += " state " + states[next++];
    result += line + "\n";
    at = end + 1;
  }
  return result;
}

void Report(std::string *err, const std::string &line) { *err += "forms-dump: " + line + "\n"; }

}  // namespace

int RunFormsDumpWithState(const std::vector<std::string> &files, const std::string &stateDir, std::string *out,
                          std::string *err) {
  std::string storePath = stateDir + "/" + kStateVariableFile;
  std::vector<uint8_t> probe;
  std::string error;
  if (!host_file::ReadFile(storePath, &probe, &error, true)) {
    Report(err, error + " (a setup-sim --state folder holds the variable store)");
    return 1;
  }
  bool damaged = false;
  HostVariableMap variables = LoadVariableFile(storePath, &damaged);
  if (damaged) {
    Report(err, storePath + ": the variable store is damaged");
    return 1;
  }
  std::vector<std::vector<uint8_t>> contents(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    if (!host_file::ReadFile(files[i], &contents[i], &error)) {
      Report(err, error);
      return 1;
    }
  }
  // The store is copied into a store in memory, so the folder stays as it was.
  if (HostFirmwareStart() == nullptr || EFI_ERROR(HostHiiInstall())) {
    Report(err, "the host firmware cannot start");
    if (HostFirmwareRunning()) HostFirmwareStop();
    return 1;
  }
  for (auto &[key, variable] : variables) {
    std::u16string name = key.name;
    gRT->SetVariable(name.c_str(), &key.guid, variable.attributes, variable.data.size(), variable.data.data());
  }
  std::vector<DumpFormSet> formSets;
  bool loaded = LoadFormSets(files, contents, &formSets, err);
  EFI_STATUS cache = loaded ? LoadVariableCache(&gVariableCache, nullptr) : EFI_NOT_STARTED;
  if (loaded && EFI_ERROR(cache)) Report(err, "the variable cache cannot be loaded");
  if (loaded && !EFI_ERROR(cache)) {
    std::string model;
    PrintFormModel(formSets, &model);
    *out += WithStates(model, ControlStates());
  }
  ExitSetupEngine(EFI_SUCCESS);
  FreeFormTables();
  HostFirmwareStop();
  return loaded && !EFI_ERROR(cache) ? 0 : 1;
}
