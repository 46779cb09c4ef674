// Menu controller thread pthread_setup: one thread for one visit to the
// menus, from leaving live view until the menus give the screen back. It
// allocates the visit's setup object, builds func_id from the page modules,
// draws the first page the main state asks for, hands every key of mailbox
// PTHREAD_SETUP to the current page's handler under SetupMenuMutex, and at
// the end restores the live view (on every way out, failures included),
// frees the object and sets the main state back to MAIN_IDLE. Takes only its
// own mailbox; never waits on another thread without a bound.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "common/log_format.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/settings/setup_default.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/playback/search_list.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

sp_setup_object *gp_setup_object = nullptr;
SetupPageSlot func_id[SETUP_PAGE_IDS];
int SetupOsdFd = -1;
int SetupMouseXY[2] = {0, 0};
int SetupWidgetXY[2] = {0, 0};
int ShortCutShown = 0;
int NoActionHanded = 0;
uint32_t SetupNoticeValue = 0;
SYS_STATUS_INFO SetupSysStatus{};

namespace {

constexpr int kPtzHoldFields = 10;       // PTZ panel fields 0-10 keep MOUSE_LEFT_HOLD

// The number of the visit running (0 between visits): the status says a
// visit ended only once the main state is idle again, so a key sent on
// seeing it reaches the main loop, never the queue of a visit that ended.
std::atomic<int> g_visiting{0};
std::atomic<int> g_visits{0};
thread_local int t_visit = 0;  // the visit of this menu thread
std::atomic<uint32_t> g_keys{0};
// Where the visit of the menu thread running is (SetupVisitPhase; written
// by that thread only, read by the console's input report).
std::atomic<int> g_phase{VISIT_NONE};

// Main state -> first page; a right (S, L, P) is checked first where given.
struct FirstPage {
  uint32_t main_state;
  int page;
  char right;
};
constexpr FirstPage kFirstPages[] = {
    {MAIN_LOGIN, SETUP_LOGIN, 0},   {MAIN_DISK_NOTICE, SETUP_NOTICE, 0}, {MAIN_SHORTCUT, SETUP_SHORTCUT, 0},
    {MAIN_PTZ, SETUP_PTZ, 'P'},     {MAIN_SEARCH, SETUP_SEARCH, 'S'},    {MAIN_SYSINFO, SETUP_SYSINFO, 0},
    {MAIN_LOG, SETUP_LOG_QUERY, 'L'},
};

StateMain &Main() { return gp_state_thread->state_main; }

// Builds func_id: the module's handler (the page engine for a described
// page), the not-built notice for a page of the table whose module is
// missing, the logging no-op for every other id.
void Setup_BuildPageTable() {
  for (SetupPageSlot &s : func_id) s.func_ptr = Setup_NoPage;
  int count = 0;
  const SetupPageModule *mods = Setup_ActiveModules(&count);
  for (int i = 0; i < count; i++) {
    const SetupPageModule &m = mods[i];
    if (m.id < 0 || m.id >= SETUP_PAGE_IDS) continue;
    func_id[m.id].func_ptr = m.handler ? m.handler : m.page ? Setup_PageHandler : Setup_PageNotBuilt;
  }
}

// The refused right: the screen notice with text 30, then the end of the
// visit once the notice has been seen (no key is read).
void Setup_RefuseRight(sp_setup_object *pso) {
  Setup_ShowNoRight(SetupOsdFd);
  Event_Write("setup", "no right for main state %u", Main().MainState.load());
  pso->exit_to_live = 1;
}

std::atomic<int> g_no_right_ms{SETUP_NO_RIGHT_MS};

// Draws the first page of the main state; 1 when a right was refused.
int Setup_FirstPage(sp_setup_object *pso, int x, int y) {
  const uint32_t state = Main().MainState.load();
  for (const FirstPage &f : kFirstPages) {
    if (f.main_state != state) continue;
    if (f.right && !Setup_UserHasRight(f.right)) {
      Setup_RefuseRight(pso);
      return 1;
    }
    const SetupPageModule *m = Setup_FindModule(f.page);
    Event_Write("setup", "first page %d", f.page);
    // A visit starts on empty pages: nothing of the live overlay (titles,
    // clock, letters) stays under the first page.
    Setup_ClearScreens();
    if (m && (m->enter || m->page)) {
      Setup_EnterModule(pso, *m, x, y);
    } else {
      Setup_EnterNotBuilt(pso, f.page);
    }
    return 0;
  }
  // Started in a state without a first page: nothing to show, back to live view.
  std::printf("%s:%d:no first page for main state %u\n", "pthread_setup", __LINE__, state);
  pso->exit_to_live = 1;
  return 0;
}

// One handler call under the menu mutex; the visit's key count follows.
int Setup_CallHandler(sp_setup_object *pso) {
  std::lock_guard<std::mutex> lock(SetupMenuMutex);
  const int id = pso->cur_id;
  // cur_id only ever holds a page id; anything else ends in the no-op.
  SetupHandler h = id >= 0 && id < SETUP_PAGE_IDS && func_id[id].func_ptr ? func_id[id].func_ptr : Setup_NoPage;
  const int r = h(pso);
  g_keys.fetch_add(1);
  return r;
}

// Key rewrites and the hand-over of one mailbox message. 0 when the handler
// failed (the loop ends).
int Setup_TakeMessage(sp_setup_object *pso, const PTHREAD_SIGNAL &msg) {
  if (Main().MainState.load() == MAIN_PLAYBACK) {
    PTHREAD_SIGNAL alive{};
    alive.start_id = PTHREAD_SETUP;
    alive.m_value = msg.m_value;
    alive.m_source = msg.m_source;
    (void)pthread_send_signal_nowait(&alive, PTHREAD_NOACTION, 0);
  }
  if (msg.start_id == PTHREAD_DEC) {
    std::printf("from dec  have read dec signal sp_setup_object->cur_id = %d \n", pso->cur_id);
    // The decoder may post its end just before a user's key ended playback
    // and stopped it: that end comes after the page changed and is not a
    // key of the page now shown.
    if (pso->cur_id != SETUP_PLAYBACK) {
      std::printf("the decoder's end came after playback ended: ignored\n");
      return 1;
    }
    // The decoder of a playback stopped just before may end only once this
    // thread has started the next one: its end is not this playback's.
    if (msg.m_source != Thread_DecRun()) {
      std::printf("the end of an earlier playback's decoder: ignored\n");
      return 1;
    }
    pso->sub_state = 0;
    pso->key = KEY_MENU;
    pso->key_param = SETUP_KEY_PANEL;
    return Setup_CallHandler(pso);
  }
  if (msg.start_id == PTHREAD_DISKM && pso->cur_id == SETUP_BACKUP) {
    std::printf("from diskm have read PTHREAD_DISKM sig.m_signal = %d LIVE_DISK_UPDATE %d \n", msg.m_signal,
                LIVE_DISK_UPDATE);
    // Marked as a notice: its code is also a panel key's (11 is "3"), and
    // an open box must not take it as one.
    pso->sub_state = 0;
    pso->key = msg.m_signal;
    pso->key_param = SETUP_KEY_NOTICE;
    SetupNoticeValue = msg.m_value;
    return Setup_CallHandler(pso);
  }
  if (msg.m_signal == BACKUP_END) {
    if (pso->cur_id != SETUP_BACKUP) return 1;
    pso->sub_state = 0;
    pso->key = BACKUP_END;
    pso->key_param = SETUP_KEY_NOTICE;
    return Setup_CallHandler(pso);
  }
  if (msg.start_id != PTHREAD_MAIN && msg.start_id != PTHREAD_INPUT) {
    std::printf("wrong signal in setup\n");
    return 1;
  }
  uint32_t k = msg.m_value;
  // Keys of the panel and remote arrive with source 2 in the mailbox; in the
  // setup object 2 marks a widget's answer, so they are stored as 0.
  const uint16_t param = msg.m_source == KEY_SOURCE_MOUSE ? SETUP_KEY_MOUSE : SETUP_KEY_PANEL;
  if (k == MOUSE_LEFT_HOLD &&
      !(Main().MainState.load() == MAIN_PTZ && pso->cur_loc[SETUP_PTZ] <= kPtzHoldFields))
    k = MOUSE_LEFT_KEY;
  if (k == KEY_NOACTION) {
    if (Main().MainState.load() == MAIN_PLAYBACK && pso->key != KEY_NOACTION && NoActionHanded == 0) {
      NoActionHanded = 1;
      pso->key = KEY_NOACTION;
      pso->key_param = param;
      return Setup_CallHandler(pso);
    }
    return 1;
  }
  NoActionHanded = 0;
  pso->key = (uint16_t)k;
  pso->key_param = param;
  return Setup_CallHandler(pso);
}

// The live view comes back on every way out of a visit: after playback its
// outputs are rebound; otherwise (exit to live, or a handler that failed)
// the pages are cleared and the live overlay redrawn.
void Setup_RestoreLive(const sp_setup_object *pso) {
  if (pso && pso->exit_after_playback && !pso->exit_to_live) {
    std::printf("pthread_setup exit2!\n");
    Setup_LivePicturesBack();
  } else if (pso && pso->exit_to_live) {
    std::printf("pthread_setup exit1!\n");
  }
  // The menus' pages go and the live overlay (grid, titles) comes back.
  Mpp_RedrawSplitOsd((int)gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load());
  (void)OSD_FB_PanDisplay(Main().OsdLayerFd.load());
}

void Setup_EndVisit(sp_setup_object *pso) {
  Setup_RestoreLive(pso);
  {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    if (!gp_setup_object) std::printf("sp_setup_object == NULL\n");
    gp_setup_object = nullptr;
    // The search lists read the page's condition through pSearch_filed; it
    // lives in this object and goes with it.
    if (pso && pSearch_filed == &pso->SearchCopy) pSearch_filed = nullptr;
    std::free(pso);
    ShortCutShown = 0;
  }
  Event_Write("setup", "close");
  gp_state_thread->state_input.MenuDrags.store(0);
  Main().MainState.store(MAIN_IDLE);
  // A visit the idle main loop started meanwhile keeps its own number.
  int mine = t_visit;
  (void)g_visiting.compare_exchange_strong(mine, 0);
  int leaving = VISIT_LEAVING;  // and its phase too
  (void)g_phase.compare_exchange_strong(leaving, VISIT_NONE);
}

bool Leaving(const sp_setup_object *pso) { return pso->exit_to_live || pso->exit_after_playback; }

}  // namespace

int Setup_NoRightMs() { return g_no_right_ms.load(); }
void Setup_SetNoRightMs(int ms) { g_no_right_ms.store(ms < 0 ? SETUP_NO_RIGHT_MS : ms); }

void Setup_HoldNoRight() {
  const int64_t t0 = Clock_MonoMs();
  while (Clock_MonoMs() - t0 < Setup_NoRightMs() && !Thread_StopRequested()) Clock_SleepMs(10);
}

void *pthread_setup(void *) {
  pthread_detach(pthread_self());
  std::printf("\n pthread_setup start, pid=%d\n", (int)getpid());
  Event_Write("setup", "open state %u", Main().MainState.load());
  g_phase.store(VISIT_STARTING);
  t_visit = g_visits.fetch_add(1) + 1;
  g_visiting.store(t_visit);
  Setup_BuildPageTable();
  auto *pso = static_cast<sp_setup_object *>(std::calloc(1, sizeof(sp_setup_object)));
  if (!pso) {
    // No visit without its object: the live view comes back at once.
    std::printf("pthread_setup:error In function 'malloc':sp_setup_object\n");
    std::fflush(stdout);
    g_phase.store(VISIT_LEAVING);
    Setup_EndVisit(nullptr);
    return nullptr;
  }
  int refused = 0;
  {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    gp_setup_object = pso;
    LogItem item{};
    item.Level = LOG_LEVEL_INFO;
    item.LogType = LOG_SETUP_MODE;
    if (!Log_LogPrint(&item)) std::printf("%s:%d:log item %d not written\n", "pthread_setup", __LINE__, LOG_SETUP_MODE);
    Setup_LanguageInit();
    int x = gp_state_thread->state_input.MouseX.load(), y = gp_state_thread->state_input.MouseY.load();
    if (x < 0 || y < 0) x = y = SETUP_START_XY;
    SetupOsdFd = Main().OsdLayerFd.load();
    ShortCutShown = 0;
    refused = Setup_FirstPage(pso, x, y);
    // The first page (or the no-right notice) is drawn.
    g_phase.store(VISIT_READY);
  }
  // The no-right notice stays a while; the menu mutex is free meanwhile.
  if (refused) Setup_HoldNoRight();
  bool failed = false;
  while (!Leaving(pso) && !Thread_StopRequested()) {
    PTHREAD_SIGNAL msg{};
    if (pthread_receive_signal(&msg, PTHREAD_SETUP, 0) != 1) {
      Clock_SleepMs(5);  // polled, so an orderly stop ends the visit too
      continue;
    }
    failed = Setup_TakeMessage(pso, msg) != 1;
    // A key that ends the visit is done with once live view is back.
    if (failed || Leaving(pso)) g_phase.store(VISIT_LEAVING);
    pthread_signal_done(PTHREAD_SETUP);
    if (failed) {
      std::printf("pthread_setup:error infunction(setup.func_id[%d].func_ptr(sp_setup_object))\n", pso->cur_id);
      std::fflush(stdout);
      break;
    }
    std::fflush(stdout);
  }
  g_phase.store(VISIT_LEAVING);
  if (failed) Event_Write("setup", "page %d failed", pso->cur_id);
  Setup_EndVisit(pso);
  return nullptr;
}

SetupStatus Setup_GetStatus() {
  std::lock_guard<std::mutex> lock(SetupMenuMutex);
  SetupStatus s{};
  s.visiting = g_visiting.load() != 0;
  s.visits = g_visits.load();
  s.keys = g_keys.load();
  const sp_setup_object *p = gp_setup_object;
  s.cur_id = p ? p->cur_id : -1;
  s.cursor = p && p->cur_id >= 0 && p->cur_id < SETUP_PAGE_IDS ? p->cur_loc[p->cur_id] : -1;
  s.item = s.cursor;
  // A described page: the cursor of the tab or sub-page shown.
  const PageDesc *page = p ? Setup_CurrentPage(p) : nullptr;
  if (page && p->sub_state >= 0 && p->sub_state < page->sub_count) s.item = p->cur_loc[page->subs[p->sub_state].slot];
  s.last_item = p ? p->last_item : -1;
  s.sub_state = p ? p->sub_state : -1;
  s.widget_open = p ? p->widget_open : 0;
  s.widget_index = p ? p->widget_index : -1;
  s.list_row = -1;
  if (s.widget_open && s.widget_index == OPTION_LIST_WIDGET)
    s.list_row = WinWidget[OPTION_LIST_WIDGET].top + p->cur_loc[SETUP_OPTION_LIST];
  else if (s.widget_open && s.widget_index == CHANNEL_LIST_WIDGET)
    s.list_row = p->cur_loc[SETUP_CHANNEL_LIST];
  return s;
}

int Setup_VisitPhase() { return g_phase.load(); }

int Setup_VisitSettled(int threads, int phase) { return threads == 0 || (threads == 1 && phase == VISIT_READY); }
