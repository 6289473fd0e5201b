// The HTTP client and the download against nginx: the update index, an
// image archive made with Python's zipfile downloaded with its progress,
// inflated, CRC-checked and written to the USB drive only; each damaged
// archive or response gives its own status and writes nothing; a dropped
// connection ends by the idle bound; packet loss is ridden out.
#include <dirent.h>
#include <sys/stat.h>

#include <random>

#include "net_peer_fixture.h"

namespace {

std::vector<uint8_t> Image(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  // Half random, half runs: DEFLATE has work to do both ways.
  for (size_t i = 0; i < size; ++i) bytes[i] = (i / 4096) % 2 == 0 ? static_cast<uint8_t>(random()) : 'A' + i % 7;
  return bytes;
}

std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

class HttpPeerTest : public NetPeerTest {
 protected:
  void SetUp() override {
    NetPeerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(servers_.StartDnsmasq()) << servers_.Error();
    ASSERT_TRUE(servers_.StartNginx()) << servers_.Error();
    usbFolder_ = servers_.Dir() + "/usb";
    diskFolder_ = servers_.Dir() + "/disk";
    mkdir(usbFolder_.c_str(), 0755);
    mkdir(diskFolder_.c_str(), 0755);
    ASSERT_NE(HostAddDrive(HostDriveKind::UsbStick, usbFolder_), nullptr);
    ASSERT_NE(HostAddDrive(HostDriveKind::SataDisk, diskFolder_), nullptr);
  }
  std::string usbFolder_, diskFolder_;
};

struct Progress {
  int64_t total = 0;
  uint64_t most = 0;
  unsigned samples = 0;
  NET_DOWNLOAD_PROTOCOL *download = nullptr;
};

VOID EFIAPI SampleProgress(EFI_EVENT, VOID *context) {
  Progress *progress = static_cast<Progress *>(context);
  INT64 total = 0;
  UINT64 received = 0;
  progress->download->GetProgress(progress->download, &total, &received);
  if (total == 0) return;
  progress->total = total;
  progress->most = std::max<uint64_t>(progress->most, received);
  EXPECT_LE(received, static_cast<uint64_t>(total));
  ++progress->samples;
}

TEST_F(HttpPeerTest, IndexRecordZeroIsTheNewestCompleteRecord) {
  std::string index =
      "<version>\t1900\r\n<release-date> 01/02/2019\r\n<path> /pub/old/A1900.zip\r\n"
      "<version>2001\r\n<release-date>15/10/2020\r\n<path>\\pub\\new\\B2001.zip\r\n"
      "<version>1950\n<release-date>3/4/2021\n<path>/pub/mid/C1950.zip\n"
      "<version>2100\r\n<release-date>1/1/2022\r\n";
  ASSERT_TRUE(servers_.PutFile("pub/idx/board.idx", std::vector<uint8_t>(index.begin(), index.end())));
  ASSERT_EQ(Connect(), EFI_SUCCESS) << ClientLog();
  // Some loss on the way: TCP resends, the index still arrives whole.
  ASSERT_TRUE(servers_.DropPercent(10));
  ASSERT_EQ(http_.GET_Idx(&http_, context_, NetServers::kServerName, "/pub/idx/board.idx"), EFI_SUCCESS) << ClientLog();
  ASSERT_TRUE(servers_.ClearDrops());
  UPDATE_INDEX_INFO *records = context_->IdexDataptr;
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(context_->IndexCount, 3);
  EXPECT_EQ(records[0].Version, 2001u);
  EXPECT_EQ(std::u16string(records[0].Name), u"B2001.zip");
  EXPECT_EQ(std::u16string(records[0].ROMPath), u"\\pub\\new");
  EXPECT_EQ(records[0].Year, 20);
  EXPECT_EQ(records[0].Month, 10);
  EXPECT_EQ(records[0].Day, 15);
  // The same connection serves the next request; the new index replaces the old.
  ASSERT_EQ(http_.GET_Idx(&http_, context_, NetServers::kServerName, "/pub/idx/board.idx"), EFI_SUCCESS) << ClientLog();
  EXPECT_EQ(context_->IdexDataptr[0].Version, 2001u);
  EXPECT_EQ(http_.GET_Idx(&http_, context_, NetServers::kServerName, "/pub/idx/none.idx"), EFI_NOT_FOUND);
  EXPECT_EQ(http_.HTTPDisconnect(&http_, context_), EFI_SUCCESS);
  EXPECT_EQ(Stats().tcp4Children, 0u);
}

TEST_F(HttpPeerTest, ImageIsDownloadedCheckedAndCopiedToUsbOnly) {
  std::vector<uint8_t> image = Image(600 * 1024, 1);
  ASSERT_TRUE(servers_.MakeZip("pub/img/good.zip", "BOARD.ROM", image)) << servers_.Error();
  // An older, longer file of the same name is cut, not overwritten in part.
  std::ofstream(usbFolder_ + "/BOARD.ROM", std::ios::binary) << std::string(900 * 1024, 'z');
  ASSERT_EQ(Connect(), EFI_SUCCESS) << ClientLog();
  Progress progress;
  progress.download = &download_;
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SampleProgress, &progress, &timer),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 100), EFI_SUCCESS);
  UINT8 *out = nullptr;
  UINT64 outSize = 0;
  EFI_STATUS status = download_.Download_File(&download_, NetServers::kServerName, "/pub/img/good.zip", TRUE, TRUE,
                                              &out, &outSize);
  gBS->CloseEvent(timer);
  ASSERT_EQ(status, EFI_SUCCESS) << ClientLog();
  ASSERT_EQ(outSize, image.size());
  EXPECT_EQ(memcmp(out, image.data(), image.size()), 0);
  struct stat archive = {};
  ASSERT_EQ(stat((servers_.Dir() + "/www/pub/img/good.zip").c_str(), &archive), 0);
  EXPECT_EQ(progress.total, archive.st_size);
  EXPECT_GT(progress.samples, 0u);
  EXPECT_LE(progress.most, static_cast<uint64_t>(archive.st_size));
  INT64 total = -1;
  UINT64 received = 1;
  download_.GetProgress(&download_, &total, &received);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(received, 0u);
  std::string written = ReadHostFile(usbFolder_ + "/BOARD.ROM");
  ASSERT_EQ(written.size(), image.size());
  EXPECT_EQ(memcmp(written.data(), image.data(), image.size()), 0);
  EXPECT_TRUE(FilesIn(diskFolder_).empty()) << "the SATA disk is no USB drive";
  EXPECT_EQ(std::u16string(download_.FileNames[0].FileName), u"\\BOARD.ROM");
}

// Every damaged archive or response: its status, no image, nothing on USB.
TEST_F(HttpPeerTest, FaultsGiveAClearStatusAndWriteNothing) {
  std::vector<uint8_t> image = Image(64 * 1024, 2);
  ASSERT_TRUE(servers_.MakeZip("pub/img/crc.zip", "BOARD.ROM", image));
  std::string crc = ReadHostFile(servers_.Dir() + "/www/pub/img/crc.zip");
  crc[14] = static_cast<char>(crc[14] ^ 0xFF);  // the local header's CRC-32
  ASSERT_TRUE(servers_.PutFile("pub/img/crc.zip", std::vector<uint8_t>(crc.begin(), crc.end())));
  ASSERT_TRUE(servers_.MakeZip("pub/img/cut.zip", "BOARD.ROM", image));
  std::string cut = ReadHostFile(servers_.Dir() + "/www/pub/img/cut.zip");
  ASSERT_TRUE(servers_.PutFile("pub/img/cut.zip", std::vector<uint8_t>(cut.begin(), cut.begin() + cut.size() / 2)));
  ASSERT_TRUE(servers_.MakeZip("pub/img/path.zip", "../EFI/BOARD.ROM", image));
  ASSERT_TRUE(servers_.MakeZip("pub/img/device.zip", "CON.ROM", image));
  struct Case {
    const char *path;
    EFI_STATUS status;
  } cases[] = {
      {"/pub/img/crc.zip", EFI_CRC_ERROR},
      {"/pub/img/cut.zip", EFI_VOLUME_CORRUPTED},
      {"/pub/img/path.zip", EFI_SECURITY_VIOLATION},
      {"/pub/img/device.zip", EFI_SECURITY_VIOLATION},
      {"/pub/img/missing.zip", EFI_NOT_FOUND},
      {"/nolength", EFI_PROTOCOL_ERROR},
      {"/chunked", EFI_UNSUPPORTED},
      {"/early", EFI_CONNECTION_FIN},
      {"/pub/img/with space.zip", EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    HostStatusCodeClear();
    ASSERT_EQ(Connect(), EFI_SUCCESS) << ClientLog();
    UINT8 *out = reinterpret_cast<UINT8 *>(1);
    UINT64 outSize = 1;
    EXPECT_EQ(download_.Download_File(&download_, NetServers::kServerName, c.path, TRUE, TRUE, &out, &outSize),
              c.status)
        << ClientLog();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 0u);
    EXPECT_TRUE(FilesIn(usbFolder_).empty());
    http_.HTTPDisconnect(&http_, context_);
  }
}

// The server stops answering mid-connection: the request's transmit (never
// acknowledged) ends by its bound (30 s, virtual time) instead of waiting
// for ever, and so does the close (the FIN time-out, 2 s and a second).
TEST_F(HttpPeerTest, DroppedConnectionEndsByTheIdleBound) {
  ASSERT_TRUE(servers_.MakeZip("pub/img/good.zip", "BOARD.ROM", Image(64 * 1024, 3)));
  ASSERT_EQ(Connect(), EFI_SUCCESS) << ClientLog();
  ASSERT_TRUE(servers_.DropTcp());
  HostClockSetRealTime(false);
  uint64_t start = HostClockNow();
  EXPECT_EQ(download_.Download_File(&download_, NetServers::kServerName, "/pub/img/good.zip", TRUE, TRUE, nullptr,
                                    nullptr),
            EFI_TIMEOUT);
  EXPECT_GE(HostClockNow() - start, 30 * 10000000ULL);
  EXPECT_TRUE(FilesIn(usbFolder_).empty());
  start = HostClockNow();
  EXPECT_EQ(http_.HTTPDisconnect(&http_, context_), EFI_TIMEOUT);
  EXPECT_GE(HostClockNow() - start, 2 * 10000000ULL);
  EXPECT_LE(HostClockNow() - start, 5 * 10000000ULL);
  EXPECT_EQ(Stats().tcp4Children, 0u);
}

}  // namespace
