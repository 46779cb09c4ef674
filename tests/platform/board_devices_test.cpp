// Simulated board devices behind the device-I/O layer: watchdog, GPIO,
// clock chip, board settings file and console.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

// The tests drive simulated devices through the device open, ioctl, read and close calls, then
// check the returned values and, for several devices, the lines left in the event log. Each test
// first sets up its own temporary root, because the settings file and plain device files live
// under it. Settings come from board.conf or from console commands, and a later load must find
// what the console changed. Log lines are searched by part of their text where exact order does
// not matter.
bool Contains(const std::vector<std::string> &lines, const std::string &text) {
  for (const auto &l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Replaces the whole file, and the stream closes on return, so a device opened or a load made
// afterwards finds the complete text.
void WriteBoardConf(const TempRoot &root, const std::string &text) {
  std::ofstream f(root.Path("/board/board.conf"));
  f << text;
}

}  // namespace

TEST(BoardWatchdog, RecordsEnablePeriodAndFeeds) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  int fd = Dev_Open("/dev/watchdog", O_RDWR);
  ASSERT_GE(fd, 0);
  // Enabled before a period is set, so the log must show the 60 s default.
  EXPECT_EQ(Dev_IoctlValue(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD), 0);
  int period = 300;
  EXPECT_EQ(Dev_Ioctl(fd, WDIOC_SETTIMEOUT, &period), 0);
  EXPECT_EQ(Dev_IoctlValue(fd, WDIOC_KEEPALIVE, 0), 0);
  period = 30;
  EXPECT_EQ(Dev_Ioctl(fd, WDIOC_SETTIMEOUT, &period), 0);
  EXPECT_EQ(Dev_IoctlValue(fd, WDIOC_KEEPALIVE, 0), 0);
  // An unknown option fails but is still logged, and the disable after it must work as usual.
  EXPECT_EQ(Dev_IoctlValue(fd, WDIOC_SETOPTIONS, 7), -1);
  EXPECT_EQ(Dev_IoctlValue(fd, WDIOC_SETOPTIONS, WDIOS_DISABLECARD), 0);
  EXPECT_EQ(Dev_Close(fd), 0);

  // Read after the close, since closing leaves a line too: nine calls, nine lines.
  std::vector<std::string> ev = Event_ReadLines("watchdog");
  std::vector<std::string> want = {"open", "enable (period 60 s)", "period 300 s",
                                   "feed (period 300 s)", "period 30 s", "feed (period 30 s)",
                                   "options 7 refused", "disable", "close"};
  // Must be fatal, because the loop below indexes both lists by the same count.
  ASSERT_EQ(ev.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(ev[i], want[i]);
}

TEST(BoardWatchdog, MissedFeedIsReportedOnceAndNothingResets) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  int fd = Dev_Open("/dev/watchdog", O_RDWR);
  ASSERT_GE(fd, 0);
  int period = 100;
  ASSERT_EQ(Dev_Ioctl(fd, WDIOC_SETTIMEOUT, &period), 0);
  ASSERT_EQ(Dev_IoctlValue(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD), 0);
  // Taken after the enable, so the period began no later than this. The check is given a time
  // instead of reading the clock, which lets 50 s (inside the 100 s period) and 101 s (past it) be
  // tried without waiting.
  int64_t fed = Clock_MonoMs();
  EXPECT_EQ(BoardSim_WatchdogCheck(fed + 50 * 1000), 0);
  EXPECT_EQ(BoardSim_WatchdogCheck(fed + 101 * 1000), 1);
  EXPECT_EQ(BoardSim_WatchdogCheck(fed + 200 * 1000), 0);  // one report per lapse
  EXPECT_TRUE(Contains(Event_ReadLines("watchdog"),
                       "expired: no feed within 100 s, a reset would have happened"));
  // The board goes on: the device still answers and a feed starts a new period.
  EXPECT_EQ(Dev_IoctlValue(fd, WDIOC_KEEPALIVE, 0), 0);
  int64_t refed = Clock_MonoMs();
  EXPECT_EQ(BoardSim_WatchdogCheck(refed + 50 * 1000), 0);
  // A second report proves that the feed re-armed the one-report limit.
  EXPECT_EQ(BoardSim_WatchdogCheck(refed + 101 * 1000), 1);
  Dev_Close(fd);
}

TEST(BoardWatchdog, TimerReportsAMissedFeedWithoutBeingAsked) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  int fd = Dev_Open("/dev/watchdog", O_RDWR);
  ASSERT_GE(fd, 0);
  int period = 1;
  ASSERT_EQ(Dev_Ioctl(fd, WDIOC_SETTIMEOUT, &period), 0);
  ASSERT_EQ(Dev_IoctlValue(fd, WDIOC_SETOPTIONS, WDIOS_ENABLECARD), 0);
  // Nothing here calls BoardSim_WatchdogCheck, so the line can only come from the simulation's own
  // timer, which needs about a second of real time.
  EXPECT_TRUE(WaitFor([] { return Contains(Event_ReadLines("watchdog"), "expired"); }, kWaitContentMs));
  Dev_IoctlValue(fd, WDIOC_SETOPTIONS, WDIOS_DISABLECARD);
  Dev_Close(fd);
}

TEST(BoardGpio, RecoverSwitchReadsLowWhileHeld) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  // No explicit load follows; the read through the device must pick up this setting by itself.
  WriteBoardConf(root, "# held at power-on\nrecover_switch = 1\n");
  int fd = Dev_Open("/dev/hi_gpio", O_RDWR);
  ASSERT_GE(fd, 0);
  // Value starts as the opposite of the expected level, here and in the next read, so a call that
  // succeeds without filling it in is caught.
  GpioBit b{GPIO_RECOVER_GROUP, GPIO_RECOVER_BIT, 1};
  ASSERT_EQ(Dev_Ioctl(fd, GPIO_REQ_READ_BIT, &b), 0);
  EXPECT_EQ(b.Value, 0u);
  GpioBit other{1, 6, 0};
  ASSERT_EQ(Dev_Ioctl(fd, GPIO_REQ_READ_BIT, &other), 0);
  EXPECT_EQ(other.Value, 1u);
  // Bit 8 is refused although bit 6 of the same group is readable.
  GpioBit bad{1, 8, 1};
  EXPECT_EQ(Dev_Ioctl(fd, GPIO_REQ_READ_BIT, &bad), -1);

  // Released from the console at run time.
  BoardSim_RegisterConsole();
  std::string out;
  ASSERT_EQ(Console_Execute("board recover_switch 0", out), 1) << out;
  // The level is the inverse of the setting: recover_switch 1 reads 0, and 0 reads 1.
  ASSERT_EQ(Dev_Ioctl(fd, GPIO_REQ_READ_BIT, &b), 0);
  EXPECT_EQ(b.Value, 1u);
  Dev_Close(fd);
  // The change is kept for the next start.
  EXPECT_NE(ReadFileBytes(root.Path("/board/board.conf")).find("recover_switch=0"), std::string::npos);
}

TEST(BoardClockChip, ReadsAndSetsTheBoardClock) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  int fd = Dev_Open("/dev/rtc_ds1307", O_RDWR);
  ASSERT_GE(fd, 0);
  RtcTime t{0, 0, 0, 1, 5, 1, 2009};  // Thursday 1 January 2009, 00:00:00
  ASSERT_EQ(Dev_Ioctl(fd, RTC_REQ_SET_TIME, &t), 0);
  // The same moment in local time, so the chip is taken to hold local time. tm_year counts from
  // 1900, making 109 the year 2009, the zeroed month is January, and tm_isdst of -1 lets mktime
  // work out summer time.
  struct tm tm{};
  tm.tm_mday = 1;
  tm.tm_year = 109;
  tm.tm_isdst = -1;
  EXPECT_NEAR((double)Clock_WallNow(), (double)mktime(&tm), 2.0);
  RtcTime back{};
  ASSERT_EQ(Dev_Ioctl(fd, RTC_REQ_GET_TIME, &back), 0);
  EXPECT_EQ(back.Year, 2009u);
  EXPECT_EQ(back.Month, 1u);
  EXPECT_EQ(back.Day, 1u);
  // Thursday is 5 here because the week counts from Sunday as 1; tm_wday would give 4.
  EXPECT_EQ(back.Week, 5u);
  EXPECT_EQ(back.Hour, 0u);
  RtcTime bad{0, 61, 0, 1, 5, 1, 2009};
  EXPECT_EQ(Dev_Ioctl(fd, RTC_REQ_SET_TIME, &bad), -1);
  EXPECT_EQ(Dev_Ioctl(fd, 99, &back), -1);
  Dev_Close(fd);
  std::vector<std::string> ev = Event_ReadLines("rtc");
  // The open, the close and four requests leave two lines in all.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], "set 2009-01-01 00:00:00 week 5");
}

TEST(BoardSettings, AbsentDeviceCannotBeOpenedAndBadLinesAreReported) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  // 0x10000 is 65536, one above the largest mask. The good setting stands last, after two bad
  // lines, to show that loading carries on past them.
  WriteBoardConf(root, "absent=watchdog, hi_gpio\nvideo_loss=0x10000\nbogus\npanel_version=4\n");
  // A return of 0 means some line was refused, not that nothing was applied.
  EXPECT_EQ(BoardSim_Load(), 0);
  EXPECT_EQ(BoardSim_Get(BOARD_PANEL_VERSION), 4u);
  EXPECT_EQ(BoardSim_Get(BOARD_VIDEO_LOSS), 0u);
  EXPECT_EQ(Dev_Open("/dev/watchdog", O_RDWR), -1);
  EXPECT_EQ(Dev_Open("/dev/hi_gpio", O_RDWR), -1);
  // A device that is not listed as absent still opens.
  int fd = Dev_Open("/dev/tw2865dev", O_RDWR);
  EXPECT_GE(fd, 0);
  Dev_Close(fd);
  std::vector<std::string> ev = Event_ReadLines("board");
  EXPECT_TRUE(Contains(ev, "line 2 refused: video_loss above 65535"));
  EXPECT_TRUE(Contains(ev, "line 3 refused: no '='"));
  EXPECT_TRUE(Contains(ev, "open /dev/watchdog refused: device absent"));
}

TEST(BoardSettings, ConsoleChangesAreCheckedAndKept) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  BoardSim_Load();
  BoardSim_RegisterConsole();
  struct Row {
    const char *line;
    int ok;
  };
  // The rows run in order and build on each other. "video loss 0x0005" sets the whole mask, bits 0
  // and 2, so the earlier cut of input 16 is gone; "video restore 1" then clears bit 0, which
  // leaves 0x0004. Inputs count from 1, so 16 is the last and 17 is refused.
  const Row rows[] = {
      {"board panel_version 0", 1}, {"board panel_version 256", 0}, {"board nothing 1", 0},
      {"video cut 16", 1},          {"video cut 17", 0},            {"video loss 0x0005", 1},
      {"video restore 1", 1},       {"board absent rtc_ds1307", 1}, {"board absent floppy", 0},
  };
  for (const auto &r : rows) {
    std::string out;
    EXPECT_EQ(Console_Execute(r.line, out), r.ok) << r.line << ": " << out;
  }
  EXPECT_EQ(BoardSim_Get(BOARD_PANEL_VERSION), 0u);
  EXPECT_EQ(BoardSim_Get(BOARD_VIDEO_LOSS), 0x0004u);
  // Loading again takes the values from the file, so the checks after it prove that the console
  // changes were saved.
  ASSERT_EQ(BoardSim_Load(), 1);  // what the file keeps
  EXPECT_EQ(BoardSim_Get(BOARD_VIDEO_LOSS), 0x0004u);
  EXPECT_EQ(BoardSim_DeviceAbsent(BOARD_DEV_RTC), 1);
}

TEST(BoardDevio, OtherPathsOpenUnderTheRootOnly) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  { std::ofstream f(root.Path("/dev/plain")); f << "x"; }
  // A path with no simulated device behind it opens the ordinary file under the root.
  int fd = Dev_Open("/dev/plain", O_RDONLY);
  ASSERT_GE(fd, 0);
  char c = 0;
  EXPECT_EQ(Dev_Read(fd, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  Dev_Close(fd);
  EXPECT_EQ(Dev_Open("/dev/../etc/passwd", O_RDONLY), -1);
  // Refused for lacking the leading slash, even though the same file opened above.
  EXPECT_EQ(Dev_Open("dev/plain", O_RDONLY), -1);
}
