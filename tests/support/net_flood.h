// A flood of connections that the network daemon closes: from several
// loopback addresses at once, each connection sends a head with a wrong
// start code and reads whatever comes (a refusal) until the daemon closes
// it, so the daemon has dealt with every one when the flood returns.
#pragma once
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/net_msg_body.h"
#include "tests/support/net_client.h"

// per_address connections to port from each of `addresses` addresses
// (prefix followed by 1, 2 ...), one worker an address. The number closed
// by the daemon.
inline int NetFlood_WrongHeads(uint16_t port, const std::string &prefix, int addresses, int per_address) {
  std::atomic<int> closed{0};
  std::vector<std::thread> workers;
  for (int a = 0; a < addresses; a++)
    workers.emplace_back([&, a] {
      const std::string src = prefix + std::to_string(a + 1);
      for (int i = 0; i < per_address; i++) {
        NET_MSG_HEAD head{};
        std::memcpy(head.StartCode, "ZAMX", 4);
        head.TotalSize = sizeof(NET_LOGIN_MSG);
        head.Type = LOGIN;
        NetTestClient c;
        if (!c.Connect(port, src.c_str()) || !c.SendRaw(&head, sizeof head)) continue;
        for (int t = c.Receive(); t >= 0; t = c.Receive()) {
        }  // a refusal, then the close
        closed.fetch_add(1);
      }
    });
  for (std::thread &w : workers) w.join();
  return closed.load();
}
