// Status codes reach a log with their fields and decoded debug text.
#include "misc_fixture.h"

namespace {

using StatusCodeTest = MiscFixture;

// Sends five reports through the located protocol and then reads them back, in order, from the
// host's log: a bare one, one with a caller, ASCII text, wide text and a malformed record. The log
// is cleared after the second install so that the indexes start at 0.
TEST_F(StatusCodeTest, ReportsAreLoggedWithTheirFields) {
  auto *sc = Locate<EFI_STATUS_CODE_PROTOCOL>(EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(HostMiscServicesInstall(), EFI_SUCCESS) << "a second install does nothing";
  HostStatusCodeClear();
  ASSERT_EQ(sc->ReportStatusCode(EFI_PROGRESS_CODE, 0x03050007, 0, nullptr, nullptr), EFI_SUCCESS);
  const EFI_GUID caller = EFI_GUID_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  ASSERT_EQ(sc->ReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051004, 3, &caller, nullptr), EFI_SUCCESS);

  EFI_STATUS_CODE_STRING_DATA ascii = {};
  // HeaderSize covers the generic header alone and Size covers what follows it, here the string
  // type and the string pointer.
  ascii.DataHeader = {sizeof(EFI_STATUS_CODE_DATA), sizeof(ascii) - sizeof(EFI_STATUS_CODE_DATA),
                      EFI_STATUS_CODE_DATA_TYPE_STRING_GUID};
  ascii.StringType = EfiStringAscii;
  ascii.String.Ascii = "DHCP: EFI_TIMEOUT\n";
  ASSERT_EQ(sc->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &ascii.DataHeader), EFI_SUCCESS);
  EFI_STATUS_CODE_STRING_DATA wide = ascii;
  wide.StringType = EfiStringUnicode;
  wide.String.Unicode = u"wide text";
  ASSERT_EQ(sc->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &wide.DataHeader), EFI_SUCCESS);
  // HeaderSize 2 is less than the header itself, so the claimed 0xFFFF bytes must not be read; the
  // report is still logged, without data.
  EFI_STATUS_CODE_DATA bogus = {2, 0xFFFF, EFI_STATUS_CODE_DATA_TYPE_STRING_GUID};
  ASSERT_EQ(sc->ReportStatusCode(EFI_DEBUG_CODE, 1, 0, nullptr, &bogus), EFI_SUCCESS);

  const auto &log = HostStatusCodeLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].type, EFI_PROGRESS_CODE);
  EXPECT_EQ(log[0].value, 0x03050007u);
  EXPECT_FALSE(log[0].hasCallerId);
  EXPECT_FALSE(log[0].hasData);
  EXPECT_EQ(log[1].type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_EQ(log[1].instance, 3u);
  EXPECT_TRUE(log[1].hasCallerId && log[1].callerId == caller);
  EXPECT_TRUE(log[2].hasData);
  EXPECT_EQ(log[2].text, "DHCP: EFI_TIMEOUT\n");
  EXPECT_EQ(log[2].data.size(), sizeof(ascii) - sizeof(EFI_STATUS_CODE_DATA));
  EXPECT_EQ(log[3].text, "wide text");
  EXPECT_FALSE(log[4].hasData) << "a header shorter than its own record is not trusted";
  EXPECT_TRUE(log[4].text.empty());

  HostFirmwareStop();
  EXPECT_TRUE(HostStatusCodeLog().empty()) << "cleared at stop";
  // Leaves a firmware running for the stop in TearDown.
  ASSERT_NE(HostFirmwareStart(), nullptr);
}

}  // namespace
