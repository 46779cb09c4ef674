// The live-stream exports: the common checks (initialised, then a login or
// a live handle the registry knows), the argument checks of each export,
// and the work of the live stream (sdk/device_stream.h). Entered by any
// caller thread. Never reports a failure as success and never touches a
// pointer the registry does not know as a live stream.
#include <new>

#include "common/settings_table.h"
#include "sdk/device_stream.h"
#include "sdk/handles.h"
#include "sdk/library_state.h"
#include "sdk/vemo_device.h"
#include "sdk/vemosdk.h"

namespace {

CDeviceStream *Live(CDeviceStream *stream) { return Lib_CheckLive(stream) ? stream : nullptr; }

}  // namespace

VEMO_API BOOL VEMO_OpenRealStream(LoginHandle *login, int, int, int channel, HWND window,
                                  CDeviceStream **out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  VemoPro16 *dev = login->Device;
  // Channels are 1..min(16, the recorder's video inputs).
  if (!out || !window || !dev || !dev->ChannelValid(channel)) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  *out = nullptr;
  CDeviceStream *s = new (std::nothrow) CDeviceStream;
  if (!s || !s->Create()) {
    delete s;
    Lib_SetError(VEMO_ERR_GENERAL);
    return FALSE;
  }
  char name[LIVE_CHANNEL_NAME + 1] = {};
  if (dev->GetChannelName(channel, name, sizeof name)) s->SetChannelName(name);
  uint8_t audio = 0, standard = 0;
  if (!dev->GetChannelAudio(channel, &audio)) audio = 0;
  if (dev->GetVideoStandard(&standard)) s->VideoStandard = standard;
  s->IDCode = login->IDCode;
  s->AccessCode = (uint32_t)login->AccessCode;
  const int port = PortBlock_MediaOfCommand((int)dev->Port);
  if (port <= 0 || !s->Open(window, login->DeviceIp, (uint16_t)port, (uint8_t)channel, audio,
                            login->StreamType.load())) {
    // A refusal for want of the live right is told as such, at once.
    const bool refused = s->AccessResult == STREAM_ACCESS_NO_RIGHT;
    delete s;
    Lib_SetError(refused ? VEMO_ERR_NO_RIGHT : VEMO_ERR_STREAM);
    return FALSE;
  }
  if (!Handle_Register(s, HANDLE_KIND_LIVE)) {
    delete s;
    Lib_SetError(VEMO_ERR_GENERAL);
    return FALSE;
  }
  *out = s;
  return TRUE;
}

VEMO_API BOOL VEMO_CloseRealStream(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  (void)Handle_Unregister(s);
  s->Close();
  delete s;
  Lib_SetError(VEMO_NOERROR);
  return TRUE;
}

VEMO_API BOOL VEMO_PlayRealStream(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  if (s->Play()) return TRUE;
  Lib_SetError(VEMO_ERR_GENERAL);
  return FALSE;
}

VEMO_API BOOL VEMO_StopRealStream(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  s->Stop();
  return TRUE;
}

VEMO_API BOOL VEMO_PlayRealAudio(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  if (s->PlayAudio()) return TRUE;
  Lib_SetError(VEMO_ERR_GENERAL);
  return FALSE;
}

VEMO_API BOOL VEMO_StopRealAudio(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  s->StopAudio();
  return TRUE;
}

VEMO_API int VEMO_GetRealChnnl(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  return s ? s->Channel : 0;
}

VEMO_API BOOL VEMO_GetRealBiAudio(CDeviceStream *stream, char *out) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  if (!out) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  *out = (char)s->AudioChannel;
  return TRUE;
}

VEMO_API BOOL VEMO_IsRecording(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  return s && s->Recording.load() ? TRUE : FALSE;
}

VEMO_API BOOL VEMO_SaveRealDataStart(CDeviceStream *stream, const char *path) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  if (!path || !*path) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  // Already recording, no memory, or a file that cannot be created.
  if (s->StartSave(path) != LIVE_SAVE_STARTED) {
    Lib_SetError(VEMO_ERR_RECORDING);
    return FALSE;
  }
  Lib_SetError(VEMO_NOERROR);
  return TRUE;
}

VEMO_API BOOL VEMO_SaveRealDataStop(CDeviceStream *stream) {
  CDeviceStream *s = Live(stream);
  if (!s) return FALSE;
  s->StopSave();
  return TRUE;
}
