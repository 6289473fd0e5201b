// Fuzzes the disassembler: any bytes, as op-codes and as a package list, must
// disassemble without a fault into text that assembles back to them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ifr_asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bool balanced = true;
  std::string lines = ifr::DisassembleOpcodes(data, size, &balanced);
  std::string text = std::string(balanced ? "forms\n" : "forms unbalanced\n") + lines + "endforms\nnoend\n";
  std::vector<uint8_t> list;
  std::string error;
  if (!ifr::Assemble(text, {}, &list, &error)) std::abort();
  if (list.size() != 20 + 4 + size || std::memcmp(list.data() + 24, data, size) != 0) std::abort();

  std::string whole;
  if (ifr::Disassemble(data, size, &whole, &error)) {
    if (!ifr::Assemble(whole, {}, &list, &error)) std::abort();
    // A list may be followed by bytes its length leaves out; a bare forms
    // package comes back inside a list.
    bool bare = list.size() == size + 24 && std::memcmp(list.data() + 20, data, size) == 0;
    if (!bare && (list.size() > size || std::memcmp(list.data(), data, list.size()) != 0)) std::abort();
  }
  return 0;
}
