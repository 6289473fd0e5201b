// ifr-asm: assembles IFR source into an HII package list and disassembles
// package lists or bare forms packages back into source.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/host_file.h"
#include "ifr_asm.h"
#include "ifr_line.h"
#include "uefi/hii/hii_package.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ifr-asm asm IN.ifr OUT.hpk [--guid GUID] [--strings STRINGS.hpk]... [-I DIR]...\n"
               "       ifr-asm disasm IN.hpk|IN.bin [OUT.ifr]\n");
  return 2;
}

using host_file::ReadFile;
using host_file::WriteFile;

// Adds every package of a package list (or one bare package) except the
// end package to the options.
bool AddStringPackages(const std::string &path, ifr::AsmOptions *options) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) {
    std::fprintf(stderr, "ifr-asm: cannot read %s\n", path.c_str());
    return false;
  }
  EFI_GUID guid;
  std::vector<std::vector<uint8_t>> packages;
  std::string error;
  if (!ifr::SplitPackageList(data.data(), data.size(), &guid, &packages, &error)) {
    std::fprintf(stderr, "ifr-asm: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  for (auto &p : packages) {
    if (p[3] != EFI_HII_PACKAGE_END) options->extraPackages.push_back(std::move(p));
  }
  return true;
}

int Asm(int argc, char **argv) {
  if (argc < 4) return Usage();
  ifr::AsmOptions options;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--guid") == 0 && i + 1 < argc) {
      ifr::Symbols symbols;
      if (!ifr::ParseGuid(argv[++i], symbols, &options.listGuid)) {
        std::fprintf(stderr, "ifr-asm: bad GUID %s\n", argv[i]);
        return 1;
      }
      options.hasListGuid = true;
    } else if (std::strcmp(argv[i], "-I") == 0 && i + 1 < argc) {
      options.includeDirs.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--strings") == 0 && i + 1 < argc) {
      if (!AddStringPackages(argv[++i], &options)) return 1;
    } else {
      return Usage();
    }
  }
  std::vector<uint8_t> source;
  if (!ReadFile(argv[2], &source)) {
    std::fprintf(stderr, "ifr-asm: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string in(argv[2]);
  size_t slash = in.rfind('/');
  options.baseDir = slash == std::string::npos ? "." : in.substr(0, slash);
  std::vector<uint8_t> out;
  std::string error;
  if (!ifr::Assemble(std::string(source.begin(), source.end()), options, &out, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if (!WriteFile(argv[3], out.data(), out.size())) {
    std::fprintf(stderr, "ifr-asm: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

int Disasm(int argc, char **argv) {
  if (argc != 3 && argc != 4) return Usage();
  std::vector<uint8_t> data;
  if (!ReadFile(argv[2], &data)) {
    std::fprintf(stderr, "ifr-asm: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string text, error;
  if (!ifr::Disassemble(data.data(), data.size(), &text, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
    return 1;
  }
  if (argc == 4) {
    if (!WriteFile(argv[3], text.data(), text.size())) {
      std::fprintf(stderr, "ifr-asm: cannot write %s\n", argv[3]);
      return 1;
    }
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "asm") == 0) return Asm(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "disasm") == 0) return Disasm(argc, argv);
  return Usage();
}
