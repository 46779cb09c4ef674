// The audio-capture exports (cdecl, C++ linkage): the computer's microphone
// as a ring of PCM blocks (sdk/wave_in_capture.h). Entered by any caller
// thread; a none handle is answered without being touched.
#include "sdk/vemosdk.h"
#include "sdk/wave_in_capture.h"

namespace {
WaveInCapture *Of(void *capture) { return static_cast<WaveInCapture *>(capture); }
}  // namespace

VEMO_CPP_API void *WaveIn_Open(int channels, int samplesPerSec, int bitsPerSample) {
  return WaveInCapture_Open(channels, samplesPerSec, bitsPerSample);
}

VEMO_CPP_API int WaveIn_Close(void *capture) {
  WaveInCapture_Close(Of(capture));
  return 0;
}

VEMO_CPP_API int WaveIn_Start(void *capture) {
  WaveInCapture_Start(Of(capture));
  return 0;
}

VEMO_CPP_API int WaveIn_Stop(void *capture) {
  WaveInCapture_Stop(Of(capture));
  return 0;
}

VEMO_CPP_API int WaveIn_Reset(void *capture) {
  WaveInCapture_Reset(Of(capture));
  return 0;
}

VEMO_CPP_API int WaveIn_Dump(void *capture, char *buf, int len, int *outLen) {
  return WaveInCapture_Dump(Of(capture), buf, len, outLen);
}
