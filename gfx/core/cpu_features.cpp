#include "cpu_features.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace gfx {

namespace {

// Leaf 1: OSXSAVE and AVX; XCR0: XMM and YMM state; leaf 7: AVX2.
bool DetectAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if ((ecx & (1u << 27)) == 0 || (ecx & (1u << 28)) == 0) return false;
  uint32_t xcr0Low, xcr0High;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & (1u << 5)) != 0;
#else
  return false;
#endif
}

}  // namespace

// Asked on first use; a plain flag, so no guard code from a C++ runtime.
bool CpuHasAvx2() {
  static int8_t known = -1;
  if (known < 0) known = DetectAvx2() ? 1 : 0;
  return known == 1;
}

}  // namespace gfx
