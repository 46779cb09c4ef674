// The lock screen's login outcome and its count of failures: three failed
// logins in a row raise PasswordErrorFlag, which the alarm manager turns
// into the password-error alarm, and write LOG_LOGIN_FAILURE; a success
// clears the count, unlocks the menus and writes LOG_LOGIN_USER. Entered by
// the menu thread and the console thread; never prints or logs a password.
#include "recorder/setup/main_lock.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "common/user_access.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"

namespace {
std::mutex g_lock_mutex;  // guards g_failures
int g_failures = 0;

void LogLogin(uint16_t type, const char *name) {
  LogItem item{};
  item.Level = type == LOG_LOGIN_FAILURE ? LOG_LEVEL_ALARM : LOG_LEVEL_INFO;
  item.LogType = type;
  if (name) std::strncpy(reinterpret_cast<char *>(item.Buffer), name, USER_NAME_LEN);
  if (!Log_LogPrint(&item)) std::printf("%s:%d:log item %u not written\n", "Main_UndoLock", __LINE__, type);
}

// login NAME PASSWORD
int CmdLogin(const std::vector<std::string> &w, std::string &out) {
  if (w.size() != 3) {
    out = "usage: login <user name> <password>";
    return 0;
  }
  int user = -1;
  int result = USER_CHECK_NO_USER;
  if (gp_setup_param) {
    SetupSettingsLock lock(Setup_SettingsMutex());
    result = User_Check(gp_setup_param->User, w[1].c_str(), w[2].c_str(), &user);
  }
  if (Main_UndoLock(result == USER_CHECK_OK ? user : -1)) {
    out = "unlocked for user " + std::to_string(user + 1) + "\n";
    return 1;
  }
  out = "refused (failures " + std::to_string(Main_UndoLockFailures()) + ")";
  return 0;
}
}  // namespace

int Main_UndoLock(int user) {
  StateThread *st = gp_state_thread;
  std::lock_guard<std::mutex> lock(g_lock_mutex);
  if (user >= 0 && user < SETUP_USER_COUNT && gp_setup_param) {
    g_failures = 0;
    st->state_main.CurUserID.store((uint32_t)user);
    st->state_main.SysIsLocked.store(0);
    char name[USER_NAME_LEN + 1] = {};
    std::memcpy(name, gp_setup_param->User[user].UserName, USER_NAME_LEN);
    LogLogin(LOG_LOGIN_USER, name);
    Event_Write("main", "lock screen: user %d logged in", user + 1);
    return 1;
  }
  Event_Write("main", "lock screen: login refused");
  if (++g_failures >= UNDO_LOCK_TRIES) {
    g_failures = 0;
    st->state_warning.PasswordErrorFlag.store(1);
    LogLogin(LOG_LOGIN_FAILURE, nullptr);
    Event_Write("main", "lock screen: %d failed logins", UNDO_LOCK_TRIES);
  }
  return 0;
}

int Main_UndoLockFailures() {
  std::lock_guard<std::mutex> lock(g_lock_mutex);
  return g_failures;
}

void Main_RegisterLockConsole() {
  Console_Register("login", "<user name> <password>  the lock screen's login (three failures raise the "
                            "password-error alarm)",
                   CmdLogin);
}
