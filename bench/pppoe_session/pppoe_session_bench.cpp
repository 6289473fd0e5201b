// Time from Discovery to IPCP Opened against pppoe-server and pppd (the
// test peer of tests/update/peer), next to pppd's own record of the same
// session: from the moment pppoe-server started pppd (after the PADR) to
// pppd's ip-up script (IPCP up on its side). Real time; the guest's clock
// is the host's.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "driver_runtime.h"
#include "misc/host_misc.h"
#include "net/host_net.h"
#include "peer/ppp_peer.h"
#include "pppoe_service.h"

namespace {

double WallSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The last number of each line (the time stamp), in order.
std::vector<double> Stamps(const std::string &text) {
  std::vector<double> stamps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find_last_of(' ');
    stamps.push_back(atof(line.c_str() + (at == std::string::npos ? 0 : at + 1)));
  }
  return stamps;
}

void BM_DiscoveryToIpcpOpened(benchmark::State &state) {
  std::string why = PppPeer::WhyUnavailable();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  PppPeer peer;
  PeerServerOptions options;
  options.auth = state.range(0) == 0 ? "chap" : "pap";
  if (!peer.Start() || !peer.StartServer(options)) {
    state.SkipWithError(peer.Error().c_str());
    return;
  }
  HostFirmwareConfig config;
  config.realTime = true;
  HostFirmwareStart(config);
  HostMiscServicesInstall();
  EFI_HANDLE device = HostAddNetDevice({peer.ClientInterface(), peer.ClientNamespace()});
  NET_PPPOE_PROTOCOL protocol = gNetPppoeProtocol;
  protocol.ImageHandle = HostImageHandle();
  double discovery = 0, pppd = 0;
  int sessions = 0;
  for (auto _ : state) {
    auto *data = static_cast<PPPOE_CONFIG_DATA *>(RuntimeAllocZeroed(sizeof(PPPOE_CONFIG_DATA)));
    strcpy(data->Login_Name, options.user.c_str());
    strcpy(data->Login_Password, options.password.c_str());
    data->AllowPap = 1;
    PPPOE_SERVICE *service = nullptr;
    EFI_IPv4_ADDRESS address, dns;
    double start = WallSeconds();
    EFI_STATUS status = protocol.PPPOEInit(&protocol, device, &service, data);
    if (!EFI_ERROR(status)) status = protocol.Discovery(&protocol, service);
    double discovered = WallSeconds();
    if (!EFI_ERROR(status)) status = protocol.Session(&protocol, service, &address, &dns);
    double opened = WallSeconds();
    if (EFI_ERROR(status)) {
      state.SkipWithError("the session did not come up");
      break;
    }
    state.SetIterationTime(opened - start);
    discovery += discovered - start;
    protocol.PPPOE_Stop(&protocol, service);
    // pppd's record of this session: its start and its ip-up.
    for (int i = 0; i < 300 && Stamps(peer.IpUpRecord()).size() <= static_cast<size_t>(sessions); ++i)
      gBS->Stall(10000);
    std::vector<double> starts = Stamps(peer.PppdStarts()), ups = Stamps(peer.IpUpRecord());
    if (starts.size() > static_cast<size_t>(sessions) && ups.size() > static_cast<size_t>(sessions))
      pppd += ups[sessions] - starts[sessions];
    ++sessions;
    gBS->Stall(300000);  // pppd of this session ends
  }
  if (sessions > 0) {
    state.counters["discovery_ms"] = 1000 * discovery / sessions;
    state.counters["pppd_start_to_ip_up_ms"] = 1000 * pppd / sessions;
  }
  HostFirmwareStop();
}
BENCHMARK(BM_DiscoveryToIpcpOpened)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
