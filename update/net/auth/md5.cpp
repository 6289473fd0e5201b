// MD5 (RFC 1321): the block transform and the digest of one buffer.
#include <cstring>

#include "auth.h"
#include "net_bytes.h"

namespace {

// Runs input through a 64-step mixing function, 64 bytes at a time, to update four 32-bit words
// that become the 16-byte digest. MD5_Digest sets the start values, feeds MD5_Transform the full
// blocks straight from the caller's buffer, then the padded ones from a local array. Blocks must
// go in order, since each transform starts from the state the one before it left. Nothing is kept
// between calls.
constexpr UINT32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr UINT8 kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// A count of 0 would shift right by 32, which is undefined for a 32-bit value; the counts in
// kShift run from 4 to 23.
inline UINT32 RotateLeft(UINT32 value, UINT8 count) { return (value << count) | (value >> (32 - count)); }

VOID PutLittle32(UINT8 *at, UINT32 value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<UINT8>(value >> (8 * i));
}

}  // namespace

VOID MD5_Transform(UINT32 state[4], const UINT8 block[64]) {
  UINT32 words[16];
  // Assembled byte by byte, so neither the processor's byte order nor the alignment of block
  // matters: 01 02 03 04 becomes 0x04030201.
  for (int i = 0; i < 16; ++i)
    words[i] = static_cast<UINT32>(block[4 * i]) | (static_cast<UINT32>(block[4 * i + 1]) << 8) |
               (static_cast<UINT32>(block[4 * i + 2]) << 16) | (static_cast<UINT32>(block[4 * i + 3]) << 24);
  UINT32 a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    UINT32 f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round takes the words in another order: step 16 uses word 81 % 16 = 1, step 17 word
      // 86 % 16 = 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    UINT32 next = d;
    d = c;
    c = b;
    // c must already hold the old b, and a must still be the old a, so this line cannot move up or
    // below the next.
    b = b + RotateLeft(a + f + kSine[i] + words[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  NetSecureZero(words, sizeof(words));
}

// MD5_Digest: whole blocks first, then the tail with 0x80, zeros and the
// bit count (little-endian) in one or two final blocks. The working state
// is cleared, as it holds material derived from the password.
VOID MD5_Digest(const UINT8 *data, UINT8 *digest, UINT16 length) {
  if (digest == nullptr || (data == nullptr && length != 0)) return;
  UINT32 state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  UINTN at = 0;
  for (; length - at >= 64; at += 64) MD5_Transform(state, data + at);
  UINT8 tail[128] = {};
  UINTN rest = length - at;
  if (rest != 0) memcpy(tail, data + at, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte count need room: 55 bytes left over fill one block exactly (55 +
  // 1 + 8 = 64), while 56 need a second.
  UINTN tailSize = rest < 56 ? 64 : 128;
  UINT64 bits = static_cast<UINT64>(length) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<UINT8>(bits >> (8 * i));
  MD5_Transform(state, tail);
  if (tailSize == 128) MD5_Transform(state, tail + 64);
  for (int i = 0; i < 4; ++i) PutLittle32(digest + 4 * i, state[i]);
  NetSecureZero(tail, sizeof(tail));
  NetSecureZero(state, sizeof(state));
}
