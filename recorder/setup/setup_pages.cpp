// Page modules of the menu controller: the table func_id is built from, the
// controller's own pages (the start-up notice boxes, the notice of a page
// without a module, the empty ids), the right check of the first pages and
// the board console's view of the menus. Entered by the menu thread; the
// console thread reads the status under SetupMenuMutex.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/menus/osd_shortcut.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/playback/search_list.h"
#include "recorder/setup/setup_camera.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_ptz.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

// One row per page of func_id. A page's module fills in its handler and,
// for a page a visit starts on or the main menu opens, its entry; rows
// without a handler show the not-built notice.
const SetupPageModule kSetupPageModules[] = {
    {SETUP_SHORTCUT, "SETUP_SHORTCUT", nullptr, Setup_EnterShortCut, &kShortCutPage},
    {SETUP_MAIN, "SETUP_MAIN", nullptr, Setup_EnterMainMenu, &kMainMenuPage},
    {SETUP_RECORD, "SETUP_RECORD", nullptr, Setup_EnterRecordMenu, &kRecordPage},
    {SETUP_CAMERA, "SETUP_CAMERA", nullptr, Setup_EnterCamera, &kCameraPage},
    {SETUP_COLOR, "SETUP_COLOR", nullptr, nullptr, &kColorPage},
    {SETUP_EVENT, "SETUP_EVENT", Setup_Event, Setup_EnterEvent, &kEventPage},
    {SETUP_NETWORK, "SETUP_NETWORK", nullptr, nullptr, &kNetworkPage},
    {SETUP_SYSTEM, "SETUP_SYSTEM", nullptr, nullptr, &kSystemPage},
    {SETUP_EMPTY17, "SETUP_EMPTY17", Setup_EmptyPage17, nullptr},
    {SETUP_EMPTY18, "SETUP_EMPTY18", Setup_EmptyPage18, nullptr},
    {SETUP_USER, "SETUP_USER", nullptr, nullptr, &kUserPage},
    {SETUP_LOG_QUERY, "SETUP_LOG_QUERY", nullptr, Setup_EnterLogQuery, &kLogQueryPage},
    {SETUP_DISPLAY, "SETUP_DISPLAY", nullptr, nullptr, &kDisplayPage},
    {SETUP_BACKUP, "SETUP_BACKUP", Backup_PageProc, Setup_EnterBackup, &kBackupPage},
    {SETUP_INTERCOM, "SETUP_INTERCOM", Setup_Intercom, nullptr, &kIntercomPage},
    {SETUP_LOGIN, "SETUP_LOGIN", nullptr, nullptr, &kLoginPage},
    {SETUP_SYSINFO, "SETUP_SYSINFO", nullptr, Setup_EnterSysInfo, &kSysInfoPage},
    {SETUP_SEARCH, "SETUP_SEARCH", nullptr, Setup_EnterRecordSearch, &kRecordSearchPage},
    {SETUP_PTZ, "SETUP_PTZ", PTZ_ControlMenu, Setup_EnterPtz, &kPtzPage},
    {SETUP_PLAYBACK, "SETUP_PLAYBACK", PlayBack, nullptr},
    {SETUP_NOTICE, "SETUP_NOTICE", Setup_NoticeBox, Setup_EnterDiskNotice},
};
const int kSetupPageModuleCount = (int)(sizeof kSetupPageModules / sizeof kSetupPageModules[0]);

namespace {

constexpr int kNoticeX = 160, kNoticeY = 145;   // the notice box, relative to the menu area

const SetupPageModule *g_modules = kSetupPageModules;  // set before a visit starts
int g_module_count = kSetupPageModuleCount;

const char *PageName(int id) {
  for (int i = 0; i < g_module_count; i++)
    if (g_modules[i].id == id) return g_modules[i].name;
  return "-";
}

// Where an acknowledged notice goes: SETUP_MAIN, or -1 for live view.
int g_notice_back = -1;

// The start-up notices (text ids), written by the start before the menu
// thread runs, and how many of them were shown (menu thread).
int g_start_notices[SETUP_START_NOTICES_MAX];
int g_start_notice_count = 0;
int g_start_notices_shown = 0;

// Opens the one-button box with a text over cleared screens as page 85.
void OpenNotice(sp_setup_object *pso, const char *text) {
  g_notice_back = -1;
  pso->cur_id = SETUP_NOTICE;
  Setup_ClearScreens();
  Setup_CloseAllWidgets();
  SetupWidgetXY[0] = kNoticeX;
  SetupWidgetXY[1] = kNoticeY;
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, kNoticeX, kNoticeY, 0, nullptr, text);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
}

// Board console: where the menus are.
// "menu values": the value texts the rows of the sub-page shown hold (what
// its boxes show), one "value <cursor> <text>" line each.
std::string ShownValues() {
  std::string out;
  std::lock_guard<std::mutex> lock(SetupMenuMutex);
  const sp_setup_object *pso = gp_setup_object;
  const PageDesc *page = pso ? Setup_CurrentPage(pso) : nullptr;
  if (!page || pso->sub_state < 0 || pso->sub_state >= page->sub_count) return out;
  const PageSub &sub = page->subs[pso->sub_state];
  MENU_ITEM *table = sub.table ? *sub.table : page->table ? *page->table : nullptr;
  if (!table || !sub.rows) return out;
  char shown[MENU_TEXT_SIZE];
  for (int k = 0; k < sub.count; k++) {
    const PageRow &r = sub.rows[k];
    // Rows with a value box (a button that opens a sub-page may show one) and check boxes.
    const bool boxed = r.place.w > 0 && (r.kind == ROW_BUTTON || r.kind == ROW_LIST);
    if (r.kind != ROW_OPTION && r.kind != ROW_CHANNEL && r.kind != ROW_TEXT && r.kind != ROW_NUMBER &&
        r.kind != ROW_CHECK && !boxed)
      continue;
    const MENU_ITEM &m = table[r.item];
    char value[MENU_TEXT_SIZE + 1] = {};
    const bool masked = sub.look && ((sub.look->masked >> k) & 1u);  // a password shows as stars only
    if (r.kind == ROW_CHECK) std::snprintf(value, sizeof value, "%s", m.menu_value[0] ? "checked" : "unchecked");
    else if (masked) std::snprintf(value, sizeof value, "%s", OSD_ShownValue(m.menu_value, true, shown));
    else std::memcpy(value, m.menu_value, strnlen(m.menu_value, MENU_TEXT_SIZE));
    out += "value " + std::to_string(k) + " " + value + "\n";
  }
  return out;
}

int CmdMenu(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 2 && w[1] == "values") {
    out = ShownValues();
    return 1;
  }
  const SetupStatus s = Setup_GetStatus();
  char buf[360];
  std::snprintf(buf, sizeof buf,
                "visit %d\nvisits %d\nkeys %u\npage %d %s\ncursor %d\nlast %d\nsub_state %d\nwidget %s\nitem %d\n"
                "list_row %d\n",
                s.visiting, s.visits, s.keys, s.cur_id, s.visiting ? PageName(s.cur_id) : "-", s.cursor, s.last_item,
                s.sub_state, s.widget_open ? std::to_string(s.widget_index).c_str() : "none", s.item, s.list_row);
  out = buf;
  // The decoder's play mode: a test sees a pause or a step taken, not only
  // asked; the frames it sent and its idle passes show a pause holding.
  const StateDec &dec = gp_state_thread->state_dec;
  out += "play_mode " + std::to_string(dec.ModePlay.load()) + "\nplay_sent " + std::to_string(dec.FramesSent.load()) +
         "\nplay_idle_passes " + std::to_string(dec.IdlePasses.load()) + "\n";
  // The open message box's text (what a person reads in it).
  if (s.widget_open && (s.widget_index == MSGBOX_WIDGET || s.widget_index == MSGBOX_OK_WIDGET) && pmsg_box) {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    out += "message " + std::string(pmsg_box[0].menu_title, strnlen(pmsg_box[0].menu_title, sizeof pmsg_box[0].menu_title)) + "\n";
  }
  if (s.visiting && s.cur_id == SETUP_EVENT) {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    if (gp_setup_object && gp_setup_object->cur_id == SETUP_EVENT) out += Setup_EventReport(gp_setup_object);
  }
  return 1;
}

// "texts": what the menu texts did in their boxes; "texts reset" starts the count again.
int CmdTexts(const std::vector<std::string> &args, std::string &out) {
  if (args.size() > 1 && args[1] == "reset") OSD_TextFitReset();
  out = OSD_TextFitReport();
  return 1;
}

}  // namespace

void Setup_InstallPageModules(const SetupPageModule *modules, int count) {
  g_modules = modules ? modules : kSetupPageModules;
  g_module_count = modules ? count : kSetupPageModuleCount;
}

const SetupPageModule *Setup_ActiveModules(int *count) {
  *count = g_module_count;
  return g_modules;
}

void Setup_ClearScreens() {
  for (int page = 0; page <= OSD_PAGE_WORK; page++) {
    CurOnShow.store(page);
    OSD_FB_ClearPage(page);
  }
  CurOnShow.store(OSD_PAGE_WORK);
}

void Setup_EnterNotBuilt(sp_setup_object *pso, int page_id) {
  Event_Write("setup", "page %d not available", page_id);
  OpenNotice(pso, Language_Text(kTextPageNotAvailable));
}

const SetupPageModule *Setup_FindModule(int id) {
  for (int i = 0; i < g_module_count; i++)
    if (g_modules[i].id == id) return &g_modules[i];
  return nullptr;
}

void Setup_EnterModule(sp_setup_object *pso, const SetupPageModule &m, int x, int y) {
  if (m.enter) m.enter(pso, x, y);
  else if (m.page) Setup_EnterDescribedPage(pso, *m.page);
}

void Setup_EnterPage(sp_setup_object *pso, int id, int back) {
  const SetupPageModule *m = Setup_FindModule(id);
  if (m && ((m->handler && m->enter) || m->page)) {
    Setup_CloseAllWidgets();
    Setup_EnterModule(pso, *m, SETUP_START_XY, SETUP_START_XY);
    return;
  }
  Setup_EnterNotBuilt(pso, id);
  g_notice_back = back;  // OpenNotice forgot the previous one
}

void Setup_LeaveToLive(sp_setup_object *pso) {
  pso->cur_id = SETUP_SHORTCUT;
  pso->sub_state = 0;
  Setup_CloseAllWidgets();
  ShortCutShown = 0;
  (void)OSD_TDE_CreateShortCutSurface();
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  pso->exit_to_live = 1;
}

// Opens the next start-up notice. 1; 0 none is left.
static int NextStartNotice(sp_setup_object *pso) {
  if (g_start_notices_shown >= g_start_notice_count) return 0;
  const int text = g_start_notices[g_start_notices_shown++];
  Event_Write("setup", "start-up notice %d", text);
  OpenNotice(pso, Language_Text(text));
  return 1;
}

// The notice acknowledged: the next start-up notice, else back to the
// main menu or to live view. The notice's keys never went through the
// widget, so its box is closed here: the next page must not hand its first
// key to the box.
static void NoticeDone(sp_setup_object *pso) {
  pso->widget_open = 0;
  Setup_CloseAllWidgets();
  if (g_notice_back == -1 && NextStartNotice(pso)) return;
  if (g_notice_back == SETUP_MAIN) {
    g_notice_back = -1;
    Setup_ReturnToMainMenu(pso);
    return;
  }
  ShortCutShown = 0;
  pso->exit_to_live = 1;
}

int Setup_NoticeBox(sp_setup_object *pso) {
  switch (pso->key) {
    case KEY_ENTER: case KEY_LEFT: case KEY_MENU: case MOUSE_RIGHT_KEY:
      NoticeDone(pso);
      break;
    case MOUSE_LEFT_KEY:
      SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
      SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
      if (pmsg_box && OSD_InsideRect(pmsg_box[1], MENU_RECT_BUTTON, SetupMouseXY[0], SetupMouseXY[1]))
        NoticeDone(pso);
      break;
    default:
      break;
  }
  return 1;
}

int Setup_PageNotBuilt(sp_setup_object *pso) {
  Setup_EnterNotBuilt(pso, pso->cur_id);
  return 1;
}

int Setup_NoPage(sp_setup_object *pso) {
  Event_Write("setup", "no page %d, key %u", pso->cur_id, pso->key);
  return 1;
}

int Setup_EmptyPage17(sp_setup_object *) { return 1; }
int Setup_EmptyPage18(sp_setup_object *) { return 1; }

int Setup_UserHasRight(char right) {
  if (!gp_setup_param || !gp_state_thread) return 0;
  const uint32_t u = gp_state_thread->state_main.CurUserID.load();
  if (u >= (uint32_t)SETUP_USER_COUNT) return 0;  // no such user: no rights
  // The menu and main threads ask while a network change may rewrite the users.
  SetupSettingsLock lock(Setup_SettingsMutex());
  const USER_LOCAL_ACCESS &a = gp_setup_param->User[u].LocalAccess;
  switch (right) {
    case 'S': return a.Search != 0;
    case 'L': return a.Log != 0;
    case 'P': return a.PTZ != 0;
    case 'C': return a.SysSetup != 0;
    case 'R': return a.Record != 0;
    case 'B': return a.Backup != 0;
    default: return 0;
  }
}

void Setup_RefuseOnPage(sp_setup_object *pso, char right) {
  Event_Write("setup", "no right %c on page %d", right, pso->cur_id);
  Setup_ShowMessage(pso, SETUP_REFUSAL_XY, SETUP_REFUSAL_XY, Language_Text(kTextNoRight));
}

void Setup_ShowNoRight(int fd) {
  OSD_FB_ClearAllPages();
  (void)OSD_ShowScreenNoticeBox(Language_Text(kTextNoRight));
  (void)OSD_FB_PanDisplay(fd);
}

void Setup_EnterNotice(sp_setup_object *pso, const char *text) { OpenNotice(pso, text); }

void Setup_AddStartNotice(int text) {
  if (g_start_notice_count < SETUP_START_NOTICES_MAX) g_start_notices[g_start_notice_count++] = text;
}

int Setup_StartNoticeCount() { return g_start_notice_count; }

void Setup_EnterDiskNotice(sp_setup_object *pso, int, int) {
  if (!NextStartNotice(pso)) OpenNotice(pso, Language_Text(kTextUnformattedDisk));
}

void Setup_RegisterConsole() {
  Search_RegisterConsole();
  Console_Register("menu", "[values]  where the menus are: page id, cursor, last item, open widget, keys handled; "
                           "values: the value texts of the sub-page shown",
                   CmdMenu);
  Console_Register("texts", "[reset]  menu texts drawn in their boxes: how many, how many small, the ones cut", CmdTexts);
}
