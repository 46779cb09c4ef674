// Record database and log queries of the command port: the days with
// recordings and the record files of a day (main_search.db, by the local
// day of the recorder's time zone as its settings hold it now), and the items and
// counts of the system and event logs (SysLog.log, EventLog.log), all on the
// first usable disk. Entered by the session threads. Reads the files only,
// the database under a shared lock for the time of one request, a log's
// header under a shared lock; never holds a lock or a file past its handler.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/log_format.h"
#include "common/net_msg_body.h"
#include "common/print_limit.h"
#include "common/record_db.h"
#include "common/setup_zone.h"
#include "netd/net_file.h"
#include "netd/netsys_handlers.h"
#include "netd/sysnet.h"
#include "platform/root.h"

namespace {
// Lines a session can repeat at will: a minute's few, then a count.
PrintLimit g_print_query{"record and log queries refused or failed"};

constexpr const char *kMainDB = "main_search.db";
constexpr const char *kLogFile[2] = {"EventLog.log", "SysLog.log"};  // by LogKind: 0 event, 1 system

// The open search database with its shared lock; closed and unlocked when it goes.
struct LockedDB {
  FILE *f = nullptr;
  bool locked = false;
  ~LockedDB() {
    if (locked) NetFile_Unlock(fileno(f), 0, 0);
    if (f) std::fclose(f);
  }
};

// Opens the database of the first usable disk and locks it shared.
// 1 ready; 0 with the handler's message printed.
int OpenMainDB(LockedDB *db, const char *who) {
  const std::string path = NetFile_DiskPath(kMainDB);
  if (!path.empty()) db->f = std::fopen(path.c_str(), "rbe");
  if (!db->f) {
    PrintLimit_Printf(&g_print_query, 0, "NetSys_DoWantDBDate(): open MainDB failed!\n");
    return 0;
  }
  db->locked = NetFile_ReadLock(fileno(db->f), 0, 0, NET_FILE_LOCK_TRIES) == 1;
  if (!db->locked) {
    PrintLimit_Printf(&g_print_query, 0, "%s: set_read_lock failed!\n", who);
    return 0;
  }
  return 1;
}

// An open log of a kind, unbuffered (the file grows under the reader).
struct OpenLog {
  FILE *f = nullptr;
  ~OpenLog() {
    if (f) std::fclose(f);
  }
};

int OpenLogOf(int kind, OpenLog *log, LogHeader *h) {
  if (kind != LOG_KIND_EVENT && kind != LOG_KIND_SYSTEM) return 0;
  const std::string path = NetFile_DiskPath(kLogFile[kind]);
  if (!path.empty()) log->f = std::fopen(path.c_str(), "rbe");
  if (!log->f) {
    PrintLimit_Printf(&g_print_query, 0, "NetSys_GetLogItem(): open %s log file %s failed!\n",
                      kind == LOG_KIND_SYSTEM ? "sys" : "event", path.c_str());
    return 0;
  }
  setvbuf(log->f, nullptr, _IONBF, 0);
  if (!LogFile_ReadHeaderLocked(log->f, fileno(log->f), h, nullptr)) {
    PrintLimit_Printf(&g_print_query, 0, "NetSys_GetLogItem(): get log file header failed!FilePath=%s\n", path.c_str());
    return 0;
  }
  return 1;
}

// Items first to at most last (and at most 16) of a log into out. n, 0 none.
int GetLogItems(int kind, uint32_t first, uint32_t last, LogItem *out) {
  OpenLog log;
  LogHeader h;
  if (!OpenLogOf(kind, &log, &h)) return 0;
  if (h.Count < first) {
    PrintLimit_Printf(&g_print_query, 0, "NetSys_GetLogItem(): StartItem is bigger than log count!\n");
    return 0;
  }
  if (last > h.Count) last = h.Count;
  if (last < first) return 0;
  uint32_t want = last - first + 1;
  if (want > NET_LOG_ITEMS_PER_REPLY) want = NET_LOG_ITEMS_PER_REPLY;
  return LogFile_ReadItems(log.f, last, first, kind, 0, out, (int)want);
}

// Sends one log reply {first, first + n - 1, n items}. 1 sent.
int SendLogReply(NetSysSession &s, int32_t type, uint32_t first, const LogItem *items, int n) {
  NET_LOG_HEAD head{};
  head.StartItem = first;
  head.EndItem = first + (uint32_t)n - 1;
  std::memcpy(s.reply, &head, sizeof head);
  std::memcpy(s.reply + sizeof head, items, (size_t)n * sizeof(LogItem));
  return NetSys_SealAndSend(s, type, (uint32_t)(sizeof head + (size_t)n * sizeof(LogItem) + END_CODE_SIZE));
}

}  // namespace

int NetSys_DoWantDBDate(NetSysSession &s, const NetMsg &m) {
  if (!NetSys_HasRight(s, NET_RIGHT_PLAYBACK, m.type)) return 0;
  static thread_local uint32_t dates[NET_DB_MAX_ITEMS];
  int n = 0;
  if (NetFile_UsableDisks() > 0) {
    LockedDB db;
    if (!OpenMainDB(&db, "NetSys_DoWantDBDate")) return 0;
    n = DB_GetDateListIn(db.f, SetupZone_Offset(Root_Dir()), dates, (int)NET_DB_MAX_ITEMS);
    if (n < 0) n = 0;
  }
  NET_DB_DATE_HEAD head{};
  head.Count = n;
  std::memcpy(s.reply, &head, sizeof head);
  std::memcpy(s.reply + sizeof head, dates, (size_t)n * 4);
  return NetSys_SealAndSend(s, WANT_DB_DATE, (uint32_t)(sizeof head + (size_t)n * 4 + END_CODE_SIZE));
}

int NetSys_DoWantDBDayFile(NetSysSession &s, const NetMsg &m) {
  if (!NetSys_HasRight(s, NET_RIGHT_PLAYBACK, m.type)) return 0;
  const uint32_t date = NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
  static thread_local MinuteItem items[NET_DB_MAX_ITEMS];
  int n = 0;
  if (NetFile_UsableDisks() > 0) {
    LockedDB db;
    if (!OpenMainDB(&db, "NetSys_DoWantDBDayFile")) return 0;
    n = DB_GetDayFileListIn(db.f, date, SetupZone_Offset(Root_Dir()), DB_LIST_ALL, items, (int)NET_DB_MAX_ITEMS);
    if (n < 0) n = 0;
  }
  NET_DB_DAY_FILE_HEAD head{};
  head.Date = date;
  head.Count = n;
  std::memcpy(s.reply, &head, sizeof head);
  std::memcpy(s.reply + sizeof head, items, (size_t)n * sizeof(MinuteItem));
  return NetSys_SealAndSend(
      s, WANT_DB_DAY_FILE, (uint32_t)(sizeof head + (size_t)n * sizeof(MinuteItem) + END_CODE_SIZE));
}

int NetSys_DoWantLogFile(NetSysSession &s, const NetMsg &m) {
  if (!NetSys_HasRight(s, NET_RIGHT_LOG, m.type)) return 0;
  const int kind = m.type == WANT_LOG_FILE ? LOG_KIND_SYSTEM : LOG_KIND_EVENT;
  const char *who = kind == LOG_KIND_SYSTEM ? "NetSys_DoWantLogFile" : "NetSys_DoWantEventFile";
  uint32_t start = NetMsg_ReadU32(m, offsetof(NET_LOG_HEAD, StartItem));
  const uint32_t end = NetMsg_ReadU32(m, offsetof(NET_LOG_HEAD, EndItem));
  if (start == 0) start = 1;  // items are numbered from 1
  static thread_local LogItem items[NET_LOG_ITEMS_PER_REPLY];
  // Whole replies of 16 items while at least 16 remain beyond start, the
  // difference taken unsigned: an end before the start (0xFFFFFFFF among
  // them) asks for every item from start to the end of the log.
  while (end - start >= NET_LOG_ITEMS_PER_REPLY && NetSys_SessionGoesOn(s)) {
    int n = GetLogItems(kind, start, start + NET_LOG_ITEMS_PER_REPLY - 1, items);
    if (n <= 0) {
      PrintLimit_Printf(&g_print_query, 0, "%s: NetSys_GetLogItem() failed\n", who);
      return 0;
    }
    if (!SendLogReply(s, m.type, start, items, n)) return 0;
    start += (uint32_t)n;
    if (!NetSys_BetweenChunks(s)) return 0;
  }
  if (!NetSys_SessionGoesOn(s)) return 0;
  int n = GetLogItems(kind, start, end, items);
  if (n <= 0) {
    PrintLimit_Printf(&g_print_query, 0, "%s: NetSys_GetLogItem() failed\n", who);
    return 0;
  }
  return SendLogReply(s, m.type, start, items, n);
}

int NetSys_DoLogNum(NetSysSession &s, const NetMsg &m) {
  if (!NetSys_HasRight(s, NET_RIGHT_LOG, m.type)) return 0;
  const int kind = m.type == LOG_NUM ? LOG_KIND_SYSTEM : LOG_KIND_EVENT;
  OpenLog log;
  LogHeader h{};
  uint32_t count = OpenLogOf(kind, &log, &h) ? h.Count : 0;
  return NetSys_SendWord(s, m.type, count);
}
