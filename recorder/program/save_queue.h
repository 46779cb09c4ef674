// Section saves from the network daemon, applied in turn: the queue thread
// takes a save (NET_CHANGE_CONFIG) into a bounded list and answers the
// daemon at once, taken or refused; the save thread (pthread_save) applies
// the saves one at a time, so logins and the other requests are answered
// meanwhile. A later message of a sender whose save still waits goes
// behind that save and is served by the save thread after it: a sender
// that reads back what it saved reads the change. Entered by the queue
// thread (take, follow), the save thread (next, done) and the board
// console ("saves"). Never prints a section's bytes; an entry is cleared
// once served (the User and Net sections hold passwords).
#pragma once
#include <cstdint>

#include "common/msg_queue.h"

// Saves that may wait besides the one being applied; a save beyond them is
// refused to its sender. Each may cost an encoder change (about half a
// second) or a rebuild: the bound keeps a sender's read-back within the
// daemon's reply wait.
constexpr int SAVE_QUEUE_SAVES = 4;
// Other messages that may wait behind their sender's save (a sender waits
// for each answer, so one each at most; the rest is a misbehaving peer and
// is dropped with a message).
constexpr int SAVE_QUEUE_FOLLOWERS = 16;

// One message of the list, as it arrived (bytes after MsgID).
struct SaveQueueEntry {
  MSG_QUEUE msg;  // the save or the message behind it
  int bytes;      // bytes the queue gave after MsgID
  bool save;      // NET_CHANGE_CONFIG
};

// Opens the list for a new link (empty, not held, counts kept). Queue thread.
void SaveQueue_Open();
// Closes it: waiting messages are cleared and dropped (printed), a thread in
// SaveQueue_Next returns 0. Queue thread.
void SaveQueue_Close();
// Takes a whole save (msg->Len data bytes, a DVR_CONFIG) to be applied in
// turn. Result NET_SAVE_TAKEN, or NET_SAVE_REFUSED when it is not a whole section,
// the list is closed or SAVE_QUEUE_SAVES saves wait already.
[[nodiscard]] uint32_t SaveQueue_Take(const MSG_QUEUE *msg);
// A message of a sender whose save waits or is being applied goes behind
// it: 1 it did (or was dropped for want of room), 0 the sender has nothing
// waiting and the message is to be served now.
[[nodiscard]] int SaveQueue_Follow(const MSG_QUEUE *msg, int bytes);
// Save thread: waits for the next message (not while the list is held);
// the entry stays listed, and its sender's later messages behind it, until
// SaveQueue_Done. Result the entry, null once the list is closed.
SaveQueueEntry *SaveQueue_Next();
// The entry SaveQueue_Next gave was served: applied is the save's result
// (ignored for other messages). Clears the entry.
void SaveQueue_Done(SaveQueueEntry *entry, int applied);

// The save thread's body (pthread_save.cpp): serves the list until it is
// closed. Started and joined by the queue thread.
void *pthread_save(void *);

// What the list did since start, for the console and tests.
struct SaveQueueStats {
  int waiting;        // messages listed (saves and the ones behind them), the one served included
  int saves_waiting;  // saves among them
  bool serving;       // the save thread serves the first
  bool held;          // "saves hold": nothing is served
  uint64_t taken;     // saves taken
  uint64_t refused;   // saves refused
  uint64_t applied;   // saves applied (taken and written)
  uint64_t failed;    // saves taken that the change routines or the file refused
  uint64_t dropped;   // messages dropped (no room behind a save, list closed)
};
SaveQueueStats SaveQueue_GetStats();
// Board console "saves [hold on|off]": the counts; hold keeps every waiting
// save waiting (tests see a login answered while saves wait). Registered at
// start-up.
void SaveQueue_RegisterConsole();
