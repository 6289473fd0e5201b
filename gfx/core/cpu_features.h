// Instruction sets beyond the SSE2 baseline that the processor running the
// layer offers, asked once of CPUID. The graphics layer stands in for a
// compiled library, so it asks the processor it runs on, not the board's
// simulated register file.
#pragma once

namespace gfx {

// AVX2 with the YMM state enabled by the operating system or firmware.
bool CpuHasAvx2();

}  // namespace gfx
