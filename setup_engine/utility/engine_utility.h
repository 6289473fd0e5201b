// The engine's small library over the boot and runtime services: pool
// buffers, UCS-2 and ASCII strings, device paths, variables, events, status
// codes, the hexadecimal encodings of HII configuration strings and a UCS-2
// formatter. Buffers these functions return are pool buffers that the caller
// frees with FreePoolAndClear.
#pragma once

#include <cstdarg>
#include <type_traits>

#include "uefi/pi_hob.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/status_code.h"
#include "uefi/uefi.h"

// ---- Memory (engine_memory.cpp) ----

// Boot-services-data pool buffer of `size` bytes, not cleared; null on failure.
VOID *AllocBootPool(UINTN size);
// Boot-services-data pool buffer of `size` zero bytes; null on failure.
VOID *AllocZeroedPool(UINTN size);
// Frees the pool buffer that *address holds and sets *address to null.
// Nothing happens for a null address or a null pointer. Returns FreePool's
// status, EFI_SUCCESS when nothing was freed.
EFI_STATUS FreePoolAndClear(VOID **address);
template <typename T>
inline EFI_STATUS FreePoolAndClear(T **address) {
  return FreePoolAndClear(reinterpret_cast<VOID **>(const_cast<std::remove_cv_t<T> **>(address)));
}
// Zeroes the characters of the string *address holds (a password), frees it
// and sets *address to null; a null address or string is left alone.
VOID ZeroFreeString(CHAR16 **address);
// Zeroes `size` bytes of the buffer *address holds (a password or a value
// that may be one), frees it and sets *address to null.
VOID ZeroFreeBuffer(VOID **address, UINTN size);
template <typename T>
inline VOID ZeroFreeBuffer(T **address, UINTN size) {
  ZeroFreeBuffer(reinterpret_cast<VOID **>(address), size);
}
// Zeroed buffer of `newSize` bytes holding the first min(oldSize, newSize)
// bytes of `old`, which is then freed. On failure null is returned and `old`
// stays valid.
VOID *ReallocBuffer(VOID *old, UINTN oldSize, UINTN newSize);
// 0 when the `length` bytes at a and b are equal, else the difference of the
// first unequal bytes taken as signed bytes (a minus b).
INTN CompareBytes(const VOID *a, const VOID *b, UINTN length);

// ---- Strings (engine_strings.cpp) ----

// Appends `source` to the end of `destination`, which must have room.
VOID AppendString(CHAR16 *destination, const CHAR16 *source);
// Characters before the terminating zero of a UCS-2 string; 0 for null.
UINTN StringLength(const CHAR16 *text);
// Compares at most `count` characters: 0 when they agree that far or both
// end, else the difference of the first unequal characters.
INTN CompareStringsN(const CHAR16 *a, const CHAR16 *b, UINTN count);
// First position of `pattern` in `string`; an empty pattern matches at the
// start; null when absent.
CHAR16 *FindSubString(const CHAR16 *string, const CHAR16 *pattern);
// Pool copy of a UCS-2 string; null for null or on failure.
CHAR16 *DuplicateString(const CHAR16 *string);
// Pool copy of an ASCII string; null for null or on failure.
CHAR8 *AsciiStrDup(const CHAR8 *string);
// Pool UCS-2 copy of an ASCII string, each byte widened; null on failure.
CHAR16 *AsciiToUnicodeDup(const CHAR8 *string);
// Pool ASCII copy holding the low byte of each character; null on failure.
CHAR8 *UnicodeToAsciiDup(const CHAR16 *string);
// Reads an optionally signed decimal number after spaces and tabs and stores
// the position of the first character after the digits in *end (when end is
// not null). Overflow saturates at 0x7FFFFFFF or 0x80000000.
INT32 ParseDecimal(const CHAR16 *text, const CHAR16 **end);
// Writes the digits of `value` in `base` (2 to 16) least significant first,
// with lower-case letters, then '-' for a negative decimal. A 32-bit value is
// sign-extended first; other bases print negative values unsigned. Returns
// the last character written; null for an unsupported base. Nothing else is
// written: the buffer needs 64 characters for base 2, 20 for base 10.
CHAR16 *ValueToDigits(INT64 value, CHAR16 *buffer, UINTN base, BOOLEAN is64Bit);

// ---- Device paths (engine_device_path.cpp) ----

// Bytes of `path` up to and including its end node; 0 for null. A node of
// type 0 or with a length below the node header ends the walk, and the size
// so far (without end node) is returned.
UINTN MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL *path);
// Pool copy of `path`, always ended by an end node; null for null.
EFI_DEVICE_PATH_PROTOCOL *CloneDevicePath(const EFI_DEVICE_PATH_PROTOCOL *path);
// `first` without its end node followed by `second`; with one missing a copy
// of the other, with both missing a lone end node.
EFI_DEVICE_PATH_PROTOCOL *JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *first,
                                          const EFI_DEVICE_PATH_PROTOCOL *second);
// `path` without its end node, then `node`, then an end node. A null node
// gives a copy of the path (a lone end node when the path is null too).
EFI_DEVICE_PATH_PROTOCOL *AddDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *path,
                                            const EFI_DEVICE_PATH_PROTOCOL *node);
// A media file-path node holding `fileName` and an end node, after the
// device path of `handle` when a handle with one is given. Null on failure
// or when the name does not fit a node.
EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath(EFI_HANDLE handle, const CHAR16 *fileName);

// ---- Variables (engine_variables.cpp) ----

// Reads a variable into a new zeroed pool buffer (two zero bytes past the
// data) and stores its size in *size. `attributes` (or null) is passed to
// GetVariable and receives the stored attributes. Null, with *size 0, when the
// variable is missing or cannot be read.
VOID *ReadVariableAllocated(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size);
// Reads a variable into *buffer of *size bytes; when that is too small the
// buffer is replaced by a zeroed one of the size the variable needs and the
// read is repeated. Returns GetVariable's status, EFI_OUT_OF_RESOURCES when
// the larger buffer cannot be had (then *buffer is null and *size 0).
EFI_STATUS GetVariableGrowBuffer(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size,
                                 VOID **buffer);

// ---- Events, tables, status codes, HOBs (engine_system.cpp) ----

// Wakes every event registered for `guid` with RegisterProtocolNotify by
// installing a null interface of it on a new handle and uninstalling it at
// once. Returns the install or uninstall failure, else EFI_SUCCESS.
EFI_STATUS SignalProtocolEvent(const EFI_GUID *guid);
// Closes the event *event holds (the result is ignored) and clears it.
VOID CloseTimerEvent(EFI_EVENT *event);
// Vendor table of the system configuration-table entry for `guid`; null when
// absent.
VOID *LookupConfigTable(const EFI_GUID *guid);
// Reports (type, value) with instance 0 and no caller id or data through the
// status-code runtime protocol; returns the locate failure when it is absent.
EFI_STATUS SendStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value);
// Reports `text` through the status-code protocol as an error code (minor)
// and as ASCII debug output, where a board engineer looks first.
VOID ReportSetupText(const CHAR16 *text);
// Reports "Setup: <what> failed: <status name>" for a failing status that
// the caller goes on from; nothing for a success.
VOID ReportEngineFailure(const CHAR8 *what, EFI_STATUS status);
// Moves *hob to the next UEFI capsule HOB after the one it points at.
// EFI_INVALID_PARAMETER for a null argument; EFI_NOT_FOUND at the end of the
// list (or at a HOB whose length is below its header), *hob then unchanged.
EFI_STATUS FindCapsuleHob(VOID **hob);

// ---- Configuration-string hex (engine_config_hex.cpp) ----

// Reads the leading hex digits of `text` as one little-endian number into
// `buffer`; *digitCount gets the number of digits. *size gets the bytes
// needed ((digits + 1) / 2, 0 without digits); EFI_BUFFER_TOO_SMALL when the
// caller's *size was smaller.
EFI_STATUS HexStringToBuffer(UINT8 *buffer, UINTN *size, const CHAR16 *text, UINTN *digitCount);
// As HexStringToBuffer for the size; each group of four digits "ABCD" (one
// UCS-2 character) becomes the bytes 0xCD, 0xAB.
EFI_STATUS HexGroupsToBytes(UINT8 *buffer, UINTN *size, const CHAR16 *text, UINTN *digitCount);
// Writes `count` bytes as 2 x count upper-case digits ending just before
// text[endIndex], most significant (the last byte) first, puts a zero at
// endIndex and sets *size to endIndex + 1. Writes nothing when endIndex is
// below 2 x count.
VOID BytesToHexReversed(CHAR16 *text, UINTN *size, const UINT8 *bytes, UINTN count, UINTN endIndex);
// New pool text for a question value: above 8 bytes a UCS-2 string (read up
// to its zero or the end of the bytes), four upper-case digits a character;
// else a little-endian number in 2 x count upper-case digits. *size gets the
// text's bytes with its zero.
EFI_STATUS ValueToConfigHex(CHAR16 **text, UINTN *size, const UINT8 *bytes, UINTN count);
// Writes `string` as four lower-case hex digits a character into `text` of
// *size bytes; EFI_BUFFER_TOO_SMALL with the needed size when it is smaller.
EFI_STATUS StringToConfigHex(CHAR16 *text, UINTN *size, const CHAR16 *string);
// Writes `count` bytes in memory order, two lower-case digits each, and a zero.
EFI_STATUS BytesToConfigHex(CHAR16 *text, const UINT8 *bytes, UINTN count);

// ---- Formatting (engine_format.cpp, engine_status_name.cpp) ----

// printf-style UCS-2 formatting. `limit` counts characters with the
// terminating zero (0: no limit). Every conversion takes one 64-bit argument
// (pass numbers and pointers as UINT64-sized values). Returns the characters
// written before the zero; all ones for a null buffer or format.
UINTN FormatUnicodeString(CHAR16 *buffer, UINTN limit, const CHAR16 *format, ...);
// FormatUnicodeString without a limit.
UINTN FormatUnicodeUnbounded(CHAR16 *buffer, const CHAR16 *format, ...);
// FormatUnicodeString over a va_list.
UINTN VFormatUnicodeString(CHAR16 *buffer, UINTN limit, const CHAR16 *format, va_list arguments);
// Name of a status ("EFI_NOT_FOUND"), null for a status without a name.
const CHAR8 *StatusName(EFI_STATUS status);
