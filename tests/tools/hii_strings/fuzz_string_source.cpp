// Fuzzes the string-source compiler: any text must compile or be refused
// with a message, without a fault; every package compiled reads back with
// each string's en-US text (or its own language's) under its id.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "string_compiler.h"
#include "string_package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  hii::StringSource source;
  std::string error;
  if (!hii::ParseStringSource(std::string(reinterpret_cast<const char *>(data), size), &source, &error)) {
    if (error.empty()) abort();
    return 0;
  }
  std::vector<std::vector<uint8_t>> packages = hii::CompileStrings(source);
  for (const std::vector<uint8_t> &p : packages) {
    hii::StringPackage read;
    if (EFI_ERROR(hii::ReadStringPackage(p.data(), p.size(), &read))) abort();
    std::map<EFI_STRING_ID, std::u16string> byId;
    for (const hii::StringEntry &e : read.strings) byId[e.id] = e.text;
    for (const hii::StringDef &d : source.strings) {
      auto own = d.texts.find(read.language);
      const std::u16string &want = own != d.texts.end() ? own->second : d.texts.at("en-US");
      auto got = byId.find(d.id);
      if (got == byId.end() || got->second != want) abort();
    }
  }
  hii::GenerateHeader(source, "fuzz.str");
  return 0;
}
