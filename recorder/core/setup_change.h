// Change routines of the configuration sections: a section image (from a
// menu save or from the network daemon) is compared with gp_setup_param,
// what differs is copied in and applied to the running recorder at once.
// Entered by the setup thread and the queue thread (no common lock on the
// record, as for every writer of it). Never writes a section file: callers
// write when a routine reports "changed".
#pragma once
#include <cstdint>
#include <ctime>

#include "common/dvrsetup.h"

// Save ids: which page (or sub-page) a change comes from, and so which
// fields a change routine copies.
enum SetupSaveId {
  SAVE_RECORD_CHANNELS = 3,   // Quality, rates, Resolution, AudioChannel
  SAVE_RECORD_OPTIONS = 4,    // Overwrite, TimeStamp
  SAVE_RECORD_SCHEDULE = 5,   // schedules
  SAVE_CAMERA = 7,
  SAVE_EVENT_FIRST = 9,       // alarm sub-pages 9-26
  SAVE_SENSOR_MAIN = 9,
  SAVE_SENSOR_RECORD = 10,
  SAVE_SENSOR_OUT = 11,
  SAVE_SENSOR_PTZ = 12,
  SAVE_SENSOR_POPUP = 13,
  SAVE_SENSOR_EMAIL = 14,
  SAVE_MOTION_MAIN = 15,
  SAVE_MOTION_RECORD = 16,
  SAVE_MOTION_OUT = 17,
  SAVE_MOTION_POPUP = 18,
  SAVE_MOTION_EMAIL = 19,
  SAVE_VIDEO_PAGE = 20,       // video loss and cover
  SAVE_VIDEOLOSS_OUT = 21,
  SAVE_COVER_OUT = 22,
  SAVE_HARDDISK_PAGE = 23,
  SAVE_HARDDISK_OUT = 24,
  SAVE_PASSWORD_PAGE = 25,
  SAVE_PASSWORD_OUT = 26,
  SAVE_EVENT_LAST = 26,
  SAVE_DISPLAY = 28,
  SAVE_NET_FIRST = 30,        // network sub-pages 30-35
  SAVE_NET_LAST = 35,
  SAVE_SYSTEM_BASE = 37,      // DateFormat, TimeZone, DaylightSaving, DeviceID, KeyTone, PasswdSwitch
  SAVE_SYSTEM_ADVANCED = 38,  // Language, VideoStandard, AutoLock
  SAVE_USER = 40,             // a user added (the three save the whole User section)
  SAVE_USER_DELETE = 41,
  SAVE_USER_EDIT = 42,
};

// Each takes the section image, the save id and the "changed" out-flag
// (set to 1 when something differed); result 1.
int Setup_ChangeRecord(const RECORD_SETUP *image, int save_id, int *changed);
int Setup_ChangeCamera(const CAMERA_SETUP image[SETUP_CHANNEL_ENTRIES], int save_id, int *changed);
int Setup_ChangeEvent(const EVENT_SETUP *image, int save_id, int *changed);
int Setup_ChangeDisplay(const DISPLAY_SETUP *image, int save_id, int *changed);
int Setup_ChangeNet(const NET_SETUP *image, int save_id, int *changed);
// Also raises *standard_changed / *language_changed (never clears them).
int Setup_ChangeSystem(const SYSTEM_SETUP *image, int save_id, int *changed,
                       int *standard_changed, int *language_changed);
int Setup_ChangeUser(const USER_RECORD image[SETUP_USER_COUNT], int save_id, int *changed);

// Sets the board clock (clock chip and wall clock) to a local time; the
// record file open at the change is closed and recording restarts. Result 1,
// 0 when the time cannot be converted.
int Setup_SetDateTime(struct tm tm);
