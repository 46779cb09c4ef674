// Network settings applied to the running system.
// Called by start-up and by the settings paths.
// The board has a fixed MAC address and its interface is not reconfigured:
// applying settings is recorded in the board event log ("net").
#include "recorder/core/setup_network.h"

#include <cstring>

#include "platform/eventlog.h"

int Setup_GetMacAddr(uint8_t out[6]) {
  static constexpr uint8_t kBoardMac[6] = {0x00, 0x16, 0x6b, 0x00, 0x00, 0x01};
  std::memcpy(out, kBoardMac, sizeof kBoardMac);
  return 1;
}

int Setup_ApplyNetwork(const NET_SETUP *) {
  Event_Write("net", "apply network settings");
  return 1;
}
