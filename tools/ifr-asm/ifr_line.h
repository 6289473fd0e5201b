// One line of IFR text: tokenizing, the symbols it may use, encoding an
// op-code line into bytes and formatting op-code bytes as a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/uefi_base.h"

namespace ifr {

// Names a source may use for GUIDs and string ids; starts with the
// well-known form-set GUIDs.
struct Symbols {
  Symbols();
  std::map<std::string, EFI_GUID> guids;
  std::map<std::string, uint16_t> strings;
};

// Splits a line into tokens: a comment (#) ends it; "..." and [...] stay
// whole, also after "key=". False with a message for an unclosed quote or
// bracket.
bool Tokenize(const std::string &line, std::vector<std::string> *tokens, std::string *error);

// Encodes an op-code line (mnemonic, key=value fields, optional trailing
// "{" for the scope bit) into bytes. False with a message on bad input.
bool EncodeOpcode(const std::vector<std::string> &tokens, const Symbols &symbols, std::vector<uint8_t> *out,
                  std::string *error);

// Formats one op-code (whose length byte has been checked to lie within the
// buffer) as a line that EncodeOpcode turns back into the same bytes; a raw
// line when no description fits.
std::string FormatOpcode(const uint8_t *op, size_t length, const Symbols &symbols);

// Formats bytes as "0x.." words separated by spaces.
std::string FormatBytes(const uint8_t *data, size_t length);
void AppendBytes(std::string *text, const uint8_t *data, size_t length);

// GUID text forms: the registry form in braces, parsed also by name.
std::string FormatGuid(const EFI_GUID &guid);
bool ParseGuid(const std::string &text, const Symbols &symbols, EFI_GUID *guid);

// Parses an unsigned number (decimal, 0x hex, or a string symbol when
// `symbols` is given) that must fit in `bits`; a leading '-' stores the
// two's complement.
bool ParseNumber(const std::string &text, unsigned bits, const Symbols *symbols, uint64_t *value);

// Parses a "[a b c]" list into its words.
bool SplitList(const std::string &text, std::vector<std::string> *words);

} // namespace ifr
