// The mobile-phone viewing service's side of the mobile-message FIFOs (the
// service itself is an outside program): a double that a person (board
// console "mobile") or a test uses to send requests to a running recorder
// and read its replies and notices. Any thread; one exchange at a time.
#pragma once
#include <string>

#include "base/mobile_msg.h"

// Sends one request into /home/fifo_fromMobile. For status and login
// requests it then waits up to timeout_ms for the reply of that kind on
// /home/fifo_toMobile (records already waiting there are dropped first).
// Result 1 sent (and answered), 0 no recorder reads the FIFO or no reply;
// why says which.
int MobilePeer_Request(const MobileMsg &request, MobileMsg *reply, int timeout_ms, std::string *why);
// Sends raw bytes (a request cut short, two at once) into the request FIFO.
// Result 1 all written.
int MobilePeer_SendBytes(const void *bytes, size_t len);
// Waits up to timeout_ms for the next record from the recorder (a notice).
// Result 1 one read into *out, 0 none.
int MobilePeer_Receive(MobileMsg *out, int timeout_ms);
// Drops every record waiting from the recorder; result how many.
int MobilePeer_Drain();
// Registers the board console command "mobile".
void MobilePeer_RegisterConsole();
