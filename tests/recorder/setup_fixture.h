// Shared set-up of the configuration-store tests: a fresh data root, the
// run-time state record with the board's counts, the language table, and a
// cleared configuration record.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/atomic_file.h"
#include "common/devinfo.h"
#include "common/dvrsetup.h"
#include "common/user_access.h"
#include "platform/language.h"
#include "platform/root.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/setup_param.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"
#include "recorder/settings/setup_check.h"

class SetupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Setup_LogParamNotes();  // restores told by earlier tests go nowhere
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.VideoInNum = DEVINFO_VIDEO_IN_NUM;
    d.SensorInNum = DEVINFO_SENSOR_IN_NUM;
    d.AudioInNum = DEVINFO_AUDIO_IN_NUM;
    gp_state_thread->state_main.VideoType = 1;
    gp_state_thread->state_main.ManualRecord = 0;
    ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
    gp_setup_param = Test_FreshSetup();
    Setup_SetEmailConfWriter(nullptr);
  }
  void TearDown() override {
    gp_setup_param = nullptr;
  }

  std::string File(int id) const { return Setup_ParamFilePath(id); }
  std::string Bytes(int id) const { return ReadFileBytes(File(id)); }

  // Writes every section's factory file (System full).
  void WriteAllFactory() {
    ASSERT_EQ(Setup_RecoverRecordCfg(), 0);
    ASSERT_EQ(Setup_RecoverCameraCfg(), 0);
    ASSERT_EQ(Setup_RecoverEventCfg(), 0);
    ASSERT_EQ(Setup_RecoverVgaCfg(), 0);
    ASSERT_EQ(Setup_RecoverNetCfg(), 0);
    ASSERT_EQ(Setup_RecoverSystemCfg(), 0);
    ASSERT_EQ(Setup_RecoverUserCfg(), 0);
  }

  // Factory image of one section as bytes.
  std::string Factory(int id) const {
    std::string img(kSetupSection[id].size, '\0');
    EXPECT_EQ(Setup_BuildFactoryImage(id, img.data(), img.size()), 1);
    return img;
  }

  void WriteRaw(int id, const std::string &bytes) const {
    std::ofstream f(File(id), std::ios::binary | std::ios::trunc);
    f << bytes;
  }

  std::string Memory(int id) const {
    return std::string(reinterpret_cast<const char *>(Setup_SectionPtr(gp_setup_param, id)),
                       kSetupSection[id].size);
  }

  TempRoot root;
};

// Runs fn in a child process (without root's privileges when drop is set);
// its exit status, -1 when it did not exit.
template <typename Fn>
int ExitStatusOfChild(bool drop, Fn fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (drop && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(200);
    _exit(fn());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

template <typename T>
T FieldAt(const std::string &bytes, size_t off) {
  T v{};
  std::memcpy(&v, bytes.data() + off, sizeof v);
  return v;
}

template <typename T>
void PutField(std::string &bytes, size_t off, T v) {
  std::memcpy(bytes.data() + off, &v, sizeof v);
}
