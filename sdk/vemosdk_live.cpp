// The live-stream exports: the common checks (initialised, then a live
// handle the registry knows) and a failure answer until live streams are
// carried. Entered by any caller thread.
#include "sdk/handles.h"
#include "sdk/library_state.h"
#include "sdk/vemosdk.h"

VEMO_API BOOL VEMO_OpenRealStream(LoginHandle *login, int, int, int, HWND, CDeviceStream **out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (out) *out = nullptr;
  Lib_SetError(VEMO_ERR_STREAM);
  return FALSE;
}

VEMO_API BOOL VEMO_CloseRealStream(CDeviceStream *stream) {
  if (!Lib_CheckLive(stream)) return FALSE;
  Lib_SetError(VEMO_ERR_GENERAL);
  return FALSE;
}

VEMO_API BOOL VEMO_PlayRealStream(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return FALSE;
}
VEMO_API BOOL VEMO_StopRealStream(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return FALSE;
}
VEMO_API BOOL VEMO_PlayRealAudio(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return FALSE;
}
VEMO_API BOOL VEMO_StopRealAudio(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return FALSE;
}
VEMO_API int VEMO_GetRealChnnl(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return 0;
}

VEMO_API BOOL VEMO_GetRealBiAudio(CDeviceStream *stream, char *out) {
  if (!Lib_CheckLive(stream)) return FALSE;
  if (!out) Lib_SetError(VEMO_ERR_PARAM);
  return FALSE;
}

VEMO_API BOOL VEMO_IsRecording(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return FALSE;
}

VEMO_API BOOL VEMO_SaveRealDataStart(CDeviceStream *stream, const char *) {
  if (!Lib_CheckLive(stream)) return FALSE;
  Lib_SetError(VEMO_ERR_RECORDING);
  return FALSE;
}

VEMO_API BOOL VEMO_SaveRealDataStop(CDeviceStream *stream) {
  (void)Lib_CheckLive(stream);
  return FALSE;
}
