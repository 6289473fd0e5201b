// Random Number Generator protocol: random bytes from the platform's
// source, by algorithm (null for the platform's default).
#pragma once

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID =
    EFI_GUID_INIT(0x3152BCA5, 0xEADE, 0x433D, 0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44);
// Entropy taken straight from the source.
inline constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW =
    EFI_GUID_INIT(0xE43176D7, 0xB6E8, 0x4827, 0xB7, 0x84, 0x7F, 0xFD, 0xC4, 0xB6, 0x85, 0x61);

typedef EFI_GUID EFI_RNG_ALGORITHM;

struct EFI_RNG_PROTOCOL;

// The algorithms offered: *RNGAlgorithmListSize is in bytes; too small a
// list gives EFI_BUFFER_TOO_SMALL with the size needed.
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_INFO)(EFI_RNG_PROTOCOL *This, UINTN *RNGAlgorithmListSize,
                                             EFI_RNG_ALGORITHM *RNGAlgorithmList);
// RNGValueLength random bytes into RNGValue.
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_RNG)(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *RNGAlgorithm,
                                            UINTN RNGValueLength, UINT8 *RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG GetRNG;
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 16, "EFI_RNG_PROTOCOL layout");
