// Stand-ins for the firmware's other drivers whose form package lists the
// simulator adds (such as the forms taken from OVMF's image): each list on
// a driver handle of its own with a device path and a Config Access that
// keeps the buffer varstores it is asked about as UEFI variables of the
// same name and GUID, so config routing reaches a driver for every one.
#include <cstring>
#include <string>

#include "board_sim.h"
#include "driver_runtime.h"
#include "uefi/protocols/hii_database.h"
#include "uefi_host/hii/config_string.h"
#include "uefi_host/host_firmware.h"

namespace {

constexpr EFI_GUID kForeignDriverPathGuid =
    EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x7C);
constexpr UINT32 kStoreAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Upper limit in bytes for a store, used both for the read buffer and for the end of a requested
// block.
constexpr size_t kMaxStore = 0x10000;

// Allocated one by one: the firmware keeps pointers to path and access, which stay valid while
// gForeign grows.
struct ForeignDriver {
  struct Path {
    VENDOR_DEVICE_PATH vendor;
    UINT32 index;
    EFI_DEVICE_PATH_PROTOCOL end;
  } __attribute__((packed)) path;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  EFI_HANDLE handle = nullptr;
};

std::vector<ForeignDriver *> gForeign;
bool gTeardownRegistered = false;

// Clearing the flag lets the next firmware run register this again.
void ForeignTeardown() {
  for (ForeignDriver *driver : gForeign) delete driver;
  gForeign.clear();
  gTeardownRegistered = false;
}

// The whole variable, or an empty vector when it is missing, cannot be read or is larger than
// kMaxStore; callers cannot tell these apart.
std::vector<uint8_t> ReadStore(const host_hii::ConfigHeader &header) {
  std::vector<uint8_t> data(kMaxStore);
  UINTN size = data.size();
  EFI_STATUS status = gRT->GetVariable(reinterpret_cast<const CHAR16 *>(header.name.c_str()), &header.guid, nullptr,
                                       &size, data.data());
  data.resize(EFI_ERROR(status) ? 0 : size);
  return data;
}

// Reads "&OFFSET=o&WIDTH=w" at *pos.
bool ReadBlock(const std::u16string &text, size_t *pos, uint64_t *offset, uint64_t *width) {
  // *pos moves past each tag that matches (8 characters, then 7), so after a failure it tells the
  // caller how far parsing came.
  if (!host_hii::StartsWith(text, *pos, u"&OFFSET=")) return false;
  *pos += 8;
  if (!host_hii::ReadHexNumber(text, pos, kMaxStore, offset) || !host_hii::StartsWith(text, *pos, u"&WIDTH="))
    return false;
  *pos += 7;
  // The sum is checked as well as the parts: offset 0xFFF0 with width 0x20 ends at 0x10010, past
  // 0x10000, and is refused.
  return host_hii::ReadHexNumber(text, pos, kMaxStore, width) && *offset + *width <= kMaxStore;
}

// Answers a request from the variable named in its header. *Progress starts at the beginning and
// moves to the failing place or, at the end, past the whole text.
EFI_STATUS EFIAPI ForeignExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                 const CHAR16 **Progress, EFI_STRING *Results) {
  if (This == nullptr || Request == nullptr || Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  std::u16string text(reinterpret_cast<const char16_t *>(Request));
  host_hii::ConfigHeader header;
  if (!host_hii::ReadConfigHeader(text, 0, &header)) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> store = ReadStore(header);
  std::u16string response = text.substr(0, header.end);
  size_t pos = header.end;
  uint64_t offset = 0, width = 0;
  // A header without blocks asks for the whole store, and only here is a missing variable an
  // error; with blocks it reads as zeros.
  if (pos >= text.size()) {
    if (store.empty()) return EFI_NOT_FOUND;
    response += u"&OFFSET=0&WIDTH=" + host_hii::HexNumber(store.size()) + u"&VALUE=" +
                host_hii::HexValue(store.data(), store.size());
  }
  while (pos < text.size()) {
    if (!ReadBlock(text, &pos, &offset, &width)) {
      *Progress = Request + pos;
      return EFI_INVALID_PARAMETER;
    }
    std::vector<uint8_t> bytes(width, 0);
    // Bytes past the end of the store stay 0: with a 4-byte store, offset 2 and width 4 give two
    // stored bytes and two zeros.
    for (uint64_t i = 0; i < width && offset + i < store.size(); i++) bytes[i] = store[offset + i];
    response += u"&OFFSET=" + host_hii::HexNumber(offset) + u"&WIDTH=" + host_hii::HexNumber(width) + u"&VALUE=" +
                host_hii::HexValue(bytes.data(), bytes.size());
  }
  *Results = host_hii::PoolString(response);
  *Progress = Request + text.size();
  return *Results != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Read, change, write back: bytes that no block names keep their values, and the variable is
// written only after every block has parsed, so a bad block changes nothing.
EFI_STATUS EFIAPI ForeignRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                               const CHAR16 **Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  std::u16string text(reinterpret_cast<const char16_t *>(Configuration));
  host_hii::ConfigHeader header;
  if (!host_hii::ReadConfigHeader(text, 0, &header)) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> store = ReadStore(header);
  size_t pos = header.end;
  while (pos < text.size()) {
    uint64_t offset = 0, width = 0;
    std::u16string digits;
    if (!ReadBlock(text, &pos, &offset, &width) || !host_hii::StartsWith(text, pos, u"&VALUE=")) {
      *Progress = Configuration + pos;
      return EFI_INVALID_PARAMETER;
    }
    pos += 7;
    // Grown before decoding, which writes straight into the store: an empty store with offset 4
    // and width 2 becomes 6 bytes, the first four 0.
    if (store.size() < offset + width) store.resize(offset + width, 0);
    if (!host_hii::ReadHexDigits(text, &pos, &digits) ||
        !host_hii::DecodeHexValue(digits, store.data() + offset, width)) {
      *Progress = Configuration + pos;
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_STATUS status = gRT->SetVariable(reinterpret_cast<const CHAR16 *>(header.name.c_str()), &header.guid,
                                       kStoreAttributes, store.size(), store.data());
  if (!EFI_ERROR(status)) *Progress = Configuration + text.size();
  return status;
}

EFI_STATUS EFIAPI ForeignCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION, EFI_QUESTION_ID,
                                  UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  // The action is set although the call is refused, so the caller does not read an unset value.
  if (ActionRequest != nullptr) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  return EFI_UNSUPPORTED;
}

}  // namespace

bool BoardSimAddDriverFormSet(const std::vector<uint8_t> &list, std::string *error) {
  if (!HostFirmwareRunning() || list.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    *error = "not a package list";
    return false;
  }
  EFI_HII_PACKAGE_LIST_HEADER header;
  // Copied out because the byte vector promises no alignment for the header; its size was checked
  // above.
  memcpy(&header, list.data(), sizeof(header));
  if (header.PackageLength > list.size()) {
    *error = "package list truncated";
    return false;
  }
  if (!gTeardownRegistered) {
    HostAtStop(ForeignTeardown);
    gTeardownRegistered = true;
  }
  auto *driver = new ForeignDriver();
  // Owned by gForeign from here on, so teardown also frees a driver whose list is refused below.
  gForeign.push_back(driver);
  driver->path.vendor.Header.Type = HARDWARE_DEVICE_PATH;
  driver->path.vendor.Header.SubType = HW_VENDOR_DP;
  // The index counts as part of the vendor node: 20 + 4 = 24 bytes, without the end node.
  SetDevicePathNodeLength(&driver->path.vendor.Header, sizeof(VENDOR_DEVICE_PATH) + sizeof(UINT32));
  driver->path.vendor.Guid = kForeignDriverPathGuid;
  // Taken after the push, so the first driver gets 1; the number keeps the device paths distinct.
  driver->path.index = static_cast<UINT32>(gForeign.size());
  driver->path.end.Type = END_DEVICE_PATH_TYPE;
  driver->path.end.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(&driver->path.end, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  driver->access = {ForeignExtract, ForeignRoute, ForeignCallback};
  // Comes before the package list because NewPackageList needs the handle this creates.
  EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(&driver->handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                             &driver->path, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID,
                                                             &driver->access, nullptr);
  VOID *interface = nullptr;
  if (!EFI_ERROR(status)) status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &interface);
  EFI_HII_HANDLE handle = nullptr;
  if (!EFI_ERROR(status)) {
    auto *db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(interface);
    status = db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                driver->handle, &handle);
  }
  if (EFI_ERROR(status)) {
    *error = "package list refused";
    return false;
  }
  return true;
}
