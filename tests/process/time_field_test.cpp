// A time of day typed on the keypad, as a person types it at the recorder
// through the board console: the backup page's end time keeps the seconds
// typed, and a second try at the field, begun with the keypad's delete,
// starts at the field's first position like the first try.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "recorder/osd/osd_keypad.h"
#include "tests/process/menu_console.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

// 2024-03-16 01:00:00 in the recorder's factory zone (UTC+8).
constexpr time_t kHour = 1710522000;
constexpr int kWaitMs = 15000;
constexpr uintmax_t kSomeFrames = 100000;  // bytes of a record file: frames of every channel

class TimeField : public VigilOnTempRoot {
 protected:
  static std::string Send(const std::string &line) { return MenuConsole::Send(line); }
  static void Key(const std::string &name, int times = 1) { MenuConsole::Key(name, times); }
  // The start and end (seconds) of the backup page's time range.
  static std::pair<long long, long long> Range() {
    const std::string plan = Send("backup");
    const size_t at = plan.find("range ");
    if (at == std::string::npos) return {0, 0};
    char *end = nullptr;
    const long long a = std::strtoll(plan.c_str() + at + 6, &end, 10);
    return {a, std::strtoll(end, nullptr, 10)};
  }
  // Types keys of the open keypad, its focus at `focus`, then its ENTER.
  static void TypeFrom(int focus, const std::string &keys) {
    for (char c : keys) {
      const int key = c == '\b' ? KEYPAD_KEY_BACKSPACE : c == '0' ? 9 : c - '1';
      MenuConsole::PressOnRing(focus, key, KEYPAD_KEYS);
      focus = key;
    }
    MenuConsole::PressOnRing(focus, KEYPAD_KEY_ENTER, KEYPAD_KEYS);
  }
  // The end time the record file's header vouches for, 0 unreadable.
  long long FileEnd() const {
    const std::vector<std::string> files = RecordFiles();
    if (files.empty()) return 0;
    const int fd = ::open(files[0].c_str(), O_RDONLY);
    RecordReader r;
    const long long end = fd >= 0 && RecordFile_OpenReader(&r, fd) ? (long long)r.header.EndTime : 0;
    if (fd >= 0) ::close(fd);
    return end;
  }

  MenuConsole console_{root.dir};  // the keyboard's and keypad's layouts for typing
};

TEST_F(TimeField, TheBackupEndTimeKeepsItsSecondsAndASecondTryStartsAtTheFieldsStart) {
  // Recording from 01:00:50 to past 01:02:20: the file's header vouches for
  // minute 2 once the writer has closed its block.
  std::filesystem::create_directories(root.dir + "/board");
  std::ofstream(root.dir + "/board/clock_offset") << (long long)(kHour + 50) - (long long)time(nullptr) << "\n";
  ASSERT_TRUE(StartVigil());
  // Frames of minute 0, then of minute 2; the jump to minute 4 closes the
  // block of minute 2.
  auto grown = [&](uintmax_t *size) {
    const std::vector<std::string> files = RecordFiles();
    std::error_code ec;
    const uintmax_t now = files.empty() ? 0 : std::filesystem::file_size(files[0], ec);
    if (ec || now < *size + kSomeFrames) return false;
    *size = now;
    return true;
  };
  uintmax_t size = 0;
  ASSERT_TRUE(WaitFor([&] { return grown(&size); }, kWaitMs));
  Send("clock set " + std::to_string(kHour + 140));
  ASSERT_TRUE(WaitFor([&] { return grown(&size); }, kWaitMs));
  Send("clock set " + std::to_string(kHour + 250));
  ASSERT_TRUE(WaitFor([&] { return FileEnd() >= kHour + 140; }, kWaitMs)) << FileEnd();

  // The file's time range on the backup page.
  MenuConsole::OpenSearchPage();
  Key("down", 2);  // the search button
  Key("enter");
  Key("enter");    // the day
  Key("right");    // its file
  Key("enter");
  ASSERT_TRUE(MenuConsole::WaitMenu("widget 1")) << "play or back up?";
  Key("right");    // back up
  Key("enter");
  ASSERT_TRUE(MenuConsole::WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
  const long long start = Range().first;
  ASSERT_TRUE(start >= kHour + 50 && start < kHour + 60) << Send("backup");

  // The end time 01:01:30 (the cursor on Start, up to the end time).
  Key("up", 4);
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 5);
  Key("enter");
  ASSERT_TRUE(MenuConsole::WaitMenu("widget 5")) << MenuConsole::Menu();
  TypeFrom(0, "010130");
  ASSERT_TRUE(MenuConsole::WaitMenu("widget none")) << MenuConsole::Menu();
  EXPECT_EQ(Range(), std::make_pair(start, (long long)kHour + 90)) << Send("backup");

  // A second try: delete first, then 01:01:40 from the field's start.
  Key("enter");
  ASSERT_TRUE(MenuConsole::WaitMenu("widget 5")) << MenuConsole::Menu();
  TypeFrom(0, "\b010140");
  ASSERT_TRUE(MenuConsole::WaitMenu("widget none")) << MenuConsole::Menu();
  EXPECT_EQ(Range(), std::make_pair(start, (long long)kHour + 100)) << Send("backup");
}

}  // namespace
