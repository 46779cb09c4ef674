// Motion detection of the main-stream encoder channels: thresholds from the
// channels' sensitivity, the detection area of each channel, and the motion
// mask the alarm manager polls.
// Entered by the encoder thread (start), the setup thread (saving the event
// settings) and the alarm manager (polling).
#pragma once
#include <cstdint>

#include "platform/mpp_video_api.h"

constexpr int MOTION_AREA_COLUMNS = 22;
constexpr int MOTION_AREA_ROWS_PAL = 18;
constexpr int MOTION_AREA_ROWS_NTSC = 15;
constexpr uint16_t MOTION_THRESHOLD_OFF = 0xFFF0;  // sensitivity 0: nothing counts
constexpr int MOTION_THRESHOLD_STEP = 1416;        // per sensitivity step below 10
constexpr int MOTION_BLOCKS_FOR_ALARM = 4;         // moving blocks inside the area

// Threshold handed to the kit for a sensitivity: (10 - s) x 1416 for 1-9,
// 0xFFF0 for 0 and anything above 9.
uint16_t Motion_Threshold(int sensitivity);
// Threshold the area check compares with: (10 - s) x 1416 for 0-9 (14160
// for 0), 0xFFF0 above 9.
uint32_t Motion_CheckThreshold(int sensitivity);
// Rows of the detection area in use: 18 PAL, 15 NTSC.
int Motion_AreaRows();

// (Re)starts detection of encoder channel `channel` with the sensitivity's
// threshold; a failure prints "Motion_SetThreshold() failed!".
void Motion_SetThreshold(int channel, int sensitivity);
// Starts / stops detection of a channel. 0 / -1.
int Motion_EnableChn(int channel, uint16_t threshold);
int Motion_DisableChn(int channel);
// Takes the motion-data descriptor of every video channel.
void Motion_GetMdFd();
// Polls the channels' motion data without waiting: out[0] bits 0-7, out[1]
// bits 8-15 of the mask of channels with motion inside their area. 0, -1
// when nothing is ready, the encoder channels are being rebuilt or the kit
// fails.
int Motion_GetMdStatus(uint8_t out[2]);
// 1 when at least four macro blocks above the channel's threshold lie in
// its detection area (Area of its MotionAlarm record), else 0.
int Motion_CheckArea(int channel, const MD_DATA_S *data);
