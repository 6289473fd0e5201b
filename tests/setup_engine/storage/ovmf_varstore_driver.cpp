/*
 * Plays the part of drivers that own form variables, for tests of question storage.
 * InstallOvmfDrivers reads package lists from .hpk files, gives each buffer varstore they declare
 * a patterned byte array, and publishes a device path, config access and the packages on a new
 * handle. Extract and Route pick a store by the GUID and NAME in the text they receive and leave
 * the conversion between text and bytes to config routing. Tests steer them through the failure
 * fields and watch the call counters. UninstallOvmfDrivers needs the list in the order it was
 * returned, since position selects the device path.
 */
#include "ovmf_varstore_driver.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "driver_runtime.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi_host/hii/host_hii.h"

namespace storage_test {
namespace {

// Packed because device path nodes follow each other without gaps: a vendor node of 4 + 16 + 4 =
// 24 bytes, then the end node.
struct EFI_PACKED VendorPath {
  EFI_DEVICE_PATH_PROTOCOL header;
  EFI_GUID guid;
  uint32_t number;
  EFI_DEVICE_PATH_PROTOCOL end;
};

// The protocol database keeps the address of an installed path, so the paths live in static
// storage. The size matches the limit of 64 drivers in InstallOvmfDrivers.
VendorPath gPaths[64];

// Returns -1 for anything but a hex digit, which ReadHeader uses to find the end of the name.
int Hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// GUID and NAME of a request's header; false when it has none.
bool ReadHeader(const char16_t *text, EFI_GUID *guid, std::u16string *name) {
  std::u16string s(text);
  // The prefix takes 5 characters and the GUID 32 digits, so 37 is the shortest text that holds
  // both.
  if (s.compare(0, 5, u"GUID=") != 0 || s.size() < 37) return false;
  auto *g = reinterpret_cast<uint8_t *>(guid);
  for (int i = 0; i < 16; i++) g[i] = uint8_t(Hex(s[5 + 2 * i]) << 4 | Hex(s[6 + 2 * i]));
  size_t at = s.find(u"&NAME=");
  if (at == std::u16string::npos) return false;
  name->clear();
  // Four digits make one character, so 00530065 gives "Se". The '&' before the next field is not a
  // hex digit and ends the loop.
  for (at += 6; at + 4 <= s.size() && Hex(s[at]) >= 0; at += 4) {
    name->push_back(char16_t(Hex(s[at]) << 12 | Hex(s[at + 1]) << 8 | Hex(s[at + 2]) << 4 | Hex(s[at + 3])));
  }
  return true;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&routing));
  return routing;
}

EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *request, const CHAR16 **progress,
                          EFI_STRING *results) {
  // The cast works only while access sits at the very start of OvmfDriver.
  auto *driver = reinterpret_cast<OvmfDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(self));
  // Counted before any check, so failed calls are included.
  driver->extractCalls++;
  *progress = request;
  if (driver->failExtract != EFI_SUCCESS) return driver->failExtract;
  EFI_GUID guid;
  std::u16string name;
  if (request == nullptr || !ReadHeader(reinterpret_cast<const char16_t *>(request), &guid, &name))
    return EFI_INVALID_PARAMETER;
  OvmfVarStore *store = driver->Find(guid, name);
  if (store == nullptr) return EFI_NOT_FOUND;
  if (!driver->brokenAnswer.empty()) {
    std::u16string text(reinterpret_cast<const char16_t *>(request));
    // Keeps the request's header and replaces its blocks with the test's text. A request without
    // an offset field is kept whole.
    text = text.substr(0, text.find(u"&OFFSET=")) + driver->brokenAnswer;
    VOID *copy = nullptr;
    // The results string comes from pool because the caller of ExtractConfig frees it. The extra
    // character holds the terminator.
    if (gBS->AllocatePool(EfiBootServicesData, 2 * (text.size() + 1), &copy) != EFI_SUCCESS) return EFI_OUT_OF_RESOURCES;
    memcpy(copy, text.c_str(), 2 * (text.size() + 1));
    *results = static_cast<EFI_STRING>(copy);
    return EFI_SUCCESS;
  }
  return Routing()->BlockToConfig(Routing(), request, store->bytes.data(), store->bytes.size(), results, progress);
}

EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *configuration,
                        const CHAR16 **progress) {
  auto *driver = reinterpret_cast<OvmfDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(self));
  driver->routeCalls++;
  *progress = configuration;
  if (driver->failRoute != EFI_SUCCESS) return driver->failRoute;
  EFI_GUID guid;
  std::u16string name;
  if (configuration == nullptr || !ReadHeader(reinterpret_cast<const char16_t *>(configuration), &guid, &name))
    return EFI_INVALID_PARAMETER;
  OvmfVarStore *store = driver->Find(guid, name);
  if (store == nullptr) return EFI_NOT_FOUND;
  // The conversion works on a copy, so a configuration that fails halfway leaves the store as it
  // was.
  Bytes block = store->bytes;
  UINTN size = block.size();
  EFI_STATUS status = Routing()->ConfigToBlock(Routing(), configuration, block.data(), &size, progress);
  if (status == EFI_SUCCESS) store->bytes = block;
  return status;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// A file that cannot be opened gives an empty result, from which ReadForms takes no stores, so the
// installer drops that driver.
Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The forms packages of a package list and the buffer varstores they declare.
void ReadForms(const Bytes &list, OvmfDriver *driver) {
  for (size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= list.size();) {
    uint32_t word;
    memcpy(&word, list.data() + at, 4);
    // The package header packs a 24-bit length below an 8-bit type: 0x02000123 is type 2 with
    // 0x123 bytes.
    uint32_t length = word & 0xFFFFFF;
    uint8_t type = uint8_t(word >> 24);
    if (length < 4 || at + length > list.size() || type == EFI_HII_PACKAGE_END) break;
    if (type == EFI_HII_PACKAGE_FORMS) {
      driver->formsPackages.emplace_back(list.begin() + at, list.begin() + at + length);
      for (size_t op = at + 4; op + 2 <= at + length;) {
        // The top bit of the length byte marks an opened scope and is not part of the length.
        uint8_t opLength = list[op + 1] & 0x7F;
        if (opLength < 2) break;
        // The fixed fields fill 22 bytes, so a longer op-code has at least one byte of name.
        if (list[op] == EFI_IFR_VARSTORE_OP && opLength > 22) {
          OvmfVarStore store;
          memcpy(&store.guid, &list[op + 2], 16);
          memcpy(&store.id, &list[op + 18], 2);
          uint16_t size;
          memcpy(&size, &list[op + 20], 2);
          for (size_t c = op + 22; c < op + opLength && list[c] != 0; c++) store.name.push_back(char16_t(list[c]));
          store.bytes.resize(size);
          // Neighbouring bytes and neighbouring stores start out different: store 0 begins 11, 48,
          // 85 and store 1 begins 12, 49, 86.
          for (size_t i = 0; i < size; i++) store.bytes[i] = uint8_t(i * 37 + 11 + driver->stores.size());
          driver->stores.push_back(store);
        }
        op += opLength;
      }
    }
    at += length;
  }
}

}  // namespace

// Both GUID and name must match, otherwise the result is null. The pointer is valid only while
// stores is not resized.
OvmfVarStore *OvmfDriver::Find(const EFI_GUID &guid, const std::u16string &name) {
  for (OvmfVarStore &store : stores)
    if (memcmp(&store.guid, &guid, sizeof(guid)) == 0 && store.name == name) return &store;
  return nullptr;
}

std::vector<OvmfDriver *> InstallOvmfDrivers(const std::string &fixtureDir) {
  std::vector<std::string> files;
  if (DIR *dir = opendir(fixtureDir.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".hpk") files.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting keeps each driver's path number the same from run to
  // run.
  std::sort(files.begin(), files.end());
  std::vector<OvmfDriver *> drivers;
  EFI_HII_DATABASE_PROTOCOL *database = HostHiiDatabase();
  for (const std::string &file : files) {
    Bytes list = ReadFile(fixtureDir + "/" + file);
    auto *driver = new OvmfDriver();
    driver->file = file;
    ReadForms(list, driver);
    // Nothing has been installed at this point, so deleting the object is enough. The limit keeps
    // the index below within gPaths.
    if (driver->stores.empty() || drivers.size() >= 64) {
      delete driver;
      continue;
    }
    driver->access = {Extract, Route, Callback};
    VendorPath &path = gPaths[drivers.size()];
    path = {};
    path.header.Type = HARDWARE_DEVICE_PATH;
    path.header.SubType = HW_VENDOR_DP;
    path.header.Length[0] = sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID) + 4;
    path.guid = EFI_GUID_INIT(0x7A3E51C2, 0x0B44, 0x4F19, 0x8D, 0x21, 0x5E, 0x90, 0x3C, 0x6B, 0xA1, 0x07);
    // The paths are otherwise identical, and this number is what lets a PATH match single out one
    // driver.
    path.number = uint32_t(drivers.size());
    path.end.Type = END_DEVICE_PATH_TYPE;
    path.end.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    path.end.Length[0] = sizeof(EFI_DEVICE_PATH_PROTOCOL);
    // The protocols go first because installing them creates the handle that NewPackageList then
    // receives.
    if (gBS->InstallMultipleProtocolInterfaces(&driver->handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path,
                                               &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &driver->access,
                                               nullptr) != EFI_SUCCESS ||
        database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                 driver->handle, &driver->hiiHandle) != EFI_SUCCESS) {
      delete driver;
      continue;
    }
    // Added only after both steps succeeded, so a driver's position here equals its index in
    // gPaths.
    drivers.push_back(driver);
  }
  return drivers;
}

// Returns the file names of drivers whose protocols could not be removed, each followed by a
// space. An empty string means that all were removed.
std::string UninstallOvmfDrivers(std::vector<OvmfDriver *> *drivers) {
  std::string failed;
  EFI_HII_DATABASE_PROTOCOL *database = HostHiiDatabase();
  // Driver i was installed over gPaths[i].
  for (size_t i = 0; i < drivers->size(); i++) {
    OvmfDriver *driver = (*drivers)[i];
    if (database != nullptr) database->RemovePackageList(database, driver->hiiHandle);
    if (gBS->UninstallMultipleProtocolInterfaces(driver->handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &gPaths[i],
                                                 &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &driver->access,
                                                 nullptr) != EFI_SUCCESS)
      failed += driver->file + " ";
    delete driver;
  }
  drivers->clear();
  return failed;
}

}  // namespace storage_test
