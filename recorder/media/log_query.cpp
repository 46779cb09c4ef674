// Log query engine of the menus: conditions, first position, page turns,
// page-start table and the rows of a result screen. Menu thread only. A
// query opens a read stream of its own on the log and never holds the
// log's mutex while it reads; every read is bounded by the item count
// taken when it starts (items behind it are complete on the disk).
#include "recorder/media/log_query.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "common/log_text.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/osd/osd_text.h"

LogQueryCond SysLogQuery{};
LogQueryCond EventLogQuery{};

namespace {

constexpr int kStepPages[LOG_QUERY_STEPS] = {1, 10, 100, 1000};

// Page state shared by both lists (the query started last owns it).
struct PageState {
  int step = 1;                                // pages a turn moves
  uint32_t start[LOG_QUERY_PAGE_STARTS] = {};  // [0] first position, [cur] the page shown
  int cur = 1;                                 // entry of the page shown
  int shown = LOG_QUERY_ROWS;                  // items the screen shown holds
  bool ended = false;                          // the screen shown holds the list's last item
  int kind = LOG_KIND_SYSTEM;                  // log of the list
};
PageState g_page;
LogItem g_items[LOG_QUERY_ROWS];
std::atomic<void (*)(uint32_t)> g_scan_hook{nullptr};

constexpr uint32_t kIndexBlock = 1024;   // index entries read at once
constexpr size_t kStreamBuffer = 65536;

// The streams of one read of a log: the index and the items, each walked
// in position order, and what the log held when they were opened.
struct QueryReader {
  explicit QueryReader(int kind) {
    if (!Log_OpenQueryStreams(kind, f, &count)) return;
    for (FILE *s : f) setvbuf(s, nullptr, _IOFBF, kStreamBuffer);
    const int64_t size = LogFile_Size(f[1]);
    file_size = size > 0 ? (uint64_t)size : 0;
    last = LogFormat_UsableCount(count, file_size);
  }
  ~QueryReader() {
    for (FILE *s : f)
      if (s) std::fclose(s);
  }
  QueryReader(const QueryReader &) = delete;
  QueryReader &operator=(const QueryReader &) = delete;
  bool Open() const { return f[0] != nullptr; }

  // Visits the items from position `first` on, at most up to the count;
  // stop(item) true ends the walk. Result the position where it ended: the
  // item's that stopped it, or the first position not read (a zero index
  // entry, a failed read, or the last position + 1).
  template <typename Stop>
  uint32_t Walk(uint32_t first, Stop stop) {
    uint32_t pos = first;
    while (pos <= last) {
      const uint32_t n = std::min(kIndexBlock, last - pos + 1);
      if (fseeko(f[0], (off_t)LogIndex_EntryOffset(pos), SEEK_SET) != 0 ||
          std::fread(index, sizeof index[0], n, f[0]) != n) {
        std::printf("%s:%d,read log index at %u failed\n", __func__, __LINE__, pos);
        return pos;
      }
      for (uint32_t i = 0; i < n; i++, pos++) {
        if (pos % LOG_QUERY_HOOK_EVERY == 0)
          if (auto hook = g_scan_hook.load()) hook(pos);
        if (index[i].Offset == 0) return pos;
        LogItem it;
        if (LogFile_ReadItemAt(f[1], file_size, pos, index[i].Offset, &it) != LOG_READ_ITEM) return pos;
        if (stop(it)) return pos;
      }
    }
    return pos;
  }

  FILE *f[2] = {nullptr, nullptr};
  uint32_t count = 0, last = 0;
  uint64_t file_size = 0;
  LogIndex index[kIndexBlock];
};

LogQueryCond &Cond(int kind) { return kind == LOG_KIND_SYSTEM ? SysLogQuery : EventLogQuery; }

// A text cut into the lines of a row's text column: each line as much as
// fits, ended at its last blank when the text goes on (a word longer than
// a line is split). Result the lines written to out (at most max).
int Lines(const char *text, char out[][MENU_TEXT_SIZE], int max) {
  int n = 0;
  for (const char *p = text; *p && n < max;) {
    size_t k = OSD_LineBytes(p, LOG_QUERY_TEXT_ROOM);
    if (k == 0) break;  // no character fits: nothing sensible to draw
    if (p[k]) {
      size_t blank = k;  // GB2312 bytes are never blanks: this finds a real one
      while (blank > 0 && p[blank - 1] != ' ') blank--;
      if (blank > 0) k = blank;
    }
    size_t end = k;
    while (end > 0 && p[end - 1] == ' ') end--;
    if (end >= MENU_TEXT_SIZE) end = MENU_TEXT_SIZE - 1;
    std::memcpy(out[n], p, end);
    out[n][end] = 0;
    n++;
    p += k;
    while (*p == ' ') p++;
  }
  if (n == 0) out[n++][0] = 0;  // an item without a text still takes its row
  return n;
}

// An item's text in the lines of its rows. Result the rows it takes.
int ItemLines(const LogItem &it, char lines[LOG_QUERY_ROWS][MENU_TEXT_SIZE]) {
  char text[LOG_TEXT_SIZE] = {};
  (void)Log_Analyse(&it, text);
  return Lines(text, lines, LOG_QUERY_ROWS);
}

time_t Now() { return gp_state_thread ? gp_state_thread->state_input.Time.load() : time(nullptr); }

// The first position of the list: the first item not earlier than the
// start and in the category (the count + 1 when none). 1; 0 without a log.
int Log_PageInit(QueryReader &r, int kind) {
  if (!r.Open()) {
    std::printf("%s:%d,   pFile=NULL\n", __func__, __LINE__);
    return 0;
  }
  const LogQueryCond &c = Cond(kind);
  struct tm s = c.start;
  s.tm_isdst = -1;
  const int32_t start = (int32_t)mktime(&s);
  const uint32_t pos = r.Walk(1, [&](const LogItem &it) {
    return (int32_t)it.Date >= start && LogFormat_CategoryKeeps(kind, (uint32_t)c.category, it.LogType);
  });
  g_page.start[0] = g_page.start[1] = pos;
  g_page.cur = 1;
  return 1;
}

int QueryInit(int kind) {
  LogQueryCond &c = Cond(kind);
  struct tm s = c.start, e = c.end;
  s.tm_isdst = e.tm_isdst = -1;
  const time_t now = Now(), start = mktime(&s), end = mktime(&e);
  if (start > now || end > now || start > end) return 0;
  g_page = PageState{};
  g_page.kind = kind;
  QueryReader r(kind);
  (void)Log_PageInit(r, kind);
  return 1;
}

// The first position of the screen of an unfiltered list that ends just
// before position `end`: as many of the items before it as their lines
// fit the rows (at least one), from the query's first position on.
uint32_t ScreenBefore(QueryReader &r, uint32_t end) {
  const uint32_t first = g_page.start[0];
  if (end <= first) return first;
  const uint32_t from = end - first > (uint32_t)LOG_QUERY_ROWS ? end - LOG_QUERY_ROWS : first;
  int lines[LOG_QUERY_ROWS] = {};
  int n = 0;
  char text[LOG_QUERY_ROWS][MENU_TEXT_SIZE];
  if (r.Open())
    (void)r.Walk(from, [&](const LogItem &it) {
      if (it.Number >= end) return true;
      lines[n++] = ItemLines(it, text);
      return n == LOG_QUERY_ROWS;
    });
  int used = 0, k = 0;
  while (k < n && (k == 0 || used + lines[n - 1 - k] <= LOG_QUERY_ROWS)) used += lines[n - 1 - k++];
  return k > 0 ? end - (uint32_t)k : from;
}

// The page start the list moves to, or 0 when the turn changes nothing.
uint32_t TurnTarget(QueryReader &r, int16_t direction, uint32_t category) {
  const uint32_t count = r.count;
  PageState &p = g_page;
  uint32_t &cur = p.start[p.cur];
  if (direction > 0) {
    if (p.ended) return 0;
    if (category != 0) {
      // A filtered list moves from one recorded page start to the next.
      if (p.cur + 1 >= LOG_QUERY_PAGE_STARTS || p.start[p.cur + 1] == 0) return 0;
      p.cur++;
      return p.start[p.cur];
    }
    // On behind the items shown, and the step's further pages.
    uint64_t next = (uint64_t)cur + (uint64_t)p.shown + (uint64_t)LOG_QUERY_ROWS * (uint64_t)(p.step - 1);
    if (next >= count) next = count > 1 ? count - 1 : 1;
    cur = (uint32_t)next;
    return cur;
  }
  if (direction < 0) {
    if (category != 0) {
      if (p.cur <= 1) return 0;
      p.cur--;
    } else {
      if (cur <= p.start[0]) return 0;
      // The screen that ends where the one step pages back would begin.
      const uint64_t back = (uint64_t)LOG_QUERY_ROWS * (uint64_t)(p.step - 1);
      cur = ScreenBefore(r, cur > p.start[0] + back ? (uint32_t)(cur - back) : p.start[0]);
    }
    p.ended = false;
    return p.start[p.cur];
  }
  return cur;
}

// An item from row `row` on: its time, and its text over as many rows as
// it takes. Result the rows taken, 0 when they are not left.
int PutItem(MENU_ITEM *rows, int row, const LogItem &it) {
  char lines[LOG_QUERY_ROWS][MENU_TEXT_SIZE];
  const int n = ItemLines(it, lines);
  if (row + n > LOG_QUERY_ROWS) return 0;
  const time_t t = (time_t)it.Date;
  struct tm tmv{};
  localtime_r(&t, &tmv);
  std::snprintf(rows[row].menu_value, MENU_TEXT_SIZE, "%04d/%02d/%02d %02d:%02d:%02d", tmv.tm_year + 1900,
                tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  for (int k = 0; k < n; k++) std::memcpy(rows[LOG_QUERY_ROWS + row + k].menu_value, lines[k], MENU_TEXT_SIZE);
  return n;
}

int PrintOneScreen(int kind, uint8_t redraw, int16_t direction, uint8_t turn, MENU_ITEM *rows) {
  if (!rows) return 1;
  LogQueryCond &c = Cond(kind);
  const uint32_t category = (uint32_t)c.category;
  PageState &p = g_page;
  QueryReader rd(kind);
  if (turn == 1 && direction != 0 && TurnTarget(rd, direction, category) == 0) return 1;
  int n = 0;
  if (redraw == 1) {
    const uint32_t first = p.start[p.cur];
    if (first > rd.count)
      std::printf("Log_GetItem: %s startitem is bigger than %s count!\n", kind ? "syslog" : "eventlog",
                  kind ? "syslog" : "eventlog");
    else if (rd.Open() && first >= 1)
      (void)rd.Walk(first, [&](const LogItem &it) {
        if (LogFormat_CategoryKeeps(kind, category, it.LogType)) std::memcpy(&g_items[n++], &it, sizeof it);
        return n == LOG_QUERY_ROWS;
      });
    if (n > 0) c.last_category = c.category;
  }
  if (n > 0 || c.category != c.last_category)
    for (int i = 0; i < LOG_QUERY_ROW_ITEMS; i++) std::memset(rows[i].menu_value, 0, MENU_TEXT_SIZE);
  // The items whose lines fit the rows; the first one always does.
  int shown = 0;
  for (int row = 0, taken = 0; shown < n && (taken = PutItem(rows, row, g_items[shown])) > 0; row += taken) shown++;
  if (redraw == 1) {
    const bool was_ended = p.ended;
    p.shown = shown;
    p.ended = n < LOG_QUERY_ROWS && shown == n;
    // The start of the page after a screen of a filtered list with items behind it.
    if (category != 0 && shown > 0 && (shown < n || n == LOG_QUERY_ROWS) && !was_ended &&
        p.cur + 1 < LOG_QUERY_PAGE_STARTS && p.start[p.cur + 1] == 0)
      p.start[p.cur + 1] = g_items[shown - 1].Number + 1;
  }
  return 1;
}

int SetStep(int choice) {
  if (choice >= 0 && choice < LOG_QUERY_STEPS) g_page.step = kStepPages[choice];
  return choice;
}

}  // namespace

int SysLogQueryInit() { return QueryInit(LOG_KIND_SYSTEM); }
int EventLogQueryInit() { return QueryInit(LOG_KIND_EVENT); }

int Log_PrintOneScreenSysLog(uint8_t redraw, int16_t direction, uint8_t turn, MENU_ITEM *rows) {
  return PrintOneScreen(LOG_KIND_SYSTEM, redraw, direction, turn, rows);
}
int Log_PrintOneScreenEventLog(uint8_t redraw, int16_t direction, uint8_t turn, MENU_ITEM *rows) {
  return PrintOneScreen(LOG_KIND_EVENT, redraw, direction, turn, rows);
}

int Log_SetSysLogPageStep(int choice) { return SetStep(choice); }
int Log_SetEventLogPageStep(int choice) { return SetStep(choice); }
int Log_PageStep() { return g_page.step; }

int Log_Analyse(const LogItem *item, char *text) {
  if (!item || !text) return 1;
  const int lang = gp_setup_param ? (int)gp_setup_param->System.Language : LOG_ITEM_ENGLISH;
  int unknown = 0;
  (void)LogText_Format(*item, lang, text, &unknown);
  if (unknown) std::printf(LogText_WrongTypeLine(lang), item->LogType);
  // A common message shows what it says: the recorder's own notes (a
  // restore, a format, an update cut short) as they are, a user's after the
  // user's name.
  if (item->LogType == LOG_COMMON_MESSAGE && item->CurSize > LOG_ITEM_HEAD_SIZE + LOG_TEXT_AT) {
    const char *message = reinterpret_cast<const char *>(item->Buffer + LOG_TEXT_AT);
    const int len = (int)strnlen(message, item->CurSize - LOG_ITEM_HEAD_SIZE - LOG_TEXT_AT);
    const int name = (int)strnlen(reinterpret_cast<const char *>(item->Buffer), LOG_TEXT_AT);
    if (len > 0 && name > 0)
      std::snprintf(text, LOG_TEXT_SIZE, "%.*s: %.*s", name, reinterpret_cast<const char *>(item->Buffer), len, message);
    else if (len > 0)
      std::snprintf(text, LOG_TEXT_SIZE, "%.*s", len, message);
  }
  return 1;
}

void Log_SetQueryScanHook(void (*hook)(uint32_t)) { g_scan_hook.store(hook); }
