// The readable source of the setup-data blob: the variables with fixed
// indexes, the form-set GUID entries, the compiled stub pages and the
// variables the board stores at its first boot (format in README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

struct BlobVariable {
  uint32_t index = 0;
  std::u16string name;
  EFI_GUID guid = {};
  uint32_t attributes = 0;
  uint32_t flags = 0;
  uint32_t varStoreId = 0;
  uint16_t size = 0;
};

struct BlobGuidEntry {
  EFI_GUID guid = {};
  uint16_t classId = 0;
  uint16_t subClass = 0;
};

struct BlobStubPage {
  uint16_t formId = 0;
  uint16_t guidIndex = 0;
};

struct BlobSeed {
  std::u16string name;
  EFI_GUID guid = {};
  uint32_t attributes = 0;
  std::vector<uint8_t> data;
};

// A special variable: the action a condition on a varstore of that GUID
// names (kind = the action, the condition's constant what it acts on).
struct BlobSpecial {
  EFI_GUID guid = {};
  uint32_t kind = 0;
};

struct BlobSource {
  EFI_GUID ownFormSet = {};
  std::vector<BlobVariable> variables;  // indexes 0, 1, 2, ... in order
  std::vector<BlobGuidEntry> guids;     // entry 0 is the engine's own
  std::vector<BlobStubPage> pages;      // pages 1, 2, ...
  std::vector<BlobSeed> seeds;
  std::vector<BlobSpecial> specials;
};

// Parses the source text; false with "line N: reason" in *error.
bool ParseBlobSource(const std::string &text, BlobSource *source, std::string *error);

// GUID from "{8-4-4-4-12}"; false when malformed.
bool ParseGuidText(const std::string &text, EFI_GUID *guid);
