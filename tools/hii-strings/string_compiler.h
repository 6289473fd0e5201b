// The HII string compiler: string sources (see README.md) into one string
// package per language and a C++ header of the string ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/hii/string_package.h"

namespace hii {

// The languages every compiled source has a package for, in package order;
// the first is the one a missing text falls back to.
constexpr size_t kLanguageCount = 9;
extern const char *const kLanguages[kLanguageCount];

struct StringDef {
  std::string name;
  EFI_STRING_ID id = 0;
  std::map<std::string, std::u16string> texts;  // by language
};

struct StringSource {
  std::vector<StringDef> strings;  // in source order
};

// Parses a string source. False with "line N: ..." on bad input.
bool ParseStringSource(const std::string &text, StringSource *out, std::string *error);

// Converts UTF-8 to UCS-2; false for malformed UTF-8 or a character
// outside the Basic Multilingual Plane.
bool Utf8ToUcs2(const std::string &utf8, std::u16string *out);

// Writes one string package (header included) of `language` holding the
// texts by id: UCS-2 blocks, SKIP blocks over unused ids, an END block.
std::vector<uint8_t> WriteStringPackage(const std::string &language, const std::map<EFI_STRING_ID, std::u16string> &texts);

// One package per language, in kLanguages order; a language without a text
// for a string gets the en-US text.
std::vector<std::vector<uint8_t>> CompileStrings(const StringSource &source);

// The C++ header of ids: "constexpr EFI_STRING_ID NAME = n;" per string.
std::string GenerateHeader(const StringSource &source, const std::string &sourceName);

// A package list of the packages followed by an end package.
std::vector<uint8_t> BuildPackageList(const EFI_GUID &guid, const std::vector<std::vector<uint8_t>> &packages);

} // namespace hii
