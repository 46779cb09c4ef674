// Display set-up page handler (page 32): the four values are option lists
// (the generic page step), Apply and OK store the working copy (save id 28)
// and apply a new VGA resolution to the running output at once, Exit, the
// menu key and a right click return to the main menu without storing. On
// the TV output the keys pass over the VGA resolution. The menus stay on
// the output they are on: no field of this page chooses another. Entered by
// the menu thread only.
#include "common/dvrsetup.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/param/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/menus/osd_display.h"
#include "recorder/osd/osd_cursor.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_page_step.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kNoticeMs = 1000;

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }

int Options0(const char **rows, int max) { return OSD_DisplaySetupOptions(DISPLAY_MAIN_INTERVAL, rows, max); }
int Options1(const char **rows, int max) { return OSD_DisplaySetupOptions(DISPLAY_SPOT_INTERVAL, rows, max); }
int Options2(const char **rows, int max) { return OSD_DisplaySetupOptions(DISPLAY_IGNORE_LOSS, rows, max); }
int Options3(const char **rows, int max) { return OSD_DisplaySetupOptions(DISPLAY_VGA_MODE, rows, max); }

void Store(sp_setup_object *, int field, int index, const char *) { OSD_UpdateDisplaySetupField(index, field); }

// Draws the page again from a fresh working copy (after the output changed size).
void Recreate(sp_setup_object *pso) {
  pso->sub_state = 0;
  pso->last_item = SETUP_LAST_NONE;
  Mpp_SetVoPictureParam(VO_DEV_VGA);
  OSD_ClearDisplaySetupField();
  Setup_CloseAllWidgets();
  OSD_InitDisplaySetupField(pso);
  (void)OSD_TDE_CreateDisplaySetupSurface();
  (void)OSD_DrawDisplaySetup(&pso->last_item, pso->cur_loc[SETUP_DISPLAY]);
  Show();
  pso->cur_id = SETUP_DISPLAY;
}

// A VGA resolution other than the stored one goes to the section and to the
// output: the output and its layers are rebuilt in the new size and the
// live layout is laid out on it again. 1 when it changed.
int ApplyVgaMode(sp_setup_object *pso) {
  const int mode = OSD_DisplaySetupVgaMode();
  if (mode == 0 || mode == gp_setup_param->Display.VGAMode) return 0;
  (void)Save_Para_Menu(pso, SAVE_DISPLAY);
  OSD_ResetOutput();
  OSD_FB_RestartCursorLayer();
  const DisplayState &d = gp_state_thread->state_sysmanage.LiveDisplay[0];
  (void)Mpp_SetSplitMode((int)d.SplitMode.load(), VO_DEV_VGA, (int)d.CurChannel.load() - 1);
  OSD_SetDisplayInfo();
  Event_Write("setup", "vga mode %d", mode);
  return 1;
}

void Leave(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  Mpp_SetVoPictureParam(VO_DEV_VGA);
  pso->cur_loc[SETUP_DISPLAY] = DISPLAY_NONE;
  OSD_ClearDisplaySetupField();
  Setup_ReturnToMainMenu(pso);
}

void Apply(sp_setup_object *pso, int) {
  OSD_SaveDisplaySetupField(pso);
  (void)OSD_ShowNoticeBox(Language_Text(kTextSaved));
  Show();
  Clock_SleepMs(kNoticeMs);
  pso->last_item = SETUP_LAST_NONE;
  (void)OSD_TDE_CreateDisplaySetupSurface();
  (void)OSD_DrawDisplaySetup(&pso->last_item, pso->cur_loc[SETUP_DISPLAY]);
  Show();
  if (ApplyVgaMode(pso)) {
    Recreate(pso);
    return;
  }
  (void)Save_Para_Menu(pso, SAVE_DISPLAY);
}

void Ok(sp_setup_object *pso, int) {
  OSD_SaveDisplaySetupField(pso);
  if (!ApplyVgaMode(pso)) (void)Save_Para_Menu(pso, SAVE_DISPLAY);
  Leave(pso);
}

void Exit(sp_setup_object *pso, int) { Leave(pso); }

// The VGA resolution is not reached by the keys while the menus are on the TV.
bool Skip(const sp_setup_object *, int field) {
  return field == DISPLAY_VGA_MODE && gp_state_thread->state_main.OsdOutput.load() == 1;
}

constexpr PageField kFields[DISPLAY_CURSORS] = {
    {PAGE_FIELD_LIST, 0, 0, Options0, Store, nullptr},
    {PAGE_FIELD_LIST, 0, 0, Options1, Store, nullptr},
    {PAGE_FIELD_LIST, 0, 0, Options2, Store, nullptr},
    {PAGE_FIELD_LIST, 0, 0, Options3, Store, nullptr},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Apply},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Ok},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Exit},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, nullptr},
};

PageForm Form() {
  PageForm f{&pdisp_set_menu, 1, kFields, DISPLAY_CURSORS, SETUP_DISPLAY, Leave};
  f.drawn = DISPLAY_NONE;
  f.skip = Skip;
  return f;
}

}  // namespace

void Setup_EnterDisplay(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_DISPLAY;
  pso->sub_state = 0;
  pso->last_item = SETUP_LAST_NONE;
  pso->cur_loc[SETUP_DISPLAY] = DISPLAY_NONE;
  Setup_CloseAllWidgets();
  OSD_InitDisplaySetupField(pso);
  (void)OSD_TDE_CreateDisplaySetupSurface();
  (void)OSD_DrawDisplaySetup(&pso->last_item, DISPLAY_NONE);
  Show();
}

int Setup_Display(sp_setup_object *pso) {
  static const PageForm form = Form();
  if (pso->sub_state != 0) return 1;
  return Setup_PageStep(pso, form);
}
