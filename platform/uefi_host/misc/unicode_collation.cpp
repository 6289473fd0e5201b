// Unicode Collation 1 ("eng") and 2 ("en"): case folding of ASCII letters,
// wild-card matching and FAT 8.3 character conversion.
#include "misc/host_misc.h"

namespace {

CHAR16 ToUpper(CHAR16 c) { return (c >= u'a' && c <= u'z') ? static_cast<CHAR16>(c - 32) : c; }
CHAR16 ToLower(CHAR16 c) { return (c >= u'A' && c <= u'Z') ? static_cast<CHAR16>(c + 32) : c; }

// Characters a FAT short name may hold (after upper-casing).
bool FatCharValid(CHAR16 c) {
  if (c >= 0x80 && c <= 0xFF) return true;
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return true;
  for (const char *p = " !#$%&'()-@^_`{}~"; *p; ++p)
    if (c == static_cast<CHAR16>(*p)) return true;
  return false;
}

// Matches one "[...]" set at *pattern against c; *pattern moves past the
// set. Returns -1 for a set without its closing ']'.
int MatchSet(const CHAR16 **pattern, CHAR16 c) {
  const CHAR16 *p = *pattern + 1;
  bool matched = false;
  CHAR16 uc = ToUpper(c);
  while (*p && *p != u']') {
    CHAR16 low = ToUpper(*p);
    if (p[1] == u'-' && p[2] && p[2] != u']') {
      CHAR16 high = ToUpper(p[2]);
      if (uc >= low && uc <= high) matched = true;
      p += 3;
    } else {
      if (uc == low) matched = true;
      p += 1;
    }
  }
  if (*p != u']') return -1;
  *pattern = p + 1;
  return matched ? 1 : 0;
}

bool Match(const CHAR16 *s, const CHAR16 *p) {
  while (*p) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      if (!*p) return true;
      for (; *s; ++s)
        if (Match(s, p)) return true;
      return Match(s, p);
    }
    if (!*s) return false;
    if (*p == u'?') {
      ++p;
    } else if (*p == u'[') {
      int m = MatchSet(&p, *s);
      if (m <= 0) return false;
    } else {
      if (ToUpper(*p) != ToUpper(*s)) return false;
      ++p;
    }
    ++s;
  }
  return *s == 0;
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *, const CHAR16 *s1, const CHAR16 *s2) {
  if (!s1 || !s2) return s1 == s2 ? 0 : (s1 ? 1 : -1);
  while (*s1 && ToUpper(*s1) == ToUpper(*s2)) {
    ++s1;
    ++s2;
  }
  return static_cast<INTN>(ToUpper(*s1)) - static_cast<INTN>(ToUpper(*s2));
}

// "*" any run, "?" one character, "[a-z...]" one of a set; case is ignored.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *, const CHAR16 *String, const CHAR16 *Pattern) {
  if (!String || !Pattern) return FALSE;
  return Match(String, Pattern) ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Str) {
  for (; Str && *Str; ++Str) *Str = ToLower(*Str);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Str) {
  for (; Str && *Str; ++Str) *Str = ToUpper(*Str);
}

// Widens up to FatSize FAT characters (stopping at a zero); String gets its terminator.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *, UINTN FatSize, const CHAR8 *Fat, CHAR16 *String) {
  if (!String) return;
  UINTN i = 0;
  for (; Fat && i < FatSize && Fat[i]; ++i) String[i] = static_cast<UINT8>(Fat[i]);
  String[i] = 0;
}

// Upper-cases up to FatSize characters into Fat; characters FAT cannot hold
// become '_' and make the result TRUE. Fat is terminated when room is left.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *, const CHAR16 *String, UINTN FatSize, CHAR8 *Fat) {
  if (!String || !Fat) return FALSE;
  bool substituted = false;
  UINTN i = 0;
  for (; String[i] && i < FatSize; ++i) {
    CHAR16 c = ToUpper(String[i]);
    if (FatCharValid(c)) {
      Fat[i] = static_cast<CHAR8>(c);
    } else {
      Fat[i] = '_';
      substituted = true;
    }
  }
  if (i < FatSize) Fat[i] = 0;
  return substituted ? TRUE : FALSE;
}

EFI_UNICODE_COLLATION_PROTOCOL gCollation = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, "eng"};
EFI_UNICODE_COLLATION_PROTOCOL gCollation2 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, "en"};

}  // namespace

EFI_UNICODE_COLLATION_PROTOCOL *HostUnicodeCollation() { return &gCollation; }
EFI_UNICODE_COLLATION_PROTOCOL *HostUnicodeCollation2() { return &gCollation2; }
