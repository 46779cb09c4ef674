// Main menu (page 1): nine icons in a 3 x 3 grid on the page engine. The
// arrows move the highlight inside a row or column (wrapping), the mouse
// moves it over the icons; Enter or a click opens the page of the icon
// through its module when the user has the page's right (else a box says
// no; a page not in this build shows its notice and comes back here); the
// menu key, a right click and the exit icon end the visit. Entered by the
// menu thread.
#include <cstdint>
#include <iterator>

#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_main_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kActive = 1;     // sub_state while the main menu takes keys

// The page of an icon and the local right it needs: the settings pages the
// system set-up right, the log page the log right; the exit icon leaves.
struct Icon {
  int page;
  char right;
};
constexpr Icon kIcons[MAIN_MENU_ICONS] = {
    {SETUP_RECORD, 'C'},  {SETUP_EVENT, 'C'},   {SETUP_CAMERA, 'C'},    {SETUP_NETWORK, 'C'}, {SETUP_USER, 'C'},
    {SETUP_SYSTEM, 'C'},  {SETUP_DISPLAY, 'C'}, {SETUP_LOG_QUERY, 'L'}, {-1, 0},
};

int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_MAIN]; }

void Open(sp_setup_object *pso, int c) {
  Setup_CloseAllWidgets();
  const Icon &icon = kIcons[c];
  if (icon.page < 0) return Setup_LeaveToLive(pso);
  // The main menu is reached from pages a user may have without the set-up
  // right (the log page goes back to it): each icon checks its own right.
  if (icon.right && !Setup_UserHasRight(icon.right)) return Setup_RefuseOnPage(pso, icon.right);
  Setup_EnterPage(pso, icon.page, SETUP_MAIN);
}

// The refusal box closed: the menu as it was.
bool Refused(sp_setup_object *pso, uint16_t, uint16_t) {
  Setup_ReturnToMainMenu(pso);
  return true;
}

// Until the menu is active it takes no key.
bool Inactive(sp_setup_object *, uint16_t) { return true; }

void Create(sp_setup_object *) { (void)OSD_TDE_CreateMainMenuSurface(); }

constexpr PageRow kIconRow{.kind = ROW_BUTTON, .act = Open};
constexpr PageRow kIconRows[MAIN_MENU_ICONS] = {kIconRow, kIconRow, kIconRow, kIconRow, kIconRow,
                                               kIconRow, kIconRow, kIconRow, kIconRow};

constexpr PageSub kSubs[] = {
    {.slot = SETUP_MAIN, .key = Inactive},
    {.rows = kIconRows, .count = std::size(kIconRows), .slot = SETUP_MAIN, .columns = 3, .flags = SUB_GRID_ROWS,
     .draw = OSD_DrawMainMenu, .hit = OSD_HitTestMainMenu, .widget = Refused},
};

}  // namespace

constinit const PageDesc kMainMenuPage{.id = SETUP_MAIN, .table = &main_menu, .subs = kSubs,
                                       .sub_count = std::size(kSubs), .first_sub = kActive, .clear_screens = true,
                                       .create = Create, .leave = Setup_LeaveToLive};

void Setup_EnterMainMenu(sp_setup_object *pso, int, int) {
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  Cursor(pso) = 0;
  Setup_ReturnToMainMenu(pso);
}

void Setup_ReturnToMainMenu(sp_setup_object *pso) {
  if (Cursor(pso) < 0 || Cursor(pso) > MAIN_MENU_EXIT_BUTTON) Cursor(pso) = 0;
  Setup_EnterDescribedPage(pso, kMainMenuPage, Cursor(pso));
}
