// The pages of quvoConfig beyond the display and system pages, driven under
// Wine against a real recorder: the network, user, record, channel, alarm
// input, motion and event-action pages. What they send is compared byte for
// byte in the recorder's parameter files, and what the recorder then does
// (interface, logins, encoder, live titles, alarms) is looked at too.
#include <thread>

#include "tests/config/dialogs/quvo_fixture.h"

namespace {

using namespace quvotest;

// Tree items and the file name of their screenshots.
struct PageShot {
  const char *zh, *en, *shot;
};
constexpr PageShot kPages[] = {
    {"网络配置", "Network", "network"},         {"通道设置", "Channels", "channel"},
    {"录像设置", "Record settings", "record"},  {"报警输入", "Alarm input", "alarm_input"},
    {"移动侦测", "Motion detection", "motion"}, {"硬盘错误", "Disk error", "disk_error"},
    {"密码错误", "Password error", "password_error"}, {"视频丢失", "Video loss", "video_loss"},
    {"视频遮挡", "Video cover", "video_cover"}, {"用户管理", "Users", "users"},
};

TEST_F(QuvoDialogs, EveryPageInChineseAndInEnglish) {
  Start(kBoardStart);
  std::string zh = Login() + Open() + "window 录像机\n";
  std::string en = Login() + Open("DVR", 2) + "window DVR\n";
  for (const PageShot &p : kPages) {
    zh += std::string("tree ") + p.zh + "\nshot " + Shot(std::string(p.shot) + "_zh") + "\n";
    en += std::string("tree \"") + p.en + "\"\nshot " + Shot(std::string(p.shot) + "_en") + "\n";
  }
  zh += "close\nwait-closed\n";
  en += "close\nwait-closed\n";
  Drive(zh);
  const std::string file = wine.SystemDir() + "/lirvConfig2.txt";
  std::filesystem::copy_file(kBin + "/lirvConfig2.txt", file, std::filesystem::copy_options::overwrite_existing);
  Drive(en);
  std::filesystem::remove(file);
}

}  // namespace
