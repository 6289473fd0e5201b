// Runs the password encoding of the setup driver inside the firmware and
// prints what it made, so the host can check it with its own library.
#include "password_check.h"

#include <cstring>

#include "engine_utility.h"
#include "passwords.h"
#include "probe_line.h"

#if PROBE_MBEDTLS
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#endif

namespace {


#if PROBE_MBEDTLS
// PBKDF2-HMAC-SHA256 inputs with published keys (RFC 7914's first, and the
// usual 4096-round one), so a fault shows on both sides alike.
struct Pbkdf2Input {
  const char *password;
  const char *salt;
  UINT32 iterations;
  UINT32 keyBytes;
};
constexpr Pbkdf2Input kPbkdf2Inputs[] = {
    {"passwd", "salt", 1, 64},
    {"password", "salt", 4096, 32},
};

VOID ProbePbkdf2(PROBE_LINE_SINK sink) {
  for (const Pbkdf2Input &input : kPbkdf2Inputs) {
    UINT8 key[64] = {};
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    int result = mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
    if (result == 0) {
      result = mbedtls_pkcs5_pbkdf2_hmac(&context, reinterpret_cast<const unsigned char *>(input.password),
                                         strlen(input.password), reinterpret_cast<const unsigned char *>(input.salt),
                                         strlen(input.salt), input.iterations, input.keyBytes, key);
    }
    mbedtls_md_free(&context);
    ProbeLine line;
    line.Text("pbkdf2 password ").Bytes(input.password, strlen(input.password)).Text(" salt ")
        .Bytes(input.salt, strlen(input.salt)).Text(" iterations ").Dec(input.iterations);
    if (result != 0) {
      line.Text(" failed");
    } else {
      line.Text(" key ").Bytes(key, input.keyBytes);
    }
    line.End(sink);
  }
}
#else
VOID ProbePbkdf2(PROBE_LINE_SINK sink) { ProbeLine().Text("pbkdf2 unavailable").End(sink); }
#endif

// What MatchEncodedPassword gives for text over a 40-byte field.
UINT64 MatchOf(const CHAR16 *text, const UINT8 *field) {
  return MatchEncodedPassword(text, field, PASSWORD_FIELD_BYTES);
}

}  // namespace

VOID ProbePasswords(PROBE_LINE_SINK sink) {
  ProbePbkdf2(sink);

  // The password control's path: a zero-padded field, encoded in a copy.
  CHAR16 typed[PASSWORD_CHARACTERS + 1] = u"Probe Pass 7";
  CHAR16 *field = EncodePasswordCopy(typed, PASSWORD_FIELD_BYTES);
  if (field == nullptr || field == typed) {
    ProbeLine().Text("password failed").End(sink);
    return;
  }
  const UINT8 *stored = reinterpret_cast<const UINT8 *>(field);
  // The same text again: a new salt from the firmware's random numbers.
  CHAR16 *again = EncodePasswordCopy(typed, PASSWORD_FIELD_BYTES);
  if (again == nullptr || again == typed) {
    WipeBuffer(field, PASSWORD_FIELD_BYTES);
    FreePoolAndClear(&field);
    ProbeLine().Text("password failed").End(sink);
    return;
  }
  CHAR16 legacy[PASSWORD_CHARACTERS + 1] = u"PROBE PASS 7";
  LegacyScramblePassword(legacy, PASSWORD_FIELD_BYTES);
  ProbeLine()
      .Text("password field ")
      .Bytes(field, PASSWORD_FIELD_BYTES)
      .Text(" again ")
      .Bytes(again, PASSWORD_FIELD_BYTES)
      .Text(" typed ")
      .Dec(MatchOf(u"Probe Pass 7", stored))
      .Text(" lower ")
      .Dec(MatchOf(u"probe pass 7", stored))
      .Text(" wrong ")
      .Dec(MatchOf(u"Probe Pass 8", stored))
      .Text(" legacy ")
      .Dec(MatchOf(u"probe pass 7", reinterpret_cast<const UINT8 *>(legacy)))
      .End(sink);
  WipeBuffer(field, PASSWORD_FIELD_BYTES);
  WipeBuffer(again, PASSWORD_FIELD_BYTES);
  if (EFI_ERROR(FreePoolAndClear(&field)) || EFI_ERROR(FreePoolAndClear(&again))) {
    ProbeLine().Text("password free failed").End(sink);
  }
}
