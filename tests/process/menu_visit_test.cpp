// Menu visits of a running recorder driven through the board console as a
// person would: the menu, play and log keys and a right click each start
// the menu thread; a page not built yet shows its notice on the VGA monitor,
// the console's "menu" command tells where the menus are, and acknowledging
// the notice gives the live view back with its grid.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr int kStepMs = 5000;

class MenuVisit : public VigilOnTempRoot {
 protected:
  static std::string Menu() {
    std::string reply;
    EXPECT_EQ(Console_Send("menu", reply), 1) << reply;
    return reply;
  }
  static bool WaitMenu(const std::string &text) {
    return WaitFor([&] { return Menu().find(text) != std::string::npos; }, kStepMs);
  }
  Picture Monitor(const std::string &name) {
    std::string reply;
    EXPECT_EQ(Console_Send("monitor 0 " + name + ".png", reply), 1) << reply;
    Picture pic;
    EXPECT_TRUE(ReadPng(root.dir + "/board/" + name + ".png", &pic)) << name;
    return pic;
  }
  // Pixels of the notice box's background colour in the menu area's middle.
  static int NoticePixels(const Picture &pic) {
    int n = 0;
    for (uint32_t y = pic.height * 2 / 5; y < pic.height * 3 / 5; y += 2)
      for (uint32_t x = pic.width * 2 / 5; x < pic.width * 3 / 5; x += 2) n += Near(pic.At(x, y), Rgb{24, 16, 82}, 20);
    return n;
  }
};

TEST_F(MenuVisit, MenuPlayLogKeysAndRightClickShowTheNoticeAndGiveLiveViewBack) {
  ASSERT_TRUE(StartVigil());
  std::string reply;
  ASSERT_TRUE(WaitFor([&] { return Console_Send("mouse status", reply) == 1 && reply.find("x=") != std::string::npos; },
                      kStepMs));
  const struct {
    const char *command;
    const char *close;
  } cases[] = {{"key menu", "key enter"}, {"key play", "key menu"}, {"key log", "key left"},
               {"mouse click right", "mouse click right"}};
  int visits = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Console_Send(c.command, reply), 1) << reply;
    visits++;
    ASSERT_TRUE(WaitMenu("visit 1\nvisits " + std::to_string(visits))) << Menu();
    ASSERT_TRUE(WaitMenu("page 85 SETUP_NOTICE")) << Menu();
    EXPECT_NE(Menu().find("widget 0"), std::string::npos);
    const Picture shown = Monitor("menu_notice");
    EXPECT_GT(NoticePixels(shown), 500) << "the notice on the monitor";
    ASSERT_EQ(Console_Send("key split", reply), 1) << reply;  // the notice keeps it
    ASSERT_EQ(Console_Send(c.close, reply), 1) << reply;
    ASSERT_TRUE(WaitMenu("visit 0\n")) << Menu();
    const Picture live = Monitor("menu_closed");
    EXPECT_EQ(NoticePixels(live), 0) << "the live view is back";
    EXPECT_TRUE(Near(live.At(0, 100), Rgb{255, 255, 255}, 8)) << "the grid's left line";
  }
}

}  // namespace
