// The recorder of a login as the settings table judges its sections, told
// through the library's public calls (the dialogs, vigilcli --sdk): its
// channels (the device record), its video standard (the System section;
// NTSC when it cannot be read) and its record frame budget. The device
// record carries no budget: the model's, as its recorder reports it in
// VIEW_INFO. Header only, no state.
#pragma once
#include "common/devinfo.h"
#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"

inline SettingBoard Vemo_RecorderBoard(LoginHandle *login) {
  SettingBoard board;
  VEMO_DEVICE_INFO info{};
  if (VEMO_GetDeviceInfo(login, &info)) board.channels = info.VideoInputs;
  SYSTEM_SETUP system{};
  (void)QUVO_GetConfig(login, SETUP_ID_SYSTEM, &system, sizeof system, 0);
  board.standard = system.VideoStandard == 1 ? 1 : 0;
  board.record_frames = board.channels > 0 ? DEVINFO_RECORD_FRAME_TOTAL : 0;
  return board;
}
