// Main menu handler (page 1): the highlight moves over the 3 x 3 grid with
// the arrows (wrapping inside a row or column) and follows the mouse; Enter
// or a click opens the page of the icon through its module's entry when the
// user has the page's right (else a box says no; a page not in this build
// shows its notice and comes back here); the menu key, a right click and the
// exit icon end the visit. Entered by the menu thread.
#include <cstdint>

#include "common/key_code.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_main_menu.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kActive = 1;     // sub_state while the main menu takes keys
constexpr int kExitIcon = 8;
constexpr int kNoPage = -1;

// The page each icon opens, by cursor, and the local right it needs: the
// settings pages the system set-up right, the log page the log right.
constexpr int kIconPages[MAIN_MENU_ICONS] = {SETUP_RECORD, SETUP_EVENT, SETUP_CAMERA,
                                             SETUP_NETWORK, SETUP_USER,  SETUP_SYSTEM,
                                             SETUP_DISPLAY, SETUP_LOG_QUERY, kNoPage};
constexpr char kIconRights[MAIN_MENU_ICONS] = {'C', 'C', 'C', 'C', 'C', 'C', 'C', 'L', 0};

int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_MAIN]; }

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }

// Grid moves: up and down wrap in a column, left and right in a row; the
// exit button (cursor 9, which no key reaches) leads to the grid.
int MoveUp(int c) { return c == MAIN_MENU_EXIT_BUTTON ? kExitIcon : c < 3 ? c + 6 : c - 3; }
int MoveDown(int c) { return c == MAIN_MENU_EXIT_BUTTON ? 0 : c < 6 ? c + 3 : c - 6; }
int MoveRight(int c) { return c == MAIN_MENU_EXIT_BUTTON ? 0 : c / 3 * 3 + (c % 3 + 1) % 3; }
int MoveLeft(int c) { return c == MAIN_MENU_EXIT_BUTTON ? 0 : c / 3 * 3 + (c % 3 + 2) % 3; }

void Leave(sp_setup_object *pso) { Setup_LeaveToLive(pso); }

void Open(sp_setup_object *pso, int c) {
  Setup_CloseAllWidgets();
  if (c < 0 || c >= MAIN_MENU_ICONS || kIconPages[c] == kNoPage) {
    Leave(pso);
    return;
  }
  // The main menu is reached from pages a user may have without the set-up
  // right (the log page goes back to it): each icon checks its own right.
  if (kIconRights[c] && !Setup_UserHasRight(kIconRights[c])) {
    Setup_RefuseOnPage(pso, kIconRights[c]);
    return;
  }
  Setup_EnterPage(pso, kIconPages[c], SETUP_MAIN);
}

}  // namespace

void Setup_EnterMainMenu(sp_setup_object *pso, int, int) {
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  Cursor(pso) = 0;
  Setup_ReturnToMainMenu(pso);
}

void Setup_ReturnToMainMenu(sp_setup_object *pso) {
  pso->cur_id = SETUP_MAIN;
  pso->sub_state = kActive;
  pso->last_item = SETUP_LAST_NONE;
  Setup_CloseAllWidgets();
  if (Cursor(pso) < 0 || Cursor(pso) > MAIN_MENU_EXIT_BUTTON) Cursor(pso) = 0;
  Setup_ClearScreens();
  (void)OSD_TDE_CreateMainMenuSurface();
  (void)OSD_DrawMainMenu(&pso->last_item, Cursor(pso));
  Show();
}

int Setup_MainMenu(sp_setup_object *pso) {
  if (Setup_WidgetKeyProc(nullptr, pso) == -1) return 1;
  if (pso->key_param == SETUP_KEY_WIDGET) {
    // The refusal box closed: the menu as it was.
    Setup_ReturnToMainMenu(pso);
    return 1;
  }
  uint16_t key = pso->key;
  int16_t &c = Cursor(pso);
  if (pso->key_param == SETUP_KEY_MOUSE) {
    SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
    SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
    const int hit = OSD_HitTestMainMenu(SetupMouseXY[0], SetupMouseXY[1]);
    switch (key) {
      case MOUSE_RIGHT_KEY:
        Leave(pso);
        return 1;
      case MOUSE_LEFT_KEY:
        if (hit < 0) return 1;
        c = (int16_t)hit;
        key = KEY_ENTER;
        break;
      case MOUSE_MOVE:
        if (hit < 0 || hit == pso->last_item) return 1;
        c = (int16_t)hit;
        (void)OSD_DrawMainMenu(&pso->last_item, c);
        Show();
        return 1;
      default:
        return 1;
    }
  }
  if (pso->sub_state != kActive) return 1;
  int next = -1;
  switch (key) {
    case KEY_UP: case KEY_UP2: next = MoveUp(c); break;
    case KEY_DOWN: case KEY_DOWN2: next = MoveDown(c); break;
    case KEY_RIGHT: case KEY_RIGHT2: next = MoveRight(c); break;
    case KEY_LEFT: case KEY_LEFT2: next = MoveLeft(c); break;
    case KEY_ENTER:
      Open(pso, c);
      return 1;
    case KEY_MENU:
      Leave(pso);
      return 1;
    default:
      return 1;
  }
  c = (int16_t)next;
  (void)OSD_DrawMainMenu(&pso->last_item, c);
  Show();
  return 1;
}
