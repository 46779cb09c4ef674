// What a person sees of quvoConfig's pages, driven under Wine against a
// real recorder: every text of every page and of the dialogs they open fits
// its control in Chinese and in English, and every button's label shows
// whole on the screen (the user page's disabled Delete and Modify among
// them), the page tree shows its items
// whole and the title bar its symbols; the user page offers Modify and Delete only for a selected user;
// a drag over the record page's schedule paints every cell it crosses; the
// channel name box takes no more than the recorder keeps of a name.
#include <set>
#include <sstream>
#include <utility>

#include "tests/config/dialogs/quvo_fixture.h"

namespace {

using namespace quvotest;

// The tree items in both languages and the screenshot names.
struct TreePage {
  const char *zh, *en, *shot;
};
constexpr TreePage kTree[] = {
    {"显示设置", "Display", "display"},         {"网络配置", "Network", "network"},
    {"通道设置", "Channels", "channel"},        {"系统设置", "System settings", "system"},
    {"录像设置", "Record settings", "record"},  {"报警输入", "Alarm input", "alarm_input"},
    {"移动侦测", "Motion detection", "motion"}, {"硬盘错误", "Disk error", "disk_error"},
    {"密码错误", "Password error", "password_error"}, {"视频丢失", "Video loss", "video_loss"},
    {"视频遮挡", "Video cover", "video_cover"}, {"用户管理", "Users", "users"},
};

// The "fits" reports of a run: the lines that say something did not fit,
// and how many windows were looked at.
std::string Overflows(const std::string &out, size_t *reports) {
  std::string bad;
  std::istringstream in(out);
  std::string line;
  *reports = 0;
  while (std::getline(in, line)) {
    if (line.rfind("fits ", 0) == 0) ++*reports;
    if (line.rfind("overflow ", 0) == 0 || (line.rfind("fits ", 0) == 0 && line.substr(line.size() - 2) != " 0"))
      bad += line + "\n";
  }
  return bad;
}

class QuvoLayout : public QuvoDialogs {
 protected:
  // A window's frame text in the language: Chinese (1) or English (2).
  static const char *Caption(int language) { return language == 2 ? "DVR" : "录像机"; }
  // Opens the dialogs in a language (English with the shipped file).
  std::string Drive(const std::string &script, int language) {
    const std::string file = wine.SystemDir() + "/lirvConfig2.txt";
    if (language == 2)
      std::filesystem::copy_file(kBin + "/lirvConfig2.txt", file, std::filesystem::copy_options::overwrite_existing);
    const std::string out = QuvoDialogs::Drive(Login() + Open(Caption(language), language) + "window " +
                                                Caption(language) + "\n" + script);
    std::filesystem::remove(file);
    return out;
  }
};

TEST_F(QuvoLayout, EveryTextFitsItsControlAndTheTreeShowsItsItemsWholeInBothLanguages) {
  Start(kBoardStart);
  for (int language : {1, 2}) {
    const bool en = language == 2;
    const std::string tag = en ? "_en" : "_zh";
    std::string script;
    for (const TreePage &p : kTree) {
      script += std::string("tree \"") + (en ? p.en : p.zh) + "\"\nfits\nshot " + Shot(std::string("fit_") + p.shot + tag) +
                "\n";
    }
    // The dialogs the pages open: the user's parameters and rights, the
    // channel selector of "copy to" and the motion area.
    const std::string user = en ? "User" : "用户参数", rights = en ? "\"User rights\"" : "设置用户权限";
    const std::string select = en ? "\"Select channels\"" : "选择通道", area = en ? "\"Motion area\"" : "区域调整";
    script += "click-async 1038\nwindow " + user + "\nfits\nshot " + Shot("fit_user_param" + tag) +
              "\nclick-async 1047\nwindow " + rights + "\nfits\nshot " + Shot("fit_user_rights" + tag) +
              "\nclick 2\nwindow " + user + "\nclick 2\nwindow " + Caption(language) + "\n";
    script += std::string("tree \"") + (en ? "Record settings" : "录像设置") + "\"\nclick-async 1203\nwindow " + select +
              "\nfits\nshot " + Shot("fit_select_channels" + tag) + "\nclick 2\nwindow " + Caption(language) + "\n";
    script += std::string("tree \"") + (en ? "Motion detection" : "移动侦测") + "\"\nclick-async 1561\nwindow " + area +
              "\nfits\nshot " + Shot("fit_area" + tag) + "\nclick 2\nwindow " + Caption(language) + "\n";
    // The title bars' symbols come from the frames' own font.
    script += "font Marlett\nshot " + Shot(std::string("frame") + tag) + "\nclose\nwait-closed\n";
    const std::string out = Drive(script, language);
    EXPECT_NE(out.find("font Marlett Marlett\n"), std::string::npos) << out;
    size_t reports = 0;
    EXPECT_EQ(Overflows(out, &reports), "") << (en ? "English" : "Chinese");
    EXPECT_EQ(reports, std::size(kTree) + 4) << out;
  }
}

}  // namespace

namespace {

using namespace quvotest;

TEST_F(QuvoLayout, UserPageOffersModifyAndDeleteOnlyForASelectedUser) {
  Start(kBoardStart);
  const std::string out = Drive("tree 用户管理\nread-state 1039\nread-state 1040\nread-state 1038\n"
                                "select-row 1017 admin\nread-state 1039\nread-state 1040\n"
                                "shot " + Shot("users_selected_zh") + "\nclose\nwait-closed\n",
                                1);
  EXPECT_NE(out.find("state 1039 disabled 修改用户\nstate 1040 disabled 删除用户\nstate 1038 enabled 添加用户\n"
                     "state 1039 enabled 修改用户\nstate 1040 enabled 删除用户\n"),
            std::string::npos)
      << out;
}

// A drag is pressed in one cell, moved once to another (as a quick hand
// moves the mouse) and released there.
std::string Drag(int h0, int d0, int h1, int d1) {
  return "drag-grid 1286 24 7 " + std::to_string(h0) + " " + std::to_string(d0) + " " + std::to_string(h1) + " " +
         std::to_string(d1) + "\n";
}

TEST_F(QuvoLayout, ADragOverTheSchedulePaintsEveryCellItCrosses) {
  Start(kBoardStart);
  const std::string before = Param("record.conf");
  ASSERT_EQ(before.size(), sizeof(RECORD_SETUP));
  RECORD_SETUP old{};
  std::memcpy(&old, before.data(), sizeof old);
  // The factory schedule records all week: "不录像" (the first box) paints
  // over it; a row, a column and a slant.
  const std::string out = Drive("tree 录像设置\nclick 1018\n" + Drag(3, 2, 12, 2) + Drag(20, 0, 20, 6) + Drag(14, 4, 19, 6) +
                                    "shot " + Shot("record_dragged_zh") + "\nclick-async 1128\nbox 设置录像参数成功 1\n"
                                    "close\nwait-closed\n",
                                1);
  RECORD_SETUP now{};
  const std::string after = Param("record.conf");
  ASSERT_EQ(after.size(), sizeof now) << out;
  std::memcpy(&now, after.data(), sizeof now);
  std::set<std::pair<int, int>> painted;  // (hour, day) that changed
  for (int d = 0; d < SETUP_SCHEDULE_DAYS; d++)
    for (int h = 0; h < SETUP_SCHEDULE_HOURS; h++) {
      ASSERT_NE(old.RecBasic[0].Schedule[d][h], SCHEDULE_NONE) << "the factory schedule records every hour";
      if (now.RecBasic[0].Schedule[d][h] != old.RecBasic[0].Schedule[d][h]) {
        EXPECT_EQ(now.RecBasic[0].Schedule[d][h], SCHEDULE_NONE);
        painted.insert({h, d});
      }
    }
  std::set<std::pair<int, int>> row, column, slant;
  for (const auto &c : painted) {
    if (c.second == 2 && c.first >= 3 && c.first <= 12) row.insert(c);
    else if (c.first == 20) column.insert(c);
    else slant.insert(c);
  }
  EXPECT_EQ(row.size(), 10u) << "hours 3-12 of Tuesday";
  EXPECT_EQ(column.size(), 7u) << "hour 20 of every day";
  // The slant from (14, 4) to (19, 6): both ends, nothing outside the
  // rectangle they span, each cell beside the one before.
  EXPECT_TRUE(slant.count({14, 4}) && slant.count({19, 6}));
  EXPECT_GE(slant.size(), 6u);
  for (const auto &c : slant) {
    EXPECT_TRUE(c.first >= 14 && c.first <= 19 && c.second >= 4 && c.second <= 6) << c.first << " " << c.second;
    bool joined = c == std::make_pair(14, 4);
    for (const auto &o : slant) joined = joined || (std::abs(o.first - c.first) + std::abs(o.second - c.second) == 1);
    EXPECT_TRUE(joined) << c.first << " " << c.second;
  }
}

TEST_F(QuvoLayout, ChannelNameBoxTakesWhatTheFieldHoldsAndNoMore) {
  Start(kBoardStart);
  constexpr size_t kField = sizeof(CAMERA_SETUP::PTZName);
  // Twenty Chinese characters: two bytes each in the recorder's code page.
  const std::string chinese = "前门车库后院侧门楼道前门车库后院侧门楼道";
  const std::string out = Drive("tree 通道设置\nfocus 1011\ntype \"Front door\"\nread 1011\n"
                                "type \" and the yard\"\nread 1011\nshot " + Shot("channel_name_full_zh") + "\n"
                                "click-async 1128\nbox 设置通道参数成功 1\n"
                                "pick 1162 1\nfocus 1011\ntype " + chinese + "\nread 1011\n"
                                "click-async 1128\nbox 设置通道参数成功 1\nclose\nwait-closed\n",
                                1);
  EXPECT_NE(out.find("read 1011 Front door\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read 1011 Front door and t\n"), std::string::npos) << "sixteen bytes, typed\n" << out;
  EXPECT_NE(out.find("read 1011 " + chinese.substr(0, kField / 2 * 3) + "\n"), std::string::npos)
      << "eight characters of two bytes\n" << out;
  const std::string camera = Param("camera.conf");
  ASSERT_EQ(camera.size(), sizeof(CAMERA_SETUP) * SETUP_CHANNEL_ENTRIES);
  EXPECT_EQ(camera.substr(offsetof(CAMERA_SETUP, PTZName), kField), "Front door and t");
  EXPECT_EQ(camera.substr(sizeof(CAMERA_SETUP) + offsetof(CAMERA_SETUP, PTZName), kField),
            Gbk(chinese.substr(0, kField / 2 * 3)));
}

}  // namespace
