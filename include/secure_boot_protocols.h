// Platform protocols that the secure-boot and TPM pages read: the TPM
// driver's configuration bytes and the signature hashing service.
#pragma once

#include "uefi/uefi.h"

inline constexpr EFI_GUID TPM_SETUP_INFO_PROTOCOL_GUID = {
    0xBB6CBEFF, 0xE072, 0x40D2, {0xA6, 0xEB, 0xBA, 0xB7, 0x5B, 0xDE, 0x87, 0xE7}};
// The interface is a block of configuration bytes; offsets 3 to 24 are read.
constexpr UINTN TPM_SETUP_INFO_SIZE = 25;

inline constexpr EFI_GUID SIGNATURE_HASH_PROTOCOL_GUID = {
    0x5F87BA17, 0x957D, 0x433D, {0x9E, 0x15, 0xC0, 0xE7, 0xC8, 0x79, 0x88, 0x99}};

struct SIGNATURE_HASH_PROTOCOL;
// SHA-256 of `size` bytes at `data` into `digest` (32 bytes).
typedef EFI_STATUS(EFIAPI *SIGNATURE_HASH_SHA256)(const SIGNATURE_HASH_PROTOCOL *self, const VOID *data, UINTN size,
                                                   UINT8 *digest);
struct SIGNATURE_HASH_PROTOCOL {
  SIGNATURE_HASH_SHA256 HashSha256;
};
