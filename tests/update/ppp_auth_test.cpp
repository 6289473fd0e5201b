// PAP and CHAP on the wire through Session, byte for byte: the request and
// the response, the identifier checks of the verdicts, bounded challenge
// sizes, refused logins; and MD5 against RFC 1321's vectors.
#include <mbedtls/md5.h>

#include <random>

#include "session_script.h"

namespace {

const Bytes kPapLcp = {0x03, 0x04, 0xC0, 0x23};
const Bytes kChapLcp = {0x03, 0x05, 0xC2, 0x23, 0x05};

using AuthTest = SessionTest;

Bytes Md5(const Bytes &data) {
  Bytes digest(16);
  mbedtls_md5_ret(data.data(), data.size(), digest.data());
  return digest;
}

// IPCP answered at once: the address Nakked, then acknowledged; the
// peer's own request goes with the Nak.
bool AnswerIpcp(WireTest *test, unsigned protocol, const Bytes &packet, int *requests) {
  if (protocol != 0x8021) return false;
  if (packet[0] != 1) return true;
  if (++*requests == 1) {
    test->Send(test->Session(0x8021, 3, packet[1], {3, 6, 10, 2, 2, 2}));
    test->Send(test->Session(0x8021, 1, 0x66, {3, 6, 10, 2, 2, 1}));
  } else
    test->Send(test->Session(0x8021, 2, packet[1], Bytes(packet.begin() + 4, packet.end())));
  return true;
}

TEST_F(AuthTest, PapRequestAndVerdicts) {
  struct Case {
    const char *name;
    uint8_t verdict;
    EFI_STATUS status;
  } cases[] = {{"Ack", 2, EFI_SUCCESS}, {"Nak", 3, EFI_INVALID_PARAMETER}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    config_ = NewConfig("user", "pass", true);
    std::vector<Bytes> requests;
    int ipcp = 0;
    EFI_STATUS status = RunSession(kPapLcp, [&](unsigned protocol, const Bytes &packet) {
      if (AnswerIpcp(this, protocol, packet, &ipcp) || protocol != 0xC023) return;
      requests.push_back(packet);
      Send(Session(0xC023, c.verdict, packet[1] + 1, {0}));  // another id: no verdict
      Send(Session(0xC023, c.verdict, packet[1], {0}));
    });
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (Bytes{0x01, requests[0][1], 0x00, 0x0E, 4} + Text("user") + Bytes{4} + Text("pass")));
    EXPECT_EQ(ClientLog().find("pass\n"), std::string::npos);
    protocol_.PPPOE_Stop(&protocol_, service_);
  }
}

// The Response to a Challenge, byte for byte; Challenges whose value does
// not fit the packet, or that come before LCP is open, get none; a verdict
// counts only with the identifier of the last Response.
TEST_F(AuthTest, ChapResponseAndVerdicts) {
  Bytes value(16);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    const char *name;
    uint8_t verdict;
    EFI_STATUS status;
    UINT16 reason;
  } cases[] = {{"Success", 3, EFI_SUCCESS, PPPOE_FAILURE_NONE},
               {"Failure", 4, EFI_INVALID_PARAMETER, PPPOE_FAILURE_CHAP}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    config_ = NewConfig("user", "pass", false);
    std::vector<Bytes> responses;
    int ipcp = 0;
    bool early = false;
    EFI_STATUS status = RunSession(kChapLcp, [&](unsigned protocol, const Bytes &packet) {
      if (AnswerIpcp(this, protocol, packet, &ipcp)) return;
      if (protocol == 0xC021 && packet[0] == 1 && !early) {
        early = true;
        Send(Session(0xC223, 1, 5, Bytes{16} + value + Text("ac")));  // LCP is not open yet
      }
      if (protocol == 0xC021 && packet[0] == 2) {
        Send(Session(0xC223, 1, 8, Bytes{0x20} + value));
        Send(Session(0xC223, 1, 9, Bytes{0x00} + Text("ac")));
        Send(Session(0xC223, 1, 7, Bytes{16} + value + Text("ac")));
      }
      if (protocol == 0xC223) {
        responses.push_back(packet);
        Send(Session(0xC223, c.verdict, 8, Text("no")));
        Send(Session(0xC223, c.verdict, 7, Text("ok")));
      }
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(service_->FailureReason, c.reason);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0], (Bytes{0x02, 0x07, 0x00, 0x19, 0x10} + Md5(Bytes{0x07} + Text("pass") + value) +
                             Text("user")));
    protocol_.PPPOE_Stop(&protocol_, service_);
  }
}

// MD5 against RFC 1321's test suite, and against a second implementation
// for the lengths around the block and padding edges.
TEST(Md5Test, Rfc1321VectorsAndBlockEdges) {
  struct Case {
    std::string input;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case &c : cases) {
    UINT8 digest[16];
    MD5_Digest(reinterpret_cast<const UINT8 *>(c.input.data()), digest, static_cast<UINT16>(c.input.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(hex, c.digest) << '"' << c.input << '"';
  }
  std::mt19937 random(7);
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 297u, 1000u}) {
    Bytes data(length);
    for (uint8_t &byte : data) byte = static_cast<uint8_t>(random());
    UINT8 digest[16];
    MD5_Digest(data.data(), digest, static_cast<UINT16>(length));
    EXPECT_EQ(Bytes(digest, digest + 16), Md5(data)) << length;
  }
}

}  // namespace
