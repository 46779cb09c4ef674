// Link with the network daemon vigilnet: the handlers of the daemon's
// messages and the talk start and stop it asks for; the queues, the wake-up
// FIFO and the commands vigil sends are the base's outbox
// (recorder/core/net_outbox.h). Entered by the queue thread (receiving and
// answering) and by the save thread (messages that waited behind a save).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/intercom_user_list.h"
#include "common/msg_queue.h"
#include "recorder/core/net_outbox.h"

constexpr int NET_SCREEN_MSG_LEN = 1024;   // characters kept of a screen message

// Handlers of the daemon's talk start and stop. Result 1 done, 0 not.
int Queue_NetStartIntercom();
int Queue_NetStopIntercom();
// Copy of the last screen message from the daemon (NUL-terminated,
// at most NET_SCREEN_MSG_LEN characters). Result 1.
int Queue_GetNetScreenMsg(char *out, size_t size);

// Handles one received message (bytes = what arrived after MsgID): checks
// its length for its type, runs the type's handler and sends its reply.
// Result 1 handled, 0 refused or unknown.
int Queue_HandleMessage(MSG_QUEUE *msg, int bytes);
