// ifr-asm: assembles IFR source into an HII package list and disassembles
// package lists or bare forms packages back into source.
#include <cstdio>
#include <string>
#include <vector>

#include "common/host_file.h"
#include "common/tool_main.h"
#include "ifr_asm.h"
#include "ifr_line.h"
#include "uefi/hii/hii_package.h"

namespace {

// Runs the tool's two commands. main parses the arguments against this description and picks Asm
// or Disasm by the first positional argument, which stays in the list, so file names start at
// index 1. Asm collects the GUID, include directories and extra packages in AsmOptions before it
// assembles; Disasm needs only the input bytes. Both convert completely in memory and write the
// result as their last step, so a failed conversion writes no output.
const tool::Spec kTool = {
    "ifr-asm",
    "usage: ifr-asm asm IN.ifr OUT.hpk [--guid GUID] [--strings STRINGS.hpk]... [-I DIR]...\n"
    "       ifr-asm disasm IN.hpk|IN.bin [OUT.ifr]\n"
    "\n"
    "asm assembles IFR source text into an HII package list; disasm turns a package list\n"
    "or one forms package back into source (to standard output without OUT.ifr).\n"
    "  --guid GUID        package-list GUID (else the source's, else the first form set's)\n"
    "  --strings FILE     add the packages of another package list, e.g. hii-strings output\n"
    "  -I DIR             look for `strings` headers in DIR too\n"
    "  -h, --help         this text\n"
    "  --version          the project's version\n",
    {{"--guid", true}, {"--strings", true}, {"-I", true}},
};

// Adds every package of a package list (or one bare package) except the
// end package to the options.
bool AddStringPackages(const std::string &path, ifr::AsmOptions *options) {
  std::vector<uint8_t> data;
  std::string error;
  if (!host_file::ReadFile(path, &data, &error)) {
    // The status that tool::Error returns is dropped here, because this function reports only
    // success or failure. The caller must not print a second message.
    tool::Error(error);
    return false;
  }
  // Filled by the split but not passed on: an added list gives its packages, never its GUID.
  EFI_GUID guid;
  std::vector<std::vector<uint8_t>> packages;
  if (!ifr::SplitPackageList(data.data(), data.size(), &guid, &packages, &error)) {
    tool::Error(path + ": " + error);
    return false;
  }
  for (auto &p : packages) {
    // A package header is a 24-bit length followed by the type byte, hence index 3. The packages
    // belong to this function, so their bytes can be moved out.
    if (p[3] != EFI_HII_PACKAGE_END) options->extraPackages.push_back(std::move(p));
  }
  return true;
}

int Asm(const tool::Args &args) {
  // Three counts the command word itself along with the two paths.
  if (args.positional.size() != 3) return tool::Usage("asm takes IN.ifr and OUT.hpk (see ifr-asm --help)");
  const std::string &inPath = args.positional[1];
  const std::string &outPath = args.positional[2];
  ifr::AsmOptions options;
  std::string error;
  // Checked before any input is read, so a bad output path is reported ahead of the real work.
  if (!host_file::CheckOutput(outPath, &error)) return tool::Error(error);
  if (const std::string *guid = args.Value("--guid")) {
    // A fresh symbol table holds just the well-known form-set GUIDs, so --guid accepts those names
    // but not names the source defines.
    ifr::Symbols symbols;
    if (!ifr::ParseGuid(*guid, symbols, &options.listGuid)) return tool::Usage("bad GUID " + *guid);
    options.hasListGuid = true;
  }
  options.includeDirs = args.Values("-I");
  for (const std::string &strings : args.Values("--strings")) {
    if (!AddStringPackages(strings, &options)) return tool::kExitFailure;
  }
  std::string source;
  if (!host_file::ReadText(inPath, &source, &error)) return tool::Error(error);
  // The directory of the source becomes the base directory: "boards/a.ifr" gives "boards", and a
  // plain "a.ifr" gives ".".
  size_t slash = inPath.rfind('/');
  options.baseDir = slash == std::string::npos ? "." : inPath.substr(0, slash);
  std::vector<uint8_t> out;
  if (!ifr::Assemble(source, options, &out, &error)) return tool::Error(inPath + ": " + error);
  if (!host_file::WriteFile(outPath, out.data(), out.size(), &error)) return tool::Error(error);
  return 0;
}

int Disasm(const tool::Args &args) {
  if (args.positional.size() != 2 && args.positional.size() != 3)
    return tool::Usage("disasm takes IN.hpk and an optional OUT.ifr (see ifr-asm --help)");
  // Both commands share one option list, so the parser accepts these here as well and they have to
  // be refused by hand.
  if (args.Has("--guid") || args.Has("--strings") || args.Has("-I"))
    return tool::Usage("disasm takes no --guid, --strings or -I");
  const std::string &inPath = args.positional[1];
  std::string error;
  if (args.positional.size() == 3 && !host_file::CheckOutput(args.positional[2], &error)) return tool::Error(error);
  std::vector<uint8_t> data;
  if (!host_file::ReadFile(inPath, &data, &error)) return tool::Error(error);
  std::string text;
  if (!ifr::Disassemble(data.data(), data.size(), &text, &error)) return tool::Error(inPath + ": " + error);
  // For standard output the flush is checked as well as the count, since buffered text may fail to
  // reach its target only when it is flushed.
  if (args.positional.size() == 3) {
    if (!host_file::WriteFile(args.positional[2], text.data(), text.size(), &error)) return tool::Error(error);
  } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return tool::Error("cannot write to standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  tool::Args args;
  int status;
  // On false the run is over, and the exit status is the one ParseArgs has stored.
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  // Must come before the comparisons below, which read the first positional argument.
  if (args.positional.empty()) return tool::Usage("asm or disasm? (see ifr-asm --help)");
  if (args.positional[0] == "asm") return Asm(args);
  if (args.positional[0] == "disasm") return Disasm(args);
  return tool::Usage("unknown command " + args.positional[0] + " (see ifr-asm --help)");
}
