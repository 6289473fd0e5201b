// The Random Number Generator protocol over the host's random source.
#include <vector>

#include "misc_fixture.h"
#include "uefi/protocols/rng.h"

namespace {

using RandomNumberTest = MiscFixture;

// Finds the RNG protocol, asks which algorithms it offers, then draws bytes by default and by
// name, and ends with the requests it must refuse.
TEST_F(RandomNumberTest, OffersTheRawAlgorithmAndFillsWhatIsAskedForWithFreshBytes) {
  auto *rng = Locate<EFI_RNG_PROTOCOL>(EFI_RNG_PROTOCOL_GUID);
  ASSERT_NE(rng, nullptr);
  UINTN size = 0;
  // A size of 0 fails but writes back the bytes needed, one algorithm GUID, which the second call
  // then uses.
  EXPECT_EQ(rng->GetInfo(rng, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, sizeof(EFI_RNG_ALGORITHM));
  EFI_RNG_ALGORITHM algorithm = {};
  ASSERT_EQ(rng->GetInfo(rng, &size, &algorithm), EFI_SUCCESS);
  EXPECT_TRUE(algorithm == EFI_RNG_ALGORITHM_RAW);

  // The default and the raw algorithm give bytes; two draws differ.
  std::vector<uint8_t> a(32, 0), b(32, 0);
  ASSERT_EQ(rng->GetRNG(rng, nullptr, a.size(), a.data()), EFI_SUCCESS);
  ASSERT_EQ(rng->GetRNG(rng, &algorithm, b.size(), b.data()), EFI_SUCCESS);
  EXPECT_NE(a, std::vector<uint8_t>(32, 0));
  EXPECT_NE(a, b);

  // The protocol's own GUID names no algorithm, so it serves as an unknown one.
  EFI_RNG_ALGORITHM other = EFI_RNG_PROTOCOL_GUID;
  EXPECT_EQ(rng->GetRNG(rng, &other, a.size(), a.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(rng->GetRNG(rng, nullptr, 0, a.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rng->GetRNG(rng, nullptr, a.size(), nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
