// The simulated board's secure-boot side: EFI_SIGNATURE_LISTs of X.509
// certificates and SHA-256 hashes, key stores and defaults in the variable
// store, the signature hashing protocol (SHA-256 by mbedTLS) and the TPM
// driver's configuration bytes with its locality-0 access register.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace board_secure_boot {

using Bytes = std::vector<uint8_t>;

// The board's owner GUID for the signatures it lists.
inline constexpr EFI_GUID kOwnerGuid =
    EFI_GUID_INIT(0x5A1F3C2E, 0x7B4D, 0x4E9A, 0x8C, 0x61, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72);

// One EFI_CERT_X509_GUID list holding the DER certificate; empty when the
// bytes are not an X.509 certificate.
Bytes X509List(const Bytes &der, const EFI_GUID &owner = kOwnerGuid);
// One EFI_CERT_SHA256_GUID list of the SHA-256 digests of `data` items.
Bytes Sha256List(const std::vector<Bytes> &data, const EFI_GUID &owner = kOwnerGuid);
Bytes Sha256(const Bytes &data);

// A key store by its index 0-5 (dbx, dbt, dbr, db, KEK, PK).
std::u16string StoreName(int store);
const EFI_GUID &StoreGuid(int store);
// Writes the key store (empty content deletes it) or its default.
EFI_STATUS SetStore(int store, const Bytes &content);
EFI_STATUS SetStoreDefault(int store, const Bytes &content);
// The five secure-boot mode variables ("SetupMode", ...), each one byte;
// a negative value deletes it.
EFI_STATUS SetModeVariable(const std::u16string &name, int value);

// Installs the signature hashing protocol; returns its handle.
EFI_HANDLE InstallSignatureHash();
// Installs the TPM configuration protocol over `bytes` (at least 25) and
// maps the TPM's locality-0 access register (0xFF: no TPM answers).
EFI_HANDLE InstallTpm(const Bytes &bytes, uint8_t accessRegister);

// A self-signed certificate made by openssl in `dir` (DER); empty on
// failure.
Bytes MakeCertificate(const std::string &dir, const std::string &name);
Bytes ReadFile(const std::string &path);

}  // namespace board_secure_boot

namespace board_secure_boot {

// The board's secure-boot side at every boot: the signature hashing
// protocol, the TPM interface (its configuration bytes, a TPM that answers)
// and the key stores' defaults from the two certificates in `keyDir`
// (known-1.der as the platform key, known-2.der as the key-exchange key,
// both in db, two hashes in dbx). On a board without "PK" the stores are
// set to their defaults, as a board leaves its factory.
bool Start(const std::string &keyDir, std::string *error);

}  // namespace board_secure_boot
