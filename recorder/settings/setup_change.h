// Change routines of the configuration sections: a section image (from a
// menu save or from the network daemon) is compared with gp_setup_param,
// what differs is copied in and applied to the running recorder at once.
// Also the two services of the system page: the disk format and setting
// the clock. Entered by the setup thread and the save thread, serialised
// by the settings lock (a settle pause runs after it, without it). Never
// writes a section file: callers write when a routine reports "changed".
#pragma once
#include <cstdint>
#include <ctime>
#include <mutex>

#include "common/dvrsetup.h"
#include "common/settings_table.h"  // SetupSaveId
#include "recorder/core/settings_mutex.h"

// Whether a save may go on: what it would leave of section id (the values
// save_id takes from image, every save id's for SAVE_NONE; records
// 0..records-1 of repeated rows, all when negative) passes the settings
// table's checks (setup_check). A refusal is printed and written to the
// event log with its reasons. Takes the settings lock.
bool Setup_SaveAccepted(int id, int save_id, const void *image, int records = -1);

// The system-log item of a save that was taken and whose file was
// written: "Change config: <section>" (remote: a save from the network,
// "... (Remote)"); a section outside 0-6 is "Change config". A save that
// failed leaves none (the log has no text for a failed change).
void Setup_LogSectionSaved(int section, bool remote);

// Each takes the section image, the save id and the "changed" out-flag
// (set to 1 when something differed); result 1, or 0 when the save was
// refused (Setup_SaveAccepted; nothing taken, *changed untouched). Each
// takes the settings lock.
// A change of the Record section's qualities pauses once (settle) before it
// sets the new bit rates, however many channels changed: after the calling
// thread's outermost settings lock, without it (nobody waits for the lock
// through the pause).
int Setup_ChangeRecord(const RECORD_SETUP *image, int save_id, int *changed);
// Settle pauses the quality changes took since start.
uint64_t Setup_QualityPauses();
// The settle pause (ms); tests hold a change in it. nullptr restores the
// monotonic clock's sleep.
using SetupPauseFn = void (*)(int64_t ms);
void Setup_SetSettlePause(SetupPauseFn pause);
int Setup_ChangeCamera(const CAMERA_SETUP image[SETUP_CHANNEL_ENTRIES], int save_id, int *changed);
int Setup_ChangeEvent(const EVENT_SETUP *image, int save_id, int *changed);
int Setup_ChangeDisplay(const DISPLAY_SETUP *image, int save_id, int *changed);
// One part (save id 30-35) of the Net section; never clears *changed.
// Defined with the network settings (setup_network.cpp).
int Setup_ChangeNet(const NET_SETUP *image, int save_id, int *changed);
// Also raises *standard_changed / *language_changed (never clears them).
int Setup_ChangeSystem(const SYSTEM_SETUP *image, int save_id, int *changed,
                       int *standard_changed, int *language_changed);
// Users: a set with an enabled entry without a name or a password, or
// with nobody enabled who may change the settings, is refused whole; the
// channel rights are put into the form they are held in (every channel or
// none for users other than admin) and a disabled entry's password is
// cleared, in image, so that the caller writes what was taken.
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
