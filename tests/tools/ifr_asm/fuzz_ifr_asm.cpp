// Fuzzes the assembler: any text must assemble or be refused with a
// message, without a fault; what assembles disassembles to text that
// assembles back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ifr_asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  ifr::AsmOptions options;
  // Relative string headers are looked for where there are none.
  options.baseDir = "/nonexistent-fuzz-folder";
  std::vector<uint8_t> list;
  std::string error;
  if (!ifr::Assemble(text, options, &list, &error)) {
    if (error.empty()) abort();
    return 0;
  }
  std::string again;
  if (!ifr::Disassemble(list.data(), list.size(), &again, &error)) abort();
  std::vector<uint8_t> back;
  if (!ifr::Assemble(again, {}, &back, &error) || back != list) abort();
  return 0;
}
