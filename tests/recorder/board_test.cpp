// Board device wrappers of the recorder against the simulated drivers:
// decoder chips, clock chip, watchdog and recover switch.
#include "recorder/program/board.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

// Each test builds one of these on its stack, calls the wrappers, then checks their return values
// and the lines they leave in the event log. The constructor sets up the root first, writes
// board.conf into it and allocates the shared state last. The conf has to be in place before a
// test opens a device, because the settings are picked up at that point. Its checks are EXPECT
// because gtest's ASSERT macros cannot be used in a constructor, so a failed setup is reported but
// the test body still runs.
struct BoardBench {
  explicit BoardBench(const std::string &conf = "") {
    EXPECT_EQ(Root_InitAt(root.dir), 1);
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // device opens.
    std::ofstream(root.Path("/board/board.conf")) << conf;
    EXPECT_EQ(State_Allocate(), 1);
  }
  TempRoot root;
};

// Matches a whole line anywhere in the category's log; order and repeats go unnoticed, so tests
// that care about them compare the full list.
bool Has(const char *category, const std::string &line) {
  for (const auto &l : Event_ReadLines(category)) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace

TEST(BoardTw2865, VideoLossSetFromTheConsoleIsSeenByTheCheck) {
  BoardBench b("video_loss=0x0001\n");
  ASSERT_EQ(Main_OpenDevices(), 1);
  Tw2865VideoLoss rec{};
  ASSERT_EQ(Tw2865_CheckVideoLoss(&rec), 0);
  EXPECT_EQ(rec.LossBits, 0x0001);  // from board.conf, read when the chips opened

  BoardSim_RegisterConsole();
  ASSERT_EQ(Console_Start(), 1);
  std::string reply;
  EXPECT_EQ(Console_Send("video cut 16", reply), 1) << reply;
  EXPECT_EQ(Console_Send("video restore 1", reply), 1) << reply;
  EXPECT_EQ(Console_Send("video cut 3", reply), 1) << reply;
  Console_Stop();
  ASSERT_EQ(Tw2865_CheckVideoLoss(&rec), 0);
  // Console inputs count from 1: cutting 16 sets bit 15 (0x8000), cutting 3 sets bit 2 (0x0004),
  // and restoring 1 clears the bit that came from the conf.
  EXPECT_EQ(rec.LossBits, 0x8004);
}

TEST(BoardTw2865, ColourBytesReachTheChipOffsetAndOnTheRightInput) {
  BoardBench b;
  ASSERT_EQ(Tw2865_Open(), 0);
  // Channels count from 0 here but from 1 in the event text. Hue and brightness are logged less
  // 128 (0 becomes -128, 255 becomes 127), contrast and saturation unchanged.
  struct Row {
    int (*set)(int, uint8_t);
    int channel;
    uint8_t value;
    const char *event;
  };
  const Row rows[] = {
      {Tw2865_SetHue, 0, 128, "channel 1 hue 0"},
      {Tw2865_SetBrightness, 5, 0, "channel 6 brightness -128"},
      {Tw2865_SetBrightness, 5, 255, "channel 6 brightness 127"},
      {Tw2865_SetContrast, 2, 128, "channel 3 contrast 128"},
      {Tw2865_SetSaturation, 13, 200, "channel 14 saturation 200"},  // chip 3, input 1
  };
  for (const auto &r : rows) {
    EXPECT_EQ(r.set(r.channel, r.value), 0) << r.event;
    EXPECT_TRUE(Has("tw2865", r.event)) << r.event;
  }
  EXPECT_EQ(Tw2865_SetHue(16, 128), -1);  // no chip 4
}

TEST(BoardTw2865, InitSetsTheBoardStandardAndAudioRate) {
  BoardBench b;
  // Stored before the chips are initialised, since Init takes no standard as an argument.
  gp_state_thread->state_main.VideoType.store(1);  // PAL
  ASSERT_EQ(Tw2865_Open(), 0);
  uint8_t info = 0;
  ASSERT_EQ(Tw2865_Init(&info), 0);
  EXPECT_EQ(info, 4);
  for (int chip = 0; chip < 4; chip++) {
    EXPECT_TRUE(Has("tw2865", "chip " + std::to_string(chip) + " video mode PAL"));
    EXPECT_TRUE(Has("tw2865", "chip " + std::to_string(chip) + " work mode 3"));
  }
  EXPECT_TRUE(Has("tw2865", "sample rate 8000 Hz"));
  size_t before = Event_ReadLines("tw2865").size();
  EXPECT_EQ(Tw2865_SetSampleRate(22050), -1);
  EXPECT_EQ(Tw2865_SetVideoMode(0, 2), -1);  // NTSC set, then the work mode is refused
  std::vector<std::string> ev = Event_ReadLines("tw2865");
  // Four new lines ending with chip 3 fit one NTSC line per chip, leaving none for the refused
  // rate or work mode.
  ASSERT_EQ(ev.size(), before + 4);
  EXPECT_EQ(ev.back(), "chip 3 video mode NTSC");
}

TEST(BoardTw2865, MissingChipsFailEveryRequest) {
  BoardBench b("absent=tw2865dev\n");
  EXPECT_EQ(Tw2865_Open(), -1);
  Tw2865VideoLoss rec{};
  // A marker value: a failed check must leave the caller's record as it was, as must a failed Init
  // with info below.
  rec.LossBits = 0x1234;
  EXPECT_EQ(Tw2865_CheckVideoLoss(&rec), -1);
  EXPECT_EQ(rec.LossBits, 0x1234);
  uint8_t info = 7;
  EXPECT_EQ(Tw2865_Init(&info), -1);
  EXPECT_EQ(info, 7);
}

TEST(BoardClock, SetAndReadThroughTheChipMoveTheBoardClock) {
  BoardBench b;
  ASSERT_EQ(RTC_Open(), 0);
  struct tm tm{};
  tm.tm_mday = 1;
  tm.tm_year = 109;
  tm.tm_wday = 4;  // Thursday 1 January 2009
  // Setting and reading the time return 1 on success and 0 on failure, while RTC_Open returns 0
  // and -1. The zeroed tm_mon means January, and weekday 4 is logged as week 5.
  ASSERT_EQ(RTC_SetTime(&tm), 1);
  EXPECT_TRUE(Has("rtc", "set 2009-01-01 00:00:00 week 5"));
  Clock_SetWall(1230768000 + 12 * 3600);  // midday, 1 January 2009 UTC
  ASSERT_EQ(Input_SetSysTimeFromRTC(), 1);
  EXPECT_NEAR((double)Clock_WallNow(), 1230768000.0 + 12 * 3600, 2.0);
  struct tm back{};
  // A wrong year on purpose, so the 109 below must come from the chip.
  back.tm_year = 1;
  ASSERT_EQ(RTC_GetTime(&back), 1);
  EXPECT_EQ(back.tm_year, 109);
  EXPECT_EQ(back.tm_mon, 0);
  EXPECT_EQ(back.tm_isdst, 0);
  EXPECT_EQ(back.tm_yday, 0);
  EXPECT_EQ(RTC_GetStatus(), 0);
}

TEST(BoardClock, UnreadableChipLeavesTheSystemTimeAlone) {
  BoardBench b("absent=rtc_ds1307\n");
  EXPECT_EQ(RTC_Open(), -1);
  Clock_SetWall(1300000000);
  EXPECT_EQ(Input_SetSysTimeFromRTC(), 0);
  EXPECT_NEAR((double)Clock_WallNow(), 1300000000.0, 2.0);
  struct tm tm{};
  EXPECT_EQ(RTC_SetTime(&tm), 0);
}

TEST(BoardWatchdogWrapper, EnableAndFeedsRecordPeriodInWholeSeconds) {
  BoardBench b;
  ASSERT_EQ(Watchdog_Enable(), 0);
  // The argument is in milliseconds and the remainder is dropped: 1500 gives a period of 1 s.
  EXPECT_EQ(Watchdog_Feed(300000), 0);
  EXPECT_EQ(Watchdog_Feed(1500), 0);
  EXPECT_EQ(Watchdog_Disable(), 0);
  std::vector<std::string> ev = Event_ReadLines("watchdog");
  std::vector<std::string> want = {"open", "enable (period 60 s)", "period 300 s",
                                   "feed (period 300 s)", "period 1 s", "feed (period 1 s)",
                                   "disable"};
  // Comparing the whole log also proves that each feed writes its period first and that nothing
  // else is logged.
  EXPECT_EQ(ev, want);
}

TEST(BoardRecoverSwitch, ReadThroughTheGpioRequest) {
  struct Row {
    const char *conf;
    int held;
  };
  const Row rows[] = {
      {"recover_switch=1\n", 1},
      {"recover_switch=0\n", 0},
      {"recover_switch=1\nabsent=hi_gpio\n", 0},  // unusable GPIO restores nothing
  };
  for (const auto &r : rows) {
    // Built anew for each row, so one row's conf cannot carry over into the next.
    BoardBench b(r.conf);
    EXPECT_EQ(Board_RecoverSwitchHeld(), r.held) << r.conf;
  }
}
