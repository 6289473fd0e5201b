// Baseline JPEG into BLT pixels or packed RGB, after the header walk of
// jpeg_headers.cpp: the entropy decoder's bit reader, the coefficient index
// and every Huffman table are bounded, so a damaged file is refused or
// gives wrong pixels, never a read or write outside the buffers.
#include "jpeg_decode.h"

#include <cstring>

#include "driver_runtime.h"
#include "jpeg_headers.h"

namespace {

constexpr UINT64 kMaxPixels = 0x40000000;

// Entropy-coded data, most significant bit first, left-aligned in `buffer`.
// Past the end of the image, or at a restart marker it is waiting for, it
// supplies zero bits.
struct BitReader {
  const UINT8 *data;
  UINTN pos;
  UINTN end;
  UINT64 buffer;
  int bits;
  bool atMarker;
  bool stopAtRestart;

  void Fill() {
    // Eight bytes ahead inside the image without a 0xFF among them (the
    // common case) go in at once: as many whole bytes as the buffer takes,
    // at least one (a restart fills a buffer that may already be full).
    if (bits <= 56 && !atMarker && end - pos >= 8) {
      const UINT8 *p = data + pos;
      const UINT64 word = static_cast<UINT64>(p[0]) << 56 | static_cast<UINT64>(p[1]) << 48 |
                          static_cast<UINT64>(p[2]) << 40 | static_cast<UINT64>(p[3]) << 32 |
                          static_cast<UINT64>(p[4]) << 24 | static_cast<UINT64>(p[5]) << 16 |
                          static_cast<UINT64>(p[6]) << 8 | static_cast<UINT64>(p[7]);
      const UINT64 inverse = ~word;
      if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
        const int take = (64 - bits) >> 3;
        buffer |= word >> (64 - 8 * take) << (64 - 8 * take - bits);
        bits += 8 * take;
        pos += static_cast<UINTN>(take);
        return;
      }
    }
    while (bits <= 56) {
      UINT32 byte = 0;
      if (!atMarker && pos < end) {
        byte = data[pos];
        if (byte != 0xFF) {
          pos++;
        } else if (end - pos < 2) {
          pos = end;
          byte = 0;
        } else {
          const UINT8 next = data[pos + 1];
          if (next == 0x00) {
            pos += 2;
          } else if (stopAtRestart && (next & 0xF8) == 0xD0) {
            atMarker = true;
            byte = 0;
          } else {
            // Any other marker inside the data is passed over.
            pos += 2;
            continue;
          }
        }
      }
      buffer |= static_cast<UINT64>(byte) << (56 - bits);
      bits += 8;
    }
  }

  UINT32 Peek(int n) const { return static_cast<UINT32>(buffer >> (64 - n)); }
  void Skip(int n) {
    buffer <<= n;
    bits -= n;
  }
};

// Next Huffman symbol; the stream must hold 32 bits. A code the table does
// not have yields symbol 0 after 16 bits.
inline UINT32 DecodeSymbol(BitReader *br, const JpegHuffmanTable &table) {
  const UINT32 look = br->Peek(kLookBits);
  const int length = table.lookLength[look];
  if (length != 0) {
    br->Skip(length);
    return table.lookSymbol[look];
  }
  const UINT32 code16 = br->Peek(16);
  for (int l = kLookBits + 1; l <= 16; l++) {
    const INT32 code = static_cast<INT32>(code16 >> (16 - l));
    if (code <= table.maxCode[l]) {
      br->Skip(l);
      return table.symbols[(table.symbolOffset[l] + code) & 0xFF];
    }
  }
  br->Skip(16);
  return 0;
}

// `n` more bits as a signed value (T.81 EXTEND).
inline INT32 ReceiveExtend(BitReader *br, int n) {
  if (n == 0) return 0;
  const INT32 v = static_cast<INT32>(br->Peek(n));
  br->Skip(n);
  return v < (1 << (n - 1)) ? v - (1 << n) + 1 : v;
}

// Four floats operated on at once (the compiler's vector extension, which
// both the host and the firmware compilers have).
typedef float Float4 __attribute__((vector_size(16)));
typedef INT32 Int4 __attribute__((vector_size(16)));

inline Float4 Splat(float v) { return Float4{v, v, v, v}; }

// 0 and 255 in every lane (see JpegState::sampleRange).
struct SampleRange {
  Float4 low, high;
};

// Written as the processor's max and min take their operands, so that they
// compile to one instruction each.
inline Float4 Clamp(Float4 v, const SampleRange &range) {
  v = range.low > v ? range.low : v;
  return range.high < v ? range.high : v;
}

// Inverse DCT output offset by 128 to samples: rounded, clamped to 0-255
// (before the conversion, so no value leaves INT32) and kept as floats for
// the colour conversion.
inline Float4 ToSamples(Float4 v, const SampleRange &range) {
  return __builtin_convertvector(__builtin_convertvector(Clamp(v + 128.5f, range), Int4), Float4);
}

// The last stage of Idct8, shared with Idct8Low: the odd part's outputs
// from its terms, and the butterfly of even and odd parts.
inline void IdctOutput(Float4 a0, Float4 a1, Float4 a2, Float4 a3, Float4 o7, Float4 o10, Float4 o11, Float4 o12,
                       Float4 *out) {
  const Float4 o6 = o12 - o7;
  const Float4 o5 = o11 - o6;
  const Float4 o4 = o10 - o5;
  out[0] = a0 + o7;
  out[7] = a0 - o7;
  out[1] = a1 + o6;
  out[6] = a1 - o6;
  out[2] = a2 + o5;
  out[5] = a2 - o5;
  out[3] = a3 + o4;
  out[4] = a3 - o4;
}

// One-dimensional 8-point inverse DCT (Arai-Agui-Nakajima) of in[0..7],
// which carry the kAanScale factors, four transforms at once.
inline void Idct8(const Float4 *in, Float4 *out) {
  const Float4 t0 = in[0], t1 = in[2], t2 = in[4], t3 = in[6];
  const Float4 e10 = t0 + t2, e11 = t0 - t2;
  const Float4 e13 = t1 + t3, e12 = (t1 - t3) * 1.414213562f - e13;
  const Float4 a0 = e10 + e13, a3 = e10 - e13, a1 = e11 + e12, a2 = e11 - e12;

  const Float4 t4 = in[1], t5 = in[3], t6 = in[5], t7 = in[7];
  const Float4 z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
  const Float4 o7 = z11 + z13;
  const Float4 o11 = (z11 - z13) * 1.414213562f;
  const Float4 z5 = (z10 + z12) * 1.847759065f;
  const Float4 o10 = z5 - z12 * 1.082392200f;
  const Float4 o12 = z5 - z10 * 2.613125930f;
  IdctOutput(a0, a1, a2, a3, o7, o10, o11, o12, out);
}

// Idct8 when in[4..7] are zero (the common low-frequency block), with the
// zero terms left out; the results are the same floats.
inline void Idct8Low(const Float4 *in, Float4 *out) {
  const Float4 t0 = in[0], t1 = in[2];
  const Float4 e12 = t1 * 1.414213562f - t1;
  const Float4 a0 = t0 + t1, a3 = t0 - t1, a1 = t0 + e12, a2 = t0 - e12;

  const Float4 t4 = in[1], t5 = in[3];
  const Float4 o7 = t4 + t5;
  const Float4 o11 = (t4 - t5) * 1.414213562f;
  const Float4 z5 = (t4 - t5) * 1.847759065f;
  const Float4 o10 = z5 - t4 * 1.082392200f;
  const Float4 o12 = z5 + t5 * 2.613125930f;
  IdctOutput(a0, a1, a2, a3, o7, o10, o11, o12, out);
}

// Transposes the 4 x 4 block held by rows a, b, c, d in place.
inline void Transpose4(Float4 *a, Float4 *b, Float4 *c, Float4 *d) {
  const Float4 t0 = __builtin_shufflevector(*a, *b, 0, 4, 1, 5);
  const Float4 t1 = __builtin_shufflevector(*a, *b, 2, 6, 3, 7);
  const Float4 t2 = __builtin_shufflevector(*c, *d, 0, 4, 1, 5);
  const Float4 t3 = __builtin_shufflevector(*c, *d, 2, 6, 3, 7);
  *a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  *b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  *c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  *d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Transposes the 8 x 8 matrix m[half][row] (half: columns 0-3 or 4-7) into
// t[half][row].
inline void Transpose8(Float4 m[2][8], Float4 t[2][8]) {
  for (int h = 0; h < 2; h++) {
    for (int g = 0; g < 2; g++) {
      Float4 a = m[g][4 * h], b = m[g][4 * h + 1], c = m[g][4 * h + 2], d = m[g][4 * h + 3];
      Transpose4(&a, &b, &c, &d);
      t[h][4 * g] = a;
      t[h][4 * g + 1] = b;
      t[h][4 * g + 2] = c;
      t[h][4 * g + 3] = d;
    }
  }
}

// Where zigzag position k goes: the coefficient buffer holds the block
// transposed (column x 8 + row), so that the first pass runs along the rows
// and the second, after one transpose, writes rows. `mask` marks the row
// (bit row), the column (bit 8 + column) and, off the first column, the
// row again (bit 16 + row), which say which parts of the passes have work.
struct CoefficientPlace {
  UINT8 index[64];
  UINT32 mask[64];
};

constexpr CoefficientPlace MakeCoefficientPlaces() {
  CoefficientPlace p = {};
  for (int k = 0; k < 64; k++) {
    const int row = kZigzagToNatural[k] >> 3, column = kZigzagToNatural[k] & 7;
    p.index[k] = static_cast<UINT8>(column * 8 + row);
    p.mask[k] = (1u << row) | (1u << (8 + column)) | (column != 0 ? 1u << (16 + row) : 0);
  }
  return p;
}

constexpr CoefficientPlace kPlaces = MakeCoefficientPlaces();

struct ScanState {
  JpegState *jpeg;
  BitReader bits;
  INT32 predictor[3];
  SampleRange range;
  // The block's coefficients, transposed; all zero between blocks (each
  // block clears the columns it wrote).
  alignas(16) float coef[64];
};

// Decodes one block into 8 x 8 samples at `out` (16-byte aligned, row
// stride `stride` floats, a multiple of 4), offset by 128 (the luminance
// level shift, and the chroma's centre).
void DecodeBlock(ScanState *scan, int component, float *out, int stride) {
  const int t = component == 0 ? 0 : 1;
  const JpegHuffmanTable &dc = scan->jpeg->dc[t];
  const JpegHuffmanTable &ac = scan->jpeg->ac[t];
  const float *q = scan->jpeg->quant[t];
  BitReader *br = &scan->bits;
  float *coef = scan->coef;

  if (br->bits < 32) br->Fill();
  INT32 difference;
  const UINT32 dcEntry = dc.fast[br->Peek(kLookBits)];
  if (dcEntry != 0) {
    br->Skip(FastLength(dcEntry));
    difference = FastValue(dcEntry);
  } else {
    difference = ReceiveExtend(br, DecodeSymbol(br, dc) & 0x0F);
  }
  // Kept to 16 bits so that damaged data cannot overflow the predictor.
  scan->predictor[component] = static_cast<INT16>(static_cast<UINT16>(scan->predictor[component] + difference));
  coef[0] = static_cast<float>(scan->predictor[component]) * q[0];

  UINT32 mask = kPlaces.mask[0];
  for (int k = 1; k < 64;) {
    if (br->bits < 32) br->Fill();
    const UINT32 look = br->Peek(kLookBits);
    const UINT32 entry = ac.fast[look];
    INT32 value;
    if (entry != 0) {
      br->Skip(FastLength(entry));
      k += static_cast<int>(FastRun(entry));
      value = FastValue(entry);
    } else {
      const UINT32 rs = DecodeSymbol(br, ac);
      if (rs == 0) break;
      k += static_cast<int>(rs >> 4);
      value = ReceiveExtend(br, rs & 0x0F);
    }
    if (k > 63) break;
    if (value != 0) {
      coef[kPlaces.index[k]] = static_cast<float>(value) * q[k];
      mask |= kPlaces.mask[k];
    }
    k++;
  }

  const Float4 zero = {0, 0, 0, 0};
  if (mask == kPlaces.mask[0]) {
    // Only the DC coefficient: one sample for the whole block.
    const Float4 sample = ToSamples(Splat(coef[0]), scan->range);
    coef[0] = 0;
    for (int y = 0; y < 8; y++) {
      memcpy(out + y * stride, &sample, sizeof(sample));
      memcpy(out + y * stride + 4, &sample, sizeof(sample));
    }
    return;
  }

  const UINT32 rows = mask & 0xFF, columns = mask >> 8 & 0xFF, acRows = mask >> 16;
  if ((rows & 0xF0) == 0 && (columns & 0xF0) == 0 && acRows != 0) {
    // Only the low four by four (the most common block after DC only):
    // one first pass, two 4 x 4 transposes, and short second passes.
    Float4 in[4], m[8];
    for (int c = 0; c < 4; c++) {
      memcpy(&in[c], coef + c * 8, sizeof(Float4));
      memcpy(coef + c * 8, &zero, sizeof(zero));
    }
    Idct8Low(in, m);
    Transpose4(&m[0], &m[1], &m[2], &m[3]);
    Transpose4(&m[4], &m[5], &m[6], &m[7]);
    for (int h = 0; h < 2; h++) {
      Float4 pass[8];
      Idct8Low(m + 4 * h, pass);
      for (int y = 0; y < 8; y++) {
        const Float4 v = ToSamples(pass[y], scan->range);
        memcpy(out + y * stride + 4 * h, &v, sizeof(v));
      }
    }
    return;
  }

  // First pass along the rows, four rows at a time (m[half][column]); a
  // group of rows with no coefficient off the first column is its first
  // coefficient repeated (zero when the rows are empty).
  Float4 m[2][8];
  for (int h = 0; h < 2; h++) {
    Float4 in[8];
    for (int c = 0; c < 8; c++) memcpy(&in[c], coef + c * 8 + 4 * h, sizeof(Float4));
    if ((acRows >> (4 * h) & 0x0F) == 0) {
      for (int c = 0; c < 8; c++) m[h][c] = in[0];
    } else if ((columns & 0xF0) == 0) {
      Idct8Low(in, m[h]);
    } else {
      Idct8(in, m[h]);
    }
  }
  for (int c = 0; c < 8; c++) {
    if ((columns >> c & 1) != 0) {
      memcpy(coef + c * 8, &zero, sizeof(zero));
      memcpy(coef + c * 8 + 4, &zero, sizeof(zero));
    }
  }

  // Second pass down the columns, four at a time, into rows of samples.
  // With only the first column the rows are constant: the second half of
  // each row is the first.
  Float4 cols[2][8];
  Transpose8(m, cols);
  if (columns == 1) {
    Float4 pass[8];
    if ((rows & 0xF0) == 0) {
      Idct8Low(cols[0], pass);
    } else {
      Idct8(cols[0], pass);
    }
    for (int y = 0; y < 8; y++) {
      const Float4 v = ToSamples(pass[y], scan->range);
      memcpy(out + y * stride, &v, sizeof(v));
      memcpy(out + y * stride + 4, &v, sizeof(v));
    }
    return;
  }
  for (int h = 0; h < 2; h++) {
    Float4 pass[8];
    if (rows == 1) {
      for (int y = 0; y < 8; y++) pass[y] = cols[h][0];
    } else if ((rows & 0xF0) == 0) {
      Idct8Low(cols[h], pass);
    } else {
      Idct8(cols[h], pass);
    }
    for (int y = 0; y < 8; y++) {
      const Float4 v = ToSamples(pass[y], scan->range);
      memcpy(out + y * stride + 4 * h, &v, sizeof(v));
    }
  }
}

// The chroma terms of the colour conversion for four chroma samples: its
// 14-bit fixed point R = (Y x 16384 + Cr x 23400) >> 14 and so on, with
// each term divided by 16384 ahead. Every product and sum has at most 24
// significant bits (an integer below 2^24 scaled by a power of two), so the
// floats hold them exactly and the result is the integer conversion's.
struct ChromaTerms {
  Float4 red, green, blue;
};

inline ChromaTerms Chroma(Float4 cb, Float4 cr) {
  constexpr float kScale = 1.0f / 16384;
  cb -= 128.0f;
  cr -= 128.0f;
  ChromaTerms t;
  t.red = cr * (23400 * kScale);
  t.green = cb * (-5638 * kScale) - cr * (11700 * kScale);
  // (Cb x 5638) / 8 truncates toward zero, as the conversion to integer does.
  const Float4 blueFraction = __builtin_convertvector(__builtin_convertvector(cb * 704.75f, Int4), Float4);
  t.blue = blueFraction * kScale + cb * (28190 * kScale);
  return t;
}

// One channel: Y + term is (Y x 16384 + term x 16384) / 16384 exactly, and
// the conversion's truncation is the shift's rounding down for the
// non-negative values that the clamp leaves.
inline Int4 Channel(Float4 luma, Float4 term, const SampleRange &range) {
  return __builtin_convertvector(Clamp(luma + term, range), Int4);
}

// Four pixels as blue | green << 8 | red << 16 (the reserved byte 0).
inline Int4 Pixels(Float4 luma, const ChromaTerms &t, const SampleRange &range) {
  return Channel(luma, t.blue, range) | Channel(luma, t.green, range) << 8 | Channel(luma, t.red, range) << 16;
}

// Chroma terms of samples 0, 0, 1, 1 (half 0) or 2, 2, 3, 3 (half 1): the
// replicating upsampling of 4:2:0.
inline ChromaTerms Widen(const ChromaTerms &t, int half) {
  if (half == 0) {
    return {__builtin_shufflevector(t.red, t.red, 0, 0, 1, 1), __builtin_shufflevector(t.green, t.green, 0, 0, 1, 1),
            __builtin_shufflevector(t.blue, t.blue, 0, 0, 1, 1)};
  }
  return {__builtin_shufflevector(t.red, t.red, 2, 2, 3, 3), __builtin_shufflevector(t.green, t.green, 2, 2, 3, 3),
          __builtin_shufflevector(t.blue, t.blue, 2, 2, 3, 3)};
}

inline Float4 Load4(const float *p) {
  Float4 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

// Pixels are computed as blue | green << 8 | red << 16 (the reserved byte
// 0) and written by a Writer: four at once, or n of a row from memory.
struct BltWriter {
  static constexpr int kBytes = 4;
  static void Put4(UINT8 *p, Int4 pixels) { memcpy(p, &pixels, sizeof(pixels)); }
  static void PutN(UINT8 *p, const UINT32 *pixels, UINTN n) { memcpy(p, pixels, n * 4); }
};

struct RgbWriter {
  static constexpr int kBytes = 3;
  static void PutN(UINT8 *p, const UINT32 *pixels, UINTN n) {
    for (UINTN i = 0; i < n; i++) {
      p[3 * i] = static_cast<UINT8>(pixels[i] >> 16);
      p[3 * i + 1] = static_cast<UINT8>(pixels[i] >> 8);
      p[3 * i + 2] = static_cast<UINT8>(pixels[i]);
    }
  }
  static void Put4(UINT8 *p, Int4 pixels) {
    UINT32 v[4];
    memcpy(v, &pixels, sizeof(v));
    PutN(p, v, 4);
  }
};

// A whole 8 x 8 MCU of 4:4:4 samples into pixels at `dst`.
template <typename Writer>
void ConvertMcu444(const float *luma, const float *cb, const float *cr, UINT8 *dst, UINTN rowBytes,
                   const SampleRange &range) {
  for (UINTN y = 0; y < 8; y++) {
    for (UINTN x = 0; x < 8; x += 4) {
      const UINTN i = y * 8 + x;
      Writer::Put4(dst + y * rowBytes + x * Writer::kBytes,
                   Pixels(Load4(luma + i), Chroma(Load4(cb + i), Load4(cr + i)), range));
    }
  }
}

// A whole 16 x 16 MCU of 4:2:0 samples (luminance rows of 16) into pixels
// at `dst`; each chroma sample covers 2 x 2 pixels.
template <typename Writer>
void ConvertMcu420(const float *luma, const float *cb, const float *cr, UINT8 *dst, UINTN rowBytes,
                   const SampleRange &range) {
  for (UINTN cy = 0; cy < 8; cy++) {
    for (UINTN cx = 0; cx < 8; cx += 4) {
      const ChromaTerms t = Chroma(Load4(cb + cy * 8 + cx), Load4(cr + cy * 8 + cx));
      for (int half = 0; half < 2; half++) {
        const ChromaTerms wide = Widen(t, half);
        const UINTN x = 2 * cx + 4 * half;
        for (UINTN y = 2 * cy; y < 2 * cy + 2; y++) {
          Writer::Put4(dst + y * rowBytes + x * Writer::kBytes, Pixels(Load4(luma + y * 16 + x), wide, range));
        }
      }
    }
  }
}

// The MCU's samples into its w x h pixels at `dst`: straight into the
// output when the whole MCU is inside it, else through a buffer of its own.
template <typename Writer>
void ConvertMcu(bool subsampled, const float *luma, const float *cb, const float *cr, UINT8 *dst, UINTN rowBytes,
                UINTN w, UINTN h, const SampleRange &range) {
  const UINTN mcuSize = subsampled ? 16 : 8;
  if (w == mcuSize && h == mcuSize) {
    if (subsampled) {
      ConvertMcu420<Writer>(luma, cb, cr, dst, rowBytes, range);
    } else {
      ConvertMcu444<Writer>(luma, cb, cr, dst, rowBytes, range);
    }
    return;
  }
  alignas(16) UINT32 pixels[256];
  UINT8 *buffer = reinterpret_cast<UINT8 *>(pixels);
  if (subsampled) {
    ConvertMcu420<BltWriter>(luma, cb, cr, buffer, mcuSize * 4, range);
  } else {
    ConvertMcu444<BltWriter>(luma, cb, cr, buffer, mcuSize * 4, range);
  }
  for (UINTN y = 0; y < h; y++) Writer::PutN(dst + y * rowBytes, pixels + y * mcuSize, w);
}

// Decodes the scan into `out`, `rowLength` x `rows` pixels of Writer's
// size; MCUs come from the frame's size, pixels outside the buffer are
// dropped. Restart markers are honoured when the frame sets an interval.
template <typename Writer>
void DecodeScan(JpegState *jpeg, UINT8 *out, UINTN rowLength, UINTN rows, bool subsampled) {
  ScanState scan = {};
  scan.jpeg = jpeg;
  scan.bits.data = jpeg->data;
  scan.bits.pos = jpeg->scanStart;
  scan.bits.end = jpeg->size;
  scan.bits.stopAtRestart = jpeg->restartInterval != 0;
  scan.range.low = Splat(jpeg->sampleRange[0]);
  scan.range.high = Splat(jpeg->sampleRange[1]);

  const UINTN mcuSize = subsampled ? 16 : 8;
  const UINTN mcusX = (jpeg->width + mcuSize - 1) / mcuSize;
  const UINTN mcusY = (jpeg->height + mcuSize - 1) / mcuSize;
  const UINTN rowBytes = rowLength * Writer::kBytes;
  alignas(16) float luma[256];
  alignas(16) float cb[64];
  alignas(16) float cr[64];
  UINTN decoded = 0;

  // Rows of MCUs below the buffer would show nothing: the scan stops there.
  for (UINTN my = 0; my < mcusY && my * mcuSize < rows; my++) {
    for (UINTN mx = 0; mx < mcusX; mx++) {
      if (subsampled) {
        DecodeBlock(&scan, 0, luma, 16);
        DecodeBlock(&scan, 0, luma + 8, 16);
        DecodeBlock(&scan, 0, luma + 128, 16);
        DecodeBlock(&scan, 0, luma + 136, 16);
      } else {
        DecodeBlock(&scan, 0, luma, 8);
      }
      DecodeBlock(&scan, 1, cb, 8);
      DecodeBlock(&scan, 2, cr, 8);

      const UINTN x0 = mx * mcuSize, y0 = my * mcuSize;
      if (x0 < rowLength) {
        const UINTN w = rowLength - x0 < mcuSize ? rowLength - x0 : mcuSize;
        const UINTN h = rows - y0 < mcuSize ? rows - y0 : mcuSize;
        UINT8 *dst = out + y0 * rowBytes + x0 * Writer::kBytes;
        ConvertMcu<Writer>(subsampled, luma, cb, cr, dst, rowBytes, w, h, scan.range);
      }

      decoded++;
      if (jpeg->restartInterval != 0 && decoded % jpeg->restartInterval == 0) {
        BitReader *br = &scan.bits;
        br->Fill();
        if (br->atMarker) {
          // RSTn: the predictors and the bit reader start again after it.
          br->pos += 2;
          br->atMarker = false;
          br->buffer = 0;
          br->bits = 0;
          scan.predictor[0] = scan.predictor[1] = scan.predictor[2] = 0;
        }
      }
    }
  }
}

}  // namespace

EFI_STATUS ConvertJpegToBlt(const VOID *image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **blt, UINTN *bltSize,
                            UINTN *height, UINT32 *imageWidth, UINTN *width) {
  if (image == nullptr || blt == nullptr || bltSize == nullptr || height == nullptr || width == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  JpegState *s = NewJpegState(image, size);
  if (s == nullptr) return EFI_OUT_OF_RESOURCES;
  if (!ParseJpegHeaders(s, kBltEntry)) {
    RuntimeFree(s);
    return EFI_UNSUPPORTED;
  }
  const UINTN w = s->width, h = s->height;
  const UINTN paddedW = (w + 15) & ~static_cast<UINTN>(15);
  const UINTN paddedH = (h + 15) & ~static_cast<UINTN>(15);
  if (static_cast<UINT64>(paddedW) * paddedH >= kMaxPixels) {
    RuntimeFree(s);
    return EFI_UNSUPPORTED;
  }
  const UINTN needed = paddedW * paddedH * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  const bool allocate = *blt == nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = *blt;
  if (allocate) {
    // Not zeroed here: the decode writes every pixel its MCUs cover and
    // zeroes the rest.
    VOID *memory = nullptr;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, needed, &memory)) || memory == nullptr) {
      RuntimeFree(s);
      return EFI_OUT_OF_RESOURCES;
    }
    buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(memory);
  } else if (*bltSize < needed) {
    *bltSize = needed;
    RuntimeFree(s);
    return EFI_BUFFER_TOO_SMALL;
  }

  bool subsampled = false;
  UINTN coveredW = 0, coveredH = 0;
  if (JpegSamplingSupported(*s, &subsampled)) {
    const UINTN mcu = subsampled ? 16 : 8;
    coveredW = (w + mcu - 1) / mcu * mcu;
    coveredH = (h + mcu - 1) / mcu * mcu;
    DecodeScan<BltWriter>(s, reinterpret_cast<UINT8 *>(buffer), paddedW, paddedH, subsampled);
  }
  // Black where no MCU reaches (all of it for an unsupported sampling).
  for (UINTN y = 0; y < coveredH; y++) {
    memset(buffer + y * paddedW + coveredW, 0, (paddedW - coveredW) * sizeof(*buffer));
  }
  memset(buffer + coveredH * paddedW, 0, (paddedH - coveredH) * paddedW * sizeof(*buffer));
  RuntimeFree(s);

  if (w != paddedW) {
    if (allocate) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *cut =
          static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(RuntimeAllocZeroed(w * h * sizeof(*cut)));
      if (cut == nullptr) {
        RuntimeFree(buffer);
        return EFI_OUT_OF_RESOURCES;
      }
      for (UINTN y = 0; y < h; y++) memcpy(cut + y * w, buffer + y * paddedW, w * sizeof(*cut));
      RuntimeFree(buffer);
      buffer = cut;
    } else {
      // The caller's buffer is kept: its rows close up in place.
      for (UINTN y = 1; y < h; y++) memmove(buffer + y * w, buffer + y * paddedW, w * sizeof(*buffer));
    }
    *bltSize = w * h * sizeof(*buffer);
  } else if (allocate) {
    *bltSize = needed;
  }
  *blt = buffer;
  *width = w;
  *height = h;
  if (imageWidth != nullptr) *imageWidth = static_cast<UINT32>(w);
  return EFI_SUCCESS;
}

BOOLEAN DecodeJpegToBitmap(const VOID *image, UINTN size, UINT8 *rgb, UINT32 width, UINT32 height) {
  if (image == nullptr || rgb == nullptr) return FALSE;
  JpegState *s = NewJpegState(image, size);
  if (s == nullptr) return FALSE;
  if (!ParseJpegHeaders(s, kJfifEntry)) {
    RuntimeFree(s);
    return FALSE;
  }
  bool subsampled = false;
  if (JpegSamplingSupported(*s, &subsampled)) DecodeScan<RgbWriter>(s, rgb, width, height, subsampled);
  RuntimeFree(s);
  return TRUE;
}
