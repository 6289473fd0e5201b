// hii-strings: compiles string sources into HII string packages and a header
// of string ids, and lists the strings of string packages.
#include <cstdio>
#include <string>
#include <vector>

#include "common/host_file.h"
#include "common/tool_main.h"
#include "ifr_asm.h"
#include "ifr_line.h"
#include "string_compiler.h"
#include "string_package_reader.h"

namespace {

const tool::Spec kTool = {
    "hii-strings",
    "usage: hii-strings compile IN.str OUT.hpk OUT.h [--guid GUID]\n"
    "       hii-strings list IN.hpk|IN.bin\n"
    "\n"
    "compile turns a string source into a package list of string packages (one per\n"
    "language) and a C++ header of the string ids; both are written or neither is.\n"
    "list prints the strings of a package list or of one bare string package.\n"
    "  --guid GUID   package-list GUID of the compiled list (else zero)\n"
    "  -h, --help    this text\n"
    "  --version     the project's version\n",
    {{"--guid", true}},
};

// Works in three stages: check the arguments and both output paths, parse and build both results
// in memory, then commit them together. A bad source therefore stops the run before anything has
// been handed to the output set.
int Compile(const tool::Args &args) {
  // The command word itself is positional[0], so four positionals mean "compile" and its three
  // paths.
  if (args.positional.size() != 4) return tool::Usage("compile takes IN.str OUT.hpk OUT.h (see hii-strings --help)");
  const std::string &inPath = args.positional[1];
  EFI_GUID guid{};
  if (const std::string *text = args.Value("--guid")) {
    // The table stays empty, since the command line has no way to define names that a GUID could
    // refer to.
    ifr::Symbols symbols;
    if (!ifr::ParseGuid(*text, symbols, &guid)) return tool::Usage("bad GUID " + *text);
  }
  std::string error;
  // Indexes 2 and 3 are the package file and the header; index 1 is the source.
  for (size_t i = 2; i < 4; ++i) {
    if (!host_file::CheckOutput(args.positional[i], &error)) return tool::Error(error);
  }
  std::string text;
  if (!host_file::ReadText(inPath, &text, &error)) return tool::Error(error);
  hii::StringSource source;
  if (!hii::ParseStringSource(text, &source, &error)) return tool::Error(inPath + ": " + error);
  std::vector<uint8_t> list = hii::BuildPackageList(guid, hii::CompileStrings(source));
  // Only the file name goes into the generated header, so its text does not depend on the folder:
  // "ui/setup.str" gives "setup.str". A path without a slash is used whole.
  size_t slash = inPath.rfind('/');
  std::string header = hii::GenerateHeader(source, slash == std::string::npos ? inPath : inPath.substr(slash + 1));
  host_file::OutputSet outputs;
  outputs.Add(args.positional[2], std::move(list));
  outputs.Add(args.positional[3], header);
  if (!outputs.Commit(&error)) return tool::Error(error);
  return 0;
}

// Prints a text with every character outside printable ASCII, and the
// quote and the backslash, as \uXXXX.
void PrintText(const std::u16string &text) {
  std::putchar('"');
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') std::putchar(static_cast<int>(c));
    else std::printf("\\u%04X", static_cast<unsigned>(c));
  }
  std::putchar('"');
}

int List(const tool::Args &args) {
  if (args.positional.size() != 2) return tool::Usage("list takes one IN.hpk (see hii-strings --help)");
  if (args.Has("--guid")) return tool::Usage("list takes no --guid");
  const std::string &inPath = args.positional[1];
  std::vector<uint8_t> data;
  std::string error;
  if (!host_file::ReadFile(inPath, &data, &error)) return tool::Error(error);
  std::vector<std::vector<uint8_t>> packages;
  // The size test comes first so that data[3] exists even for a file shorter than a package
  // header.
  if (data.size() >= 4 && data[3] == EFI_HII_PACKAGE_STRINGS) {
    packages.push_back(data);
  } else {
    EFI_GUID guid;
    if (!ifr::SplitPackageList(data.data(), data.size(), &guid, &packages, &error))
      return tool::Error(inPath + ": " + error);
  }
  int status = 0;
  size_t listed = 0;
  for (const auto &p : packages) {
    // A split list also yields its end package and perhaps form packages; these are passed over
    // without an error.
    if (p[3] != EFI_HII_PACKAGE_STRINGS) continue;
    hii::StringPackage sp;
    EFI_STATUS s = hii::ReadStringPackage(p.data(), p.size(), &sp);
    if (EFI_ERROR(s)) {
      char code[32];
      std::snprintf(code, sizeof code, "0x%llx", static_cast<unsigned long long>(s));
      tool::Error(inPath + ": a string package is malformed (status " + code + ")");
      // A malformed package makes the exit status a failure, but the loop goes on so that the
      // remaining packages are still listed.
      status = tool::kExitFailure;
      continue;
    }
    ++listed;
    std::printf("language %s\n", tool::Printable(sp.language).c_str());
    for (const hii::StringEntry &e : sp.strings) {
      std::printf("  %u ", e.id);
      PrintText(e.text);
      if (e.fontId != hii::kNoFont) std::printf(" font=%d", e.fontId);
      std::putchar('\n');
    }
  }
  // With a failure status the cause has already been printed, so this message is kept for input
  // that had no string package at all.
  if (listed == 0 && status == 0) return tool::Error(inPath + ": holds no string package");
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  tool::Args args;
  int status;
  // When parsing returns false, the exit status is already decided and no command runs.
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  if (args.positional.empty()) return tool::Usage("compile or list? (see hii-strings --help)");
  if (args.positional[0] == "compile") return Compile(args);
  if (args.positional[0] == "list") return List(args);
  return tool::Usage("unknown command " + args.positional[0] + " (see hii-strings --help)");
}
