// Download_File of a 16 MiB archive from nginx in the test namespace (the
// client's frames through the host firmware's network device and lwIP),
// beside curl fetching the same file from the same nginx in the same run
// (Linux's own stack inside the namespace). Counters: MiB/s of each and
// the ratio of ours to curl's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "net_peer_fixture.h"

namespace {

constexpr size_t kImage = 16u << 20;

struct Setup : NetPeerTest {
  void TestBody() override {}
  using NetPeerTest::context_;
  using NetPeerTest::download_;
  using NetPeerTest::servers_;
  using NetPeerTest::TearDown;
  bool Ready(std::string *why) {
    *why = NetServers::WhyUnavailable();
    if (!why->empty()) return false;
    SetUp();
    if (HasFatalFailure() || !servers_.StartDnsmasq() || !servers_.StartNginx()) {
      *why = "servers: " + servers_.Error();
      return false;
    }
    std::mt19937 random(7);
    std::vector<uint8_t> image(kImage);
    for (uint8_t &byte : image) byte = static_cast<uint8_t>(random());
    if (!servers_.MakeZip("img/big.zip", "BIG.ROM", image) || Connect() != EFI_SUCCESS) {
      *why = "set-up: " + servers_.Error() + ClientLog();
      return false;
    }
    return true;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_DownloadAgainstCurl(benchmark::State &state) {
  Setup setup;
  std::string why;
  if (!setup.Ready(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  double ours = 0, curl = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    EFI_STATUS status = setup.download_.Download_File(&setup.download_, NetServers::kServerName, "/img/big.zip",
                                                      FALSE, FALSE, nullptr, nullptr);
    ours += Seconds(start);
    if (EFI_ERROR(status)) {
      state.SkipWithError("Download_File failed");
      break;
    }
    bytes = setup.context_->ZipRomSize;
    start = std::chrono::steady_clock::now();
    std::string command = "ip netns exec " + setup.servers_.Namespace() +
                          " curl -s -o /dev/null http://10.77.0.1/img/big.zip";
    if (system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    curl += Seconds(start);
  }
  double mib = static_cast<double>(bytes) * state.iterations() / (1 << 20);
  state.counters["ours_MiB_s"] = mib / ours;
  state.counters["curl_MiB_s"] = mib / curl;
  state.counters["ratio"] = curl / ours;
  setup.TearDown();
}
BENCHMARK(BM_DownloadAgainstCurl)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
