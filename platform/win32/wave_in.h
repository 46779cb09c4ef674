// The waveform input device the client library records the computer's
// microphone through, shaped like the WinMM wave-in calls. On the host
// every opened device reads its sound from the WAV file named by
// VEMO_WAVEIN_FILE (16-bit PCM at the device's rate; the left channel of
// stereo; silence after its end), or makes a sine tone of VEMO_WAVEIN_TONE
// hertz, or gives silence. With VEMO_WAVE_REALTIME=1 a buffer is filled
// after its recording time, else as soon as it is queued and started. One
// device thread per open device fills the queued buffers in order and
// reports each (MM_WIM_DATA); the report must not call the device back.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win32/wave_out.h"

struct WaveInDevice;
using HWAVEIN = WaveInDevice *;

constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;  // param1 = the filled WAVEHDR *

constexpr const char *kWaveInFileVariable = "VEMO_WAVEIN_FILE";
constexpr const char *kWaveInToneVariable = "VEMO_WAVEIN_TONE";
constexpr int16_t WAVE_IN_TONE_AMPLITUDE = 8000;

using WaveInProc = void (*)(HWAVEIN dev, UINT msg, uintptr_t instance, uintptr_t param1,
                            uintptr_t param2);

// Opens the device for 16-bit PCM (CALLBACK_EVENT, CALLBACK_FUNCTION or
// CALLBACK_NULL). The device does not record until waveInStart.
MMRESULT waveInOpen(HWAVEIN *dev, UINT device_id, const WAVEFORMATEX *format, uintptr_t callback,
                    uintptr_t instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN dev, WAVEHDR *hdr, UINT size);
// Refused (WAVERR_STILLPLAYING) while the header is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN dev, WAVEHDR *hdr, UINT size);
// Queues a prepared empty buffer; a queued header is refused.
MMRESULT waveInAddBuffer(HWAVEIN dev, WAVEHDR *hdr, UINT size);
MMRESULT waveInStart(HWAVEIN dev);
// Stops recording; the buffer being filled comes back with what it holds.
MMRESULT waveInStop(HWAVEIN dev);
// Stops and gives every queued buffer back (done, as filled so far).
MMRESULT waveInReset(HWAVEIN dev);
// Refused while buffers are queued; else ends the device thread and frees dev.
MMRESULT waveInClose(HWAVEIN dev);
// Host: samples the device has given so far.
uint64_t WaveInDev_Samples(HWAVEIN dev);
