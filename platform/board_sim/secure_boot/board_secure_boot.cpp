/*
 * Builds the signature lists and variables that give a simulated board its secure-boot state, and
 * publishes the hashing and TPM protocols beside them. Start ties the pieces together:
 * certificates are read from disk, checked and wrapped into lists, then written as defaults and,
 * on a board without PK, as live stores, before the protocols are installed. Variable writes go
 * through one helper in which empty content means deletion. The work is done through gBS and gRT,
 * so both must be set up before the first call.
 */
#include "board_secure_boot.h"

#include <mbedtls/sha256.h>
#include <mbedtls/x509_crt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver_runtime.h"
#include "misc/host_cpu.h"
#include "secure_boot_protocols.h"

namespace board_secure_boot {
namespace {

constexpr EFI_GUID kImageSecurityGuid =
    EFI_GUID_INIT(0xD719B2CB, 0x3D3A, 0x4596, 0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F);
constexpr EFI_GUID kX509Type =
    EFI_GUID_INIT(0xA5C059A1, 0x94E4, 0x4AA7, 0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72);
constexpr EFI_GUID kSha256Type =
    EFI_GUID_INIT(0xC1C41626, 0x504C, 0x4092, 0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28);
// Authenticated writes are not modelled: non-volatile, boot and run time.
constexpr UINT32 kStoreAttributes = 7;

void PutLe32(Bytes *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutGuid(Bytes *out, const EFI_GUID &guid) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&guid);
  out->insert(out->end(), p, p + sizeof(guid));
}

// Lays out one EFI_SIGNATURE_LIST: a 28-byte header (type GUID and three little-endian UINT32s),
// then the owner GUID and the data of each signature. The entry size comes from the first item, so
// the vector must not be empty and its items must be equally long. Two SHA-256 digests give
// entries of 16 + 32 = 48 bytes and a list of 28 + 2 * 48 = 124.
Bytes List(const EFI_GUID &type, const std::vector<Bytes> &signatures, const EFI_GUID &owner) {
  const uint32_t signatureSize = static_cast<uint32_t>(16 + signatures[0].size());
  Bytes out;
  PutGuid(&out, type);
  PutLe32(&out, static_cast<uint32_t>(28 + signatureSize * signatures.size()));
  // No extra signature header follows the fixed one, so its size is 0.
  PutLe32(&out, 0);
  PutLe32(&out, signatureSize);
  for (const Bytes &s : signatures) {
    PutGuid(&out, owner);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Empty content is sent as attributes 0, size 0 and no data, which UEFI takes as a request to
// delete the variable.
EFI_STATUS SetVariable(const std::u16string &name, const EFI_GUID &guid, const Bytes &content) {
  return gRT->SetVariable(reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(name.c_str())),
                          const_cast<EFI_GUID *>(&guid), content.empty() ? 0 : kStoreAttributes, content.size(),
                          content.empty() ? nullptr : const_cast<uint8_t *>(content.data()));
}

EFI_STATUS EFIAPI HashSha256(const SIGNATURE_HASH_PROTOCOL *, const VOID *data, UINTN size, UINT8 *digest) {
  if (data == nullptr || digest == nullptr) return EFI_INVALID_PARAMETER;
  // The last argument 0 selects SHA-256; 1 would give SHA-224.
  return mbedtls_sha256_ret(static_cast<const unsigned char *>(data), size, digest, 0) == 0 ? EFI_SUCCESS
                                                                                          : EFI_DEVICE_ERROR;
}

SIGNATURE_HASH_PROTOCOL gHash = {HashSha256};
// Backs the interface InstallTpm publishes: the firmware keeps a pointer into this buffer, so it
// must outlive the call.
Bytes gTpmBytes;

}  // namespace

Bytes Sha256(const Bytes &data) {
  Bytes digest(32);
  mbedtls_sha256_ret(data.data(), data.size(), digest.data(), 0);
  return digest;
}

Bytes X509List(const Bytes &der, const EFI_GUID &owner) {
  mbedtls_x509_crt crt;
  mbedtls_x509_crt_init(&crt);
  // The parse is a validity check: its result is dropped and the original DER bytes go into the
  // list.
  const int parsed = mbedtls_x509_crt_parse_der(&crt, der.data(), der.size());
  mbedtls_x509_crt_free(&crt);
  if (parsed != 0) return Bytes();
  return List(kX509Type, {der}, owner);
}

Bytes Sha256List(const std::vector<Bytes> &data, const EFI_GUID &owner) {
  std::vector<Bytes> digests;
  for (const Bytes &d : data) digests.push_back(Sha256(d));
  return List(kSha256Type, digests, owner);
}

std::u16string StoreName(int store) {
  static const char16_t *const names[] = {u"dbx", u"dbt", u"dbr", u"db", u"KEK", u"PK"};
  return names[store];
}

// Indexes 0 to 3 live under the image security GUID, KEK and PK under the global one.
const EFI_GUID &StoreGuid(int store) { return store < 4 ? kImageSecurityGuid : EFI_GLOBAL_VARIABLE_GUID; }

EFI_STATUS SetStore(int store, const Bytes &content) { return SetVariable(StoreName(store), StoreGuid(store), content); }

// Defaults sit under the global GUID whatever the store, so dbx and dbxDefault differ in GUID as
// well as in name.
EFI_STATUS SetStoreDefault(int store, const Bytes &content) {
  return SetVariable(StoreName(store) + u"Default", EFI_GLOBAL_VARIABLE_GUID, content);
}

EFI_STATUS SetModeVariable(const std::u16string &name, int value) {
  return SetVariable(name, EFI_GLOBAL_VARIABLE_GUID, value < 0 ? Bytes() : Bytes{static_cast<uint8_t>(value)});
}

EFI_HANDLE InstallSignatureHash() {
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&SIGNATURE_HASH_PROTOCOL_GUID),
                                              EFI_NATIVE_INTERFACE, &gHash))) {
    return nullptr;
  }
  return handle;
}

EFI_HANDLE InstallTpm(const Bytes &bytes, uint8_t accessRegister) {
  gTpmBytes = bytes;
  // A short configuration is padded with zeros, so that a reader of the full structure stays
  // inside the buffer.
  if (gTpmBytes.size() < TPM_SETUP_INFO_SIZE) gTpmBytes.resize(TPM_SETUP_INFO_SIZE);
  HostMmioMap(0xFED40000, 1, accessRegister);
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&TPM_SETUP_INFO_PROTOCOL_GUID),
                                              EFI_NATIVE_INTERFACE, gTpmBytes.data()))) {
    return nullptr;
  }
  return handle;
}

Bytes ReadFile(const std::string &path) {
  Bytes bytes;
  FILE *f = fopen(path.c_str(), "rb");
  // A file that cannot be opened looks the same to the caller as an empty one.
  if (f == nullptr) return bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

Bytes MakeCertificate(const std::string &dir, const std::string &name) {
  const std::string der = dir + "/" + name + ".der";
  // With -nodes the key is stored unencrypted and openssl asks for no passphrase; its output is
  // discarded, so the exit status alone tells whether it worked.
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                              dir + "/" + name + ".key' -outform DER -out '" + der + "' -subj '/CN=" + name +
                              "' -days 30 >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return Bytes();
  return ReadFile(der);
}

}  // namespace board_secure_boot

namespace board_secure_boot {

namespace {

// The TPM driver's configuration as the board's TPM page shows it: a TPM
// 2.0 device enabled and active, SHA-256 bank, physical presence allowed
// (bytes 3-24; the rest 0).
const uint8_t kTpmConfiguration[TPM_SETUP_INFO_SIZE] = {
    0, 0, 0, 1, 1, 0, 0, 0, 2, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0x13};

}  // namespace

bool Start(const std::string &keyDir, std::string *error) {
  const Bytes platformKey = ReadFile(keyDir + "/known-1.der"), exchangeKey = ReadFile(keyDir + "/known-2.der");
  const Bytes pk = X509List(platformKey), kek = X509List(exchangeKey);
  // A missing file reads as empty bytes, which fail to parse, so this test covers both causes
  // before any variable is written.
  if (pk.empty() || kek.empty()) {
    if (error != nullptr) *error = keyDir + ": the board's certificates are missing or not X.509";
    return false;
  }
  Bytes db = pk;
  // db is two lists back to back: one list has a single signature size, and the certificates may
  // differ in length.
  db.insert(db.end(), kek.begin(), kek.end());
  const Bytes dbx = Sha256List({Bytes{'r', 'e', 'v', 'o', 'k', 'e', 'd', '1'}, Bytes{'r', 'e', 'v', 'o', 'k', 'e', 'd', '2'}});
  // Same order as the names in StoreName; dbt and dbr get no default.
  const Bytes defaults[6] = {dbx, Bytes(), Bytes(), db, kek, pk};
  UINTN size = 0;
  // With size 0 an existing PK answers EFI_BUFFER_TOO_SMALL, so EFI_NOT_FOUND means there is none.
  // This is asked before the loop, which may write PK itself. PK comes last there, so a start that
  // fails on an earlier store still counts as a factory start the next time.
  const bool factory = gRT->GetVariable(const_cast<CHAR16 *>(u"PK"), const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID),
                                        nullptr, &size, nullptr) == EFI_NOT_FOUND;
  for (int i = 0; i < 6; i++) {
    // Passing an empty entry on would ask for a deletion, and deleting a missing variable is an
    // error that would end the start.
    if (defaults[i].empty()) continue;
    if (EFI_ERROR(SetStoreDefault(i, defaults[i])) || (factory && EFI_ERROR(SetStore(i, defaults[i])))) {
      if (error != nullptr) *error = "the board could not store its key stores";
      return false;
    }
  }
  if (InstallSignatureHash() == nullptr ||
      InstallTpm(Bytes(kTpmConfiguration, kTpmConfiguration + TPM_SETUP_INFO_SIZE), 0x81) == nullptr) {
    if (error != nullptr) *error = "the board could not install its secure-boot protocols";
    return false;
  }
  return true;
}

}  // namespace board_secure_boot
