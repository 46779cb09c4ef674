// Configuration exchange with the network daemon: sections in their network
// form, a received section applied (Setup_NetChangeParam), the status
// snapshot, and the user checks of the lock screen and the mobile service.
// Entered by the queue thread, the save thread, the setup thread and the
// mobile service.
// Never prints or logs a password.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/dvr_config.h"
#include "common/sys_status_info.h"
#include "common/user_access.h"


// Fills cfg with the section of id (0-8) in its network form (camera baud
// rates as indexes, sensor types inverted), copied under the settings lock
// as a reader (SetupSettingsReadLock); gp_setup_param is not changed.
// Result the bytes filled after SetupID (0 for an unknown id).
uint32_t Setup_GetNetSetup(uint32_t id, DVR_CONFIG *cfg);

// Whether len bytes of a received change (a DVR_CONFIG) hold a SetupID id
// of a section or the time (0-7) and its whole image. 1 / 0 (printed).
[[nodiscard]] int Setup_NetChangeWhole(uint32_t id, size_t len);
// Applies a received section; len is the bytes of cfg that arrived (at
// least 4 + the section's size). May modify cfg in place. A System image
// keeps the recorder's magic word and signature. A section taken and
// written leaves "Change config: <section> (Remote)" in the system log.
// Result 1 applied (or nothing to apply), 0 refused (unknown or read-only
// SetupID, short image, refused by the checks) or its file not written.
int Setup_NetChangeParam(DVR_CONFIG *cfg, size_t len);

// Status snapshot of the recorder. Result 1.
int Setup_GetSysStatus(SYS_STATUS_INFO *info);

// Lock-screen check of user number user (0-14) and a password (compared on
// 8 characters). A disabled entry is "no such user" whatever the password.
int Setup_CheckLocalUser(int user, const char *password);
// Mobile check by name and password (User_Check: the first entry bearing
// the name decides, a disabled one is "no such user" whatever the
// password); *user_index gets the entry's number on success.
int Setup_CheckMobileUser(const char *name, const char *password, int *user_index);
// Value of a remote right of user 0-14 (0 = none or refused).
uint32_t Setup_CheckNetRight(int user, int kind);

// Small setters of the network and live-view paths; each result 1.
int Setup_SetCameraName(uint32_t channel, const char *name);  // a network camera name is ignored
int Setup_SetSpotChannel(int channel);
int Setup_SetLiveAudio(int channel);
// Key tone of the front panel on or off: a panel message through the panel
// FIFO (relayed by the input thread); a FIFO without a reader is reported
// and the result is still 1. The buzzer's is Setup_SetBuzzer
// (recorder/core/front_fifo.h).
int Setup_SetKeyTone(int on);
