// The disassembler: package lists and forms packages back into source text.
#include <cstdio>
#include <cstring>

#include "ifr_asm.h"
#include "ifr_line.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"

namespace ifr {
namespace {

// Turns binary HII packages into source text. Disassemble first tests whether the whole input is a
// single forms package, and otherwise lets SplitPackageList cut a package list into separate byte
// vectors, printed in their stored order. Forms bodies go through DisassembleOpcodes, which steps
// from op-code to op-code by their length fields and takes the lines from FormatOpcode, while
// other packages become plain byte lines. The words unbalanced and noend record facts about the
// input that the remaining lines would not show.
constexpr size_t kBytesPerLine = 16;

void AppendBytesLines(std::string *text, const char *word, const std::string &indent, const uint8_t *data,
                      size_t size) {
  for (size_t i = 0; i < size; i += kBytesPerLine) {
    size_t n = size - i < kBytesPerLine ? size - i : kBytesPerLine;
    text->append(indent).append(word).push_back(' ');
    AppendBytes(text, data + i, n);
    text->push_back('\n');
  }
}

// Copies the header out, since a package may start at any offset and a cast pointer could be
// misaligned.
EFI_HII_PACKAGE_HEADER ReadHeader(const uint8_t *p) {
  EFI_HII_PACKAGE_HEADER h;
  std::memcpy(&h, p, sizeof h);
  return h;
}

void AppendFormsPackage(std::string *text, const uint8_t *body, size_t size) {
  bool balanced = true;
  // Runs before anything is appended, because the opening word depends on the balance found at the
  // end of the walk.
  std::string lines = DisassembleOpcodes(body, size, &balanced);
  *text += balanced ? "forms\n" : "forms unbalanced\n";
  *text += lines;
  *text += "endforms\n";
}

} // namespace

// Disassembles op-code bytes into indented lines (see the header).
std::string DisassembleOpcodes(const uint8_t *data, size_t size, bool *balanced) {
  Symbols symbols;
  std::string text;
  size_t pos = 0;
  int depth = 0;
  auto indent = [&]() { return std::string(2 + 2 * static_cast<size_t>(depth), ' '); };
  while (pos < size) {
    size_t rest = size - pos;
    // A lone last byte has no length field, so it counts as length 0 and ends up in the raw line
    // below.
    size_t len = rest >= 2 ? (data[pos + 1] & EFI_IFR_LENGTH_MASK) : 0;
    if (len < 2 || len > rest) {
      AppendBytesLines(&text, "raw", indent(), data + pos, rest);
      break;
    }
    const uint8_t *op = data + pos;
    // Only a bare two-byte END without the scope bit can be written as a brace; other END forms
    // keep their bytes as raw and leave depth alone.
    if (op[0] == EFI_IFR_END_OP && len == sizeof(EFI_IFR_END) && !(op[1] & EFI_IFR_SCOPE_BIT)) {
      if (depth > 0) {
        --depth;
        text += indent() + "}\n";
      } else {
        // With nothing open, depth must not drop below zero, as indent casts it to size_t.
        text += indent() + "end\n";
      }
    } else if (op[0] == EFI_IFR_END_OP) {
      text += indent() + "raw " + FormatBytes(op, len) + "\n";
    } else {
      std::string line = FormatOpcode(op, len, symbols);
      text.append(2 + 2 * static_cast<size_t>(depth), ' ').append(line).push_back('\n');
      // Depth follows the braces printed: a raw line shows none, so its scope bit does not indent
      // what follows.
      if (line.compare(0, 4, "raw ") != 0 && (op[1] & EFI_IFR_SCOPE_BIT)) ++depth;
    }
    pos += len;
  }
  *balanced = depth == 0;
  return text;
}

// Splits a package list into packages (see the header).
bool SplitPackageList(const uint8_t *data, size_t size, EFI_GUID *guid, std::vector<std::vector<uint8_t>> *packages,
                      std::string *error) {
  EFI_HII_PACKAGE_LIST_HEADER list;
  if (size < sizeof list) {
    *error = "shorter than a package-list header";
    return false;
  }
  std::memcpy(&list, data, sizeof list);
  if (list.PackageLength < sizeof list || list.PackageLength > size) {
    *error = "package-list length " + std::to_string(list.PackageLength) + " does not fit the " +
             std::to_string(size) + " bytes given";
    return false;
  }
  *guid = list.PackageListGuid;
  size_t pos = sizeof list;
  while (pos < list.PackageLength) {
    size_t rest = list.PackageLength - pos;
    if (rest < sizeof(EFI_HII_PACKAGE_HEADER)) {
      *error = "truncated package header at offset " + std::to_string(pos);
      return false;
    }
    size_t len = ReadHeader(data + pos).Length();
    // Refusing lengths below the header size also guarantees that pos moves forward on every turn.
    if (len < sizeof(EFI_HII_PACKAGE_HEADER) || len > rest) {
      *error = "package at offset " + std::to_string(pos) + " has a bad length " + std::to_string(len);
      return false;
    }
    packages->emplace_back(data + pos, data + pos + len);
    pos += len;
  }
  return true;
}

// Disassembles a package list or a bare forms package (see the header).
bool Disassemble(const uint8_t *data, size_t size, std::string *text, std::string *error) {
  text->clear();
  if (size >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    EFI_HII_PACKAGE_HEADER h = ReadHeader(data);
    // The length must match the input exactly, so a list whose first GUID bytes happen to look
    // like a forms header is still read as a list.
    if (h.Type() == EFI_HII_PACKAGE_FORMS && h.Length() == size) {
      AppendFormsPackage(text, data + sizeof h, size - sizeof h);
      return true;
    }
  }
  EFI_GUID guid;
  std::vector<std::vector<uint8_t>> packages;
  if (!SplitPackageList(data, size, &guid, &packages, error)) return false;
  *text += "packagelist " + FormatGuid(guid) + "\n";
  bool hasEnd = false;
  for (const auto &p : packages) {
    uint8_t type = ReadHeader(p.data()).Type();
    // An END package is still printed as a block of its own; the flag only tells whether noend
    // must be added.
    hasEnd = hasEnd || type == EFI_HII_PACKAGE_END;
    if (type == EFI_HII_PACKAGE_FORMS) {
      AppendFormsPackage(text, p.data() + sizeof(EFI_HII_PACKAGE_HEADER), p.size() - sizeof(EFI_HII_PACKAGE_HEADER));
    } else {
      char word[24];
      std::snprintf(word, sizeof word, "package 0x%02X\n", type);
      *text += word;
      AppendBytesLines(text, "bytes", "  ", p.data() + sizeof(EFI_HII_PACKAGE_HEADER),
                       p.size() - sizeof(EFI_HII_PACKAGE_HEADER));
      *text += "endpackage\n";
    }
  }
  if (!hasEnd) *text += "noend\n";
  return true;
}

} // namespace ifr
