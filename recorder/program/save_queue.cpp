// The list of network saves applied in turn (recorder/program/save_queue.h).
// A ring of fixed entries under one mutex: the queue thread appends, the
// save thread serves the first and removes it when done.
#include "recorder/program/save_queue.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/vlog.h"
#include "common/dvr_config.h"
#include "platform/console.h"
#include "recorder/settings/setup_exchange.h"

namespace {
// Every save that may wait, the messages behind them, and the one served.
constexpr int kEntries = SAVE_QUEUE_SAVES + SAVE_QUEUE_FOLLOWERS + 1;

std::mutex g_mutex;                  // guards everything below
std::condition_variable g_cv;        // an entry listed, the hold lifted, the list closed
SaveQueueEntry g_entries[kEntries];  // ring: g_first .. g_first + g_count - 1
int g_first = 0;
int g_count = 0;
bool g_open = false;     // a link is served: takes are possible
bool g_serving = false;  // the first entry is with the save thread
bool g_held = false;     // console hold: nothing is served
SaveQueueStats g_stats;  // counts (waiting, serving and held are filled when read)

SaveQueueEntry &At(int i) { return g_entries[(g_first + i) % kEntries]; }

// Under g_mutex: listed saves (first one included) and other messages.
int Listed(bool saves) {
  int n = 0;
  for (int i = 0; i < g_count; i++) n += At(i).save == saves;
  return n;
}
bool SenderListed(int32_t sender) {
  for (int i = 0; i < g_count; i++)
    if (At(i).msg.MsgID == sender) return true;
  return false;
}

// Under g_mutex: appends a copy of the message (room checked by the caller).
void Append(const MSG_QUEUE *msg, int bytes, bool save) {
  SaveQueueEntry &e = At(g_count);
  std::memcpy(&e.msg, msg, sizeof e.msg);
  e.bytes = bytes;
  e.save = save;
  g_count++;
  g_cv.notify_all();
}

int CmdSaves(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 3 && w[1] == "hold" && (w[2] == "on" || w[2] == "off")) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_held = w[2] == "on";
    g_cv.notify_all();
  } else if (w.size() != 1) {
    out = "usage: saves [hold on|off]";
    return 0;
  }
  const SaveQueueStats s = SaveQueue_GetStats();
  char line[256];
  std::snprintf(line, sizeof line,
                "waiting %d saves %d serving %s hold %s taken %llu refused %llu applied %llu failed %llu dropped %llu",
                s.waiting, s.saves_waiting, s.serving ? "yes" : "no", s.held ? "on" : "off",
                (unsigned long long)s.taken, (unsigned long long)s.refused, (unsigned long long)s.applied,
                (unsigned long long)s.failed, (unsigned long long)s.dropped);
  out = line;
  return 1;
}
}  // namespace

void SaveQueue_Open() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_open = true;
  g_held = false;
}

void SaveQueue_Close() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_open = false;
  // The entry being served stays with the save thread until it is done.
  const int kept = g_serving ? 1 : 0;
  if (g_count > kept) std::printf("SaveQueue_Close: %d waiting messages dropped\n", g_count - kept);
  for (int i = kept; i < g_count; i++) {
    explicit_bzero(&At(i), sizeof(SaveQueueEntry));
    g_stats.dropped++;
  }
  g_count = kept;
  g_cv.notify_all();
}

uint32_t SaveQueue_Take(const MSG_QUEUE *msg) {
  uint32_t id = 0;
  std::memcpy(&id, msg->Data, sizeof id);
  const size_t len = msg->Len < 0 ? 0 : (size_t)msg->Len;
  std::lock_guard<std::mutex> lk(g_mutex);
  // Saves waiting, the one being applied not counted.
  const int waiting = Listed(true) - (g_serving && At(0).save ? 1 : 0);
  if (!Setup_NetChangeWhole(id, len) || !g_open || waiting >= SAVE_QUEUE_SAVES) {
    if (g_open && waiting >= SAVE_QUEUE_SAVES)
      std::printf("SaveQueue_Take: %d saves wait, SetupID %u refused\n", waiting, id);
    g_stats.refused++;
    return NET_SAVE_REFUSED;
  }
  Append(msg, msg->Len + MSG_QUEUE_HEAD, true);
  g_stats.taken++;
  return NET_SAVE_TAKEN;
}

int SaveQueue_Follow(const MSG_QUEUE *msg, int bytes) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!SenderListed(msg->MsgID)) return 0;
  if (!g_open || Listed(false) >= SAVE_QUEUE_FOLLOWERS) {
    V_FAIL("message type %d of %d behind its save: no room, dropped\n", msg->MsgType, msg->MsgID);
    g_stats.dropped++;
    return 1;
  }
  Append(msg, bytes, false);
  return 1;
}

SaveQueueEntry *SaveQueue_Next() {
  std::unique_lock<std::mutex> lk(g_mutex);
  g_cv.wait(lk, [] { return !g_open || (!g_held && g_count > 0); });
  if (!g_open) return nullptr;
  g_serving = true;
  return &At(0);
}

void SaveQueue_Done(SaveQueueEntry *entry, int applied) {
  const bool save = entry->save;
  explicit_bzero(entry, sizeof *entry);
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!g_serving || entry != &At(0)) return;
  g_first = (g_first + 1) % kEntries;
  g_count--;
  g_serving = false;
  if (save) (applied ? g_stats.applied : g_stats.failed)++;
  g_cv.notify_all();
}

SaveQueueStats SaveQueue_GetStats() {
  std::lock_guard<std::mutex> lk(g_mutex);
  SaveQueueStats s = g_stats;
  s.waiting = g_count;
  s.saves_waiting = Listed(true);
  s.serving = g_serving;
  s.held = g_held;
  return s;
}

void SaveQueue_RegisterConsole() {
  (void)Console_Register("saves",
                         "[hold on|off]  network saves in turn: waiting, taken, refused, applied; "
                         "hold keeps them waiting",
                         CmdSaves);
}
