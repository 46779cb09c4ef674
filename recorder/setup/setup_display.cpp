// Display set-up page (page 32): the four values are option lists on the
// Display section's working copy (save id 28); Apply and OK store it and
// apply a new VGA resolution to the running output at once; Exit, the menu
// key and a right click return to the main menu without storing. On the TV
// output the keys pass over the VGA resolution. The menus stay on the
// output they are on: no field of this page chooses another. The page is
// its description below; entered by the menu thread only.
#include <cstddef>
#include <iterator>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/menus/osd_display.h"
#include "recorder/osd/osd_cursor.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {


// Saves the working copy (1 when vga.conf was written). A VGA resolution
// other than the stored one goes to the output at once: the output and its
// layers are rebuilt in the new size, the live layout is laid out on it
// again and the page is shown anew on it, its cursor kept.
int SaveDisplay(sp_setup_object *pso) {
  const int mode = pso->DisplayCopy.VGAMode;
  const bool resize = mode != 0 && mode != gp_setup_param->Display.VGAMode;
  const int saved = Save_Para_Menu(pso, SAVE_DISPLAY);
  if (!resize) return saved;
  Mpp_ResetVgaOutput();
  OSD_FB_RestartCursorLayer();
  const DisplayState &d = gp_state_thread->state_sysmanage.LiveDisplay[0];
  (void)Mpp_SetSplitMode((int)d.SplitMode.load(), VO_DEV_VGA, (int)d.CurChannel.load() - 1);
  OSD_SetDisplayInfo();
  Event_Write("setup", "vga mode %d", mode);
  Mpp_SetVoPictureParam(VO_DEV_VGA);
  Setup_EnterDescribedPage(pso, kDisplayPage, pso->cur_loc[SETUP_DISPLAY]);
  return saved;
}

void Leave(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  Mpp_SetVoPictureParam(VO_DEV_VGA);
  pso->cur_loc[SETUP_DISPLAY] = DISPLAY_EXIT;
  Setup_ReturnToMainMenu(pso);
}

void Apply(sp_setup_object *pso, int) {
  const int cursor = pso->cur_loc[SETUP_DISPLAY];
  if (Page_TellSave(pso, SAVE_DISPLAY, SaveDisplay(pso))) Setup_PageShowSub(pso, kDisplayPage, 0, cursor);
}

void Ok(sp_setup_object *pso, int) {
  if (Page_TellSave(pso, SAVE_DISPLAY, SaveDisplay(pso))) Leave(pso);
}

// The VGA resolution is not reached by the keys while the menus are on the TV.
bool Skip(const sp_setup_object *, int field) {
  return field == DISPLAY_VGA_MODE && gp_state_thread->state_main.OsdOutput.load() == 1;
}

constexpr PageOptions kIntervals{.setting = &kSettingIntervals};
constexpr PageOptions kNoYes{.setting = &kSettingNoYes};
constexpr PageOptions kVgaModes{.setting = &kSettingVgaModes};

constexpr uint16_t At(size_t offset) { return (uint16_t)offset; }

constexpr PageRow kRows[] = {
    {.kind = ROW_OPTION, .item = 1, .place = PAGE_FormBox(0),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.MainInterval)), FIELD_U32}, .options = &kIntervals},
    {.kind = ROW_OPTION, .item = 2, .place = PAGE_FormBox(1),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.SpotInterval)), FIELD_U32}, .options = &kIntervals},
    {.kind = ROW_OPTION, .item = 3, .place = PAGE_FormBox(2),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.IgnoreVideoLoss)), FIELD_U8}, .options = &kNoYes},
    {.kind = ROW_OPTION, .item = 4, .place = PAGE_FormBox(3),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.VGAMode)), FIELD_U8}, .options = &kVgaModes},
    {.kind = ROW_BUTTON, .item = 5, .place = PAGE_FormButton(0, 3), .act = Apply},
    {.kind = ROW_BUTTON, .item = 6, .place = PAGE_FormButton(1, 3), .act = Ok},
    {.kind = ROW_BUTTON, .item = 7, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};

constexpr PageLook kLook{.background = OSD_IMG_PAGE_BG, .button = OSD_IMG_BUTTON108,
                         .button_focus = OSD_IMG_BUTTON108_FOCUS, .box = OSD_IMG_EDIT_BOX, .rule = OSD_IMG_SEPARATOR};

constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_DISPLAY, .entry = DISPLAY_EXIT,
                              .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook, .skip = Skip}};

}  // namespace

constinit const PageDesc kDisplayPage{.id = SETUP_DISPLAY, .table = &pdisp_set_menu, .subs = kSubs,
                                      .sub_count = std::size(kSubs), .para_id = PARA_DISPLAY, .leave = Leave};
