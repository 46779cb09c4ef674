// quvoConfig as a user meets it: windrive opens the export under Wine
// against a real recorder (vigil and vigilnet on loopback) through the
// client library, clicks, picks and types, and the recorder's parameter
// files are compared byte for byte. Screenshots of every dialog go to
// build/<preset>/screenshots/quvo/.
#include <thread>

#include "platform/language.h"

#include "tests/config/dialogs/quvo_fixture.h"

namespace {

using namespace quvotest;

// Two parties take turns here: the script in its own thread, and this thread, which changes the
// recorder while the dialog is open. A page that reads its section on first selection shows the
// new zone, while the page already read keeps its old interval until 1564 is clicked. The order of
// the "read" lines in the output is the evidence.
TEST_F(QuvoDialogs, FrameShowsThePageTreeAndReadsEachSectionOnItsFirstSelection) {
  Start(kBoardStart);
  // The two files form a handshake. The script creates "shown" after it has read the display page
  // and then waits for "go", which this thread writes after its changes. So the display page is
  // read before the change and the system page after it.
  const std::string go = root.dir + "/go";
  const std::string shown = root.dir + "/shown";
  const std::string script = Login() + Open() +
                             "window 录像机\n"
                             "caption\n"
                             "tree-dump\n"
                             "expect-drawn >1000+5 7 -7 27 录像机--显示设置\n"
                             "read 1532\n"
                             "shot " + Shot("frame_zh") + "\n"
                             "mark " + shown + "\n"
                             "await " + go + "\n"
                             // The system page reads its section now: the zone set meanwhile.
                             "tree 系统设置\n"
                             "expect-drawn >1000+5 7 -7 27 录像机--系统设置\n"
                             "read 1538\n"
                             "shot " + Shot("system_zh") + "\n"
                             // The display page is not read again until "恢复".
                             "tree 显示设置\n"
                             "read 1532\n"
                             "click 1564\n"
                             "read 1532\n"
                             "tree 系统配置\n"
                             "read 1152\n"
                             "tree 报警设置\n"
                             "expect-drawn >1000+5 7 -7 27 录像机--报警输入\n"
                             "tree 报警输入\n"
                             "expect-drawn >1000+5 7 -7 27 录像机--报警输入\n"
                             "close\n"
                             "wait-closed\n";
  // The script blocks at "await" until this thread writes "go", so Drive cannot be called
  // directly. The driver thread writes `out`, which may therefore be read only after join().
  std::string out;
  std::thread driver([&] { out = Drive(script); });
  // Meanwhile another client changes the recorder's zone and main interval.
  // (The driver waits for "go" whatever happens here.)
  const bool reached = WaitFor([&] { return std::filesystem::exists(shown); }, 60000);
  // An ASSERT here would leave the function with a joinable std::thread, whose destructor ends the
  // process, and with the script still waiting for "go". The failure is recorded and the fatal
  // check waits until after the join.
  EXPECT_TRUE(reached);
  std::string sys = Param("system.conf"), vga = Param("vga.conf");
  uint32_t interval = 0;
  // The sizes are checked before bytes are indexed. If either is wrong, the recorder is left
  // unchanged and interval stays 0; the zone and interval expected in the output then fail the
  // test.
  if (reached && sys.size() == sizeof(SYSTEM_SETUP) && vga.size() == sizeof(DISPLAY_SETUP)) {
    interval = U32(vga, 0);
    // Zone index 27 is GMT+09:00, one past the factory's 26. In vga, byte 0 is the low byte of the
    // 32-bit main interval; setting it alone gives exactly 4 because an index below 15 has zeros
    // in its upper bytes.
    sys[48] = 27;
    vga[0] = 4;
    SetSection(SETUP_ID_SYSTEM, sys);
    SetSection(SETUP_ID_DISPLAY, vga);
    // Waits until both parameter files hold the new values. Were "go" written earlier, the system
    // page could still read the old zone.
    EXPECT_TRUE(WaitFor([&] { return U32(Param("vga.conf"), 0) == 4 && Param("system.conf")[48] == 27; }, kBoardWaitMs));
  }
  std::ofstream(go) << "";
  driver.join();
  // The thread is joined and "go" is written, so a fatal check may now leave the function.
  ASSERT_TRUE(reached);
  // The interval indexes the list of 15 entries below, so it must be 0 to 14. Index 0 gives "read
  // 1532 1秒", for example.
  ASSERT_LT(interval, 15u);
  // The number after "tree" is the depth: 0 for a top entry, 1 for a page below it. The caption
  // and the whole tree are matched as one string, so an extra, missing or reordered entry fails.
  EXPECT_NE(out.find("caption 录像机\n"
                     "tree 0 系统配置\ntree 1 显示设置\ntree 1 网络配置\ntree 1 通道设置\ntree 1 系统设置\n"
                     "tree 0 录像配置\ntree 1 录像设置\n"
                     "tree 0 报警设置\ntree 1 报警输入\ntree 1 移动侦测\ntree 1 硬盘错误\ntree 1 密码错误\n"
                     "tree 1 视频丢失\ntree 1 视频遮挡\n"
                     "tree 0 用户管理\n"),
            std::string::npos)
      << out;
  // The intervals read as the recorder switches: index 4 is 5 seconds.
  const std::string first =
      "read 1532 " + std::to_string(std::vector<int>{1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 90}[interval]) +
      "秒\n";
  // One unbroken match fixes the order: the old interval, the zone set meanwhile, the old interval
  // again although the recorder already holds 4, then 5秒 after 1564 is clicked.
  EXPECT_NE(out.find(first + "read 1538 GMT+09:00\n" + first + "read 1532 5秒\nread 1152 "), std::string::npos) << out;
  EXPECT_NE(out.find("returned 0"), std::string::npos) << out;
}

// Builds the expected file from the one read before the save and changes only the bytes of the
// four picked fields. Comparing whole files then also catches a save that disturbs a neighbouring
// field.
TEST_F(QuvoDialogs, DisplayPageSendsExactlyTheFieldsTheUserChanged) {
  Start(kBoardStart);
  const std::string before = Param("vga.conf");
  ASSERT_EQ(before.size(), sizeof(DISPLAY_SETUP));
  // "pick" chooses by list index and "pick-text" by the text shown. The save is pressed with
  // "click-async" because a message box follows, which the next script line has to answer.
  const std::string out = Drive(Login() + Open() +
                                "window 录像机\n"
                                "pick 1532 4\n"
                                "pick 1533 13\n"
                                "pick-text 1534 是\n"
                                "pick-text 1152 1280x1024\n"
                                "shot " + Shot("display_zh") + "\n"
                                "click-async 1128\n"
                                "box 设置显示信息成功 1 " + Shot("display_saved_zh") + "\n"
                                "close\n"
                                "wait-closed\n");
  EXPECT_NE(out.find("box \"显示信息\" \"设置显示信息成功\""), std::string::npos) << out;
  std::string after;
  // The condition stores each read in `after`, so when the wait ends `after` is the very content
  // that differed from `before`.
  ASSERT_TRUE(WaitFor([&] { return (after = Param("vga.conf")) != before; }, kBoardWaitMs));
  std::string want = before;
  const uint32_t main = 4, spot = 13;
  // The two intervals are 32-bit indexes at offsets 0 and 4, equal to the picked list positions 4
  // and 13. The next two bytes hold the 是 choice as 1 and the resolution as index 9.
  memcpy(want.data(), &main, 4);
  memcpy(want.data() + 4, &spot, 4);
  want[8] = 1;
  want[9] = 9;  // 1280 x 1024
  EXPECT_EQ(after, want);  // bytes 10 and 11 as they were
}

// Changes seven controls in one save, then checks the result at three levels: the bytes in
// system.conf, the zone in the recorder's event text, and the recorder's running clock.
TEST_F(QuvoDialogs, SystemPageSendsItsFieldsAndTheClockAndTheZoneTakesEffect) {
  Start(kBoardStart);
  const std::string before = Param("system.conf");
  ASSERT_EQ(before.size(), sizeof(SYSTEM_SETUP));
  // The starting zone must be 26, or picking GMT+09:00, stored as 27, might change nothing and the
  // later zone checks would prove little.
  ASSERT_EQ(before[48], 26);  // factory zone GMT+08:00
  const std::string out = Drive(Login() + Open() +
                                "window 录像机\n"
                                "tree 系统设置\n"
                                "list 1545\n"
                                "pick-text 1536 月/日/年\n"
                                "pick-text 1538 GMT+09:00\n"
                                "pick-text 1542 美国\n"
                                "focus 1544\n"
                                "type 42\n"
                                "pick-text 1545 English\n"
                                "pick-text 1547 5分钟\n"
                                "click 1018\n"
                                "shot " + Shot("system_changed_zh") + "\n"
                                "click-async 1128\n"
                                "box 设置系统信息成功 1\n"
                                "close\n"
                                "wait-closed\n");
  // The recorder's languages, each named in itself.
  EXPECT_NE(out.find("item 1545 0 中文\nitem 1545 1 English\n"), std::string::npos) << out;
  std::string after;
  ASSERT_TRUE(WaitFor([&] { return (after = Param("system.conf")) != before; }, kBoardWaitMs));
  std::string want = before;
  // Each list stores the index of the picked text: 美国 is 2 at offset 12, 月/日/年 is 2 at offset 16,
  // and 5分钟 is 3 at offset 44. The language at offset 36 is the exception in form: it is compared
  // with the LANGUAGE_ENGLISH constant.
  const uint32_t daylight = 2, format = 2, english = LANGUAGE_ENGLISH, lock = 3;
  memcpy(want.data() + 12, &daylight, 4);
  memcpy(want.data() + 16, &format, 4);
  memcpy(want.data() + 36, &english, 4);
  memcpy(want.data() + 44, &lock, 4);
  want[48] = 27;
  // Byte 49 goes with check box 1018, the one changed control not accounted for by the other
  // offsets. The box starts unchecked, so the click checks it, and the checked state is stored as
  // 0.
  want[49] = 0;
  want[51] = 42;
  // Both sides are compared with the same `before` first; the full comparison after it also covers
  // bytes that no control on the page touches.
  EXPECT_EQ(Changed(before, after), Changed(before, want));
  EXPECT_EQ(after, want);
  // The recorder runs in the new zone, and its clock is this computer's.
  std::string reply;
  // The zone is looked for in the event text as " +0900 ". On failure only the last 400 characters
  // are printed; the size test keeps the unsigned subtraction from wrapping when the reply is
  // shorter.
  EXPECT_TRUE(WaitFor([&] { return Console_Send("events", reply) == 1 && reply.find(" +0900 ") != std::string::npos; },
                      kBoardWaitMs))
      << reply.substr(reply.size() > 400 ? reply.size() - 400 : 0);
  // The reply is read as seconds since the epoch and may differ from this computer's time by less
  // than 60. A reply that is not a number parses as 0 and so never passes.
  EXPECT_TRUE(WaitFor(
      [&] { return Console_Send("clock", reply) == 1 && std::llabs(std::atoll(reply.c_str()) - (long long)time(nullptr)) < 60; },
      kBoardWaitMs))
      << reply;
}

// Both pages are tried without a login. The display page fails to load when the dialog opens, the
// system page when it is selected, which is why that selection is asynchronous: a box has to be
// answered before it ends.
TEST_F(QuvoDialogs, SaveIsRefusedUntilTheSectionLoaded) {
  Start(kBoardStart);
  const std::string before = Param("vga.conf");
  // No login: the load fails; the save is refused with the load's message
  // (nothing is sent), not attempted.
  const std::string out = Drive("login none\n" + Open() +
                                "box 获取显示信息失败 1 " + Shot("load_failed_zh") + "\n"
                                "window 录像机\n"
                                "click-async 1128\n"
                                "box 获取显示信息失败 1\n"
                                "no-box\n"
                                "tree-async 系统设置\n"
                                "box 获取系统信息失败 1\n"
                                "list 1545\n"
                                "click-async 1128\n"
                                "box 获取系统信息失败 1\n"
                                "close\n"
                                "wait-closed\n");
  // This is the message of a save that was tried and failed. Its absence, together with "no-box"
  // in the script, separates a refused save from a failed one.
  EXPECT_EQ(out.find("设置显示信息失败"), std::string::npos) << out;
  EXPECT_EQ(out.find("item 1545"), std::string::npos) << out;  // no device information, no languages
  EXPECT_EQ(Param("vga.conf"), before);
}

// A user without the remote set-up right: the recorder refuses the first
// page's read at once; the dialogs say the user may not read or change the
// settings and return without showing a page of values never read.
TEST_F(QuvoDialogs, AUserWithoutTheSetupRightIsToldSoAndShownNoPage) {
  Start(kBoardStart);
  // The record must be valid, since a disabled one counts as no such user and the login itself
  // would fail. RemoteAccess.Setup is not among these lines, so the test relies on User[2] having
  // no set-up right from the start. SetLines gives an empty string on success.
  ASSERT_EQ(SetLines(SETUP_ID_USER, "User[2].ValidUser = 1\nUser[2].UserName = \"viewer\"\n"
                                    "User[2].Password = \"3333\"\nUser[2].RemoteAccess.Channel = 1\n"),
            "");
  const std::string viewer = "login 127.0.0.1 " + std::to_string(port) + " viewer 3333\n";
  const struct {
    bool english;
    const char *text, *shot;
  } cases[] = {
      {false, "该用户没有远程系统设置的权限，不能读取或修改DVR的设置。", "no_setup_right_zh"},
      {true, "This user may not read or change the recorder's settings (no remote system setup right).",
       "no_setup_right_en"},
  };
  // Runs the same refusal once in each language. The checks in the loop are not fatal, so a
  // failure in one language neither skips the other nor the reset after the loop.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shot);
    DialogsInEnglish(c.english);
    // The box comes while the dialog is being made; after it the dialog
    // has returned: no page was shown (wait-closed fails while one is).
    const std::string out = Drive(viewer + Open("录像机", c.english ? 2 : 1) + "box \"" + c.text + "\" 1 " +
                                  Shot(c.shot) + "\nwait-closed\nno-box\n");
    // The driver prints a box as its title and its text, each in quotes. The pattern starts at the
    // title's closing quote, so it matches the exact text under whatever title the box has.
    EXPECT_NE(out.find(std::string("\" \"") + c.text + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("returned 0"), std::string::npos) << out;
  }
  // Undoes the switch made by the last case, which is the English one.
  DialogsInEnglish(false);
}

// Takes the number box through four inputs: a letter after digits, a letter over the loaded
// number, an empty box at save, and a number too large for its one-byte field.
TEST_F(QuvoDialogs, DeviceNumberBoxRefusesTypedLettersAndKeepsLoadedTexts) {
  Start(kBoardStart);
  const std::string before = Param("system.conf");
  // Focusing the box and typing replaces its text, which is why a single backspace is enough to
  // empty it. In "12a" the digits are accepted and the letter is refused, leaving 12.
  const std::string out = Drive(Login() + Open() +
                                "window 录像机\n"
                                "tree 系统设置\n"
                                "focus 1544\n"
                                "type 12a\n"
                                "expect 1544 12\n"
                                "read-focus\n"
                                // Restored from the recorder: the loaded number is what a
                                // refused letter brings back.
                                "click 1564\n"
                                "focus 1544\n"
                                "type x\n"
                                "read 1544\n"
                                // An empty box at save: the framework's integer message; the
                                // number stays and the save goes on.
                                "focus 1544\n"
                                "type \"\b\"\n"
                                "expect 1544 \"\"\n"
                                "click-async 1128\n"
                                "box \"Enter an integer.\" 1 " + Shot("enter_integer") + "\n"
                                "box 设置系统信息成功 1\n"
                                // Above 255: stored and shown as 255.
                                "focus 1544\n"
                                "type 300\n"
                                "click-async 1128\n"
                                "box 设置系统信息成功 1\n"
                                "read 1544\n"
                                "close\n"
                                "wait-closed\n");
  // The cast matters because char may be signed: a stored 200 would otherwise be printed as -56
  // and never match the text in the box.
  const std::string loaded = std::to_string((unsigned char)before[51]);
  // After the refused letter the whole text "12" is selected, from position 0 to 2.
  EXPECT_NE(out.find("focus 1544 sel 0 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read 1544 " + loaded + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read 1544 255\n"), std::string::npos) << out;
  // Two saves were made. The first, with the box empty, kept the loaded number, so waiting for 255
  // waits for the second, where 300 was typed.
  ASSERT_TRUE(WaitFor([&] { return (unsigned char)Param("system.conf")[51] == 255; }, kBoardWaitMs));
  std::string want = before;
  want[51] = (char)255;
  // Apart from the device number, neither save may have altered a byte.
  EXPECT_EQ(Param("system.conf"), want);
}

// The effect of a key depends on the control that has the focus: in a list it ends the page, on a
// push button it presses the button, and in the tree it ends the whole frame. The script sends no
// "close", so "wait-closed" succeeds only through the last Escape.
TEST_F(QuvoDialogs, EnterAndEscapeEndThePageOrPressTheFocusedButton) {
  Start(kBoardStart);
  const std::string out = Drive(Login() + Open() +
                                "window 录像机\n"
                                // Enter in a list of the display page ends (hides) the page;
                                // it is shown again when selected again, without a reload.
                                "focus-ctl 1532\n"
                                "key enter\n"
                                "expect-gone 1532\n"
                                "tree 系统设置\n"
                                "focus-ctl 1536\n"
                                "key escape\n"
                                "expect-gone 1536\n"
                                "tree 显示设置\n"
                                "read 1532\n"
                                // Enter on a focused push button presses it.
                                "focus-ctl 1128\n"
                                "key enter\n"
                                "box 设置显示信息成功 1\n"
                                // Escape in the tree ends the frame.
                                "focus-ctl 1000\n"
                                "key escape\n"
                                "wait-closed\n");
  EXPECT_NE(out.find("returned 0"), std::string::npos) << out;
}

// Uses a deliberately incomplete file, so each dialog shows translated and built-in texts side by
// side. The probe dialog then covers lists, columns and tabs, the choice of language 0, and a
// missing file.
TEST_F(QuvoDialogs, LanguageFileTranslatesTheDialogsAndLeavesTheRestChinese) {
  Start(kBoardStart);
  const std::string file = wine.SystemDir() + "/lirvConfig2.txt";
  std::filesystem::remove(file);
  // Keys in a dialog's section are control ids, with 0 for the window title; StringTable maps a
  // Chinese text to its translation. "\\n" puts a backslash and an n into the file, separating
  // entries. The part before the first separator is not an entry: it is empty for 3001 and
  // "titles" for 3002. The file is written in GBK.
  std::ofstream(file, std::ios::binary) << Gbk(
      "// a partial translation\r\n"
      "[DlgConfigMain]\r\n"
      "1=Exit\r\n"
      "[DlgShowInfo]\r\n"
      "1600=Main monitor switching\r\n"
      "[DlgProbe]\r\n"
      "0=Probe\r\n"
      "3001=\\nFirst\\n\\nThird\r\n"
      "3002=titles\\nName\\nSize\r\n"
      "3003=tabs\\nSystem log\r\n"
      "3005=Translated\r\n"
      "[StringTable]\r\n"
      "系统配置=System\r\n"
      "显示设置=Display\r\n"
      "否=No\r\n"
      "%s--%s=%s - %s\r\n");
  // The drawn heading " - Display" comes from the translated pattern "%s - %s" with an empty first
  // part, so the pattern and the page name are both taken from the file.
  const std::string english = Drive(Login() + Open("-", 2) +
                                    "window \"\"\n"
                                    "tree-dump\n"
                                    "read 1600\n"
                                    "read 1601\n"
                                    "list 1532\n"
                                    "list 1534\n"
                                    "read 1\n"
                                    "expect-drawn >1000+5 7 -7 27 \" - Display\"\n"
                                    "shot " + Shot("frame_en") + "\n"
                                    "close\n"
                                    "wait-closed\n");
  // 网络配置 has no entry in the file and stays Chinese between translated neighbours, as does the
  // label 1601 below.
  EXPECT_NE(english.find("tree 0 System\ntree 1 Display\ntree 1 网络配置\n"), std::string::npos) << english;
  EXPECT_NE(english.find("read 1600 Main monitor switching\nread 1601 SPOT切换间隔\n"), std::string::npos) << english;
  // The settings' choices are the recorder's own words in English.
  EXPECT_NE(english.find("item 1532 0 1 s\nitem 1532 1 2 s\nitem 1532 2 3 s\n"), std::string::npos) << english;
  // The file translates 否 but has no entry for 是, so "Yes" cannot have come from it.
  EXPECT_NE(english.find("item 1534 0 No\nitem 1534 1 Yes\n"), std::string::npos) << english;
  EXPECT_NE(english.find("read 1 Exit\n"), std::string::npos) << english;

  const std::string probe = Drive("open-test " + kQuvoTest + " QuvoTest_LanguageProbe 2\n"
                                  "window Probe\n"
                                  "list 3001\n"
                                  "list-view 3002\n"
                                  "tabs 3003\n"
                                  "read 3004\n"
                                  "read 3005\n"
                                  "shot " + Shot("language_probe_en") + "\n"
                                  "click 1\n"
                                  "wait-closed\n");
  // The entries of 3001 are "First", an empty one and "Third": the empty one keeps the built-in 乙
  // in its place. A list that ends early does the same, so 3002 keeps 时间 as its third column and
  // 3003 keeps 事件日志 as its second tab.
  EXPECT_NE(probe.find("item 3001 0 First\nitem 3001 1 乙\nitem 3001 2 Third\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("column 3002 0 Name\ncolumn 3002 1 Size\ncolumn 3002 2 时间\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("tab 3003 0 System log\ntab 3003 1 事件日志\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("read 3004 未翻译的文字\nread 3005 Translated\n"), std::string::npos) << probe;
  // Clicking control 1 gives "returned 1". "language" is the one in effect, which matters below,
  // where 0 is passed and 1 or 2 comes back.
  EXPECT_NE(probe.find("returned 1 select 1 language 2"), std::string::npos) << probe;

  // Language 0 follows the system's language: Chinese (2052) keeps the
  // built-in texts, another takes the file.
  const std::string zh = Drive("open-test " + kQuvoTest + " QuvoTest_LanguageProbe 0\nwindow 语言测试\nclick 1\nwait-closed\n",
                               {"LC_ALL=zh_CN.UTF-8"});
  EXPECT_NE(zh.find("returned 1 select 1 language 1"), std::string::npos) << zh;
  const std::string en = Drive("open-test " + kQuvoTest + " QuvoTest_LanguageProbe 0\nwindow Probe\nclick 1\nwait-closed\n",
                               {"LC_ALL=en_US.UTF-8"});
  EXPECT_NE(en.find("returned 1 select 1 language 2"), std::string::npos) << en;

  // Without the file: Chinese, and no file is made.
  std::filesystem::remove(file);
  // Language 2 is requested again, yet the Chinese title and text appear. "select" is now 0, where
  // the runs with the file present gave 1.
  const std::string none = Drive("open-test " + kQuvoTest + " QuvoTest_LanguageProbe 2\nwindow 语言测试\nread 3005\nclick 1\nwait-closed\n");
  EXPECT_NE(none.find("read 3005 翻译的文字\n"), std::string::npos) << none;
  EXPECT_NE(none.find("returned 1 select 0 language 2"), std::string::npos) << none;
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The probe takes a channel count and a mask of preset channels. Box 1018 is "all", and channel n
// has box 1019 + n. Mask 8 is bit 3, so box 1022 starts checked and disabled; with 16 channels,
// box 1035 (channel 16) is disabled and stays unchecked even when "all" is clicked.
TEST_F(QuvoDialogs, ChannelSelectorGivesTheMaskOfTheCheckedBoxes) {
  const std::string out = Drive("open-test " + kQuvoTest + " QuvoTest_SelectChannels \"16 8\"\n"
                                "window 选择通道\n"
                                "read-state 1035\n"
                                "read-state 1022\n"
                                "click 1018\n"
                                "read-state 1019\n"
                                "read-state 1034\n"
                                "read-state 1035\n"
                                "click 1024\n"
                                "read-state 1018\n"
                                "shot " + Shot("select_channels_zh") + "\n"
                                "click 1\n"
                                "wait-closed\n");
  EXPECT_NE(out.find("state 1035 disabled unchecked\nstate 1022 disabled checked\n"
                     "state 1019 enabled checked\nstate 1034 enabled checked\nstate 1035 disabled unchecked\n"
                     "state 1018 enabled unchecked\n"),
            std::string::npos)
      << out;
  // "All" sets bits 0 to 15, or 0xffff. Clicking 1024 clears channel 5, and 0xffff without 0x20 is
  // 0xffdf. The preset channel 3 remains in the result.
  EXPECT_NE(out.find("returned 1 IDOK mask 0xffdf"), std::string::npos) << out;  // 0-15 but 5
  // Seventeen records: "all" checks only when boxes 0-15 are.
  const std::string all = Drive("open-test " + kQuvoTest + " QuvoTest_SelectChannels \"17 0x10000\"\n"
                                "window 选择通道\n"
                                "read-state 1035\n"
                                "click 1019\n"
                                "read-state 1018\n"
                                "click 1018\n"
                                "read-state 1018\n"
                                "click 2\n"
                                "wait-closed\n");
  // Mask 0x10000 is bit 16, so box 1035 is checked and locked from the start. Checking only box
  // 1019 leaves "all" unchecked.
  EXPECT_NE(all.find("state 1035 disabled checked\nstate 1018 enabled unchecked\nstate 1018 enabled checked\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("returned 2 IDCANCEL"), std::string::npos) << all;
}

// The arguments are the columns, the rows and the marked cells as column,row in record order. With
// 22 columns, record column = 21 - screen column, so the click at screen 5,14 marks 16,14.
TEST_F(QuvoDialogs, AreaGridShowsColumnsMirroredAndFifteenRowsOnNtsc) {
  // Record column 0 row 0 marked shows at the right; a click on screen
  // column 0 toggles record column 21; a click on the border does nothing.
  const std::string out = Drive("open-test " + kQuvoTest + " QuvoTest_SetArea \"22 15 0,0 3,14\"\n"
                                "window 区域调整\n"
                                "size 1286\n"
                                "click-grid 1286 22 15 0 0\n"
                                "click-grid 1286 22 15 5 14\n"
                                "click-grid 1286 22 15 18 14\n"
                                "click-cell 1286 0 40\n"
                                "shot " + Shot("area_ntsc") + "\n"
                                "click 1\n"
                                "wait-closed\n");
  // Screen column 18 is record column 3: its cell of row 14 went off.
  EXPECT_NE(out.find("returned 1 IDOK 0,0 16,14 21,0\n"), std::string::npos) << out;
  // The click at screen 3,3 would mark record cell 18,3. Cancel must discard it, so only the
  // original 1,1 comes back.
  const std::string cancel = Drive("open-test " + kQuvoTest + " QuvoTest_SetArea \"22 18 1,1\"\n"
                                   "window 区域调整\n"
                                   "click-grid 1286 22 18 3 3\n"
                                   "shot " + Shot("area_pal") + "\n"
                                   "click 2\n"
                                   "wait-closed\n");
  EXPECT_NE(cancel.find("returned 2 IDCANCEL 1,1\n"), std::string::npos) << cancel;
}

}  // namespace

namespace {

using namespace quvotest;

// The English language file that comes with the dialogs: every built page,
// box and dialog in English (screenshots), nothing left in Chinese there.
TEST_F(QuvoDialogs, ShippedEnglishFileTranslatesTheBuiltPagesAndDialogs) {
  Start(kBoardStart);
  const std::string file = wine.SystemDir() + "/lirvConfig2.txt";
  // Overwrites whatever language file an earlier run may have left, so the texts checked are those
  // of the shipped file.
  std::filesystem::copy_file(kBin + "/lirvConfig2.txt", file, std::filesystem::copy_options::overwrite_existing);
  const std::string out = Drive(Login() + Open("DVR", 2) +
                                "window DVR\n"
                                "tree-dump\n"
                                "read 1600\nread 1534\nread 1128\n"
                                "expect-drawn >1000+5 7 -7 27 \"DVR--Display\"\n"
                                "shot " + Shot("display_en") + "\n"
                                "tree \"System settings\"\n"
                                "read 1610\nread 1536\nread 1542\nread 1545\nread 1018\n"
                                "shot " + Shot("system_en") + "\n"
                                "click-async 1128\n"
                                "box \"The system settings were saved successfully.\" 1 " + Shot("system_saved_en") + "\n"
                                "close\n"
                                "wait-closed\n");
  // The same tree as in the Chinese frame test, now with each listed entry translated.
  EXPECT_NE(out.find("tree 0 System\ntree 1 Display\ntree 1 Network\ntree 1 Channels\ntree 1 System settings\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("read 1600 Main monitor switching\nread 1534 No\nread 1128 Save\n"), std::string::npos) << out;
  // The choices in the recorder's English; a language is named in itself.
  EXPECT_NE(out.find("read 1610 Date format\nread 1536 Y/M/D\nread 1542 Off\n"
                     "read 1545 中文\nread 1018 unchecked\n"),
            std::string::npos)
      << out;
  // "lang=2" selects the translated texts in the probe. The English title is checked by the
  // "window" line, which has to find the dialog under that name.
  const std::string sel = Drive("open-test " + kQuvoTest + " QuvoTest_SelectChannels \"lang=2 17 1\"\n"
                                "window \"Select channels\"\n"
                                "shot " + Shot("select_channels_en") + "\n"
                                "click 2\nwait-closed\n");
  const std::string area = Drive("open-test " + kQuvoTest + " QuvoTest_SetArea \"lang=2 22 18 0,0 21,17\"\n"
                                 "window \"Motion area\"\n"
                                 "shot " + Shot("area_en") + "\n"
                                 "click 2\nwait-closed\n");
  // Removed once the last dialog that needs it has closed and before the checks, so a failed check
  // cannot leave it in the system directory for dialogs opened later.
  std::filesystem::remove(file);
  EXPECT_NE(sel.find("returned 2"), std::string::npos) << sel;
  EXPECT_NE(area.find("returned 2"), std::string::npos) << area;
}

}  // namespace
