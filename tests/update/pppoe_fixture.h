// The PPPoE client on the host firmware: a running firmware with the
// status-code log, a network device, and the client's protocol members.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "auth.h"
#include "driver_runtime.h"
#include "ipcp.h"
#include "misc/host_misc.h"
#include "net/host_net.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

// Everything the client wrote to the debug log since the last clear.
inline std::string ClientLog() {
  std::string text;
  for (const HostStatusCodeRecord &record : HostStatusCodeLog()) text += record.text;
  return text;
}

inline size_t CountOf(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A zero-filled configuration with the login fields written, as the update
// utility hands it over.
inline PPPOE_CONFIG_DATA *NewConfig(const std::string &user, const std::string &password, bool allowPap) {
  auto *config = static_cast<PPPOE_CONFIG_DATA *>(RuntimeAllocZeroed(sizeof(PPPOE_CONFIG_DATA)));
  strncpy(config->Login_Name, user.c_str(), PPPOE_LOGIN_FIELD_SIZE - 1);
  strncpy(config->Login_Password, password.c_str(), PPPOE_LOGIN_FIELD_SIZE - 1);
  config->AllowPap = allowPap ? 1 : 0;
  return config;
}

inline std::string MacText(const UINT8 *mac) {
  char text[20];
  snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

inline std::string Ipv4Text(const EFI_IPv4_ADDRESS &address) {
  char text[20];
  snprintf(text, sizeof(text), "%u.%u.%u.%u", address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
  return text;
}

// Polls in the firmware's time (real or virtual) until `done` or the limit
// in microseconds has passed; true when `done` held.
template <typename Done>
bool WaitFor(Done done, uint64_t limitMicroseconds) {
  uint64_t start = HostClockNow();
  while (!done()) {
    if (HostClockNow() - start > limitMicroseconds * 10) return false;
    gBS->Stall(1000);
  }
  return true;
}
