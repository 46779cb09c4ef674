// Pop-up widget table and what the widgets share: placing a compiled
// picture in off-screen layer memory, the strict inside test, centring a
// caption. Filled by the first display start-up; then entered only by the
// menu thread. Never places a picture past the layer's memory.
#include "recorder/osd/osd_widget.h"

#include <cstdio>
#include <cstring>

#include "platform/language.h"
#include "recorder/osd/osd_channel_list.h"
#include "recorder/osd/osd_editbox.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_option_list.h"

WIN_WIDGET WinWidget[WIN_WIDGET_COUNT];
int WinWidget_LOGIN = 0;
uint32_t pgTDEVirt1 = 0;

namespace {

// Slots of each widget (record 8 has none).
struct WidgetSlots {
  // Address of the page pointer, not its value: this table is constant while the pointers are set
  // at run time, and OSD_InitWinWidget reads through it.
  MENU_ITEM **page;
  WidgetSetText set_text;
  WidgetHit hit;
  WidgetDraw draw;
  WidgetDrawRows draw_rows;
  WidgetLayout layout;
  WidgetSetPos set_pos;
  WidgetSetList set_list;
  WidgetCreate create;
};
// Kept in the order of WinWidgetIndex, as records are matched by number. Both message boxes share
// one page. A null slot stays null in the record, so it must not be called untested.
constexpr WidgetSlots kSlots[WIN_WIDGET_COUNT] = {
    {&pmsg_box, OSD_MsgBoxSetText, OSD_OneButtonMsgBoxHitTest, OSD_OneButtonMsgBoxDraw, nullptr,
     OSD_OneButtonMsgBoxLayout, nullptr, nullptr, OSD_TDE_CreateOneButtonMsgBoxSurface},
    {&pmsg_box, OSD_MsgBoxSetText, OSD_MsgBoxHitTest, OSD_MsgBoxDraw, nullptr, OSD_MsgBoxLayout, nullptr, nullptr,
     OSD_TDE_CreateMsgBoxSurface},
    {&pchannel_list, nullptr, OSD_ChannelListHitTest, OSD_ChannelListDraw, nullptr, nullptr, OSD_ChannelListSetPos,
     OSD_ListSetContent, OSD_TDE_CreateChannelListSurface},
    {&poption_list, nullptr, OSD_OptionListHitTest, nullptr, OSD_OptionListDrawRows, nullptr, OSD_OptionListSetPos,
     OSD_ListSetContent, OSD_TDE_CreateOptionListSurface},
    {&psoft_keyboard, nullptr, OSD_KeyboardHitTest, OSD_KeyboardDraw, nullptr, OSD_KeyboardLayout, nullptr, nullptr,
     OSD_TDE_CreateKeyboardSurface},
    {&pedit_box, OSD_EditBoxSetText, OSD_EditBoxHitTest, OSD_EditBoxDraw, nullptr, OSD_EditBoxLayout, nullptr,
     nullptr, OSD_TDE_CreateEditBoxSurface},
    {&pnum_keypad, nullptr, OSD_NumKeypadHitTest, OSD_NumKeypadDraw, nullptr, OSD_NumKeypadLayout, nullptr, nullptr,
     OSD_TDE_CreateNumKeypadSurface},
    {&ppinyin_bar, nullptr, OSD_PinyinBarHitTest, OSD_PinyinBarDraw, nullptr, OSD_PinyinBarLayout, nullptr, nullptr,
     OSD_TDE_CreatePinyinBarSurface},
    {},
};

}  // namespace

int OSD_InitWinWidget() {
  for (int i = 0; i < WIN_WIDGET_COUNT; i++) {
    WIN_WIDGET &w = WinWidget[i];
    // Wipes texts, positions and created flags as well, so a second call would forget what is
    // open.
    w = WIN_WIDGET{};
    const WidgetSlots &s = kSlots[i];
    w.page = s.page ? *s.page : nullptr;
    w.set_text = s.set_text;
    w.hit = s.hit;
    w.draw = s.draw;
    w.draw_rows = s.draw_rows;
    w.layout = s.layout;
    w.set_pos = s.set_pos;
    w.set_list = s.set_list;
    w.create = s.create;
    w.syllable = -1;
  }
  WinWidget[CHANNEL_LIST_WIDGET].type = 17;
  return 1;
}

uint32_t OSD_AfterWorkPage() {
  const TDE_SURFACE &work = OsdSurface[OSD_PAGE_WORK];
  return work.u32PhyAddr + work.u32Stride * work.u32Height;
}

int OSD_LoadImageAt(int image_id, TDE_SURFACE *surface, uint32_t *phys, bool advance) {
  const OSD_IMAGE *img = OSD_Image(image_id);
  if (!img || !surface || !phys) return -1;
  const uint32_t bytes = img->stride * img->height;
  // The picture must lie whole inside the layer memory.
  if (*phys < OsdPhyBase || (uint64_t)*phys - OsdPhyBase + bytes > finfo.smem_len) {
    std::printf("%s:%d:picture %d does not fit at 0x%x\n", __func__, __LINE__, image_id, *phys);
    return -1;
  }
  surface->u32PhyAddr = *phys;
  if (OSD_TDE_LoadImage(img, surface, OSD_VirtOf(*phys)) != 0) return -1;
  // Moved only after a successful load, so after a failure the same address can be used again.
  if (advance) *phys += bytes;
  return 0;
}

uint32_t OSD_WidgetImageBase() {
  const uint32_t after = OSD_AfterWorkPage();
  return pgTDEVirt1 >= after ? pgTDEVirt1 : after;
}

uint32_t OSD_WidgetSlot(int slot) {
  const uint32_t edit = 2u * 320 * 35;      // the larger edit-box picture, rounded up
  const uint32_t input = 2u * 300 * 110;    // the keyboard, larger than the keypad
  uint32_t at = OSD_WidgetImageBase();
  // The offsets add up: input widgets start 22400 bytes after the base, the bar 22400 + 66000 =
  // 88400. A picture larger than its figure would run into the next slot.
  if (slot >= WIDGET_SLOT_INPUT) at += edit;
  if (slot >= WIDGET_SLOT_BAR) at += input;
  return at;
}

int OSD_StartDrawing() {
  CurOnShow.store(OSD_PAGE_WORK);
  const int job = OSD_Begin_Job();
  // The error comes back as an int, hence the cast. CurOnShow stays on the work page after a
  // failure; a job that did start is the caller's to end with OSD_End_Job.
  if ((uint32_t)job == HI_ERR_TDE_NO_MEM) {
    std::printf("start job failed!\n");
    return -1;
  }
  return job;
}

void OSD_PrintText(int x, int y, uint16_t fg, uint16_t bg, const char *text) {
  // A negative value would wrap in the casts below, -1 becoming 65535.
  if (x < 0 || y < 0) return;
  OSD_FB_print((uint16_t)x, (uint16_t)y, fg, bg, text, FONT_24.load());
}

// With left 10 and right 20, x from 11 to 19 hits; a point on an edge shared by two rectangles
// hits neither.
bool OSD_InsideRect(const MENU_ITEM &item, int r, int x, int y) {
  return item.left[r] < x && x < item.right[r] && item.top[r] < y && y < item.bottom[r];
}

// With FONT_24 at 24, two letters take 24 pixels and start at left + 48 in a box of 120. A text
// wider than the box starts before left; should that fall below 0, OSD_PrintText draws nothing.
// The text must not be null.
int OSD_CentreText(int left, int w, const char *text) {
  return left + (w - (int)std::strlen(text) * FONT_24.load() / 2) / 2;
}
