// The NVAR store reader over images built record by record: copy chains,
// checksums, GUID indexes, ASCII names, and damaged images that must be
// skipped without a read past the store.
#include <gtest/gtest.h>

#include "setup_engine/engine/blob_builder.h"
#include "nvar_store.h"

namespace {

using engine_test::Bytes;
using engine_test::NvarRecord;
using engine_test::NvarSpec;

// Builds small store images in memory from record specs and checks what the reader returns for
// them. Head makes a named record and Update a nameless copy; Join lays their bytes end to end,
// and Store owns the result and describes it to the reader. Lookups go through Store::Read, except
// where a test needs exact control of size and buffer. The damage cases patch single bytes of
// finished records, so they depend on the record layout.
constexpr EFI_GUID kGuid = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);
constexpr EFI_GUID kOther = EFI_GUID_INIT(0x99999999, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56);

struct Store {
  Bytes bytes;
  NVRAM_STORE_INFO info = {};
  // Base points into this object's own bytes, so they must not be resized later, and a copied
  // Store would still refer to the first one's buffer.
  explicit Store(Bytes b) : bytes(std::move(b)) {
    info.Base = bytes.data();
    info.Size = bytes.size();
    InitNvarStore(&info, 0, 1, 0);
  }
  // The value of `name`, or the status when it cannot be read.
  EFI_STATUS Read(const std::u16string &name, Bytes *value, const EFI_GUID &guid = kGuid) {
    // The first call, with size 0 and no buffer, only asks for the length: a one-byte value gives
    // EFI_BUFFER_TOO_SMALL and size 1, and the second call fetches it. An empty value succeeds at
    // once. On other statuses *value keeps its old content.
    UINTN size = 0;
    EFI_STATUS status = ReadNvarVariable(name.c_str(), &guid, nullptr, &size, nullptr, &info);
    if (status == EFI_SUCCESS && size == 0) {
      value->clear();
      return status;
    }
    if (status != EFI_BUFFER_TOO_SMALL) return status;
    value->assign(size, 0);
    return ReadNvarVariable(name.c_str(), &guid, nullptr, &size, value->data(), &info);
  }
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

NvarSpec Head(const std::u16string &name, Bytes data) {
  NvarSpec s;
  s.guid = kGuid;
  s.name = name;
  s.data = std::move(data);
  return s;
}

// Carries no name, so a lookup reaches it only through the next field of the copy before it.
NvarSpec Update(Bytes data) {
  NvarSpec s;
  s.flags = NVAR_FLAG_VALID | NVAR_FLAG_DATA_ONLY;
  s.data = std::move(data);
  return s;
}

TEST(NvarStoreTest, ChainsReadAsTheirLastValidCopy) {
  // head -> update -> update: the third copy's data.
  NvarSpec head = Head(u"Chain", {1, 1});
  Bytes h = NvarRecord(head);
  NvarSpec u1 = Update({2, 2, 2});
  Bytes first = NvarRecord(u1);
  // next counts from the start of its own record, so each record's own length leads to its
  // neighbour. The records are built once just to measure them, then again with next set.
  head.next = uint32_t(h.size());
  u1.next = uint32_t(first.size());
  Bytes image = Join({NvarRecord(head), NvarRecord(u1), NvarRecord(Update({3}))});
  Store store(image);
  Bytes value;
  ASSERT_EQ(store.Read(u"Chain", &value), EFI_SUCCESS);
  EXPECT_EQ(value, (Bytes{3}));

  // The next copy has a bad signature: the head's own data.
  Bytes broken = NvarRecord(Update({9}));
  broken[0] = 'X';
  NvarSpec lone = Head(u"Chain", {1, 1});
  lone.next = uint32_t(NvarRecord(lone).size());
  Store damaged(Join({NvarRecord(lone), broken}));
  ASSERT_EQ(damaged.Read(u"Chain", &value), EFI_SUCCESS);
  EXPECT_EQ(value, (Bytes{1, 1}));
}

TEST(NvarStoreTest, ChecksumsGuidIndexesAndAsciiNames) {
  NvarSpec wrong = Head(u"Sum", {5});
  wrong.flags |= NVAR_FLAG_VALID;
  wrong.checksum = true;
  // The bad record comes first and has a value of another length, so a reader that ignored the sum
  // would return {5}.
  wrong.sumAdjust = 1;
  NvarSpec right = Head(u"Sum", {6, 6});
  right.checksum = true;
  NvarSpec indexed;
  indexed.flags = NVAR_FLAG_VALID | NVAR_FLAG_ASCII_NAME;
  indexed.guidIndex = 2;
  indexed.name = u"Ascii";
  indexed.data = {7};
  Bytes records = Join({NvarRecord(wrong), NvarRecord(right), NvarRecord(indexed)});
  // The GUID table at the store's end: index 2 ends 32 bytes before it.
  Bytes table(48, 0);
  // Indexes count back from the end: index 2 starts at 48 - 3 * 16 = 0 and finds kGuid. The other
  // two slots hold kOther, so an index off by one fails the lookup.
  memcpy(table.data(), &kGuid, 16);
  memcpy(table.data() + 16, &kOther, 16);
  memcpy(table.data() + 32, &kOther, 16);
  Bytes filler(8, 0xFF);
  Store store(Join({records, filler, table}));
  Bytes value;
  ASSERT_EQ(store.Read(u"Sum", &value), EFI_SUCCESS);
  EXPECT_EQ(value, (Bytes{6, 6})) << "the record with the wrong sum is skipped";
  ASSERT_EQ(store.Read(u"Ascii", &value), EFI_SUCCESS);
  EXPECT_EQ(value, (Bytes{7}));
  EXPECT_EQ(store.Read(u"Ascii", &value, kOther), EFI_NOT_FOUND);
}

TEST(NvarStoreTest, StatusesOfTheReader) {
  Store store(NvarRecord(Head(u"Value", {1, 2, 3, 4})));
  UINTN size = 2;
  UINT8 small[2];
  EXPECT_EQ(ReadNvarVariable(u"Value", &kGuid, nullptr, &size, small, &store.info), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  // A missing buffer is an error once the size would suffice; with size 0 it is the length query
  // Read relies on.
  size = 4;
  EXPECT_EQ(ReadNvarVariable(u"Value", &kGuid, nullptr, &size, nullptr, &store.info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadNvarVariable(nullptr, &kGuid, nullptr, &size, small, &store.info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadNvarVariable(u"Valu", &kGuid, nullptr, &size, small, &store.info), EFI_NOT_FOUND);
  EXPECT_EQ(ReadNvarVariable(u"Values", &kGuid, nullptr, &size, small, &store.info), EFI_NOT_FOUND);
}

TEST(NvarStoreTest, DamagedImagesAreSkippedRecordByRecordAndNeverReadPast) {
  Bytes good = NvarRecord(Head(u"Good", {0xAA}));
  struct Case {
    const char *what;
    Bytes image;
    bool found;
  };
  Bytes badSignature = NvarRecord(Head(u"Bad", {1}));
  badSignature[1] = 'X';
  Bytes erased = NvarRecord(Head(u"Bad", {1}));
  erased[9] = 0xFF;
  Bytes hugeSize = NvarRecord(Head(u"Bad", {1}));
  // Bytes 4 and 5 hold the size, low byte first: 0x7FFF, or 32767, runs far past the image.
  hugeSize[4] = 0xFF;
  hugeSize[5] = 0x7F;
  Bytes tinySize = NvarRecord(Head(u"Bad", {1}));
  // A size of 4 is less than the 10-byte header, so no following record can be located from it.
  tinySize[4] = 4;
  tinySize[5] = 0;
  Bytes nextPastEnd = NvarRecord(Head(u"Good", {0xAA}));
  // Bytes 6 to 8 become 0x00FFFF, an offset of 65535. Unlike a next copy with a bad signature,
  // this does not fall back to the head's data.
  nextPastEnd[6] = 0xFF;
  nextPastEnd[7] = 0xFF;
  nextPastEnd[8] = 0x00;
  Bytes unterminated = NvarRecord(Head(u"Good", {}));
  unterminated.resize(unterminated.size() - 2);  // the name's zero cut off
  // The size must shrink with the record, or the case would test a size past the store instead.
  unterminated[4] = uint8_t(unterminated.size());
  Bytes extendedTooLarge = NvarRecord(Head(u"Bad", {1}));
  extendedTooLarge[9] |= NVAR_FLAG_EXT_HEADER;
  // The last two bytes give the extended header's size: 0xF0 followed by the data byte 1 reads as
  // 0x01F0, or 496.
  extendedTooLarge[extendedTooLarge.size() - 2] = 0xF0;
  // A head record too short to hold the inline GUID its flags announce.
  Bytes shortGuid = {'N', 'V', 'A', 'R', 12, 0, 0xFF, 0xFF, 0xFF, NVAR_FLAG_VALID | NVAR_FLAG_GUID_INLINE, 0x11, 0x11};
  Case cases[] = {
      {"inline GUID cut short", shortGuid, false},
      {"bad signature first", Join({badSignature, good}), true},
      {"erased record first", Join({erased, good}), true},
      {"size past the store", Join({good, hugeSize}), true},
      {"size of 10 or less ends the walk", Join({tinySize, good}), false},
      {"next copy past the store", nextPastEnd, false},
      {"name without its zero", unterminated, false},
      {"extended header larger than the record", Join({extendedTooLarge, good}), true},
      {"truncated header", Bytes(good.begin(), good.begin() + 6), false},
      {"empty", Bytes(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The image in a buffer of exactly its size, so an over-read is seen
    // by the address sanitizer.
    Store store(c.image);
    Bytes value;
    EFI_STATUS status = store.Read(u"Good", &value);
    // Any failure status counts as not found, since the cases fix only whether "Good" is readable.
    EXPECT_EQ(status == EFI_SUCCESS, c.found) << status;
    if (c.found) {
      EXPECT_EQ(value, (Bytes{0xAA}));
    }
  }
}

}  // namespace
