// The compiler puts a pointer to each translation unit's initialiser into
// .CRT$XCU; the linker orders the .CRT$XC* sections by name, so the markers
// in .CRT$XCA and .CRT$XCZ enclose them all. Padding between them is zero.
#include "global_constructors.h"

#include <cstdint>

namespace {

using Initializer = void (*)();

__attribute__((section(".CRT$XCA"), used)) const Initializer kFirst = nullptr;
__attribute__((section(".CRT$XCZ"), used)) const Initializer kLast = nullptr;

}  // namespace

void RunGlobalConstructors() {
  // Compared as addresses: the markers are different objects to the compiler.
  uintptr_t at = reinterpret_cast<uintptr_t>(&kFirst) + sizeof(Initializer);
  uintptr_t end = reinterpret_cast<uintptr_t>(&kLast);
  __asm__("" : "+r"(at), "+r"(end));
  for (; at < end; at += sizeof(Initializer)) {
    Initializer initializer = *reinterpret_cast<const Initializer *>(at);
    if (initializer != nullptr) initializer();
  }
}
