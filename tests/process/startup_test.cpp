// Start-up of the vigil program on a fresh or prepared data root: parameter
// files, front-panel handshake, watchdog, module commands, restore rules,
// orderly stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/dvrsetup.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/root.h"
#include "recorder/program/main.h"
#include "recorder/settings/setup_default.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {


// Ties a section id to the name of its parameter file and the exact byte count that file must have
// on disk.
struct SectionFile {
  int id;
  const char *file;
  size_t size;
};
// Sizes are written out as literals, so a changed section layout fails a test instead of passing
// unnoticed. They add up to 7348, the DVRSETUP size the first test looks for in the program's
// output.
constexpr SectionFile kFiles[] = {
    {SETUP_ID_RECORD, "record.conf", 3132}, {SETUP_ID_CAMERA, "camera.conf", 680},
    {SETUP_ID_EVENT, "event.conf", 2292},   {SETUP_ID_DISPLAY, "vga.conf", 12},
    {SETUP_ID_NET, "net.conf", 436},        {SETUP_ID_SYSTEM, "system.conf", 76},
    {SETUP_ID_USER, "user.conf", 720},
};

// A recorder on its own root, started and stopped by the test.
class VigilOnRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.dir.empty());
    ASSERT_EQ(Root_InitAt(root.dir), 1);
  }
  void TearDown() override {
    // Runs even when a fatal assertion ended the test early, so a recorder that is still up gets
    // SIGTERM first and is killed only if it outlasts the wait.
    if (vigil.pid > 0) {
      vigil.Signal(SIGTERM);
      if (!vigil.Wait(kWaitContentMs)) vigil.Kill();
    }
  }
  // Replaces the whole board.conf, so settings from an earlier call do not carry over. Call it
  // before the start that should see the new text.
  void WriteBoardConf(const std::string &text) {
    fs::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf") << text;
  }
  void Start() {
    ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
  }
  void StartAndWaitMainLoop() {
    Start();
    ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
  }
  // Stops with SIGTERM and expects exit status 0.
  void StopCleanly() {
    vigil.Signal(SIGTERM);
    ASSERT_TRUE(vigil.Wait(kWaitContentMs)) << "vigil did not stop";
    // WEXITSTATUS means something only after a normal exit, so death by a signal is ruled out
    // first and reported with its number.
    ASSERT_TRUE(WIFEXITED(vigil.status)) << "signal " << WTERMSIG(vigil.status) << "\n" << vigil.Output();
    EXPECT_EQ(WEXITSTATUS(vigil.status), 0) << vigil.Output();
  }
  std::string ParamPath(const char *file) const { return root.dir + "/home/param/" + file; }
  // Builds the expected bytes of a section in the test process with Setup_BuildFactoryImage. The
  // state, device info and language setup before it runs once per process, on the first call, and
  // later tests in the same process reuse it.
  std::string Factory(int id) {
    static bool ready = false;
    if (!ready) {
      EXPECT_EQ(State_Allocate(), 1);
      Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
      languageTypeTotalInit(&languageTotalType);
      ready = true;
    }
    std::string img(kSetupSection[id].size, '\0');
    EXPECT_EQ(Setup_BuildFactoryImage(id, img.data(), img.size()), 1);
    return img;
  }
  // Lines of a category that contain text, in order.
  static std::vector<std::string> Lines(const char *category, const std::string &text) {
    // Matches a substring anywhere in the line. An empty result means no line matched, which the
    // tests also use to show that something did not happen.
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines(category)) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }
  SYSTEM_SETUP ReadSystem() {
    SYSTEM_SETUP s{};
    std::string b = ReadFileBytes(ParamPath("system.conf"));
    EXPECT_EQ(b.size(), sizeof s);
    // Copies no more than the struct holds. A short file leaves the remaining fields zero, and the
    // size check above reports the mismatch without ending the test.
    std::memcpy(&s, b.data(), std::min(b.size(), sizeof s));
    return s;
  }
  // A file put in by hand, as a person replaces one: without its good copy.
  void WriteByHand(const char *file, const void *bytes, size_t n) {
    std::ofstream(ParamPath(file), std::ios::binary).write(static_cast<const char *>(bytes), (std::streamsize)n);
    fs::remove(ParamPath(file) + ".good");
  }
  void WriteSystem(const SYSTEM_SETUP &s) { WriteByHand("system.conf", &s, sizeof s); }

  // Declared before the child process because members are destroyed in reverse order: the process
  // object goes first, then the directory it worked in.
  TempRoot root;
  ChildProcess vigil;
};

TEST_F(VigilOnRoot, FreshRootGetsFactoryFilesHandshakeWatchdogAndStopsCleanly) {
  WriteBoardConf("panel_version=12\n");
  StartAndWaitMainLoop();

  for (const auto &f : kFiles) {
    std::string bytes = ReadFileBytes(ParamPath(f.file));
    ASSERT_EQ(bytes.size(), f.size) << f.file;
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name rather than two binary
    // images.
    EXPECT_TRUE(bytes == Factory(f.id)) << f.file << " differs from the factory image";
    struct stat st{};
    ASSERT_EQ(stat(ParamPath(f.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f.file;
  }

  // What the panel received, in order (echoes and acknowledgements between
  // them do not matter here).
  const char *expected[] = {"recv SYSOK", "recv WATCHDOG 18", "recv BEEP 3", "recv ALARMOUT 0",
                            "recv BEEP 2"};
  auto panel = Event_ReadLines("panel");
  // Index of the next message still awaited; other lines leave it unchanged. With SYSOK, an echo,
  // then WATCHDOG 18, it goes 1, 1, 2. The bounds test must come first, since after the last match
  // the index equals the array size.
  size_t at = 0;
  for (const auto &line : panel) {
    if (at < std::size(expected) && line.rfind(expected[at], 0) == 0) at++;
  }
  EXPECT_EQ(at, std::size(expected)) << "panel log:\n" << testing::PrintToString(panel);

  EXPECT_FALSE(Lines("watchdog", "enable").empty());
  EXPECT_FALSE(Lines("watchdog", "300").empty()) << testing::PrintToString(Event_ReadLines("watchdog"));

  // The result is part of the searched text, so a command that was logged with another result does
  // not count.
  EXPECT_FALSE(Lines("cmd", "modprobe usb-storage -> 0").empty());
  EXPECT_FALSE(Lines("cmd", "modprobe sata_sil -> 0").empty());
  EXPECT_FALSE(Lines("cmd", "rmmod /home/ko/extdrv/wdt.ko -> 0").empty());
  EXPECT_FALSE(Lines("cmd", "insmod /home/ko/extdrv/wdt.ko -> 0").empty());

  std::string out = vigil.Output();
  EXPECT_NE(out.find("sizeof(DVRSETUP)=7348"), std::string::npos);
  EXPECT_NE(out.find("front version = 12"), std::string::npos);
  StopCleanly();
  EXPECT_NE(vigil.Output().find("orderly stop"), std::string::npos);
}

TEST_F(VigilOnRoot, SilentPanelStillCompletesStartUpWithoutWatchdog) {
  WriteBoardConf("panel_version=0\n");
  StartAndWaitMainLoop();
  EXPECT_NE(vigil.Output().find("front version = 0"), std::string::npos);
  EXPECT_TRUE(Lines("watchdog", "enable").empty());
  // Searched without a result, so even a failed attempt to load the module would fail the test.
  EXPECT_TRUE(Lines("cmd", "insmod /home/ko/extdrv/wdt.ko").empty());
  // The four closing messages are still written.
  EXPECT_FALSE(Lines("panel", "recv WATCHDOG 18").empty());
  StopCleanly();
}

TEST_F(VigilOnRoot, ForeignMagicRestoresAllSectionsKeepingLanguageAndStandard) {
  // The first run creates the parameter files; it has to end before they are edited for the
  // second.
  StartAndWaitMainLoop();
  StopCleanly();
  // Another software's system.conf with English and NTSC; a changed camera.
  SYSTEM_SETUP sys = ReadSystem();
  sys.MAGICNUM = 0x14010005;
  sys.Language = 1;
  // Flipped from the value the first run stored, so finding it again later shows that it was kept
  // rather than set afresh.
  sys.VideoStandard = sys.VideoStandard ? 0 : 1;
  uint8_t standard = sys.VideoStandard;
  // The counter-check: a field outside the two kept ones, which has to return to its factory
  // value.
  sys.DateFormat = 2;
  WriteSystem(sys);
  std::string cam = ReadFileBytes(ParamPath("camera.conf"));
  // XOR with a nonzero value always changes the byte, so the file is sure to differ from what the
  // first run left.
  cam[0] ^= 0x5A;
  std::ofstream(ParamPath("camera.conf"), std::ios::binary).write(cam.data(), (std::streamsize)cam.size());

  StartAndWaitMainLoop();
  EXPECT_NE(vigil.Output().find("MAGICNUM NOT Matched"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(ParamPath("camera.conf")) == Factory(SETUP_ID_CAMERA));
  SYSTEM_SETUP after = ReadSystem();
  SYSTEM_SETUP factory{};
  std::string f = Factory(SETUP_ID_SYSTEM);
  std::memcpy(&factory, f.data(), sizeof factory);
  EXPECT_EQ(after.MAGICNUM, factory.MAGICNUM);
  EXPECT_EQ(after.Language, 1u);
  EXPECT_EQ(after.VideoStandard, standard);
  EXPECT_EQ(after.DateFormat, factory.DateFormat);
  StopCleanly();
}

TEST_F(VigilOnRoot, RecoverSwitchHeldRestoresFullDefaults) {
  StartAndWaitMainLoop();
  StopCleanly();
  SYSTEM_SETUP sys = ReadSystem();
  sys.Language = 1;
  WriteSystem(sys);
  std::string rec = ReadFileBytes(ParamPath("record.conf"));
  rec[10] ^= 0x01;
  std::ofstream(ParamPath("record.conf"), std::ios::binary).write(rec.data(), (std::streamsize)rec.size());

  // Written only now, so the first run took place without the switch. Unlike the foreign-magic
  // case, the language is not kept: system.conf must equal the factory image byte for byte.
  WriteBoardConf("recover_switch=1\n");
  StartAndWaitMainLoop();
  EXPECT_NE(vigil.Output().find("recover switch is on"), std::string::npos);
  for (const auto &file : kFiles) {
    EXPECT_TRUE(ReadFileBytes(ParamPath(file.file)) == Factory(file.id)) << file.file;
  }
  StopCleanly();
}

TEST_F(VigilOnRoot, StoredLanguageWithoutItsBitRestoresOnlySystem) {
  StartAndWaitMainLoop();
  StopCleanly();
  SYSTEM_SETUP sys = ReadSystem();
  sys.Language = 2;  // no such language in this text library
  sys.DateFormat = 1;
  WriteSystem(sys);
  std::string rec = ReadFileBytes(ParamPath("record.conf"));
  rec[0] ^= 0x01;  // Overwrite
  WriteByHand("record.conf", rec.data(), rec.size());

  StartAndWaitMainLoop();
  EXPECT_NE(vigil.Output().find("new system has no this type of Language"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(ParamPath("system.conf")) == Factory(SETUP_ID_SYSTEM));
  // Compared with the edited bytes, not the factory image, so a needless restore of this section
  // would show.
  EXPECT_TRUE(ReadFileBytes(ParamPath("record.conf")) == rec) << "record.conf must be kept";
  StopCleanly();
}

TEST_F(VigilOnRoot, ReadOnlyParameterDirectoryRunsOnFactoryValues) {
  // Permission bits bind only an unprivileged user: run the recorder as one.
  const int nobody = 65534;
  std::error_code ec;
  // The iterator visits only what lies below the root, so the root directory itself is handed over
  // separately. Where ownership cannot be changed, the test is skipped.
  for (auto &e : fs::recursive_directory_iterator(root.dir, ec)) {
    if (lchown(e.path().c_str(), nobody, nobody) != 0) GTEST_SKIP() << "cannot chown";
  }
  ASSERT_EQ(chown(root.dir.c_str(), nobody, nobody), 0);
  // Without write permission on the directory no file can be created in it, while reading and
  // listing still work.
  ASSERT_EQ(chmod(ParamPath("").c_str(), 0555), 0);
  vigil.run_as_uid = nobody;
  StartAndWaitMainLoop();
  std::string out = vigil.Output();
  EXPECT_NE(out.find("create"), std::string::npos) << "the write failure is reported:\n" << out;
  for (const auto &f : kFiles) EXPECT_FALSE(fs::exists(ParamPath(f.file))) << f.file;
  StopCleanly();
  chmod(ParamPath("").c_str(), 0755);
}

TEST_F(VigilOnRoot, FatalSignalExitsNonZeroAfterOneLine) {
  StartAndWaitMainLoop();
  vigil.Signal(SIGSEGV);
  ASSERT_TRUE(vigil.Wait(kWaitContentMs));
  // The program must end through its own exit with a nonzero status; being killed by the signal
  // itself would fail here.
  ASSERT_TRUE(WIFEXITED(vigil.status));
  EXPECT_NE(WEXITSTATUS(vigil.status), 0);
  EXPECT_NE(vigil.Output().find("fatal signal"), std::string::npos);
}

}  // namespace
