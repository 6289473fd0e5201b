// Variable services: SetVariable attribute rules, GetVariable sizing,
// GetNextVariableName walks and QueryVariableInfo accounting.
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

using VariablesTest = RuntimeFixture;

// Reads one variable through a 256-byte buffer and returns just its stored bytes. The GetVariable
// status goes out through `status`, which must not be null. A value longer than 256 bytes would
// come back as EFI_BUFFER_TOO_SMALL with an empty vector, so callers check the status to tell an
// empty result from a failed read.
std::vector<uint8_t> Read(EFI_RUNTIME_SERVICES *rt, const CHAR16 *name, const EFI_GUID &guid, EFI_STATUS *status,
                          UINT32 *attributes = nullptr) {
  std::vector<uint8_t> data(256);
  UINTN size = data.size();
  *status = rt->GetVariable(name, &guid, attributes, &size, data.data());
  // On success `size` is the value's length, so the filler behind it is cut off. After an error it
  // may be the needed length or still 256, and neither says that bytes were stored.
  data.resize(EFI_ERROR(*status) ? 0 : size);
  return data;
}

// Each row starts from the same "Existing" variable, makes one SetVariable call and then reads
// "Existing" back. Rows that name another variable thereby also prove that a refused call leaves
// its neighbour alone.
TEST_F(VariablesTest, SetVariableStatusTable) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // The data alone takes up the whole limit, leaving no room for the per-variable overhead, so the
  // "Big" row is just over what fits.
  std::vector<uint8_t> huge(kHostMaxVariableSize, 0x5A);
  struct Case {
    const char *what;
    const CHAR16 *name;
    UINT32 attributes;
    UINTN size;
    const void *data;
    EFI_STATUS expected;
    bool existingKept;  // "Existing" still holds "abc" with NV+BS afterwards
  } cases[] = {
      {"null name", nullptr, kNvBs, 3, abc, EFI_INVALID_PARAMETER, true},
      {"empty name", u"", kNvBs, 3, abc, EFI_INVALID_PARAMETER, true},
      {"data size without data", u"New", kNvBs, 3, nullptr, EFI_INVALID_PARAMETER, true},
      {"runtime without boot access", u"New", EFI_VARIABLE_RUNTIME_ACCESS, 3, abc, EFI_INVALID_PARAMETER, true},
      {"undefined attribute bit", u"New", kNvBs | 0x80, 3, abc, EFI_INVALID_PARAMETER, true},
      {"count-based authenticated", u"New", kNvBs | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 3, abc,
       EFI_UNSUPPORTED, true},
      {"time-based authenticated", u"New", kNvBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 3, abc,
       EFI_UNSUPPORTED, true},
      {"hardware error record", u"New", kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD, 3, abc, EFI_UNSUPPORTED,
       true},
      {"rewrite with other attributes", u"Existing", kNvBsRt, 3, abc, EFI_INVALID_PARAMETER, true},
      {"rewrite volatile over non-volatile", u"Existing", EFI_VARIABLE_BOOTSERVICE_ACCESS, 3, abc,
       EFI_INVALID_PARAMETER, true},
      {"rewrite with same attributes", u"Existing", kNvBs, 3, abc, EFI_SUCCESS, true},
      {"append with size zero changes nothing", u"Existing", kNvBs | EFI_VARIABLE_APPEND_WRITE, 0, nullptr,
       EFI_SUCCESS, true},
      {"delete by size zero, other attributes", u"Existing", kNvBsRt, 0, nullptr, EFI_INVALID_PARAMETER, true},
      {"delete by size zero, volatile attributes", u"Existing", EFI_VARIABLE_BOOTSERVICE_ACCESS, 0, nullptr,
       EFI_INVALID_PARAMETER, true},
      {"delete by size zero, same attributes", u"Existing", kNvBs, 0, nullptr, EFI_SUCCESS, false},
      {"delete by no access attributes", u"Existing", EFI_VARIABLE_NON_VOLATILE, 3, abc, EFI_SUCCESS, false},
      {"delete by attributes zero", u"Existing", 0, 0, nullptr, EFI_SUCCESS, false},
      {"delete of a missing variable", u"Missing", kNvBs, 0, nullptr, EFI_NOT_FOUND, true},
      {"larger than a variable may be", u"Big", kNvBs, huge.size(), huge.data(), EFI_INVALID_PARAMETER, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Deletes whatever the previous row left. The status goes unchecked because there is nothing
    // to delete on the first row or after a row that removed the variable itself.
    rt_->SetVariable(u"Existing", &kTestGuidA, 0, 0, nullptr);
    ASSERT_EQ(rt_->SetVariable(u"Existing", &kTestGuidA, kNvBs, 3, abc), EFI_SUCCESS);
    EXPECT_EQ(rt_->SetVariable(c.name, &kTestGuidA, c.attributes, c.size, c.data), c.expected);
    EFI_STATUS status;
    UINT32 attributes = 0;
    // The attributes are read back as well, since a refused rewrite with kNvBsRt must not widen
    // the access of the stored variable.
    std::vector<uint8_t> data = Read(rt_, u"Existing", kTestGuidA, &status, &attributes);
    if (c.existingKept) {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(data, std::vector<uint8_t>(abc, abc + 3));
      EXPECT_EQ(attributes, kNvBs);
    } else {
      EXPECT_EQ(status, EFI_NOT_FOUND);
    }
  }
  // The null GUID stands outside the table because each row passes kTestGuidA.
  EXPECT_EQ(rt_->SetVariable(u"New", nullptr, kNvBs, 3, abc), EFI_INVALID_PARAMETER);
}

// One 12-byte value is read with room for 8, 0 and 16 bytes, then with one argument wrong at a
// time.
TEST_F(VariablesTest, GetVariableReportsSizeAndAttributesWhenTooSmall) {
  const uint8_t value[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(rt_->SetVariable(u"Twelve", &kTestGuidA, kNvBsRt, sizeof(value), value), EFI_SUCCESS);

  uint8_t small[8] = {};
  UINTN size = sizeof(small);
  UINT32 attributes = 0;
  // `size` goes in as 8 and comes out as 12, and the attributes are filled in although the data is
  // not.
  EXPECT_EQ(rt_->GetVariable(u"Twelve", &kTestGuidA, &attributes, &size, small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(value));
  EXPECT_EQ(attributes, kNvBsRt);
  EXPECT_EQ(small[0], 0) << "nothing is copied on EFI_BUFFER_TOO_SMALL";

  // The usual size query: with a size of zero the null buffer is accepted, and the caller learns
  // that it needs 12 bytes.
  size = 0;
  EXPECT_EQ(rt_->GetVariable(u"Twelve", &kTestGuidA, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(value));

  // A larger buffer receives only the stored bytes, and the size says so.
  uint8_t large[16];
  // The fill pattern makes a write behind the twelfth byte visible at large[12].
  memset(large, 0xEE, sizeof(large));
  size = sizeof(large);
  EXPECT_EQ(rt_->GetVariable(u"Twelve", &kTestGuidA, nullptr, &size, large), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof(value));
  EXPECT_EQ(memcmp(large, value, sizeof(value)), 0);
  EXPECT_EQ(large[12], 0xEE);

  // The successful read lowered `size` to 12, so it is set again. With 16 bytes on offer the size
  // is sufficient, which leaves the null buffer as the sole reason for the refusal.
  size = sizeof(large);
  EXPECT_EQ(rt_->GetVariable(u"Twelve", &kTestGuidA, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetVariable(u"Twelve", &kTestGuidA, nullptr, nullptr, large), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetVariable(nullptr, &kTestGuidA, nullptr, &size, large), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetVariable(u"Twelve", nullptr, nullptr, &size, large), EFI_INVALID_PARAMETER);
  // Name and GUID together form the key: the right name under another GUID is a different
  // variable, and so is a name that differs in case.
  EXPECT_EQ(rt_->GetVariable(u"Twelve", &kTestGuidB, nullptr, &size, large), EFI_NOT_FOUND);
  EXPECT_EQ(rt_->GetVariable(u"twelve", &kTestGuidA, nullptr, &size, large), EFI_NOT_FOUND) << "names are exact";
}

// Covers the three effects a write can have here: an append to a missing name creates it, a second
// append extends it, and a write without the append bit replaces the whole value.
TEST_F(VariablesTest, AppendWriteExtendsTheValue) {
  ASSERT_EQ(rt_->SetVariable(u"Log", &kTestGuidA, kNvBs | EFI_VARIABLE_APPEND_WRITE, 2, "ab"), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Log", &kTestGuidA, kNvBs | EFI_VARIABLE_APPEND_WRITE, 2, "cd"), EFI_SUCCESS);
  EFI_STATUS status;
  UINT32 attributes = 0;
  std::vector<uint8_t> data = Read(rt_, u"Log", kTestGuidA, &status, &attributes);
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(std::string(data.begin(), data.end()), "abcd");
  EXPECT_EQ(attributes, kNvBs) << "the append bit is not stored";
  // The attributes equal the stored ones, so this is no refused attribute change. The value
  // shrinks from four bytes to one, with nothing of "abcd" left behind.
  EXPECT_EQ(rt_->SetVariable(u"Log", &kTestGuidA, kNvBs, 1, "z"), EFI_SUCCESS);
  data = Read(rt_, u"Log", kTestGuidA, &status);
  EXPECT_EQ(std::string(data.begin(), data.end()), "z");
}

// Collects the whole walk, regrowing the name buffer as a caller would.
std::vector<std::pair<std::u16string, EFI_GUID>> Walk(EFI_RUNTIME_SERVICES *rt) {
  std::vector<std::pair<std::u16string, EFI_GUID>> names;
  // The zero fill is the empty name that starts a walk. Four characters hold three and a
  // terminator, so a name such as "Zeta", which needs 10 bytes, does not fit in these 8 and makes
  // the buffer grow.
  std::vector<CHAR16> name(4, 0);
  EFI_GUID guid = {};
  for (;;) {
    // Set again for each call, because the call overwrites it with the length of the name it
    // returned, which can be less than the buffer holds.
    UINTN size = name.size() * sizeof(CHAR16);
    EFI_STATUS status = rt->GetNextVariableName(&size, name.data(), &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      EXPECT_GT(size, name.size() * sizeof(CHAR16));
      // Growing keeps the name already in the buffer, and that name with `guid` is the position in
      // the walk. The retry therefore continues from the same entry, and none is skipped or listed
      // twice.
      name.resize(size / sizeof(CHAR16));
      continue;
    }
    if (status == EFI_NOT_FOUND) break;
    EXPECT_EQ(status, EFI_SUCCESS);
    // EXPECT_EQ records a failure but does not leave the loop, so an unexpected error has to end
    // the walk here.
    if (EFI_ERROR(status)) break;
    // The string is taken up to its first zero, so characters left from a longer name do no harm:
    // "Alpha" written over "Volatile" is still read as "Alpha".
    names.push_back({std::u16string(name.data()), guid});
  }
  return names;
}

// The variables are created in an unsorted order, and the walk must come out sorted by GUID first
// and by name within a GUID.
TEST_F(VariablesTest, GetNextVariableNameWalkIsOrderedAndIndependentOfHistory) {
  const uint8_t one = 1;
  const CHAR16 *order1[] = {u"Zeta", u"Alpha", u"BootOrder", u"Boot0001"};
  for (const CHAR16 *name : order1) ASSERT_EQ(rt_->SetVariable(name, &kTestGuidB, kNvBs, 1, &one), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Volatile", &kTestGuidA, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &one), EFI_SUCCESS);
  auto first = Walk(rt_);
  // A fatal check, since the lines below index up to first[4].
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0].first, u"Volatile") << "GUID A sorts before GUID B";
  EXPECT_EQ(first[1].first, u"Alpha");
  // '0' has a lower character code than 'O', which puts "Boot0001" before "BootOrder".
  EXPECT_EQ(first[2].first, u"Boot0001");
  EXPECT_EQ(first[3].first, u"BootOrder");
  EXPECT_EQ(first[4].first, u"Zeta");
  EXPECT_TRUE(first[4].second == kTestGuidB);

  // Same set written in another order, after a restart: the same walk.
  for (const CHAR16 *name : order1) rt_->SetVariable(name, &kTestGuidB, 0, 0, nullptr);
  // Runs backwards through the array, so "Boot0001" is now stored first and "Zeta" last.
  for (int i = 3; i >= 0; --i) ASSERT_EQ(rt_->SetVariable(order1[i], &kTestGuidB, kNvBs, 1, &one), EFI_SUCCESS);
  Restart();
  // The restart dropped the volatile variable, so it has to be set again before the two walks can
  // be equal.
  ASSERT_EQ(rt_->SetVariable(u"Volatile", &kTestGuidA, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &one), EFI_SUCCESS);
  EXPECT_EQ(Walk(rt_), first);
}

// With a single variable stored, a complete walk is one success followed by EFI_NOT_FOUND.
TEST_F(VariablesTest, GetNextVariableNameStatusTable) {
  const uint8_t one = 1;
  ASSERT_EQ(rt_->SetVariable(u"OnlyOne", &kTestGuidA, kNvBs, 1, &one), EFI_SUCCESS);
  CHAR16 name[32];
  EFI_GUID guid = {};
  UINTN size;

  name[0] = 0;
  // Two bytes hold just the terminator of the empty start name. The answer is 16: seven characters
  // and a terminator, two bytes each.
  size = 2;
  EXPECT_EQ(rt_->GetNextVariableName(&size, name, &guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(u"OnlyOne"));

  size = sizeof(name);
  // The name is not cleared again: this call starts the walk only if the one that was too small
  // left the empty name in place.
  ASSERT_EQ(rt_->GetNextVariableName(&size, name, &guid), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"OnlyOne");
  EXPECT_EQ(size, sizeof(u"OnlyOne"));
  size = sizeof(name);
  EXPECT_EQ(rt_->GetNextVariableName(&size, name, &guid), EFI_NOT_FOUND) << "end of the walk";

  // A name passed in must be that of a stored variable, otherwise the walk has no position to
  // continue from.
  memcpy(name, u"NotThere", sizeof(u"NotThere"));
  size = sizeof(name);
  EXPECT_EQ(rt_->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
  memcpy(name, u"OnlyOne", sizeof(u"OnlyOne"));
  guid = kTestGuidB;
  size = sizeof(name);
  EXPECT_EQ(rt_->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER) << "right name, wrong GUID";

  // The GUID is put right again so that the short size is the only thing wrong with the next call.
  guid = kTestGuidA;
  size = 6;  // "Onl" fits, its terminator does not
  EXPECT_EQ(rt_->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
  size = sizeof(name);
  EXPECT_EQ(rt_->GetNextVariableName(nullptr, name, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetNextVariableName(&size, nullptr, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetNextVariableName(&size, name, nullptr), EFI_INVALID_PARAMETER);
}

// Takes the free space of the empty store first, then compares it with the space left after one
// write.
TEST_F(VariablesTest, QueryVariableInfoAccountsPerStore) {
  UINT64 maximum, before, after, largest;
  ASSERT_EQ(rt_->QueryVariableInfo(kNvBs, &maximum, &before, &largest), EFI_SUCCESS);
  EXPECT_EQ(maximum, kHostVariableStoreSize);
  EXPECT_EQ(before, kHostVariableStoreSize);
  EXPECT_EQ(largest, kHostMaxVariableSize - kHostVariableOverhead);

  std::vector<uint8_t> data(1000, 7);
  ASSERT_EQ(rt_->SetVariable(u"Blob", &kTestGuidA, kNvBs, data.size(), data.data()), EFI_SUCCESS);
  // Asks with the runtime bit added and still sees "Blob", which was stored without it: both
  // attribute sets are accounted in the same non-volatile store.
  ASSERT_EQ(rt_->QueryVariableInfo(kNvBsRt, &maximum, &after, &largest), EFI_SUCCESS);
  // "Blob" costs the fixed overhead, 10 bytes of name with its terminator, and 1000 bytes of data.
  EXPECT_EQ(before - after, kHostVariableOverhead + sizeof(u"Blob") + data.size());
  ASSERT_EQ(rt_->QueryVariableInfo(EFI_VARIABLE_BOOTSERVICE_ACCESS, &maximum, &after, &largest), EFI_SUCCESS);
  EXPECT_EQ(after, kHostVariableStoreSize) << "volatile store is separate";

  // The store refuses what it cannot hold.
  std::vector<uint8_t> chunk(kHostMaxVariableSize - kHostVariableOverhead - 64, 1);
  EFI_STATUS status = EFI_SUCCESS;
  // Writes "F0", "F1" and so on until one is refused. The 64 bytes left out of each chunk make
  // room for the 6-byte name, so it is the full store that stops the loop and not the limit on one
  // variable. If all ten fitted, the status check below would fail.
  for (int i = 0; i < 10 && !EFI_ERROR(status); ++i) {
    CHAR16 name[] = {u'F', static_cast<CHAR16>(u'0' + i), 0};
    status = rt_->SetVariable(name, &kTestGuidA, kNvBs, chunk.size(), chunk.data());
  }
  EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);

  // Combinations without boot access and undefined bits are invalid, while attributes that are
  // defined but not offered give EFI_UNSUPPORTED.
  struct Case {
    UINT32 attributes;
    EFI_STATUS expected;
  } cases[] = {
      {0, EFI_INVALID_PARAMETER},
      {EFI_VARIABLE_NON_VOLATILE, EFI_INVALID_PARAMETER},
      {EFI_VARIABLE_RUNTIME_ACCESS, EFI_INVALID_PARAMETER},
      {kNvBs | 0x100, EFI_INVALID_PARAMETER},
      {kNvBsRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD, EFI_UNSUPPORTED},
      {kNvBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, EFI_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(rt_->QueryVariableInfo(c.attributes, &maximum, &after, &largest), c.expected);
  }
  EXPECT_EQ(rt_->QueryVariableInfo(kNvBs, nullptr, &after, &largest), EFI_INVALID_PARAMETER);
}

}  // namespace
