// Short-cut list handler (page 0): the list a right click or the menu key
// opens over the live view, its three sub-menus (channels, splits,
// shutdown) and what each entry does: layouts and next screen, manual
// recording, zoom and picture in picture, the intercom, system information
// and login pages, the main menu, record search and PTZ through their
// modules, lock, reboot and power off. Entries that need a right check the
// logged-in user; while the recorder is locked they ask for a login first.
// Entered by the menu thread only.
#include <cstdio>
#include <cstring>

#include "common/diskstate.h"
#include "common/key_code.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/main.h"
#include "recorder/core/main_live.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "recorder/menus/osd_shortcut.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_ptz.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kConfirmX = 160, kConfirmY = 145;
constexpr int kZoomHintY = 540;
constexpr uint16_t kZoomHintBg = 0x48;
constexpr int kRebootPauseMs = 2000;
constexpr int kSplitChoices[3] = {(int)SPLIT_4, (int)SPLIT_9, (int)SPLIT_16};
constexpr int kSubSlots[4] = {SETUP_SHORTCUT, 35, 36, 37};  // cur_loc of the list and each sub-menu

int ShortCutSubShown = 0;  // 1 while a sub-menu stands beside the list

StateMain &Main() { return gp_state_thread->state_main; }
int VideoInNum() { return Main().DevInfo.VideoInNum; }
void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
int16_t &Cur(sp_setup_object *pso, int sub) { return pso->cur_loc[kSubSlots[sub]]; }
bool Locked() { return Main().SysIsLocked.load() == 1; }

// Entries of a sub-menu the keys move over.
int SubSize(int sub) { return sub == SHORTCUT_CHANNEL ? VideoInNum() : 3; }

void EndVisit(sp_setup_object *pso) {
  ShortCutShown = 0;
  ShortCutSubShown = 0;
  pso->exit_to_live = 1;
}

void AskLogin(sp_setup_object *pso) {
  ShortCutShown = 0;
  ShortCutSubShown = 0;
  Setup_EnterDescribedPage(pso, kLoginPage);
}

// The one-button box with a text; closing it ends the visit.
void Refuse(sp_setup_object *pso, int text) {
  Setup_ShowMessage(pso, SETUP_REFUSAL_XY, SETUP_REFUSAL_XY, Language_Text(text));
}

// The disks count as present unless every disk says no disk.
bool DisksPresent() {
  const int n = Main().DevInfo.HddNum;
  for (int d = 0; d < n; d++)
    if (State_DiskStatus(d) != DS_NODISK) return true;
  return false;
}

int DrawSub(sp_setup_object *pso, int sub) {
  switch (sub) {
    case SHORTCUT_CHANNEL: return OSD_DrawShortCutChannel(&pso->last_item, Cur(pso, sub));
    case SHORTCUT_SPLIT: return OSD_DrawShortCutSplit(&pso->last_item, Cur(pso, sub));
    case SHORTCUT_SHUTDOWN: return OSD_DrawShortCutShutdown(&pso->last_item, Cur(pso, sub));
    default: return OSD_DrawShortCut(&pso->last_item, Cur(pso, sub));
  }
}

int ShowSub(int sub) {
  switch (sub) {
    case SHORTCUT_CHANNEL: return OSD_ShowShortCutChannel(0, 0);
    case SHORTCUT_SPLIT: return OSD_ShowShortCutSplit(0, 0);
    default: return OSD_ShowShortCutShutdown(0, 0);
  }
}

int SubOfEntry(int entry) {
  return entry == SC_SINGLE ? SHORTCUT_CHANNEL : entry == SC_MULTI ? SHORTCUT_SPLIT : entry == SC_SHUTDOWN ? SHORTCUT_SHUTDOWN : -1;
}

// The list redrawn over a clean page, the highlight on its cursor.
void RedrawList(sp_setup_object *pso) {
  Setup_ClearScreens();
  ShortCutSubShown = 0;
  (void)OSD_DrawShortCut(&pso->last_item, Cur(pso, SHORTCUT_LIST));
}

// Opens the list at (x, y), highlight on its first entry.
void OpenList(sp_setup_object *pso, int x, int y) {
  pso->cur_id = SETUP_SHORTCUT;
  pso->sub_state = SHORTCUT_LIST;
  pso->last_item = SETUP_LAST_NONE;
  Cur(pso, SHORTCUT_LIST) = 0;
  ShortCutShown = 1;
  ShortCutSubShown = 0;
  (void)OSD_ShowShortCut(x, y);
  (void)OSD_DrawShortCut(&pso->last_item, 0);
  Show();
}

// A list move: the highlight, and the sub-menu of entries 1, 2 and 11 beside it.
void MoveList(sp_setup_object *pso, int direction) {
  int16_t &c = Cur(pso, SHORTCUT_LIST);
  c = (int16_t)((c + (direction < 0 ? SHORTCUT_ENTRIES - 1 : 1)) % SHORTCUT_ENTRIES);
  if (ShortCutSubShown) {
    Setup_ClearScreens();
    ShortCutSubShown = 0;
  }
  (void)OSD_DrawShortCut(&pso->last_item, c);
  const int sub = SubOfEntry(c);
  if (sub > 0) {
    Cur(pso, sub) = 0;
    (void)ShowSub(sub);
    ShortCutSubShown = 1;
  }
  Show();
}

// Right and left on an entry with a sub-menu: the sub-menu takes the keys.
void EnterSub(sp_setup_object *pso) {
  const int sub = SubOfEntry(Cur(pso, SHORTCUT_LIST));
  if (sub < 0) return;
  Setup_ClearScreens();
  (void)OSD_DrawShortCut(&pso->last_item, Cur(pso, SHORTCUT_LIST));
  Cur(pso, sub) = 0;
  (void)ShowSub(sub);
  pso->sub_state = (int16_t)sub;
  ShortCutSubShown = 1;
  (void)DrawSub(pso, sub);
  Show();
}

void ManualRecord(sp_setup_object *pso) {
  if (Locked()) return AskLogin(pso);
  if (!Setup_UserHasRight('R')) return Setup_RefuseOnPage(pso, 'R');
  if (!DisksPresent()) return;
  Main_ToggleManualRecord();
  OSD_ShortCutRecordCaption();
  (void)OSD_DrawShortCut(&pso->last_item, SC_MANUAL_RECORD);
  Show();
}

void Zoom(sp_setup_object *pso) {
  if (gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load() != SPLIT_1)
    return Refuse(pso, kTextSinglePictureOnly);
  ZoomFromMenu.store(1);
  Main().MainState.store(MAIN_ZOOM);
  ShortCutShown = 0;
  Setup_ClearScreens();
  for (int page = 0; page <= OSD_PAGE_WORK; page++) OSD_FB_ClearPageG2(page);
  const char *hint = Language_Text(kTextZoomHint);
  OSD_PrintText(OSD_CentreText(0, mDisp_info.work_width, hint), kZoomHintY, OSD_COLOR_WHITE, kZoomHintBg, hint);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  Show();
  Event_Write("setup", "zoom from the short-cut list");
}

void PictureInPicture(sp_setup_object *pso) {
  const uint32_t video = gp_state_thread->state_sysmanage.VideoState.load();
  int with_video = 0;
  for (int c = 0; c < VideoInNum(); c++) with_video += (video >> c) & 1;
  if (with_video < 2) {
    std::printf("Only More Than 2 Channels Can PIP! \n");
    return EndVisit(pso);
  }
  Main().MainState.store(MAIN_PIP);
  ShortCutShown = 0;
  Setup_ClearScreens();
  for (int page = 0; page <= OSD_PAGE_WORK; page++) OSD_FB_ClearPageG2(page);
  Show();
  (void)Mpp_VoPiP(0, VO_DEV_VGA);
  (void)Mpp_VoPiP(0, VO_DEV_TV);
  Event_Write("setup", "picture in picture");
}

void EnterListEntry(sp_setup_object *pso) {
  switch (Cur(pso, SHORTCUT_LIST)) {
    case SC_MAIN_MENU:
      if (Locked()) return AskLogin(pso);
      if (!Setup_UserHasRight('C')) return Setup_RefuseOnPage(pso, 'C');
      ShortCutShown = 0;
      return Setup_EnterMainMenu(pso, 0, 0);
    case SC_NEXT_SCREEN:
      Main_NextScreen();
      return EndVisit(pso);
    case SC_MANUAL_RECORD:
      return ManualRecord(pso);
    case SC_PLAYBACK:
      if (Locked()) return AskLogin(pso);
      if (!Setup_UserHasRight('S')) return Setup_RefuseOnPage(pso, 'S');
      ShortCutShown = 0;
      return Setup_EnterPage(pso, SETUP_SEARCH, -1);
    case SC_PTZ:
      if (Locked()) return AskLogin(pso);
      if (!Setup_UserHasRight('P')) return Setup_RefuseOnPage(pso, 'P');
      ShortCutShown = 0;
      Main().MainState.store(MAIN_PTZ);
      return Setup_EnterPage(pso, SETUP_PTZ, -1);
    case SC_INTERCOM:
      ShortCutShown = 0;
      return Setup_EnterDescribedPage(pso, kIntercomPage);
    case SC_ZOOM:
      return Zoom(pso);
    case SC_PIP:
      return PictureInPicture(pso);
    case SC_SYSINFO:
      ShortCutShown = 0;
      return Setup_EnterSysInfo(pso, 0, 0);
    default:
      return;  // the entries with a sub-menu
  }
}

void Choose(sp_setup_object *pso, int sub) {
  const int c = Cur(pso, sub);
  switch (sub) {
    case SHORTCUT_CHANNEL:
      Main_ShowLiveChannel(c + 1);
      pso->cur_id = SETUP_SHORTCUT;
      return EndVisit(pso);
    case SHORTCUT_SPLIT:
      Main_ShowLiveLayout((uint32_t)kSplitChoices[c < 0 || c > 2 ? 0 : c], 1);
      Setup_ClearScreens();
      pso->cur_id = SETUP_SHORTCUT;
      return EndVisit(pso);
    default:
      if (c == SC_LOCK) {
        Main().SysIsLocked.store(1);
        Event_Write("setup", "locked");
        return EndVisit(pso);
      }
      if (Locked()) return AskLogin(pso);
      Setup_CloseAllWidgets();
      WinWidget[MSGBOX_WIDGET].created = 0;
      SetupWidgetXY[0] = kConfirmX;
      SetupWidgetXY[1] = kConfirmY;
      Setup_OpenWidget(pso, MSGBOX_WIDGET, kConfirmX, kConfirmY, 0, nullptr,
                       Language_Text(c == SC_REBOOT ? kTextRestart : kTextPowerOff));
      return;
  }
}

// Reboot or power off confirmed: the power path of the main loop carries it
// out (system-log item, record file closed, the recorder ends in order).
void Confirmed(sp_setup_object *pso) {
  const bool reboot = Cur(pso, SHORTCUT_SHUTDOWN) == SC_REBOOT;
  if (reboot) Clock_SleepMs(kRebootPauseMs);
  OSD_FB_ClearAllPages();
  if (!reboot) (void)OSD_ShowScreenNoticeBox(Language_Text(kTextPowerOff));
  Show();
  Event_Write("setup", "%s confirmed", reboot ? "reboot" : "power off");
  (void)Main_RequestPower(reboot ? "reset" : "poweroff");
}

void ListKey(sp_setup_object *pso, uint16_t key) {
  switch (key) {
    case KEY_UP: case KEY_UP2:
      return MoveList(pso, -1);
    case KEY_DOWN: case KEY_DOWN2:
      return MoveList(pso, 1);
    case KEY_LEFT: case KEY_RIGHT: case KEY_LEFT2: case KEY_RIGHT2:
      return EnterSub(pso);
    case KEY_ENTER:
      return EnterListEntry(pso);
    case KEY_MENU: case KEY_WIDGET_OK: case KEY_WIDGET_CLOSED: case KEY_WIDGET_DISMISS:
      return EndVisit(pso);
    default:
      return;
  }
}

void SubKey(sp_setup_object *pso, int sub, uint16_t key) {
  const int n = SubSize(sub);
  int16_t &c = Cur(pso, sub);
  if (n > 0 && (Setup_IsPreviousKey(key) || Setup_IsNextKey(key))) {
    c = (int16_t)((c + (Setup_IsPreviousKey(key) ? n - 1 : 1)) % n);
    (void)DrawSub(pso, sub);
    Show();
    return;
  }
  switch (key) {
    case KEY_ENTER:
      if (c >= 0 && c < n) Choose(pso, sub);
      return;
    case KEY_MENU:
      if (sub == SHORTCUT_SHUTDOWN) return EndVisit(pso);
      pso->sub_state = SHORTCUT_LIST;
      pso->cur_id = SETUP_SHORTCUT;
      RedrawList(pso);
      Show();
      return;
    case KEY_WIDGET_OK:
      if (sub == SHORTCUT_SHUTDOWN) Confirmed(pso);
      return;
    case KEY_WIDGET_CLOSED: case KEY_WIDGET_DISMISS:
      if (sub == SHORTCUT_SHUTDOWN) EndVisit(pso);
      return;
    default:
      std::printf("Setup_ShortCut: key %u not used in sub-menu %d\n", key, sub);
      return;
  }
}

// The pointer over the list or a sub-menu: the highlight follows, moving
// onto an entry with a sub-menu opens it, moving into a sub-menu gives it
// the keys. Returns the key to go on with (0: done).
uint16_t MouseMove(sp_setup_object *pso, int x, int y) {
  if (Main().MainState.load() == MAIN_PIP) {
    Setup_ClearScreens();
    for (int page : {1, 0, 2}) OSD_FB_ClearPageG2(page);
    Show();
    return 0;
  }
  if (!ShortCutShown) return 0;
  const int entry = OSD_HitTestShortCut(x, y);
  const bool in_sub = pso->sub_state != SHORTCUT_LIST;
  if (entry >= 0 && (entry != pso->last_item || in_sub)) {
    if (in_sub) {
      pso->sub_state = SHORTCUT_LIST;
      pso->last_item = SETUP_LAST_NONE;
    }
    Cur(pso, SHORTCUT_LIST) = (int16_t)((entry + SHORTCUT_ENTRIES - 1) % SHORTCUT_ENTRIES);
    return KEY_DOWN;
  }
  if (entry >= 0) return 0;
  const int list = Cur(pso, SHORTCUT_LIST);
  const int sub = SubOfEntry(list);
  if (sub < 0 || !ShortCutSubShown) return 0;
  int hit = -1;
  switch (sub) {
    case SHORTCUT_CHANNEL: hit = OSD_HitTestShortCutChannel(x, y); break;
    case SHORTCUT_SPLIT: hit = OSD_HitTestShortCutSplit(x, y); break;
    default: hit = OSD_HitTestShortCutShutdown(x, y); break;
  }
  // Channels the board does not have are drawn nowhere and answer nothing.
  if (hit < 0 || hit >= SubSize(sub)) return 0;
  if (pso->sub_state == sub && hit == pso->last_item) return 0;
  const int n = SubSize(sub);
  pso->sub_state = (int16_t)sub;
  Cur(pso, sub) = (int16_t)((hit + n - 1) % n);
  return KEY_DOWN;
}

}  // namespace

void Setup_EnterShortCut(sp_setup_object *pso, int x, int y) {
  // The PTZ entry of the list controls the window under the mouse now.
  (void)PTZ_GetMouseChannel();
  (void)OSD_TDE_CreateShortCutSurface();
  OSD_ShortCutRecordCaption();
  OpenList(pso, x, y);
}

int Setup_ShortCut(sp_setup_object *pso) {
  uint16_t answer = 0;
  if (Setup_WidgetKeyProc(&answer, pso) == -1) return 1;
  uint16_t key = pso->key;
  if (pso->key_param == SETUP_KEY_MOUSE) {
    const int x = gp_state_thread->state_input.MouseX.load(), y = gp_state_thread->state_input.MouseY.load();
    SetupMouseXY[0] = x;
    SetupMouseXY[1] = y;
    switch (key) {
      case MOUSE_RIGHT_KEY:
        // Back from zoom or picture in picture the list comes again;
        // otherwise the right click ends the visit.
        if (!ShortCutShown && Main().MainState.load() == MAIN_SHORTCUT) {
          Setup_ClearScreens();
          OpenList(pso, x, y);
          return 1;
        }
        EndVisit(pso);
        return 1;
      case MOUSE_MOVE:
        key = MouseMove(pso, x, y);
        if (key == 0) return 1;
        break;
      case MOUSE_LEFT_KEY: {
        if (!ShortCutShown) return 1;
        const int sub = pso->sub_state;
        int hit = -1;
        switch (sub) {
          case SHORTCUT_CHANNEL: hit = OSD_HitTestShortCutChannel(x, y); break;
          case SHORTCUT_SPLIT: hit = OSD_HitTestShortCutSplit(x, y); break;
          case SHORTCUT_SHUTDOWN: hit = OSD_HitTestShortCutShutdown(x, y); break;
          default: hit = OSD_HitTestShortCut(x, y); break;
        }
        if (hit < 0 || (sub != SHORTCUT_LIST && hit >= SubSize(sub))) return 1;
        Cur(pso, sub) = (int16_t)hit;
        key = KEY_ENTER;
        break;
      }
      default:
        return 1;
    }
  }
  if (pso->sub_state == SHORTCUT_LIST) ListKey(pso, key);
  else if (pso->sub_state >= SHORTCUT_CHANNEL && pso->sub_state <= SHORTCUT_SHUTDOWN) SubKey(pso, pso->sub_state, key);
  return 1;
}
