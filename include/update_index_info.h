// One record of the update server's index: an image archive, its version
// and release date; record 0 of a parsed index is the newest complete one.
#pragma once

#include "uefi/uefi_base.h"

constexpr UINTN UPDATE_INDEX_MAX_RECORDS = 20;

struct UPDATE_INDEX_INFO {
  CHAR8 *Module_name;  // not filled
  CHAR16 *Name;        // file name of the archive (pool)
  UINT64 Version;
  UINT16 Year;  // (year - 2000) modulo 256
  UINT8 Month;
  UINT8 Day;
  CHAR16 *ROMPath;  // folder of the archive on the server (pool)
};
