// Text library of the recorder: the language table, the available languages,
// the text lists, the option tables, the fonts (16 and 24 pixels, ASCII and
// GB2312) and the text output into the on-screen display pages, plus the
// display data objects it shares with the recorder's display code.
// languageTypeTotalInit and OSD_FB_ReadFont run in start-up; text output is
// entered by any drawing thread. Never reads the configuration itself and
// never writes outside the page it draws on.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/timezone.h"  // TIMEZONE_COUNT of the pages

constexpr int LANGUAGE_ID_MAX = 8;         // ids 0-7 have a slot in the table
constexpr int LANGUAGE_TEXT_COUNT = 256;   // entries of each text list

// Language numbers (bit numbers of Language_Bit_Value).
enum LanguageId {
  LANGUAGE_CHINESE = 0,  // Simplified Chinese, GB2312
  LANGUAGE_ENGLISH = 1,
  LANGUAGE_RUSSIAN = 2,  // known to the log texts; not offered by this library
};

// Languages of this library. Memory only, filled by languageTypeTotalInit.
struct LANGUAGE_TOTAL_TYPE {
  uint32_t count;                             // 0  number of languages available
  uint8_t ids[32];                            // 4  their ids in list order; ids[0] is the first
  char names[LANGUAGE_ID_MAX][16];            // 36 language names by id (GB2312 or ASCII)
  const char *const *texts[LANGUAGE_ID_MAX];  // text list (LANGUAGE_TEXT_COUNT entries) by id
};
static_assert(offsetof(LANGUAGE_TOTAL_TYPE, ids) == 4);

extern LANGUAGE_TOTAL_TYPE languageTotalType;
// Bit n set when language n is available; set by languageTypeTotalInit.
extern uint32_t Language_Bit_Value;
// Current language's text list (element n = text n); set by Setup_LanguageInit.
extern std::atomic<const char *const *> menuValueInCurLang;
// Font cell in pixels: 24, 12 for language 2; a text of n bytes is
// n * FONT_24 / 2 pixels wide.
extern std::atomic<int> FONT_24;
// Option texts of the menu pages that belong to no setting: backup devices
// and file formats, search intervals, PTZ speeds, log page steps; version
// suffix. The settings' choices are the settings table's
// (common/settings_table.h).
extern const char *const p_BACKUP_DEVICE[2];
extern const char *const p_BACKUP_FILE_FORMAT[2];
extern const char *const pSEARCH_RECORD_INTERVAL[3];
constexpr int PTZ_RATE_OPTIONS = 10;
constexpr int LOG_PAGE_OPTIONS = 4;
extern const char *const pSETUP_PTZ_RATE[PTZ_RATE_OPTIONS];
extern const char *const pSEPUP_LOG_PAGE[LOG_PAGE_OPTIONS];
extern const char languageString[];

// Fills the table and Language_Bit_Value with this library's languages.
// Result 1.
int languageTypeTotalInit(LANGUAGE_TOTAL_TYPE *table);
// The short-cut menu's recording item (item 5 of pshort_cut_menu): its
// caption is kTextRecordStart while manual recording is off, kTextRecordStop
// while it is on.
constexpr int LANGUAGE_SHORTCUT_RECORD_ITEM = 5;
// Puts the titles and values of the language into every page table reached
// through the page pointers (platform/menu_item.h; a null pointer is
// skipped); manual_record picks the caption of the short-cut menu's
// recording item (text 170 while on, 169 while off). Result 1, 0 when the
// language has no texts (nothing changed).
int ImageTitleLanguageInit(int language, int manual_record);
// Language whose titles the page tables hold (-1 before the first call) and
// the manual-record caption chosen with it.
int Language_TitleLanguage();
int Language_TitleManualRecord();
// Text n of the current language; "" for an index outside the list or
// before a language is set.
const char *Language_Text(int n);

// ---- Display data objects shared with the on-screen display ----------------

// Page that drawing and text output go to: 0 and 1 display pages, 2 the work page.
constexpr int OSD_PAGE_WORK = 2;
extern std::atomic<int> CurOnShow;

// Display geometry of one OSD layer (layout fixed: eight u16).
struct OsdDispInfo {
  uint16_t width;                    // 0  visible width, pixels
  uint16_t height;                   // 2  visible height
  uint16_t work_width;               // 4  work-page area the menus are composed in
  uint16_t work_height;              // 6
  uint16_t margin_x;                 // 8  safe margin left and right
  uint16_t margin_y;                 // 10 safe margin top and bottom
  std::atomic<uint16_t> shown_page;  // 12 display page shown (0, 1); writer refresh
  uint16_t reserved;                 // 14 0
};
static_assert(sizeof(OsdDispInfo) == 16);
static_assert(offsetof(OsdDispInfo, margin_x) == 8 && offsetof(OsdDispInfo, shown_page) == 12);
extern OsdDispInfo mDisp_info;     // OSD layer /dev/fb1
extern OsdDispInfo mDisp_info_G2;  // second layer /dev/fb2

// Fixed information of a layer; drawing callers pass line_length.
struct OsdFixInfo {
  uint32_t smem_start;   // physical address of the memory
  uint32_t smem_len;     // bytes of layer memory
  uint32_t line_length;  // bytes per line of every page
};
extern OsdFixInfo finfo, finfo_G2, m_finfo;  // OSD, second and cursor layer

// Layer memory as mapped by the display set-up (null before).
extern std::atomic<uint8_t *> mapped_mem;
extern std::atomic<uint8_t *> mapped_mem_G2;

// ---- Fonts and text output ------------------------------------------------

constexpr int FONT_ASCII_BYTES = 16;     // 8 x 16 glyph, a byte a row, MSB leftmost
constexpr int FONT_GB2312_BYTES = 32;    // 16 x 16 glyph, two bytes a row
constexpr int FONT_GB2312_ROWS = 94;     // rows 0xA1.. of the GB2312 table
constexpr int FONT_GB2312_CELLS = 94;    // cells 0xA1.. of a row
// 8 x 16 ASCII glyphs indexed by the byte (256 entries) and 16 x 16 GB2312
// glyphs in table order; null until OSD_FB_ReadFont.
extern std::atomic<const uint8_t *> pfont8X16;
extern std::atomic<const uint8_t *> pfont16X16;

// Allocates the glyph tables. 0, -1 on failure. Once.
int OSD_FB_FontMemoryInit();
// Loads the fonts (the language only chooses the cell; every language
// shares the GB2312 font). 0, -1 when the font file cannot be read.
int OSD_FB_ReadFont(int language);
// Draws text (GB2312 or ASCII) at (x, y) of page CurOnShow of the OSD
// layer; background 0 leaves the pixels under the glyphs' blank parts. size
// 24 (12-pixel cell per byte) or 16 (8-pixel cell per byte); anything else
// is taken as 24. Clipped to the page; a lead byte without a valid second
// byte draws a blank cell, and nothing is read past the terminator.
void OSD_FB_print(uint16_t x, uint16_t y, uint16_t fg, uint16_t bg, const char *text, int size);
// The same into any picture of cols x rows pixels, rows line bytes apart.
void Language_DrawText(uint8_t *mem, uint32_t cols, uint32_t rows, uint32_t line, int64_t x, int64_t y, uint16_t fg,
                       uint16_t bg, const char *text, int size);
void OSD_FB_24print(uint16_t x, uint16_t y, uint16_t fg, uint16_t bg, const char *text);
void OSD_FB_16print(uint16_t x, uint16_t y, uint16_t fg, uint16_t bg, const char *text);
// Copies the w x h rectangle at (x, y) of page CurOnShow into destination
// as packed rows of w pixels; the parts outside the page become 0.
void OSD_FB_Download(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int line_length, void *destination);
// The glyph of a GB2312 text character (hi, lo both 0xA1..0xFE) or of an
// ASCII byte (lo 0) at 16 or 24 pixels as one byte a pixel (1 ink), w x h
// written to *w, *h (cell 8/16 x 16 or 12/24 x 24). Result 1, 0 no font.
int Font_Glyph(int size, uint8_t hi, uint8_t lo, uint8_t *out, int *w, int *h);
