// The simulated board: its setup form sets registered by a board driver
// (device path and Config Access on the driver handle), the variables the
// board's firmware keeps (the defaults images, the language codes, and the
// settings of a new board at its first boot), and the firmware-volume file
// that carries the setup driver with its setup-data blob.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/board_boot_services.h"
#include "hardware/board_hardware.h"
#include "post/board_post.h"
#include "uefi/uefi.h"
#include "uefi_host/console/host_console.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_config_access.h"

// Folder of the board's built data (forms, blob, images); the build passes
// its own as the default.
std::string BoardSimDefaultDataDir();

// The board's form package lists in registration order (the main form set
// first, so its root form becomes page 1).
extern const char *const kBoardFormFiles[];
extern const size_t kBoardFormFileCount;

// Name of the setup driver's file in the board's firmware volume, and the
// volume's name.
inline constexpr EFI_GUID BOARD_SETUP_DRIVER_FILE_GUID =
    EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78);
inline constexpr EFI_GUID BOARD_FIRMWARE_VOLUME_GUID =
    EFI_GUID_INIT(0x9C1F7A2E, 0x4B3D, 0x4E5A, 0x8F, 0x61, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x79);

// Calls the board's Config Access received, for tests.
struct BoardCallbackRecord {
  EFI_BROWSER_ACTION action;
  EFI_QUESTION_ID questionId;
};

struct BoardSimOptions {
  std::string dataDir = BoardSimDefaultDataDir();
  // Setup-data blob put into the driver's file; empty: the built one.
  // `omitBlob` leaves the section out altogether.
  std::vector<uint8_t> blobOverride;
  bool omitBlob = false;
  // The board's post-time protocols (failure check, build information).
  BoardPostConfig post;
  // Its processor, chipset, monitor, fans and DIMMs, and the drivers its
  // hooks call at post and boot.
  BoardHardwareConfig hardware = BoardDefaultHardware();
  BoardBootServicesConfig bootServices;
};

// Starts the board on a running host firmware with HII installed: stores
// the first-boot variables when the board has no "Setup" yet, sets the
// volatile variables its firmware provides ("StdDefaults", "MfgDefaults",
// "PlatformLangCodes"), registers its form sets and adds the firmware
// volume with the setup driver's file. False with the reason in *error.
bool BoardSimStart(const BoardSimOptions &options, std::string *error);

// Installs the host consoles and announces the console input again once
// the system table holds it, as the firmware's console splitter does: a
// driver that waits for text input with ConIn set sees it arrive. With
// withBoardInput the board's key-data and pointer protocols are installed
// before that announcement, as a board whose input driver starts with its
// console does.
EFI_STATUS BoardSimConnectConsoles(const HostConsoleOptions &options = HostConsoleOptions(),
                                   bool withBoardInput = false);
// The two halves of BoardSimConnectConsoles: the consoles (and the board's
// input) installed, then their arrival announced.
EFI_STATUS BoardSimInstallConsoles(const HostConsoleOptions &options, bool withBoardInput);
EFI_STATUS BoardSimAnnounceConsoles();

// HII handles of the board's form sets, in registration order.
const std::vector<EFI_HII_HANDLE> &BoardSimHiiHandles();
// Device path to LoadImage the setup driver from: Fv(volume)/FvFile(file).
EFI_DEVICE_PATH_PROTOCOL *BoardSimSetupDriverPath();
// Registers `entry` as the setup driver's image (LoadImage finds it by the
// file's name). Returns the registration id, -1 on failure.
int BoardSimRegisterSetupDriver(EFI_IMAGE_ENTRY_POINT entry);
// Registers `entry` as the setup driver, loads it from the board's volume and
// publishes `packageList` (its HII resources, `size` bytes) on the image, as
// the firmware's loader does for a driver that carries them.
EFI_STATUS BoardSimLoadSetupDriver(EFI_IMAGE_ENTRY_POINT entry, const void *packageList, size_t size,
                                   EFI_HANDLE *image);

const std::vector<BoardCallbackRecord> &BoardSimCallbackLog();

// Adds another driver's form package list on a driver handle of its own
// (device path and a Config Access that keeps its buffer varstores as UEFI
// variables of their name and GUID); false with the reason in *error.
bool BoardSimAddDriverFormSet(const std::vector<uint8_t> &list, std::string *error);

// Reads one of the board's built files; false when it cannot be read.
bool BoardSimReadDataFile(const std::string &dataDir, const char *name, std::vector<uint8_t> *bytes);
