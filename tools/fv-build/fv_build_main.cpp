// fv-build file OUT.ffs ...: a firmware file from a PE32 image and its
// sections. fv-build add IMAGE OUT FILE.ffs...: a firmware image with the
// files added to its DXE volume (see README.md).
#include <cstdio>
#include <string>
#include <vector>

#include "common/host_file.h"
#include "common/tool_main.h"
#include "ffs_file.h"
#include "image_insert.h"

namespace {

// Builds a firmware file from its parts, or adds finished firmware files to an image, as the first
// positional argument chooses. Each command checks its arguments, reads its inputs into memory,
// has the fvbuild functions do the layout, and writes the output as its last file operation, so an
// earlier error leaves before the write. The files that the first command writes are of the kind
// the second one takes.
const tool::Spec kTool = {
    "fv-build",
    "usage: fv-build file OUT.ffs --guid GUID --type driver|application --pe32 IMAGE.efi\n"
    "                [--name NAME] [--depex GUID]... [--freeform GUID:FILE]...\n"
    "       fv-build add IMAGE OUT FILE.ffs...\n"
    "\n"
    "file: writes a firmware file named GUID holding the PE32 image, a user-interface\n"
    "section with NAME, a DXE dependency section that holds once every --depex protocol\n"
    "is installed, and a free-form section for each --freeform (sub-type GUID, then the\n"
    "bytes of FILE), in that order.\n"
    "add: writes a copy of the firmware image IMAGE with the files added to the volume\n"
    "that holds the DXE core; when that volume is LZMA-compressed inside another, the\n"
    "section is encoded again and the file and volume around it rebuilt. Prints what\n"
    "changed.\n"
    "  -h, --help   this text\n"
    "  --version    the project's version\n",
    {{"--guid", true}, {"--type", true}, {"--pe32", true}, {"--name", true}, {"--depex", true}, {"--freeform", true}},
};

// Bytes above 0x7E are refused whether char is signed or not: as negative values they fall below
// 0x20. An empty text passes, so BuildFile tests for that itself.
bool PrintableAscii(const std::string &text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The command word is itself a positional argument, so "file OUT.ffs" counts as two and the output
// is at index 1.
int BuildFile(const tool::Args &args) {
  if (args.positional.size() != 2) return tool::Usage("file takes one output (see fv-build --help)");
  const std::string &outPath = args.positional[1];
  const std::string *guidText = args.Value("--guid");
  const std::string *typeText = args.Value("--type");
  const std::string *pe32Path = args.Value("--pe32");
  if (guidText == nullptr || typeText == nullptr || pe32Path == nullptr)
    return tool::Usage("file needs --guid, --type and --pe32 (see fv-build --help)");
  EFI_GUID name;
  if (!fvbuild::ParseGuid(*guidText, &name)) return tool::Usage("bad GUID " + *guidText);
  EFI_FV_FILETYPE type;
  if (*typeText == "driver") {
    type = EFI_FV_FILETYPE_DRIVER;
  } else if (*typeText == "application") {
    type = EFI_FV_FILETYPE_APPLICATION;
  } else {
    return tool::Usage("--type is driver or application, not " + *typeText);
  }
  std::vector<EFI_GUID> depex;
  for (const std::string &text : args.Values("--depex")) {
    EFI_GUID guid;
    if (!fvbuild::ParseGuid(text, &guid)) return tool::Usage("bad --depex GUID " + text);
    depex.push_back(guid);
  }
  // Only a driver gets a dependency section below, so for an application these GUIDs would be
  // dropped without a word; the combination is refused instead.
  if (!depex.empty() && type != EFI_FV_FILETYPE_DRIVER) return tool::Usage("--depex is for drivers only");

  std::string error;
  // A refused output path ends the run before an input is read.
  if (!host_file::CheckOutput(outPath, &error)) return tool::Error(error);
  std::vector<uint8_t> image;
  if (!host_file::ReadFile(*pe32Path, &image, &error)) return tool::Error(error);
  // "MZ", then the PE header the DOS header points to.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return tool::Error(*pe32Path + ": not a PE32 image");
  // The order of the pushes is the order of the sections in the file, and it is the one the help
  // text promises: image, name, dependency, free-form data.
  std::vector<fvbuild::Bytes> sections = {fvbuild::MakeSection(EFI_SECTION_PE32, image)};
  if (const std::string *ui = args.Value("--name")) {
    if (ui->empty() || !PrintableAscii(*ui)) return tool::Usage("--name must be printable ASCII text");
    sections.push_back(fvbuild::MakeUiSection(*ui));
  }
  // A driver gets this section even without --depex; the empty list then makes an expression that
  // always holds.
  if (type == EFI_FV_FILETYPE_DRIVER) sections.push_back(fvbuild::MakeDxeDepexSection(depex));
  for (const std::string &text : args.Values("--freeform")) {
    // The split is at the first colon. A GUID has none, so a path that contains colons still
    // reaches ReadFile whole.
    size_t colon = text.find(':');
    EFI_GUID subtype;
    if (colon == std::string::npos || !fvbuild::ParseGuid(text.substr(0, colon), &subtype))
      return tool::Usage("--freeform takes GUID:FILE, not " + text);
    std::vector<uint8_t> data;
    if (!host_file::ReadFile(text.substr(colon + 1), &data, &error)) return tool::Error(error);
    sections.push_back(fvbuild::MakeFreeformSection(subtype, data));
  }
  // JoinSections puts each section at a 4-byte offset within the stream. Both file headers, 24 and
  // 32 bytes long, are multiples of 4, so the alignment also holds from the start of the file.
  fvbuild::Bytes file = fvbuild::MakeFfsFile(name, type, fvbuild::JoinSections(sections));
  if (!host_file::WriteFile(outPath, file.data(), file.size(), &error)) return tool::Error(error);
  return 0;
}

// Leaves all checks of the files' contents to InsertFiles and writes the output only after it
// succeeds, since on failure its buffer may hold a half-changed image.
int AddFiles(const tool::Args &args) {
  // Four are the command word, the image, the output and at least one file.
  if (args.positional.size() < 4) return tool::Usage("add takes an image, an output and files (see fv-build --help)");
  // Both commands share one option table, so the parser also lets the options of "file" through
  // here.
  if (args.options.size() != 0) return tool::Usage("add takes no options");
  const std::string &imagePath = args.positional[1];
  const std::string &outPath = args.positional[2];
  std::string error;
  if (!host_file::CheckOutput(outPath, &error)) return tool::Error(error);
  std::vector<uint8_t> image;
  if (!host_file::ReadFile(imagePath, &image, &error)) return tool::Error(error);
  std::vector<std::vector<uint8_t>> files;
  for (size_t i = 3; i < args.positional.size(); ++i) {
    // The empty element is added first so that ReadFile can fill it in place; files keep the order
    // of the command line, which is also their order in the volume.
    files.emplace_back();
    if (!host_file::ReadFile(args.positional[i], &files.back(), &error)) return tool::Error(error);
  }
  std::vector<uint8_t> out;
  fvbuild::InsertReport report;
  if (!fvbuild::InsertFiles(image, files, &out, &report, &error)) return tool::Error(imagePath + ": " + error);
  if (!host_file::WriteFile(outPath, out.data(), out.size(), &error)) return tool::Error(error);
  printf("%s: %zu files added to volume %s, 0x%zx of 0x%zx free bytes left\n", tool::Printable(outPath).c_str(),
         files.size(), report.volume.c_str(), report.freeAfter, report.freeBefore);
  // The encoded sizes and the outer volume's free space are filled in only for a volume inside an
  // LZMA section.
  if (report.compressed) {
    printf("%s: LZMA section 0x%zx -> 0x%zx bytes, 0x%zx bytes free in the volume around it\n",
           tool::Printable(outPath).c_str(), report.encodedBefore, report.encodedAfter, report.outerFreeAfter);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  tool::Args args;
  int status;
  if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
  if (args.positional.empty()) return tool::Usage("needs a command, file or add (see fv-build --help)");
  if (args.positional[0] == "file") return BuildFile(args);
  if (args.positional[0] == "add") return AddFiles(args);
  return tool::Usage("unknown command " + args.positional[0] + " (file or add)");
}
