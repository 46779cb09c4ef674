// Lists behind the record search page: the dates that have recordings
// (from the main search database) and the record files of the chosen date
// filtered by the page's record type, each shown 16 lines a page with a
// line cursor; and two helpers of other pages (local time, the date and
// time as six texts). Entered by the
// menu thread only; each database read holds the database lock for one list.
#pragma once
#include <cstdint>
#include <ctime>

#include "common/record_db.h"

constexpr int SEARCH_LIST_MAX = 1000;   // dates or files a list holds
constexpr int SEARCH_LINES = 16;        // lines on a page
constexpr int SEARCH_DATE_ITEM = 53;    // record_search_menu: date lines 53-68
constexpr int SEARCH_FILE_ITEM = 69;    // file lines 69-84

// Record search condition of the page (type, date and time texts; 108
// bytes, a part of the setup object); set by the page when it opens. The
// file list filters by its record type.
struct SearchCondition {
  uint8_t RecordType;           // 0  0 all types, 1-4 one type
  char DateText[26];            // 1
  char TimeText[26];            // 27
  uint8_t reserved[55];         // 53
};
static_assert(sizeof(SearchCondition) == 108);
extern SearchCondition *pSearch_filed;

// Pages one page step of the file list moves: 1, or 5 x the interval
// option of the page.
extern int SearchPageJump;

// What the search page hands to the backup page it opens: a time-range
// backup of the file picked on the list, or a list of chosen files.
struct SearchBackupRequest {
  int mode;                                // 0 time range of one file, 1 the files
  time_t start;                            // mode 0: start of the range (the file's start)
  char file[DB_NAME_LEN];                  // mode 0: the file picked (its path)
  int count;                               // mode 1: files
  char files[SEARCH_LINES][DB_NAME_LEN];   // mode 1: paths ("/hdda/YYYYMMDD_hhmmss_ps.h264")
};
extern SearchBackupRequest SearchBackup;

// Reloads the date list and shows its last page. 1.
int Search_LoadDateList();
// Pages the date list (step -1 / 0 / 1; pageMode 1 lets a step at the
// first or last line turn the page) and writes the 16 date lines. 1.
int Search_PrintOneScreenDate(uint8_t redraw, int16_t step, uint8_t pageMode);
// Reloads the file list of the chosen date, pages it (jump pages in page
// mode) and writes and draws the 16 file lines. 1; 0 with no date chosen,
// no dates, or no file (the lines are then cleared).
int Search_PrintOneScreenFile(uint8_t redraw, int16_t step, uint8_t pageMode);

// The lists as the page reads them.
int Search_DateCount();
int Search_DatePageIndex();          // index of the first date of the page shown
uint32_t Search_DateAt(int index);   // DateCode, 0 outside the list
void Search_ChooseDate(int index);   // the file list is built for this date
uint32_t Search_CurrentDate();       // DateCode of the chosen date, 0 none
int Search_ChosenDateIndex();        // index of the chosen date, -1 none
int Search_FileCount();
// The file item of line k (0-15) of the file page shown; null for an empty line.
const MinuteItem *Search_FileOnPage(int k);
int Search_DateCursor();
int Search_FileCursor();

// Local time now (the recorder's clock).
void Search_GetLocalTime(struct tm *out);
// Now as six texts 5 bytes apart: year (4 digits), month, day, hour,
// minute, second (two digits each), local time. out: 30 bytes.
void Search_FormatNowDateTime(char *out);

// Board console command "search": the date and file lines of the search
// page as shown, with the chosen date, the cursors and each file's record
// kinds. Registered by start-up.
void Search_RegisterConsole();
