// Text-edit box: its picture at the widget image base, the text in the edit
// item's value, the blue caret cell, and the key rules of each edit type
// (free text with GB2312 characters, the template types with their fixed
// separators, the masked password). Entered by the menu thread only. A
// text never grows past max_len or the 99 bytes of its field.
#include "recorder/osd/osd_editbox.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"

namespace {

constexpr int kCellDx = 6, kCellDy = 5, kCellW = 12, kCellH = 24;
constexpr int kDelete = 20;
constexpr int kFieldMax = MENU_TEXT_SIZE - 1;
constexpr int kPasswordMax = 10;
constexpr uint8_t kTwoByte = 0xA1;  // bytes from here belong to a GB2312 character

// A template type: length, separator positions and character, caret limit of the draw.
struct Template {
  int type, length;
  int seps[5];
  int sep_count;
  char sep;
  int draw_limit;
};
constexpr Template kTemplates[] = {
    {EDIT_TYPE_MAC, 17, {2, 5, 8, 11, 14}, 5, ':', 17},
    {EDIT_TYPE_DATE_YMD, 10, {4, 7}, 2, '/', 11},
    {EDIT_TYPE_DATE_DMY, 10, {2, 5}, 2, '/', 11},
    {EDIT_TYPE_DATE_MDY, 10, {2, 5}, 2, '/', 11},
    {EDIT_TYPE_IP, 15, {3, 7, 11}, 3, '.', 15},
    {EDIT_TYPE_TIME, 8, {2, 5}, 2, ':', 9},
};

// Shared by every template field: after the last position is filled it
// holds length - 1 until the next accepted character or delete, so a delete
// right after the wrap takes the last character back. A box being opened
// forgets it: a new entry starts at its first position.
int g_wrap = 0;

const Template *TemplateOf(int type) {
  for (const Template &t : kTemplates)
    if (t.type == type) return &t;
  return nullptr;
}

bool IsSep(const Template &t, int p) {
  for (int i = 0; i < t.sep_count; i++)
    if (t.seps[i] == p) return true;
  return false;
}

bool Accepts(int type, char c) {
  if (type == EDIT_TYPE_MAC) return std::isxdigit((unsigned char)c) != 0;
  return c >= '0' && c <= '9';
}

bool High(char c) { return (uint8_t)c >= kTwoByte; }

// Start and length of the character that holds byte p of a free text: a
// run of two-byte bytes pairs up from its start, so an even count of them
// before p makes p a first byte.
void CharAt(const char *v, int p, int *start, int *len) {
  if (!High(v[p])) {
    *start = p;
    *len = 1;
    return;
  }
  int before = 0;
  while (p - before - 1 >= 0 && High(v[p - before - 1])) before++;
  *start = before % 2 == 0 ? p : p - 1;
  *len = High(v[*start + 1]) ? 2 : 1;
}

void FreeTextKey(char *v, int *caret, int max_len, const char key[2]) {
  int len = (int)std::strlen(v), p = *caret;
  if (len == 0) p = 0;
  const int limit = max_len < kFieldMax ? max_len : kFieldMax;
  if (key[0] == kDelete) {
    if (len == 0 || p >= len) {
      *caret = len == 0 ? 0 : p;
      return;
    }
    int s, n;
    CharAt(v, p, &s, &n);
    std::memmove(v + s, v + s + n, (size_t)(len - s - n + 1));
    if (s > 0) {
      p = s - 1;  // the last byte of the character before
    } else {
      p = High(v[0]) && High(v[1]) ? 1 : 0;  // the first character's last byte
    }
    *caret = p;
    return;
  }
  const int k = key[1] ? 2 : 1;
  if (len == 0) {
    if (k > limit) return;
    std::memcpy(v, key, (size_t)k);
    v[k] = 0;
    *caret = k - 1;
    return;
  }
  if (p + 1 == len) {
    if (len + k > limit) return;  // never past max_len, not even by half a character
    std::memcpy(v + len, key, (size_t)k);
    v[len + k] = 0;
    *caret = len + k - 1;
    return;
  }
  if (p + 1 > len) return;
  int s, n;
  CharAt(v, p, &s, &n);
  if (len - n + k > limit) return;
  std::memmove(v + s + k, v + s + n, (size_t)(len - s - n + 1));
  std::memcpy(v + s, key, (size_t)k);
  *caret = s + k;
}

void TemplateKey(char *v, int *caret, const Template &t, const char key[2]) {
  int p = *caret;
  if (key[0] == kDelete) {
    if (p > t.length) {
      *caret = 0;
      return;
    }
    if (g_wrap == t.length - 1) {
      p = t.length - 1;
      g_wrap = 0;
    }
    v[p] = 0;
    if (p > 0) {
      p--;
      if (IsSep(t, p)) {
        v[p] = 0;
        p--;
      }
      std::memset(v + p + 2, 0, 4);
    }
    *caret = p;
    return;
  }
  if (key[1] || !Accepts(t.type, key[0])) return;
  if (p < 0 || p >= t.length) p = 0;  // a caret past the template starts over
  g_wrap = 0;
  if (IsSep(t, p)) v[p++] = t.sep;
  v[p++] = key[0];
  if (p == t.length) {
    g_wrap = t.length - 1;
    v[t.length] = 0;
    p = 0;
  }
  if (IsSep(t, p)) v[p++] = t.sep;
  *caret = p;
}

void PasswordKey(char *v, int *caret, int max_len, const char key[2]) {
  int len = (int)std::strlen(v);
  if (key[0] == kDelete) {
    if (len > 0) v[--len] = 0;
  } else if (!key[1] && len < max_len && len < kPasswordMax && std::isalnum((unsigned char)key[0])) {
    v[len++] = key[0];
    v[len] = 0;
  }
  *caret = len;
}

MENU_ITEM &Edit() { return pedit_box[0]; }

void PrintCaretCell(int x, const char *cell) {
  const MENU_ITEM &m = Edit();
  OSD_PrintText(x, m.origin_y + kCellDy, m.fg_color, OSD_COLOR_BLUE, cell[0] ? cell : " ");
}

}  // namespace

void OSD_EditApplyKey(char *text, int *caret, int type, int max_len, const char key[2]) {
  text[kFieldMax] = 0;
  if (type == EDIT_TYPE_PASSWORD) {
    PasswordKey(text, caret, max_len, key);
  } else if (const Template *t = TemplateOf(type)) {
    TemplateKey(text, caret, *t, key);
  } else {
    FreeTextKey(text, caret, max_len, key);
  }
}

int OSD_TDE_CreateEditBoxSurface(int widget, int x, int y) {
  MENU_ITEM &m = Edit();
  uint32_t at = OSD_WidgetSlot(WIDGET_SLOT_BOX);
  const int picture = WinWidget_LOGIN == 1 ? OSD_IMG_EDIT_BOX_LOGIN : OSD_IMG_EDIT_BOX;
  if (OSD_LoadImageAt(picture, &m.image[MENU_IMAGE_BACKGROUND], &at, false) != 0) return -1;
  WinWidget[widget].x = (uint16_t)x;
  WinWidget[widget].y = (uint16_t)y;
  return OSD_EditBoxLayout(widget);
}

int OSD_EditBoxLayout(int widget) {
  WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM &m = Edit();
  const TDE_SURFACE &s = m.image[MENU_IMAGE_BACKGROUND];
  m.origin_x = w.x;
  m.origin_y = w.y;
  m.box_left = w.x;
  m.box_top = w.y;
  m.box_right = w.x + (int)s.u32Width;
  m.box_bottom = w.y + (int)s.u32Height;
  w.caret = 0;
  w.replace = 0;
  w.edited = 0;
  g_wrap = 0;
  return 0;
}

int OSD_EditBoxSetText(int widget, const char *text) {
  WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM &m = Edit();
  std::memset(m.menu_value, 0, sizeof m.menu_value);
  if (w.type != EDIT_TYPE_PASSWORD && text) std::snprintf(m.menu_value, sizeof m.menu_value, "%s", text);
  if (w.max_len == 0) w.max_len = EDIT_DEFAULT_MAX_LEN;
  return 0;
}

int OSD_EditBoxDraw(int widget, int caret) {
  WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM &m = Edit();
  const Template *t = TemplateOf(w.type);
  if (caret < 0 || (t && IsSep(*t, caret))) return 0;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_Bitblit(&m.image[MENU_IMAGE_BACKGROUND], w.x, w.y, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  const char *v = m.menu_value;
  const int len = (int)std::strlen(v);
  const int tx = w.x + kCellDx, ty = w.y + kCellDy;
  if (w.type == EDIT_TYPE_PASSWORD) {
    if (len > 0) {
      char stars[kFieldMax + 1];
      std::memset(stars, '*', (size_t)len);
      stars[len] = 0;
      OSD_PrintText(tx, ty, m.fg_color, m.bg_color, stars);
      PrintCaretCell(tx + kCellW * (len - 1), "*");
    }
  } else if (t) {
    if (caret < t->draw_limit) {
      OSD_PrintText(tx, ty, m.fg_color, m.bg_color, v);
      const char cell[2] = {caret < len ? v[caret] : '\0', 0};
      PrintCaretCell(tx + kCellW * caret, cell);
    }
  } else if (w.replace && len > 0) {
    OSD_PrintText(tx, ty, m.fg_color, OSD_COLOR_BLUE, v);  // marked: the next character replaces it
  } else if (caret < EDIT_TEXT_CELLS) {
    OSD_PrintText(tx, ty, m.fg_color, m.bg_color, v);
    char cell[3] = {0, 0, 0};
    int at = caret;
    if (caret < len) {
      int s, n;
      CharAt(v, caret, &s, &n);
      std::memcpy(cell, v + s, (size_t)n);
      at = s;
      // The caret rests on the last byte of a two-byte character.
      if (n == 2 && caret == s) w.caret = (uint16_t)(caret + 1);
    }
    PrintCaretCell(tx + kCellW * at, cell);
  }
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_EditBoxHitTest(int widget, int x, int y) {
  const WIN_WIDGET &w = WinWidget[widget];
  const MENU_ITEM &m = Edit();
  if (x < m.box_left || x > m.box_right || y < m.box_top || y > m.box_bottom) return EDIT_HIT_OUTSIDE;
  if (w.type == EDIT_TYPE_PASSWORD) return -1;
  const Template *t = TemplateOf(w.type);
  const int cells = t ? t->length : EDIT_TEXT_CELLS;
  for (int i = 0; i < cells && m.menu_value[i]; i++) {
    if (w.x + kCellDx + kCellW * i < x && x < w.x + kCellDx + kCellW + kCellW * i && w.y + kCellDy < y &&
        y < w.y + kCellDy + kCellH)
      return i;
  }
  return -1;
}

void OSD_EditBoxInput(int widget, const char key[2]) {
  WIN_WIDGET &w = WinWidget[widget];
  if (w.replace && key[0] != kDelete) {
    std::memset(Edit().menu_value, 0, sizeof Edit().menu_value);
    w.caret = 0;
  }
  w.replace = 0;
  w.edited = 1;
  int caret = w.caret;
  const int max_len = w.max_len ? w.max_len : EDIT_DEFAULT_MAX_LEN;
  OSD_EditApplyKey(Edit().menu_value, &caret, w.type, max_len, key);
  w.caret = (uint16_t)caret;
  (void)OSD_EditBoxDraw(widget, caret);
}

void OSD_EditBoxReplaceOnInput(int widget) {
  WinWidget[widget].replace = 1;
  (void)OSD_EditBoxDraw(widget, WinWidget[widget].caret);
}

void OSD_EditBoxKeepText(int widget) { WinWidget[widget].replace = 0; }

void OSD_EditBoxCopyValue(int widget) {
  std::memcpy(WinWidget[widget].msg, Edit().menu_value, sizeof WinWidget[widget].msg);
  WinWidget[widget].msg[sizeof WinWidget[widget].msg - 1] = 0;
}

void OSD_EditBoxClearMsg(int widget) { std::memset(WinWidget[widget].msg, 0, sizeof WinWidget[widget].msg); }
