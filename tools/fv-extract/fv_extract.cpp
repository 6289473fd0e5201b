// The fv-extract run over a whole image: read, find, name and write.
#include "fv_extract.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "hii_finder.h"

namespace fv {
namespace {

// Reads the whole file; false with *why set when it cannot be read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot open";
    return false;
  }
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *why = "read error";
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::filesystem::path &path, const std::vector<uint8_t> &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return !out.fail();
}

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
  if (!ReadWholeFile(imagePath, &data, &why)) {
    fprintf(err, "fv-extract: %s: %s\n", imagePath.c_str(), why.c_str());
    return kExitInputError;
  }
  Image image;
  FvError error;
  if (!ReadFlashImage(data.data(), data.size(), limits, &image, &error)) {
    fprintf(err, "fv-extract: %s: %s\n", imagePath.c_str(), error.Message().c_str());
    return kExitInputError;
  }
  if (image.undecodedSections > 0)
    fprintf(err, "fv-extract: %s: %zu guided sections of unknown encoding were not read\n", imagePath.c_str(),
            image.undecodedSections);

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    fprintf(err, "fv-extract: %s: %s\n", outDir.c_str(), ec.message().c_str());
    return kExitInputError;
  }
  std::set<std::string> used;
  int status = kExitSuccess;
  ForEachFile(image.volumes, [&](const File &file) {
    DriverHii hii;
    if (status != kExitSuccess || !FindFileHii(file, &hii)) return;
    std::string display = FileUiName(file);
    std::string name = SafeFileName(display);
    if (name.empty()) name = GuidToString(file.name);
    if (!used.insert(name).second) {
      name += "-" + GuidToString(file.name);
      used.insert(name);
    }
    std::filesystem::path path = std::filesystem::path(outDir) / (name + ".hpk");
    if (!WriteWholeFile(path, hii.packageList)) {
      fprintf(err, "fv-extract: %s: cannot write\n", path.c_str());
      status = kExitInputError;
      return;
    }
    fprintf(out, "%s: forms %u, strings %u\n", name.c_str(), hii.forms, hii.strings);
  });
  return status;
}

}  // namespace fv
