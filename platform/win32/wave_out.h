// The waveform output device the client library plays sound through,
// shaped like the WinMM wave-out calls. On the host every opened device
// writes its sound to a WAV file "waveout-<pid>-<n>.wav" in the directory
// named by VEMO_WAVE_DIR (no variable: a null device that only consumes).
// With VEMO_WAVE_REALTIME=1 a buffer is done after its playing time, else
// right after it was written. One device thread per open device plays the
// queued buffers in order and runs the done callback; the callback must not
// call the device's functions (it runs on the device thread, which they wait for).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/win32_types.h"
#include "platform/win32/win_sync.h"

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice *;
using MMRESULT = UINT;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;  // the default device
constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// waveOutOpen flags: how the device reports.
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_EVENT = 0x00050000;     // callback = HANDLE of an event, set on done
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;  // callback = WaveOutProc
constexpr DWORD kWaveCallbackMask = 0x00070000;

// Device messages to the callback.
constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;  // param1 = the WAVEHDR * that was played

// Header flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
  WORD wFormatTag;       // WAVE_FORMAT_PCM
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec; // nSamplesPerSec * nBlockAlign
  WORD nBlockAlign;      // nChannels * wBitsPerSample / 8
  WORD wBitsPerSample;   // 16 on this host
  WORD cbSize;           // 0
};

struct WAVEHDR {
  char *lpData;             // the samples
  DWORD dwBufferLength;     // bytes of lpData to play
  DWORD dwBytesRecorded;
  uintptr_t dwUser;
  DWORD dwFlags;            // WHDR_*; the device sets DONE and INQUEUE
  DWORD dwLoops;
  WAVEHDR *lpNext;          // reserved
  uintptr_t reserved;
};

using WaveOutProc = void (*)(HWAVEOUT dev, UINT msg, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);

// Opens the device for 16-bit PCM (other formats: WAVERR_BADFORMAT).
// callback/instance as flags say; MM_WOM_OPEN is reported before return.
MMRESULT waveOutOpen(HWAVEOUT *dev, UINT device_id, const WAVEFORMATEX *format,
                     uintptr_t callback, uintptr_t instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT dev, WAVEHDR *hdr, UINT size);
// Refused (WAVERR_STILLPLAYING) while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT dev, WAVEHDR *hdr, UINT size);
// Queues a prepared header; a header already queued is refused.
MMRESULT waveOutWrite(HWAVEOUT dev, WAVEHDR *hdr, UINT size);
// Stops playing: every queued header comes back done (MM_WOM_DONE each),
// a buffer in its playing time is cut short. Returns when all came back.
MMRESULT waveOutReset(HWAVEOUT dev);
// Refused (WAVERR_STILLPLAYING) while headers are queued; else reports
// MM_WOM_CLOSE, ends the device thread, closes the file and frees dev.
MMRESULT waveOutClose(HWAVEOUT dev);

// Host: the WAV file this device writes ("" for a null device), and the
// path of the newest device opened in this process (tests through the
// shared library find their file with it).
std::string WaveDev_FilePath(HWAVEOUT dev);
std::string WaveDev_LastPath();
