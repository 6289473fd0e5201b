// Debug text of the network client: formatted ASCII through the status-code
// protocol, where a firmware engineer reads why a link did not come up.
#pragma once

#include <type_traits>

#include "uefi/uefi.h"

// Longest text one report carries, terminator included.
constexpr UINTN NET_DEBUG_BUFFER_SIZE = 2008;

// Formats `format` (the engine formatter's conversions: %a, %d, %x, %r, ...;
// every argument one 64-bit slot) and reports it as debug output. Text
// longer than the buffer is cut and ends "... DEBUG BUFFER OVERFLOW!!!".
VOID NetDebugPrintRaw(const CHAR8 *format, ...);

template <typename T>
inline UINT64 NetDebugArgument(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<UINT64>(value);
  else
    return static_cast<UINT64>(value);
}

// NetDebugPrintRaw with each argument widened to the 64-bit slot it takes.
template <typename... Arguments>
inline VOID NetDebugPrint(const CHAR8 *format, Arguments... arguments) {
  NetDebugPrintRaw(format, NetDebugArgument(arguments)...);
}

// Reports up to `count` bytes as lines of hexadecimal pairs.
VOID NetDebugDump(const UINT8 *bytes, UINTN count);
