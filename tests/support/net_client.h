// A minimal protocol client for tests of the network daemon: the tools'
// own command-port client (connect, log in, send requests and take replies
// with time limits).
#pragma once
#include "tools/own_client.h"

constexpr int kNetTestReplyMs = OWN_CLIENT_REPLY_MS;  // longest wait for an answer that must come

using NetTestClient = OwnClient;
