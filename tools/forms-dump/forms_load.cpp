// The loading half of forms-dump: files into the host HII database, forms
// packages back out of it, each parsed into the engine's work tables, and
// the run that wraps loading and printing in one host-firmware session.
#include <cstdio>
#include <cstring>

#include "common/host_file.h"
#include "common/tool_main.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_set_item.h"
#include "form_tables.h"
#include "forms_dump.h"
#include "ifr_parser.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_database.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

// One line on standard error; outside text in it (names, paths) is made
// printable and cut.
void Report(std::string *err, const std::string &line) { *err += "forms-dump: " + tool::Printable(line) + "\n"; }

std::string StatusText(EFI_STATUS status) {
  const char *name = reinterpret_cast<const char *>(StatusName(status));
  if (name != nullptr) return name;
  char text[32];
  snprintf(text, sizeof(text), "status 0x%llx", static_cast<unsigned long long>(status));
  return text;
}

// Names the recoverable damage the parser noted in a form set.
std::string ProblemText(uint32_t problems) {
  static const struct {
    uint32_t flag;
    const char *text;
  } kProblems[] = {
      {FORM_PROBLEM_UNKNOWN_VARSTORE, "question naming an unknown varstore (made read-only)"},
      {FORM_PROBLEM_DUPLICATE_QUESTION, "duplicate question id"},
      {FORM_PROBLEM_VARSTORE_REFUSED, "varstore name too long"},
      {FORM_PROBLEM_TOO_MANY_DEFAULTS, "more than 255 defaults on a question"},
  };
  std::string text;
  for (const auto &p : kProblems) {
    if (problems & p.flag) text += (text.empty() ? "" : ", ") + std::string(p.text);
  }
  return text;
}

// Adds one file's package list to the database. The header must claim no
// more bytes than the file has, since the database trusts that length.
bool AddList(EFI_HII_DATABASE_PROTOCOL *db, const std::string &file, const std::vector<uint8_t> &bytes,
             EFI_HII_HANDLE *handle, std::string *err) {
  EFI_HII_PACKAGE_LIST_HEADER header;
  if (bytes.size() < sizeof(header)) {
    Report(err, file + ": not a package list (" + std::to_string(bytes.size()) + " bytes)");
    return false;
  }
  memcpy(&header, bytes.data(), sizeof(header));
  if (header.PackageLength > bytes.size()) {
    Report(err, file + ": package list truncated (header claims " + std::to_string(header.PackageLength) +
                    " bytes, file has " + std::to_string(bytes.size()) + ")");
    return false;
  }
  EFI_STATUS status =
      db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(bytes.data()), nullptr, handle);
  if (EFI_ERROR(status)) {
    Report(err, file + ": package list refused by the HII database: " + StatusText(status));
    return false;
  }
  return true;
}

// Exports the list behind `handle` and appends its forms packages.
bool TakeFormsPackages(EFI_HII_DATABASE_PROTOCOL *db, EFI_HII_HANDLE handle, const std::string &file, uint32_t list,
                       std::vector<DumpFormSet> *formSets, std::string *err) {
  UINTN size = 0;
  EFI_STATUS status = db->ExportPackageLists(db, handle, &size, nullptr);
  std::vector<uint8_t> exported(size);
  if (status == EFI_BUFFER_TOO_SMALL) {
    status = db->ExportPackageLists(db, handle, &size,
                                    reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data()));
  }
  if (EFI_ERROR(status) || size < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || size > exported.size()) {
    Report(err, file + ": export from the HII database failed: " + StatusText(status));
    return false;
  }
  size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (size - at >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, exported.data() + at, sizeof(header));
    if (header.Length() < sizeof(header) || header.Length() > size - at || header.Type() == EFI_HII_PACKAGE_END) {
      break;
    }
    if (header.Type() == EFI_HII_PACKAGE_FORMS) {
      DumpFormSet formSet;
      formSet.file = file;
      formSet.list = list;
      formSet.hiiHandle = reinterpret_cast<uint64_t>(handle);
      formSet.package.assign(exported.begin() + at, exported.begin() + at + header.Length());
      if (header.Length() >= sizeof(header) + 2 + sizeof(EFI_GUID) && formSet.package[4] == EFI_IFR_FORM_SET_OP) {
        memcpy(&formSet.guid, formSet.package.data() + 6, sizeof(EFI_GUID));
      }
      formSets->push_back(std::move(formSet));
    }
    at += header.Length();
  }
  return true;
}

// Parses one form set and reports what went wrong with it.
void ParseOne(DumpFormSet *formSet, uint32_t ordinal, std::string *err) {
  FORM_SET_ITEM item = {};
  item.Package = formSet->package.data();
  item.PackageSize = formSet->package.size();
  item.HiiHandle = formSet->hiiHandle;
  formSet->firstPage = WorkPageCount();
  formSet->status = ParseFormSet(&item);
  formSet->endPage = WorkPageCount();
  formSet->problems = item.Problems;
  std::string name = formSet->file + ": form set " + std::to_string(ordinal) + " (" + GuidText(formSet->guid) + ")";
  // EFI_ABORTED is a form set the engine does not show (its class), not damage.
  if (EFI_ERROR(formSet->status) && formSet->status != EFI_ABORTED) {
    Report(err, name + " damaged: " + StatusText(formSet->status) +
                    (formSet->InModel() ? " (its pages so far are kept)" : " (left out)"));
  }
  if (formSet->problems != 0) {
    Report(err, name + ": " + ProblemText(formSet->problems));
  }
}

}  // namespace

// Text of a GUID in the usual 8-4-4-4-12 form.
std::string GuidText(const EFI_GUID &guid) {
  char text[40];
  snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
           guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
           guid.Data4[6], guid.Data4[7]);
  return text;
}

// Adds the lists, parses their form sets and finishes the tables.
bool LoadFormSets(const std::vector<std::string> &files, const std::vector<std::vector<uint8_t>> &contents,
                  std::vector<DumpFormSet> *formSets, std::string *err) {
  VOID *interface = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &interface);
  if (EFI_ERROR(status) || interface == nullptr) {
    Report(err, "no HII database: " + StatusText(status));
    return false;
  }
  auto *db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(interface);
  for (size_t i = 0; i < files.size(); i++) {
    EFI_HII_HANDLE handle = nullptr;
    if (!AddList(db, files[i], contents[i], &handle, err)) continue;
    TakeFormsPackages(db, handle, files[i], static_cast<uint32_t>(i + 1), formSets, err);
  }
  for (size_t i = 0; i < formSets->size(); i++) {
    ParseOne(&(*formSets)[i], static_cast<uint32_t>(i + 1), err);
  }
  struct {
    const char *what;
    EFI_STATUS (*finish)();
  } const kSteps[] = {{"GUID list", FinalizeGuidList}, {"variable list", FinalizeVariableList},
                      {"page list", FinalizePageList}};
  for (const auto &step : kSteps) {
    status = step.finish();
    if (EFI_ERROR(status)) {
      Report(err, std::string("cannot finish the ") + step.what + ": " + StatusText(status));
      return false;
    }
  }
  return true;
}

// One host-firmware session: start, install HII, load, print, tear down.
int RunFormsDump(const std::vector<std::string> &files, std::string *out, std::string *err) {
  std::vector<std::vector<uint8_t>> contents(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    // An empty file is reported with the other damaged lists below.
    std::string why;
    if (!host_file::ReadFile(files[i], &contents[i], &why, true)) {
      Report(err, why);
      return 1;
    }
  }
  if (HostFirmwareStart() == nullptr) {
    Report(err, "the host firmware cannot start");
    return 1;
  }
  EFI_STATUS status = HostHiiInstall();
  if (EFI_ERROR(status)) {
    Report(err, "the HII services cannot be installed: " + StatusText(status));
    HostFirmwareStop();
    return 1;
  }
  std::vector<DumpFormSet> formSets;
  bool loaded = LoadFormSets(files, contents, &formSets, err);
  if (loaded && formSets.empty()) {
    Report(err, "no forms found in any input");
    loaded = false;
  }
  if (loaded) {
    PrintFormModel(formSets, out);
  }
  // Stopping the firmware empties the HII database as well.
  FreeFormTables();
  HostFirmwareStop();
  return loaded ? 0 : 1;
}
