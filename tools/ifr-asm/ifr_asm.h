// The IFR assembler and disassembler: text (see README.md) to an HII
// package list holding a forms package, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi_base.h"

namespace ifr {

struct AsmOptions {
  // Package-list GUID; when unset, the source's "packagelist" line, else
  // the GUID of the first form set, else zero.
  bool hasListGuid = false;
  EFI_GUID listGuid{};
  // Packages (each with its header) placed before the end package, e.g.
  // the string packages that hii-strings writes.
  std::vector<std::vector<uint8_t>> extraPackages;
  // Folders in which a relative "strings" path is looked for: the source's
  // own folder, then the include folders in order.
  std::string baseDir;
  std::vector<std::string> includeDirs;
};

// Assembles source text into a package list. False with "line N: ..." in
// `error` on bad input.
bool Assemble(const std::string &text, const AsmOptions &options, std::vector<uint8_t> *out, std::string *error);

// Disassembles op-code bytes (the body of a forms package) into lines, one
// per op-code, indented by scope. Never fails: bytes that do not form an
// op-code come out as raw lines. Sets *balanced to whether every scope was
// closed.
std::string DisassembleOpcodes(const uint8_t *data, size_t size, bool *balanced);

// Disassembles a package list, or a bare forms package (header included),
// into source text that Assemble turns back into the same bytes (a bare
// package comes back inside a package list). False with a message when the
// package framing is broken.
bool Disassemble(const uint8_t *data, size_t size, std::string *text, std::string *error);

// Splits a package list into its packages (each with its header), the end
// package included. False with a message when the framing is broken.
bool SplitPackageList(const uint8_t *data, size_t size, EFI_GUID *guid, std::vector<std::vector<uint8_t>> *packages,
                      std::string *error);

} // namespace ifr
