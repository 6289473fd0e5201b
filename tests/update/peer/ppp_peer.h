// A real access concentrator for the network tests: Debian's pppoe-server
// and pppd in a user-mode Linux guest (the host kernel has no PPP), whose
// network card is a raw socket on one end of a veth pair in a namespace of
// its own; the other end sits in the client's namespace, where the host
// firmware opens its network device. Every name begins "ppp-" and carries
// the process id, so runs side by side (release and sanitizer builds) do
// not meet; everything is removed when the peer is destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct PeerServerOptions {
  std::string auth = "pap";  // "pap", "chap" or "none"
  std::string user = "fwuser";
  std::string password = "fw-secret-1";
  std::string dns1 = "10.9.0.53";  // empty: pppd offers no DNS
  std::string dns2;
  int echoInterval = 0;  // pppd's lcp-echo-interval (0: none)
  int echoFailure = 3;
};

class PppPeer {
 public:
  PppPeer();
  ~PppPeer();

  // Why the machine cannot run the peer (not root, no namespaces, no
  // user-mode Linux or pppoe-server), or empty when it can.
  static std::string WhyUnavailable();

  // Makes the namespaces and the veth pair and boots the guest; false with
  // Error() set when any step fails.
  bool Start();
  const std::string &Error() const { return error_; }
  const std::string &ClientNamespace() const { return clientNs_; }
  const std::string &ClientInterface() const { return clientIf_; }
  const std::string &ShareDir() const { return shareDir_; }

  // Runs one shell line in the guest; its output, or "" with Error() set.
  bool Run(const std::string &line, std::string *output = nullptr, int timeoutMs = 10000);
  // (Re)starts pppoe-server with pppd options and secrets for these options.
  bool StartServer(const PeerServerOptions &options);
  bool StopServer();
  // pppd's debug log of the sessions so far.
  std::string PppdLog() const;
  // What pppd's ip-up script recorded ("IFNAME LOCAL REMOTE TIME" lines).
  std::string IpUpRecord() const;
  // When each pppd started (pppoe-server runs it through a script that
  // notes the time), one "SECONDS.NANOSECONDS" line a session.
  std::string PppdStarts() const;
  // Sends a PADT for the session the server has with `clientMac`
  // (aa:bb:...), from the guest, as the access concentrator.
  bool SendPadt(unsigned sessionId, const std::string &clientMac);

  // nftables on the egress of both veth ends (packet sockets see frames
  // before any ingress hook): every frame (all), the session frames only
  // (session), or a random share of every frame (loss) is dropped.
  bool DropAll();
  bool DropSessionFrames();
  bool DropPercent(int percent);
  bool ClearDrops();

 private:
  bool Host(const std::string &command);
  bool ApplyDrop(const std::string &rule);
  bool ReadUntil(const std::string &marker, std::string *text, int timeoutMs);
  void Shutdown();

  std::string tag_, clientNs_, peerNs_, clientIf_, peerIf_, shareDir_, error_;
  pid_t uml_ = -1;
  int toGuest_ = -1, fromGuest_ = -1;
  std::string buffered_;
  bool namespaces_ = false;
};
