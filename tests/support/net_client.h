// A minimal protocol client for tests of the network daemon: the tools'
// own command-port client (connect, log in, send requests and take replies
// with time limits).
#pragma once
#include "tools/own_client.h"

constexpr int kNetTestReplyMs = OWN_CLIENT_REPLY_MS;  // longest wait for an answer that must come

using NetTestClient = OwnClient;

// A login from src (nullptr: 127.0.0.1) that gets LOGIN_OK, takes its
// VIEW_INFO and ends its session at once, the close awaited, so its place
// is free for the next login. LOGIN_OK, else the answer that came instead;
// -100 no connection, -101 the session did not end as it should.
inline int NetTest_LogInAndOut(uint16_t port, const char *src, const char *user, const char *password) {
  NetTestClient c;
  if (!c.Connect(port, src)) return -100;
  const int answer = c.Login(user, password);
  if (answer != LOGIN_OK) return answer;
  if (c.Receive() != VIEW_INFO || !c.Send(CLIENT_TCP_CLOSE, &c.access_code, sizeof c.access_code) || !c.SeesClose())
    return -101;
  return answer;
}
