// The exports of the log and record queries and of the download: the
// frame's checks (initialised, login, the caller's list), then the device
// object's work, whose outcome sets the library's error. Entered by any
// caller thread.
#include "sdk/handles.h"
#include "sdk/library_state.h"
#include "sdk/vemo_device.h"
#include "sdk/vemo_query.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"

VEMO_API BOOL VEMO_QueryLog(LoginHandle *login, int kind, int startYear, int startMonth, int startDay,
                            int startHour, int startMinute, int startSecond, int endYear, int endMonth,
                            int endDay, int endHour, int endMinute, int endSecond, VEMO_LOG_LIST *out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!out) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  const int start[6] = {startYear, startMonth, startDay, startHour, startMinute, startSecond};
  const int end[6] = {endYear, endMonth, endDay, endHour, endMinute, endSecond};
  return login->Device->QueryLog(kind, start, end, out) ? TRUE : FALSE;  // the device sets the error
}

VEMO_API BOOL VEMO_QueryRecordFile(LoginHandle *login, int startYear, int startMonth, int startDay,
                                   int startHour, int startMinute, int startSecond, int endYear,
                                   int endMonth, int endDay, int endHour, int endMinute, int endSecond,
                                   int kind, VEMO_FILE_LIST *out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!out || (out->Capacity > 0 && !out->Items)) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  const int start[6] = {startYear, startMonth, startDay, startHour, startMinute, startSecond};
  const int end[6] = {endYear, endMonth, endDay, endHour, endMinute, endSecond};
  switch (login->Device->QueryRecordFile(start, end, kind, out)) {
    case VEMO_QUERY_DONE: Lib_SetError(VEMO_NOERROR); return TRUE;
    case VEMO_QUERY_NO_REPLY: Lib_SetError(VEMO_ERR_NETWORK); return FALSE;
    case VEMO_QUERY_NO_RIGHT: Lib_SetError(VEMO_ERR_NO_RIGHT); return FALSE;
    default: Lib_SetError(VEMO_ERR_GENERAL); return FALSE;
  }
}

VEMO_API BOOL VEMO_DumpOpen(LoginHandle *login, const char *remoteFile, const char *localPath,
                            int channelMask, int startTime, int endTime) {
  if (!Lib_CheckLogin(login)) return FALSE;
  return login->Device->DumpOpen(remoteFile, localPath, channelMask, startTime, endTime) ? TRUE : FALSE;
}

VEMO_API void VEMO_DumpClose(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return;
  (void)login->Device->DumpClose();
}

VEMO_API int VEMO_DumpProgress(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return -1;
  const int progress = login->Device->DumpProgress();
  // A download that failed says why; one that runs or finished clears it.
  if (progress >= 0) Lib_SetError(login->Device->DumpError());
  return progress;
}
