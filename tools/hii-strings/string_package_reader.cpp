// The string-package reader (see the header).
#include "string_package_reader.h"

#include <cstring>

namespace hii {
namespace {

// String ids are 16 bits wide. Counters use 32 bits, so that 0x10000 can stand for "no id left"
// instead of wrapping to 0.
constexpr uint32_t kMaxStringId = 0xFFFF;

// A cursor over the package bytes that never reads past its end.
struct Cursor {
  const uint8_t *data;
  size_t end;
  size_t pos;

  // Comparing with the remaining bytes, rather than adding n to pos, cannot overflow for a large
  // n. It relies on pos never exceeding end.
  bool Has(size_t n) const { return n <= end - pos; }
  // The read methods do no checking themselves: a caller must first make sure, with Has or a limit
  // test, that the bytes are there.
  uint8_t U8() { return data[pos++]; }
  uint16_t U16() {
    // Values are little-endian: the bytes 34 12 give 0x1234.
    uint16_t v = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    // The cast comes before the shift because a byte promotes to int, where a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
    pos += 4;
    return v;
  }
};

// Reads a NUL-terminated UCS-2 string that must end before `limit`.
bool ReadUcs2(Cursor *c, size_t limit, std::u16string *text) {
  text->clear();
  for (;;) {
    // Both bytes of a unit must fit, so one odd byte left before the limit counts as a missing
    // terminator. The subtraction needs pos to be at or below limit on entry.
    if (limit - c->pos < 2) return false;
    char16_t ch = c->U16();
    if (ch == 0) return true;
    text->push_back(ch);
  }
}

// Reads a NUL-terminated SCSU string in the initial window (Latin-1).
EFI_STATUS ReadScsu(Cursor *c, std::u16string *text) {
  text->clear();
  for (;;) {
    if (!c->Has(1)) return EFI_INVALID_PARAMETER;
    uint8_t b = c->U8();
    if (b == 0) return EFI_SUCCESS;
    // In SCSU the control bytes other than NUL, tab, LF and CR are tags that switch windows or
    // modes. Taking them as characters would garble the text after them.
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) return EFI_UNSUPPORTED;
    // In the initial window a byte equals its code point, so 0xE9 becomes U+00E9.
    text->push_back(static_cast<char16_t>(b));
  }
}

// Carries the id counter from block to block. Ids are not stored with the strings: each follows
// from the strings and skips before it, so blocks must be walked in order from the first.
struct Walker {
  StringPackage *out;
  uint32_t nextId = 1;

  // Skipped ids saturate past the last valid id, so that a later string is
  // refused rather than given a wrapped id.
  void Skip(uint32_t count) { nextId = nextId + count > kMaxStringId + 1 ? kMaxStringId + 1 : nextId + count; }

  bool Add(const std::u16string &text, int font, size_t offset, bool scsu) {
    // Running out of ids is an error only when a string still needs one; a skip that ends past
    // 0xFFFF is accepted by itself.
    if (nextId > kMaxStringId) return false;
    StringEntry e;
    e.id = static_cast<EFI_STRING_ID>(nextId++);
    e.text = text;
    e.fontId = font;
    e.offset = offset;
    e.scsu = scsu;
    out->strings.push_back(std::move(e));
    return true;
  }
};

// Reads `count` strings of one text block.
EFI_STATUS ReadTexts(Cursor *c, Walker *w, bool ucs2, int font, uint32_t count) {
  std::u16string text;
  for (uint32_t i = 0; i < count; ++i) {
    // Taken after the block's type, font and count bytes, so the offset points at the first byte
    // of the text itself.
    size_t at = c->pos;
    if (ucs2) {
      if (!ReadUcs2(c, c->end, &text)) return EFI_INVALID_PARAMETER;
    } else {
      EFI_STATUS s = ReadScsu(c, &text);
      // The status is passed on unchanged, which keeps unsupported SCSU tags distinct from
      // malformed bytes.
      if (EFI_ERROR(s)) return s;
    }
    if (!w->Add(text, font, at, !ucs2)) return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Reads a font declaration inside an EXT2 block of `length` bytes starting
// at `start`.
EFI_STATUS ReadFont(Cursor *c, size_t start, size_t length, StringPackage *out) {
  size_t limit = start + length;
  // Seven bytes are the fixed part: one for the id, two for the size and four for the style. The
  // caller has checked that the block holds at least its own four header bytes, so pos is not past
  // limit here.
  if (limit - c->pos < 7) return EFI_INVALID_PARAMETER;
  FontInfo f;
  f.id = c->U8();
  f.size = c->U16();
  f.style = c->U32();
  // The name is bounded by the block, not by the package, so it cannot run into the next block.
  if (!ReadUcs2(c, limit, &f.name)) return EFI_INVALID_PARAMETER;
  out->fonts.push_back(std::move(f));
  return EFI_SUCCESS;
}

} // namespace

// Reads a string package (see the header).
EFI_STATUS ReadStringPackage(const uint8_t *data, size_t size, StringPackage *out) {
  if (data == nullptr || out == nullptr || size < sizeof(EFI_HII_STRING_PACKAGE_HDR)) return EFI_INVALID_PARAMETER;
  *out = StringPackage{};
  EFI_HII_STRING_PACKAGE_HDR hdr;
  // Copied out because the bytes may lie at an address not aligned for the structure.
  std::memcpy(&hdr, data, sizeof hdr);
  size_t length = hdr.Header.Length();
  // HdrSize must exceed the fixed header, as the language needs at least its NUL. The declared
  // length may be smaller than size; bytes after it are ignored.
  if (hdr.Header.Type() != EFI_HII_PACKAGE_STRINGS || length > size || length < sizeof hdr ||
      hdr.HdrSize <= sizeof hdr || hdr.HdrSize > length || hdr.StringInfoOffset < hdr.HdrSize ||
      hdr.StringInfoOffset > length)
    return EFI_INVALID_PARAMETER;

  const uint8_t *lang = data + sizeof hdr;
  // The search stops at HdrSize, so a language without a NUL is refused instead of running on into
  // the string blocks.
  const void *nul = std::memchr(lang, 0, hdr.HdrSize - sizeof hdr);
  if (nul == nullptr) return EFI_INVALID_PARAMETER;
  out->language.assign(reinterpret_cast<const char *>(lang), static_cast<const uint8_t *>(nul) - lang);
  out->languageName = hdr.LanguageName;
  for (CHAR16 ch : hdr.LanguageWindow) out->languageWindow.push_back(ch);
  while (!out->languageWindow.empty() && out->languageWindow.back() == 0) out->languageWindow.pop_back();

  Cursor c{data, length, hdr.StringInfoOffset};
  Walker w{out};
  for (;;) {
    if (!c.Has(1)) return EFI_INVALID_PARAMETER;  // no END block
    size_t start = c.pos;
    uint8_t type = c.U8();
    EFI_STATUS s = EFI_SUCCESS;
    switch (type) {
    case EFI_HII_SIBT_END: return EFI_SUCCESS;
    case EFI_HII_SIBT_STRING_SCSU:
    case EFI_HII_SIBT_STRING_UCS2: s = ReadTexts(&c, &w, type == EFI_HII_SIBT_STRING_UCS2, kNoFont, 1); break;
    case EFI_HII_SIBT_STRING_SCSU_FONT:
    case EFI_HII_SIBT_STRING_UCS2_FONT:
      if (!c.Has(1)) return EFI_INVALID_PARAMETER;
      // The font byte is consumed while the arguments are evaluated, so ReadTexts starts with the
      // cursor on the text.
      s = ReadTexts(&c, &w, type == EFI_HII_SIBT_STRING_UCS2_FONT, c.U8(), 1);
      break;
    case EFI_HII_SIBT_STRINGS_SCSU:
    case EFI_HII_SIBT_STRINGS_UCS2: {
      if (!c.Has(2)) return EFI_INVALID_PARAMETER;
      uint16_t count = c.U16();
      s = ReadTexts(&c, &w, type == EFI_HII_SIBT_STRINGS_UCS2, kNoFont, count);
      break;
    }
    case EFI_HII_SIBT_STRINGS_SCSU_FONT:
    case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
      if (!c.Has(3)) return EFI_INVALID_PARAMETER;
      int font = c.U8();
      uint16_t count = c.U16();
      s = ReadTexts(&c, &w, type == EFI_HII_SIBT_STRINGS_UCS2_FONT, font, count);
      break;
    }
    case EFI_HII_SIBT_DUPLICATE: {
      if (!c.Has(2)) return EFI_INVALID_PARAMETER;
      uint16_t of = c.U16();
      const StringEntry *orig = nullptr;
      // Only strings already read are searched, so a duplicate that refers to a later id is
      // refused as malformed.
      for (const StringEntry &e : out->strings) {
        if (e.id == of) orig = &e;
      }
      if (orig == nullptr) return EFI_INVALID_PARAMETER;
      // The duplicate takes the next free id but keeps the original's text, font and offset. The
      // copy avoids holding a pointer into the vector that Add grows.
      StringEntry copy = *orig;
      if (!w.Add(copy.text, copy.fontId, copy.offset, copy.scsu)) return EFI_INVALID_PARAMETER;
      break;
    }
    case EFI_HII_SIBT_SKIP1:
      if (!c.Has(1)) return EFI_INVALID_PARAMETER;
      // With 4 as the next id, a skip of 5 makes the next string 9.
      w.Skip(c.U8());
      break;
    case EFI_HII_SIBT_SKIP2:
      if (!c.Has(2)) return EFI_INVALID_PARAMETER;
      w.Skip(c.U16());
      break;
    case EFI_HII_SIBT_EXT1:
    case EFI_HII_SIBT_EXT2:
    case EFI_HII_SIBT_EXT4: {
      size_t lengthBytes = type == EFI_HII_SIBT_EXT1 ? 1 : type == EFI_HII_SIBT_EXT2 ? 2 : 4;
      if (!c.Has(1 + lengthBytes)) return EFI_INVALID_PARAMETER;
      uint8_t type2 = c.U8();
      size_t blockLength = lengthBytes == 1 ? c.U8() : lengthBytes == 2 ? c.U16() : c.U32();
      // The block length counts from the type byte, so the least is type, second type and the
      // length field: 4 for EXT2. A smaller value would move the cursor back into the block's own
      // header.
      if (blockLength < 2 + lengthBytes || blockLength > length - start) return EFI_INVALID_PARAMETER;
      if (type == EFI_HII_SIBT_EXT2 && type2 == EFI_HII_SIBT_FONT) s = ReadFont(&c, start, blockLength, out);
      // Moves to the declared end whatever was read, which steps over extension blocks of other
      // kinds and any bytes left after a font name.
      c.pos = start + blockLength;
      break;
    }
    // An unknown block type gives no length to skip by, so the walk cannot go on.
    default: return EFI_INVALID_PARAMETER;
    }
    if (EFI_ERROR(s)) return s;
  }
}

} // namespace hii
