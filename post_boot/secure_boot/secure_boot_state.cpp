// "SecureVarPresent": for each key store, whether it exists, holds its
// default, or holds one of the platform's known certificates. Every list
// of a store is checked against the variable's size before any field of it
// is used, and the later walks bound each read again, since a store may end
// in bytes the check leaves (a tail shorter than the next list).
#include "secure_boot_state.h"

#include <cstring>

#include "driver_runtime.h"
#include "form_browser.h"
#include "form_seams.h"
#include "known_certificate_digests.h"
#include "secure_boot_protocols.h"

namespace {

constexpr UINTN kMaxStoreSize = 0x20000;
constexpr UINTN kListHeaderSize = 28;  // type, list size, header size, signature size
constexpr UINTN kOwnerSize = 16;
constexpr UINT32 kMinListSize = 45;
constexpr UINT32 kMinCertificateListSize = 76;

const EFI_GUID kKnownTypes[] = {
    EFI_GUID_INIT(0x3BD2A492, 0x96C0, 0x4079, 0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED),  // X509 SHA256
    EFI_GUID_INIT(0x7076876E, 0x80C2, 0x4EE6, 0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B),  // X509 SHA384
    EFI_GUID_INIT(0x446DBF63, 0x2502, 0x4CDA, 0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D),  // X509 SHA512
    EFI_CERT_SHA256_GUID,
    EFI_CERT_X509_GUID,
    EFI_CERT_RSA2048_GUID,
    EFI_GUID_INIT(0xE2B36190, 0x879B, 0x4A3D, 0xAD, 0x8D, 0xF2, 0xE7, 0xBB, 0xA3, 0x27, 0x84),  // RSA2048 SHA256
    EFI_GUID_INIT(0x67F8444F, 0x8743, 0x48F1, 0xA3, 0x28, 0x1E, 0xAA, 0xB8, 0x73, 0x60, 0x80),  // RSA2048 SHA1
    EFI_GUID_INIT(0x452E8CED, 0xDFFF, 0x4B8C, 0xAE, 0x01, 0x51, 0x18, 0x86, 0x2E, 0x68, 0x2C),  // external management
};

struct KeyStore {
  const CHAR16 *name;
  const EFI_GUID *guid;
  const CHAR16 *defaultName;
};

const KeyStore kKeyStores[SECURE_KEY_STORE_COUNT] = {
    {u"dbx", &EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbxDefault"},
    {u"dbt", &EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbtDefault"},
    {u"dbr", &EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbrDefault"},
    {u"db", &EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbDefault"},
    {u"KEK", &EFI_GLOBAL_VARIABLE_GUID, u"KEKDefault"},
    {u"PK", &EFI_GLOBAL_VARIABLE_GUID, u"PKDefault"},
};

const CHAR16 *const kModeVariables[] = {u"SetupMode", u"SecureBoot", u"VendorKeys", u"AuditMode", u"DeployedMode"};

UINT32 ReadLe32(const UINT8 *p) {
  return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 | static_cast<UINT32>(p[2]) << 16 |
         static_cast<UINT32>(p[3]) << 24;
}

bool KnownType(const UINT8 *type) {
  for (const EFI_GUID &known : kKnownTypes) {
    if (memcmp(type, &known, sizeof(EFI_GUID)) == 0) return true;
  }
  return false;
}

// Size of the list at `pos`, or 0 when fewer than a header's bytes remain.
UINT32 ListSizeAt(const UINT8 *data, UINTN size, UINTN pos) {
  if (size - pos < kListHeaderSize) return 0;
  return ReadLe32(data + pos + 16);
}

// A new pool copy of a variable; EFI_NOT_FOUND when it does not exist.
EFI_STATUS ReadVariable(const CHAR16 *name, const EFI_GUID *guid, UINT8 **data, UINTN *size) {
  *data = nullptr;
  *size = 0;
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(guid), nullptr, size, nullptr);
  if (status == EFI_SUCCESS) return EFI_SUCCESS;  // empty
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  *data = static_cast<UINT8 *>(RuntimeAllocZeroed(*size));
  if (*data == nullptr) return EFI_OUT_OF_RESOURCES;
  status = gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(guid), nullptr, size, *data);
  if (EFI_ERROR(status)) {
    RuntimeFree(*data);
    *data = nullptr;
  }
  return status;
}

// State 2 or 3 when the store holds its default at the start of one of its
// lists; `state` unchanged otherwise.
UINT8 CompareWithDefault(const KeyStore &store, const UINT8 *data, UINTN size, UINT8 state) {
  UINT8 *fallback = static_cast<UINT8 *>(RuntimeAllocZeroed(size));
  if (fallback == nullptr) return state;
  UINTN defaultSize = size;
  const EFI_STATUS status =
      gRT->GetVariable(const_cast<CHAR16 *>(store.defaultName), &const_cast<EFI_GUID &>(EFI_GLOBAL_VARIABLE_GUID),
                       nullptr, &defaultSize, fallback);
  // An empty default holds no content to compare.
  if (status == EFI_SUCCESS && defaultSize != 0) {
    for (UINTN pos = 0; pos < size;) {
      if (size - pos >= defaultSize && memcmp(data + pos, fallback, defaultSize) == 0) {
        state = size > defaultSize ? SECURE_VAR_DEFAULT_AND_MORE : SECURE_VAR_DEFAULT;
        break;
      }
      const UINT32 listSize = ListSizeAt(data, size, pos);
      if (listSize < kMinListSize || listSize > kMaxStoreSize) break;
      pos += listSize;
    }
  }
  RuntimeFree(fallback);
  return state;
}

// True when the first certificate of an X.509 or RSA-2048 list of the
// store hashes to one of the known digests.
bool HoldsKnownCertificate(const UINT8 *data, UINTN size) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&SIGNATURE_HASH_PROTOCOL_GUID), nullptr, &interface)) ||
      interface == nullptr) {
    return false;
  }
  const SIGNATURE_HASH_PROTOCOL *hash = static_cast<const SIGNATURE_HASH_PROTOCOL *>(interface);
  for (UINTN pos = 0; pos < size;) {
    const UINT32 listSize = ListSizeAt(data, size, pos);
    if (listSize < kMinCertificateListSize || listSize > kMaxStoreSize || listSize > size - pos) break;
    const UINT8 *list = data + pos;
    const UINT32 signatureSize = ReadLe32(list + 24);
    const bool certificate = memcmp(list, &EFI_CERT_X509_GUID, sizeof(EFI_GUID)) == 0 ||
                             memcmp(list, &EFI_CERT_RSA2048_GUID, sizeof(EFI_GUID)) == 0;
    if (certificate && signatureSize > kOwnerSize && signatureSize <= listSize - kListHeaderSize) {
      UINT8 digest[32];
      if (!EFI_ERROR(hash->HashSha256(hash, list + kListHeaderSize + kOwnerSize,
                                                signatureSize - kOwnerSize, digest))) {
        for (const auto &known : kKnownCertificateDigests) {
          if (memcmp(digest, known, sizeof(digest)) == 0) return true;
        }
      }
    }
    pos += listSize;
  }
  return false;
}

}  // namespace

EFI_STATUS ValidateSignatureLists(const VOID *data, UINTN size, UINTN *count) {
  if (data == nullptr || size > kMaxStoreSize) return EFI_SECURITY_VIOLATION;
  const UINT8 *bytes = static_cast<const UINT8 *>(data);
  EFI_STATUS result = EFI_SECURITY_VIOLATION;
  UINTN signatures = 0;
  for (UINTN pos = 0; pos < size;) {
    // A tail too short for a header, or for the list it announces, ends
    // the walk with what was found so far.
    const UINT32 listSize = ListSizeAt(bytes, size, pos);
    if (size - pos < kListHeaderSize || listSize > size - pos) break;
    const UINT8 *list = bytes + pos;
    const UINT32 headerSize = ReadLe32(list + 20);
    const UINT32 signatureSize = ReadLe32(list + 24);
    if (!KnownType(list) || listSize < kMinListSize || listSize > kMaxStoreSize || headerSize != 0 ||
        signatureSize < kOwnerSize) {
      return EFI_SECURITY_VIOLATION;
    }
    // Whole signatures only: the last one may not run past the list.
    if ((listSize - kListHeaderSize) % signatureSize != 0) return EFI_SECURITY_VIOLATION;
    signatures += (listSize - kListHeaderSize) / signatureSize;
    result = EFI_SUCCESS;
    pos += listSize;
  }
  if (count != nullptr) *count = signatures;
  return result;
}

UINT64 UpdateSecureVarPresent(UINT64, UINT64) {
  UINT8 present[SECURE_KEY_STORE_COUNT] = {};
  for (UINTN i = 0; i < SECURE_KEY_STORE_COUNT; i++) {
    const KeyStore &store = kKeyStores[i];
    UINT8 *data = nullptr;
    UINTN size = 0;
    EFI_STATUS status = ReadVariable(store.name, store.guid, &data, &size);
    if (status == EFI_NOT_FOUND) continue;
    if (EFI_ERROR(status)) return status;
    present[i] = SECURE_VAR_PRESENT;
    // An empty or malformed store leaves the page as it was.
    status = size == 0 ? EFI_SECURITY_VIOLATION : ValidateSignatureLists(data, size, nullptr);
    if (EFI_ERROR(status)) {
      RuntimeFree(data);
      return status;
    }
    present[i] = CompareWithDefault(store, data, size, present[i]);
    if (HoldsKnownCertificate(data, size)) present[i] = SECURE_VAR_KNOWN_CERTIFICATE;
    RuntimeFree(data);
  }
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"SecureVarPresent"),
                                       const_cast<EFI_GUID *>(&SECURE_BOOT_FORMSET_GUID),
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(present), present);
  if (EFI_ERROR(status)) return status;
  return LoadSecureBootStateVariables();
}

EFI_STATUS LoadSecureBootStateVariables() {
  const BOOLEAN callOut = gConfigCallOut;
  gConfigCallOut = TRUE;
  EFI_STATUS result = EFI_SUCCESS;
  UINT8 present[SECURE_KEY_STORE_COUNT] = {};
  UINTN size = sizeof(present);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"SecureVarPresent"),
                                       const_cast<EFI_GUID *>(&SECURE_BOOT_FORMSET_GUID), nullptr, &size, present);
  if (status == EFI_SUCCESS) {
    status = SetBrowserVariableData(sizeof(present), present, &SECURE_BOOT_FORMSET_GUID, u"SecureVarPresent");
  }
  if (EFI_ERROR(status)) result = status;
  for (const CHAR16 *name : kModeVariables) {
    // A fresh byte each: an absent variable is not pushed, rather than
    // showing the value of the one read before it.
    UINT8 value = 0;
    size = sizeof(value);
    status = gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), nullptr,
                              &size, &value);
    if (status == EFI_NOT_FOUND) continue;
    if (status == EFI_SUCCESS) status = SetBrowserVariableData(sizeof(value), &value, &EFI_GLOBAL_VARIABLE_GUID, name);
    if (EFI_ERROR(status) && result == EFI_SUCCESS) result = status;
  }
  gConfigCallOut = callOut;
  return result;
}
