// libFuzzer target, stateful: the input chooses a sequence of package-list
// additions, updates and removals (real OVMF forms, generated ones, and
// either mutated by the input) on the host HII database. The form update
// queue is applied after every step, and the model must stay sound: dense
// page numbers, every REF leading to a live page or nowhere, no loop of
// parents, no pool block left once everything is removed and freed.
// FUZZ_DUMP=1 in the environment prints the pages after every application,
// for reading a crash input.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_runtime.h"
#include "form_loading.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_database.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "variable_cache.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Broken(const char *what, uint32_t page) {
  fprintf(stderr, "form model broken: %s (page %u)\n", what, page);
  abort();
}

// Forms packages of the OVMF fixtures, and two small generated ones.
std::vector<Bytes> SourcePackages() {
  std::vector<Bytes> packages;
  std::vector<std::string> files;
  if (DIR *d = opendir(OVMF_FIXTURE_DIR)) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0)
        files.push_back(std::string(OVMF_FIXTURE_DIR) + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) {
    std::ifstream in(file, std::ios::binary);
    Bytes list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= list.size();) {
      EFI_HII_PACKAGE_HEADER header;
      memcpy(&header, &list[at], sizeof(header));
      if (header.Length() < 4 || header.Length() > list.size() - at || header.Type() == EFI_HII_PACKAGE_END) break;
      if (header.Type() == EFI_HII_PACKAGE_FORMS) packages.emplace_back(&list[at], &list[at] + header.Length());
      at += header.Length();
    }
  }
  // A form set of three forms: REFs from the first to the others, a REF3
  // into the first OVMF-like GUID below, and checkboxes.
  for (uint8_t variant = 0; variant < 2; variant++) {
    Bytes ops;
    auto op = [&ops](uint8_t code, Bytes fields, bool scope) {
      ops.push_back(code);
      ops.push_back(uint8_t((fields.size() + 2) | (scope ? 0x80 : 0)));
      ops.insert(ops.end(), fields.begin(), fields.end());
    };
    EFI_GUID formSet = {0xF0220000u + variant, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    Bytes fields(reinterpret_cast<uint8_t *>(&formSet), reinterpret_cast<uint8_t *>(&formSet) + 16);
    fields.insert(fields.end(), {0x20, 0, 0x21, 0, 1});
    const EFI_GUID &cls = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
    fields.insert(fields.end(), reinterpret_cast<const uint8_t *>(&cls), reinterpret_cast<const uint8_t *>(&cls) + 16);
    op(EFI_IFR_FORM_SET_OP, fields, true);
    for (uint8_t form = 1; form <= 3; form++) {
      op(EFI_IFR_FORM_OP, {form, 0, 0x30, 0}, true);
      if (form == 1) {
        op(EFI_IFR_REF_OP, {0x10, 0, 0x11, 0, 0x40, 0, 0, 0, 0, 0, 0, 2, 0}, false);
        op(EFI_IFR_REF_OP, {0x10, 0, 0x11, 0, 0x41, 0, 0, 0, 0, 0, 0, 3, 0}, false);
        EFI_GUID other = {0xF0220000u + (variant ^ 1u), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        Bytes ref3 = {0x10, 0, 0x11, 0, 0x42, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
        ref3.insert(ref3.end(), reinterpret_cast<uint8_t *>(&other), reinterpret_cast<uint8_t *>(&other) + 16);
        op(EFI_IFR_REF_OP, ref3, false);
      }
      for (uint8_t q = 0; q < form + variant; q++)
        op(EFI_IFR_CHECKBOX_OP, {0x10, 0, 0x11, 0, uint8_t(form * 16 + q), 0, 0, 0, q, 0, 0, 0}, false);
      op(EFI_IFR_END_OP, {}, false);
    }
    op(EFI_IFR_END_OP, {}, false);
    Bytes package(4);
    uint32_t word = uint32_t(ops.size() + 4) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
    memcpy(package.data(), &word, 4);
    package.insert(package.end(), ops.begin(), ops.end());
    packages.push_back(package);
  }
  return packages;
}

// A package list of one forms package and the end package.
Bytes PackageList(const EFI_GUID &guid, const Bytes &forms) {
  Bytes list(reinterpret_cast<const uint8_t *>(&guid), reinterpret_cast<const uint8_t *>(&guid) + 16);
  uint32_t length = uint32_t(20 + forms.size() + 4);
  list.insert(list.end(), reinterpret_cast<uint8_t *>(&length), reinterpret_cast<uint8_t *>(&length) + 4);
  list.insert(list.end(), forms.begin(), forms.end());
  uint32_t end = 4u | (uint32_t(EFI_HII_PACKAGE_END) << 24);
  list.insert(list.end(), reinterpret_cast<uint8_t *>(&end), reinterpret_cast<uint8_t *>(&end) + 4);
  return list;
}

bool IsLive(const PAGE_INFO *page) {
  return page->PageNumber == 0 || (page->HiiHandle != 0 && page->HiiHandle != PAGE_HANDLE_REPLACED);
}

void DumpModel() {
  for (uint32_t p = 0; p < FinishedPageCount(); p++) {
    PAGE_INFO *dump = nullptr;
    GetPageRecord(p, &dump);
    fprintf(stderr, "page %u handle %llx form %u parent %u flags %x controls %u\n", p,
            static_cast<unsigned long long>(dump->HiiHandle), dump->FormId, dump->ParentPage, dump->Flags,
            dump->ControlCount);
  }
  fprintf(stderr, "--\n");
}

// The model's invariants; a violation aborts with what broke.
void CheckModel() {
  uint32_t count = FinishedPageCount();
  for (uint32_t n = 0; n < count; n++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) != EFI_SUCCESS) Broken("page record missing", n);
    if (page->PageNumber != n) Broken("page numbers not dense", n);
    if (page->HiiHandle == PAGE_HANDLE_REPLACED) Broken("page left marked replaced", n);
    if (!IsLive(page)) continue;
    PAGE_INFO *parent = nullptr;
    if (GetPageRecord(page->ParentPage, &parent) != EFI_SUCCESS || !IsLive(parent)) Broken("parent removed", n);
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control == nullptr) Broken("control offset outside the control area", n);
      if ((control->Type & CONTROL_TYPE_MASK) != CONTROL_TYPE_SUBMENU ||
          control->DestinationPage == CONTROL_NO_DESTINATION)
        continue;
      PAGE_INFO *target = nullptr;
      if (GetPageRecord(control->DestinationPage, &target) != EFI_SUCCESS) Broken("REF to a missing page", n);
      if (!IsLive(target)) Broken("REF to a removed page", n);
    }
    // Parents: a chain reaches the root within `count` steps.
    uint32_t at = n;
    for (uint32_t steps = 0; at != 0; steps++) {
      PAGE_INFO *up = nullptr;
      if (steps > count || GetPageRecord(at, &up) != EFI_SUCCESS) {
        DumpModel();
        Broken("parent loop or missing parent", n);
      }
      at = up->ParentPage;
    }
  }
}

struct Live {
  EFI_HII_HANDLE handle;
  EFI_GUID guid;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<Bytes> sources = SourcePackages();
  if (sources.empty() || HostFirmwareStart() == nullptr) return 0;
  if (HostHiiInstall() != EFI_SUCCESS) {
    HostFirmwareStop();
    return 0;
  }
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  std::vector<Live> live;
  uint32_t nextGuid = 0;
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  // A source package, mutated at up to two places the input names.
  auto choose = [&]() {
    size_t source = next() % sources.size();
    if (getenv("FUZZ_DUMP") != nullptr) fprintf(stderr, "source %zu\n", source);
    Bytes forms = sources[source];
    for (uint8_t m = next() % 3; m > 0 && forms.size() > 4; m--) {
      size_t where = 4 + ((size_t(next()) << 8 | next()) % (forms.size() - 4));
      forms[where] = next();
    }
    return forms;
  };
  if (LoadSetupForms() == EFI_SUCCESS) {
    while (at < size && live.size() < 64) {
      switch (next() % 4) {
        case 0: {
          EFI_GUID guid = {0xA5A50000u + nextGuid++, 0, 0, {0}};
          Bytes list = PackageList(guid, choose());
          EFI_HII_HANDLE handle = nullptr;
          if (getenv("FUZZ_DUMP") != nullptr) fprintf(stderr, "add %zu bytes\n", list.size());
          if (db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                 &handle) == EFI_SUCCESS)
            live.push_back({handle, guid});
          break;
        }
        case 1:
          if (!live.empty()) {
            const Live &target = live[next() % live.size()];
            if (getenv("FUZZ_DUMP") != nullptr) fprintf(stderr, "update %p\n", static_cast<void *>(target.handle));
            Bytes list = PackageList(target.guid, choose());
            db->UpdatePackageList(db, target.handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()));
          }
          break;
        case 2:
          if (!live.empty()) {
            size_t index = next() % live.size();
            db->RemovePackageList(db, live[index].handle);
            live.erase(live.begin() + long(index));
          }
          break;
        default:
          break;  // several notifications pile up before one application
      }
      if (next() & 1) {
        ApplyFormUpdateQueue();
        if (getenv("FUZZ_DUMP") != nullptr) DumpModel();
        CheckModel();
      }
    }
    ApplyFormUpdateQueue();
    CheckModel();
  }
  for (const Live &entry : live) db->RemovePackageList(db, entry.handle);
  ApplyFormUpdateQueue();
  FreeFormTables();
  FreeFormUpdateQueue();
  // Loading reads the dynamic-page count into the working cache.
  FreeVariableCaches();
  if (HostPoolAllocationCount() != 0) {
    fprintf(stderr, "pool blocks left: %llu\n", static_cast<unsigned long long>(HostPoolAllocationCount()));
    abort();
  }
  HostFirmwareStop();
  return 0;
}
