// Change routines of the configuration sections: a section image (from a
// menu save or from the network daemon) is compared with gp_setup_param,
// what differs is copied in and applied to the running recorder at once.
// Also the two services of the system page: the disk format and setting
// the clock. Entered by the setup thread and the queue thread, serialised
// by the settings lock. Never writes a section file: callers write when a
// routine reports "changed".
#pragma once
#include <cstdint>
#include <ctime>
#include <mutex>

#include "common/dvrsetup.h"
#include "recorder/core/settings_mutex.h"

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
  SAVE_NET_ADDRESS = 30,      // DHCP, address, MAC, ports (restarts the network)
  SAVE_NET_ADVANCED = 31,     // UPnP, network streams
  SAVE_NET_EMAIL = 32,
  SAVE_NET_DDNS = 33,
  SAVE_NET_DNS = 34,
  SAVE_NET_MOBILE = 35,
  SAVE_NET_LAST = 35,
  SAVE_SYSTEM_BASE = 37,      // DateFormat, TimeZone, DaylightSaving, DeviceID, KeyTone, PasswdSwitch
  SAVE_SYSTEM_ADVANCED = 38,  // Language, VideoStandard, AutoLock
  SAVE_USER = 40,             // a user added (the three save the whole User section)
  SAVE_USER_DELETE = 41,
  SAVE_USER_EDIT = 42,
};

// Each takes the section image, the save id and the "changed" out-flag
// (set to 1 when something differed); result 1. Each takes the settings lock.
int Setup_ChangeRecord(const RECORD_SETUP *image, int save_id, int *changed);
int Setup_ChangeCamera(const CAMERA_SETUP image[SETUP_CHANNEL_ENTRIES], int save_id, int *changed);
int Setup_ChangeEvent(const EVENT_SETUP *image, int save_id, int *changed);
int Setup_ChangeDisplay(const DISPLAY_SETUP *image, int save_id, int *changed);
// One part (save id 30-35) of the Net section; never clears *changed.
// Texts that fail their checks (MAC, DDNS, e-mail) keep the live value.
// Defined with the network settings (setup_network.cpp).
int Setup_ChangeNet(const NET_SETUP *image, int save_id, int *changed);
// Also raises *standard_changed / *language_changed (never clears them).
int Setup_ChangeSystem(const SYSTEM_SETUP *image, int save_id, int *changed,
                       int *standard_changed, int *language_changed);
// Users: an enabled entry without a name or a password is refused (the
// entry keeps what it held), and so is a set of users nobody could log in
// with (all kept); refused entries are put back into image, so that the
// caller writes what was taken.
int Setup_ChangeUser(USER_RECORD image[SETUP_USER_COUNT], int save_id, int *changed);

// Sets the board clock (clock chip, then the wall clock) to a local time of
// the years 2000-2037 with every field in range; the record file open at
// the change is closed first and recording restarts after. Result 1; 0 when
// the time is refused (nothing changed), when the record writer does not
// stop within its bound, or when the clock chip refuses the time (the
// clocks keep their time; recording restarts in every case).
int Setup_SetDateTime(struct tm tm);

// Kinds of Setup_Format.
enum SetupFormatType {
  FORMAT_DISKS = 1,      // format the flagged internal disks, then restart
  FORMAT_STOP_ONLY = 2,  // stop recording, the daemon's modules and the disk thread
  FORMAT_SYSLOG = 3,     // delete the system log
  FORMAT_EVENTLOG = 4,   // delete the event log
};
// Disk format and log deletion of the system page. disks[i] = 1 formats
// internal disk i (type 1). Type outside 1-4: the type error is printed,
// result 1. Type 1 success ends in a restart of the unit (result 1); any
// failure of types 1 and 2 starts again what was stopped (logs, disk
// thread, recording, the daemon's modules) and gives 0. Types 2-4 leave the
// daemon's modules stopped on success: the caller starts them again.
int Setup_Format(int type, const int *disks);
// Pause of a format before each disk (the watchdog message reaches the
// panel) and with the notice on screen before the restart, 2000 ms each;
// and the longest wait of a change for the record writer to close its file
// (MAIN_RECORD_STOP_WAIT_MS). Tests shorten them.
void Setup_SetFormatPauseMs(int ms);
// Board console command "format" (the system page's format and log
// deletion items): runs Setup_Format on a thread of its own, the result
// goes to the event log ("setup"). Registered at start-up.
void Setup_RegisterFormatConsole();
void Setup_SetRecordStopWaitMs(int ms);
