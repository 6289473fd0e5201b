// The fv-extract run over a whole image: read, find, name and write.
#include "fv_extract.h"

#include <set>
#include <vector>

#include "common/host_file.h"
#include "common/tool_main.h"
#include "hii_finder.h"

namespace fv {
namespace {

// One message line, its outside text (paths, names) made printable.
void Say(FILE *err, const std::string &text) { fprintf(err, "fv-extract: %s\n", tool::Printable(text).c_str()); }

}  // namespace

std::string SafeFileName(const std::string &name) {
  std::string safe;
  for (char c : name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || (c == '.' && !safe.empty());
    safe += keep ? c : '_';
  }
  return safe;
}

// Drivers are named by their user-interface section, else by file GUID; a
// name already used in this run gets the file GUID added so that no list
// overwrites another.
int ExtractDrivers(const std::string &imagePath, const std::string &outDir, const Limits &limits, FILE *out,
                   FILE *err) {
  std::vector<uint8_t> data;
  std::string why;
  if (!host_file::ReadFile(imagePath, &data, &why)) {
    Say(err, why);
    return kExitInputError;
  }
  Image image;
  FvError error;
  if (!ReadFlashImage(data.data(), data.size(), limits, &image, &error)) {
    Say(err, imagePath + ": " + error.Message());
    return kExitInputError;
  }
  if (image.undecodedSections > 0)
    Say(err, imagePath + ": " + std::to_string(image.undecodedSections) +
                  " guided sections of unknown encoding were not read");

  // Every list is gathered first and written together, so that a failed
  // run leaves no part of its output behind.
  std::set<std::string> used;
  host_file::OutputSet outputs;
  std::string report;
  ForEachFile(image.volumes, [&](const File &file) {
    DriverHii hii;
    if (!FindFileHii(file, &hii)) return;
    std::string display = FileUiName(file);
    std::string name = SafeFileName(display);
    if (name.empty()) name = GuidToString(file.name);
    if (!used.insert(name).second) {
      name += "-" + GuidToString(file.name);
      used.insert(name);
    }
    outputs.Add(outDir + "/" + name + ".hpk", hii.packageList);
    report += name + ": forms " + std::to_string(hii.forms) + ", strings " + std::to_string(hii.strings) + "\n";
  });
  if (outputs.size() == 0) {
    Say(err, imagePath + ": the image holds no HII packages");
    return kExitInputError;
  }
  if (!host_file::MakeFolders(outDir, &why) || !outputs.Commit(&why)) {
    Say(err, why);
    return kExitInputError;
  }
  fputs(report.c_str(), out);
  return kExitSuccess;
}

}  // namespace fv
