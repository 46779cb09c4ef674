// TamoClient as a person meets it: windrive hosts the control as a web page
// does (the page address decides the login), against a real recorder
// (vigil and vigilnet on loopback), and drives it: login, the live grid of
// 16 channels (pictures compared against the recorder's own cameras),
// splits with paging, drag-swap, zoom, full screen, the context menu, the
// pan-tilt pad and presets on the recorder's PTZ line, talk on its audio
// output, snapshots and local recordings on the computer side, the local
// settings file and the configuration dialogs. Registration is checked in
// the prefix's registry. Screenshots go to build/<preset>/screenshots/tamo/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "tests/support/play_fixture.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"
#include "tests/support/wine_session.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = TestBinDir();
const std::string kTamo = kBin + "/TamoClient.dll.so";
constexpr time_t kBoardStart = 1710489600;  // 2024-03-15 08:00:00 UTC
constexpr const char *kClsid = "{6E3A5C10-4F2B-4D7E-9A31-7C52B8E0D404}";
constexpr const char *kLibid = "{6E3A5C10-4F2B-4D7E-9A31-7C52B8E0D401}";
constexpr int kFirstPane = 224;
// The live grid's panes, and the controls of the main panel's column of
// buttons and its top row.
const std::string kAllPanes = "224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239";
const std::string kColumnControls =
    "210 304 313 269 258 259 260 261 270 277 268 267 262 263 264 265 266 271 282 272 273 283 275 274 284 276 317 318";

std::string ShotDir() {
  const std::string d = kBin + "/../screenshots/tamo";
  fs::create_directories(d);
  return d;
}
std::string Shot(const std::string &name) { return ShotDir() + "/" + name + ".png"; }

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

size_t Differing(const Picture &a, const Picture &b) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
    if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) + std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 30)
      n++;
  return n;
}

// White pixels of a pane's top-left corner, where the channel title is drawn.
size_t TitleInk(const Picture &p) {
  size_t n = 0;
  for (uint32_t y = 0; y < 24 && y < p.height; y++)
    for (uint32_t x = 0; x < 120 && x < p.width; x++) {
      const Rgb c = p.At(x, y);
      if (c.r > 240 && c.g > 240 && c.b > 240) n++;
    }
  return n;
}

// A login dialog lies over the middle of the host window, its light face
// unhidden by the main panel's blue and the panes' black.
bool LoginDialogShows(const std::string &png) {
  Picture p;
  if (!ReadPng(png, &p) || p.width < 200 || p.height < 120) return false;
  size_t light = 0, all = 0;
  for (uint32_t y = p.height / 2 - 60; y < p.height / 2 + 60; y++)
    for (uint32_t x = p.width / 2 - 100; x < p.width / 2 + 100; x++, all++) {
      const Rgb c = p.At(x, y);
      if (c.r > 200 && c.g > 200 && c.b > 200) light++;
    }
  return light * 2 > all;
}

// What of the host's window is not drawn yet, in percent: the light grey
// of a dialog's face or of the grid's bare background anywhere, and black
// where the column of buttons stands (its right eighth, above the bottom).
struct Undrawn {
  int face = 100, column = 100;
};
Undrawn UndrawnOf(const std::string &png) {
  Picture p;
  if (!ReadPng(png, &p) || p.width < 8 || p.height < 10) return {};
  size_t face = 0, black = 0, column = 0;
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++) {
      const Rgb c = p.At(x, y);
      const int lo = std::min({c.r, c.g, c.b}), hi = std::max({c.r, c.g, c.b});
      if (lo >= 236 && hi <= 250 && hi - lo <= 4) face++;
      if (x < p.width * 7 / 8 || y >= p.height * 9 / 10) continue;
      column++;
      if (hi <= 24) black++;
    }
  return Undrawn{(int)(face * 100 / ((size_t)p.width * p.height)), (int)(black * 100 / column)};
}

// A way to resize the host's window: a step that does it (and prints
// "frame W H") and the tag of its pane shots and screenshot.
struct Resize {
  std::string step;
  std::string tag;
};

class TamoControl : public RecorderPair {
 protected:
  void SetUp() override {
    port_block = true;  // talk on the command port + 1, as the Net section will say
    RecorderPair::SetUp();
    ASSERT_TRUE(wine.ready) << ReadFileBytes(wine.prefix + ".make.out");
    drive_c = wine.prefix + "/drive_c";
  }
  // Runs wine64 with arguments in the prefix; its exit status, output in out
  // (with Wine's own error lines, which say why a program failed to run).
  int Wine(const std::vector<std::string> &args, std::string *out) {
    std::vector<std::string> argv = {"env", "WINEPREFIX=" + wine.prefix, "WINEDEBUG=-all,err+all",
                                     "DISPLAY=:" + std::to_string(wine.display), "timeout", "60", WineSession::kWine};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = root.dir + "/wine" + std::to_string(++wineRuns) + ".out";
    const int rc = RunProgram(argv, path);
    *out = ReadFileBytes(path);
    out->erase(std::remove(out->begin(), out->end(), '\r'), out->end());  // Windows line ends
    return rc;
  }
  std::string WinPath(const std::string &unixPath) {
    std::string p = "Z:" + unixPath;
    for (char &c : p) c = c == '/' ? '\\' : c;
    return p;
  }
  void Register() {
    std::string out;
    ASSERT_EQ(Wine({"regsvr32", WinPath(kTamo)}, &out), 0) << out;
  }
  std::string Drive(const std::string &script, const std::vector<std::string> &env = {}) {
    std::string out;
    const int rc = wine.Drive(script, root.dir, out, env);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }
  std::string Vigilcli(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"env", std::string("VIGIL_PASSWORD=") + kPairPassword, kBin + "/vigilcli",
                                     "--host", "127.0.0.1", "--port", std::to_string(port), "--user", kPairAdmin};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = root.dir + "/cli" + std::to_string(++wineRuns) + ".out";
    EXPECT_EQ(RunProgram(argv, path), 0) << ReadFileBytes(path);
    return ReadFileBytes(path);
  }
  std::string Board(const std::string &command) {
    std::string reply;
    EXPECT_EQ(Console_Send(command, reply), 1) << reply;
    return reply;
  }
  // The Net section names the daemon's talk port. The daemon restarts its
  // modules on a new network setting, which may end vigilcli's connection
  // before its check read: the restart itself is what is awaited.
  void TalkOnPort(int talkPort) {
    const std::string file = root.dir + "/net.txt";
    std::ofstream(file) << "RemoteAudioPort = " << talkPort << "\n";
    const size_t before = Count(net.Output(), "netsys listening");
    const std::vector<std::string> argv = {"env", std::string("VIGIL_PASSWORD=") + kPairPassword,
                                           kBin + "/vigilcli", "--host", "127.0.0.1", "--port", std::to_string(port),
                                           "--user", kPairAdmin, "set", "4", file};
    (void)RunProgram(argv, root.dir + "/net-set.out");
    ASSERT_TRUE(WaitFor([&] { return Count(net.Output(), "netsys listening") > before; }, kWaitContentMs))
        << ReadFileBytes(root.dir + "/net-set.out") << net.Output();
  }
  // The configuration dialogs' English texts, where they look for them.
  void EnglishConfigDialogs() {
    fs::copy_file(kBin + "/lirvConfig2.txt", wine.SystemDir() + "/lirvConfig2.txt",
                  fs::copy_options::overwrite_existing);
  }
  std::string Login(const std::string &port_text) const {
    return "focus 209\ntype " + port_text + "\nfocus 207\ntype " + kPairPassword + "\nclick 1\n";
  }
  std::string SettingsFile() const { return wine.SystemDir() + "/tamoquvo.cfg"; }

  // One driven session that resizes the host's window in each way given,
  // right after every pane shows its picture. After each resize, once the
  // window has drawn what the resize asked of it (no wait for the client
  // library's next picture): every pane shows its picture, kept as a pane
  // shot under the resize's tag; every control of the column shows its own
  // picture; and the pictures move on in the panes as they stand. Then:
  // each shot is its camera's picture, and the grid's right edge follows
  // the frame's width. The screenshots go to screenshots/tamo/resized_TAG.
  void ResizeEachWay(const std::vector<Resize> &resizes);

  WineSession wine;
  std::string drive_c;
  int wineRuns = 0;
};

TEST_F(TamoControl, RegistrationWritesClassesTypeLibraryAndCategoriesAndEachFailureHasItsResult) {
  std::string out;
  // Registered first, as the prefix may not have the module yet (its type
  // library cannot be unregistered before it was registered).
  ASSERT_EQ(Wine({"regsvr32", WinPath(kTamo)}, &out), 0) << out;
  ASSERT_EQ(Wine({"regsvr32", "/u", WinPath(kTamo)}, &out), 0) << out;
  ASSERT_EQ(Wine({"reg", "query", std::string("HKCR\\CLSID\\") + kClsid}, &out), 1) << out;
  ASSERT_EQ(Wine({"regsvr32", WinPath(kTamo)}, &out), 0) << out;
  ASSERT_EQ(Wine({"reg", "query", std::string("HKCR\\CLSID\\") + kClsid, "/s"}, &out), 0) << out;
  EXPECT_NE(out.find("TamoClient Control"), std::string::npos) << out;
  EXPECT_NE(out.find("ThreadingModel    REG_SZ    Apartment"), std::string::npos) << out;
  EXPECT_NE(out.find("TamoClient.dll.so"), std::string::npos) << out;
  EXPECT_NE(out.find("MiscStatus\\1\n    (Default)    REG_SZ    131473"), std::string::npos) << out;  // 0x20191
  EXPECT_NE(out.find(std::string("TypeLib\n    (Default)    REG_SZ    ") + kLibid), std::string::npos) << out;
  EXPECT_NE(out.find("Version\n    (Default)    REG_SZ    1.0"), std::string::npos) << out;
  // Safe for initialising and for scripting.
  EXPECT_NE(out.find("Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"), std::string::npos) << out;
  EXPECT_NE(out.find("Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"), std::string::npos) << out;
  ASSERT_EQ(Wine({"reg", "query", "HKCR\\TAMOCLIENT.TamoClientCtrl.1\\CLSID"}, &out), 0) << out;
  EXPECT_NE(out.find(kClsid), std::string::npos) << out;
  ASSERT_EQ(Wine({"reg", "query", "HKCR\\TAMOCLIENT.TamoClientPropPage.1"}, &out), 0) << out;
  EXPECT_NE(out.find("TamoClient Property Page"), std::string::npos) << out;
  ASSERT_EQ(Wine({"reg", "query", std::string("HKCR\\TypeLib\\") + kLibid + "\\1.0", "/s"}, &out), 0) << out;
  EXPECT_NE(out.find("TamoClient ActiveX Control module"), std::string::npos) << out;
  EXPECT_NE(out.find("win64"), std::string::npos) << out;
  ASSERT_EQ(Wine({"reg", "query", "HKCR\\Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"}, &out), 0);
  EXPECT_NE(out.find("Controls safely initializable from persistent data!"), std::string::npos) << out;
  ASSERT_EQ(Wine({"reg", "query", "HKCR\\Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"}, &out), 0);
  EXPECT_NE(out.find("Controls safely  scriptable!"), std::string::npos) << out;

  // Each step's failure, injected, gives its result.
  const std::string dll = kTamo;
  const std::string faults = Drive(
      "setenv VIGIL_TAMO_FAULT typelib\nregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT class\nregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT category-init:0x80070005\nregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT implement-init:0x8000FFFF\nregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT category-script:0x80004005\nregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT implement-script:0x80070057\nregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT typelib\nunregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT class\nunregister " + dll + "\n"
      "setenv VIGIL_TAMO_FAULT -\nregister " + dll + "\n");
  EXPECT_EQ(faults,
            "register 0x80040200\nregister 0x80040201\nregister 0x80070005\nregister 0x8000ffff\n"
            "register 0x80004005\nregister 0x80070057\nunregister 0x80040200\nunregister 0x80040201\n"
            "register 0x00000000\n");

  // Unregistering leaves nothing of the classes and the type library.
  ASSERT_EQ(Wine({"regsvr32", "/u", WinPath(kTamo)}, &out), 0) << out;
  EXPECT_EQ(Wine({"reg", "query", std::string("HKCR\\CLSID\\") + kClsid}, &out), 1) << out;
  EXPECT_EQ(Wine({"reg", "query", "HKCR\\TAMOCLIENT.TamoClientCtrl.1"}, &out), 1) << out;
  EXPECT_EQ(Wine({"reg", "query", "HKCR\\TAMOCLIENT.TamoClientPropPage.1"}, &out), 1) << out;
  EXPECT_EQ(Wine({"reg", "query", std::string("HKCR\\TypeLib\\") + kLibid}, &out), 1) << out;
  Register();
}

// One driven session of a page the recorder served covers the live side.
TEST_F(TamoControl, WebPageLogsInShowsSixteenChannelsAndDrivesTheLiveSide) {
  Start(kBoardStart);
  if (HasFatalFailure()) return;
  Register();
  TalkOnPort(port + 1);  // talk on the command port + 1 of the port block
  if (HasFatalFailure()) return;
  EnglishConfigDialogs();
  Vigilcli({"camera", "1", "3", "1", "2400"});  // channel 1: a Pelco-D camera at address 1
  // The folders of the local settings, one with a trailing separator.
  fs::create_directories(drive_c + "/tamorec");
  fs::create_directories(drive_c + "/tamosnap");
  for (const auto &e : fs::directory_iterator(drive_c + "/tamorec")) fs::remove(e.path());
  for (const auto &e : fs::directory_iterator(drive_c + "/tamosnap")) fs::remove(e.path());
  {
    std::string cfg(2608, '\0');
    const uint8_t info[8] = {0, 0, 0, 0, 0, 4, 6, 1};
    memcpy(cfg.data(), info, sizeof info);
    memcpy(cfg.data() + 40, "c:/tamorec", 10);
    memcpy(cfg.data() + 300, "c:/tamosnap/", 12);
    std::ofstream(SettingsFile(), std::ios::binary) << cfg;
  }
  const std::string dir = root.dir, shots1 = dir + "/shots1", shots2 = dir + "/shots2", shots3 = dir + "/shots3";
  for (const std::string &d : {shots1, shots2, shots3}) fs::create_directories(d);
  const std::string all = "224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239";
  const std::string wav = root.Path("/board/audio_out_0.wav");
  const std::string script =
      // The page's host with a port and a path: the web login, pre-filled.
      "open-control http://127.0.0.1:8080/live/index.htm\n"
      "expect 209 40001\nread 206\nread 207\nchecked 304\n"
      "shot " + Shot("login_web") + "\n"
      // No password; then a port whose + 2 would wrap.
      "click-async 1\nbox \"Password is empty\" 1\n"
      "focus 207\ntype " + kPairPassword + "\nfocus 209\ntype 65534\n"
      "click-async 1\nbox \"The port must be 0 to 65533\" 1\n" +
      Login(std::to_string(port - 2)) +
      // The window as the login's OK left it, before the streams' pictures.
      "snap " + Shot("logged_in") + "\n"
      "expect-live " + all + "\n"
      "pane-shots " + shots1 + "\nawait-moved " + all + "\npane-shots " + shots2 + "\n"
      "snap " + Shot("live16") + "\n"
      "tooltip 270\ntooltip 277\ntooltip 210\ntooltip 304\ntooltip 313\ntooltip 262\ntooltip 264\ntooltip 258\n"
      // Splits and paging.
      "click 259\npanes\nexpect-live 224 225 226 227\n"
      "click 259\npanes\nexpect-live 228 229 230 231\n"
      "click 260\npanes\n"
      "click 260\npanes\nexpect-live 233 239\nexpect-black 224 225\nsnap " + Shot("split9_page2") + "\n"
      "click 260\npanes\nexpect-live 224 225\n"
      "click 258\npanes\nclick 258\npanes\n"
      "click 261\npanes\n"
      // Drag pane 224 (channel 1) onto the third position; zoom and back.
      "drag 224 226\npanes\n"
      "dblclick 226\npanes\nexpect-live 226\nsnap " + Shot("zoom") + "\n"
      "dblclick 226\npanes\n"
      // Full screen and back on Escape; again, and back on a focus loss.
      "click 270\nexpect-hidden 258\nexpect-live " + all + "\npanes\nsnap " + Shot("full_screen") + " 224\n"
      "key escape\nexpect-live 224\nrect 258\npanes\n"
      "click 270\nexpect-hidden 258\nfocus-frame\nexpect-live 224\nrect 258\n"
      // The context menu of a pane (pane 226 shows channel 3 at the first
      // position now), the channel closed and opened again.
      "rclick 226\nmenu-dump\nmenu-close\n"
      "command 226 32801\nexpect-black 226\nrclick 226\nmenu-dump\nmenu-close\n"
      "rclick 224\nmenu-dump\nmenu-close\n"
      "rclick 226\nmenu-close\ncommand 226 32804\nexpect-live 226\n"
      // Pan-tilt on channel 1: the pane that shows it selected.
      "drag 224 224\npress 262\nrelease 262\n"
      "focus 320\ntype 300\nread 320\nfocus 320\ntype 5\nclick 317\nfocus 321\ntype 5\nclick 318\n"
      // Talk on, then off.
      "click 268\nchecked 268\nmark " + dir + "/talk-on\nawait " + dir + "/talk-go\nclick 268\nchecked 268\n"
      // Snapshot and local recording of channel 1.
      "click 277\nclick 267\nmark " + dir + "/rec-on\nawait " + dir + "/rec-go\nclick 267\n"
      // Local settings: overlay off, date format DD-MM-YY.
      "click-async 210\nmenu-dump\nmenu-close\ncommand 210 32771\nwindow \"Local Setting\"\n"
      "read 300\nread 301\nread-state 304\nread 308\nshot " + Shot("local_settings") + "\n"
      "click 304\npick 308 1\nclick 305\nframe\n"
      "await-unlit 224 0 0 120 24\npane-shots " + shots3 + "\n"
      // The recorder's settings through the configuration dialogs, in English.
      "command 210 32770\nwindow-with 1000\ntree-dump\nshot " + Shot("dvr_setting") + "\nclose\nframe\n"
      "close-control\nwait-closed\n";
  std::string out;
  std::atomic<bool> ended{false};
  std::thread driver([&] {
    out = Drive(script, {"VEMO_WAVEIN_TONE=440"});
    ended = true;
  });
  // Talk: the recorder's audio output plays what the control sends.
  const auto wavSize = [&] { std::error_code ec; return fs::file_size(wav, ec); };
  const bool talked = WaitFor([&] { return fs::exists(dir + "/talk-on") || ended; }, 90000) && !ended;
  const uintmax_t before = wavSize();
  EXPECT_TRUE(talked && WaitFor([&] { return wavSize() > before + 16000; }, kWaitContentMs)) << before;
  std::ofstream(dir + "/talk-go") << "";
  // Recording: the file grows in the configured folder until the second press.
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir + "/rec-on") || ended; }, 60000) && !ended);
  std::string recording;
  EXPECT_TRUE(WaitFor([&] {
    for (const auto &e : fs::directory_iterator(drive_c + "/tamorec"))
      if (fs::file_size(e.path()) > 400000) recording = e.path().string();
    return !recording.empty() || ended;
  }, 20000));
  std::ofstream(dir + "/rec-go") << "";
  driver.join();

  // Login and its messages.
  EXPECT_TRUE(LoginDialogShows(Shot("login_web")));
  // Once the OK returns, the panel is drawn where the dialog lay and
  // around it (the grid, its panes black until their pictures, the
  // column), while the control opens the streams.
  const Undrawn undrawn = UndrawnOf(Shot("logged_in"));
  EXPECT_LT(undrawn.face, 2) << "light grey, percent of the window";
  EXPECT_LT(undrawn.column, 2) << "black where the column stands, percent";
  EXPECT_NE(out.find("read 206 admin\nread 207 \nchecked 304 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("box \"TamoClient\" \"Password is empty\""), std::string::npos) << out;
  // Sixteen distinct moving pictures, each the camera of its pane's channel.
  for (int k = 0; k < 16; k++) {
    Picture a, b;
    const std::string name = "/pane_" + std::to_string(kFirstPane + k) + ".png";
    ASSERT_TRUE(ReadPng(shots1 + name, &a) && ReadPng(shots2 + name, &b)) << name;
    EXPECT_EQ(CameraOfPixels(b.rgb), k) << "pane " << k;
    EXPECT_GT(Differing(a, b), 200u) << "pane " << k;
    EXPECT_GT(TitleInk(b), 10u) << "pane " << k << " without its title";
  }
  // English tooltips.
  EXPECT_NE(out.find("tooltip 270 FullScreen\ntooltip 277 Snap\ntooltip 210 Setting\ntooltip 304 Preview\n"
                     "tooltip 313 PlayBack\ntooltip 262 Up\ntooltip 264 Auto\ntooltip 258 1x1\n"),
            std::string::npos)
      << out;
  // Menus: every channel open somewhere; after "Close" on pane 226 its channel 3 is free.
  std::string channels;
  for (int c = 1; c <= 16; c++) {
    char line[64];
    snprintf(line, sizeof line, "menu 1 %d grayed Channel%02d\n", 32801 + c, c);
    channels += line;
  }
  EXPECT_NE(out.find("menu 0 0 enabled LiveVideo\nmenu 1 32801 enabled Close\n" + channels +
                     "menu 0 0 enabled BiAudio\nmenu 1 32827 grayed Open\nmenu 1 32825 grayed Close\n"
                     "menu 0 32822 enabled Record\nmenu 0 32823 enabled VideoColor\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("menu 1 32801 grayed Close\nmenu 1 32802 grayed Channel01\nmenu 1 32803 grayed Channel02\n"
                     "menu 1 32804 enabled Channel03\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("menu 1 32827 grayed Open\nmenu 1 32825 grayed Close\n"), std::string::npos) << out;
  // Layouts: 2x2 pages by four, 3x3 by seven and nine, 16 restores the order.
  const std::regex pane4("pane 224 shown 1 1 ([0-9]+) ([0-9]+)\npane 225 shown ([0-9]+) 1 ");
  EXPECT_TRUE(std::regex_search(out, pane4)) << out;
  EXPECT_NE(out.find("pane 228 shown 1 1 "), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("pane 224 shown [0-9]+ [0-9]+ [0-9]+ [0-9]+\npane 225 shown [0-9]+ "
                                                "[0-9]+ [0-9]+ [0-9]+\npane 226 hidden[^\n]*\n(pane 2[23][0-9] hidden"
                                                "[^\n]*\n){6}pane 233 shown 1 1 ")))
      << out;
  // The drag: pane 224 at the third position, pane 226 at the first.
  EXPECT_TRUE(std::regex_search(out, std::regex("pane 224 shown (5[0-9][0-9]) 1 [0-9]+ [0-9]+\npane 225 shown "
                                                "2[0-9][0-9] 1 [0-9]+ [0-9]+\npane 226 shown 1 1 ")))
      << out;
  // Zoom: pane 226 over the whole grid, the others hidden.
  EXPECT_TRUE(std::regex_search(out, std::regex("pane 225 hidden[^\n]*\npane 226 shown 0 0 [0-9]+ [0-9]+\npane 227 hidden")))
      << out;
  // Full screen: the grid at the screen's size (1280 x 1024), side controls back after.
  EXPECT_NE(out.find("pane 239 shown 964 772 316 252"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "rect 258 "), 2u) << out;
  // The pan-tilt line: up then stop at address 1, the presets (300 became 255).
  EXPECT_NE(out.find("read 320 255"), std::string::npos) << out;
  std::string frames;
  EXPECT_TRUE(WaitFor([&] {
    frames = Board("ptz frames 40");
    const size_t up = frames.find("pelco-d addr 1 up"), stop = frames.find("pelco-d addr 1 stop", up);
    const size_t set = frames.find("addr 1 set-preset 5", stop), go = frames.find("addr 1 goto-preset 5", set);
    return up != std::string::npos && stop != std::string::npos && set != std::string::npos && go != std::string::npos;
  }, 15000)) << frames;
  // Talk: checked while on, cleared after.
  EXPECT_NE(out.find("checked 268 1\nchecked 268 0\n"), std::string::npos) << out;
  // Snapshot: channel 1 in the snapshot folder, a BMP of the pane's picture.
  std::string snapshot;
  for (const auto &e : fs::directory_iterator(drive_c + "/tamosnap")) snapshot = e.path().filename().string();
  EXPECT_TRUE(std::regex_match(snapshot, std::regex("1_20[0-9]{2}_[01][0-9]_[0-3][0-9]_[0-9]{6}\\.bmp"))) << snapshot;
  const std::string bmp = snapshot.empty() ? "" : ReadFileBytes(drive_c + "/tamosnap/" + snapshot);
  uint32_t bmpSize = 0;
  if (bmp.size() >= 6) memcpy(&bmpSize, bmp.data() + 2, 4);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmpSize, bmp.size());
  EXPECT_GT(bmp.size(), 50000u);  // a picture, not an empty file
  // The recording: the device name, channel 1 and the time; the recorder's
  // own format, whose channel 1 decodes with ffprobe.
  EXPECT_TRUE(std::regex_search(recording, std::regex("/tamorec/DVR_1_20[0-9]{6}_[0-9]{6}\\.h264$"))) << recording;
  if (!recording.empty()) {
    const std::string extracted = dir + "/ch1.h264";
    EXPECT_EQ(RunProgram({kBin + "/recinfo", "--extract", "1", extracted, recording}, dir + "/recinfo.out"), 0)
        << ReadFileBytes(dir + "/recinfo.out");
    EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,nb_read_frames", "-of", "csv=p=0", extracted},
                         dir + "/ffprobe.out"),
              0);
    const std::string probe = ReadFileBytes(dir + "/ffprobe.out");
    EXPECT_EQ(probe.rfind("h264,", 0), 0u) << probe;
    EXPECT_GT(atoi(probe.c_str() + 5), 10) << probe;
  }
  // Local settings: the folders shown, then the file written whole with the
  // overlay off and format 1, and the panes without their title.
  EXPECT_NE(out.find("menu 0 32770 enabled DvrSetting\nmenu 0 32771 enabled LocalSetting\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read 300 c:/tamorec\nread 301 c:/tamosnap\nstate 304 enabled checked\nread 308 YY-MM-DD\n"),
            std::string::npos)
      << out;
  const std::string cfg = ReadFileBytes(SettingsFile());
  ASSERT_EQ(cfg.size(), 2608u);
  EXPECT_EQ(cfg.substr(0, 9), std::string("\0\0\0\0\1\0\0\0\0", 9));
  EXPECT_EQ(std::string(cfg.c_str() + 40), "c:/tamorec");
  EXPECT_EQ(std::string(cfg.c_str() + 300), "c:/tamosnap");
  Picture untitled;
  ASSERT_TRUE(ReadPng(shots3 + "/pane_224.png", &untitled));
  EXPECT_EQ(TitleInk(untitled), 0u);
  // The configuration dialogs opened for the control's login, in English,
  // titled as the menu item that opened them.
  EXPECT_NE(out.find("window \"DvrSetting\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tree 0 System\n"), std::string::npos) << out;
  // Closing: the windows first (the live connections end), then the logout.
  EXPECT_NE(out.find("control closed"), std::string::npos) << out;
  std::string log;
  EXPECT_TRUE(WaitFor([&] {
    log = net.Output();
    return log.find("Leaves the NetSys_RecvMessageThread") != std::string::npos;
  }, 10000)) << log;
  EXPECT_LT(log.rfind("NETVIEW_Client_"), log.rfind("Leaves the NetSys_RecvMessageThread")) << log;
}

// The configuration dialogs as the control opens them (its "Set" menu's
// first item), in English and in Chinese: titled as that item, the header
// that title and the page shown, the tree highlighting the page shown (a
// group passes the selection to its first page; the arrow keys pass over
// groups), and Save left of Restore on the user page as on the others.
TEST_F(TamoControl, TheConfigurationDialogsFromTheControlAreTitledAndHighlightThePageShown) {
  Start(kBoardStart);
  if (HasFatalFailure()) return;
  Register();
  const std::string header = "expect-drawn >1000+5 7 -7 27 ";
  struct Texts {
    int language;
    const char *title, *display, *systemGroup, *alarmGroup, *alarmInput, *record, *users;
  };
  const Texts languages[] = {
      {1, "DvrSetting", "Display", "System", "Alarms", "Alarm input", "Record settings", "Users"},
      {0, "远程配置", "显示设置", "系统配置", "报警设置", "报警输入", "录像设置", "用户管理"},
  };
  for (const Texts &t : languages) {
    // English from the language file; without it the dialogs keep their Chinese.
    if (t.language) {
      EnglishConfigDialogs();
    } else {
      fs::remove(wine.SystemDir() + "/lirvConfig2.txt");
    }
    const auto q = [](const std::string &text) { return "\"" + text + "\""; };
    const std::string tag = t.language ? "_en" : "_zh";
    const std::string title = t.title;
    const std::string out = Drive(
        "open-control http://127.0.0.1:8080/\npick-hidden 311 " + std::to_string(t.language) + "\n" +
        Login(std::to_string(port - 2)) + "command 210 32770\nwindow-with 1000\ncaption\n"
        "tree-selected " + q(t.display) + "\n" + header + q(title + "--" + t.display) + "\n"
        "shot " + Shot("dvr_setting_display" + tag) + "\n"
        "tree " + q(t.alarmGroup) + "\ntree-selected " + q(t.alarmInput) + "\n" +
        header + q(title + "--" + t.alarmInput) + "\nshot " + Shot("dvr_setting_alarm" + tag) + "\n"
        "focus-ctl 1000\nkey up\ntree-selected " + q(t.record) + "\nfocus-ctl 1000\nkey down\ntree-selected " +
        q(t.alarmInput) +
        "\ntree " + q(t.systemGroup) + "\ntree-selected " + q(t.display) + "\n" +
        header + q(title + "--" + t.display) + "\nrect 1128\nrect 1564\n"
        "tree " + q(t.users) + "\ntree-selected " + q(t.users) + "\nrect 1010\nrect 1009\n"
        "shot " + Shot("dvr_setting_users" + tag) + "\nclose\nframe\nclose-control\nwait-closed\n");
    EXPECT_NE(out.find("window " + q(title) + "\ncaption " + title + "\n"), std::string::npos) << out;
    // Save left of Restore on the display page and on the user page.
    const std::regex order("rect (1128|1010) ([0-9]+) [^\n]*\nrect (1564|1009) ([0-9]+) ");
    int pairs = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), order); it != std::sregex_iterator(); ++it, pairs++)
      EXPECT_LT(std::stoi((*it)[2]), std::stoi((*it)[4])) << (*it)[0] << out;
    EXPECT_EQ(pairs, 2) << out;
    EXPECT_NE(out.find("control closed"), std::string::npos) << out;
  }
}

// tamo-host, the page a person opens: its frame window with the control
// made in it for the page address; the window's close box ends the control
// and the program, which says nothing and ends well.
TEST_F(TamoControl, TamoHostMakesTheControlForThePageAndEndsWhenItsWindowCloses) {
  Register();
  const std::string outPath = root.dir + "/tamo-host.out";
  const std::string prefixEnv = "WINEPREFIX=" + wine.prefix;
  const std::string displayEnv = "DISPLAY=:" + std::to_string(wine.display);
  const std::string hostExe = kBin + "/tamo-host.exe.so";
  const pid_t host = fork();
  if (host == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    execl("/usr/bin/env", "env", prefixEnv.c_str(), "WINEDEBUG=-all", displayEnv.c_str(), WineSession::kWine,
          hostExe.c_str(), "file:///C:/vigil/live.htm", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(host, 0);
  // The window is closed as its close box does (taskkill without /f posts
  // WM_CLOSE to the program's top windows), again until the program has
  // ended: the first may come before the window is made.
  int status = -1;
  std::string told;
  const bool ended = WaitFor([&] {
    (void)Wine({"taskkill", "/im", "tamo-host.exe"}, &told);
    return waitpid(host, &status, WNOHANG) == host;
  }, 120000);
  if (!ended) {
    kill(host, SIGKILL);
    waitpid(host, &status, 0);
  }
  const std::string out = ReadFileBytes(outPath);
  ASSERT_TRUE(ended) << told << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << out;
  EXPECT_EQ(out.find("tamo-host:"), std::string::npos) << out;
}

// The password the local login offers is a setting of the computer's user
// (an installation may set or clear it); without it the factory password.
TEST_F(TamoControl, TheLocalLoginOffersThePasswordTheComputersSettingNames) {
  Register();
  const std::string key = "HKCU\\Software\\TamoClient";
  std::string out;
  ASSERT_EQ(Wine({"reg", "add", key, "/v", "DefaultPassword", "/t", "REG_SZ", "/d", "13572468", "/f"}, &out), 0)
      << out;
  out = Drive("open-control file:///C:/vigil/live.htm\nread 207\nclick 2\nclose-control\nwait-closed\n");
  EXPECT_NE(out.find("read 207 13572468\n"), std::string::npos) << out;
  std::string removed;
  EXPECT_EQ(Wine({"reg", "delete", key, "/f"}, &removed), 0) << removed;
}

// A page opened from a file: the local login, pre-filled, with the address
// typed; no channel opens by itself. What cannot be done is said: talk
// whose port answers no talk, and a settings file that cannot be written
// (a folder stands in its place, so the defaults were loaded).
TEST_F(TamoControl, LocalPageLogsInToTheTypedAddressAndSaysWhatFails) {
  constexpr const char *kTalkRefused = "Talk could not start: the recorder's talk port cannot be reached";
  constexpr const char *kSettingsPath = "C:\\windows\\system32/tamoquvo.cfg";
  Start(kBoardStart);
  if (HasFatalFailure()) return;
  Register();
  TalkOnPort(port);  // the command port: it answers, but not as a talk port
  if (HasFatalFailure()) return;
  fs::remove_all(SettingsFile());
  fs::create_directories(SettingsFile());
  const std::string script =
      "open-control file:///C:/vigil/live.htm\n"
      "read 205\nread 209\nread 206\nread 207\nsnap " + Shot("login_local") + "\n"
      "focus 205 0\ntype 127\nfocus 205 1\ntype 0\nfocus 205 2\ntype 0\nfocus 205 3\ntype 1\nread 205\n" + Login(std::to_string(port)) +
      "no-box\nexpect-black 224\ntooltip 270\n"
      "rclick 224\nmenu-dump\nmenu-close\ncommand 224 32802\nexpect-live 224\nsnap " + Shot("local_channel1") + "\n"
      "click-async 268\nbox \"" + kTalkRefused + "\" 1\nchecked 268\n"
      "command 210 32771\nwindow \"Local Setting\"\nread 300\nread 301\nread-state 304\n"
      "click-async 305\nbox \"Failed to save the local settings to " + kSettingsPath + "\" 1\nframe\n"
      "close-control\nwait-closed\n";
  const std::string out = Drive(script);
  EXPECT_NE(out.find("read 205 192.168.0.151\nread 209 40003\nread 206 admin\nread 207 24681357\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("read 205 127.0.0.1\n"), std::string::npos) << out;
  EXPECT_TRUE(LoginDialogShows(Shot("login_local")));
  // English here too: making the web login dialog chooses it for every page.
  EXPECT_NE(out.find("tooltip 270 FullScreen\n"), std::string::npos) << out;
  EXPECT_NE(out.find("menu 1 32802 enabled Channel01\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("box \"TamoClient\" \"") + kTalkRefused + "\"\nchecked 268 0\n"), std::string::npos) << out;
  // The defaults of a first run, then the failed save said.
  EXPECT_NE(out.find("read 300 c:/\nread 301 c:\nstate 304 enabled checked\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("box \"TamoClient\" \"Failed to save the local settings to ") + kSettingsPath), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(SettingsFile()));
  fs::remove_all(SettingsFile());
  EXPECT_NE(out.find("control closed"), std::string::npos) << out;
}

// The column of buttons right of the live grid, at the dialog font of the
// prefix: nothing lies over the grid or over another button, in Chinese and
// in English, in the page's area and at the least size the panel takes
// (a window smaller than that shows part of it).
TEST_F(TamoControl, TheColumnOfButtonsLiesBesideTheLiveGridInBothLanguagesAndAtTheLeastSize) {
  Start(kBoardStart);
  if (HasFatalFailure()) return;
  Register();
  const std::string all = "224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239";
  const std::string shots = root.dir + "/column";
  fs::create_directories(shots);
  // Pictures in every pane before a screenshot: the panel has been drawn anew.
  const std::string drawn = "pane-shots " + shots + "\nawait-moved " + all + "\n";
  for (int language : {0, 1}) {
    const std::string tag = language ? "_en" : "_zh";
    const std::string out = Drive("open-control http://127.0.0.1:8080/\npick-hidden 311 " + std::to_string(language) +
                                  "\n" + Login(std::to_string(port - 2)) + "expect-live " + all + "\n" + drawn +
                                  "overlaps-parent 224\noverlaps-within 258\nsnap " + Shot("column" + tag) + "\n"
                                  "resize-frame 320 240\noverlaps-parent 224\noverlaps-within 258\n"
                                  "resize-frame-to 258\n" + drawn + "overlaps-parent 224\noverlaps-within 258\n"
                                  "snap " + Shot("column_least" + tag) + "\nclose-control\nwait-closed\n");
    EXPECT_EQ(Count(out, "overlaps 224 0\n"), 3u) << out;
    EXPECT_EQ(Count(out, "overlaps within 0\n"), 3u) << out;
  }
}

void TamoControl::ResizeEachWay(const std::vector<Resize> &resizes) {
  Start(kBoardStart);
  if (HasFatalFailure()) return;
  Register();
  const std::string &all = kAllPanes, &column = kColumnControls;
  const std::string dir = root.dir + "/resized";
  const std::string moving = "pane-shots " + dir + "\nawait-moved " + all + "\n";
  fs::create_directories(dir);
  // The first resize comes as soon as every pane shows its first picture.
  std::string script =
      "open-control http://127.0.0.1:8080/\n" + Login(std::to_string(port - 2)) + "expect-live " + all + "\n";
  for (const Resize &r : resizes) {
    fs::create_directories(dir + "/" + r.tag);
    script += r.step + "\nexpect-live-now " + all + "\npane-shots " + dir + "/" + r.tag + "\nsnap " +
              Shot("resized_" + r.tag) + "\nawait-painted " + column + "\npanes\n" + moving;
  }
  script += "close-control\nwait-closed\n";
  const std::string out = Drive(script);
  EXPECT_EQ(Count(out, "painted 28\n"), resizes.size()) << out;
  EXPECT_NE(out.find("control closed"), std::string::npos) << out;
  for (const Resize &r : resizes) {
    for (int k = 0; k < 16; k++) {
      Picture shot;
      const std::string file = dir + "/" + r.tag + "/pane_" + std::to_string(kFirstPane + k) + ".png";
      ASSERT_TRUE(ReadPng(file, &shot)) << file;
      EXPECT_EQ(CameraOfPixels(shot.rgb), k) << r.tag << " pane " << kFirstPane + k;
    }
  }
  // The sixteen panes fill the grid: its right edge (pane 239's) lies
  // further right in a wider frame, at the same place for the same width.
  const std::regex frame("frame ([0-9]+) [0-9]+\n"), pane("pane 239 shown ([0-9]+) [0-9]+ ([0-9]+) [0-9]+\n");
  std::vector<int> widths, rights;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), frame); it != std::sregex_iterator(); ++it)
    widths.push_back(std::stoi((*it)[1]));
  for (auto it = std::sregex_iterator(out.begin(), out.end(), pane); it != std::sregex_iterator(); ++it)
    rights.push_back(std::stoi((*it)[1]) + std::stoi((*it)[2]));
  ASSERT_EQ(widths.size(), resizes.size()) << out;
  ASSERT_EQ(rights.size(), resizes.size()) << out;
  for (size_t a = 0; a < resizes.size(); a++)
    for (size_t b = 0; b < resizes.size(); b++) {
      const std::string pair = resizes[a].tag + " " + resizes[b].tag;
      if (widths[a] > widths[b]) {
        EXPECT_GT(rights[a], rights[b]) << pair << out;
      } else if (widths[a] == widths[b]) {
        EXPECT_EQ(rights[a], rights[b]) << pair << out;
      }
    }
}

// A resize to a given size, on a machine whose cores are busy: the first
// right after the login's pictures, then shrinking and growing again.
TEST_F(TamoControl, AfterAResizeTheGridAndTheColumnOfButtonsAreDrawnAtOnce) {
  ResizeEachWay({{"resize-frame 1200 900", "1200x900"},
                 {"resize-frame 1100 760", "1100x760"},
                 {"resize-frame 1270 900", "1270x900"}});
}

// The frame window maximized and restored (as its title bar's buttons do):
// every pane and every control of the column (and the top row) shows its
// own picture where it stands now, not black nor a piece of a camera
// picture that lay there before, without the mouse passing over it.
TEST_F(TamoControl, TheColumnOfButtonsIsRepaintedAfterTheWindowIsMaximizedAndRestored) {
  ResizeEachWay({{"maximize-frame", "maximized"}, {"restore-frame", "restored"}});
}

// The frame dragged by its corner through many sizes, each taken before
// the next (paints come between them when they may), smaller, then larger.
TEST_F(TamoControl, AfterADragOfTheFrameThroughManySizesTheGridAndTheColumnAreDrawnAtOnce) {
  ResizeEachWay({{"drag-frame 1000 740 40", "dragged_smaller"}, {"drag-frame 1270 950 40", "dragged_larger"}});
}

// A host that ends its process with the control open (as a driver whose
// step failed does), while the control opens its streams right after the
// login and while pictures flow and a drag of the frame is under way,
// ends at once with its own status and nothing else: the control frees
// nothing at the process's end (its other threads were stopped wherever
// they stood, in the middle of a change to its records or holding the
// heap's lock, and the client library's threads still draw). Freed memory
// is scribbled over, so a record freed under a thread that uses it shows.
TEST_F(TamoControl, AHostThatEndsWithTheControlOpenEndsAtOnceWithItsOwnStatus) {
  Start(kBoardStart);
  if (HasFatalFailure()) return;
  Register();
  constexpr int kRounds = 6;
  constexpr int kStatus = 7;
  const struct {
    const char *moment;
    std::string steps;  // between the login and the end
  } moments[] = {
      {"streams opening", ""},
      {"pictures and a drag", "expect-live " + kAllPanes + "\ndrag-frame 1270 950 40 posted\n"},
  };
  for (int round = 0; round < kRounds; round++)
    for (const auto &m : moments) {
      std::string out;
      const int rc = wine.Drive("open-control http://127.0.0.1:8080/\n" + Login(std::to_string(port - 2)) + m.steps +
                                    "end-process " + std::to_string(kStatus) + "\n",
                                root.dir, out, {"GLIBC_TUNABLES=glibc.malloc.perturb=165"});
      EXPECT_EQ(rc, kStatus) << m.moment << ", round " << round << ": " << out;  // 124: it never ended
      EXPECT_EQ(out, "") << m.moment << ", round " << round;
    }
}
}  // namespace
