// Other services of the host firmware: status codes into a log, Unicode
// Collation, Device Path To Text, the ACPI Table protocol, random numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_firmware.h"
#include "uefi/protocols/device_path_to_text.h"
#include "uefi/protocols/rng.h"
#include "uefi/protocols/status_code.h"
#include "uefi/protocols/unicode_collation.h"

// Installs Status Code, Unicode Collation 1 and 2, Device Path To Text,
// ACPI Table and Random Number Generator, each on its own handle; a
// second call in the same run does nothing. Returns the first failing
// install status.
EFI_STATUS HostMiscServicesInstall();

// ---- Status codes ----------------------------------------------------------

struct HostStatusCodeRecord {
  EFI_STATUS_CODE_TYPE type;
  EFI_STATUS_CODE_VALUE value;
  UINT32 instance;
  bool hasCallerId;
  EFI_GUID callerId;
  bool hasData;
  EFI_GUID dataType;          // Type of the data header
  std::vector<uint8_t> data;  // data bytes after the header
  std::string text;           // decoded debug string, when the data carries one
};
// Every report since start (the log is cleared at stop and by HostStatusCodeClear).
const std::vector<HostStatusCodeRecord> &HostStatusCodeLog();
void HostStatusCodeClear();
EFI_STATUS EFIAPI HostReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                       const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);

// ---- Unicode Collation -----------------------------------------------------

// The two instances: protocol 1 ("eng") and protocol 2 ("en").
EFI_UNICODE_COLLATION_PROTOCOL *HostUnicodeCollation();
EFI_UNICODE_COLLATION_PROTOCOL *HostUnicodeCollation2();

// ---- Device Path To Text ---------------------------------------------------

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *HostDevicePathToText();
// The same conversion into a host string (no pool); for tests and tools.
std::u16string HostDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *path, bool displayOnly, bool allowShortcuts);
std::u16string HostDeviceNodeText(const EFI_DEVICE_PATH_PROTOCOL *node, bool displayOnly, bool allowShortcuts);

// ---- Random numbers ------------------------------------------------------

// Over the host's kernel random source. Tests uninstall it to play a board
// without one.
EFI_RNG_PROTOCOL *HostRandomNumberGenerator();

// ---- ACPI tables -----------------------------------------------------------

struct HostAcpiTable {
  UINTN key;
  std::vector<uint8_t> bytes;  // the installed copy, checksum corrected
  bool checksumWasValid;       // the caller's table summed to zero as given
};
// Installed tables in installation order.
const std::vector<HostAcpiTable> &HostAcpiTables();
