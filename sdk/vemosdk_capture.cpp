// Audio capture exports.
#include "sdk/vemosdk.h"

VEMO_CPP_API void *WaveIn_Open(int, int, int) { return nullptr; }
VEMO_CPP_API int WaveIn_Close(void *) { return 0; }
VEMO_CPP_API int WaveIn_Start(void *) { return 0; }
VEMO_CPP_API int WaveIn_Stop(void *) { return 0; }
VEMO_CPP_API int WaveIn_Reset(void *) { return 0; }
VEMO_CPP_API int WaveIn_Dump(void *, char *, int, int *outLen) {
  if (outLen) *outLen = 0;
  return 1;
}
