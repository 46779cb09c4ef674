// The system page of a running recorder driven through the board console
// as a person would: a typed date moves the board clock at once (a refused
// one says why and leaves it), the device number is capped and saved into
// system.conf, and the language chosen on the advanced tab reaches
// system.conf and redraws the page in English; disk 2 formatted from the
// disk tab is empty after the board's restart (the recorder comes back by
// itself) while disk 1 keeps its files; the maintenance tab updates from
// a stick (also with two sticks in, the images on the front one), empties
// both logs and restores the factory parameter files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "tests/support/param_files.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "platform/timezone.h"
#include "tests/support/osd_text.h"
#include "tests/process/menu_console.h"
#include "tests/support/test_support.h"
#include "tests/support/system_log.h"
#include "tests/support/vigil_fixture.h"
#include "tools/firmware_images.h"

namespace {

constexpr const char *kPassword = "2468";
constexpr Rgb kBoxTitle{24, 49, 165};  // the title bar of a message box
enum : int { BASE_DATE = 2, BASE_TIME = 3, BASE_DEVICE = 4, BASE_KEY_TONE = 5, BASE_APPLY = 6, BASE_EXIT = 8 };
enum : int { ADV_LANGUAGE = 0, ADV_APPLY = 3, ADV_EXIT = 5 };
constexpr long long kJan14of2030 = 1894579200, kJan17of2030 = 1894838400;  // UTC

class MenuSystemProcess : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    WriteInstallPassword(root.dir, kPassword);
    ASSERT_TRUE(StartVigil());
  }
  SYSTEM_SETUP SystemConf() { return ReadParamRecord<SYSTEM_SETUP>(root.dir, "system.conf"); }
  static long long Clock() { return std::atoll(MenuConsole::Send("clock").c_str()); }
  // Text n of the recorder's text list in the language system.conf names.
  std::string Text(int n) {
    if (languageTotalType.count == 0) languageTypeTotalInit(&languageTotalType);
    const uint32_t lang = SystemConf().Language;
    const char *const *list = lang < LANGUAGE_ID_MAX ? languageTotalType.texts[lang] : nullptr;
    return list && list[n] ? list[n] : "";
  }
  // From live view: the login, the main menu, the system icon.
  void OpenSystemPage() {
    MenuConsole::WaitPointer();
    MenuConsole::LogIn("admin", kPassword);
    MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
  }
  // Items of a log (-1 when it cannot be read).
  long LogCount(const char *path) {
    FILE *f = fopen(root.Path(path).c_str(), "rb");
    if (!f) return -1;
    LogHeader h{};
    uint64_t size = 0;
    const long n = LogFile_ReadHeader(f, &h, &size) ? (long)h.Count : -1;
    fclose(f);
    return n;
  }
  // A confirmation box's OK; the long operation behind it runs on.
  static void Confirm() { MenuConsole::Send("key enter"); }
  static constexpr int kLongMs = 30000;  // a format, deletion or reset with its pauses
};

TEST_F(MenuSystemProcess, DateMovesTheClockDeviceNumberAndLanguageReachSystemConf) {
  MenuConsole m(root.dir);
  OpenSystemPage();
  ASSERT_EQ(MenuConsole::MenuValue("item"), BASE_EXIT) << m.Menu();
  m.Monitor("system_base");

  // The key tone turned off (not yet applied), then a month of 13 refused
  // with its text: the clock stays, and so does the key tone's edit.
  ASSERT_EQ(SystemConf().KeyTone, 1);
  MenuConsole::Key("up", BASE_EXIT - BASE_KEY_TONE);
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(0);  // off
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  const long long before = Clock();
  MenuConsole::Key("up", BASE_KEY_TONE - BASE_DATE);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("20301340");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_bad_date"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  EXPECT_LT(Clock(), before + 3600);

  // 2030/01/15 moves the board clock at once, without Apply.
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("20300115");
  ASSERT_TRUE(WaitFor([&] { return Clock() >= kJan14of2030; }, MenuConsole::kStepMs)) << Clock();
  EXPECT_LT(Clock(), kJan17of2030);
  // The next record file is named after the new time.
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const std::string &f : RecordFiles())
          if (f.find("/2030011") != std::string::npos) return true;
        return false;
      },
      30000))
      << "no record file of 2030";

  // Device number 300 is refused with its message (never kept as 255); 255
  // is taken and saved by Apply.
  MenuConsole::Key("down", BASE_DEVICE - BASE_DATE);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("300");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_bad_device"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("255");
  m.Monitor("system_base_typed");
  MenuConsole::Key("down", BASE_APPLY - BASE_DEVICE);
  MenuConsole::Key("enter");
  EXPECT_EQ(SystemConf().DeviceID, 255);
  EXPECT_EQ(SystemConf().KeyTone, 0) << "the edit made before the refused date was kept";

  // The advanced tab: English chosen and applied; the page redrawn in it.
  MenuConsole::Key("split");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1) << m.Menu();
  m.Monitor("system_advanced_zh");
  MenuConsole::Key("up", ADV_EXIT - ADV_LANGUAGE);
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down", ADV_APPLY - ADV_LANGUAGE);
  MenuConsole::Key("enter");
  EXPECT_EQ(SystemConf().Language, (uint32_t)LANGUAGE_ENGLISH);
  m.Monitor("system_advanced_en");
  MenuConsole::Key("split");
  m.Monitor("system_base_en");
  // The clock's change and each save in the system log: the save names the
  // section it wrote.
  std::vector<int> saves;
  SystemLogForEach(root.Path("/hdda/SysLog.log"), [&](const LogItem &it) {
    if (it.LogType == LOG_CHANGE_CONFIG) saves.push_back(it.Buffer[0]);
  });
  EXPECT_EQ(saves, (std::vector<int>{LOG_CONFIG_SECTION_BASE + SETUP_ID_SYSTEM, LOG_CONFIG_SECTION_BASE + SETUP_ID_SYSTEM}));
  bool clock = false;
  for (const std::string &n : SystemLogMessages(root.Path("/hdda/SysLog.log")))
    clock = clock || n.rfind("Clock set to 2030-01-15 ", 0) == 0;
  EXPECT_TRUE(clock) << "the clock's change is in the system log";
}

TEST_F(MenuSystemProcess, DateFormatAndTimeZoneSavedOnTheBaseTabChangeTheLiveClock) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  MenuConsole m(root.dir);
  OpenSystemPage();
  MenuConsole::Key("up", BASE_EXIT);  // the date format
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(1);  // day/month/year
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down");  // the time zone: the list's first
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(0);
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down", BASE_APPLY - 1);
  MenuConsole::Key("enter");
  const SYSTEM_SETUP s = SystemConf();
  ASSERT_EQ(s.DateFormat, 1u);
  ASSERT_EQ(s.TimeZone, 0);
  MenuConsole::Key("down", BASE_EXIT - BASE_APPLY);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  MenuConsole::Key("menu");
  ASSERT_TRUE(m.WaitMenu("visit 0\n")) << m.Menu();

  // The live clock (x 384, y 5 of the 1024 x 768 monitor) in the new zone and format.
  ASSERT_EQ(TimeZone_Set(0), 1);
  std::string last;
  EXPECT_TRUE(WaitFor(
      [&] {
        const Picture p = m.Monitor("system_live_clock");
        const time_t now = (time_t)Clock();
        for (time_t t = now - 2; t <= now; t++) {
          struct tm tm;
          localtime_r(&t, &tm);
          char text[80];
          std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                        tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
          last = text;
          const auto [white, inked] = TextShown(p, text, 384, 5);
          if (p.width == 1024 && inked > 200 && white == inked) return true;
        }
        return false;
      },
      kLongMs))
      << last;
}

// The system page in English on a VGA monitor of the menus' own 800 x 600,
// so that its texts can be read off the picture.
class SystemPageEnglish : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) {
                s.Display.VGAMode = kVga800x600;
                s.System.Language = LANGUAGE_ENGLISH;
              }),
              1);
    ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
    ASSERT_TRUE(StartVigil());
    MenuConsole m(root.dir);  // the keyboard's and keypad's layouts for typing
    MenuConsole::WaitPointer();
    MenuConsole::LogIn("admin", "24681357");
    MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
  }
  static long long Clock() { return std::atoll(MenuConsole::Send("clock").c_str()); }
  static constexpr uint8_t kVga800x600 = 7;
  // The base tab's rows on the work page: the value box of row k.
  static constexpr uint32_t kBoxX = 75 + 210, kRowY = 40 + 84, kPitch = 36;
};

// A time taken moves the clock, and the time field shows it at once; a
// date the board clock cannot keep (1900-1999 pass the calendar, not the
// clock) is refused with "Invalid date" and the clock stays.
TEST_F(SystemPageEnglish, ATimeTakenShowsAtOnceAndADateTheClockCannotKeepIsRefused) {
  MenuConsole m(root.dir);
  // 09:30:00 typed: the clock reads it, and so does the field.
  MenuConsole::Key("up", BASE_EXIT - BASE_TIME);
  MenuConsole::Key("enter");
  const int64_t since = SteadyMs();  // the clock runs on from 09:30:00 as the time is taken
  MenuConsole::TypeOnKeypad("093000");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  const int64_t set_at = SteadyMs();
  const time_t set = (time_t)Clock();
  MenuConsole::Key("down");  // the highlight off the field
  Picture pic = m.Monitor("system_time_taken_en");
  ASSERT_EQ(TimeZone_Set(TIMEZONE_DEFAULT), 1);  // the recorder's zone
  struct tm tm {};
  ASSERT_TRUE(localtime_r(&set, &tm) != nullptr);
  tm.tm_hour = 9;
  tm.tm_min = 30;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  const time_t taken = mktime(&tm);  // 09:30:00 of the clock's day
  EXPECT_TRUE(ClockRanOnFrom(set, taken, since)) << "the clock moved: " << set << " against " << taken;
  // The field shows the clock's time as the picture was taken.
  bool shown = false;
  for (time_t t = taken; t <= (time_t)Clock() && !shown; t++) {
    struct tm at {};
    localtime_r(&t, &at);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", at.tm_hour, at.tm_min, at.tm_sec);
    shown = TextFound(pic, text, kBoxX, kRowY + 3 * kPitch, 16, 12);
  }
  EXPECT_TRUE(shown) << "the time field shows the time taken";

  // 1999/12/31: a day of the calendar, not of the clock.
  MenuConsole::Key("up", 2);  // device number -> time -> date
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("19991231");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << "a message: " << m.Menu();
  pic = m.Monitor("system_date_1999_en");
  EXPECT_TRUE(TextFound(pic, "Invalid date", 75 + 240, 40 + 180, 300, 120));
  EXPECT_TRUE(ClockRanOnFrom(Clock(), set, set_at)) << "the clock stays";
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
}

// A time or date box opened and left with nothing typed (the menu key, the
// keypad's Enter) sets nothing: the clock keeps running from where it was,
// with no note; the time typed next is the one clock change in the log.
TEST_F(SystemPageEnglish, ATimeOrDateBoxLeftAsItOpenedLeavesTheClockAlone) {
  MenuConsole m(root.dir);
  auto clock_notes = [&] {
    std::vector<std::string> notes;
    for (const std::string &t : SystemLogMessages(root.Path("/hdda/SysLog.log")))
      if (t.rfind("Clock set to ", 0) == 0) notes.push_back(t);
    return notes;
  };
  MenuConsole::Key("up", BASE_EXIT - BASE_TIME);
  MenuConsole::Key("enter");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  MenuConsole::Key("menu");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("up");  // the date
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down");  // the time, typed
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("093000");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  ASSERT_TRUE(WaitFor([&] { return !clock_notes().empty(); }, MenuConsole::kStepMs));
  const std::vector<std::string> notes = clock_notes();
  ASSERT_EQ(notes.size(), 1u) << notes.front();
  EXPECT_NE(notes[0].find(" 09:30:00 (was "), std::string::npos) << notes[0];
}

TEST_F(MenuSystemProcess, DiskTwoFormattedFromTheDiskTabIsEmptyAfterTheRestartAndDiskOneKeepsItsFiles) {
  // Something on each disk first: the recorder's files on disk 1, a file on disk 2.
  ASSERT_TRUE(WaitFor([&] { return !RecordFiles().empty(); }, kLongMs));
  const std::vector<std::string> disk1 = RecordFiles();
  std::ofstream(root.Path("/hddb/keep.bin")) << "disk two";
  MenuConsole m(root.dir);
  OpenSystemPage();
  MenuConsole::Key("split", 2);
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 2) << m.Menu();
  ASSERT_EQ(MenuConsole::MenuValue("item"), 5) << m.Menu();  // exit
  MenuConsole::Key("up", 2);  // format, then disk 2 (the absent rows 3 and 4 passed over)
  ASSERT_EQ(MenuConsole::MenuValue("item"), 1) << m.Menu();
  MenuConsole::Key("enter");
  m.Monitor("system_disk_chosen");
  MenuConsole::Key("down");  // format
  ASSERT_EQ(MenuConsole::MenuValue("item"), 4) << m.Menu();
  MenuConsole::Key("enter");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  m.Monitor("system_disk_confirm");
  const int starts = Starts();
  Confirm();
  // The board restarts at the end of the format; the recorder comes back on its root by itself.
  ASSERT_TRUE(WaitRestarted(starts));
  EXPECT_FALSE(std::ifstream(root.Path("/hddb/keep.bin")).good()) << "disk 2 formatted";
  for (const std::string &f : disk1) EXPECT_TRUE(std::ifstream(f).good()) << f << " kept on disk 1";
  // The format has its item in the system log (on disk 1, written by the start after it).
  const std::vector<std::string> notes = SystemLogMessages(root.Path("/hdda/SysLog.log"));
  EXPECT_NE(std::find(notes.begin(), notes.end(), "Disk format: HDD-2 OK"), notes.end());
  ASSERT_TRUE(WaitFor([&] { return RecordFiles().size() > disk1.size(); }, kLongMs)) << "recording again";
}

TEST_F(MenuSystemProcess, BootImageOnAUsbStickUpdatesTheFlashFromTheMaintenanceTab) {
  MenuConsole m(root.dir);
  OpenSystemPage();
  MenuConsole::Key("split", 3);
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 3) << m.Menu();
  // Without a stick the update says so.
  MenuConsole::Key("up", 4);  // exit -> factory -> delete OK -> log kind -> update OK
  ASSERT_EQ(MenuConsole::MenuValue("item"), 1) << m.Menu();
  MenuConsole::Key("enter");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  m.Monitor("system_update_no_stick");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();

  m.Send("usb insert front 64");
  ASSERT_TRUE(WaitStickListed("/usbc/", kLongMs));
  const std::string mtd0 = ReadFileBytes(root.Path("/board/flash/mtd0.img"));
  // A boot loader of random bytes: refused with its reason, nothing asked, nothing written.
  std::string junk(0x20000, '\0');
  for (size_t i = 0; i < junk.size(); i++) junk[i] = (char)(i * 13 + 1);
  std::ofstream(root.Path("/usbc/master_boot.img"), std::ios::binary) << junk;
  MenuConsole::Key("up");  // the update kind: boot loader (the list's first row)
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(0);
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  EXPECT_NE(m.Menu().find("message " + Text(kTextBootNotArm) + "\n"), std::string::npos)
      << m.Menu();
  m.Monitor("system_update_refused");
  EXPECT_NE(m.Send("update").find("last: boot failure: /usbc/master_boot.img: boot loader"), std::string::npos)
      << m.Send("update");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  EXPECT_TRUE(ReadFileBytes(root.Path("/board/flash/mtd0.img")) == mtd0) << "nothing written";

  // A sound boot loader and environment: the box names what they replace and asks.
  const std::string boot = Fw_BootLoader(0x20000, 7);
  std::ofstream(root.Path("/usbc/master_boot.img"), std::ios::binary | std::ios::trunc) << boot;
  std::ofstream(root.Path("/usbc/DVR_ENV.bin.6390"), std::ios::binary) << Fw_Environment({"bootdelay=1"});
  MenuConsole::Key("enter");
  const std::string ask =
      Text(kTextUpdateReplace) + " " + Text(kTextPartBootLoader) + ", " + Text(kTextPartEnvironment) + "?";
  EXPECT_NE(m.Menu().find("message " + ask + "\n"), std::string::npos) << m.Menu();
  m.Monitor("system_update_ask");
  const uint32_t keys = (uint32_t)MenuConsole::MenuValue("keys");
  Confirm();  // the update runs behind the wait box
  ASSERT_TRUE(WaitFor([&] { return (uint32_t)MenuConsole::MenuValue("keys") > keys; }, kLongMs)) << m.Menu();
  EXPECT_TRUE(ReadFileBytes(root.Path("/board/flash/mtd0.img")).substr(0, boot.size()) == boot);
  EXPECT_NE(m.Menu().find("message " + Text(kTextUpdateDone) + "\n"), std::string::npos)
      << "the result box" << m.Menu();
  m.Monitor("system_update_done");
  // The result stays: in the update's state and in the system log.
  EXPECT_NE(m.Send("update").find("idle, last: boot success (master_boot.img, DVR_ENV.bin.6390)"), std::string::npos)
      << m.Send("update");
  std::vector<int> results;
  SystemLogForEach(root.Path("/hdda/SysLog.log"), [&](const LogItem &it) {
    if (it.LogType == LOG_UPGRADE_BIOS) results.push_back(it.Buffer[0]);
  });
  EXPECT_EQ(results, (std::vector<int>{0, 1}));
}

// Two sticks in, as an owner may have them: one in the back port (/usba/),
// one in the front port (/usbc/). The update looks on both and says so
// when neither holds a file of its kind; with the sample set made by
// fwimages copied onto the front stick it asks its question, and the yes
// runs it to its end while the recorder goes on.
TEST_F(MenuSystemProcess, WithTwoSticksInTheUpdateLooksOnBothAndRunsTheFrontSticksImagesAfterItsQuestion) {
  namespace fs = std::filesystem;
  MenuConsole m(root.dir);
  m.Send("usb insert back1 1024");
  m.Send("usb insert front 64");
  ASSERT_TRUE(MenuConsole::WaitMounted({"/usba", "/usbc"}, kLongMs)) << m.Send("usb list");
  ASSERT_TRUE(MenuDriver::OpenMaintenanceTab(kPassword)) << m.Menu();
  ASSERT_TRUE(MenuDriver::AskUpdate(2)) << m.Menu();  // application
  EXPECT_NE(m.Menu().find("message " + Text(kTextUpdateNothing) + " /usba/, /usbc/\n"), std::string::npos)
      << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_update_two_sticks_none"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();

  const std::string images = root.dir + "/images";
  ChildProcess fwimages;
  ASSERT_TRUE(fwimages.Start("fwimages", {images}, root.dir + "/fwimages.out"));
  ASSERT_TRUE(fwimages.Wait(kLongMs));
  ASSERT_TRUE(WIFEXITED(fwimages.status) && WEXITSTATUS(fwimages.status) == 0) << fwimages.Output();
  for (const auto &f : fs::directory_iterator(images))
    fs::copy_file(f.path(), root.Path("/usbc/" + f.path().filename().string()));
  MenuConsole::Key("enter");  // the update button again
  const std::string ask = Text(kTextUpdateReplace) + " " + Text(kTextPartPrograms) + ", " + Text(kTextPartMobile) + "?";
  EXPECT_NE(m.Menu().find("message " + ask + "\n"), std::string::npos) << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_update_two_sticks_ask"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  const uint32_t keys = (uint32_t)MenuConsole::MenuValue("keys");
  Confirm();  // the update runs behind the wait box
  ASSERT_TRUE(WaitFor([&] { return (uint32_t)MenuConsole::MenuValue("keys") > keys; }, kLongMs)) << m.Menu();
  EXPECT_NE(m.Menu().find("message " + Text(kTextUpdateDone) + "\n"), std::string::npos) << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_update_two_sticks_done"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  // The programs of the front stick's archives are in, and the recorder runs on.
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/version")), "sample of fwimages, seed 1\n");
  EXPECT_NE(ReadFileBytes(root.Path("/home/app/mobile")).find("sample of fwimages, seed 1"), std::string::npos);
  EXPECT_NE(m.Send("update").find("idle, last: app success"), std::string::npos) << m.Send("update");
  EXPECT_FALSE(vigil.Wait(0)) << vigil.Output();
}

TEST_F(MenuSystemProcess, MaintenanceTabEmptiesBothLogsAndRestoresTheFactoryFiles) {
  MenuConsole m(root.dir);
  OpenSystemPage();
  // Something to restore: the device number saved as 255.
  MenuConsole::Key("up", BASE_EXIT - BASE_DEVICE);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("255");
  MenuConsole::Key("down", BASE_APPLY - BASE_DEVICE);
  MenuConsole::Key("enter");
  ASSERT_EQ(SystemConf().DeviceID, 255);
  const long syslog_items = LogCount("/hdda/SysLog.log");
  ASSERT_GT(syslog_items, 1);

  MenuConsole::Key("split", 3);
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 3) << m.Menu();
  m.Monitor("system_maintenance");
  // Delete the system log, then the event log (rows: kind 2, its OK 3).
  MenuConsole::Key("up", 2);  // exit -> factory -> delete OK
  ASSERT_EQ(MenuConsole::MenuValue("item"), 3) << m.Menu();
  // A deletion that fails says so, and the log keeps its items.
  m.Send("iofault fail /hdda/SysLog.log unlink EIO");
  MenuConsole::Key("enter");
  {
    const uint32_t keys = (uint32_t)MenuConsole::MenuValue("keys");
    Confirm();
    ASSERT_TRUE(WaitFor([&] { return (uint32_t)MenuConsole::MenuValue("keys") > keys; }, kLongMs)) << m.Menu();
  }
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_GT(MenuConsole::CountWork(m.Monitor("system_log_delete_failed"), 75, 40, 650, 520, kBoxTitle, 8), 500);
  EXPECT_GE(LogCount("/hdda/SysLog.log"), syslog_items);
  m.Send("iofault clear");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  for (int kind = 0; kind < 2; kind++) {
    if (kind == 1) {
      MenuConsole::Key("up");
      MenuConsole::Key("enter");
      MenuConsole::Key("down");
      MenuConsole::Key("enter");
      ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
      MenuConsole::Key("down");
    }
    MenuConsole::Key("enter");
    ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
    const uint32_t keys = (uint32_t)MenuConsole::MenuValue("keys");
    Confirm();
    ASSERT_TRUE(WaitFor([&] { return (uint32_t)MenuConsole::MenuValue("keys") > keys; }, kLongMs)) << m.Menu();
  }
  // Each log made again holds at most the item that tells of its deletion.
  EXPECT_LE(LogCount("/hdda/SysLog.log"), 1);
  EXPECT_LT(LogCount("/hdda/SysLog.log"), syslog_items);
  EXPECT_LE(LogCount("/hdda/EventLog.log"), 1);
  m.Monitor("system_maintenance_after");

  // Factory settings: every section's factory file; the recorder comes back with them.
  MenuConsole::Key("down");  // factory OK
  ASSERT_EQ(MenuConsole::MenuValue("item"), 4) << m.Menu();
  MenuConsole::Key("enter");
  const int starts = Starts();
  Confirm();
  ASSERT_TRUE(WaitRestarted(starts));
  if (!gp_state_thread) {
    ASSERT_EQ(State_Allocate(), 1);
  }
  Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
  if (languageTotalType.count == 0) languageTypeTotalInit(&languageTotalType);
  static DVRSETUP factory;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    const SetupSectionInfo &s = kSetupSection[id];
    ASSERT_EQ(Setup_BuildFactoryImage(id, reinterpret_cast<uint8_t *>(&factory) + s.offset, s.size), 1);
    if (id == SETUP_ID_SYSTEM) continue;  // user level: the unit's own fields kept
    const std::string bytes = ReadFileBytes(root.Path(s.file));
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(&factory) + s.offset, s.size)) << s.file;
  }
  EXPECT_EQ(SystemConf().DeviceID, factory.System.DeviceID);
  // The reset has its own item in the system log.
  const std::vector<std::string> notes = SystemLogMessages(root.Path("/hdda/SysLog.log"));
  EXPECT_NE(std::find(notes.begin(), notes.end(), "Factory settings restored"), notes.end());
}

TEST_F(MenuSystemProcess, EveryTabAndSubPageRedrawsInEnglishThenChineseAndTheStandardRestartsTheBoard) {
  MenuConsole m(root.dir);
  OpenSystemPage();
  auto language = [&](int row) {  // the advanced tab's language list, on the cursor
    MenuConsole::Key("enter");
    MenuConsole::ChooseListRow(row);
    ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  };
  MenuConsole::Key("split");
  MenuConsole::Key("up", ADV_EXIT - ADV_LANGUAGE);
  language(1);
  MenuConsole::Key("down", ADV_APPLY - ADV_LANGUAGE);
  MenuConsole::Key("enter");
  ASSERT_EQ(SystemConf().Language, (uint32_t)LANGUAGE_ENGLISH);
  for (const char *tab : {"disk", "maintenance", "base"}) {
    MenuConsole::Key("split");
    m.Monitor(std::string("en_system_") + tab);
  }
  MenuConsole::Key("enter");  // base: exit
  ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  m.Monitor("en_main");
  MenuConsole::Key("left", 2);  // system -> users -> network
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 9 SETUP_NETWORK")) << m.Menu();
  m.Monitor("en_network_base");
  MenuConsole::Key("split");
  m.Monitor("en_network_advanced");
  MenuConsole::Key("up", 7);  // exit -> e-mail settings
  for (const char *sub : {"email", "ddns", "dns", "mobile"}) {
    MenuConsole::Key("enter");
    m.Monitor(std::string("en_network_") + sub);
    MenuConsole::Key("menu");
    MenuConsole::Key("down");
  }
  MenuConsole::Key("menu");
  ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();

  // Back to Chinese, with an auto lock of 5 minutes (list row 3).
  MenuConsole::Key("right", 2);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 16 SETUP_SYSTEM")) << m.Menu();
  MenuConsole::Key("split");
  MenuConsole::Key("up", ADV_EXIT - ADV_LANGUAGE);
  language(0);
  MenuConsole::Key("down", 2);
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(3);
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  SYSTEM_SETUP s = SystemConf();
  EXPECT_EQ(s.Language, (uint32_t)LANGUAGE_CHINESE);
  EXPECT_EQ(s.AutoLock, 3u);
  m.Monitor("zh_system_advanced");
  MenuConsole::Key("split", 3);
  m.Monitor("zh_system_base");

  // The other video standard: saved, then the board restarts.
  MenuConsole::Key("split");
  MenuConsole::Key("up", ADV_EXIT - 1);
  MenuConsole::Key("enter");
  MenuConsole::ChooseListRow(s.VideoStandard ? 0 : 1);
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down", 2);
  const int starts = Starts();
  Confirm();  // apply
  ASSERT_TRUE(WaitRestarted(starts));
  EXPECT_NE(SystemConf().VideoStandard, s.VideoStandard);
}

}  // namespace
