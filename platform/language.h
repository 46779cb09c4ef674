// Text library of the recorder (stand-in): the language table, the set of
// available languages, the current language's text list, the font cell and
// the option tables the configuration store uses. Fonts and text drawing
// join later. languageTypeTotalInit runs once in start-up before any thread;
// afterwards the language globals change only through Setup_LanguageInit.
// Never reads the configuration itself: callers pass the language.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int LANGUAGE_ID_MAX = 8;         // ids 0-7 have a slot in the table
constexpr int LANGUAGE_TEXT_COUNT = 256;   // entries of each text list
constexpr int TIMEZONE_COUNT = 33;         // time-zone indexes 0-32
constexpr int TIMEZONE_DEFAULT = 26;       // factory zone, UTC+8 (Beijing)
constexpr int REC_RATE_OPTIONS = 4;        // frame-rate levels 2-5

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
// POSIX TZ strings by time-zone index, west to east ("GMT+12:00" is UTC-12).
extern const char *const TIMEZONE[TIMEZONE_COUNT];
// Frame-rate option texts for levels 2-5: the table of the current video
// standard (PAL or NTSC), chosen by Setup_LanguageInit.
extern std::atomic<const char *const *> p_SETUP_REC_RATE;
extern const char *const pSETUP_REC_RATE[REC_RATE_OPTIONS];
extern const char *const pSETUP_REC_RATE_NTSC[REC_RATE_OPTIONS];

// Fills the table and Language_Bit_Value with this library's languages.
// Result 1.
int languageTypeTotalInit(LANGUAGE_TOTAL_TYPE *table);
// Puts the titles of the language into the page tables; manual_record picks
// the caption of the short-cut menu's recording item. Result 1, 0 when the
// language has no texts (nothing changed).
int ImageTitleLanguageInit(int language, int manual_record);
// Language whose titles the page tables hold (-1 before the first call) and
// the manual-record caption chosen with it.
int Language_TitleLanguage();
int Language_TitleManualRecord();
// Text n of the current language; "" for an index outside the list or
// before a language is set.
const char *Language_Text(int n);
