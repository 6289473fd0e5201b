// A 128-byte EDID 1.4 base block for the host's display.
#pragma once

#include <array>
#include <cstdint>

namespace host_console {

// Builds the block of a display whose preferred (first detailed) timing is
// width x height at 60 Hz; the checksum byte makes the block sum to 0.
std::array<uint8_t, 128> BuildEdid(uint32_t width, uint32_t height);

}  // namespace host_console
