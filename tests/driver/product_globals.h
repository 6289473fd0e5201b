// The product libraries' writable globals, found by name in the running
// test program, and snapshots of their bytes: a driver that was started and
// unloaded again must leave every one as a freshly loaded image has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProductGlobal {
  std::string name;  // demangled, with its source file for file-local ones
  uintptr_t address;
  size_t size;
};

// The globals that `symbolList` (nm -P -A --defined-only over the product
// libraries) names, located in this program's symbol table; empty with the
// reason in *error when either cannot be read.
std::vector<ProductGlobal> FindProductGlobals(const std::string &symbolList, std::string *error);

class GlobalsSnapshot {
 public:
  explicit GlobalsSnapshot(const std::vector<ProductGlobal> &globals);
  // One line per global whose bytes differ from `earlier`'s.
  std::vector<std::string> ChangedSince(const GlobalsSnapshot &earlier) const;

 private:
  const std::vector<ProductGlobal> *globals_;
  std::vector<std::vector<uint8_t>> bytes_;
};
