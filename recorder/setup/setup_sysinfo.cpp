// System information page handler (page 68): the page is built from a
// fresh status snapshot when it opens and never redrawn; Enter, the menu
// key, a right click and a click on Exit return to live view, every other
// key is ignored. Entered by the menu thread only.
#include <cstdio>
#include <cstring>

#include "common/key_code.h"
#include "recorder/core/param/setup_exchange.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_sysinfo.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

void Setup_EnterSysInfo(sp_setup_object *pso, int, int) {
  std::memset(&SetupSysStatus, 0, sizeof SetupSysStatus);
  pso->sub_state = 0;
  Setup_CloseAllWidgets();
  (void)Setup_GetSysStatus(&SetupSysStatus);
  (void)OSD_TDE_CreateSysInfoSurface(&SetupSysStatus);
  pso->cur_id = SETUP_SYSINFO;
}

int Setup_SysInfo(sp_setup_object *pso) {
  const uint16_t key = pso->key;
  if (pso->key_param == SETUP_KEY_MOUSE) {
    SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
    SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
    if (key == MOUSE_RIGHT_KEY || (key == MOUSE_LEFT_KEY && OSD_HitTestSysInfo(SetupMouseXY[0], SetupMouseXY[1]) == 0))
      Setup_LeaveToLive(pso);
    return 1;
  }
  if (key == KEY_ENTER || key == KEY_MENU) {
    Setup_LeaveToLive(pso);
  } else if (!Setup_IsPreviousKey(key) && !Setup_IsNextKey(key)) {
    std::printf("\tpthread_setup:Setup_Main\n");
  }
  return 1;
}
