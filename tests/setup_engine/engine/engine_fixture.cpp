/*
 * Stands up a simulated firmware around the setup engine, so that a test can boot it, let it
 * exchange form values with a board driver and power it off again. Requests for form values arrive
 * at BoardExtract and BoardRoute, which tell the buffer varstore from the name/value varstore by
 * the text "&OFFSET=" and keep both in UEFI variables. BootFirmware has to run before StartDriver,
 * which loads from the volume it created, and InitSetupData comes after that. The callbacks and
 * the tests share gBoard, which SetUp resets. One store file carries variables across PowerOff
 * until TearDown removes it.
 */
#include "engine_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "setup_driver.h"
#include "setup_string_package.h"
#include "startup.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/storage/host_storage.h"
#include "variable_cache.h"

namespace engine_test {

// The firmware is handed a pointer to its access member, and the callbacks ignore their protocol
// argument and read this object directly, so there can be one board at a time.
BoardDriver gBoard;

namespace {

// Must agree with the hexadecimal WIDTH=20 in WholeBlockRequest: 0x20 is 32.
constexpr uint16_t kBoardStoreSize = 32;

// A file that cannot be opened gives an empty result, which InstallBoard turns into a failed
// assertion.
Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks twice: the first call passes size 0 and is expected to fail with EFI_BUFFER_TOO_SMALL,
// which yields the size, and the second fetches the bytes. A missing variable therefore comes back
// empty, the same as a failed read. The name and GUID are copied because GetVariable takes
// non-const pointers.
Bytes Stored(const std::u16string &name, const EFI_GUID &guid) {
  std::u16string n = name;
  EFI_GUID g = guid;
  UINTN size = 0;
  UINT32 attributes = 0;
  if (gRT->GetVariable(n.data(), &g, &attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return Bytes();
  Bytes value(size);
  if (EFI_ERROR(gRT->GetVariable(n.data(), &g, &attributes, &size, value.data()))) return Bytes();
  return value;
}

// The board's buffer varstore bytes, zeros when never written.
Bytes BoardStore() {
  Bytes bytes = Stored(u"Setup", kFormSetGuid);
  // Also evens out a stored value of another length, so the block handed to the config routing
  // calls has the varstore's full size.
  bytes.resize(kBoardStoreSize, 0);
  return bytes;
}

// The name/value varstore of the form set, as its driver keeps it: each
// value in the UEFI variable of its name under the varstore's GUID. "Owner"
// is a string, sent as four hex digits a character in the order of its
// characters and kept as its characters; any other name is a number, its
// digits most significant first, kept little-endian.
bool IsStringName(const std::u16string &name) { return name == u"Owner"; }

int HexDigitOf(char16_t c) {
  return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
         : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
}

// Turns the hex digits of a configuration string into the bytes to store. The number "012C"
// becomes {0x2C, 0x01}, and the string "006D0065" becomes {'m', 0, 'e', 0}. False means the text
// is malformed.
bool DecodeNameValue(const std::u16string &name, const std::u16string &hex, Bytes *value) {
  value->clear();
  for (char16_t c : hex) {
    // The digits are checked up front, so the -1 that HexDigitOf returns for other characters
    // never enters the arithmetic below.
    if (HexDigitOf(c) < 0) return false;
  }
  if (IsStringName(name)) {
    if (hex.size() % 4 != 0) return false;
    for (size_t at = 0; at < hex.size(); at += 4) {
      unsigned character = 0;
      for (size_t k = 0; k < 4; k++) character = character * 16 + unsigned(HexDigitOf(hex[at + k]));
      // A zero character ends the string and drops the padding after it. A string of zeros alone
      // leaves the value empty, which makes RouteNameValues delete the variable.
      if (character == 0) break;
      value->push_back(uint8_t(character & 0xFF));
      value->push_back(uint8_t(character >> 8));
    }
    return true;
  }
  // A number needs whole bytes and at least one of them, so an empty value can come from a string
  // but not from a number.
  if (hex.empty() || hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size() / 2; i++) {
    // Takes digit pairs from the end: for "012C" the first pass reads "2C" at 2, the second "01"
    // at 0.
    size_t at = hex.size() - 2 * (i + 1);
    value->push_back(uint8_t(HexDigitOf(hex[at]) * 16 + HexDigitOf(hex[at + 1])));
  }
  return true;
}

// The inverse of DecodeNameValue. A variable that is missing reaches it as an empty value and is
// answered as an empty string or as the number "00".
std::u16string EncodeNameValue(const std::u16string &name, const Bytes &value) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string hex;
  if (IsStringName(name)) {
    for (size_t at = 0; at + 1 < value.size(); at += 2) {
      unsigned character = value[at] | unsigned(value[at + 1]) << 8;
      for (int shift = 12; shift >= 0; shift -= 4) hex += kDigits[(character >> shift) & 0xF];
    }
    return hex;
  }
  // An answer without digits would be refused by DecodeNameValue if it were routed back, so a
  // missing number becomes one zero byte.
  Bytes number = value.empty() ? Bytes{0} : value;
  for (size_t i = number.size(); i > 0; i--) {
    hex += kDigits[number[i - 1] >> 4];
    hex += kDigits[number[i - 1] & 0xF];
  }
  return hex;
}

// The fields after the routing header: the text past "&PATH=" and its digits.
size_t ElementsStart(const std::u16string &text) {
  // The result is the position of the '&' in front of the first element. The second search starts
  // at + 1 to step over the '&' of "&PATH=" itself. npos means either that there is no path or
  // that nothing follows it.
  size_t at = text.find(u"&PATH=");
  return at == std::u16string::npos ? at : text.find(u'&', at + 1);
}

// "GUID=...&NAME=...&PATH=...&A&B": answered "...&A=value&B=value".
EFI_STATUS ExtractNameValues(const std::u16string &text, const CHAR16 *request, const CHAR16 **progress,
                             EFI_STRING *results) {
  *progress = request;
  size_t at = ElementsStart(text);
  if (at == std::u16string::npos) return EFI_INVALID_PARAMETER;
  std::u16string answer = text.substr(0, at);
  while (at != std::u16string::npos && at + 1 < text.size()) {
    size_t end = text.find(u'&', at + 1);
    std::u16string name = text.substr(at + 1, end == std::u16string::npos ? std::u16string::npos : end - at - 1);
    // A request lists bare names, so an element with '=' is rejected. Progress still points at the
    // start of the request then, and no result has been allocated.
    if (name.empty() || name.find(u'=') != std::u16string::npos) return EFI_INVALID_PARAMETER;
    answer += u"&" + name + u"=" + EncodeNameValue(name, Stored(name, kNameValueGuid));
    at = end;
  }
  *results = static_cast<EFI_STRING>(AllocZeroedPool((answer.size() + 1) * sizeof(CHAR16)));
  if (*results == nullptr) return EFI_OUT_OF_RESOURCES;
  // The terminator is not copied: it comes from the zeroed pool buffer, which is one character
  // longer than the answer. The buffer goes to the caller through results.
  memcpy(*results, answer.data(), answer.size() * sizeof(CHAR16));
  *progress = request + text.size();
  return EFI_SUCCESS;
}

// Vendor(board) / End.
struct EFI_PACKED BoardPath {
  EFI_DEVICE_PATH_PROTOCOL vendor;
  EFI_GUID guid;
  EFI_DEVICE_PATH_PROTOCOL end;
};
// Lengths are stored low byte first and cover the node's own 4-byte header: 4 + 16 for the vendor
// node with its GUID, 4 for the end node. The struct is packed because a path is walked by these
// lengths.
BoardPath gBoardPath = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, kFormSetGuid, {END_DEVICE_PATH_TYPE, 0xFF, {4, 0}}};

// The name of a routing header ("&NAME=" four hex digits a character).
std::u16string NameOf(const std::u16string &text) {
  size_t at = text.find(u"&NAME=");
  std::u16string name;
  // Skips the six characters of "&NAME=" and reads groups of four digits up to the next '&', so
  // "00530065" gives "Se". Without a name field the loop starts at the end of the text and the
  // result is empty.
  for (at = at == std::u16string::npos ? text.size() : at + 6; at + 4 <= text.size() && text[at] != u'&'; at += 4) {
    unsigned c = 0;
    for (size_t k = 0; k < 4; k++) c = c * 16 + unsigned(HexDigitOf(text[at + k]));
    name += char16_t(c);
  }
  return name;
}

// The buffer varstore's request for the whole block under `name`.
std::u16string WholeBlockRequest(const std::u16string &name) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text = u"GUID=";
  const uint8_t *guid = reinterpret_cast<const uint8_t *>(&kFormSetGuid);
  // The GUID goes out in memory order, not in its printed order: the first field 0x5E4C8F3A is
  // written as "3a8f4c5e".
  for (size_t i = 0; i < sizeof(EFI_GUID); i++) text += {kDigits[guid[i] >> 4], kDigits[guid[i] & 0xF]};
  text += u"&NAME=";
  for (char16_t c : name) {
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(c >> shift) & 0xF];
  }
  text += u"&PATH=";
  const uint8_t *path = reinterpret_cast<const uint8_t *>(&gBoardPath);
  // The end node is part of the path, so 24 bytes become 48 digits.
  for (size_t i = 0; i < sizeof(gBoardPath); i++) text += {kDigits[path[i] >> 4], kDigits[path[i] & 0xF]};
  text += u"&OFFSET=0&WIDTH=20";
  return text;
}

EFI_STATUS EFIAPI BoardExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *request, const CHAR16 **progress,
                               EFI_STRING *results) {
  std::u16string whole;
  if (request == nullptr) {
    // The whole configuration: the buffer varstore under the name it is
    // answered under.
    whole = WholeBlockRequest(gBoard.answersAs.empty() ? u"Setup" : gBoard.answersAs);
    request = reinterpret_cast<const CHAR16 *>(whole.c_str());
  }
  std::u16string text(request);
  if (text.find(u"&OFFSET=") == std::u16string::npos) return ExtractNameValues(text, request, progress, results);
  // Two refusals: the request uses a name other than the one the board answers to, or the board is
  // posing as a driver without a store. The second ends by itself once the "Setup" variable
  // exists. Progress at the start of the request tells the caller that nothing was processed.
  if ((!gBoard.answersAs.empty() && NameOf(text) != gBoard.answersAs) ||
      (gBoard.neverStored && Stored(u"Setup", kFormSetGuid).empty())) {
    *progress = request;
    return EFI_NOT_FOUND;
  }
  Bytes store = BoardStore();
  return HostHiiConfigRouting()->BlockToConfig(HostHiiConfigRouting(), request, store.data(), store.size(), results,
                                               progress);
}

// Each "NAME=hex" pair after the routing header is kept as its driver
// keeps it (see DecodeNameValue).
EFI_STATUS RouteNameValues(const std::u16string &text, const CHAR16 *configuration, const CHAR16 **progress) {
  *progress = configuration;
  size_t at = ElementsStart(text);
  if (at == std::u16string::npos) return EFI_INVALID_PARAMETER;
  while (at != std::u16string::npos && at + 1 < text.size()) {
    size_t end = text.find(u'&', at + 1);
    std::u16string pair = text.substr(at + 1, end == std::u16string::npos ? std::u16string::npos : end - at - 1);
    size_t equals = pair.find(u'=');
    // Rejects a pair without '=' and one with an empty name. Pairs are stored as they are parsed,
    // so those before a bad pair have already been written.
    if (equals == 0 || equals == std::u16string::npos) return EFI_INVALID_PARAMETER;
    std::u16string name = pair.substr(0, equals);
    Bytes value;
    if (!DecodeNameValue(name, pair.substr(equals + 1), &value)) return EFI_INVALID_PARAMETER;
    EFI_GUID guid = kNameValueGuid;
    // The attributes 7 are non-volatile, boot service and runtime access together, which lets the
    // value survive a restart. A size of 0 deletes the variable.
    EFI_STATUS status = gRT->SetVariable(name.data(), &guid, 7, value.size(), value.data());
    // An empty string deletes a value that may not be there.
    if (EFI_ERROR(status) && !(value.empty() && status == EFI_NOT_FOUND)) return status;
    at = end;
  }
  *progress = configuration + text.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BoardRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *configuration,
                             const CHAR16 **progress) {
  // Counted before the checks, so refused and failed routes count too, and an unchanged counter
  // proves that nothing was sent.
  gBoard.routeCalls++;
  if (gBoard.failRoute) return EFI_DEVICE_ERROR;
  if (configuration == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string text(configuration);
  if (text.find(u"&OFFSET=") == std::u16string::npos) return RouteNameValues(text, configuration, progress);
  if (!gBoard.answersAs.empty() && NameOf(text) != gBoard.answersAs) {
    *progress = configuration;
    return EFI_NOT_FOUND;
  }
  // Starts from the stored bytes because ConfigToBlock changes just the ranges the configuration
  // names; the rest of the block has to be written back as it was.
  Bytes store = BoardStore();
  UINTN size = store.size();
  EFI_STATUS status = HostHiiConfigRouting()->ConfigToBlock(HostHiiConfigRouting(), configuration, store.data(), &size,
                                                            progress);
  if (EFI_ERROR(status)) return status;
  // The variable stays "Setup" even when answersAs is set. Just the name in the routing header
  // differs, so tests look for the bytes in one place.
  std::u16string name = u"Setup";
  EFI_GUID guid = kFormSetGuid;
  return gRT->SetVariable(name.data(), &guid, 7, store.size(), store.data());
}

EFI_STATUS EFIAPI BoardCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}


void InstallBoard() {
  gBoard.access = {BoardExtract, BoardRoute, BoardCallback};
  // A null handle makes the firmware create a new one. The package list below is registered on
  // that same handle, which ties the forms to this device path and Config Access.
  gBoard.handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&gBoard.handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &gBoardPath,
                                                   &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &gBoard.access, nullptr),
            EFI_SUCCESS);
  Bytes list = ReadFile(std::string(FORM_FIXTURE_DIR) + "/all_questions.hpk");
  ASSERT_FALSE(list.empty());
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), gBoard.handle,
                               &gBoard.hiiHandle),
            EFI_SUCCESS);
}

// Set by BootFirmware and read by StartDriver.
EFI_HANDLE gVolume;

}  // namespace

// The position in the list is the variable index, so the order matters: 0 is "Setup", 1 to 6 come
// from names, 7 is BootOrder, 8 is LegacyDevOrder, and the loop fills 9 to 30. Inserting an entry
// would shift those after it.
std::vector<VariableSpec> StandardVariables() {
  std::vector<VariableSpec> v;
  v.push_back({kFormSetGuid, u"Setup", 7, 0, kBoardStoreSize});
  const char16_t *names[] = {u"SetupLanguage", u"BootTimeout", u"SetupSnapshot", u"QuietFour", u"SetupPasswords",
                             u"SetupPasswords2"};
  for (const char16_t *name : names) v.push_back({kEngineVarGuid, name, 7, 0, 0});
  // Index 5 is SetupPasswords.
  v[5].size = 81;
  v.push_back({kGlobalGuid, u"BootOrder", 7, 0, 0});
  v.push_back({EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52),
               u"LegacyDevOrder", 7, 0, 0});
  for (int i = 9; i <= 30; i++) {
    if (i == 23) {
      v.push_back({kGlobalGuid, u"DriverOrder", 7, 0, 0});
      continue;
    }
    std::u16string name = u"Fixed";
    // The letter follows the index: 9 is FixedA, 13 is FixedE and 30 is FixedV. Index 23 is
    // DriverOrder, so there is no FixedO.
    name += char16_t(u'A' + (i - 9));
    // 16 is an NVRAM index above 15 only with the EFI varstore flag.
    v.push_back({kEngineVarGuid, name, 7, i == 16 || i == 29 ? VARIABLE_FLAG_EFI_VARSTORE : 0u, 4});
  }
  // The reserved varstore of a save made while a reset is required.
  v[30].varStoreId = 0xF017;
  v[30].flags = VARIABLE_FLAG_EFI_VARSTORE;
  return v;
}

void EngineTest::SetUp() {
  // Clears the flags and the route counter an earlier test may have left behind.
  gBoard = BoardDriver();
  char path[] = "/tmp/engine-store-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // mkstemp serves to find a unique name; the empty file is removed so that the first boot starts
  // without a store.
  std::remove(path);
  storePath_ = path;
}

void EngineTest::TearDown() {
  // Comes before the removal so the firmware is down when its store file goes. It returns at once
  // if the test has already powered off.
  PowerOff();
  std::remove(storePath_.c_str());
}

void EngineTest::BootFirmware(const Bytes &blob, bool withBoard) {
  HostFirmwareConfig config;
  config.variableStorePath = storePath_;
  ASSERT_NE(HostFirmwareStart(config), nullptr);
  // Set right after the start, so that PowerOff still shuts the firmware down when a later
  // assertion in this method fails.
  firmwareUp_ = true;
  ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
  if (withBoard) InstallBoard();
  Bytes data = blob.empty() ? BuildBlob(kOwnFormSetGuid, StandardVariables()) : blob;
  HostFvFile file;
  file.name = kDriverFileGuid;
  file.type = EFI_FV_FILETYPE_DRIVER;
  // A freeform section of another sub-type first: the engine must pass it.
  file.sections.push_back(HostFvFreeformSection(kFormSetGuid, Bytes(24, 0x5A)));
  file.sections.push_back(HostFvFreeformSection(SETUP_DATA_SECTION_GUID, data));
  gVolume = HostAddFirmwareVolume(kDriverFileGuid, {file});
  ASSERT_NE(gVolume, nullptr);
  HostImageSpec spec;
  // The same GUID that names the file in the volume and that StartDriver puts in its path node.
  spec.fileGuid = &kDriverFileGuid;
  spec.entry = SetupDriverEntry;
  spec.isDriver = true;
  ASSERT_GE(HostRegisterImage(spec), 0);
}

EFI_STATUS EngineTest::StartDriver() {
  EFI_DEVICE_PATH_PROTOCOL *volumePath = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(gVolume, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&volumePath));
  if (EFI_ERROR(status)) return status;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node = {};
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  // The node is 20 bytes long, so the low byte is enough and the high byte keeps the zero of the
  // initialiser.
  node.Header.Length[0] = sizeof(node);
  node.FvFileName = kDriverFileGuid;
  EFI_DEVICE_PATH_PROTOCOL *path = AddDevicePathNode(volumePath, &node.Header);
  EFI_HANDLE image = nullptr;
  status = gBS->LoadImage(FALSE, HostImageHandle(), path, nullptr, 0, &image);
  // AddDevicePathNode returned a newly allocated path; freeing it before the status is checked
  // covers both outcomes.
  FreePoolAndClear(&path);
  if (EFI_ERROR(status)) return status;
  // The image carries the program's string package, as the firmware's
  // loader would publish it from the driver's resources.
  status = HostHiiInstallPackageListOnImage(image, gSetupStringPackageList, gSetupStringPackageListSize);
  if (EFI_ERROR(status)) return status;
  return gBS->StartImage(image, nullptr, nullptr);
}

// For tests that need nothing in storage beforehand. The others call the three steps themselves
// and store their variables after BootFirmware.
void EngineTest::BootToSetup(const Bytes &blob) {
  BootFirmware(blob);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
}

void EngineTest::PowerOff() {
  if (!firmwareUp_) return;
  // The engine and its queue are released before the firmware they run on. The store file is left
  // alone, so the next BootFirmware finds the saved variables.
  ReleaseSetupEngine();
  FreeFormUpdateQueue();
  HostFirmwareStop();
  firmwareUp_ = false;
}

Bytes EngineTest::StoredVariable(const std::u16string &name, const EFI_GUID &guid) {
  return Stored(name, guid);
}

EFI_STATUS EngineTest::StoreVariable(const std::u16string &name, const EFI_GUID &guid, const Bytes &value,
                                     uint32_t attributes) {
  std::u16string n = name;
  EFI_GUID g = guid;
  // SetVariable takes a non-const data pointer, hence the cast.
  return gRT->SetVariable(n.data(), &g, attributes, value.size(), const_cast<uint8_t *>(value.data()));
}

// Compares the GUID as well as the name. UINT32_MAX means that no variable matches, so callers
// check for it before they use the result as an index.
uint32_t EngineTest::IndexOf(const std::u16string &name, const EFI_GUID &guid) {
  for (uint32_t i = 0; i < FinishedVariableCount(); i++) {
    VARIABLE_INFO *v = GetVariableRecord(i);
    if (v->Guid == guid && std::u16string(VariableName(v)) == name) return i;
  }
  return UINT32_MAX;
}

// Returns a copy, so a test can hold it across a save or a discard and compare. An index out of
// range and an entry without a buffer both come back empty.
Bytes EngineTest::Cached(uint32_t index) {
  if (gVariableCache == nullptr || index >= gVariableCacheEntries || gVariableCache[index].Buffer == nullptr) {
    return Bytes();
  }
  return Bytes(gVariableCache[index].Buffer, gVariableCache[index].Buffer + gVariableCache[index].Size);
}

}  // namespace engine_test
