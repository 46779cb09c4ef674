// The settings as the recorder's pages show them are what the recorder does,
// driven through the board console with keys as a person would (in English):
// the alarm page's hold time is how long the relay holds, the display
// page's switching interval is how often the main monitor steps, the auto
// lock chosen is when the menus lock, the video standard named is the one
// the recorder runs after its restart, the network page's "Highest" is the
// highest bit rate of the second streams, the alarm inputs' "all" records
// every channel, and the all-channels motion record another client stored
// is taken and survives a save at the recorder. Results from the parameter
// files, the alarm manager, the encoder and the event log; the board clock
// is set instead of waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/settings_table.h"
#include "tests/process/alarm_board_fixture.h"
#include "tests/process/menu_console.h"
#include "tests/support/recorder_pair.h"

namespace {

constexpr const char *kPassword = "2468";
constexpr int kLongMs = 60000;  // a restart of the recorder

class SettingsFaces : public AlarmBoard {
 protected:
  // vigil on the settings as edited (English, input 3 switching relay 1
  // while low), the menus unlocked in live view.
  template <typename Edit>
  void Open(Edit edit) {
    mkdir((root.dir + "/etc").c_str(), 0755);
    std::ofstream(root.dir + "/etc/vigil-install.conf") << "factory_user_password=" << kPassword << "\n";
    Prepare([&](DVRSETUP &s) {
      s.System.Language = LANGUAGE_ENGLISH;
      s.Event.SensorAlarm[2].SensorOut = 0x1;
      s.Event.SensorAlarm[2].SensorType = 1;
      edit(s);
    });
    ASSERT_TRUE(StartVigil());
    ASSERT_EQ(Console("sensor levels 255 255"), 1);
    ASSERT_TRUE(WaitFor([&] { return m.Send("mouse status").find("x=") != std::string::npos; }, kWaitMs));
    MenuConsole::LogIn("admin", kPassword);
  }
  // In an open list: `downs` rows on, then Enter.
  // Row `row` of the open list (it opens at the value shown).
  static void Choose(int row) {
    MenuConsole::ChooseListRow(row);
    ASSERT_TRUE(MenuConsole::WaitMenu("widget none")) << MenuConsole::Menu();
  }
  // From a page to live view (the main menu between).
  void ToLiveView() {
    MenuConsole::Key("menu");
    ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
    MenuConsole::Key("menu");
    ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
  }
  long long AlarmNumber(const std::string &key) { return std::atoll(Fields("alarm", ' ')[key].c_str()); }
  // The board clock set, and the alarm manager having run on it.
  void ClockTo(long long t) {
    ASSERT_EQ(Console("clock set " + std::to_string(t)), 1);
    ASSERT_TRUE(WaitFor([&] { return AlarmNumber("now") >= t; }, kWaitMs));
  }
  template <typename T>
  T Conf(const char *file) {
    const std::string b = ReadFileBytes(root.Path(std::string("/home/param/") + file));
    T t{};
    EXPECT_EQ(b.size(), sizeof t) << file;
    if (b.size() == sizeof t) std::memcpy(&t, b.data(), sizeof t);
    return t;
  }
  // The bit rate (kbps) the encoder gives channel chn.
  int Kbps(int chn) {
    std::string reply;
    Console("encoder", &reply);
    const std::string head = "chn " + std::to_string(chn) + " h264 ";
    const size_t at = reply.find(head);
    if (at == std::string::npos) return -1;
    const size_t k = reply.find("kbps", at);
    const size_t sp = reply.rfind(' ', k);
    return k == std::string::npos ? -1 : std::atoi(reply.substr(sp + 1, k - sp - 1).c_str());
  }
  MenuConsole m{root.dir};
};

enum : int { SENSOR_HOLD = 8, SENSOR_APPLY = 12 };

TEST_F(SettingsFaces, TheHoldTimeTheAlarmPageShowsIsHowLongTheRelayHolds) {
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &) {}));
  MenuConsole::OpenFromMainMenu(1, "page 8 SETUP_EVENT");
  // The factory hold time of input 1 and of input 3.
  EXPECT_EQ(MenuConsole::Values()[SENSOR_HOLD], "15 s");
  MenuConsole::Key("down");  // exit -> input
  MenuConsole::Key("enter");
  Choose(2);
  ASSERT_EQ(m.MenuValue("event_input"), 3);
  EXPECT_EQ(MenuConsole::Values()[SENSOR_HOLD], "15 s");
  ToLiveView();

  // The relay of input 3 holds 15 seconds past the last second the input was closed.
  const long long t = AlarmNumber("now") + 100;  // ahead of the running clock
  ClockTo(t);
  ASSERT_EQ(Console("sensor 3 0"), 1);
  ASSERT_TRUE(WaitPanel("alarmout", "0x01"));
  // The clock moves on (never back): the input is released after t + 50.
  ClockTo(t + 50);
  ASSERT_EQ(Console("sensor 3 1"), 1);
  ASSERT_TRUE(WaitAlarm("inputs_alarm", "-"));
  const long long released = AlarmNumber("now"), until = AlarmNumber("outputs_until");
  EXPECT_GE(until, t + 50 + 15);
  EXPECT_LE(until, released + 15);
  // The board clock runs on after it is set: the outputs read before a
  // report of the manager's second that is still inside the hold.
  ClockTo(until - 3);
  const std::string held = Fields("panel", '=')["alarmout"];
  if (AlarmNumber("now") < until) {
    EXPECT_EQ(held, "0x01") << "held while its 15 seconds run";
  }
  ClockTo(until + 1);
  EXPECT_TRUE(WaitPanel("alarmout", "0x00"));
  EXPECT_EQ(Conf<EVENT_SETUP>("event.conf").SensorAlarm[2].ContinueTime, 2u);
}

TEST_F(SettingsFaces, TheSwitchingIntervalTheDisplayPageShowsIsHowOftenTheMainMonitorSteps) {
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) { s.Display.MainInterval = 3; }));
  MenuConsole::OpenFromMainMenu(6, "page 32 SETUP_DISPLAY");
  EXPECT_EQ(MenuConsole::Values()[0], "4 s");
  ToLiveView();
  // One channel full screen, the sequence on: the round starts, and the
  // main monitor steps once the clock is more than the interval past its start.
  const int layouts = Count("main", "layout");
  MenuConsole::Send("key split");
  ASSERT_TRUE(WaitFor([&] { return Count("main", "layout") > layouts; }, kWaitMs));
  const int steps = Count("main", "layout");
  MenuConsole::Send("key up");
  ASSERT_TRUE(WaitFor([&] { return AlarmNumber("main_round_start") > 0; }, kWaitMs));
  const long long start = AlarmNumber("main_round_start");
  // The board clock runs on after it is set: what the manager saw is judged
  // from one report of its cycle (its second and the round's start).
  ClockTo(start + 3);
  const int layouts_seen = Count("main", "layout");
  std::map<std::string, std::string> seen = Fields("alarm", ' ');
  if (std::atoll(seen["now"].c_str()) <= start + 4) {
    EXPECT_EQ(std::atoll(seen["main_round_start"].c_str()), start) << "not yet: 4 seconds have not passed";
    EXPECT_EQ(layouts_seen, steps);
  }
  ClockTo(start + 5);
  EXPECT_TRUE(WaitFor([&] { return Count("main", "layout") > steps; }, kWaitMs));
}

enum : int { ADV_LANGUAGE = 0, ADV_STANDARD = 1, ADV_LOCK = 2, ADV_APPLY = 3, ADV_EXIT = 5 };

TEST_F(SettingsFaces, TheAutoLockChosenIsWhenTheMenusLock) {
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) { s.System.AutoLock = 0; }));
  MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
  MenuConsole::Key("split");
  EXPECT_EQ(MenuConsole::Values()[ADV_LOCK], "Off");
  // "3 min", the third of the list.
  MenuConsole::Key("up", ADV_EXIT - ADV_LOCK);
  MenuConsole::Key("enter");
  Choose(2);
  EXPECT_EQ(MenuConsole::Values()[ADV_LOCK], "3 min");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");  // apply
  EXPECT_EQ(Conf<SYSTEM_SETUP>("system.conf").AutoLock, 2u);
  ToLiveView();
  // A key in live view starts the countdown at 180 seconds; the menus lock
  // once 180 seconds of the clock have passed without a key.
  // (Waited for until handled: the apply armed it already, and a key taken
  // late on a busy machine would start it again after the clock moved.)
  MenuConsole::Key("right");
  ASSERT_TRUE(WaitFor([&] { return AlarmNumber("auto_lock_left") > 170; }, kWaitMs));
  const long long now = AlarmNumber("now");
  // The board clock runs on after it is set: judged from what was seen
  // before a report of the manager's second that is still inside the 180.
  ClockTo(now + 175);
  const int locks = Count("manager", "menus locked");
  std::map<std::string, std::string> seen = Fields("alarm", ' ');
  if (std::atoll(seen["now"].c_str()) < now + 180) {
    EXPECT_EQ(locks, 0) << seen["auto_lock_left"];
    EXPECT_GT(std::atoll(seen["auto_lock_left"].c_str()), 0);
  }
  ClockTo(now + 182);
  EXPECT_TRUE(WaitFor([&] { return Count("manager", "menus locked") == 1; }, kWaitMs));
}

TEST_F(SettingsFaces, TheVideoStandardNamedIsTheOneTheRecorderRunsAfterItsRestart) {
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) { s.System.VideoStandard = 1; }));
  ASSERT_NE(vigil.Output().find("video_type = PAL"), std::string::npos);
  MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
  MenuConsole::Key("split");
  EXPECT_EQ(MenuConsole::Values()[ADV_STANDARD], "PAL");
  MenuConsole::Key("up", ADV_EXIT - ADV_STANDARD);
  MenuConsole::Key("enter");
  Choose(0);  // NTSC, the first: standard 0
  EXPECT_EQ(MenuConsole::Values()[ADV_STANDARD], "NTSC");
  MenuConsole::Key("down", 2);
  const int starts = Starts();
  MenuConsole::Send("key enter");  // apply: the notice, then the restart
  // The recorder comes back on its root by itself.
  ASSERT_TRUE(WaitRestarted(starts, kLongMs));
  EXPECT_EQ(Conf<SYSTEM_SETUP>("system.conf").VideoStandard, 0);
  const std::string out = vigil.Output();
  EXPECT_NE(out.find("video_type = NTSC", out.find("video_type = PAL")), std::string::npos);
  // The TV monitor runs the NTSC picture.
  const Picture tv = [&] {
    Picture p;
    Console("monitor 1 tv.png");
    EXPECT_TRUE(ReadPng(root.dir + "/board/tv.png", &p));
    return p;
  }();
  EXPECT_EQ(tv.height, 480u);
}

TEST_F(SettingsFaces, HighestOnTheNetworkPageIsTheHighestBitRateOfTheSecondStreams) {
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) {
    for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) s.Net.NetEncQuality[i] = 2;
  }));
  const int chn = 16;  // the second stream of channel 1
  const int middle = Kbps(chn);
  ASSERT_GT(middle, 0);
  MenuConsole::OpenFromMainMenu(3, "page 9 SETUP_NETWORK");
  MenuConsole::Key("split");
  // The quality row: "Medium"; the first of its list is "Highest".
  EXPECT_EQ(MenuConsole::Values()[3], "Medium");
  MenuConsole::Key("up", 9);  // exit -> quality
  MenuConsole::Key("enter");
  Choose(0);
  EXPECT_EQ(MenuConsole::Values()[3], "Highest");
  MenuConsole::Key("down", 7);
  MenuConsole::Key("enter");  // apply
  NET_SETUP n = Conf<NET_SETUP>("net.conf");
  for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) EXPECT_EQ(n.NetEncQuality[i], 4u) << i;
  EXPECT_TRUE(WaitFor([&] { return Kbps(chn) > middle; }, kWaitMs)) << middle << " " << Kbps(chn);
  const int highest = Kbps(chn);
  // "Lowest", the last of the list: the lowest rate.
  MenuConsole::Key("up", 7);  // apply -> quality
  MenuConsole::Key("enter");
  Choose(4);
  EXPECT_EQ(MenuConsole::Values()[3], "Lowest");
  MenuConsole::Key("down", 7);
  MenuConsole::Key("enter");
  EXPECT_EQ(Conf<NET_SETUP>("net.conf").NetEncQuality[0], 0u);
  EXPECT_TRUE(WaitFor([&] { return Kbps(chn) > 0 && Kbps(chn) < middle; }, kWaitMs)) << highest << " " << Kbps(chn);
}

TEST_F(SettingsFaces, AllInputsRecordingEveryChannelIsWhatEveryInputRecords) {
  ASSERT_NO_FATAL_FAILURE(Open([](DVRSETUP &s) {
    for (SENSOR_ALARM &a : s.Event.SensorAlarm) a.LinkRecord = 1;
  }));
  MenuConsole::OpenFromMainMenu(1, "page 8 SETUP_EVENT");
  // All inputs: the last cell of the input list.
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  MenuConsole::Key("up");
  MenuConsole::Key("enter");
  ASSERT_EQ(m.MenuValue("event_input"), 17);
  // The record channels: "all" ticked shows every channel; OK, then Apply.
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  ASSERT_EQ(m.MenuValue("sub_state"), 5) << m.Menu();
  MenuConsole::Key("up", 3);  // exit -> all
  MenuConsole::Key("enter");
  const std::map<int, std::string> ticks = MenuConsole::Values();
  for (int k = 0; k <= 16; k++) EXPECT_EQ(ticks.at(k), "checked") << k;
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");  // OK
  ASSERT_EQ(m.MenuValue("sub_state"), 0);
  EXPECT_EQ(MenuConsole::Values()[3], "All");
  MenuConsole::Key("down", SENSOR_APPLY - 3);
  MenuConsole::Key("enter");  // apply
  ToLiveView();
  const EVENT_SETUP e = Conf<EVENT_SETUP>("event.conf");
  for (int i = 0; i < 16; i++) EXPECT_EQ(e.SensorAlarm[i].LinkRecord, 0xFFFFu) << i;
  // Input 3 closes: every channel records.
  ASSERT_EQ(Console("sensor 3 0"), 1);
  EXPECT_TRUE(WaitAlarm("record_channels", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
}

// The recorder with its network daemon: another client's save.
class SettingsFacesPair : public RecorderPair {
 protected:
  EVENT_SETUP EventConf() {
    const std::string b = ReadFileBytes(root.Path("/home/param/event.conf"));
    EVENT_SETUP e{};
    if (b.size() == sizeof e) std::memcpy(&e, b.data(), sizeof e);
    return e;
  }
};

TEST_F(SettingsFacesPair, TheAllChannelsMotionRecordAnotherClientStoredIsTakenAndSurvivesASaveHere) {
  Start(kStart);
  MenuConsole m(root.dir);
  ASSERT_TRUE(WaitFor([&] { return m.Send("mouse status").find("x=") != std::string::npos; }, kWaitMs));
  NetTestClient c;
  ASSERT_NO_FATAL_FAILURE(Login(c));
  // Another client stores the all-channels motion record (record 16).
  EVENT_SETUP sent{};
  ASSERT_NO_FATAL_FAILURE(GetSection(c, SETUP_ID_EVENT, &sent, sizeof sent));
  sent.MotionAlarm[16].Sensitivity = 7;
  sent.MotionAlarm[16].ContinueTime = 9;
  sent.MotionAlarm[16].Email = 1;
  SendSection(c, SETUP_ID_EVENT, &sent, sizeof sent);
  ASSERT_TRUE(WaitFor([&] { return EventConf().MotionAlarm[16].Sensitivity == 7; }, kWaitMs));
  // The recorder holds it: the next read answers it.
  EVENT_SETUP held{};
  ASSERT_NO_FATAL_FAILURE(GetSection(c, SETUP_ID_EVENT, &held, sizeof held));
  EXPECT_EQ(held.MotionAlarm[16].ContinueTime, 9u);
  // A save of the alarm page here (input 1's buzzer on) keeps it.
  MenuConsole::LogIn(kPairAdmin, kPairPassword);
  MenuConsole::OpenFromMainMenu(1, "page 8 SETUP_EVENT");
  MenuConsole::Key("down", 5);  // exit -> buzzer (the caption row passed over)
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down", SENSOR_APPLY - 5);
  MenuConsole::Key("enter");
  ASSERT_TRUE(WaitFor([&] { return EventConf().SensorAlarm[0].Beep == 1; }, kWaitMs));
  const EVENT_SETUP after = EventConf();
  EXPECT_EQ(after.MotionAlarm[16].Sensitivity, 7);
  EXPECT_EQ(after.MotionAlarm[16].ContinueTime, 9u);
  EXPECT_EQ(after.MotionAlarm[16].Email, 1);
}

}  // namespace
