// Pinyin candidate bar and the composition of symbols and GB2312 characters:
// letters typed on the keyboard are matched against the syllable table, the
// syllable's candidates are shown ten a page, and a cell's candidate is
// taken. Entered by the menu thread only. Never reads past a candidate list
// or holds more than six letters.
#include <cstdio>
#include <cstring>

#include "platform/language.h"
#include "platform/pinyin.h"
#include "common/dvrsetup.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_widget.h"

// Turns keys and clicks on the bar into character codes. OSD_PinyinInput picks SymbolInput or
// PinyinLetters by the keyboard's mode; they update the letters, syllable and page kept in the
// bar's widget and redraw through OSD_PinyinBarDraw. Drawing stores each shown character in its
// cell's menu_value, and a later cell key takes it from there, so only what is shown can be
// chosen. Drawing goes by the bar's own mode, which therefore has to agree with the keyboard's.
// Surfaces and layout must be set up before drawing and hit tests.
const char PinyinSymbols[] = ".!@#$%^&*(){}[]:;\"'/?><,|`~_-";

namespace {

constexpr int kBarWidth = 650, kBarHeight = 80;
constexpr int kLettersDx = 62, kLettersDy = 3, kLettersW = 80;  // letters box
// Cells are 46 wide at a pitch of 48, so 2 pixels lie between them. The tenth runs from 435 to
// 481, well left of the first arrow at 578.
constexpr int kCellDx = 3, kCellPitch = 48, kCellDy = 40, kCellW = 46, kCellH = 24;
constexpr int kArrowPrevDx = kBarWidth - 72, kArrowNextDx = kBarWidth - 48, kArrowDy = 32, kArrowW = 20,
              kArrowH = 26;
constexpr int kLabelDx = 6, kCandidateDx = 26;
constexpr int kCaptionSymbolDx = 16, kCaptionPinyinDx = 5, kCaptionDy = 4, kLettersTextDx = 66;
// Less one for the terminating zero: 29 symbols, which fill two pages of ten and nine cells of a
// third.
constexpr int kSymbolCount = (int)sizeof PinyinSymbols - 1;

WIN_WIDGET &Bar() { return WinWidget[PINYIN_WIDGET]; }

// Rounds up: 29 items give (29 + 9) / 10 = 3 pages, and 0 items give none.
int Pages(int items) { return (items + PINYIN_CELLS - 1) / PINYIN_CELLS; }

// A GB2312 character takes two bytes, hence the halving. An index outside the table, such as -1
// for no match, counts as 0.
int CandidateCount(int syllable) {
  if (syllable < 0 || syllable >= PINYIN_SYLLABLE_COUNT) return 0;
  return (int)std::strlen(PinyinCandidate[syllable]) / 2;
}

void PrintCell(int i) {
  const MENU_ITEM &c = ppinyin_bar[i];
  (void)OSD_PrintTextIn(c.left[0] + kLabelDx, c.top[0], kCandidateDx - kLabelDx, c.fg_color, c.bg_color, c.menu_title);
  (void)OSD_PrintTextIn(c.left[0] + kCandidateDx, c.top[0], kCellW - kCandidateDx, c.fg_color, c.bg_color,
                        c.menu_value);
}

// The letters typed so far in the letters box.
void PrintLetters() {
  // The text starts 4 pixels inside the letters box, so its width is 80 - 4 = 76 and it ends at
  // the box's right edge.
  const WIN_WIDGET &b = Bar();
  (void)OSD_PrintTextIn(b.x + kLettersTextDx, b.y + kCaptionDy, kLettersW - (kLettersTextDx - kLettersDx),
                        ppinyin_bar[0].fg_color, ppinyin_bar[0].bg_color, b.letters);
}

// Looks the letters up (exact, in table order) and redraws the bar with
// the syllable's candidates or empty. Result -1 (nothing taken).
int LookUp() {
  // cand_page is left alone, because paging also comes through here; callers that change the
  // letters reset it themselves.
  WIN_WIDGET &b = Bar();
  b.syllable = -1;
  for (int i = 0; i < PINYIN_SYLLABLE_COUNT; i++) {
    if (std::strcmp(b.letters, PinyinSyllable[i]) == 0) {
      b.syllable = (int16_t)i;
      break;
    }
  }
  (void)OSD_PinyinBarDraw(PINYIN_WIDGET, b.syllable >= 0 ? PINYIN_DRAW_CANDIDATES : PINYIN_DRAW_EMPTY);
  return -1;
}

int SymbolInput(int key) {
  WIN_WIDGET &b = Bar();
  if (key >= 1 && key <= PINYIN_CELLS) {
    // A blank cell holds 0 and gives -1, as key 10 does on the last symbol page. The cast keeps
    // the code non-negative, apart from -1.
    const char c = ppinyin_bar[key - 1].menu_value[0];
    return c ? (uint8_t)c : -1;
  }
  if (key == PINYIN_KEY_NEXT && b.cand_page + 1 < Pages(kSymbolCount)) {
    b.cand_page++;
    (void)OSD_PinyinBarDraw(PINYIN_WIDGET, PINYIN_DRAW_CANDIDATES);
  } else if (key == PINYIN_KEY_PREVIOUS && b.cand_page >= 1) {
    b.cand_page--;
    (void)OSD_PinyinBarDraw(PINYIN_WIDGET, PINYIN_DRAW_CANDIDATES);
  }
  return -1;
}

int PinyinLetters(int key) {
  WIN_WIDGET &b = Bar();
  const size_t n = std::strlen(b.letters);
  if (key >= 1 && key <= PINYIN_CELLS) {
    const uint8_t *c = reinterpret_cast<const uint8_t *>(ppinyin_bar[key - 1].menu_value);
    // Both bytes of a GB2312 character are at least 0xA1, so a cleared cell is refused here.
    if (c[0] < 0xA1 || c[1] < 0xA1) return -1;
    // The code must be read before the redraw below, which clears the menu_value that c points
    // into. The first byte goes into the low half: D6 D0 becomes 0xD0D6.
    const int code = c[0] | (c[1] << 8);
    // The letters are used up: no syllable is left to page through.
    std::memset(b.letters, 0, sizeof b.letters);
    b.cand_page = 0;
    b.syllable = -1;
    (void)OSD_PinyinBarDraw(PINYIN_WIDGET, PINYIN_DRAW_EMPTY);
    return code;
  }
  if (key == PINYIN_KEY_DELETE) {
    if (n > 0) {
      b.letters[n - 1] = 0;
      // Shorter letters name another syllable, whose candidates start at their first page.
      b.cand_page = 0;
    }
    (void)OSD_PinyinBarDraw(PINYIN_WIDGET, PINYIN_DRAW_LETTERS);
    return LookUp();
  }
  if (key == PINYIN_KEY_NEXT) {
    // With 25 candidates there are 3 pages, so page 2 is the last and the key is ignored there.
    if (b.syllable < 0 || b.cand_page + 1 >= Pages(CandidateCount(b.syllable))) return -1;
    b.cand_page++;
    return LookUp();
  }
  if (key == PINYIN_KEY_PREVIOUS) {
    if (b.syllable < 0 || b.cand_page == 0) return -1;
    b.cand_page--;
    return LookUp();
  }
  // Only lower-case letters extend the syllable; 0 just redraws the bar.
  if (key >= 'a' && key <= 'z' && n < PINYIN_LETTERS_MAX) {
    // The length check leaves room for the terminator: the sixth letter goes to index 5 and the
    // zero to index 6.
    b.letters[n] = (char)key;
    b.letters[n + 1] = 0;
    b.cand_page = 0;
    PrintLetters();
  }
  return LookUp();
}

}  // namespace

// Prefers the place under the keyboard, then the one above the edit box. With the keyboard ending
// at 500 and a work height of 576, 580 does not fit; an edit box at 100 then gives 20, while one
// at 60 would give -20, so 500 is returned after all.
int OSD_PinyinBarY() {
  const WIN_WIDGET &kb = WinWidget[KEYBOARD_WIDGET];
  const int kb_h = psoft_keyboard ? (int)psoft_keyboard[0].image[MENU_IMAGE_BACKGROUND].u32Height : 0;
  const int below = kb.y + kb_h;
  if (below + kBarHeight <= (int)mDisp_info.work_height) return below;
  const int above = WinWidget[EDIT_WIDGET].y - kBarHeight;
  return above >= 0 ? above : below;
}

int OSD_TDE_CreatePinyinBarSurface(int widget, int x, int y) {
  uint32_t at = OSD_WidgetSlot(WIDGET_SLOT_BAR);
  MENU_ITEM &m = ppinyin_bar[0];
  // A failed load returns before the position or the lookup state is touched.
  if (OSD_LoadImageAt(OSD_IMG_PINYIN_BAR, &m.image[MENU_IMAGE_BACKGROUND], &at, true) != 0 ||
      OSD_LoadImageAt(OSD_IMG_PINYIN_PATCH, &m.image[MENU_IMAGE_EXTRA], &at, false) != 0)
    return -1;
  for (int i = 0; i < PINYIN_CELLS; i++) {
    ppinyin_bar[i].origin_x = x;
    ppinyin_bar[i].origin_y = y;
    ppinyin_bar[i].box_left = x + kLettersDx;
    ppinyin_bar[i].box_top = y + kLettersDy;
  }
  WIN_WIDGET &w = WinWidget[widget];
  w.x = (uint16_t)x;
  w.y = (uint16_t)y;
  w.syllable = -1;
  w.cand_page = 0;
  return 0;
}

// The rectangles are absolute, taken from the widget's position, so this must run again after the
// bar moves.
int OSD_PinyinBarLayout(int widget) {
  const WIN_WIDGET &w = WinWidget[widget];
  for (int i = 0; i < PINYIN_CELLS; i++) {
    MENU_ITEM &c = ppinyin_bar[i];
    for (int r : {MENU_RECT_BUTTON, MENU_RECT_FOCUS}) {
      c.left[r] = w.x + kCellDx + kCellPitch * i;
      c.top[r] = w.y + kCellDy;
      c.right[r] = c.left[r] + kCellW;
      c.bottom[r] = c.top[r] + kCellH;
    }
  }
  MENU_ITEM &m = ppinyin_bar[0];
  // The arrows have no items of their own; they borrow the row and value rectangles of item 0,
  // where the hit test looks for them.
  const int arrows[2][2] = {{MENU_RECT_ROW, kArrowPrevDx}, {MENU_RECT_VALUE, kArrowNextDx}};
  for (const auto &a : arrows) {
    m.left[a[0]] = w.x + a[1];
    m.top[a[0]] = w.y + kArrowDy;
    m.right[a[0]] = m.left[a[0]] + kArrowW;
    m.bottom[a[0]] = m.top[a[0]] + kArrowH;
  }
  return 0;
}

int OSD_PinyinBarDraw(int widget, int how) {
  WIN_WIDGET &b = WinWidget[widget];
  const MENU_ITEM &m = ppinyin_bar[0];
  // Only a letters redraw in pinyin mode is partial: it patches the letters box and leaves the
  // cells and their values standing.
  const bool full = b.mode == KEYBOARD_MODE_SYMBOL || how != PINYIN_DRAW_LETTERS;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full) {
    if (OSD_TDE_QuickCopy(m.image[MENU_IMAGE_BACKGROUND], b.x, b.y, job) != 0) return -1;
  } else if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_EXTRA], b.x + kLettersDx, b.y + kLettersDy, job) != 0) {
    return -1;
  }
  // The job ends before any text is printed, since a background copied later would cover the text.
  if (OSD_End_Job(job) != 0) return 0;
  if (full) {
    // Without this, cells left blank on a short page would still yield characters of the page
    // before.
    for (int i = 0; i < PINYIN_CELLS; i++) std::memset(ppinyin_bar[i].menu_value, 0, MENU_TEXT_SIZE);
  }
  if (b.mode == KEYBOARD_MODE_SYMBOL) {
    for (int i = 0; i < PINYIN_CELLS && b.cand_page * PINYIN_CELLS + i < kSymbolCount; i++) {
      ppinyin_bar[i].menu_value[0] = PinyinSymbols[b.cand_page * PINYIN_CELLS + i];
      PrintCell(i);
    }
    const bool chinese = gp_setup_param && gp_setup_param->System.Language == LANGUAGE_CHINESE;
    (void)OSD_PrintTextIn(b.x + kCaptionSymbolDx, b.y + kCaptionDy, kLettersDx - kCaptionSymbolDx, m.fg_color,
                          m.bg_color, chinese ? "\xB7\xFB\xBA\xC5:" : "sign:");
  } else {
    if (how == PINYIN_DRAW_CANDIDATES && b.syllable >= 0 && b.syllable < PINYIN_SYLLABLE_COUNT) {
      const char *list = PinyinCandidate[b.syllable];
      const size_t len = std::strlen(list), start = (size_t)b.cand_page * PINYIN_CELLS * 2;
      // Both bytes of a character must lie inside the list. With 24 bytes, page 1 starts at byte
      // 20 and fills two cells.
      for (int i = 0; i < PINYIN_CELLS && start + 2 * i + 1 < len; i++) {
        std::memcpy(ppinyin_bar[i].menu_value, list + start + 2 * i, 2);
        PrintCell(i);
      }
    }
    (void)OSD_PrintTextIn(b.x + kCaptionPinyinDx, b.y + kCaptionDy, kLettersDx - kCaptionPinyinDx, m.fg_color,
                          m.bg_color, "\xC6\xB4\xD2\xF4:");
    PrintLetters();
  }
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Results are the key values OSD_PinyinInput takes, so a click can be passed on as a key: cell 0
// gives 1, the tenth gives 10.
int OSD_PinyinBarHitTest(int, int x, int y) {
  for (int i = 0; i < PINYIN_CELLS; i++) {
    if (OSD_InsideRect(ppinyin_bar[i], MENU_RECT_BUTTON, x, y)) return i + 1;
  }
  if (OSD_InsideRect(ppinyin_bar[0], MENU_RECT_ROW, x, y)) return PINYIN_KEY_PREVIOUS;
  if (OSD_InsideRect(ppinyin_bar[0], MENU_RECT_VALUE, x, y)) return PINYIN_KEY_NEXT;
  return -1;
}

int OSD_PinyinInput(int key, int keyboard) {
  // The engine copies go to the page named by CurOnShow, while the menu refresh reads the work
  // page; both must be the same for the redraw to appear.
  CurOnShow.store(OSD_PAGE_WORK);
  if (keyboard < 0 || keyboard >= WIN_WIDGET_COUNT) return -1;
  switch (WinWidget[keyboard].mode) {
    case KEYBOARD_MODE_SYMBOL: return SymbolInput(key);
    case KEYBOARD_MODE_PINYIN: return PinyinLetters(key);
    default: return -1;
  }
}
