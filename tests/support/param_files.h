// Parameter files of a data root prepared before the recorder starts: the
// factory images of all seven sections (so start-up keeps them), optionally
// changed. For tests that start vigil and link the recorder's code.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "recorder/program/main.h"
#include "recorder/settings/setup_default.h"
#include "recorder/core/state_thread.h"

// Writes the factory files under root; edit may change the configuration
// record first. Result 1 written.
template <typename Edit>
inline int WriteFactoryParamFiles(const std::string &root, Edit edit) {
  if (!gp_state_thread && State_Allocate() != 1) return 0;
  Main_InitDevInfo(&gp_state_thread->state_main.DevInfo);
  if (languageTotalType.count == 0) languageTypeTotalInit(&languageTotalType);
  static DVRSETUP setup;
  setup = DVRSETUP{};
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    const SetupSectionInfo &s = kSetupSection[id];
    if (!Setup_BuildFactoryImage(id, reinterpret_cast<uint8_t *>(&setup) + s.offset, s.size)) return 0;
  }
  edit(setup);
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    const SetupSectionInfo &s = kSetupSection[id];
    std::ofstream f(root + s.file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(&setup) + s.offset, s.size);
    if (!f) return 0;
  }
  return 1;
}

// The factory files with an empty weekly schedule: the recorder records
// only when asked (manual recording, alarms).
inline int WriteParamFilesWithoutSchedule(const std::string &root) {
  return WriteFactoryParamFiles(root, [](DVRSETUP &s) {
    for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_NONE, sizeof b.Schedule);
  });
}

// The installation's settings under root: the factory user's password.
inline void WriteInstallPassword(const std::string &root, const char *password) {
  mkdir((root + "/etc").c_str(), 0755);  // may exist already
  std::ofstream(root + "/etc/vigil-install.conf") << "factory_user_password=" << password << "\n";
}

// The record a section file under root holds (/home/param/NAME); a file
// shorter than the record fails the test and gives a zeroed record.
template <typename Record>
Record ReadParamRecord(const std::string &root, const char *name) {
  Record r{};
  std::ifstream in(root + "/home/param/" + name, std::ios::binary);
  in.read(reinterpret_cast<char *>(&r), sizeof r);
  EXPECT_EQ((size_t)in.gcount(), sizeof r) << name;
  if ((size_t)in.gcount() != sizeof r) r = Record{};
  return r;
}
