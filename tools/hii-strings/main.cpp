// hii-strings: compiles string sources into HII string packages and a header
// of string ids, and lists the strings of string packages.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/host_file.h"
#include "ifr_asm.h"
#include "ifr_line.h"
#include "string_compiler.h"
#include "string_package_reader.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: hii-strings compile IN.str OUT.hpk OUT.h [--guid GUID]\n"
               "       hii-strings list IN.hpk|IN.bin\n");
  return 2;
}

using host_file::ReadFile;
using host_file::WriteFile;

int Compile(int argc, char **argv) {
  if (argc != 5 && argc != 7) return Usage();
  EFI_GUID guid{};
  if (argc == 7) {
    ifr::Symbols symbols;
    if (std::strcmp(argv[5], "--guid") != 0) return Usage();
    if (!ifr::ParseGuid(argv[6], symbols, &guid)) {
      std::fprintf(stderr, "hii-strings: bad GUID %s\n", argv[6]);
      return 1;
    }
  }
  std::vector<uint8_t> text;
  if (!ReadFile(argv[2], &text)) {
    std::fprintf(stderr, "hii-strings: cannot read %s\n", argv[2]);
    return 1;
  }
  hii::StringSource source;
  std::string error;
  if (!hii::ParseStringSource(std::string(text.begin(), text.end()), &source, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::vector<uint8_t> list = hii::BuildPackageList(guid, hii::CompileStrings(source));
  std::string name(argv[2]);
  size_t slash = name.rfind('/');
  std::string header = hii::GenerateHeader(source, slash == std::string::npos ? name : name.substr(slash + 1));
  if (!WriteFile(argv[3], list.data(), list.size()) || !WriteFile(argv[4], header.data(), header.size())) {
    std::fprintf(stderr, "hii-strings: cannot write the outputs\n");
    return 1;
  }
  return 0;
}

// Prints a text with non-ASCII and control characters as \uXXXX.
void PrintText(const std::u16string &text) {
  std::putchar('"');
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') std::putchar(static_cast<int>(c));
    else std::printf("\\u%04X", static_cast<unsigned>(c));
  }
  std::putchar('"');
}

int List(int argc, char **argv) {
  if (argc != 3) return Usage();
  std::vector<uint8_t> data;
  if (!ReadFile(argv[2], &data)) {
    std::fprintf(stderr, "hii-strings: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<std::vector<uint8_t>> packages;
  if (data.size() >= 4 && data[3] == EFI_HII_PACKAGE_STRINGS) {
    packages.push_back(data);
  } else {
    EFI_GUID guid;
    std::string error;
    if (!ifr::SplitPackageList(data.data(), data.size(), &guid, &packages, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
      return 1;
    }
  }
  int status = 0;
  for (const auto &p : packages) {
    if (p[3] != EFI_HII_PACKAGE_STRINGS) continue;
    hii::StringPackage sp;
    EFI_STATUS s = hii::ReadStringPackage(p.data(), p.size(), &sp);
    if (EFI_ERROR(s)) {
      std::fprintf(stderr, "%s: a string package is malformed (status 0x%llx)\n", argv[2],
                   static_cast<unsigned long long>(s));
      status = 1;
      continue;
    }
    std::printf("language %s\n", sp.language.c_str());
    for (const hii::StringEntry &e : sp.strings) {
      std::printf("  %u ", e.id);
      PrintText(e.text);
      if (e.fontId != hii::kNoFont) std::printf(" font=%d", e.fontId);
      std::putchar('\n');
    }
  }
  return status;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "compile") == 0) return Compile(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return List(argc, argv);
  return Usage();
}
