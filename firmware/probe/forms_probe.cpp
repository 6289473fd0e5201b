// The forms probe: a boot-service driver that builds the engine's form model
// of each forms package in the firmware's HII database, one form set at a
// time, and prints it as forms-dump text on the console, so the model made
// inside real firmware can be compared with the host's of the same package;
// then runs the engine's own form loading over the whole database and prints
// the packages it took and the model it built. It also counts the handles of
// each protocol our declarations name, which shows whether their GUIDs are
// the ones the firmware's drivers install, and checks the firmware's tables
// and records against our layouts.
//
// Output, between "forms-probe begin" and "forms-probe end N":
//   forms-probe formset K list L guid G bytes B crc 0xC status S
//   (the forms-dump lines of that form set alone, its file named C.hpk,
//   with the en-US texts the firmware's HII String protocol gives)
//   forms-probe protocol NAME handles N
//   forms-probe table NAME signature ok|bad size N ours M
//   forms-probe layout NAME ok|bad (records read through our declarations)
//   forms-probe load status 0xS items N
//   forms-probe item K bytes B, then "forms-probe hex" lines of its package
//   forms-probe model, then the forms-dump lines of the loaded model (texts
//   as above)
//   forms-probe zlib status 0xS (over the first form set's bytes)
//   forms-probe constructors ok|bad (globals initialised at load)
//   forms-probe pbkdf2 ... and forms-probe password ... (password_check.h)
//   forms-probe gfx drawn ... (gfx_check.h), the frame on the screen
#include <cstring>

#include "driver_runtime.h"
#include "form_loading.h"
#include "form_model_text.h"
#include "form_set_item.h"
#include "form_tables.h"
#include "crt/global_constructors.h"
#include "ifr_parser.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/decompress.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/device_path_to_text.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/regular_expression.h"
#include "uefi/protocols/rng.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi/protocols/simple_text_out.h"
#include "uefi/protocols/unicode_collation.h"
#include "password_check.h"
#ifdef PROBE_GFX
#include "gfx_check.h"
#endif
#include "probe_line.h"
#include "setup_driver.h"
#include "zlib_check.h"

namespace {

// A global that needs code to initialise it: its value is known only once
// the driver entry has stored the system table.
struct LoadTimeGlobal {
  LoadTimeGlobal() : tableSeen(gST != nullptr && gST->Hdr.Signature == EFI_SYSTEM_TABLE_SIGNATURE) {}
  bool tableSeen;
};
LoadTimeGlobal gLoadTimeGlobal;

// Writes ASCII text to the console, converted to UCS-2 a chunk at a time.
void Write(const char *text, UINTN length) {
  CHAR16 chunk[129];
  while (length > 0) {
    UINTN n = length < 128 ? length : 128;
    for (UINTN i = 0; i < n; i++) chunk[i] = static_cast<unsigned char>(text[i]);
    chunk[n] = 0;
    // A console that refuses text leaves nothing else to report to.
    if (EFI_ERROR(gST->ConOut->OutputString(gST->ConOut, chunk))) return;
    text += n;
    length -= n;
  }
}

void WriteLine(void *, const char *text, UINTN length) {
  Write(text, length);
  Write("\r\n", 2);
}

void WriteProbeLine(const char *text, UINTN length) {
  Write("forms-probe ", 12);
  WriteLine(nullptr, text, length);
}

// The texts of the dump lines: en-US, from the firmware's HII String
// protocol; without it every text prints as "-".
const FORMS_TEXT_STRINGS *FirmwareStrings() {
  static FORMS_TEXT_STRINGS strings = {FormsTextEnglishString, nullptr};
  if (strings.Context == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, &strings.Context))) {
    strings.Context = nullptr;
  }
  return strings.Context != nullptr ? &strings : nullptr;
}


// Parses one forms package alone into fresh tables and prints its model.
// package/size: a pool copy the model may point into.
EFI_STATUS ProbeFormSet(UINT32 ordinal, UINT32 list, EFI_HII_HANDLE handle, UINT8 *package, UINT32 size) {
  UINT32 crc = 0;
  EFI_STATUS status = gBS->CalculateCrc32(package, size, &crc);
  if (EFI_ERROR(status)) return status;
  FORMS_DUMP_SET set = {};
  char file[16];
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; i++) file[i] = kHex[(crc >> (28 - 4 * i)) & 0xF];
  file[8] = '.', file[9] = 'h', file[10] = 'p', file[11] = 'k', file[12] = 0;
  set.File = file;
  set.List = 1;
  set.HiiHandle = reinterpret_cast<UINT64>(handle);
  set.Package = package;
  set.PackageSize = size;
  if (size >= sizeof(EFI_HII_PACKAGE_HEADER) + 2 + sizeof(EFI_GUID) && package[4] == EFI_IFR_FORM_SET_OP) {
    memcpy(&set.Guid, package + 6, sizeof(EFI_GUID));
  }

  FORM_SET_ITEM item = {};
  item.Package = package;
  item.PackageSize = size;
  item.HiiHandle = set.HiiHandle;
  set.FirstPage = WorkPageCount();
  set.Status = ParseFormSet(&item);
  set.EndPage = WorkPageCount();
  EFI_STATUS finish = FinalizeGuidList();
  if (!EFI_ERROR(finish)) finish = FinalizeVariableList();
  if (!EFI_ERROR(finish)) finish = FinalizePageList();

  ProbeLine()
      .Text("formset ").Dec(ordinal).Text(" list ").Dec(list).Text(" guid ").Guid(set.Guid)
      .Text(" bytes ").Dec(size).Text(" crc 0x").Hex(crc, 8).Text(" status 0x").Hex(set.Status, 16)
      .End(WriteProbeLine);
  if (!EFI_ERROR(finish)) {
    FORMS_TEXT_SINK sink = {WriteLine, nullptr};
    PrintFormModelText(&set, 1, FirmwareStrings(), &sink);
  }
  FreeFormTables();
  if (ordinal == 1) {
    ProbeLine().Text("zlib status 0x").Hex(CheckZlibRoundTrip(package, size), 16).End(WriteProbeLine);
  }
  return finish;
}

// Probes every forms package of one exported package list.
EFI_STATUS ProbeList(EFI_HII_DATABASE_PROTOCOL *db, EFI_HII_HANDLE handle, UINT32 list, UINT32 *formSets) {
  UINTN size = 0;
  EFI_STATUS status = db->ExportPackageLists(db, handle, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINT8 *exported = static_cast<UINT8 *>(RuntimeAllocZeroed(size));
  if (exported == nullptr) return EFI_OUT_OF_RESOURCES;
  status = db->ExportPackageLists(db, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported));
  if (EFI_ERROR(status) || size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    RuntimeFree(exported);
    return EFI_ERROR(status) ? status : EFI_VOLUME_CORRUPTED;
  }
  UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (size - at >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, exported + at, sizeof(header));
    if (header.Length() < sizeof(header) || header.Length() > size - at || header.Type() == EFI_HII_PACKAGE_END) break;
    if (header.Type() == EFI_HII_PACKAGE_FORMS) {
      UINT8 *copy = static_cast<UINT8 *>(RuntimeAllocZeroed(header.Length()));
      if (copy == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      memcpy(copy, exported + at, header.Length());
      ++*formSets;
      status = ProbeFormSet(*formSets, list, handle, copy, header.Length());
      RuntimeFree(copy);
      if (EFI_ERROR(status)) break;
    }
    at += header.Length();
  }
  RuntimeFree(exported);
  return status;
}

// Counts the handles that carry each protocol our declarations name.
void ProbeProtocols() {
  static const struct {
    const char *name;
    const EFI_GUID *guid;
  } kProtocols[] = {
      {"acpi-table", &EFI_ACPI_TABLE_PROTOCOL_GUID},
      {"block-io", &EFI_BLOCK_IO_PROTOCOL_GUID},
      {"component-name", &EFI_COMPONENT_NAME_PROTOCOL_GUID},
      {"component-name2", &EFI_COMPONENT_NAME2_PROTOCOL_GUID},
      {"decompress", &EFI_DECOMPRESS_PROTOCOL_GUID},
      {"device-path", &EFI_DEVICE_PATH_PROTOCOL_GUID},
      {"device-path-to-text", &EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID},
      {"disk-io", &EFI_DISK_IO_PROTOCOL_GUID},
      {"driver-health", &EFI_DRIVER_HEALTH_PROTOCOL_GUID},
      {"firmware-volume2", &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID},
      {"form-browser2", &EFI_FORM_BROWSER2_PROTOCOL_GUID},
      {"graphics-output", &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID},
      {"hii-config-access", &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID},
      {"hii-config-routing", &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID},
      {"hii-database", &EFI_HII_DATABASE_PROTOCOL_GUID},
      {"hii-font", &EFI_HII_FONT_PROTOCOL_GUID},
      {"hii-image", &EFI_HII_IMAGE_PROTOCOL_GUID},
      {"hii-string", &EFI_HII_STRING_PROTOCOL_GUID},
      {"loaded-image", &EFI_LOADED_IMAGE_PROTOCOL_GUID},
      {"loaded-image-device-path", &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID},
      {"regular-expression", &EFI_REGULAR_EXPRESSION_PROTOCOL_GUID},
      {"rng", &EFI_RNG_PROTOCOL_GUID},
      {"simple-file-system", &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID},
      {"simple-text-input", &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID},
      {"simple-text-input-ex", &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID},
      {"simple-text-output", &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID},
      {"unicode-collation", &EFI_UNICODE_COLLATION_PROTOCOL_GUID},
      {"unicode-collation2", &EFI_UNICODE_COLLATION_PROTOCOL2_GUID},
  };
  for (const auto &p : kProtocols) {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, p.guid, nullptr, &count, &handles);
    if (EFI_ERROR(status)) count = 0;
    if (handles != nullptr) gBS->FreePool(handles);
    ProbeLine().Text("protocol ").Text(p.name).Text(" handles ").Dec(count).End(WriteProbeLine);
  }
}

// Compares the firmware's table headers with our declarations of the tables:
// a member missing or added shows as a size that differs.
void ProbeTables() {
  static const struct {
    const char *name;
    const EFI_TABLE_HEADER *header;
    UINT64 signature;
    UINTN ours;
  } kTables[] = {
      {"system", &gST->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(EFI_SYSTEM_TABLE)},
      {"boot-services", &gBS->Hdr, EFI_BOOT_SERVICES_SIGNATURE, sizeof(EFI_BOOT_SERVICES)},
      {"runtime-services", &gRT->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, sizeof(EFI_RUNTIME_SERVICES)},
  };
  for (const auto &t : kTables) {
    ProbeLine().Text("table ").Text(t.name).Text(" signature ").Text(t.header->Signature == t.signature ? "ok" : "bad")
        .Text(" size ").Dec(t.header->HeaderSize).Text(" ours ").Dec(t.ours).End(WriteProbeLine);
  }
}

void Layout(const char *name, bool ok) {
  ProbeLine().Text("layout ").Text(name).Text(ok ? " ok" : " bad").End(WriteProbeLine);
}

extern "C" EFI_STATUS EFIAPI FormsProbeEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *table);

// Reads records the firmware filled through our declarations: a member at
// the wrong place shows as a value that cannot be.
void ProbeLayouts() {
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  bool ok = !EFI_ERROR(gBS->HandleProtocol(gImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                           reinterpret_cast<VOID **>(&loaded))) &&
            loaded->Revision == EFI_LOADED_IMAGE_PROTOCOL_REVISION && loaded->SystemTable == gST;
  if (ok) {
    UINT64 base = reinterpret_cast<UINT64>(loaded->ImageBase);
    UINT64 entry = reinterpret_cast<UINT64>(&FormsProbeEntry);
    ok = entry >= base && entry - base < loaded->ImageSize && loaded->ImageCodeType == EfiBootServicesCode;
  }
  Layout("loaded-image", ok);

  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  ok = !EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gop)));
  if (ok) {
    const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *mode = gop->Mode;
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    ok = mode->MaxMode > 0 && mode->Mode < mode->MaxMode &&
         mode->SizeOfInfo == sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) &&
         mode->Info->HorizontalResolution > 0 && mode->Info->PixelsPerScanLine >= mode->Info->HorizontalResolution &&
         !EFI_ERROR(gop->QueryMode(gop, mode->Mode, &size, &info)) && size == mode->SizeOfInfo &&
         info->HorizontalResolution == mode->Info->HorizontalResolution &&
         info->VerticalResolution == mode->Info->VerticalResolution;
    if (info != nullptr) gBS->FreePool(info);
  }
  Layout("graphics-output", ok);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  UINTN columns = 0, rows = 0;
  ok = out->Mode->MaxMode > 0 && out->Mode->Mode >= 0 && out->Mode->Mode < out->Mode->MaxMode &&
       !EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows)) && columns >= 80 &&
       rows >= 25;
  Layout("simple-text-output", ok);
}

// Runs the engine's own form loading over the whole HII database, prints
// the packages it took (so the host can load the same ones) and the model.
EFI_STATUS ProbeLoading() {
  EFI_STATUS status = LoadSetupForms();
  UINT32 items = gFormSetItemCount > 0 ? gFormSetItemCount - 1 : 0;
  ProbeLine().Text("load status 0x").Hex(status, 16).Text(" items ").Dec(items).End(WriteProbeLine);
  if (EFI_ERROR(status)) return status;
  for (UINT32 i = 0, k = 0; i < gFormSetItemCount; i++) {
    if (i == gOwnFormSetItem) continue;
    const FORM_SET_ITEM &item = gFormSetItems[i];
    ProbeLine().Text("item ").Dec(++k).Text(" bytes ").Dec(item.PackageSize).End(WriteProbeLine);
    for (UINT64 at = 0; at < item.PackageSize; at += 64) {
      ProbeLine line;
      line.Text("hex ");
      for (UINT64 b = at; b < item.PackageSize && b < at + 64; b++) line.Hex(item.Package[b], 2);
      line.End(WriteProbeLine);
    }
  }
  ProbeLine().Text("model").End(WriteProbeLine);
  FORMS_TEXT_SINK sink = {WriteLine, nullptr};
  status = PrintLoadedFormModelText(FirmwareStrings(), &sink);
  FreeFormTables();
  return status;
}

EFI_STATUS Probe() {
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&db));
  if (EFI_ERROR(status)) return status;
  UINTN bytes = 0;
  status = db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &bytes, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  EFI_HII_HANDLE *handles = static_cast<EFI_HII_HANDLE *>(RuntimeAllocZeroed(bytes));
  if (handles == nullptr) return EFI_OUT_OF_RESOURCES;
  status = db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &bytes, handles);
  UINT32 formSets = 0;
  for (UINTN i = 0; !EFI_ERROR(status) && i < bytes / sizeof(EFI_HII_HANDLE); i++) {
    status = ProbeList(db, handles[i], static_cast<UINT32>(i + 1), &formSets);
  }
  RuntimeFree(handles);
  if (EFI_ERROR(status)) return status;
  ProbeProtocols();
  ProbeTables();
  ProbeLayouts();
  ProbePasswords(WriteProbeLine);
#ifdef PROBE_GFX
  ProbeGfxFrame(Write);
#endif
  status = ProbeLoading();
  if (EFI_ERROR(status)) return status;
  ProbeLine().Text("end ").Dec(formSets).End(WriteProbeLine);
  return EFI_SUCCESS;
}

}  // namespace

// The driver entry: probes, then stays loaded (nothing of it is installed).
extern "C" EFI_STATUS EFIAPI FormsProbeEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *table) {
  DriverRuntimeInit(image, table);
  RunGlobalConstructors();
  ProbeLine().Text("begin").End(WriteProbeLine);
  ProbeLine().Text("constructors ").Text(gLoadTimeGlobal.tableSeen ? "ok" : "bad").End(WriteProbeLine);
  // The setup driver's hook members and tables, put in place as its entry
  // does, so the password encoding runs through its real members.
  EFI_STATUS status = WireSetupDriver();
  if (!EFI_ERROR(status)) status = Probe();
  if (EFI_ERROR(status)) ProbeLine().Text("failed 0x").Hex(status, 16).End(WriteProbeLine);
  return status;
}
