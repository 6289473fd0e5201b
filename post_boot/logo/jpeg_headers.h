// The parts of the baseline JPEG decoder that its header walk and its
// entropy decoder share: the Huffman tables, the decoder's state and the
// walk from SOI to SOS (jpeg_headers.cpp).
#pragma once

#include "uefi/uefi.h"

// Position in zigzag order -> position in row order (ITU-T T.81, figure A.6).
inline constexpr UINT8 kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr int kLookBits = 9;

struct JpegHuffmanTable {
  // Codes of up to kLookBits bits: length (0 = longer or unused) and symbol
  // by the next kLookBits bits of the stream.
  UINT8 lookLength[1 << kLookBits];
  UINT8 lookSymbol[1 << kLookBits];
  // Longer codes, canonical: the largest code of each length (-1 when none)
  // and the index of its first symbol less its first code.
  INT32 maxCode[17];
  INT32 symbolOffset[17];
  UINT8 symbols[256];
  // A code and its extra bits that fit in kLookBits together, decoded at
  // once: value << 16 | run << 8 | bits used, 0 for the slow path. The
  // value is the coefficient (DC: the difference), the run the zeros
  // before it (AC), kEndOfBlock for the end of the block.
  UINT32 fast[1 << kLookBits];
};

inline constexpr UINT32 kEndOfBlock = 64;

inline INT32 FastValue(UINT32 entry) { return static_cast<INT16>(entry >> 16); }
inline UINT32 FastRun(UINT32 entry) { return entry >> 8 & 0xFF; }
inline int FastLength(UINT32 entry) { return static_cast<int>(entry & 0xFF); }

enum JpegParseMode { kBltEntry, kJfifEntry };

struct JpegState {
  const UINT8 *data;
  UINTN size;
  UINT32 width;
  UINT32 height;
  UINT8 sampling[3];
  bool haveFrame;
  UINT16 restartInterval;
  UINTN scanStart;
  bool jfif;
  UINTN quantPos[2];
  UINTN quantCount;
  UINTN huffmanPos[4];
  UINTN huffmanCount;
  // Dequantisation in zigzag order with the inverse DCT's input scaling.
  float quant[2][64];
  // 0 and 255, the range of a sample. Clamps read it from here: against
  // constants GCC compiles a vector clamp to compares and masks, against
  // values it does not know to one min and one max.
  float sampleRange[2];
  JpegHuffmanTable dc[2];
  JpegHuffmanTable ac[2];
};

// Walks the segments from SOI to SOS, recording the frame, the tables and
// the scan start, then loads the tables. The JFIF entry also wants the JFIF
// APP0 header and refuses a restart interval.
bool ParseJpegHeaders(JpegState *s, JpegParseMode mode);
// Samplings decoded: luminance 2x2 or 1x1, both chroma components 1x1.
// Returns false for any other, which the entries leave undecoded.
bool JpegSamplingSupported(const JpegState &s, bool *subsampled);
// The decoder's state, in the pool (it is large: four Huffman tables); null
// when the pool is out. RuntimeFree frees it.
JpegState *NewJpegState(const VOID *image, UINTN size);
