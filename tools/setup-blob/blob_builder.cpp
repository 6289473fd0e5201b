// The blob is built in two passes over the engine's form tables: first the
// fixed variables are declared and the board's form sets parsed, which gives
// every board varstore its index and size and every question its defaults;
// then the tables are rebuilt with only what the blob holds (variables, GUID
// entries, the root page and the stub pages) and written out.
#include "blob_builder.h"

#include <cstring>

#include "../common/host_file.h"
#include "../forms-dump/forms_dump.h"
#include "control_info.h"
#include "driver_runtime.h"
#include "form_seams.h"
#include "form_tables.h"
#include "nvar_image.h"
#include "page_info.h"
#include "setup_data_blob.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "variable_info.h"

namespace {

// Default values per variable index, as the board's questions give them.
struct VariableDefaults {
  VARIABLE_INFO record = {};
  bool fromForms = false;  // declared by a board form set
  bool touched = false;    // some question has a default in it
  bool kept = true;        // goes into the blob
  std::vector<uint8_t> std, mfg;
};

VARIABLE_INFO RecordOf(const BlobVariable &v) {
  VARIABLE_INFO record = {};
  record.Guid = v.guid;
  CHAR16 *name = VariableName(&record);
  for (size_t i = 0; i < v.name.size(); i++) name[i] = v.name[i];
  record.Attributes = v.attributes;
  record.Flags = v.flags;
  record.VarStoreId = v.varStoreId;
  record.Size = v.size;
  return record;
}

std::u16string NameOf(const VARIABLE_INFO &record) {
  std::u16string name;
  const CHAR16 *chars = VariableName(&record);
  for (size_t i = 0; i < VARIABLE_NAME_CHARS && chars[i] != 0; i++) name.push_back(chars[i]);
  return name;
}

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// Writes the defaults of every question of the parsed pages into the
// buffers of its variable. The variables the engine never fills from
// question defaults (language, BootOrder, LegacyDevOrder) are left alone.
void CollectDefaults(std::vector<VariableDefaults> *variables) {
  for (UINT32 number = 1; number < FinishedPageCount(); number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page->HiiHandle == 0) continue;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control == nullptr || control->DefaultWidth == 0 || control->Statement == 0) continue;
      if ((control->Flags & CONTROL_FLAG_DEFAULT_NOT_STORED) != 0) continue;
      UINT32 index = control->VariableIndex;
      if (index == 1 || index == 7 || index == 8 || index >= variables->size()) continue;
      const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
      if (GetIfrStorageWidth(op, op[1] & 0x7F) == 0) continue;
      UINT16 offset = 0;
      memcpy(&offset, op + 10, sizeof(offset));
      VariableDefaults &v = (*variables)[index];
      size_t width = control->DefaultWidth;
      if (offset + width > v.std.size()) continue;
      memcpy(v.mfg.data() + offset, ControlMfgDefault(control), width);
      memcpy(v.std.data() + offset, ControlStdDefault(control), width);
      v.touched = true;
    }
  }
}

// Pass one: the fixed variables, then the board's form sets.
bool DiscoverVariables(const BlobSource &source, const std::vector<std::string> &formFiles,
                       const std::vector<std::vector<uint8_t>> &forms, std::vector<VariableDefaults> *variables,
                       std::string *error) {
  for (const BlobVariable &v : source.variables) {
    VARIABLE_INFO record = RecordOf(v);
    if (EFI_ERROR(AddVariableRecord(&record, nullptr))) {
      *error = "cannot declare variable " + Narrow(v.name);
      return false;
    }
  }
  std::vector<DumpFormSet> formSets;
  std::string problems;
  bool loaded = LoadFormSets(formFiles, forms, &formSets, &problems);
  if (!loaded || !problems.empty()) {
    *error = "the board's forms do not load cleanly:\n" + problems;
    return false;
  }
  for (const DumpFormSet &formSet : formSets) {
    // One the engine leaves out by its class (EFI_ABORTED) is left out at
    // run time too, so it gives the blob nothing.
    if (!formSet.InModel() && formSet.status != EFI_ABORTED) {
      *error = formSet.file + ": form set " + GuidText(formSet.guid) + " adds no pages";
      return false;
    }
  }
  for (UINT32 i = 0; i < FinishedVariableCount(); i++) {
    VariableDefaults v;
    v.record = *GetVariableRecord(i);
    v.fromForms = v.record.HiiHandle != 0;
    v.record.HiiHandle = 0;
    // The form sets' own "Setup" buffers are added again by every parse.
    v.kept = i < source.variables.size() || v.record.Size != 0;
    v.std.assign(v.record.Size, 0);
    v.mfg.assign(v.record.Size, 0);
    variables->push_back(std::move(v));
  }
  CollectDefaults(variables);
  FreeFormTables();
  return true;
}

// Pass two: the blob's own tables.
bool BuildTables(const BlobSource &source, const std::vector<VariableDefaults> &variables, std::string *error) {
  for (const VariableDefaults &v : variables) {
    if (!v.kept) continue;
    if (EFI_ERROR(AddVariableRecord(&v.record, nullptr))) {
      *error = "cannot add variable " + Narrow(NameOf(v.record));
      return false;
    }
  }
  for (const BlobGuidEntry &g : source.guids) {
    SETUP_GUID_ENTRY entry = {g.guid, g.classId, g.subClass};
    if (EFI_ERROR(AddGuidEntry(&entry, nullptr))) {
      *error = "cannot add a GUID entry";
      return false;
    }
  }
  // The root page's one control: default width 3 with one store entry, a
  // record size no parsed control has, so a reload never reuses its slot.
  constexpr UINT32 kRootControlSize = ControlRecordSize(3, 1);
  UINT8 control[kRootControlSize] = {};
  auto *record = reinterpret_cast<CONTROL_INFO *>(control);
  record->Type = CONTROL_TYPE_NONE;
  record->DefaultWidth = 3;
  record->DefaultStoreCount = 1;
  record->DestinationPage = CONTROL_NO_DESTINATION;
  UINT32 offset = 0;
  if (EFI_ERROR(AddControlRecord(record, kRootControlSize, &offset))) {
    *error = "cannot add the root control";
    return false;
  }
  UINT8 root[sizeof(PAGE_INFO) + 4] = {};
  reinterpret_cast<PAGE_INFO *>(root)->ControlCount = 1;
  memcpy(root + sizeof(PAGE_INFO), &offset, sizeof(offset));
  if (EFI_ERROR(AppendToRecordBuffer(&gFormWork.RootPage, root, sizeof(root)))) {
    *error = "cannot add the root page";
    return false;
  }
  for (const BlobStubPage &stub : source.pages) {
    PAGE_INFO page = {};
    page.GuidIndex = stub.guidIndex;
    page.FormId = stub.formId;
    page.PageNumber = WorkPageCount();
    if (EFI_ERROR(CommitPageRecord(&page, sizeof(page)))) {
      *error = "cannot add the page of form " + std::to_string(stub.formId);
      return false;
    }
  }
  if (EFI_ERROR(FinalizeGuidList()) || EFI_ERROR(FinalizeVariableList()) || EFI_ERROR(FinalizePageList())) {
    *error = "cannot finish the blob's tables";
    return false;
  }
  return true;
}

void Align8(std::vector<uint8_t> *bytes) { bytes->resize((bytes->size() + 7) & ~size_t(7), 0); }

void PutU32(std::vector<uint8_t> *bytes, size_t at, uint32_t value) { memcpy(bytes->data() + at, &value, 4); }

void Append(std::vector<uint8_t> *bytes, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  bytes->insert(bytes->end(), p, p + size);
}

// Size of a finished list block: the end of its furthest record.
size_t ListBlockSize(const UINT32 *list, size_t recordSize) {
  size_t end = 4u * (list[0] + 1u);
  for (UINT32 i = 0; i < list[0]; i++) end = std::max(end, size_t(list[1 + i]) + recordSize);
  return end;
}

// Lays the finished tables out as the blob.
std::vector<uint8_t> SerializeBlob(const BlobSource &source) {
  std::vector<uint8_t> blob(sizeof(SETUP_DATA_BLOB_HEADER), 0);
  SETUP_DATA_BLOB_HEADER header = {};
  header.OwnFormSetGuid = source.ownFormSet;

  Align8(&blob);
  header.InfoOffset = static_cast<UINT32>(blob.size());
  SETUP_DATA_INFO info = {};
  info.DefaultTitleId = 3;
  info.DefaultVersionId = 4;
  Append(&blob, &info, sizeof(info));

  // Page list, then each page record; page offsets count from the blob.
  Align8(&blob);
  header.PageListOffset = static_cast<UINT32>(blob.size());
  UINT32 pageCount = FinishedPageCount();
  size_t listAt = blob.size();
  blob.resize(blob.size() + 4u * (pageCount + 1u), 0);
  PutU32(&blob, listAt, pageCount);
  for (UINT32 number = 0; number < pageCount; number++) {
    PAGE_INFO *page = nullptr;
    GetPageRecord(number, &page);
    Align8(&blob);
    PutU32(&blob, listAt + 4u * (number + 1u), static_cast<uint32_t>(blob.size()));
    Append(&blob, page, sizeof(PAGE_INFO) + 4u * page->ControlCount);
  }

  Align8(&blob);
  header.ControlAreaOffset = static_cast<UINT32>(blob.size());
  Append(&blob, gFormTables.ControlArea, gFormTables.ControlAreaSize);

  Align8(&blob);
  header.VariableListOffset = static_cast<UINT32>(blob.size());
  const auto *variables = reinterpret_cast<const UINT32 *>(gFormTables.VariableList);
  Append(&blob, variables, ListBlockSize(variables, sizeof(VARIABLE_INFO)));

  // Compiled form-set records: length 0 never equals a live package, so
  // every form set is parsed live and the stub pages stay stand-ins.
  Align8(&blob);
  header.FormSetRecordsOffset = static_cast<UINT32>(blob.size());
  blob.resize(blob.size() + sizeof(SETUP_FORMSET_RECORD) * (source.guids.size() - 1), 0);

  // The special list: its count, an offset a record, then the records
  // (attribute bit 0 is the special action, the varstore id its kind).
  header.SpecialVariableListOffset = static_cast<UINT32>(blob.size());
  const size_t specialAt = blob.size();
  const size_t specialCount = source.specials.size();
  blob.resize(blob.size() + sizeof(SETUP_SPECIAL_VARIABLE_LIST) + 4u * specialCount, 0);
  PutU32(&blob, specialAt, static_cast<uint32_t>(specialCount));
  for (size_t i = 0; i < specialCount; i++) {
    Align8(&blob);
    PutU32(&blob, specialAt + 4u * (i + 1u), static_cast<uint32_t>(blob.size() - specialAt));
    VARIABLE_INFO record{};
    record.Guid = source.specials[i].guid;
    record.Attributes = 1;
    record.VarStoreId = source.specials[i].kind;
    Append(&blob, &record, sizeof(record));
  }

  Align8(&blob);
  header.GuidListOffset = static_cast<UINT32>(blob.size());
  const auto *guids = reinterpret_cast<const UINT32 *>(gFormTables.GuidList);
  Append(&blob, guids, 4u * (guids[0] + 1u) + sizeof(SETUP_GUID_ENTRY) * guids[0]);

  memcpy(blob.data(), &header, sizeof(header));
  return blob;
}

}  // namespace

bool BuildSetupBlob(const BlobSource &source, const std::vector<std::string> &formFiles,
                    const std::vector<std::vector<uint8_t>> &forms, BlobOutputs *outputs, std::string *error) {
  std::vector<VariableDefaults> variables;
  if (!DiscoverVariables(source, formFiles, forms, &variables, error)) {
    // What the parse built before it failed.
    FreeFormTables();
    return false;
  }
  bool built = BuildTables(source, variables, error);
  if (built) outputs->blob = SerializeBlob(source);
  FreeFormTables();
  if (!built) return false;

  NvarImageWriter stdImage, mfgImage;
  for (const VariableDefaults &v : variables) {
    if (!v.fromForms || !v.touched) continue;
    std::u16string name = NameOf(v.record);
    if (!stdImage.Add(name, v.record.Guid, v.std) || !mfgImage.Add(name, v.record.Guid, v.mfg)) {
      *error = "variable " + Narrow(name) + " does not fit an NVAR record";
      return false;
    }
    if (v.record.Attributes & EFI_VARIABLE_NON_VOLATILE) {
      outputs->firstBoot[HostVariableKey{v.record.Guid, name}] = HostVariable{v.record.Attributes, v.std};
    }
  }
  outputs->stdImage = stdImage.Finish();
  outputs->mfgImage = mfgImage.Finish();
  for (const BlobSeed &seed : source.seeds) {
    if (!(seed.attributes & EFI_VARIABLE_NON_VOLATILE)) {
      *error = "seed " + Narrow(seed.name) + " is not non-volatile, so it cannot be stored at the first boot";
      return false;
    }
    outputs->firstBoot[HostVariableKey{seed.guid, seed.name}] = HostVariable{seed.attributes, seed.data};
  }
  return true;
}

int RunSetupBlob(const std::string &sourcePath, const std::string &outDir, const std::vector<std::string> &formFiles,
                 std::string *err) {
  auto fail = [err](const std::string &line) {
    *err += "setup-blob: " + line + "\n";
    return 1;
  };
  std::vector<uint8_t> text;
  std::string error;
  if (!host_file::ReadFile(sourcePath, &text, &error)) return fail(error);
  BlobSource source;
  std::string why;
  if (!ParseBlobSource(std::string(text.begin(), text.end()), &source, &why)) return fail(sourcePath + ": " + why);
  std::vector<std::vector<uint8_t>> forms(formFiles.size());
  for (size_t i = 0; i < formFiles.size(); i++) {
    if (!host_file::ReadFile(formFiles[i], &forms[i], &error)) return fail(error);
  }
  if (HostFirmwareStart() == nullptr) return fail("the host firmware cannot start");
  BlobOutputs outputs;
  bool built = !EFI_ERROR(HostHiiInstall()) && BuildSetupBlob(source, formFiles, forms, &outputs, &why);
  HostFirmwareStop();
  if (!built) return fail(why.empty() ? "the HII services cannot be installed" : why);

  struct {
    const char *name;
    const std::vector<uint8_t> &bytes;
  } const files[] = {{kBlobFileName, outputs.blob},
                     {kStdDefaultsFileName, outputs.stdImage},
                     {kMfgDefaultsFileName, outputs.mfgImage}};
  for (const auto &file : files) {
    std::string path = outDir + "/" + file.name;
    if (!host_file::WriteFile(path, file.bytes.data(), file.bytes.size(), &error)) return fail(error);
  }
  std::string varsPath = outDir + "/" + kFirstBootFileName;
  if (!SaveVariableFile(varsPath, outputs.firstBoot, -1)) return fail(varsPath + ": cannot write the file");
  return 0;
}
