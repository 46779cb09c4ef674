// System information page handler (page 68): the page is built from a
// fresh status snapshot when it opens and never redrawn; Enter, the menu
// key, a right click and a click on Exit return to live view, every other
// key is ignored. The page engine takes its keys through the description
// below. Entered by the menu thread only.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/key_code.h"
#include "recorder/settings/setup_exchange.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_sysinfo.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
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

namespace {

void LeaveAct(sp_setup_object *pso, int) { Setup_LeaveToLive(pso); }

// The arrows do nothing, other keys are reported; the pointer's moves
// change nothing on a page that is never redrawn.
bool Key(sp_setup_object *, uint16_t key) {
  if (key == KEY_ENTER || key == KEY_MENU) return false;
  if (!Setup_IsPreviousKey(key) && !Setup_IsNextKey(key)) std::printf("\tpthread_setup:Setup_Main\n");
  return true;
}
bool Mouse(sp_setup_object *, uint16_t &key, int, int) { return key == MOUSE_MOVE; }

// One position: the Exit button, which Enter presses wherever the pointer is.
constexpr PageRow kRows[] = {{.kind = ROW_BUTTON, .act = LeaveAct}};
constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_SYSINFO,
                              .hit = OSD_HitTestSysInfo, .key = Key, .mouse = Mouse, .back = Setup_LeaveToLive}};

}  // namespace

constinit const PageDesc kSysInfoPage{.id = SETUP_SYSINFO, .table = &system_info_menu, .subs = kSubs,
                                      .sub_count = std::size(kSubs), .leave = Setup_LeaveToLive};
