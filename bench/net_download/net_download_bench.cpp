// Download_File of a 16 MiB archive from nginx in the test namespace (the
// client's frames through the host firmware's network device and lwIP),
// beside curl fetching the same file from the same nginx in the same run.
// curl runs in a namespace of its own behind a veth pair like the client's
// (MTU 1500, offloads off on both ends), so that both fetch over the same
// kind of link in frames of the same size. Counters: MiB/s of each and the
// ratio of ours to curl's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include <unistd.h>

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

// curl's side: a namespace with a veth pair into the servers' namespace,
// 10.77.1.2 on curl's end, 10.77.1.1 on the servers' end, the route to the
// servers' network through it; removed when the object is destroyed.
class CurlLink {
 public:
  explicit CurlLink(NetServers *servers) : servers_(servers) {
    const std::string tag = std::to_string(getpid());
    ns_ = "perf-curl-" + tag;
    const std::string curlIf = "perf-cc" + tag, serverIf = "perf-cs" + tag;
    const std::string offloads = " tx off tso off gso off gro off";  // as on the client's link
    const std::string n = "ip -n " + ns_ + " ";
    ok_ = Run("ip netns add " + ns_) && Run(n + "link set lo up") &&
          Run(n + "link add " + curlIf + " type veth peer name " + serverIf + " netns " + servers->Namespace()) &&
          Run(n + "link set " + curlIf + " mtu 1500") && Run(n + "addr add 10.77.1.2/24 dev " + curlIf) &&
          Run(n + "link set " + curlIf + " up") &&
          Run("ip netns exec " + ns_ + " ethtool -K " + curlIf + offloads) &&
          Run(n + "route add 10.77.0.0/24 via 10.77.1.1") &&
          servers->InNamespace("ip link set " + serverIf + " mtu 1500 && ip addr add 10.77.1.1/24 dev " + serverIf +
                               " && ip link set " + serverIf + " up && ethtool -K " + serverIf + offloads);
  }
  ~CurlLink() { system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str()); }
  bool Ok() const { return ok_; }
  const std::string &Namespace() const { return ns_; }

 private:
  static bool Run(const std::string &command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }
  NetServers *servers_;
  std::string ns_;
  bool ok_ = false;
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
  CurlLink link(&setup.servers_);
  if (!link.Ok()) {
    state.SkipWithError("curl's link could not be made");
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
    std::string command = "ip netns exec " + link.Namespace() + " curl -s -o /dev/null http://10.77.0.1/img/big.zip";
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
