// Real servers for the cable-link, DNS and HTTP tests: one network
// namespace with a veth pair; the client end is the host firmware's network
// device (a packet socket, no address in Linux), the server end holds
// 10.77.0.1 with Debian's dnsmasq (DHCP and DNS) and nginx on it, and a
// small Python peer behind nginx for the answers nginx cannot make itself
// (a body that stops early, no length) and behind dnsmasq for a slow name.
// Names begin "net2-" and carry the process id; everything is removed when
// the object is destroyed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct DnsmasqOptions {
  bool router = true;           // offer 10.77.0.1 as the router
  std::string lease = "2m";     // the shortest dnsmasq gives
  bool dnsServer = true;        // offer 10.77.0.1 as the DNS server
};

class NetServers {
 public:
  NetServers();
  ~NetServers();

  // Why the machine cannot run them (not root, no namespaces, a missing
  // program), or empty when it can.
  static std::string WhyUnavailable();

  bool Start();
  const std::string &Error() const { return error_; }
  const std::string &Namespace() const { return ns_; }
  const std::string &ClientInterface() const { return clientIf_; }
  const std::string &Dir() const { return dir_; }
  static constexpr const char *kServerAddress = "10.77.0.1";
  static constexpr const char *kServerName = "update.example.test";
  static constexpr const char *kSlowName = "slow.example.test";
  static constexpr const char *kMissingName = "nothere.example.test";

  // A further name dnsmasq answers with the server's address.
  void AddServedName(const std::string &name) { servedNames_.push_back(name); }
  bool StartDnsmasq(const DnsmasqOptions &options = DnsmasqOptions());
  bool StopDnsmasq();
  // dnsmasq's lease file: "EXPIRY MAC ADDRESS HOSTNAME CLIENTID" lines.
  std::string Leases() const;
  // Writes a file under nginx's root (path relative, "a/b.zip").
  bool PutFile(const std::string &path, const std::vector<uint8_t> &bytes);
  // Builds a ZIP archive with Python's zipfile: one DEFLATE entry.
  bool MakeZip(const std::string &path, const std::string &entryName, const std::vector<uint8_t> &data);
  bool StartNginx();
  // Runs a shell command inside the namespace; its output.
  bool InNamespace(const std::string &command, std::string *output = nullptr);
  // nftables on the server end: drop every TCP segment (both ways), a
  // random share of every frame, or nothing.
  bool DropTcp();
  bool DropPercent(int percent);
  bool ClearDrops();

 private:
  bool Run(const std::string &command, std::string *output = nullptr);
  pid_t Spawn(const std::string &command, const std::string &log);
  void Kill(pid_t *pid);
  void Shutdown();

  std::string tag_, ns_, clientIf_, serverIf_, dir_, error_;
  std::vector<std::string> servedNames_;
  pid_t dnsmasq_ = -1, nginx_ = -1, python_ = -1;
  bool made_ = false;
};
