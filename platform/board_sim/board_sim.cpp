// The board driver of the simulated board and the board firmware's own
// variables and firmware volume.
#include "board_sim.h"

#include "secure_boot/board_secure_boot.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "fonts/board_fonts.h"
#include "input/board_input.h"
#include "osk/board_osk.h"
#include "nvar_record.h"
#include "setup_data_blob.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/runtime/variable_store.h"
#include "uefi_host/storage/host_storage.h"
#include "driver_runtime.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/simple_text_in.h"

// Brings up a simulated board on top of the running host firmware. BoardSimStart stores the
// variables, registers the form sets, starts the board's other parts and adds a firmware volume
// holding the setup driver's file; the consoles are installed and announced by separate calls.
// BoardSimLoadSetupDriver then loads the driver through the device path built with that volume.
// What is created is kept in one global state, which a stop callback clears, so pointers and
// references handed out last no longer than the firmware run.
const char *const kBoardFormFiles[] = {"board_setup.hpk", "board_vendor.hpk"};
const size_t kBoardFormFileCount = sizeof(kBoardFormFiles) / sizeof(kBoardFormFiles[0]);

namespace {

// Shared by the board's form drivers; the index byte after it tells their device paths apart.
constexpr EFI_GUID kBoardDriverPathGuid =
    EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x7A);
constexpr EFI_GUID kGlobalVariableGuid =
    EFI_GUID_INIT(0x8BE4DF61, 0x93CA, 0x11D2, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C);
constexpr EFI_GUID kSetupVariableGuid =
    EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
constexpr char kLanguageCodes[] = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";

// One driver handle per form set: a vendor device path and Config Access.
struct BoardFormDriver {
  // Packed because device path nodes follow one another without gaps: the index byte sits at
  // offset 20 and the end node at 21, where alignment must not move it.
  struct Path {
    VENDOR_DEVICE_PATH vendor;
    UINT8 index;
    EFI_DEVICE_PATH_PROTOCOL end;
  } __attribute__((packed)) path;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  // Null asks the firmware to create a new handle when the protocols are installed.
  EFI_HANDLE handle = nullptr;
};

struct BoardState {
  // Owns the drivers. They are allocated one by one because the firmware keeps the addresses of
  // their path and access members, which must not move when the vector grows.
  std::vector<BoardFormDriver *> drivers;
  std::vector<EFI_HII_HANDLE> hiiHandles;
  std::vector<BoardCallbackRecord> callbacks;
  std::vector<uint8_t> driverPath;
  bool teardownRegistered = false;
};
BoardState gBoard;

// Runs when the host firmware stops. Assigning a fresh state also clears teardownRegistered, so
// the next BoardSimStart registers this function again.
void BoardTeardown() {
  for (BoardFormDriver *driver : gBoard.drivers) delete driver;
  gBoard = BoardState();
}

// The board keeps no buffer varstores: every request names storage it does
// not own.
EFI_STATUS EFIAPI BoardExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                     const CHAR16 **Progress, EFI_STRING *Results) {
  if (This == nullptr || Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  // Progress is left at the start of the request, which tells the caller that no part of it was
  // handled.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI BoardRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                   const CHAR16 **Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

// Accepts the browser's notifications; the board sets no defaults of its
// own, so the default actions leave them to the engine.
EFI_STATUS EFIAPI BoardCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID QuestionId, UINT8, EFI_IFR_TYPE_VALUE *,
                                EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  // Recorded before the action is judged, so the log also holds the actions answered with
  // EFI_UNSUPPORTED below.
  gBoard.callbacks.push_back({Action, QuestionId});
  if (ActionRequest != nullptr) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  switch (Action) {
    case EFI_BROWSER_ACTION_CHANGING:
    case EFI_BROWSER_ACTION_CHANGED:
    case EFI_BROWSER_ACTION_RETRIEVE:
    case EFI_BROWSER_ACTION_FORM_OPEN:
    case EFI_BROWSER_ACTION_FORM_CLOSE:
    case EFI_BROWSER_ACTION_SUBMITTED:
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

// Always returns false, so a caller can set the message and leave in one statement. The error
// pointer must not be null.
bool Fail(std::string *error, const std::string &why) {
  *error = "board: " + why;
  return false;
}

bool SetVariable(const CHAR16 *name, const EFI_GUID &guid, UINT32 attributes, const std::vector<uint8_t> &data,
                 std::string *error) {
  // The cast only satisfies the non-const parameter of the service. An empty vector passes size 0,
  // which UEFI takes as a request to delete the variable.
  EFI_STATUS status = gRT->SetVariable(name, &guid, attributes, data.size(), const_cast<uint8_t *>(data.data()));
  if (EFI_ERROR(status)) {
    std::string narrow;
    // Keeps the low byte of each character, enough for ASCII names; only the message depends on
    // it.
    for (const CHAR16 *c = name; *c; ++c) narrow.push_back(static_cast<char>(*c));
    return Fail(error, "cannot set variable " + narrow);
  }
  return true;
}

// The settings of a new board, stored once: a store with "Setup" is a
// board that has booted before.
bool SeedFirstBoot(const std::string &dataDir, std::string *error) {
  UINTN size = 0;
  // Asks with size 0 and no buffer, so an existing variable answers EFI_BUFFER_TOO_SMALL and its
  // data is never read. Only EFI_NOT_FOUND leads to seeding.
  if (gRT->GetVariable(u"Setup", &kSetupVariableGuid, nullptr, &size, nullptr) != EFI_NOT_FOUND) return true;
  bool damaged = false;
  std::string path = dataDir + "/first_boot.vars";
  HostVariableMap seeds = LoadVariableFile(path, &damaged);
  // An empty seed file is treated like a damaged one: a new board without settings is not started.
  if (damaged || seeds.empty()) return Fail(error, path + ": no first-boot variables");
  for (const auto &[key, variable] : seeds) {
    std::u16string name = key.name;
    if (!SetVariable(name.c_str(), key.guid, variable.attributes, variable.data, error)) return false;
  }
  return true;
}

// The variables the board's firmware provides at every boot.
bool SetFirmwareVariables(const std::string &dataDir, std::string *error) {
  // Without the non-volatile attribute these variables do not outlive the run, which is why they
  // are set at each start and not with the seeds.
  constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  struct {
    const CHAR16 *name;
    const char *file;
  } const images[] = {{u"StdDefaults", "StdDefaults.nvar"}, {u"MfgDefaults", "MfgDefaults.nvar"}};
  for (const auto &image : images) {
    std::vector<uint8_t> bytes;
    if (!BoardSimReadDataFile(dataDir, image.file, &bytes)) return Fail(error, dataDir + "/" + image.file + ": cannot read");
    if (!SetVariable(image.name, DEFAULTS_IMAGE_VARIABLE_GUID, kVolatile, bytes, error)) return false;
  }
  // sizeof counts the closing zero of the literal, so the stored value is a terminated string.
  std::vector<uint8_t> codes(kLanguageCodes, kLanguageCodes + sizeof(kLanguageCodes));
  return SetVariable(u"PlatformLangCodes", kGlobalVariableGuid, kVolatile, codes, error);
}

// Registers one form package list on a new driver handle.
bool RegisterFormSet(const std::string &path, UINT8 index, std::string *error) {
  std::vector<uint8_t> list;
  // The empty directory makes path the whole file name. The size check makes sure a full package
  // list header is there before the database is given the data.
  if (!BoardSimReadDataFile("", path.c_str(), &list) || list.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER))
    return Fail(error, path + ": cannot read the form package list");
  auto *driver = new BoardFormDriver();
  // Handed to gBoard before anything can fail, so the teardown frees the driver on the error paths
  // as well.
  gBoard.drivers.push_back(driver);
  driver->path.vendor.Header.Type = HARDWARE_DEVICE_PATH;
  driver->path.vendor.Header.SubType = HW_VENDOR_DP;
  // The node's length takes in the index byte: 20 + 1 = 21. A path walker adds this length to
  // reach the end node, so leaving out the 1 would land it on the index.
  SetDevicePathNodeLength(&driver->path.vendor.Header, sizeof(VENDOR_DEVICE_PATH) + 1);
  driver->path.vendor.Guid = kBoardDriverPathGuid;
  // Makes each path unique; UEFI refuses to install a device path that is already present on
  // another handle.
  driver->path.index = index;
  driver->path.end.Type = END_DEVICE_PATH_TYPE;
  driver->path.end.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(&driver->path.end, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  driver->access = {BoardExtractConfig, BoardRouteConfig, BoardCallback};
  // Takes pairs of GUID and interface up to the closing null. Both protocols go on one handle, so
  // whoever finds the path can also reach Config Access.
  EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(&driver->handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                             &driver->path, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID,
                                                             &driver->access, nullptr);
  if (EFI_ERROR(status)) return Fail(error, "cannot install the board driver's protocols");
  VOID *interface = nullptr;
  status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &interface);
  if (EFI_ERROR(status)) return Fail(error, "no HII database");
  auto *db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(interface);
  EFI_HII_HANDLE handle = nullptr;
  // Passing driver->handle ties the forms to the handle that carries Config Access, which is how a
  // form browser finds BoardCallback. The protocols therefore have to be installed first.
  status = db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), driver->handle,
                              &handle);
  if (EFI_ERROR(status)) return Fail(error, path + ": package list refused by the HII database");
  // Added after success only, so the handles stand in the order of kBoardFormFiles.
  gBoard.hiiHandles.push_back(handle);
  return true;
}

// Adds the board's firmware volume: the setup driver's file with its UI
// name and the setup-data blob as a freeform section (after a freeform
// section of another sub-type, as build tools leave them), and the
// interface fonts.
bool AddFirmwareVolume(const BoardSimOptions &options, std::string *error) {
  HostFvFile file;
  file.name = BOARD_SETUP_DRIVER_FILE_GUID;
  file.type = EFI_FV_FILETYPE_DRIVER;
  file.sections.push_back(HostFvUiSection(u"SetupEngine"));
  // Differs from kBoardDriverPathGuid in its last byte alone. A reader that takes the first
  // freeform section without checking its sub-type gets this one-byte section instead of the blob.
  constexpr EFI_GUID kOtherSubtype =
      EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x7B);
  file.sections.push_back(HostFvFreeformSection(kOtherSubtype, {0x42}));
  // With omitBlob the file has no setup-data section at all. An empty blobOverride means the blob
  // is read from the data directory, so it cannot be used to ask for an empty section.
  if (!options.omitBlob) {
    std::vector<uint8_t> blob = options.blobOverride;
    if (blob.empty() && !BoardSimReadDataFile(options.dataDir, "setup_data.bin", &blob))
      return Fail(error, options.dataDir + "/setup_data.bin: cannot read the setup-data blob");
    file.sections.push_back(HostFvFreeformSection(SETUP_DATA_SECTION_GUID, blob));
  }
  std::vector<HostFvFile> files = {file};
  // The font files join the vector before the volume is made, so they end up in the same volume as
  // the driver.
  if (!BoardSimFontFiles(&files, error)) return false;
  if (HostAddFirmwareVolume(BOARD_FIRMWARE_VOLUME_GUID, files) == nullptr)
    return Fail(error, "cannot add the firmware volume");

  // Full size for the three nodes at once, 20 + 20 + 4 = 44 bytes; the pointers taken into the
  // buffer below would dangle if it grew later.
  gBoard.driverPath.assign(sizeof(MEDIA_FW_VOL_DEVICE_PATH) + sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) +
                               sizeof(EFI_DEVICE_PATH_PROTOCOL),
                           0);
  auto *volume = reinterpret_cast<MEDIA_FW_VOL_DEVICE_PATH *>(gBoard.driverPath.data());
  volume->Header.Type = MEDIA_DEVICE_PATH;
  volume->Header.SubType = MEDIA_PIWG_FW_VOL_DP;
  SetDevicePathNodeLength(&volume->Header, sizeof(*volume));
  // Volume and file GUIDs repeat those used for the volume added above, so that LoadImage can
  // resolve the path to that file.
  volume->FvName = BOARD_FIRMWARE_VOLUME_GUID;
  // The next node begins right where the previous one ends, as the node lengths promise.
  auto *node = reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(volume + 1);
  node->Header.Type = MEDIA_DEVICE_PATH;
  node->Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&node->Header, sizeof(*node));
  node->FvFileName = BOARD_SETUP_DRIVER_FILE_GUID;
  auto *end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(node + 1);
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(end, sizeof(*end));
  return true;
}

}  // namespace

std::string BoardSimDefaultDataDir() { return BOARD_SIM_DATA_DIR; }

// Replaces the contents of bytes and leaves them alone if the file cannot be opened. An empty file
// succeeds with no bytes, so callers that need a minimum check the size themselves.
bool BoardSimReadDataFile(const std::string &dataDir, const char *name, std::vector<uint8_t> *bytes) {
  std::string path = dataDir.empty() ? std::string(name) : dataDir + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Stops at the first failing step with its message in error. Nothing is undone here; what was
// already set up stays until the host firmware stops.
bool BoardSimStart(const BoardSimOptions &options, std::string *error) {
  if (!HostFirmwareRunning() || gRT == nullptr) return Fail(error, "the host firmware is not running");
  // Registered ahead of the steps that can fail, so a half-finished start is cleaned up too. The
  // flag keeps a second call in the same run from adding the callback twice.
  if (!gBoard.teardownRegistered) {
    HostAtStop(BoardTeardown);
    gBoard.teardownRegistered = true;
  }
  // Seeding goes first: its test for a new board relies on "Setup" not having been written yet in
  // this start.
  if (!SeedFirstBoot(options.dataDir, error) || !SetFirmwareVariables(options.dataDir, error)) return false;
  if (!board_secure_boot::Start(BOARD_SIM_KEY_DIR, error)) return false;
  for (size_t i = 0; i < kBoardFormFileCount; i++) {
    // The position in kBoardFormFiles becomes the index byte of the device path: 0 for the first
    // form set, 1 for the second.
    if (!RegisterFormSet(options.dataDir + "/" + kBoardFormFiles[i], static_cast<UINT8>(i), error)) return false;
  }
  if (EFI_ERROR(BoardPostInstall(options.post))) return Fail(error, "the board's post-time protocols cannot be installed");
  if (!BoardHardwareStart(options.hardware)) return Fail(error, "the board's hardware cannot be started");
  if (!BoardBootServicesStart(options.bootServices)) return Fail(error, "the board's boot-time drivers cannot be installed");
  return AddFirmwareVolume(options, error);
}

EFI_STATUS BoardSimInstallConsoles(const HostConsoleOptions &options, bool withBoardInput) {
  EFI_STATUS status = HostConsoleInstall(options);
  if (EFI_ERROR(status)) return status;
  // The board's key reader is there before the console's arrival is
  // signalled: a prompt shown at that moment reads its keys through it. Its
  // on-screen keyboard types through that reader.
  if (!withBoardInput) return EFI_SUCCESS;
  status = BoardInputInstall();
  return EFI_ERROR(status) ? status : BoardOskInstall();
}

EFI_STATUS BoardSimAnnounceConsoles() {
  if (gST == nullptr || gST->ConIn == nullptr) return EFI_NOT_READY;
  // Old and new interface are the same pointer, so the console does not change; the reinstall
  // serves to signal those who registered for the arrival of this protocol.
  return gBS->ReinstallProtocolInterface(HostConsoleHandle(), &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, gST->ConIn,
                                         gST->ConIn);
}

// Joins the two steps for callers with nothing to do between them; a failed install is returned
// without an announcement.
EFI_STATUS BoardSimConnectConsoles(const HostConsoleOptions &options, bool withBoardInput) {
  EFI_STATUS status = BoardSimInstallConsoles(options, withBoardInput);
  return EFI_ERROR(status) ? status : BoardSimAnnounceConsoles();
}

// A reference to the live vector: it grows as form sets are registered and is empty again after
// the teardown.
const std::vector<EFI_HII_HANDLE> &BoardSimHiiHandles() { return gBoard.hiiHandles; }

// Null until AddFirmwareVolume has built the path. The result points into gBoard, so the caller
// must not free it or use it after a stop.
EFI_DEVICE_PATH_PROTOCOL *BoardSimSetupDriverPath() {
  return gBoard.driverPath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(gBoard.driverPath.data());
}

int BoardSimRegisterSetupDriver(EFI_IMAGE_ENTRY_POINT entry) {
  HostImageSpec spec;
  // Same GUID as in the file node of the driver path, which links the registered entry point to
  // the image loaded through that path.
  spec.fileGuid = &BOARD_SETUP_DRIVER_FILE_GUID;
  spec.entry = entry;
  spec.isDriver = true;
  return HostRegisterImage(spec);
}

// Loads the driver but does not start it; starting *image is left to the caller. On failure *image
// is null, except where the null argument check returns before it is written.
EFI_STATUS BoardSimLoadSetupDriver(EFI_IMAGE_ENTRY_POINT entry, const void *packageList, size_t size,
                                   EFI_HANDLE *image) {
  if (image == nullptr || packageList == nullptr) return EFI_INVALID_PARAMETER;
  *image = nullptr;
  if (BoardSimRegisterSetupDriver(entry) < 0) return EFI_NOT_READY;
  // With no source buffer the image is found by device path, so the entry has to be registered and
  // the volume added beforehand.
  EFI_STATUS status = gBS->LoadImage(FALSE, HostImageHandle(), BoardSimSetupDriverPath(), nullptr, 0, image);
  if (EFI_ERROR(status)) return status;
  // Done between loading and starting, so that the driver's entry point already finds its package
  // list on its own image handle.
  status = HostHiiInstallPackageListOnImage(*image, packageList, size);
  if (EFI_ERROR(status)) {
    // The caller gets no handle on failure and could not unload the image itself.
    gBS->UnloadImage(*image);
    *image = nullptr;
  }
  return status;
}

// Holds the form notifications in order of arrival for the current run, again as a reference to
// live state.
const std::vector<BoardCallbackRecord> &BoardSimCallbackLog() { return gBoard.callbacks; }
