// Shared set-up of the media set-up tests: a fresh data root, the state
// record with the board's counts, a cleared configuration record, and the
// simulated media processor started as vigil starts it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/devinfo.h"
#include "common/dvrsetup.h"
#include "platform/eventlog.h"
#include "platform/fb.h"
#include "platform/mpp_audio_api.h"
#include "platform/mpp_sim.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"
#include "tests/support/test_support.h"

class MppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.VideoInNum = DEVINFO_VIDEO_IN_NUM;
    d.AudioInNum = DEVINFO_AUDIO_IN_NUM;
    gp_state_thread->state_main.VideoType = 1;
    gp_state_thread->state_main.MainState = MAIN_IDLE;
    gp_state_thread->state_main.OsdOutput = 0;
    gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode = SPLIT_16;
    gp_state_thread->state_sysmanage.LiveDisplay[0].CurChannel = 1;
    gp_setup_param = Test_FreshSetup();
    gp_setup_param->Display.VGAMode = VGA_MODE_1024X768;
    Fb_ResetAll();
  }
  void TearDown() override {
    Mpp_Exit();
    gp_setup_param = nullptr;
  }
  // Media system and video start-up for a standard (1 PAL, 0 NTSC).
  void StartVideo(int standard = 1) {
    gp_state_thread->state_main.VideoType = (uint32_t)standard;
    ASSERT_EQ(Mpp_Init(), 0);
    ASSERT_EQ(Mpp_VIO_Init(standard, DEVINFO_VIDEO_IN_NUM), 0);
  }
  static std::vector<std::string> MppEvents(const std::string &text) {
    std::vector<std::string> out;
    for (const auto &l : Event_ReadLines("mpp")) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  TempRoot root;
};
