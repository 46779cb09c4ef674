// Record search lists: the date list and the chosen date's file list of the
// main search database, their pages and line cursors, and the line texts of
// the search page. Menu thread only. Reads the database under its lock, one
// list at a time; a list never holds more than SEARCH_LIST_MAX entries.
#include "recorder/playback/search_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/language.h"
#include "platform/menu_item.h"
#include "recorder/core/menu_mutex.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/osd/osd_fb.h"

// Loads the recorded dates and one day's files from the main database into fixed arrays and shows
// each list as pages of menu lines with a cursor. Search_LoadDateList fills the dates and picks
// the last page, Search_PrintOneScreenDate moves the cursor and derives the chosen date from it,
// and Search_PrintOneScreenFile fetches that date's files again on each call that finds a valid
// date. The instance g carries pages, cursors and counts between calls, and the small accessors
// read it. The first date print after a load needs redraw set, because the number of filled lines
// is recomputed only then.
SearchCondition *pSearch_filed = nullptr;
int SearchPageJump = 1;
SearchBackupRequest SearchBackup{};

namespace {

constexpr int kLineTextDx = 15, kLineTextDy = 2;

struct Lists {
  // Each date is packed as year << 16 | month << 8 | day, and 0 serves as "no date" in
  // Search_DateAt.
  uint32_t dates[SEARCH_LIST_MAX] = {};
  int date_count = 0;
  int date_page = 0;         // index of the first date of the page shown
  int date_current = -1;     // the chosen date, -1 none
  // Filled lines on the page shown; it bounds the cursor and the lines written, and stays as it
  // was until a redraw.
  int date_lines = 0;
  int date_cursor = 1;       // 1-16
  MinuteItem files[SEARCH_LIST_MAX] = {};
  int file_count = 0;
  int file_page = 0;
  int file_current = 0;
  int file_lines = 0;
  int file_cursor = 1;
  uint32_t last_list_date = 0;  // the date the file page was placed for
};
Lists g;

StateDiskm &Dm() { return gp_state_thread->state_diskm; }
// Checked without the database lock, so the loaders read the file pointer again once they hold it.
bool DatabaseReady() { return Dm().UsableDiskNum.load() != 0 && Dm().MainDbFile.load() != nullptr; }

// Start of the last page of a list of n entries (the page shown first).
int LastPage(int n) {
  // With 16 lines, 35 entries leave 3 on the last page, which starts at 32; 32 entries give a full
  // last page starting at 16, not an empty one at 32.
  if (n == 0) return 0;
  const int r = n % SEARCH_LINES == 0 ? SEARCH_LINES : n % SEARCH_LINES;
  return n - r;
}

MENU_ITEM *Line(int first, int i) { return record_search_menu ? &record_search_menu[first + i] : nullptr; }
// The whole title is cleared first, so a null text blanks the line; nothing happens while the
// page's menu does not exist.
void SetLine(int first, int i, const char *text) {
  MENU_ITEM *m = Line(first, i);
  if (!m) return;
  std::memset(m->menu_title, 0, MENU_TEXT_SIZE);
  if (text) std::snprintf(m->menu_title, MENU_TEXT_SIZE, "%s", text);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One page step of a list: pages of `jump` x 16 lines. Result 1 when it moved.
int TurnPage(int16_t step, int jump, int count, int *page, int *cursor) {
  const int span = jump * SEARCH_LINES;
  // A move is the full span or nothing, so page starts stay multiples of 16. Going back puts the
  // cursor on the bottom line, next to the entry just left.
  if (step < 0 && *page >= span) {
    *page -= span;
    *cursor = SEARCH_LINES;
    return 1;
  }
  // The strict comparison prevents an empty page: with 32 entries, page 16 and a span of 16, 16 >
  // 16 fails and the page stays.
  if (step > 0 && count - *page > span) {
    *page += span;
    *cursor = 1;
    return 1;
  }
  return 0;
}

void FileText(const MinuteItem &e, char *out, size_t n) {
  const time_t s = (time_t)e.StartTime, t = (time_t)e.EndTime;
  struct tm a{}, b{};
  localtime_r(&s, &a);
  localtime_r(&t, &b);
  char size[24];
  // A size of 0 MB means less than one whole megabyte, so it is not shown as zero.
  if (e.FileSizeMB == 0) std::snprintf(size, sizeof size, "[<1MB]");
  else std::snprintf(size, sizeof size, "[%uMB]", (unsigned)e.FileSizeMB);
  std::snprintf(out, n, "%02d:%02d:%02d-%02d:%02d:%02d%s", a.tm_hour, a.tm_min, a.tm_sec, b.tm_hour, b.tm_min,
                b.tm_sec, size);
}

// Record kinds of a file: m manual, t timed, a alarm (motion or sensor),
// e timed and event.
std::string Kinds(const MinuteItem &e) {
  // Letters add up in this fixed order, so a timed file with motion gives "ta"; motion and sensor
  // share one letter.
  std::string k;
  if (e.ManualMask) k += 'm';
  if (e.TimedMask) k += 't';
  if (e.MotionMask || e.SensorMask) k += 'a';
  if (e.TimedEventMask) k += 'e';
  return k.empty() ? "-" : k;
}

int CmdSearch(const std::vector<std::string> &, std::string &out) {
  // Held for the whole listing, so the null check and the reads of the menu lines fall under one
  // lock.
  std::lock_guard<std::mutex> lock(SetupMenuMutex);
  if (!record_search_menu) {
    out = "no search page";
    return 0;
  }
  char line[320];
  std::snprintf(line, sizeof line, "dates %d page %d cursor %d chosen %d\n", g.date_count, g.date_page,
                g.date_cursor, g.date_current);
  out = line;
  for (int i = 0; i < SEARCH_LINES; i++) {
    const MENU_ITEM &m = record_search_menu[SEARCH_DATE_ITEM + i];
    if (!m.menu_title[0]) continue;
    std::snprintf(line, sizeof line, "date %d %s%s\n", i, m.menu_title, m.menu_value[0] == '*' ? " *" : "");
    out += line;
  }
  std::snprintf(line, sizeof line, "files %d page %d\n", g.file_count, g.file_page);
  out += line;
  for (int i = 0; i < SEARCH_LINES; i++) {
    const MENU_ITEM &m = record_search_menu[SEARCH_FILE_ITEM + i];
    const MinuteItem *f = Search_FileOnPage(i);
    if (!m.menu_title[0] || !f) continue;
    std::snprintf(line, sizeof line, "file %d %s %s %.64s\n", i, m.menu_title, Kinds(*f).c_str(), f->FileName);
    out += line;
  }
  return 1;
}

}  // namespace

void Search_RegisterConsole() {
  Console_Register("search", "the record search page's date and file lines (times, sizes, kinds, paths)", CmdSearch);
}

int Search_LoadDateList() {
  g.date_current = 0;
  if (!DatabaseReady()) {
    std::memset(g.dates, 0, sizeof g.dates);
    g.date_count = 0;
  } else {
    DB_SemTake();
    FILE *db = Dm().MainDbFile.load();
    // A negative result counts as an empty list, so the count can bound the array directly.
    g.date_count = db ? std::max(0, DB_GetDateList(db, g.dates, SEARCH_LIST_MAX)) : 0;
    DB_SemGive();
  }
  g.date_page = LastPage(g.date_count);
  return 1;
}

int Search_PrintOneScreenDate(uint8_t redraw, int16_t step, uint8_t pageMode) {
  CurOnShow.store(OSD_PAGE_WORK);
  // A step past the first or last line of a full page becomes a page turn. If no page lies that
  // way, the cursor stays, since line stepping is skipped in page mode.
  if ((step > 0 && g.date_cursor == SEARCH_LINES) || (step < 0 && g.date_cursor == 1)) pageMode = 1;
  if (pageMode && TurnPage(step, 1, g.date_count, &g.date_page, &g.date_cursor)) redraw = 1;
  if (redraw) g.date_lines = std::min(SEARCH_LINES, g.date_count - g.date_page);
  if (!pageMode) g.date_cursor += step;
  g.date_cursor = Clamp(g.date_cursor, 1, std::max(1, g.date_lines));
  for (int i = 0; i < SEARCH_LINES; i++) {
    if (i < g.date_lines) {
      const uint32_t d = g.dates[g.date_page + i];
      char text[16];
      // For example, 0x07E80305 splits into 0x07E8, 3 and 5 and prints as 2024/03/05.
      std::snprintf(text, sizeof text, "%04u/%02u/%02u", d >> 16, (d >> 8) & 0xFF, d & 0xFF);
      SetLine(SEARCH_DATE_ITEM, i, text);
    } else {
      SetLine(SEARCH_DATE_ITEM, i, nullptr);
    }
  }
  // The cursor counts from 1, so page 32 with cursor 3 chooses index 34. An empty list gives 0,
  // which readers must still check against the count.
  g.date_current = g.date_page + g.date_cursor - 1;
  return 1;
}

int Search_PrintOneScreenFile(uint8_t redraw, int16_t step, uint8_t pageMode) {
  // At least 1, because a span of 0 would make TurnPage report moves that change nothing. A jump
  // of 2 moves 32 files per step.
  const int jump = pageMode ? std::max(1, SearchPageJump) : 1;
  CurOnShow.store(OSD_PAGE_WORK);
  // Returns before the list is touched, so the files and lines of the previous call remain.
  if (g.date_current < 0 || g.date_current >= g.date_count || g.date_count == 0) return 0;
  const uint32_t date = g.dates[g.date_current];
  // Without a search condition, files of every record type are listed.
  const int type = pSearch_filed ? (int)pSearch_filed->RecordType : (int)DB_LIST_ALL;
  if (!DatabaseReady()) {
    std::memset(g.files, 0, sizeof g.files);
    g.file_count = 0;
  } else {
    DB_SemTake();
    FILE *db = Dm().MainDbFile.load();
    g.file_count = db ? std::max(0, DB_GetDayFileList(db, date, type, g.files, SEARCH_LIST_MAX)) : 0;
    DB_SemGive();
  }
  if (g.file_count == 0) {
    for (int i = 0; i < SEARCH_LINES; i++) SetLine(SEARCH_FILE_ITEM, i, nullptr);
    g.file_lines = 0;
    return 0;
  }
  // A new date opens on its last page; the same date keeps its page from call to call.
  if (date != g.last_list_date) g.file_page = LastPage(g.file_count);
  // Files may have gone since the page was placed (deleted for room).
  if (g.file_page >= g.file_count) g.file_page = LastPage(g.file_count);
  g.last_list_date = date;
  g.file_cursor = 1;
  if ((step > 0 && g.file_cursor == SEARCH_LINES) || (step < 0 && g.file_cursor == 1)) pageMode = 1;
  if (pageMode && TurnPage(step, jump, g.file_count, &g.file_page, &g.file_cursor)) redraw = 1;
  if (redraw) g.file_lines = std::min(SEARCH_LINES, g.file_count - g.file_page);
  if (!pageMode) g.file_cursor += step;
  g.file_cursor = Clamp(g.file_cursor, 1, std::max(1, g.file_lines));
  for (int i = 0; i < SEARCH_LINES; i++) {
    if (i >= g.file_lines) {
      SetLine(SEARCH_FILE_ITEM, i, nullptr);
      continue;
    }
    char text[MENU_TEXT_SIZE];
    FileText(g.files[g.file_page + i], text, sizeof text);
    SetLine(SEARCH_FILE_ITEM, i, text);
    if (const MENU_ITEM *m = Line(SEARCH_FILE_ITEM, i))
      OSD_FB_16print((uint16_t)(m->left[0] + kLineTextDx), (uint16_t)(m->top[0] + kLineTextDy), OSD_COLOR_WHITE, 0,
                     text);
  }
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  g.file_current = g.file_page + g.file_cursor - 1;
  return 1;
}

int Search_DateCount() { return g.date_count; }
int Search_DatePageIndex() { return g.date_page; }
uint32_t Search_DateAt(int index) { return index >= 0 && index < g.date_count ? g.dates[index] : 0; }
// Stored unchecked; the readers test the range. The next Search_PrintOneScreenDate overwrites it
// from the page and cursor.
void Search_ChooseDate(int index) { g.date_current = index; }
uint32_t Search_CurrentDate() { return Search_DateAt(g.date_current); }
int Search_ChosenDateIndex() { return g.date_current >= 0 && g.date_current < g.date_count ? g.date_current : -1; }
int Search_FileCount() { return g.file_count; }
// The pointer leads into the shared file array, so it holds only until the next
// Search_PrintOneScreenFile reloads the list.
const MinuteItem *Search_FileOnPage(int k) {
  if (k < 0 || k >= SEARCH_LINES || k >= g.file_lines || g.file_page + k >= g.file_count) return nullptr;
  return &g.files[g.file_page + k];
}
int Search_DateCursor() { return g.date_cursor; }
int Search_FileCursor() { return g.file_cursor; }

void Search_GetLocalTime(struct tm *out) {
  // The recorder's own time is preferred; the system clock serves only before the state block
  // exists.
  const time_t now = gp_state_thread ? gp_state_thread->state_input.Time.load() : time(nullptr);
  localtime_r(&now, out);
}

void Search_FormatNowDateTime(char *out) {
  struct tm t{};
  Search_GetLocalTime(&t);
  const int fields[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  // Writes six separate strings 5 bytes apart, the room "2024" needs with its terminator: the
  // month starts at out + 5, the seconds at out + 25. The caller must provide 30 bytes.
  for (int i = 0; i < 6; i++) std::snprintf(out + 5 * i, 5, i == 0 ? "%04d" : "%02d", fields[i]);
}
