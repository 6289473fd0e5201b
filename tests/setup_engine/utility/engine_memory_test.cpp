/*
 * Checks the pool helpers that allocate, free, wipe and resize, and the byte comparison. The pool
 * tests share a fixture whose fake pool counts live blocks, records refused frees, keeps the
 * contents of the last freed block and can be told to fail. The comparison tests need no pool:
 * they run CompareBytes against a simple byte loop over many alignments, lengths and mismatch
 * positions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_utility.h"
#include "setup_engine/utility/fake_pool.h"

namespace {

// A new pool for each test. Nothing is checked on teardown, so a test that cares about leaks looks
// at Outstanding itself.
class EngineMemoryTest : public ::testing::Test {
 protected:
  FakePool pool;
};

TEST_F(EngineMemoryTest, AllocationsComeFromThePoolAndFailToNull) {
  UINT8 *zeroed = static_cast<UINT8 *>(AllocZeroedPool(64));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0) << "byte " << i;
  VOID *raw = AllocBootPool(8);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(pool.Outstanding(), 2u);

  // No allocation succeeds from here until the -1 below. AllocZeroedPool has to notice the null
  // before it clears the block.
  pool.FailAfter(0);
  EXPECT_EQ(AllocBootPool(8), nullptr);
  EXPECT_EQ(AllocZeroedPool(8), nullptr);
  pool.FailAfter(-1);

  EXPECT_EQ(FreePoolAndClear(&zeroed), EFI_SUCCESS);
  EXPECT_EQ(zeroed, nullptr);
  EXPECT_EQ(FreePoolAndClear(&raw), EFI_SUCCESS);
  EXPECT_EQ(pool.Outstanding(), 0u);
}

TEST_F(EngineMemoryTest, FreePoolAndClearIgnoresNullsAndReturnsFreePoolStatus) {
  // Neither a null address nor a variable holding null reaches the pool as a bad free.
  EXPECT_EQ(FreePoolAndClear(static_cast<VOID **>(nullptr)), EFI_SUCCESS);
  CHAR16 *nothing = nullptr;
  EXPECT_EQ(FreePoolAndClear(&nothing), EFI_SUCCESS);
  EXPECT_EQ(pool.BadFrees(), 0);

  // A pointer the pool never gave out: FreePool's refusal is passed on and
  // the variable is still cleared.
  UINT8 stack[4];
  const UINT8 *foreign = stack;
  EXPECT_EQ(FreePoolAndClear(&foreign), EFI_INVALID_PARAMETER);
  EXPECT_EQ(foreign, nullptr);
  EXPECT_EQ(pool.BadFrees(), 1);
}

TEST_F(EngineMemoryTest, ZeroFreeStringWipesThePasswordBeforeTheFree) {
  // 6 characters and the zero, 2 bytes each: the 14 bytes expected below.
  CHAR16 *password = DuplicateString(u"s3cret");
  ASSERT_NE(password, nullptr);
  ZeroFreeString(&password);
  EXPECT_EQ(password, nullptr);
  EXPECT_EQ(pool.Outstanding(), 0u);
  // The pool kept the block as it was when freed, so zeros here prove that the wipe came first and
  // covered the whole block, terminator included.
  ASSERT_EQ(pool.LastFreed().size(), 14u);
  for (UINT8 byte : pool.LastFreed()) EXPECT_EQ(byte, 0);

  ZeroFreeString(&password);  // already null
  ZeroFreeString(nullptr);
  EXPECT_EQ(pool.BadFrees(), 0);
}

TEST_F(EngineMemoryTest, ReallocBufferKeepsThePrefixAndZeroesTheRest) {
  struct Case {
    UINTN oldSize;
    UINTN newSize;
  };
  // Growing, shrinking, keeping the size and starting from an empty block.
  for (Case c : {Case{4, 10}, Case{10, 4}, Case{6, 6}, Case{0, 5}}) {
    SCOPED_TRACE(testing::Message() << c.oldSize << " -> " << c.newSize);
    UINT8 *old = static_cast<UINT8 *>(AllocBootPool(c.oldSize));
    ASSERT_NE(old, nullptr);
    // Values start at 1, so a copied byte is never 0 and cannot be confused with the zero fill.
    for (UINTN i = 0; i < c.oldSize; ++i) old[i] = static_cast<UINT8>(i + 1);
    UINT8 *fresh = static_cast<UINT8 *>(ReallocBuffer(old, c.oldSize, c.newSize));
    ASSERT_NE(fresh, nullptr);
    // Going from 4 to 10 gives 1 2 3 4 and six zeros; going from 10 to 4 gives 1 2 3 4.
    for (UINTN i = 0; i < c.newSize; ++i) EXPECT_EQ(fresh[i], i < c.oldSize ? i + 1 : 0) << "byte " << i;
    EXPECT_EQ(pool.Outstanding(), 1u) << "the old buffer is freed";
    FreePoolAndClear(&fresh);
  }

  // With no old buffer the old size of 16 is ignored and nothing is copied; the 3 new bytes are
  // zero.
  UINT8 *fromNothing = static_cast<UINT8 *>(ReallocBuffer(nullptr, 16, 3));
  ASSERT_NE(fromNothing, nullptr);
  EXPECT_EQ(fromNothing[0] | fromNothing[1] | fromNothing[2], 0);
  FreePoolAndClear(&fromNothing);
  EXPECT_EQ(pool.BadFrees(), 0);
}

TEST_F(EngineMemoryTest, ReallocBufferFailureLeavesTheOldBufferAlone) {
  UINT8 *old = static_cast<UINT8 *>(AllocZeroedPool(4));
  ASSERT_NE(old, nullptr);
  old[3] = 0x5A;
  pool.FailAfter(0);
  // The caller still owns the old buffer after a null result, so writing the result straight over
  // the only pointer to it would leak the block.
  EXPECT_EQ(ReallocBuffer(old, 4, 100), nullptr);
  pool.FailAfter(-1);
  EXPECT_EQ(pool.Outstanding(), 1u);
  EXPECT_EQ(old[3], 0x5A);
  FreePoolAndClear(&old);
}

// Reference: the first unequal bytes as signed values, a minus b.
INTN ReferenceCompare(const UINT8 *a, const UINT8 *b, UINTN length) {
  for (UINTN i = 0; i < length; ++i) {
    // The subtraction is done in int, so results beyond the range of a signed byte, such as -128 -
    // 1 = -129, come out whole.
    if (a[i] != b[i]) return static_cast<INT8>(a[i]) - static_cast<INT8>(b[i]);
  }
  return 0;
}

TEST(CompareBytes, MatchesByteWiseComparisonAtEveryAlignmentAndMismatch) {
  // Aligned to 8, so the offsets 0 to 7 below run through all 64 pairs of alignments. The furthest
  // byte used is 7 + 40 = 47 from the start.
  alignas(8) UINT8 left[96];
  alignas(8) UINT8 right[96];
  for (UINTN i = 0; i < sizeof(left); ++i) left[i] = right[i] = static_cast<UINT8>(i * 7 + 3);
  for (UINTN offsetA = 0; offsetA < 8; ++offsetA) {
    for (UINTN offsetB = 0; offsetB < 8; ++offsetB) {
      for (UINTN length = 0; length <= 40; ++length) {
        // -1: no mismatch; else the position changed in b.
        for (int mismatch = -1; mismatch < static_cast<int>(length); ++mismatch) {
          UINT8 *a = left + offsetA;
          UINT8 *b = right + offsetB;
          // Copies afresh on each pass, which also undoes the change made by the pass before.
          memcpy(b, a, length);
          // Flips the top and the lowest bit, so the sign matters: 0x03 becomes 0x82, and 3 -
          // (-126) is 129, where unsigned bytes would give -127.
          if (mismatch >= 0) b[mismatch] ^= 0x81;
          ASSERT_EQ(CompareBytes(a, b, length), ReferenceCompare(a, b, length))
              << "offsets " << offsetA << "/" << offsetB << " length " << length << " mismatch " << mismatch;
        }
      }
    }
  }
}

TEST(CompareBytes, TakesBytesAsSignedAndReportsOnlyTheFirstDifference) {
  // The arrays differ at index 2 and again at index 3. The second difference alone would give 0 -
  // (-1) = 1, so it cannot pass for the first.
  const UINT8 a[] = {1, 2, 0x80, 0x00};
  const UINT8 b[] = {1, 2, 0x01, 0xFF};
  EXPECT_EQ(CompareBytes(a, b, 4), -129) << "0x80 is -128 as a signed byte";
  EXPECT_EQ(CompareBytes(b, a, 4), 129);
  EXPECT_EQ(CompareBytes(a, b, 2), 0);
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
}

}  // namespace
