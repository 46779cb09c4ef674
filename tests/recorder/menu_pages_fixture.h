// The page harness with the recorder's own page modules: a visit of the
// real menu thread in a main state, driven by keys and the mouse, with the
// helpers of the pages' tests (typing on the soft keyboard and the keypad,
// users in the User section, the system log's items, both languages).
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/diskstate.h"
#include "common/log_format.h"
#include "platform/root.h"
#include "recorder/settings/setup_default.h"
#include "recorder/media/log.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "tests/recorder/setup_harness.h"
#include "tests/support/system_log.h"

class MenuPages : public SetupHarness {
 protected:
  void SetUp() override {
    SetupHarness::SetUp();
    Setup_InstallPageModules(nullptr, 0);  // the pages of this build
    gp_state_thread->state_main.DevInfo.HddNum = 0;
    std::memset(gp_setup_param->User, 0, sizeof gp_setup_param->User);
    AddUser(0, "admin", "1234", true);
  }

  // A user record with every local right (or none), remote rights as given.
  static void AddUser(int slot, const char *name, const char *password, bool rights, uint8_t valid = 1) {
    USER_RECORD &u = gp_setup_param->User[slot];
    u = USER_RECORD{};
    u.ValidUser = valid;
    // No NUL when 8 long.
    for (size_t i = 0; i < sizeof u.UserName && name[i]; i++) u.UserName[i] = name[i];
    for (size_t i = 0; i < sizeof u.Password && password[i]; i++) u.Password[i] = password[i];
    if (rights) {
      u.LocalAccess.Search = 1;
      u.LocalAccess.SysSetup = u.LocalAccess.Record = u.LocalAccess.Log = u.LocalAccess.PTZ = 1;
    }
  }

  // The language of the menus from the next visit on.
  static void UseLanguage(int language) { gp_setup_param->System.Language = (uint32_t)language; }

  // Clicks the keys of a text on the soft keyboard (lower-case letters and digits).
  void TypeOnKeyboard(const char *text) {
    for (const char *c = text; *c; c++) {
      int key = -1;
      for (int k = 0; k < KEYBOARD_KEYS && key < 0; k++)
        if (psoft_keyboard[k].menu_title[0] == *c) key = k;
      ASSERT_GE(key, 0) << "no key for " << *c;
      ClickItem(psoft_keyboard[key]);
    }
    ClickItem(psoft_keyboard[KEYBOARD_KEY_ENTER]);
  }
  // Clicks the digits on the keypad, then its ENTER.
  void TypeOnKeypad(const char *digits) {
    for (const char *c = digits; *c; c++) ClickItem(pnum_keypad[*c == '0' ? 9 : *c - '1']);
    ClickItem(pnum_keypad[KEYPAD_KEY_ENTER]);
  }
  // Clicks into the middle of a value box (rectangle 3).
  void ClickBox(const MENU_ITEM &m) {
    Click((m.left[3] + m.right[3]) / 2, (m.top[3] + m.bottom[3]) / 2);
  }

  // A disk with room (disk 0, /hdda) and the system log on it.
  void OpenSystemLog() {
    gp_state_thread->state_main.DevInfo.HddNum = 1;
    DiskState d{};
    d.Status = DS_ENOUGH;
    d.TotalSize = 250000;
    d.UsedSize = 100000;
    ASSERT_EQ(State_WriteDisk(0, d), 1);
    mkdir(Root_Path("/hdda").c_str(), 0755);
    ASSERT_EQ(Log_InitLogfile(), 1);
    log_open_ = true;
  }
  void TearDown() override {
    SetupHarness::TearDown();
    if (log_open_) Log_CloseLogfile();
  }
  // System-log items of a type written so far.
  int LogItems(uint16_t type) { return SystemLogItems(Root_Path("/hdda/SysLog.log"), type); }
  bool log_open_ = false;

  int Page() { return Setup_GetStatus().cur_id; }
  int Cursor(int slot) { return Pso()->cur_loc[slot]; }
  static bool WaitIdle() {
    return WaitFor([] { return gp_state_thread->state_main.MainState.load() == MAIN_IDLE; }, kWaitMs);
  }
};
