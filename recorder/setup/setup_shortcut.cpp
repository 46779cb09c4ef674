// Short-cut list handler (page 0): the list a right click or the menu key
// opens over the live view, its three sub-menus (channels, splits,
// shutdown) and what each entry does: layouts and next screen, manual
// recording, zoom and picture in picture, the intercom, system information
// and login pages, the main menu, record search and PTZ through their
// modules, lock, reboot and power off. Entries that need a right check the
// logged-in user; while the recorder is locked they ask for a login first.
// The list and each sub-menu are rows on the page engine; the list's own
// drawing, its sub-menus beside it and the pointer over both are this
// page's. Entered by the menu thread only.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/diskstate.h"
#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/power_request.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/live_view.h"
#include "recorder/media/mpp_video.h"
#include "recorder/menus/osd_shortcut.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_ptz.h"
#include "recorder/settings/setup_object.h"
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

int SubOfEntry(int entry) {
  return entry == SC_SINGLE ? SHORTCUT_CHANNEL : entry == SC_MULTI ? SHORTCUT_SPLIT : entry == SC_SHUTDOWN ? SHORTCUT_SHUTDOWN : -1;
}

int ShowSubMenu(int sub) {
  switch (sub) {
    case SHORTCUT_CHANNEL: return OSD_ShowShortCutChannel(0, 0);
    case SHORTCUT_SPLIT: return OSD_ShowShortCutSplit(0, 0);
    default: return OSD_ShowShortCutShutdown(0, 0);
  }
}

// The list alone: a sub-menu that stood beside it is cleared first.
int DrawList(int *last, int item) {
  if (ShortCutSubShown) {
    Setup_ClearScreens();
    ShortCutSubShown = 0;
  }
  return OSD_DrawShortCut(last, item);
}

// After a move on the list: the sub-menu of entries 1, 2 and 11 beside it.
void ShowEntrySubMenu(sp_setup_object *pso, int entry) {
  const int sub = SubOfEntry(entry);
  if (sub <= 0) return;
  Cur(pso, sub) = 0;
  (void)ShowSubMenu(sub);
  ShortCutSubShown = 1;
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

// Right and left on an entry with a sub-menu: the sub-menu takes the keys.
void EnterSub(sp_setup_object *pso) {
  const int sub = SubOfEntry(Cur(pso, SHORTCUT_LIST));
  if (sub < 0) return;
  Setup_ClearScreens();
  (void)OSD_DrawShortCut(&pso->last_item, Cur(pso, SHORTCUT_LIST));
  Cur(pso, sub) = 0;
  (void)ShowSubMenu(sub);
  pso->sub_state = (int16_t)sub;
  ShortCutSubShown = 1;
  const PageSub &s = kShortCutPage.subs[sub];
  (void)s.draw(&pso->last_item, Cur(pso, sub));
  Show();
}

// ---- the list's entries ----------------------------------------------------

// An entry that opens a page: a login first while locked, then the user's right.
bool MayOpen(sp_setup_object *pso, char right) {
  if (Locked()) {
    AskLogin(pso);
    return false;
  }
  if (right && !Setup_UserHasRight(right)) {
    Setup_RefuseOnPage(pso, right);
    return false;
  }
  ShortCutShown = 0;
  return true;
}

void OpenMainMenu(sp_setup_object *pso, int) {
  if (MayOpen(pso, 'C')) Setup_EnterMainMenu(pso, 0, 0);
}

void NextScreen(sp_setup_object *pso, int) {
  Main_NextScreen();
  EndVisit(pso);
}

void ManualRecord(sp_setup_object *pso, int) {
  if (Locked()) return AskLogin(pso);
  if (!Setup_UserHasRight('R')) return Setup_RefuseOnPage(pso, 'R');
  if (!DisksPresent()) return;
  Main_ToggleManualRecord();
  OSD_ShortCutRecordCaption();
  (void)OSD_DrawShortCut(&pso->last_item, SC_MANUAL_RECORD);
  Show();
}

void OpenSearch(sp_setup_object *pso, int) {
  if (MayOpen(pso, 'S')) Setup_EnterPage(pso, SETUP_SEARCH, -1);
}

void OpenPtz(sp_setup_object *pso, int) {
  if (!MayOpen(pso, 'P')) return;
  Main().MainState.store(MAIN_PTZ);
  Setup_EnterPage(pso, SETUP_PTZ, -1);
}

void OpenIntercom(sp_setup_object *pso, int) {
  ShortCutShown = 0;
  Setup_EnterDescribedPage(pso, kIntercomPage);
}

void Zoom(sp_setup_object *pso, int) {
  if (gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load() != SPLIT_1)
    return Refuse(pso, kTextSinglePictureOnly);
  ZoomFromMenu.store(1);
  Main().MainState.store(MAIN_ZOOM);
  ShortCutShown = 0;
  Setup_ClearScreens();
  for (int page = 0; page <= OSD_PAGE_WORK; page++) OSD_FB_ClearPageG2(page);
  const char *hint = Language_Text(kTextZoomHint);
  (void)OSD_PrintTextCentred(0, mDisp_info.work_width, kZoomHintY, OSD_COLOR_WHITE, kZoomHintBg, hint);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  Show();
  Event_Write("setup", "zoom from the short-cut list");
}

void PictureInPicture(sp_setup_object *pso, int) {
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

void OpenSysInfo(sp_setup_object *pso, int) {
  ShortCutShown = 0;
  Setup_EnterSysInfo(pso, 0, 0);
}

// ---- the sub-menus' entries --------------------------------------------------

void ChooseChannel(sp_setup_object *pso, int c) {
  Main_ShowLiveChannel(c + 1);
  pso->cur_id = SETUP_SHORTCUT;
  EndVisit(pso);
}

void ChooseSplit(sp_setup_object *pso, int c) {
  Main_ShowLiveLayout((uint32_t)kSplitChoices[c < 0 || c > 2 ? 0 : c], 1);
  Setup_ClearScreens();
  pso->cur_id = SETUP_SHORTCUT;
  EndVisit(pso);
}

void Lock(sp_setup_object *pso, int) {
  Main().SysIsLocked.store(1);
  Event_Write("setup", "locked");
  EndVisit(pso);
}

// Reboot and power off ask first (a login while locked).
void AskPower(sp_setup_object *pso, int c) {
  if (Locked()) return AskLogin(pso);
  Setup_CloseAllWidgets();
  WinWidget[MSGBOX_WIDGET].created = 0;
  SetupWidgetXY[0] = kConfirmX;
  SetupWidgetXY[1] = kConfirmY;
  Setup_OpenWidget(pso, MSGBOX_WIDGET, kConfirmX, kConfirmY, 0, nullptr,
                   Language_Text(c == SC_REBOOT ? kTextRestart : kTextPowerOff));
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

// ---- keys of the page's own ----------------------------------------------------

// Left and right on the list open the entry's sub-menu.
bool ListKey(sp_setup_object *pso, uint16_t key) {
  if (key != KEY_LEFT && key != KEY_RIGHT && key != KEY_LEFT2 && key != KEY_RIGHT2) return false;
  EnterSub(pso);
  return true;
}

bool SubMenuKey(sp_setup_object *pso, uint16_t key) {
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key) || key == KEY_ENTER || key == KEY_MENU) return false;
  std::printf("Setup_ShortCut: key %u not used in sub-menu %d\n", key, pso->sub_state);
  return true;
}

// A closed box: on the list (a refusal) the visit ends; on the shutdown
// sub-menu OK carries the choice out and anything else ends the visit.
bool ListWidget(sp_setup_object *pso, uint16_t key, uint16_t) {
  if (key == KEY_WIDGET_OK || key == KEY_WIDGET_CLOSED || key == KEY_WIDGET_DISMISS) EndVisit(pso);
  return true;
}
bool SubMenuWidget(sp_setup_object *pso, uint16_t key, uint16_t) {
  if (pso->sub_state != SHORTCUT_SHUTDOWN) return true;
  if (key == KEY_WIDGET_OK) Confirmed(pso);
  else if (key == KEY_WIDGET_CLOSED || key == KEY_WIDGET_DISMISS) EndVisit(pso);
  return true;
}

// The sub-menu entry under the pointer (channels the board does not have
// are drawn nowhere and answer nothing), or -1.
int HitSubMenu(int sub, int x, int y) {
  int hit = -1;
  switch (sub) {
    case SHORTCUT_CHANNEL: hit = OSD_HitTestShortCutChannel(x, y); break;
    case SHORTCUT_SPLIT: hit = OSD_HitTestShortCutSplit(x, y); break;
    case SHORTCUT_SHUTDOWN: hit = OSD_HitTestShortCutShutdown(x, y); break;
    default: return OSD_HitTestShortCut(x, y);
  }
  return hit < SubSize(sub) ? hit : -1;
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
  const int sub = SubOfEntry(Cur(pso, SHORTCUT_LIST));
  if (sub < 0 || !ShortCutSubShown) return 0;
  const int hit = HitSubMenu(sub, x, y);
  if (hit < 0) return 0;
  if (pso->sub_state == sub && hit == pso->last_item) return 0;
  const int n = SubSize(sub);
  pso->sub_state = (int16_t)sub;
  Cur(pso, sub) = (int16_t)((hit + n - 1) % n);
  return KEY_DOWN;
}

// The mouse on the page: every event is the page's own (the list may stand
// anywhere and a sub-menu beside it takes the pointer).
bool Mouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  switch (key) {
    case MOUSE_RIGHT_KEY:
      // Back from zoom or picture in picture the list comes again;
      // otherwise the right click ends the visit.
      if (!ShortCutShown && Main().MainState.load() == MAIN_SHORTCUT) {
        Setup_ClearScreens();
        OpenList(pso, x, y);
        return true;
      }
      EndVisit(pso);
      return true;
    case MOUSE_MOVE:
      key = MouseMove(pso, x, y);
      return key == 0;
    case MOUSE_LEFT_KEY: {
      if (!ShortCutShown) return true;
      const int hit = HitSubMenu(pso->sub_state, x, y);
      if (hit < 0) return true;
      Cur(pso, pso->sub_state) = (int16_t)hit;
      key = KEY_ENTER;
      return false;
    }
    default:
      return true;
  }
}

// ---- the description -------------------------------------------------------------

constexpr PageRow Entry(PageAct act) { return {.kind = ROW_LIST, .act = act}; }

constexpr PageRow kListRows[SHORTCUT_ENTRIES] = {
    Entry(OpenMainMenu), Entry(nullptr),          Entry(nullptr),  Entry(NextScreen),
    Entry(ManualRecord), Entry(OpenSearch),       Entry(OpenPtz),  Entry(OpenIntercom),
    Entry(Zoom),         Entry(PictureInPicture), Entry(OpenSysInfo), Entry(nullptr),
};
constexpr PageRow kChannelRows[SHORTCUT_CHANNELS] = {
    Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel),
    Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel),
    Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel),
    Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel), Entry(ChooseChannel),
};
constexpr PageRow kSplitRows[] = {Entry(ChooseSplit), Entry(ChooseSplit), Entry(ChooseSplit)};
constexpr PageRow kShutdownRows[] = {Entry(Lock), Entry(AskPower), Entry(AskPower)};

bool AbsentChannel(const sp_setup_object *, int c) { return c >= VideoInNum(); }

constexpr PageSub kSubs[] = {
    {.rows = kListRows, .count = std::size(kListRows), .slot = kSubSlots[SHORTCUT_LIST], .draw = DrawList,
     .moved = ShowEntrySubMenu, .key = ListKey, .mouse = Mouse, .widget = ListWidget},
    {.rows = kChannelRows, .count = std::size(kChannelRows), .slot = kSubSlots[SHORTCUT_CHANNEL],
     .parent = SHORTCUT_LIST, .skip = AbsentChannel, .draw = OSD_DrawShortCutChannel, .key = SubMenuKey,
     .mouse = Mouse, .widget = SubMenuWidget},
    {.rows = kSplitRows, .count = std::size(kSplitRows), .slot = kSubSlots[SHORTCUT_SPLIT], .parent = SHORTCUT_LIST,
     .draw = OSD_DrawShortCutSplit, .key = SubMenuKey, .mouse = Mouse, .widget = SubMenuWidget},
    {.rows = kShutdownRows, .count = std::size(kShutdownRows), .slot = kSubSlots[SHORTCUT_SHUTDOWN],
     .draw = OSD_DrawShortCutShutdown, .key = SubMenuKey, .mouse = Mouse, .widget = SubMenuWidget, .back = EndVisit},
};

}  // namespace

constinit const PageDesc kShortCutPage{.id = SETUP_SHORTCUT, .table = &pshort_cut_menu, .subs = kSubs,
                                       .sub_count = std::size(kSubs), .leave = EndVisit};

void Setup_EnterShortCut(sp_setup_object *pso, int x, int y) {
  // The PTZ entry of the list controls the window under the mouse now.
  (void)PTZ_GetMouseChannel();
  (void)OSD_TDE_CreateShortCutSurface();
  OSD_ShortCutRecordCaption();
  OpenList(pso, x, y);
}
