// Intercom page (page 42): the user box offers the users logged in over the
// network (read from the queue link at every key while no list is open),
// Start and Stop ask the network daemon to start or stop talk with the
// chosen user, Exit, the menu key and a right click return to live view.
// The page is its description below; entered by the menu thread only.
#include <cstring>
#include <iterator>

#include "common/intercom_user_list.h"
#include "platform/eventlog.h"
#include "recorder/core/net_outbox.h"
#include "recorder/menus/osd_intercom.h"
#include "recorder/osd/osd_images.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"

namespace {

IntercomUserList IntercomUserListCopy{};  // the network users when the list was last read
char g_names[INTERCOM_USERS_MAX][INTERCOM_NAME_LEN + 1];  // the list's rows, terminated

int Names(const sp_setup_object *, const char **rows, int max) {
  int n = 0;
  for (uint32_t i = 0; i < IntercomUserListCopy.Count && i < INTERCOM_USERS_MAX && n < max; i++) {
    std::memcpy(g_names[i], IntercomUserListCopy.UserName[i], INTERCOM_NAME_LEN);
    g_names[i][INTERCOM_NAME_LEN] = 0;
    rows[n++] = g_names[i];
  }
  return n;
}

void ReadUsers(sp_setup_object *) { (void)Queue_GetNetUserList(&IntercomUserListCopy); }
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

constexpr PageOptions kUsers{.rows = Names};

// The user box a row under its caption, the buttons at the bottom right.
constexpr PageRow kRows[] = {
    {.kind = ROW_OPTION, .item = 1, .place = {PAGE_BOX_X, 132, PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, PAGE_CAPTION_X, 96},
     .options = &kUsers, .act = ClearName, .store = Store},
    {.kind = ROW_BUTTON, .item = 2, .place = PAGE_FormButton(0, 3), .act = Start},
    {.kind = ROW_BUTTON, .item = 3, .place = PAGE_FormButton(1, 3), .act = Stop},
    {.kind = ROW_BUTTON, .item = 4, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};

constexpr PageLook kLook{.background = OSD_IMG_PAGE_BG, .button = OSD_IMG_BUTTON108,
                         .button_focus = OSD_IMG_BUTTON108_FOCUS, .box = OSD_IMG_EDIT_BOX, .rule = OSD_IMG_SEPARATOR,
                         .clear = true};

constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_INTERCOM, .entry = INTERCOM_EXIT,
                              .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook}};

}  // namespace

constinit const PageDesc kIntercomPage{.id = SETUP_INTERCOM, .table = &intercom_setup_menu, .subs = kSubs,
                                       .sub_count = std::size(kSubs), .clear_screens = true, .enter = ReadUsers,
                                       .leave = Setup_LeaveToLive};

int Setup_Intercom(sp_setup_object *pso) {
  // The list keeps the names it was opened with until it answers.
  if (!pso->widget_open) ReadUsers(pso);
  return Setup_PageKey(pso, kIntercomPage);
}
