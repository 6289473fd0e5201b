/*
 * Checks which status values have a name and that the rest give null. The table goes through
 * errors and warnings, in the plain range and in those marked by bit 61 or bit 62, and probes
 * values just past the named ones.
 */
#include <gtest/gtest.h>

#include "engine_utility.h"

namespace {

// Added to a code to move it to another range. The same number then means something else: 1 with
// bit 61 is one name as an error and another as a warning.
constexpr EFI_STATUS kBit62 = 0x4000000000000000ULL;
constexpr EFI_STATUS kBit61 = 0x2000000000000000ULL;

TEST(StatusName, NamesEachRangeAndNothingElse) {
  struct Case {
    EFI_STATUS status;
    const char *name;  // null: no name
  } cases[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
      {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
      {EFI_END_OF_MEDIA, "EFI_END_OF_MEDIA"},
      {EfiErrorCode(29), "EFI_UNDEFINED_29"},
      {EfiErrorCode(30), "EFI_UNDEFINED_30"},
      {EFI_END_OF_FILE, nullptr},
      {EfiErrorCode(0), nullptr},
      {EfiErrorCode(0x64), nullptr},
      {EfiErrorCode(kBit61 | 0), "EFI_INTERRUPT_PENDING"},
      {EfiErrorCode(kBit61 | 1), "EFI_REQUEST_UNLOAD_IMAGE"},
      {EfiErrorCode(kBit61 | 2), "EFI_NOT_AVAILABLE_YET"},
      {EfiErrorCode(kBit61 | 3), nullptr},
      {EfiErrorCode(kBit62 | 0), nullptr},
      {EfiErrorCode(kBit62 | 1), "EFI_DBE_EOF"},
      {EfiErrorCode(kBit62 | 2), "EFI_DBE_BOF"},
      {EfiErrorCode(kBit62 | 3), nullptr},
      {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
      {EFI_WARN_DELETE_FAILURE, "EFI_WARN_DELETE_FAILURE"},
      {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE"},
      {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
      {EFI_WARN_STALE_DATA, nullptr},
      {kBit61 | 0, "EFI_WARN_INTERRUPT_SOURCE_PENDING"},
      {kBit61 | 1, "EFI_WARN_INTERRUPT_SOURCE_QUIESCED"},
      {kBit61 | 2, nullptr},
      {kBit62 | 1, nullptr},
  };
  for (const Case &c : cases) {
    const CHAR8 *name = StatusName(c.status);
    if (c.name == nullptr) {
      // The message is built only when the check fails, and then name is not null, so streaming it
      // is fine.
      EXPECT_EQ(name, nullptr) << std::hex << c.status << " is " << name;
    } else {
      // Compares the text, not the address, and reports a null name as a failure.
      EXPECT_STREQ(name, c.name) << std::hex << c.status;
    }
  }
}

}  // namespace
