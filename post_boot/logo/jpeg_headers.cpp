// The JPEG decoder's header walk: segment by segment from SOI to SOS, each
// length checked against the image's size, so tables are only ever taken
// from their own segments (never from inside an APPn such as an EXIF
// thumbnail); the Huffman and quantisation tables they hold, and the
// JFIF entry's header check.
#include "jpeg_headers.h"

#include <cstring>

#include "driver_runtime.h"
#include "jpeg_decode.h"

namespace {

// cos(k pi / 16) x sqrt(2) for k = 1..7, 1 for k = 0: the input scaling of
// the scaled (Arai-Agui-Nakajima) inverse DCT below.
constexpr float kAanScale[8] = {1.0f,         1.387039845f, 1.306562965f, 1.175875602f,
                                1.0f,         0.785694958f, 0.541196100f, 0.275899379f};

// Fills the fast entries of `table` from its code lookup.
void BuildFastEntries(JpegHuffmanTable *table) {
  for (UINT32 look = 0; look < (1u << kLookBits); look++) {
    table->fast[look] = 0;
    const int length = table->lookLength[look];
    if (length == 0) continue;
    const UINT32 rs = table->lookSymbol[look];
    const int extra = rs & 0x0F;
    if (length + extra > kLookBits) continue;
    INT32 value = 0;
    if (extra != 0) {
      const INT32 v = static_cast<INT32>((look >> (kLookBits - length - extra)) & ((1u << extra) - 1));
      value = v < (1 << (extra - 1)) ? v - (1 << extra) + 1 : v;
    }
    const UINT32 run = rs == 0 ? kEndOfBlock : rs >> 4;
    table->fast[look] =
        static_cast<UINT32>(static_cast<UINT16>(value)) << 16 | run << 8 | static_cast<UINT32>(length + extra);
  }
}

UINT16 ReadBe16(const UINT8 *p) { return static_cast<UINT16>(p[0] << 8 | p[1]); }

// Records the tables of one DHT segment [pos, end); false when one does not
// fit or there are more than four.
bool RecordHuffmanTables(JpegState *s, UINTN pos, UINTN end) {
  while (pos < end) {
    if (end - pos < 17) return false;
    UINTN count = 0;
    for (UINTN i = 1; i <= 16; i++) count += s->data[pos + i];
    if (count > 256 || end - pos - 17 < count) return false;
    if (s->huffmanCount == 4) return false;
    s->huffmanPos[s->huffmanCount++] = pos;
    pos += 17 + count;
  }
  return true;
}

// Records the tables of one DQT segment [pos, end).
bool RecordQuantTables(JpegState *s, UINTN pos, UINTN end) {
  while (pos < end) {
    const UINTN tableSize = (s->data[pos] >> 4) != 0 ? 129 : 65;
    if (end - pos < tableSize) return false;
    if (s->quantCount == 2) return false;
    s->quantPos[s->quantCount++] = pos;
    pos += tableSize;
  }
  return true;
}

// Builds a canonical Huffman table from its DHT record at `pos` (class and
// id byte, 16 counts, symbols); false for a table whose counts give codes
// that do not fit their lengths.
bool BuildHuffmanTable(const UINT8 *record, JpegHuffmanTable *table) {
  memset(table->lookLength, 0, sizeof(table->lookLength));
  const UINT8 *counts = record + 1;
  UINTN total = 0;
  for (int i = 0; i < 16; i++) total += counts[i];
  memcpy(table->symbols, record + 17, total);
  UINT32 code = 0;
  UINTN index = 0;
  for (int length = 1; length <= 16; length++) {
    const UINT32 count = counts[length - 1];
    table->symbolOffset[length] = static_cast<INT32>(index) - static_cast<INT32>(code);
    table->maxCode[length] = count != 0 ? static_cast<INT32>(code + count - 1) : -1;
    for (UINT32 i = 0; i < count; i++, code++, index++) {
      if (code >= (1u << length)) return false;
      if (length <= kLookBits) {
        const UINT32 shift = kLookBits - length;
        for (UINT32 fill = 0; fill < (1u << shift); fill++) {
          table->lookLength[(code << shift) | fill] = static_cast<UINT8>(length);
          table->lookSymbol[(code << shift) | fill] = table->symbols[index];
        }
      }
    }
    code <<= 1;
  }
  return true;
}

}  // namespace

bool ParseJpegHeaders(JpegState *s, JpegParseMode mode) {
  const UINT8 *d = s->data;
  if (s->size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  UINTN pos = 2;
  for (;;) {
    if (s->size - pos < 2 || d[pos] != 0xFF) return false;
    const UINT8 marker = d[pos + 1];
    if (marker >= 0xD0 && marker <= 0xD7) {
      pos += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD9 || marker == 0xFF || marker == 0xD8) return false;
    if (s->size - pos < 4) return false;
    const UINTN length = ReadBe16(d + pos + 2);
    if (length < 2 || s->size - pos - 2 < length) return false;
    const UINTN body = pos + 4, end = pos + 2 + length;
    if (marker >= 0xE0) {
      if (marker == 0xE0 && length >= 7 && memcmp(d + body, "JFIF", 5) == 0) s->jfif = true;
    } else if (marker == 0xC0) {
      // 8-bit samples and three components; a one-component frame is
      // refused rather than read as three.
      if (length < 8 || d[body] != 8) return false;
      s->height = ReadBe16(d + body + 1);
      s->width = ReadBe16(d + body + 3);
      if (d[body + 5] != 3 || length < 8 + 9 || s->width == 0 || s->height == 0) return false;
      for (int i = 0; i < 3; i++) s->sampling[i] = d[body + 6 + 3 * i + 1];
      s->haveFrame = true;
    } else if (marker == 0xC4) {
      if (!RecordHuffmanTables(s, body, end)) return false;
    } else if (marker == 0xDB) {
      if (!RecordQuantTables(s, body, end)) return false;
    } else if (marker == 0xDD) {
      if (length < 4 || mode == kJfifEntry) return false;
      s->restartInterval = ReadBe16(d + body);
    } else if (marker == 0xDA) {
      if (length < 3 || d[body] != 3 || length < 6 + 2 * 3) return false;
      s->scanStart = end;
      break;
    } else {
      // Other frame types, arithmetic coding, DNL, hierarchical markers.
      return false;
    }
    pos = end;
  }
  if (!s->haveFrame || s->quantCount != 2 || s->huffmanCount != 4) return false;
  if (mode == kJfifEntry && !s->jfif) return false;

  bool quantLoaded[2] = {false, false};
  for (UINTN i = 0; i < 2; i++) {
    const UINT8 *table = d + s->quantPos[i];
    if (table[0] > 1) return false;  // 16-bit tables and ids past 1 are not taken
    for (int k = 0; k < 64; k++) {
      const int n = kZigzagToNatural[k];
      s->quant[table[0]][k] = table[1 + k] * kAanScale[n >> 3] * kAanScale[n & 7] * 0.125f;
    }
    quantLoaded[table[0]] = true;
  }
  bool huffmanLoaded[4] = {false, false, false, false};
  for (UINTN i = 0; i < 4; i++) {
    const UINT8 *record = d + s->huffmanPos[i];
    const UINT8 id = record[0];
    JpegHuffmanTable *table;
    int slot;
    if (id == 0x00 || id == 0x01) {
      table = &s->dc[id];
      slot = id;
    } else if (id == 0x10 || id == 0x11) {
      table = &s->ac[id & 1];
      slot = 2 + (id & 1);
    } else {
      return false;
    }
    if (!BuildHuffmanTable(record, table)) return false;
    BuildFastEntries(table);
    huffmanLoaded[slot] = true;
  }
  return quantLoaded[0] && quantLoaded[1] && huffmanLoaded[0] && huffmanLoaded[1] && huffmanLoaded[2] &&
         huffmanLoaded[3];
}

bool JpegSamplingSupported(const JpegState &s, bool *subsampled) {
  if (s.sampling[1] != 0x11 || s.sampling[2] != 0x11) return false;
  if (s.sampling[0] != 0x11 && s.sampling[0] != 0x22) return false;
  *subsampled = s.sampling[0] == 0x22;
  return true;
}

JpegState *NewJpegState(const VOID *image, UINTN size) {
  JpegState *s = static_cast<JpegState *>(RuntimeAllocZeroed(sizeof(JpegState)));
  if (s == nullptr) return nullptr;
  s->data = static_cast<const UINT8 *>(image);
  s->size = size;
  s->sampleRange[0] = 0;
  s->sampleRange[1] = 255;
  return s;
}

BOOLEAN ParseJfifHeaders(const VOID *image, UINTN size, UINT32 *width, UINT32 *height) {
  if (image == nullptr) return FALSE;
  JpegState *s = NewJpegState(image, size);
  if (s == nullptr) return FALSE;
  const bool ok = ParseJpegHeaders(s, kJfifEntry);
  if (ok && width != nullptr) *width = s->width;
  if (ok && height != nullptr) *height = s->height;
  RuntimeFree(s);
  return ok ? TRUE : FALSE;
}

