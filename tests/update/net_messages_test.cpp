// The network client's wire texts and parsers on their own: the DNS query
// and the HTTP request byte for byte, the answer check, the response head,
// the ZIP local header, the update index and StrToIPv4.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "dns_message.h"
#include "driver_runtime.h"
#include "http_response.h"
#include "misc/host_misc.h"
#include "net_http_protocol.h"
#include "update_index.h"
#include "zip_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests release parser results with RuntimeFree and FreeUpdateIndex, so the host firmware has
// to be running first. A failed ASSERT in SetUp skips the test body, but googletest still calls
// TearDown.
class NetMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  }
  void TearDown() override { HostFirmwareStop(); }
};

// Returns an empty vector when DnsBuildQuery refuses the name, so a refusal shows as a mismatch in
// the caller's comparison. The default id is the one the answer headers in AnswerCheck repeat.
Bytes Query(const char *name, UINT16 id = 0x1234) {
  UINT8 query[DNS_QUERY_MAX];
  UINTN length = 0;
  if (EFI_ERROR(DnsBuildQuery(name, id, query, &length))) return {};
  return Bytes(query, query + length);
}

TEST_F(NetMessagesTest, QueryBytes) {
  EXPECT_EQ(Query("a.bc"), (Bytes{0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'a',
                                  0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(Query("a.bc").size(), 22u);  // 12 + 1 + 1 + 1 + 2 + 1 + 4
  std::string longest31(31, 'x');
  // Here 1 length byte, 31 characters and the closing zero make the 33. This is the longest label
  // accepted; the list below has one of 32 refused.
  EXPECT_EQ(Query(longest31.c_str()).size(), 12u + 33 + 4);
  // 111 encoded bytes: three labels of 31 and one of 14 (32 * 3 + 15).
  std::string name111 = std::string(31, 'a') + "." + std::string(31, 'b') + "." + std::string(31, 'c') + "." +
                        std::string(14, 'd');
  // The closing zero comes on top of the 111, so the query takes 128 bytes. One more character,
  // name111 + "e", makes 112 encoded bytes and is refused.
  EXPECT_EQ(Query(name111.c_str()).size(), 12u + 111 + 1 + 4);
  for (std::string refused : {std::string(""), std::string(32, 'x'), std::string("a..b"), std::string(".a"),
                              std::string("a."), name111 + "e"}) {
    SCOPED_TRACE(refused);
    UINT8 query[DNS_QUERY_MAX];
    UINTN length = 0;
    EXPECT_EQ(DnsBuildQuery(refused.c_str(), 1, query, &length), EFI_INVALID_PARAMETER);
  }
}

Bytes Be16(unsigned value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }
// The left side is taken by value, so a chain such as header + question + Record(...) grows a copy
// and leaves the named parts unchanged for the next case.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A class 1 (IN) record with a TTL of 60 seconds. The length field comes from data.size(), so a
// case that needs a wrong length has to damage the bytes afterwards.
Bytes Record(const Bytes &name, unsigned type, const Bytes &data) {
  return name + Be16(type) + Be16(1) + Bytes{0, 0, 0, 60} + Be16(data.size()) + data;
}

TEST_F(NetMessagesTest, AnswerCheck) {
  Bytes query = Query("up.example.test");
  // For up.example.test this is 17 name bytes, 2 of type and 2 of class, 21 together, so the first
  // answer record starts at offset 12 + 21 = 33. The fixed pointers in the cases rest on that
  // offset and must change with the name.
  Bytes question(query.begin() + 12, query.end());
  auto header = [&](unsigned flags, unsigned answers, unsigned id = 0x1234) {
    return Be16(id) + Be16(flags) + Be16(1) + Be16(answers) + Be16(0) + Be16(0);
  };
  // A compression pointer: the top two bits mark it and the rest is an offset into the message,
  // here 12, where the question's name begins.
  Bytes toQuestion = {0xC0, 0x0C};
  // As CNAME data this name follows 12 bytes of pointer, type, class, TTL and length, so it starts
  // at 33 + 12 = 45, where {0xC0, 45} points.
  Bytes cnameTarget = Bytes{3, 'c', 'd', 'n', 4, 't', 'e', 's', 't', 0};
  Bytes address = {10, 77, 0, 1};
  // Response code 3 (flags 0x8183) has its own result, EFI_NOT_FOUND, apart from answers that do
  // not match or parse. {0xC0, 33} is the offset of the record's own name, so the checker must
  // give up on it rather than follow it forever.
  struct Case {
    const char *what;
    Bytes answer;
    EFI_STATUS result;
  } cases[] = {
      {"A record", header(0x8180, 1) + question + Record(toQuestion, 1, address), DNS_ANSWER_FOUND},
      {"CNAME then its A record",
       header(0x8180, 2) + question + Record(toQuestion, 5, cnameTarget) + Record({0xC0, 45}, 1, address),
       DNS_ANSWER_FOUND},
      {"a skipped record of 200 bytes", header(0x8180, 2) + question + Record(toQuestion, 16, Bytes(200, 'x')) +
                                            Record(toQuestion, 1, address),
       DNS_ANSWER_FOUND},
      {"an A record for another name", header(0x8180, 1) + question + Record(cnameTarget, 1, address),
       DNS_ANSWER_UNUSABLE},
      {"wrong id", header(0x8180, 1, 0x1235) + question + Record(toQuestion, 1, address), DNS_ANSWER_UNUSABLE},
      {"not a response", header(0x0180, 1) + question + Record(toQuestion, 1, address), DNS_ANSWER_UNUSABLE},
      {"another question", header(0x8180, 1) + Query("up.example.tesu") + Record(toQuestion, 1, address),
       DNS_ANSWER_UNUSABLE},
      {"no such name", header(0x8183, 0) + question, EFI_NOT_FOUND},
      {"no answer", header(0x8180, 0) + question, DNS_ANSWER_UNUSABLE},
      {"a pointer to itself", header(0x8180, 1) + question + Record({0xC0, 33}, 1, address), DNS_ANSWER_UNUSABLE},
      {"RDATA past the end", (header(0x8180, 1) + question + Record(toQuestion, 1, address)), DNS_ANSWER_UNUSABLE},
      {"only a header", header(0x8180, 1), DNS_ANSWER_UNUSABLE},
  };
  // Cuts two of the four address bytes while the length field still says 4. The index is the place
  // of "RDATA past the end" in the table, so a case inserted ahead of it must move this number
  // too.
  cases[10].answer.resize(cases[10].answer.size() - 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UINT8 found[4] = {};
    EXPECT_EQ(DNS_CheckAnswer(c.answer.data(), c.answer.size(), query.data(), query.size(), found), c.result);
    if (c.result == DNS_ANSWER_FOUND) {
      EXPECT_EQ(Bytes(found, found + 4), address);
    }
  }
}

TEST_F(NetMessagesTest, RequestBytes) {
  CHAR8 request[1024];
  UINTN length = 0;
  ASSERT_EQ(HttpBuildRequest("update.example.test", "/pub/idx/b.idx", request, sizeof(request), &length), EFI_SUCCESS);
  EXPECT_EQ(std::string(request, length),
            "GET /pub/idx/b.idx HTTP/1.1\r\nAccept: */*\r\nHost: update.example.test\r\n"
            "Connection: Keep-Alive\r\n\r\n");
  // A space or line end in the path, or a line end in the host, would break up the request line or
  // add a header, so the builder must refuse it rather than escape it.
  struct Case {
    const char *host, *path;
    EFI_STATUS status;
  } refused[] = {{"h", "/a b", EFI_INVALID_PARAMETER},
                 {"h", "/a\r\nX-Injected: 1", EFI_INVALID_PARAMETER},
                 {"h\r\n", "/a", EFI_INVALID_PARAMETER},
                 {"h", "a", EFI_INVALID_PARAMETER},
                 {"", "/a", EFI_INVALID_PARAMETER}};
  for (const Case &c : refused) EXPECT_EQ(HttpBuildRequest(c.host, c.path, request, sizeof(request), &length), c.status);
  // "GET ", the 1001 characters of the path and " HTTP/1.1" with its line end make 1016 bytes. The
  // 13 of the Accept line then pass 1024, and the request must be refused instead of cut short.
  std::string longPath = "/" + std::string(1000, 'p');
  EXPECT_EQ(HttpBuildRequest("h", longPath.c_str(), request, 1024, &length), EFI_BAD_BUFFER_SIZE);
}

TEST_F(NetMessagesTest, ResponseHead) {
  // Rows that fail leave the later fields at their defaults, which the loop does not compare. A
  // repeated Content-Length passes if the values agree, and 99999999999999999999 fails because it
  // exceeds the 64-bit maximum, 18446744073709551615. Bare line feeds do not end a head, so that
  // row is still waiting for more.
  struct Case {
    const char *head;
    EFI_STATUS status;
    UINT32 code = 0;
    bool hasLength = false;
    UINT64 length = 0;
    bool chunked = false, encoded = false;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nbody", EFI_SUCCESS, 200, true, 12, false, false},
      {"HTTP/1.1 200 OK\r\ncontent-length:12\r\n\r\n", EFI_SUCCESS, 200, true, 12, false, false},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: \t 7 \t\r\n\r\n", EFI_SUCCESS, 200, true, 7, false, false},
      {"HTTP/1.0 200 OK\nContent-Length: 3\n\r\n", EFI_NOT_READY, 0, false, 0, false, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", EFI_SUCCESS, 200, true, 3, false, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", EFI_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\n", EFI_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", EFI_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nContent-Length : 3\r\n\r\n", EFI_PROTOCOL_ERROR},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", EFI_SUCCESS, 200, false, 0, false, false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", EFI_SUCCESS, 200, false, 0, true, false},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n", EFI_SUCCESS, 200, true, 3, false, true},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 3\r\n\r\n", EFI_SUCCESS, 200, true, 3, false,
       false},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", EFI_SUCCESS, 404, true, 0, false, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", EFI_NOT_READY},
      {"ICY 200 OK\r\n\r\n", EFI_PROTOCOL_ERROR},
      {"HTTP/1.1 2x0 OK\r\n\r\n", EFI_PROTOCOL_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.head);
    HTTP_RESPONSE_HEAD head = {};
    std::string text = c.head;
    // The size leaves out the terminating zero. The first row also has body bytes after the blank
    // line, which must not disturb the result.
    EXPECT_EQ(HttpParseResponseHead(reinterpret_cast<const UINT8 *>(text.data()), text.size(), &head), c.status);
    if (c.status != EFI_SUCCESS) continue;
    EXPECT_EQ(head.StatusCode, c.code);
    EXPECT_EQ(head.HasContentLength, c.hasLength);
    EXPECT_EQ(head.ContentLength, c.length);
    EXPECT_EQ(head.Chunked, c.chunked);
    // In these rows gzip in Content-Encoding sets the flag, identity does not, and gzip listed in
    // Transfer-Encoding leaves it false.
    EXPECT_EQ(head.Encoded, c.encoded);
  }
  // More than HTTP_HEAD_MAX bytes without a blank line must fail. With EFI_NOT_READY, as for a
  // short unfinished head, a caller that reads until the head is complete could go on without end.
  std::string huge = "HTTP/1.1 200 OK\r\nX: " + std::string(HTTP_HEAD_MAX, 'x');
  HTTP_RESPONSE_HEAD head = {};
  EXPECT_EQ(HttpParseResponseHead(reinterpret_cast<const UINT8 *>(huge.data()), huge.size(), &head),
            EFI_PROTOCOL_ERROR);
}

// A one-entry archive as zipfile writes it, made here with zlib.
Bytes Zip(const std::string &name, const Bytes &data, uint16_t flags = 0, uint16_t method = 8) {
  // compressBound allows for data that grows when compressed, which gives the single deflate call
  // with Z_FINISH room for the whole stream.
  Bytes deflated(compressBound(data.size()) + 16);
  z_stream stream = {};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, the form a
  // ZIP entry holds.
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = const_cast<Bytef *>(data.data());
  stream.avail_in = data.size();
  stream.next_out = deflated.data();
  stream.avail_out = deflated.size();
  deflate(&stream, Z_FINISH);
  deflated.resize(stream.total_out);
  deflateEnd(&stream);
  uint32_t crc = crc32(0, data.data(), data.size());
  auto le32 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  auto le16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  // The fixed part is 30 bytes, little-endian: CRC at offset 14, compressed size at 18,
  // uncompressed size at 22, name at 30. ZipLocalHeader damages bytes by these offsets. flags and
  // method change the header alone; the data is deflated whatever they say.
  return le32(0x04034B50) + le16(20) + le16(flags) + le16(method) + le16(0) + le16(0) + le32(crc) +
         le32(deflated.size()) + le32(data.size()) + le16(name.size()) + le16(0) + Bytes(name.begin(), name.end()) +
         deflated;
}

TEST_F(NetMessagesTest, ZipLocalHeader) {
  Bytes data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Bytes good = Zip("IMAGE.ROM", data);
  Bytes badCrc = good;
  // Offset 14 is the low byte of the CRC. The header still reads well, and the mismatch shows once
  // the data is inflated.
  badCrc[14] ^= 1;
  Bytes badSignature = good;
  badSignature[0] = 'Q';
  Bytes cut(good.begin(), good.end() - 10);
  // Keeps the 30 fixed bytes and 2 of the 9 name bytes.
  Bytes cutName(good.begin(), good.begin() + 32);
  Bytes longer = good;
  // 5000 is 0x1388, so the byte at offset 22 goes from 0x88 to 0x87 and announces 4999. A data
  // size ending in 0x00 would wrap to 0xFF here and announce more instead.
  longer[22] = static_cast<uint8_t>(longer[22] - 1);  // one byte fewer announced than inflated
  struct Case {
    const char *what;
    Bytes archive;
    EFI_STATUS header, inflate = EFI_SUCCESS;
  } cases[] = {
      {"good", good, EFI_SUCCESS, EFI_SUCCESS},
      {"wrong CRC", badCrc, EFI_SUCCESS, EFI_CRC_ERROR},
      {"wrong signature", badSignature, EFI_VOLUME_CORRUPTED},
      {"data cut", cut, EFI_VOLUME_CORRUPTED},
      {"name cut", cutName, EFI_VOLUME_CORRUPTED},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 29), EFI_VOLUME_CORRUPTED},
      {"sizes in a data descriptor", Zip("A", data, 0x0008), EFI_UNSUPPORTED},
      {"encrypted", Zip("A", data, 0x0001), EFI_UNSUPPORTED},
      {"stored", Zip("A", data, 0, 0), EFI_UNSUPPORTED},
      {"longer than announced", longer, EFI_SUCCESS, EFI_VOLUME_CORRUPTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZIP_LOCAL_ENTRY entry = {};
    ASSERT_EQ(ZipReadLocalHeader(c.archive.data(), c.archive.size(), &entry), c.header);
    if (c.header != EFI_SUCCESS) continue;
    // The inflated buffer belongs to the caller, which releases it with RuntimeFree at the end of
    // the row.
    UINT8 *out = nullptr;
    UINT64 size = 0;
    EXPECT_EQ(ZipInflateEntry(&entry, &out, &size), c.inflate);
    if (c.inflate == EFI_SUCCESS) {
      ASSERT_EQ(size, data.size());
      EXPECT_EQ(Bytes(out, out + size), data);
    }
    RuntimeFree(out);
  }
  // Device names are refused in upper or lower case and with an extension, but the part before the
  // dot has to match as a whole: con.rom fails, CONSOLE.ROM passes. COM0 is not reserved.
  // SIXTEEN_CHARS.RO has 16 characters and is refused for its length.
  struct Name {
    const char *name;
    bool safe;
  } names[] = {{"IMAGE.ROM", true},      {"a-b_c.1", true},   {"../IMAGE.ROM", false}, {"dir/IMAGE.ROM", false},
               {"dir\\IMAGE.ROM", false}, {"C:IMAGE", false}, {".hidden", false},      {"CON", false},
               {"con.rom", false},        {"COM1.bin", false}, {"LPT9", false},        {"COM0.bin", true},
               {"CONSOLE.ROM", true},     {"", false},        {"SIXTEEN_CHARS.RO", false}, {"a b", false}};
  for (const Name &n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(ZipEntryNameIsSafe(reinterpret_cast<const UINT8 *>(n.name), strlen(n.name)), n.safe ? TRUE : FALSE);
  }
}

struct Parsed {
  UINTN count = 0;
  UINT64 version = 0;
  std::u16string name, path;
  unsigned year = 0, month = 0, day = 0;
};

// Copies record 0 out so that the records can be freed before anything is compared. A failed parse
// returns version 0, which tells it from an index without a usable record, where the cases expect
// 315.
Parsed Parse(const std::string &text) {
  HTTP_CONTEXT context = {};
  UPDATE_INDEX_INFO *records = nullptr;
  Parsed parsed;
  if (EFI_ERROR(AnalyzeIdx(&context, text.c_str(), text.size(), &records))) return parsed;
  parsed.count = context.IndexCount;
  // Record 0 is read even when IndexCount is 0, so AnalyzeIdx must supply it whenever it succeeds.
  // In the three-record case it has to be version 2001, the highest, although that stands second
  // in the text.
  parsed.version = records[0].Version;
  if (records[0].Name != nullptr) parsed.name = records[0].Name;
  if (records[0].ROMPath != nullptr) parsed.path = records[0].ROMPath;
  parsed.year = records[0].Year;
  parsed.month = records[0].Month;
  parsed.day = records[0].Day;
  FreeUpdateIndex(records);
  return parsed;
}

std::string Entry(unsigned version, const std::string &date, const std::string &path, const char *eol = "\r\n") {
  return "<version>" + std::to_string(version) + eol + "<release-date>" + date + eol + "<path>" + path + eol;
}

TEST_F(NetMessagesTest, UpdateIndex) {
  std::string twenty;
  // Versions 1000 to 1020, one record more than the parser keeps. With 20 read the highest is
  // 1019, named N19.zip; reading the last one would give 1020.
  for (unsigned i = 0; i < 21; ++i) twenty += Entry(1000 + i, "1/1/2020", "/r/N" + std::to_string(i) + ".zip");
  // A record without a date, with an overflowing version or without a folder or file name in its
  // path is left out, and the others still count. The path is split at its last slash or
  // backslash: /b/B.zip gives folder /b and name B.zip.
  struct Case {
    const char *what;
    std::string text;
    UINTN count;
    UINT64 version;
    std::u16string name, path;
  } cases[] = {
      {"three records", Entry(1900, "1/1/2019", "/a/A.zip") + Entry(2001, "1/1/2020", "/b/B.zip") +
                            Entry(1950, "1/1/2021", "/c/C.zip"),
       3, 2001, u"B.zip", u"/b"},
      {"a last version without a date",
       Entry(1900, "1/1/2019", "/a/A.zip") + "<version>2500\r\n<path>/x/X.zip\r\n", 1, 1900, u"A.zip", u"/a"},
      {"no version", "<path>/a/A.zip\r\n", 0, 315, u"", u""},
      {"four folders", Entry(1, "1/1/2020", " \\pub\\BRAX\\mb\\AM4\\IMG_1.zip"), 1, 1, u"IMG_1.zip",
       u"\\pub\\BRAX\\mb\\AM4"},
      {"bare line feeds keep the name whole", Entry(1, "1/1/2020", "/pub/IMG_1.zip", "\n"), 1, 1, u"IMG_1.zip",
       u"/pub"},
      {"a path without a separator", Entry(5, "1/1/2020", "IMG.zip") + Entry(4, "1/1/2020", "/p/OK.zip"), 1, 4,
       u"OK.zip", u"/p"},
      {"a path ending in a separator", Entry(5, "1/1/2020", "/p/"), 0, 315, u"", u""},
      {"the last value without a line feed", "<version>7\r\n<release-date>1/1/2020\r\n<path>/q/END.zip", 1, 7,
       u"END.zip", u"/q"},
      {"a 21st record is not read", twenty, 20, 1019, u"N19.zip", u"/r"},
      {"an overflowing version", Entry(1, "1/1/2020", "/a/A.zip") + "<version>99999999999999999999\r\n"
                                  "<release-date>1/1/2020\r\n<path>/b/B.zip\r\n",
       1, 1, u"A.zip", u"/a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Parsed parsed = Parse(c.text);
    EXPECT_EQ(parsed.count, c.count);
    EXPECT_EQ(parsed.version, c.version);
    EXPECT_EQ(parsed.name, c.name);
    EXPECT_EQ(parsed.path, c.path);
  }
  // A 15 cannot be a month, so this date proves that the day comes first. The year is kept as 19,
  // not 2019.
  Parsed date = Parse(Entry(1, "15/10/2019", "/a/A.zip"));
  EXPECT_EQ(date.year, 19u);
  EXPECT_EQ(date.month, 10u);
  EXPECT_EQ(date.day, 15u);
  // Every text parsed is freed again.
  uint64_t before = HostPoolAllocationCount();
  // A full index of 20 records, so a name or path that FreeUpdateIndex missed would raise the
  // count.
  Parse(twenty);
  EXPECT_EQ(HostPoolAllocationCount(), before);
}

TEST_F(NetMessagesTest, StrToIPv4) {
  struct Case {
    const char16_t *text;
    const char *result;
  } cases[] = {{u"10.77.0.1", "10.77.0.1"},   {u" \t192.168.1.254\r\n", "192.168.1.254"},
               {u"1.2.3.256", "9.9.9.9"},     {u"1.2.3", "9.9.9.9"},
               {u"1..2.3", "9.9.9.9"},        {u"1.2.3.4x", "9.9.9.9"},
               {u"", "9.9.9.9"}};
  for (const Case &c : cases) {
    EFI_IPv4_ADDRESS address = {{9, 9, 9, 9}};
    EXPECT_EQ(gNetHttpProtocol.StrToIPv4(reinterpret_cast<const CHAR16 *>(c.text), &address), EFI_SUCCESS);
    char text[20];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
    EXPECT_STREQ(text, c.result);
  }
}

}  // namespace
