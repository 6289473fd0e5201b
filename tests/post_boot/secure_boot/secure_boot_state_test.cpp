// The signature-list check and "SecureVarPresent" on a table of key stores
// made from the board's signature lists of openssl certificates.
#include "secure_boot_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board_secure_boot.h"
#include "driver_runtime.h"
#include "hooks.h"
#include "host_firmware.h"

namespace {

using board_secure_boot::Bytes;
namespace bsb = board_secure_boot;

// Builds signature lists as byte vectors, damages some of them, and checks both
// ValidateSignatureLists and the six state bytes that UpdateSecureVarPresent writes. PutLe32
// overwrites a header field in place and Concat joins lists into one store. The fixture starts a
// host firmware for each test, the tests write stores and defaults by index (dbx, dbt, dbr, db,
// KEK, PK), and Present reads the result back as a firmware variable. Certificates are made once
// per process and shared by the tests.
void PutLe32(Bytes *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Joins the parts with no padding, as a key store holds several lists back to back. An empty part
// adds nothing.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Two hashes: 28 + 2 x 48 bytes.
Bytes TwoHashes() { return bsb::Sha256List({Bytes{1, 2, 3}, Bytes{4, 5, 6}}); }

TEST(SignatureLists, WellFormedListsAreCounted) {
  const Bytes two = TwoHashes();
  // 124 bytes: a 28-byte list header, then two entries of a 16-byte owner GUID and a 32-byte
  // SHA-256 hash.
  ASSERT_EQ(two.size(), 28u + 2 * 48);
  UINTN count = 0;
  EXPECT_EQ(ValidateSignatureLists(two.data(), two.size(), &count), EFI_SUCCESS);
  EXPECT_EQ(count, 2u);

  const Bytes three = bsb::Sha256List({Bytes{7}, Bytes{8}, Bytes{9}});
  const Bytes both = Concat({two, three});
  // The count still holds 2 from the call before. Expecting 5 (2 + 3) and not 7 shows that each
  // call sets it afresh, over all lists in the buffer.
  EXPECT_EQ(ValidateSignatureLists(both.data(), both.size(), &count), EFI_SUCCESS);
  EXPECT_EQ(count, 5u);
}

// Each damage of a list, alone or after a good list: refused, or (a tail
// the walk cannot read) the good lists' result.
TEST(SignatureLists, MalformedListsAreRefused) {
  const Bytes good = TwoHashes();
  struct Case {
    const char *what;
    size_t at;  // offset in the list; SIZE_MAX: cut the list to `value` bytes
    uint32_t value;
    EFI_STATUS alone;
    EFI_STATUS afterGood;
  };
  // The good list is 124 bytes, 96 of them signatures. The offsets are the header's fields: type
  // at 0, list size at 16, header size at 20, signature size at 24. Size 12 divides 96 evenly, so
  // only the minimum of 16 refuses it, while 47 leaves 2 bytes over. 45 is the 28-byte header, a
  // 16-byte owner and one byte of data. The last three cases run past the buffer: a stated size of
  // 172 exceeds 124, and the cuts leave 27 or 86 bytes.
  const Case cases[] = {
      {"header size not 0", 20, 4, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"signature size 0", 24, 0, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"signature size below 16", 24, 12, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"signatures not whole", 24, 47, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"signature past the list", 24, 200, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"list size below 45", 16, 44, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"unknown type", 0, 0x12345678, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION},
      {"list size past the end", 16, 28 + 3 * 48, EFI_SECURITY_VIOLATION, EFI_SUCCESS},
      {"fewer than 28 bytes", SIZE_MAX, 27, EFI_SECURITY_VIOLATION, EFI_SUCCESS},
      {"cut inside a signature", SIZE_MAX, 28 + 48 + 10, EFI_SECURITY_VIOLATION, EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    Bytes bad = good;
    if (c.at == SIZE_MAX) {
      bad.resize(c.value);
    } else {
      // Only the field changes. The buffer stays 124 bytes long, so a larger list size points past
      // its real end.
      PutLe32(&bad, c.at, c.value);
    }
    // Exact-size copies, so that a read past the end shows.
    Bytes alone(bad);
    UINTN count = 99;
    EXPECT_EQ(ValidateSignatureLists(alone.data(), alone.size(), &count), c.alone) << c.what;
    Bytes after = Concat({good, bad});
    // Cleared so that the 2 expected below can only come from this call: the good list's two
    // hashes, with nothing added for the unreadable tail.
    count = 0;
    EXPECT_EQ(ValidateSignatureLists(after.data(), after.size(), &count), c.afterGood) << c.what << " after a good list";
    if (c.afterGood == EFI_SUCCESS) {
      EXPECT_EQ(count, 2u) << c.what;
    }
  }
  // A null buffer with a size and a real buffer of size 0 are both refused. The null count pointer
  // shows that the count is optional on these paths.
  EXPECT_EQ(ValidateSignatureLists(nullptr, 10, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(ValidateSignatureLists(good.data(), 0, nullptr), EFI_SECURITY_VIOLATION);
  Bytes huge(0x20001, 0);
  EXPECT_EQ(ValidateSignatureLists(huge.data(), huge.size(), nullptr), EFI_SECURITY_VIOLATION);
}

// The board's certificates: three made now with openssl, and the two
// known ones the build made for the built-in digests.
struct Certificates {
  Bytes pk, kek, db, other;
  Bytes known[2];
};

// Runs openssl on the first call only, since new keys for each test would be slow. The flag is set
// even if the directory could not be made, so a failure is not retried: the vectors stay empty and
// SetUp reports it in each test.
const Certificates &Certs() {
  static Certificates certs;
  static bool made = false;
  if (!made) {
    char dir[] = "/tmp/secure-boot-XXXXXX";
    if (mkdtemp(dir) != nullptr) {
      certs.pk = bsb::MakeCertificate(dir, "platform-key");
      certs.kek = bsb::MakeCertificate(dir, "key-exchange-key");
      certs.db = bsb::MakeCertificate(dir, "signature-db");
      certs.other = bsb::MakeCertificate(dir, "other-signer");
      // The certificates are already in memory, so the directory with the generated files can go.
      system((std::string("rm -rf '") + dir + "'").c_str());
    }
    for (int i = 0; i < 2; i++) {
      certs.known[i] = bsb::ReadFile(std::string(BOARD_SIM_KEY_DIR) + "/known-" + std::to_string(i + 1) + ".der");
    }
    made = true;
  }
  return certs;
}

class SecureVarPresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    const Certificates &c = Certs();
    ASSERT_FALSE(c.pk.empty() || c.kek.empty() || c.db.empty() || c.other.empty()) << "openssl failed";
  }
  void TearDown() override { HostFirmwareStop(); }

  // Returns an empty vector if the variable is missing or longer than six bytes, so a comparison
  // with six expected states fails instead of reading stale data.
  static Bytes Present() {
    Bytes value(6);
    UINTN size = value.size();
    EFI_GUID guid = SECURE_BOOT_FORMSET_GUID;
    UINT32 attributes = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(u"SecureVarPresent"), &guid, &attributes, &size, value.data()) !=
        EFI_SUCCESS) {
      return Bytes();
    }
    // Boot-service access alone: the variable is neither kept over a reset nor visible to the
    // operating system.
    EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
    value.resize(size);
    return value;
  }
};

// Index i means the same store in all three arrays. An empty content or fallback leaves that
// variable absent.
struct StoreRow {
  const char *name;
  bool hashProtocol;
  // Per store (dbx, dbt, dbr, db, KEK, PK): content and default.
  Bytes content[6];
  Bytes fallback[6];
  uint8_t expected[6];
};

TEST_F(SecureVarPresentTest, EachStateOnATableOfKeyStores) {
  const Certificates &c = Certs();
  const Bytes pk = bsb::X509List(c.pk), kek = bsb::X509List(c.kek), db = bsb::X509List(c.db);
  const Bytes other = bsb::X509List(c.other), hashes = TwoHashes();
  const Bytes known = bsb::X509List(c.known[0]), known2 = bsb::X509List(c.known[1]);
  ASSERT_FALSE(pk.empty() || known.empty() || known2.empty());
  const uint8_t A = SECURE_VAR_ABSENT, P = SECURE_VAR_PRESENT, D = SECURE_VAR_DEFAULT,
                M = SECURE_VAR_DEFAULT_AND_MORE, K = SECURE_VAR_KNOWN_CERTIFICATE;
  // A store that begins with its default and goes on, or holds it after another list, is M: hashes
  // followed by other, against the default hashes. A default longer than the store gives only P. A
  // known certificate outranks both: db plus known2 is K, although db is its default. In the last
  // row, without the hash service, the same two stores fall back to M and P.
  const StoreRow rows[] = {
      {"nothing", true, {}, {}, {A, A, A, A, A, A}},
      {"present without defaults", true, {hashes, hashes, hashes, db, kek, pk}, {}, {P, P, P, P, P, P}},
      {"each equal to its default",
       true,
       {hashes, hashes, hashes, db, kek, pk},
       {hashes, hashes, hashes, db, kek, pk},
       {D, D, D, D, D, D}},
      {"defaults followed by more, or after another list",
       true,
       {Concat({hashes, other}), {}, Concat({other, hashes}), Concat({db, other}), Concat({kek, db}), {}},
       {hashes, hashes, hashes, db, kek, pk},
       {M, A, M, M, M, A}},
      {"a different default, or one longer than the store",
       true,
       {hashes, {}, {}, db, kek, pk},
       {bsb::Sha256List({Bytes{9}, Bytes{9}}), {}, {}, other, Concat({kek, db}), pk},
       {P, A, A, P, P, D}},
      {"known certificates", true, {{}, {}, {}, Concat({db, known2}), known, Concat({pk, other})},
       {{}, {}, {}, db, {}, pk}, {A, A, A, K, K, M}},
      {"known certificates without the hash service", false, {{}, {}, {}, Concat({db, known2}), known, {}},
       {{}, {}, {}, db, {}, {}}, {A, A, A, M, P, A}},
  };
  for (const StoreRow &row : rows) {
    // A fresh firmware for each row, so that neither stores nor an installed hash protocol carry
    // over.
    HostFirmwareStop();
    ASSERT_NE(HostFirmwareStart(), nullptr);
    if (row.hashProtocol) {
      ASSERT_NE(bsb::InstallSignatureHash(), nullptr);
    }
    for (int i = 0; i < 6; i++) {
      // Writing an empty value deletes a variable, and deleting an absent one returns
      // EFI_NOT_FOUND. Expecting that status also proves that the row began without this store.
      ASSERT_EQ(bsb::SetStore(i, row.content[i]), row.content[i].empty() ? EFI_NOT_FOUND : EFI_SUCCESS) << i;
      ASSERT_EQ(bsb::SetStoreDefault(i, row.fallback[i]), row.fallback[i].empty() ? EFI_NOT_FOUND : EFI_SUCCESS);
    }
    // Taken after the stores are written, so that only allocations made during the update count.
    const uint64_t pools = HostPoolAllocationCount();
    UpdateSecureVarPresent(0, 0);
    EXPECT_EQ(HostPoolAllocationCount(), pools) << row.name << ": pool blocks left behind";
    // The text "known" in a row's name decides whether its states are compared, so renaming a row
    // can change what is tested. The pool check above still runs for skipped rows.
    if (!KNOWN_DIGESTS_ARE_THE_BOARDS && std::string(row.name).find("known") != std::string::npos) continue;
    EXPECT_EQ(Present(), Bytes(row.expected, row.expected + 6)) << row.name;
  }
}

// A malformed store ends the update: "SecureVarPresent" keeps its value.
TEST_F(SecureVarPresentTest, AMalformedStoreLeavesTheStateAsItWas) {
  // 9 is none of the states expected elsewhere, so a partial write would show. The attributes are
  // those the update itself uses, because the firmware refuses to rewrite an existing variable
  // with different ones.
  const Bytes before = {9, 9, 9, 9, 9, 9};
  EFI_GUID guid = SECURE_BOOT_FORMSET_GUID;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"SecureVarPresent"), &guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 6,
                             const_cast<uint8_t *>(before.data())),
            EFI_SUCCESS);
  Bytes bad = bsb::X509List(Certs().pk);
  PutLe32(&bad, 20, 16);  // a header size
  // The db store is good and would read as present. It must not show up while the PK is malformed,
  // so the update is all or nothing.
  ASSERT_EQ(bsb::SetStore(3, TwoHashes()), EFI_SUCCESS);
  ASSERT_EQ(bsb::SetStore(5, bad), EFI_SUCCESS);
  EXPECT_EQ(UpdateSecureVarPresent(0, 0), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Present(), before);
  // Mended, the next update writes it.
  ASSERT_EQ(bsb::SetStore(5, bsb::X509List(Certs().pk)), EFI_SUCCESS);
  UpdateSecureVarPresent(0, 0);
  EXPECT_EQ(Present(), (Bytes{0, 0, 0, 1, 0, 1}));
}

// The simulated board as it leaves its factory: every store equal to its
// default, and db, KEK and PK holding the board's known certificates; a
// store the user changed stays changed at the next start.
TEST_F(SecureVarPresentTest, TheBoardsOwnKeyStores) {
  std::string error;
  ASSERT_TRUE(bsb::Start(BOARD_SIM_KEY_DIR, &error)) << error;
  UpdateSecureVarPresent(0, 0);
  if (KNOWN_DIGESTS_ARE_THE_BOARDS) {
    EXPECT_EQ(Present(), (Bytes{2, 0, 0, 4, 4, 4}));
  }
  // The first list has to equal the factory default of dbx byte for byte. With the two further
  // hashes after it, the store becomes default and more.
  ASSERT_EQ(bsb::SetStore(0, Concat({bsb::Sha256List({Bytes{'r', 'e', 'v', 'o', 'k', 'e', 'd', '1'},
                                                      Bytes{'r', 'e', 'v', 'o', 'k', 'e', 'd', '2'}}),
                                     TwoHashes()})),
            EFI_SUCCESS);
  ASSERT_TRUE(bsb::Start(BOARD_SIM_KEY_DIR, &error)) << error;
  UpdateSecureVarPresent(0, 0);
  EXPECT_EQ(Present()[0], SECURE_VAR_DEFAULT_AND_MORE);
}

// The engine's extension points run the member after defaults are loaded
// and after changes are discarded.
TEST_F(SecureVarPresentTest, RunsFromTheDefaultsAndDiscardHooks) {
  ASSERT_EQ(bsb::SetStore(5, bsb::X509List(Certs().pk)), EFI_SUCCESS);
  // No direct update here: the variable can only appear through the hook. The db store is added
  // between the two calls, so the second result cannot be left over from the first.
  CallHook(HOOK_DEFAULTS_LOADED, nullptr);
  EXPECT_EQ(Present(), (Bytes{0, 0, 0, 0, 0, 1}));
  ASSERT_EQ(bsb::SetStore(3, TwoHashes()), EFI_SUCCESS);
  CallHook(HOOK_CHANGES_DISCARDED, nullptr);
  EXPECT_EQ(Present(), (Bytes{0, 0, 0, 1, 0, 1}));
}

}  // namespace
