// Intercom page handler (page 42): the user box offers the users logged in
// over the network (refreshed from the queue link at every key while no
// list is open), Start and Stop ask the network daemon to start or stop
// talk with the chosen user, Exit, the menu key and a right click return
// to live view. Entered by the menu thread only.
#include <cstring>

#include "common/intercom_user_list.h"
#include "platform/eventlog.h"
#include "recorder/core/queue.h"
#include "recorder/menus/osd_intercom.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_page_step.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

IntercomUserList IntercomUserListCopy{};  // the network users when the list was last read
char g_names[INTERCOM_USERS_MAX][INTERCOM_NAME_LEN + 1];  // the list's rows, terminated

int Names(const char **rows, int max) {
  int n = 0;
  for (uint32_t i = 0; i < IntercomUserListCopy.Count && i < INTERCOM_USERS_MAX && n < max; i++) {
    std::memcpy(g_names[i], IntercomUserListCopy.UserName[i], INTERCOM_NAME_LEN);
    g_names[i][INTERCOM_NAME_LEN] = 0;
    rows[n++] = g_names[i];
  }
  return n;
}

void ClearName(sp_setup_object *, int) { OSD_ClearIntercomName(); }

void Store(sp_setup_object *, int, int index, const char *) { (void)OSD_UpdateIntercomField(IntercomUserListCopy, index); }

void Start(sp_setup_object *, int) {
  char name[INTERCOM_NAME_LEN];
  OSD_IntercomChosenName(name);
  const int r = Queue_DvrRequestIntercom(name);
  Event_Write("setup", "intercom start %.8s: %s", name, r == 1 ? "sent" : "refused");
}

void Stop(sp_setup_object *, int) {
  char name[INTERCOM_NAME_LEN];
  OSD_IntercomChosenName(name);
  (void)Queue_DvrStopIntercom(name);
  Event_Write("setup", "intercom stop %.8s", name);
}

void Exit(sp_setup_object *pso, int) { Setup_LeaveToLive(pso); }

void Leave(sp_setup_object *pso) { Setup_LeaveToLive(pso); }

constexpr PageField kFields[INTERCOM_ELEMENTS] = {
    {PAGE_FIELD_LIST, 0, 0, Names, Store, nullptr, ClearName},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Start},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Stop},
    {PAGE_FIELD_BUTTON, 0, 0, nullptr, nullptr, Exit},
};

}  // namespace

void Setup_EnterIntercom(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_INTERCOM;
  pso->sub_state = 0;
  pso->cur_loc[SETUP_INTERCOM] = INTERCOM_EXIT;
  pso->last_item = SETUP_LAST_NONE;
  Setup_CloseAllWidgets();
  Setup_ClearScreens();
  (void)Queue_GetNetUserList(&IntercomUserListCopy);
  (void)OSD_TDE_CreateIntercomSurface();
  (void)OSD_DrawIntercom(&pso->last_item, INTERCOM_EXIT);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
}

int Setup_Intercom(sp_setup_object *pso) {
  static const PageForm form{&intercom_setup_menu, 1, kFields, INTERCOM_ELEMENTS, SETUP_INTERCOM, Leave};
  // The list keeps the names it was opened with until it answers.
  if (!pso->widget_open) (void)Queue_GetNetUserList(&IntercomUserListCopy);
  return Setup_PageStep(pso, form);
}
