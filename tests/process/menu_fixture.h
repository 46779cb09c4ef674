// A recorder on a root of the test's own with its menus at hand: the
// factory parameter files changed by the test in one language, vigil
// started, the pointer there and the factory user logged in; and the
// motion grid's words as the menu report gives them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "tests/process/menu_console.h"
#include "tests/support/param_files.h"
#include "tests/support/vigil_fixture.h"

class MenusOnTempRoot : public VigilOnTempRoot {
 protected:
  // Factory settings changed by edit, in `language`; the menus unlocked.
  template <typename Edit>
  void StartMenus(int language, Edit edit) {
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, [&](DVRSETUP &s) {
                s.System.Language = (uint32_t)language;
                edit(s);
              }),
              1);
    ASSERT_TRUE(StartVigil());
    m = std::make_unique<MenuConsole>(root.dir);
    MenuConsole::WaitPointer();
    MenuConsole::LogIn("admin", "24681357");
    lang = language == LANGUAGE_ENGLISH ? "en" : "zh";
  }

  std::unique_ptr<MenuConsole> m;
  std::string lang;  // "en" or "zh", for the pictures' names
};

// The first n grid words of the motion channel shown, as the menu report
// gives them ("event_area 3fffff,...").
inline std::string MotionAreaWords(const uint32_t *rows, int n) {
  std::string out = "event_area";
  char buf[16];
  for (int r = 0; r < n; r++) {
    std::snprintf(buf, sizeof buf, "%c%06x", r == 0 ? ' ' : ',', (unsigned)rows[r]);
    out += buf;
  }
  return out + "\n";
}
