// Product globals by name: the list the build made from the product
// libraries, matched against this program's ELF symbol table (file-local
// symbols by their source file, whose FILE symbol precedes them).
#include "product_globals.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace {

// The buffer comes from malloc inside __cxa_demangle, hence the free. A name it cannot demangle,
// such as a plain C symbol, gives a nonzero status and is returned unchanged.
std::string Demangle(const std::string &name) {
  int status = 0;
  char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string result = status == 0 && text != nullptr ? text : name;
  free(text);
  return result;
}

// "lib.a[file.cpp.o]: NAME TYPE VALUE SIZE" lines of writable data.
struct SymbolList {
  std::set<std::string> globals;                          // by name
  std::set<std::pair<std::string, std::string>> locals;  // by (source file, name)
};

bool ReadSymbolList(const std::string &path, SymbolList *list, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot read the product symbol list";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    size_t open = line.find('['), close = line.find("]: ");
    if (open == std::string::npos || close == std::string::npos) continue;
    // For "lib.a[hooks.cpp.o]: gTable B 0 40" this takes "hooks.cpp.o", and the next line cuts it
    // to "hooks.cpp". It has to equal the text of the ELF FILE symbol, because locals are looked
    // up by that pair.
    std::string member = line.substr(open + 1, close - open - 1);
    if (member.size() > 2 && member.compare(member.size() - 2, 2, ".o") == 0) member.resize(member.size() - 2);
    std::istringstream words(line.substr(close + 3));
    std::string name, type;
    if (!(words >> name >> type) || type.size() != 1) continue;
    // Guard variables of function statics flip once and stay: their object
    // keeps its value as a loaded image would.
    if (name.compare(0, 4, "_ZGV") == 0) continue;
    char kind = type[0];
    // nm writes external symbols in upper case and file-local ones in lower case; B is
    // zero-initialized data and D initialized data. Code (T) and read-only data (R) match neither
    // test and are dropped.
    if (kind == 'B' || kind == 'D') list->globals.insert(name);
    if (kind == 'b' || kind == 'd') list->locals.insert({member, name});
  }
  return true;
}

int FindMainBias(struct dl_phdr_info *info, size_t, void *data) {
  *static_cast<uintptr_t *>(data) = info->dlpi_addr;
  // Any nonzero return ends dl_iterate_phdr, so the shared libraries that follow cannot overwrite
  // the bias.
  return 1;  // the first object is the program itself
}

}  // namespace

std::vector<ProductGlobal> FindProductGlobals(const std::string &symbolList, std::string *error) {
  std::vector<ProductGlobal> found;
  SymbolList list;
  if (!ReadSymbolList(symbolList, &list, error)) return found;
  std::ifstream in("/proc/self/exe", std::ios::binary);
  // The program is read from disk because the full symbol table is not part of what the loader
  // maps into memory.
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr) || memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
    *error = "this program is not an ELF file";
    return found;
  }
  const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.data());
  if (header->e_shoff == 0 || header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > image.size()) {
    *error = "this program has no section table";
    return found;
  }
  const auto *sections = reinterpret_cast<const Elf64_Shdr *>(image.data() + header->e_shoff);
  uintptr_t bias = 0;
  // Symbol values are link-time addresses; a position-independent program is loaded at an offset.
  // With bias 0x5000 and value 0x4010 the global is at 0x9010.
  dl_iterate_phdr(FindMainBias, &bias);
  for (unsigned s = 0; s < header->e_shnum; s++) {
    // For a symbol table, sh_link is the index of the string section that holds its names.
    if (sections[s].sh_type != SHT_SYMTAB || sections[s].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr &strings = sections[sections[s].sh_link];
    if (sections[s].sh_offset + sections[s].sh_size > image.size() ||
        strings.sh_offset + strings.sh_size > image.size()) {
      break;
    }
    const auto *symbols = reinterpret_cast<const Elf64_Sym *>(image.data() + sections[s].sh_offset);
    size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
    const char *names = image.data() + strings.sh_offset;
    // Carries the latest FILE symbol along, so the symbols must be walked in table order for
    // locals to get the right source file.
    std::string file;
    for (size_t i = 0; i < count; i++) {
      const Elf64_Sym &symbol = symbols[i];
      if (symbol.st_name >= strings.sh_size) continue;
      std::string name = names + symbol.st_name;
      if (ELF64_ST_TYPE(symbol.st_info) == STT_FILE) {
        file = name;
        continue;
      }
      // Keeps sized data objects defined in a writable section. Reserved section indexes such as
      // SHN_ABS fail the e_shnum bound, which also protects the sections lookup after it.
      if (ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT || symbol.st_size == 0 || symbol.st_shndx == SHN_UNDEF ||
          symbol.st_shndx >= header->e_shnum || (sections[symbol.st_shndx].sh_flags & SHF_WRITE) == 0) {
        continue;
      }
      bool local = ELF64_ST_BIND(symbol.st_info) == STB_LOCAL;
      // Locals need file and name together, since two source files may each have a static of the
      // same name.
      if (local ? list.locals.count({file, name}) == 0 : list.globals.count(name) == 0) continue;
      found.push_back({Demangle(name) + (local ? " (" + file + ")" : ""), bias + symbol.st_value, symbol.st_size});
    }
  }
  if (found.empty()) *error = "none of the product's globals is in this program's symbol table";
  return found;
}

namespace {

// The globals may sit between the sanitizer's red zones: read them byte by
// byte, outside its checks.
__attribute__((no_sanitize("address"))) void CopyBytes(uintptr_t address, size_t size, std::vector<uint8_t> *into) {
  into->resize(size);
  // The volatile reads keep the compiler from turning the loop into a memcpy call, which the
  // sanitizer would intercept and check.
  const volatile uint8_t *from = reinterpret_cast<const volatile uint8_t *>(address);
  for (size_t i = 0; i < size; i++) (*into)[i] = from[i];
}

std::string Hex(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // Shows at most 24 bytes as 48 digits; longer data ends in "...".
  for (size_t i = 0; i < bytes.size() && i < 24; i++) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  if (bytes.size() > 24) text += "...";
  return text;
}

}  // namespace

// Copies the bytes now but keeps only a pointer to the list, which must outlive the snapshot
// unchanged because ChangedSince takes the names from it.
GlobalsSnapshot::GlobalsSnapshot(const std::vector<ProductGlobal> &globals) : globals_(&globals) {
  bytes_.resize(globals.size());
  for (size_t i = 0; i < globals.size(); i++) CopyBytes(globals[i].address, globals[i].size, &bytes_[i]);
}

// Entries are paired by index, so both snapshots must come from the same list; that also makes
// each pair equal in length, which the byte search relies on.
std::vector<std::string> GlobalsSnapshot::ChangedSince(const GlobalsSnapshot &earlier) const {
  std::vector<std::string> changed;
  for (size_t i = 0; i < bytes_.size() && i < earlier.bytes_.size(); i++) {
    if (bytes_[i] == earlier.bytes_[i]) continue;
    // Show where the bytes first differ, so a large table's change is seen.
    size_t at = 0;
    while (at < bytes_[i].size() && bytes_[i][at] == earlier.bytes_[i][at]) at++;
    // Starts up to 8 bytes early for context: a first difference at byte 20 prints from byte 12,
    // one at byte 3 from byte 0.
    size_t from = at >= 8 ? at - 8 : 0;
    std::vector<uint8_t> was(earlier.bytes_[i].begin() + from, earlier.bytes_[i].end());
    std::vector<uint8_t> now(bytes_[i].begin() + from, bytes_[i].end());
    changed.push_back((*globals_)[i].name + " at byte " + std::to_string(at) + ": " + Hex(was) + " -> " + Hex(now));
  }
  return changed;
}
