// The one-way form of a stored password: PBKDF2-HMAC-SHA256 of the
// upper-cased UCS-2 text over a per-field salt, with a tag in front that
// tells it from the earlier reversible form.
#include <cstring>

// The 2.28 header of the constant-time helpers declares no C linkage.
extern "C" {
#include <mbedtls/constant_time.h>
}
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "passwords.h"
#include "uefi/protocols/rng.h"

namespace {

// The case rule of every password: a-z become A-Z, nothing else changes.
VOID UpperCaseLetters(CHAR16 *text, UINTN count) {
  for (UINTN i = 0; text != nullptr && i < count && text[i] != 0; i++) {
    if (text[i] >= u'a' && text[i] <= u'z') text[i] = static_cast<CHAR16>(text[i] - (u'a' - u'A'));
  }
}

// The bound matters: a text that fills its field has no terminator.
UINTN TextLength(const CHAR16 *text, UINTN maximum) {
  UINTN length = 0;
  while (length < maximum && text[length] != 0) length++;
  return length;
}

// Salt and digest sizes for a field; FALSE when no hash fits.
BOOLEAN HashLayout(UINTN size, UINTN *saltBytes, UINTN *digestBytes) {
  if (size < PASSWORD_HASH_MIN_BYTES) return FALSE;
  // A 40-byte field has 38 bytes after the tag: 16 of salt and 22 of digest. A 10-byte field has
  // 8, split into 4 and 4. The full salt needs a field of at least 34 bytes.
  UINTN body = size - sizeof(UINT16);
  *saltBytes = body >= 2 * PASSWORD_SALT_BYTES ? PASSWORD_SALT_BYTES : body / 2;
  *digestBytes = body - *saltBytes;
  return TRUE;
}

// A salt from the platform's random number source; FALSE without one, so
// that no password is stored under a salt that can be guessed.
BOOLEAN MakeSalt(UINT8 *salt, UINTN size) {
  EFI_RNG_PROTOCOL *rng = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&EFI_RNG_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&rng))) ||
      rng == nullptr) {
    return FALSE;
  }
  // A null algorithm asks for the protocol's default one. After a failure the salt is wiped, so a
  // partial one is not used.
  if (EFI_ERROR(rng->GetRNG(rng, nullptr, size, salt))) {
    WipeBuffer(salt, size);
    return FALSE;
  }
  return TRUE;
}

// PBKDF2 of `length` characters of `text` (upper-cased into a scratch copy).
BOOLEAN DeriveKey(const CHAR16 *text, UINTN length, const UINT8 *salt, UINTN saltBytes, UINT8 *out, UINTN outBytes) {
  // The field stores neither the iteration count nor the algorithm. Changing
  // SETUP_PASSWORD_KDF_ITERATIONS therefore makes hashes already stored stop matching.
  UINTN bytes = length * sizeof(CHAR16);
  CHAR16 *scratch = static_cast<CHAR16 *>(AllocZeroedPool(bytes + sizeof(CHAR16)));
  if (scratch == nullptr) return FALSE;
  // Works on a copy because upper-casing changes the text in place, while the caller's text has to
  // stay as typed.
  memcpy(scratch, text, bytes);
  UpperCaseLetters(scratch, length);
  mbedtls_md_context_t context;
  // Initialised before the setup can fail, so that mbedtls_md_free is valid on either outcome.
  mbedtls_md_init(&context);
  BOOLEAN ok = mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1) == 0 &&
               mbedtls_pkcs5_pbkdf2_hmac(&context, reinterpret_cast<const unsigned char *>(scratch),
                                         bytes, salt, saltBytes, SETUP_PASSWORD_KDF_ITERATIONS,
                                         static_cast<UINT32>(outBytes), out) == 0;
  mbedtls_md_free(&context);
  // Wiped before it goes back to the pool, since it holds the password in readable form.
  mbedtls_platform_zeroize(scratch, bytes);
  FreePoolAndClear(&scratch);
  return ok;
}

BOOLEAN EqualInConstantTime(const UINT8 *a, const UINT8 *b, UINTN size) { return mbedtls_ct_memcmp(a, b, size) == 0; }

// Low byte first, as EncodePasswordDefault writes it. The caller makes sure that the field has two
// bytes.
BOOLEAN HasHashTag(const UINT8 *field) {
  return field[0] == (PASSWORD_HASH_TAG & 0xFF) && field[1] == (PASSWORD_HASH_TAG >> 8);
}

}  // namespace

VOID WipeBuffer(VOID *buffer, UINTN size) {
  if (buffer != nullptr) mbedtls_platform_zeroize(buffer, size);
}

BOOLEAN IsFieldEmpty(const UINT8 *field, UINTN size) {
  // Reads the whole field without stopping early, so the time doesn't show where the first set
  // byte is.
  UINT8 any = 0;
  for (UINTN i = 0; i < size; i++) any = static_cast<UINT8>(any | field[i]);
  return any == 0;
}

VOID LegacyScramblePassword(CHAR16 *buffer, UINTN size) {
  UINTN count = size / sizeof(CHAR16);
  UpperCaseLetters(buffer, count);
  // Each position has its own mask, cut to 16 bits: 0x5A3D, 0xB47A, then 0x0EB7 from 0x10EB7. An
  // `A` in first place becomes 0x5A7C. The zero padding is masked as well, so it turns into the
  // bare mask values.
  for (UINTN j = 1; j <= count; j++) {
    buffer[j - 1] = static_cast<CHAR16>(buffer[j - 1] ^ static_cast<UINT16>(j * LEGACY_PASSWORD_MULTIPLIER));
  }
}

VOID EncodePasswordDefault(CHAR16 *buffer, UINTN size) {
  if (buffer == nullptr || size == 0) return;
  UINT8 *bytes = reinterpret_cast<UINT8 *>(buffer);
  UINTN saltBytes = 0, digestBytes = 0;
  UINTN length = TextLength(buffer, size / sizeof(CHAR16));
  // An empty text is not hashed: it stays all zero, which is how a field without a password looks.
  if (length == 0 || !HashLayout(size, &saltBytes, &digestBytes)) {
    WipeBuffer(bytes, size);
    return;
  }
  UINT8 salt[PASSWORD_SALT_BYTES];
  UINT8 *digest = static_cast<UINT8 *>(AllocZeroedPool(digestBytes));
  // The key is derived from the buffer, so this must run before the wipe below.
  BOOLEAN ok = digest != nullptr && MakeSalt(salt, saltBytes) &&
               DeriveKey(buffer, length, salt, saltBytes, digest, digestBytes);
  // Wiped on success and failure alike. After a failure the zeros remain, and callers recognise
  // that with IsFieldEmpty.
  WipeBuffer(bytes, size);
  if (ok) {
    // In a 40-byte field: tag in bytes 0-1, salt in 2-17, digest in 18-39. MatchEncodedPassword
    // reads the same layout.
    bytes[0] = PASSWORD_HASH_TAG & 0xFF;
    bytes[1] = PASSWORD_HASH_TAG >> 8;
    memcpy(bytes + sizeof(UINT16), salt, saltBytes);
    memcpy(bytes + sizeof(UINT16) + saltBytes, digest, digestBytes);
  }
  if (digest != nullptr) {
    WipeBuffer(digest, digestBytes);
    FreePoolAndClear(&digest);
  }
}

PASSWORD_MATCH MatchEncodedPassword(const CHAR16 *text, const UINT8 *stored, UINTN size) {
  if (text == nullptr || stored == nullptr || size < sizeof(UINT16) || IsFieldEmpty(stored, size)) {
    return PASSWORD_NO_MATCH;
  }
  // Text beyond the field's capacity is left out, just as in encoding: 20 characters count for 40
  // bytes.
  UINTN length = TextLength(text, size / sizeof(CHAR16));
  UINTN saltBytes = 0, digestBytes = 0;
  if (HasHashTag(stored)) {
    if (length == 0 || !HashLayout(size, &saltBytes, &digestBytes)) return PASSWORD_NO_MATCH;
    UINT8 *digest = static_cast<UINT8 *>(AllocZeroedPool(digestBytes));
    if (digest == nullptr) return PASSWORD_NO_MATCH;
    // The salt is taken from the stored field, so the typed text goes through the same derivation
    // as when it was stored.
    BOOLEAN same = DeriveKey(text, length, stored + sizeof(UINT16), saltBytes, digest, digestBytes) &&
                   EqualInConstantTime(digest, stored + sizeof(UINT16) + saltBytes, digestBytes);
    WipeBuffer(digest, digestBytes);
    FreePoolAndClear(&digest);
    return same ? PASSWORD_MATCH_HASH : PASSWORD_NO_MATCH;
  }
  // The earlier form: upper-cased plain text, or its scramble.
  CHAR16 *plain = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
  if (plain == nullptr) return PASSWORD_NO_MATCH;
  memcpy(plain, text, length * sizeof(CHAR16));
  UpperCaseLetters(plain, length);
  // Compares the full field including the zero padding, so a text that is only the beginning of
  // the stored one doesn't match.
  BOOLEAN same = EqualInConstantTime(reinterpret_cast<UINT8 *>(plain), stored, size);
  LegacyScramblePassword(plain, size);
  // The bitwise OR, with the call on its left, makes the second comparison run whatever the first
  // one gave.
  same = static_cast<BOOLEAN>(EqualInConstantTime(reinterpret_cast<UINT8 *>(plain), stored, size) | same);
  WipeBuffer(plain, size + sizeof(CHAR16));
  FreePoolAndClear(&plain);
  return same ? PASSWORD_MATCH_LEGACY : PASSWORD_NO_MATCH;
}
