// One stored value, one meaning on both faces: a table of the fields both
// the configuration dialogs and the recorder's pages edit, each set by a
// pick in the dialogs (English) and then read on the recorder's page (its
// value box, through the board console) and in the parameter file, where
// the value is the choice the settings table gives the pick; a few are
// also checked in what the recorder does (the VGA output's size, the time
// zone of its clock, the main monitor's switching seconds). And the
// disagreements the table mended, driven in the dialogs: fifteen hold times
// of which a pick is how long the relay holds, the recorder's languages by
// name with the pick the language the recorder's pages take, and a new
// video standard announced before anything is sent.
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/settings_table.h"
#include "platform/language.h"
#include "tests/config/dialogs/quvo_fixture.h"
#include "tests/process/menu_console.h"
#include "tests/support/param_files.h"

namespace {

using namespace quvotest;

// A field as both faces edit it.
struct Face {
  const char *tree;            // the dialogs' page (English)
  int control;                 // the dialogs' list
  int pick;                    // the list place picked
  const char *file;            // the parameter file
  int section;                 // SetupID
  const char *field;           // the settings table's row
  int record;                  // the record of a repeated row (0 otherwise)
  int icon;                    // the recorder's main-menu icon of the page
  const char *page;            // the menu report's page
  int tabs;                    // tab switches ("split") to the row's tab
  int row;                     // the row's cursor on that tab
};

// Listed page by page in the dialogs' tree order; each page saved once.
const Face kFaces[] = {
    {"Display", 1532, 7, "vga.conf", SETUP_ID_DISPLAY, "MainInterval", 0, 6, "page 32 SETUP_DISPLAY", 0, 0},
    {"Display", 1533, 9, "vga.conf", SETUP_ID_DISPLAY, "SpotInterval", 0, 6, "page 32 SETUP_DISPLAY", 0, 1},
    {"Display", 1534, 1, "vga.conf", SETUP_ID_DISPLAY, "IgnoreVideoLoss", 0, 6, "page 32 SETUP_DISPLAY", 0, 2},
    {"Display", 1152, 2, "vga.conf", SETUP_ID_DISPLAY, "VGAMode", 0, 6, "page 32 SETUP_DISPLAY", 0, 3},
    {"Channels", 1163, 6, "camera.conf", SETUP_ID_CAMERA, "PTZProtocol", 0, 2, "page 6 SETUP_CAMERA", 0, 2},
    {"Channels", 1164, 0, "camera.conf", SETUP_ID_CAMERA, "BaudRate", 0, 2, "page 6 SETUP_CAMERA", 0, 3},
    {"System settings", 1536, 1, "system.conf", SETUP_ID_SYSTEM, "DateFormat", 0, 5, "page 16 SETUP_SYSTEM", 0, 0},
    {"System settings", 1538, 27, "system.conf", SETUP_ID_SYSTEM, "TimeZone", 0, 5, "page 16 SETUP_SYSTEM", 0, 1},
    {"System settings", 1547, 4, "system.conf", SETUP_ID_SYSTEM, "AutoLock", 0, 5, "page 16 SETUP_SYSTEM", 1, 2},
    {"Record settings", 1533, 3, "record.conf", SETUP_ID_RECORD, "Quality", 0, 0, "page 2 SETUP_RECORD", 0, 2},
    {"Record settings", 1171, 1, "record.conf", SETUP_ID_RECORD, "FrameRate", 0, 0, "page 2 SETUP_RECORD", 0, 3},
    {"Record settings", 1172, 3, "record.conf", SETUP_ID_RECORD, "AudioChannel", 0, 0, "page 2 SETUP_RECORD", 0, 4},
    {"Record settings", 1173, 0, "record.conf", SETUP_ID_RECORD, "PreFrameRate", 0, 0, "page 2 SETUP_RECORD", 0, 5},
    {"Record settings", 1174, 0, "record.conf", SETUP_ID_RECORD, "TimeStamp", 0, 0, "page 2 SETUP_RECORD", 1, 1},
    {"Record settings", 1175, 0, "record.conf", SETUP_ID_RECORD, "Overwrite", 0, 0, "page 2 SETUP_RECORD", 1, 0},
    {"Alarm input", 1550, 1, "event.conf", SETUP_ID_EVENT, "SensorAlarm.SensorType", 0, 1, "page 8 SETUP_EVENT", 0, 1},
    {"Alarm input", 1546, 13, "event.conf", SETUP_ID_EVENT, "SensorAlarm.ContinueTime", 0, 1, "page 8 SETUP_EVENT", 0, 8},
    {"Motion detection", 1560, 8, "event.conf", SETUP_ID_EVENT, "MotionAlarm.Sensitivity", 0, 1, "page 8 SETUP_EVENT", 1, 1},
    {"Motion detection", 1546, 10, "event.conf", SETUP_ID_EVENT, "MotionAlarm.ContinueTime", 0, 1, "page 8 SETUP_EVENT", 1, 8},
    {"Network", 1151, 4, "net.conf", SETUP_ID_NET, "NetEncQuality", 16, 3, "page 9 SETUP_NETWORK", 1, 3},
    {"Network", 1171, 0, "net.conf", SETUP_ID_NET, "NetEncRate", 16, 3, "page 9 SETUP_NETWORK", 1, 4},
};

// The English saved box of each dialogs' page.
const std::map<std::string, std::string> kSaved = {
    {"Display", "The display settings were saved successfully."},
    {"Channels", "The channel settings were saved successfully."},
    {"System settings", "The system settings were saved successfully."},
    {"Record settings", "The record settings were saved successfully."},
    {"Alarm input", "The alarm input settings were saved successfully."},
    {"Motion detection", "The motion detection settings were saved successfully."},
    {"Network", "The network settings were saved successfully."},
};

class QuvoSettings : public QuvoDialogs {
 protected:
  // The recorder in English (its pages in the dialogs' language).
  void StartEnglish() {
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) { s.System.Language = LANGUAGE_ENGLISH; }), 1);
    Start(kBoardStart);
  }
  std::string English(const std::string &script) {
    const std::string file = wine.SystemDir() + "/lirvConfig2.txt";
    std::filesystem::copy_file(kBin + "/lirvConfig2.txt", file, std::filesystem::copy_options::overwrite_existing);
    const std::string out = Drive(Login() + Open("DVR", 2) + "window DVR\n" + script + "close\nwait-closed\n");
    std::filesystem::remove(file);
    return out;
  }
  // A value of a row as its parameter file holds it.
  int64_t Stored(const Face &f) {
    const SettingRow *row = Settings_Find(f.section, f.field);
    EXPECT_NE(row, nullptr) << f.field;
    if (!row) return -1;
    const std::string b = Param(f.file);
    if (b.size() < Settings_Offset(*row, f.record, 0) + row->width) return -1;
    return Settings_Read(*row, reinterpret_cast<const uint8_t *>(b.data()),
                         Settings_Offset(*row, row->records.count > 1 ? f.record : 0, row->elements.count > 1 ? f.record : 0));
  }
  // The value the settings table gives a pick of a dialogs' list.
  static int64_t Picked(const Face &f) {
    const SettingRow *row = Settings_Find(f.section, f.field);
    const SettingChoice *c = row ? Settings_ListChoice(row->options, f.pick) : nullptr;
    return c ? c->value : -1;
  }
};

TEST_F(QuvoSettings, EveryFieldPickedInTheDialogsReadsTheSameOnTheRecordersPageAndIsWhatItStores) {
  ASSERT_NO_FATAL_FAILURE(StartEnglish());
  // The dialogs: each page's picks, what its lists show, its save.
  std::string script;
  for (size_t i = 0; i < std::size(kFaces); i++) {
    const Face &f = kFaces[i];
    const bool first = i == 0 || std::string(kFaces[i - 1].tree) != f.tree;
    const bool last = i + 1 == std::size(kFaces) || std::string(kFaces[i + 1].tree) != f.tree;
    if (first) script += std::string("tree \"") + f.tree + "\"\n";
    script += "pick " + std::to_string(f.control) + " " + std::to_string(f.pick) + "\n";
    script += "read " + std::to_string(f.control) + "\n";
    if (last) script += "click-async 1128\nbox \"" + kSaved.at(f.tree) + "\" 1\n";
  }
  const std::string out = English(script);
  std::map<int, std::string> shown;  // face -> the text the dialogs showed
  for (size_t i = 0; i < std::size(kFaces); i++) {
    std::istringstream in(out);
    std::string line;
    const std::string head = "read " + std::to_string(kFaces[i].control) + " ";
    int seen = 0;
    // The n-th read of this control in the script is this face's.
    int nth = 0;
    for (size_t j = 0; j < i; j++) nth += kFaces[j].control == kFaces[i].control;
    while (std::getline(in, line)) {
      if (line.rfind(head, 0) != 0) continue;
      if (seen++ == nth) shown[(int)i] = line.substr(head.size());
    }
  }

  // The parameter files hold the values the table gives the picks.
  for (size_t i = 0; i < std::size(kFaces); i++) {
    const Face &f = kFaces[i];
    EXPECT_TRUE(WaitFor([&] { return Stored(f) == Picked(f); }, kBoardWaitMs))
        << f.field << ": stored " << Stored(f) << ", the pick's value " << Picked(f);
  }

  // The recorder's pages show the same texts.
  MenuConsole m(root.dir);
  ASSERT_TRUE(WaitFor([&] { return m.Send("mouse status").find("x=") != std::string::npos; }, kBoardWaitMs));
  MenuConsole::LogIn(kPairAdmin, kPairPassword);
  std::string page;
  int tabs = 0;
  for (size_t i = 0; i < std::size(kFaces); i++) {
    const Face &f = kFaces[i];
    if (page != f.page) {
      if (!page.empty()) {
        MenuConsole::Key("menu");
        ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
        MenuConsole::Key("menu");
        ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();
      }
      MenuConsole::OpenFromMainMenu(f.icon, f.page);
      page = f.page;
      tabs = 0;
    }
    for (; tabs < f.tabs; tabs++) MenuConsole::Key("split");
    EXPECT_FALSE(shown[(int)i].empty()) << f.field << ": the dialogs showed nothing\n" << out;
    EXPECT_EQ(MenuConsole::Values()[f.row], shown[(int)i]) << f.field << " on " << f.page;
  }

  // What the recorder does with some of them: the VGA output in the new
  // size, the clock in the new zone, the main monitor's round in seconds.
  Picture vga;
  EXPECT_TRUE(WaitFor([&] { return !Board("monitor 0 vga.png").empty() && ReadPng(root.dir + "/board/vga.png", &vga) &&
                                   vga.width == 1280; },
                      kBoardWaitMs));
  std::string reply;
  EXPECT_TRUE(WaitFor([&] { return Console_Send("events", reply) == 1 && reply.find(" +0900 ") != std::string::npos; },
                      kBoardWaitMs));
  EXPECT_EQ(Settings_IntervalSeconds((uint32_t)Picked(kFaces[0])), 10u) << "the tenth-second round the page named";
}

TEST_F(QuvoSettings, FifteenHoldTimesAndThePickIsHowLongTheRelayHolds) {
  ASSERT_NO_FATAL_FAILURE(StartEnglish());
  // Input 1 switches relay 1 while it is low.
  EVENT_SETUP e{};
  std::string ev = Param("event.conf");
  ASSERT_EQ(ev.size(), sizeof e);
  std::memcpy(&e, ev.data(), sizeof e);
  const std::string out = English("tree \"Alarm input\"\nlist 1546\nread 1546\npick 1550 1\n"
                                  "click 1133\npick 1546 3\nclick-async 1128\n"
                                  "box \"The alarm input settings were saved successfully.\" 1\n");
  // The recorder's fifteen hold times; input 1 holds the factory 15 seconds.
  for (int k = 0; k < 15; k++) {
    const std::string want = "item 1546 " + std::to_string(k) + " " +
                             std::to_string(Settings_HoldSeconds((uint32_t)k)) + " s\n";
    EXPECT_NE(out.find(want), std::string::npos) << want << out;
  }
  EXPECT_EQ(out.find("item 1546 15 "), std::string::npos) << out;
  EXPECT_NE(out.find("read 1546 15 s\n"), std::string::npos) << out;
  ASSERT_TRUE(WaitFor([&] { return Param("event.conf")[offsetof(SENSOR_ALARM, ContinueTime)] == 3; }, kBoardWaitMs));
  // Input 1 low: relay 1 on; released, it holds the picked 20 seconds.
  std::string reply;
  auto field = [](const char *command, const std::string &key) { return BoardField(command, key, ' '); };
  auto clock_to = [&](long long t) {
    ASSERT_EQ(Console_Send("clock set " + std::to_string(t), reply), 1);
    ASSERT_TRUE(WaitFor([&] { return std::atoll(field("alarm", "now").c_str()) >= t; }, kBoardWaitMs));
  };
  ASSERT_EQ(Console_Send("sensor levels 255 255", reply), 1);
  ASSERT_EQ(Console_Send("sensor 1 0", reply), 1);
  ASSERT_TRUE(WaitFor([&] { return Console_Send("panel", reply) == 1 && reply.find("alarmout=0x01") != std::string::npos; },
                      kBoardWaitMs))
      << reply;
  const long long t = std::atoll(field("alarm", "now").c_str()) + 100;  // ahead of the running clock
  clock_to(t + 50);  // the clock moves on (never back) before the release
  ASSERT_EQ(Console_Send("sensor 1 1", reply), 1);
  ASSERT_TRUE(WaitFor([&] { return field("alarm", "inputs_alarm") == "-"; }, kBoardWaitMs));
  const long long released = std::atoll(field("alarm", "now").c_str());
  const long long until = std::atoll(field("alarm", "outputs_until").c_str());
  EXPECT_GE(until, t + 50 + 20);
  EXPECT_LE(until, released + 20);
  clock_to(until + 1);
  EXPECT_TRUE(WaitFor([&] { return Console_Send("panel", reply) == 1 && reply.find("alarmout=0x00") != std::string::npos; },
                      kBoardWaitMs))
      << reply;
}

TEST_F(QuvoSettings, TheRecordersLanguagesByNameAndTheStandardSaysItRestartsTheRecorder) {
  Start(kBoardStart);  // in Chinese
  const std::string before = Param("system.conf");
  ASSERT_EQ(before.size(), sizeof(SYSTEM_SETUP));
  // The standard: a new one is announced and, cancelled, nothing is sent.
  const std::string standard = before[offsetof(SYSTEM_SETUP, VideoStandard)] == 1 ? "NTSC" : "PAL";
  const std::string out = Drive(Login() + Open() + "window 录像机\ntree 系统设置\nlist 1545\n"
                                "pick-text 1546 " + standard + "\nclick-async 1128\n"
                                "box 系统将重新启动 2 " + Shot("standard_restart_zh") + "\n"
                                "no-box\nread 1546\n"
                                "pick-text 1545 English\nclick-async 1128\nbox 设置系统信息成功 1\n"
                                "close\nwait-closed\n");
  EXPECT_NE(out.find("item 1545 0 中文\nitem 1545 1 English\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("item 1545 2 "), std::string::npos) << out;
  std::string after;
  ASSERT_TRUE(WaitFor([&] { return (after = Param("system.conf")) != before; }, kBoardWaitMs));
  SYSTEM_SETUP s{};
  std::memcpy(&s, after.data(), sizeof s);
  EXPECT_EQ(s.Language, (uint32_t)LANGUAGE_ENGLISH);
  EXPECT_EQ(s.VideoStandard, (uint8_t)before[offsetof(SYSTEM_SETUP, VideoStandard)]) << "cancelled: not sent";
  // The recorder's pages are in English now: the system page says so.
  MenuConsole m(root.dir);
  ASSERT_TRUE(WaitFor([&] { return m.Send("mouse status").find("x=") != std::string::npos; }, kBoardWaitMs));
  MenuConsole::LogIn(kPairAdmin, kPairPassword);
  MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
  EXPECT_EQ(MenuConsole::Values()[0], "Y/M/D");
  MenuConsole::Key("split");
  EXPECT_EQ(MenuConsole::Values()[0], "English");
}

}  // namespace
