// Decoding and encoding of HII string packages in the string-block format.
// Packages come from drivers and images, so every read is bounded.
#include <cstring>

#include "hii_internal.h"

namespace host_hii {

namespace {

// String ids are 16 bits wide and start at 1, so a package has room for ids 1 to 0xFFFF; Add
// refuses a string beyond that.
constexpr uint32_t kLastStringId = 0xFFFF;

// `end` and `pos` are both offsets from `data`, and `pos` must never pass `end`: Has subtracts
// them unsigned, so a reader past its end would seem to have plenty left.
struct Reader {
  const uint8_t *data;
  size_t end;
  size_t pos;

  // Compares with what is left instead of adding n to pos, so a huge length taken from a block
  // cannot wrap the sum.
  bool Has(size_t n) const { return n <= end - pos; }
};

// Reads a NUL-terminated UCS-2 text (code units need not be aligned) that
// must end by `limit`.
bool ReadUcs2(Reader *r, size_t limit, std::u16string *text) {
  text->clear();
  for (;;) {
    // The limit must not lie below pos, or this unsigned difference wraps. An odd single byte
    // before the limit counts as a missing terminator.
    if (limit - r->pos < 2) return false;
    char16_t ch = Get16(r->data + r->pos);
    r->pos += 2;
    if (ch == 0) return true;
    text->push_back(ch);
  }
}

// Reads a NUL-terminated SCSU text in the coder's initial state: bytes below
// 0x80 are ASCII and bytes from 0x80 lie in the default window at U+0080.
// Tag bytes (window changes, quoting, Unicode mode) are refused.
bool ReadScsu(Reader *r, std::u16string *text) {
  text->clear();
  for (;;) {
    if (!r->Has(1)) return false;
    uint8_t b = r->data[r->pos++];
    if (b == 0) return true;
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) return false;
    // The default window maps byte b to 0x80 + (b - 0x80), which is b itself: 0xE9 becomes U+00E9,
    // so ASCII and window bytes share this line.
    text->push_back(static_cast<char16_t>(b));
  }
}

// String blocks carry no ids. A string's id follows from its place in the block sequence, so the
// blocks must be decoded in order, with nextId counting strings and skips alike.
struct Decoder {
  Reader r;
  StringPackage *out;
  // Wider than EFI_STRING_ID, so that it can stand at 0x10000 once id 0xFFFF is used.
  uint32_t nextId = 1;

  bool Add(int fontId, std::u16string &&text) {
    if (nextId > kLastStringId) return false;
    StringEntry &entry = out->strings[static_cast<EFI_STRING_ID>(nextId++)];
    entry.text = std::move(text);
    entry.fontId = fontId;
    return true;
  }

  // One text block of `count` strings; `scsu` picks the encoding.
  bool Texts(int fontId, uint32_t count, bool scsu) {
    for (uint32_t i = 0; i < count; ++i) {
      std::u16string text;
      if (!(scsu ? ReadScsu(&r, &text) : ReadUcs2(&r, r.end, &text))) return false;
      if (!Add(fontId, std::move(text))) return false;
    }
    return true;
  }

  // An extended block; only the font declaration carries meaning here.
  bool Extended(uint8_t type) {
    // Bytes before the block's body: type, second type and a length field of 1, 2 or 4 bytes,
    // giving 3, 4 or 6.
    size_t fixed = type == EFI_HII_SIBT_EXT1 ? 3 : type == EFI_HII_SIBT_EXT2 ? 4 : 6;
    if (!r.Has(fixed)) return false;
    const uint8_t *block = r.data + r.pos;
    uint32_t length = type == EFI_HII_SIBT_EXT1 ? block[2] : type == EFI_HII_SIBT_EXT2 ? Get16(block + 2)
                                                                                      : Get32(block + 2);
    // The length counts the whole block from its type byte. A length of 0 would leave pos in place
    // and make Blocks read the same block forever.
    if (length < fixed || !r.Has(length)) return false;
    if (type == EFI_HII_SIBT_EXT2 && block[1] == EFI_HII_SIBT_FONT) {
      // The extra 2 bytes are the least a name can take, its terminator alone.
      if (length < sizeof(EFI_HII_SIBT_FONT_BLOCK) + 2) return false;
      StringFont font;
      font.id = block[4];
      font.size = Get16(block + 5);
      font.style = Get32(block + 7);
      // This separate reader ends with the block, so an unterminated name cannot run on into the
      // next one. Bytes after the name are passed over, because r moves by the block length.
      Reader name{r.data, r.pos + length, r.pos + sizeof(EFI_HII_SIBT_FONT_BLOCK)};
      if (!ReadUcs2(&name, name.end, &font.name)) return false;
      out->fonts.push_back(std::move(font));
    }
    r.pos += length;
    return true;
  }

  // Walks the blocks up to END; false for anything malformed.
  bool Blocks() {
    for (;;) {
      if (!r.Has(1)) return false;
      uint8_t type = r.data[r.pos++];
      switch (type) {
        case EFI_HII_SIBT_END:
          return true;
        case EFI_HII_SIBT_STRING_SCSU:
        case EFI_HII_SIBT_STRING_UCS2:
          // Font id -1 means the block names no font. Ids read from a block are single bytes, 0 to
          // 255, so they cannot collide with it.
          if (!Texts(-1, 1, type == EFI_HII_SIBT_STRING_SCSU)) return false;
          break;
        case EFI_HII_SIBT_STRING_SCSU_FONT:
        case EFI_HII_SIBT_STRING_UCS2_FONT: {
          if (!r.Has(1)) return false;
          int font = r.data[r.pos++];
          if (!Texts(font, 1, type == EFI_HII_SIBT_STRING_SCSU_FONT)) return false;
          break;
        }
        case EFI_HII_SIBT_STRINGS_SCSU:
        case EFI_HII_SIBT_STRINGS_UCS2: {
          if (!r.Has(2)) return false;
          uint16_t count = Get16(r.data + r.pos);
          r.pos += 2;
          if (!Texts(-1, count, type == EFI_HII_SIBT_STRINGS_SCSU)) return false;
          break;
        }
        case EFI_HII_SIBT_STRINGS_SCSU_FONT:
        case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
          if (!r.Has(3)) return false;
          int font = r.data[r.pos];
          uint16_t count = Get16(r.data + r.pos + 1);
          r.pos += 3;
          if (!Texts(font, count, type == EFI_HII_SIBT_STRINGS_SCSU_FONT)) return false;
          break;
        }
        case EFI_HII_SIBT_DUPLICATE: {
          if (!r.Has(2)) return false;
          EFI_STRING_ID original = Get16(r.data + r.pos);
          r.pos += 2;
          // Only an id already decoded can be duplicated; a reference to a later or skipped id
          // fails the package.
          auto it = out->strings.find(original);
          if (it == out->strings.end()) return false;
          // A copy, because Add moves the text out of its argument and the original has to keep
          // its own.
          StringEntry copy = it->second;
          if (!Add(copy.fontId, std::move(copy.text))) return false;
          break;
        }
        case EFI_HII_SIBT_SKIP1:
          if (!r.Has(1)) return false;
          // Skipped ids get no entry. The range is not checked here but in Add, when a string
          // follows.
          nextId += r.data[r.pos++];
          break;
        case EFI_HII_SIBT_SKIP2:
          if (!r.Has(2)) return false;
          nextId += Get16(r.data + r.pos);
          r.pos += 2;
          break;
        case EFI_HII_SIBT_EXT1:
        case EFI_HII_SIBT_EXT2:
        case EFI_HII_SIBT_EXT4:
          // Back to the type byte, since Extended takes its offsets and the block length from
          // there.
          --r.pos;
          if (!Extended(type)) return false;
          break;
        default:
          return false;
      }
    }
  }
};

void PutText(std::vector<uint8_t> *out, const std::u16string &text) {
  for (char16_t ch : text) Put16(out, ch);
  Put16(out, 0);
}

}  // namespace

// The first declaration wins when an id is declared twice; null when there is none, as for -1.
const StringFont *StringPackage::Font(int id) const {
  for (const StringFont &font : fonts)
    if (font.id == id) return &font;
  return nullptr;
}

// Failures in the header checks leave `out` untouched, but a failure in the blocks leaves it
// partly filled, so it must not be used after an error.
EFI_STATUS ParseStringPackage(const uint8_t *data, size_t size, StringPackage *out) {
  if (data == nullptr || out == nullptr || size < sizeof(EFI_HII_STRING_PACKAGE_HDR)) return EFI_INVALID_PARAMETER;
  uint32_t length = Get32(data) & 0x00FFFFFFu;
  if (data[3] != EFI_HII_PACKAGE_STRINGS || length > size || length < sizeof(EFI_HII_STRING_PACKAGE_HDR))
    return EFI_INVALID_PARAMETER;
  uint32_t hdrSize = Get32(data + 4);
  uint32_t infoOffset = Get32(data + 8);
  // The header size must exceed the fixed part because at least the language's NUL follows it.
  // Both offsets count from the package start.
  if (hdrSize <= sizeof(EFI_HII_STRING_PACKAGE_HDR) || hdrSize > length || infoOffset < hdrSize ||
      infoOffset >= length)
    return EFI_INVALID_PARAMETER;
  const uint8_t *language = data + sizeof(EFI_HII_STRING_PACKAGE_HDR);
  const void *nul = memchr(language, 0, hdrSize - sizeof(EFI_HII_STRING_PACKAGE_HDR));
  if (nul == nullptr) return EFI_INVALID_PARAMETER;

  *out = StringPackage();
  out->languages.assign(reinterpret_cast<const char *>(language), static_cast<const uint8_t *>(nul) - language);
  // The window follows three 4-byte fields, at 12; its 16 units take 32 bytes, which puts the
  // language name at 44.
  for (int i = 0; i < 16; ++i) out->languageWindow[i] = Get16(data + 12 + 2 * i);
  out->languageName = Get16(data + 44);
  // Bounded by the package's own length, not by `size`, which may be larger.
  Decoder decoder{{data, length, infoOffset}, out};
  if (!decoder.Blocks()) return EFI_INVALID_PARAMETER;
  // Can differ from the size read: building writes SCSU texts as UCS-2 and duplicates in full.
  out->builtSize = BuiltStringPackageSize(*out);
  return EFI_SUCCESS;
}

// Must match the skip loop in BuildStringPackage. A gap of 255 takes one SKIP1 of 2 bytes, a gap
// of 300 one SKIP2 of 3.
size_t SkipBlocksSize(uint32_t gap) {
  size_t size = 0;
  for (; gap > 0xFF; gap -= gap > 0xFFFF ? 0xFFFF : gap) size += 3;
  return gap > 0 ? size + 2 : size;
}

// "Hi" takes 1 + 2 * 3 = 7 bytes, or 8 with a font id.
size_t StringBlockSize(const StringEntry &entry) { return (entry.fontId >= 0 ? 2 : 1) + 2 * (entry.text.size() + 1); }

size_t FontBlockSize(const StringFont &font) { return sizeof(EFI_HII_SIBT_FONT_BLOCK) + 2 * (font.name.size() + 1); }

// Computes the size without building, so each change to what BuildStringPackage writes has to be
// repeated here.
size_t BuiltStringPackageSize(const StringPackage &package) {
  size_t size = sizeof(EFI_HII_STRING_PACKAGE_HDR) + package.languages.size() + 1 + 1;  // header, END
  for (const StringFont &font : package.fonts) size += FontBlockSize(font);
  uint32_t nextId = 1;
  for (const auto &[id, entry] : package.strings) {
    // Needs ids in ascending order and none of 0, or the unsigned gap wraps.
    size += SkipBlocksSize(id - nextId) + StringBlockSize(entry);
    nextId = id + 1u;
  }
  return size;
}

std::vector<uint8_t> BuildStringPackage(const StringPackage &package) {
  std::vector<uint8_t> out;
  uint32_t hdrSize = static_cast<uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + package.languages.size() + 1);
  Put32(&out, 0);  // length and type, set at the end
  Put32(&out, hdrSize);
  // The string blocks start right behind the header, so their offset equals the header size.
  Put32(&out, hdrSize);
  for (CHAR16 ch : package.languageWindow) Put16(&out, ch);
  Put16(&out, package.languageName);
  out.insert(out.end(), package.languages.begin(), package.languages.end());
  out.push_back(0);

  // Fonts come before the strings and take no string ids, so nextId still starts at 1 below.
  for (const StringFont &font : package.fonts) {
    out.push_back(EFI_HII_SIBT_EXT2);
    out.push_back(EFI_HII_SIBT_FONT);
    Put16(&out, static_cast<uint16_t>(sizeof(EFI_HII_SIBT_FONT_BLOCK) + 2 * (font.name.size() + 1)));
    out.push_back(font.id);
    Put16(&out, font.size);
    Put32(&out, font.style);
    PutText(&out, font.name);
  }
  uint32_t nextId = 1;
  for (const auto &[id, entry] : package.strings) {
    for (uint32_t gap = id - nextId; gap > 0;) {
      if (gap <= 0xFF) {
        out.push_back(EFI_HII_SIBT_SKIP1);
        out.push_back(static_cast<uint8_t>(gap));
        gap = 0;
      } else {
        uint16_t step = static_cast<uint16_t>(gap > 0xFFFF ? 0xFFFF : gap);
        out.push_back(EFI_HII_SIBT_SKIP2);
        Put16(&out, step);
        gap -= step;
      }
    }
    if (entry.fontId >= 0) {
      out.push_back(EFI_HII_SIBT_STRING_UCS2_FONT);
      out.push_back(static_cast<uint8_t>(entry.fontId));
    } else {
      out.push_back(EFI_HII_SIBT_STRING_UCS2);
    }
    PutText(&out, entry.text);
    nextId = id + 1u;
  }
  out.push_back(EFI_HII_SIBT_END);
  EFI_HII_PACKAGE_HEADER header;
  header.Set(static_cast<UINT32>(out.size()), EFI_HII_PACKAGE_STRINGS);
  // Overwrites the four zero bytes put first, as the total length is known only now.
  memcpy(out.data(), &header, sizeof(header));
  return out;
}

}  // namespace host_hii
