// The audio capture of the client library (behind the WaveIn_ exports): a
// wave input device with four buffers of one eighth of a second, a half-
// second PCM ring and a collector thread that moves every filled buffer
// into the ring; a consumer takes fixed-size blocks out of the ring. When
// nobody takes them the ring fills and newer sound is dropped, older kept.
// Entered by the owner's threads (open, dump, start, stop, reset, close)
// and the collector thread (pthread_wavecollect); the ring is changed only
// under its lock, the headers only under the collect lock, so a reset
// drops sound recorded before it that the collector had not yet moved.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/wave_in.h"
#include "platform/win32/win_sync.h"

constexpr int WAVE_IN_BUFFERS = 4;
constexpr DWORD WAVE_IN_COLLECT_WAIT_MS = 100;  // the collector looks at its stop flag this often

struct WaveInCapture {
  HWAVEIN device = nullptr;
  WAVEHDR header[WAVE_IN_BUFFERS] = {};
  char *buffer[WAVE_IN_BUFFERS] = {};
  uint32_t buffer_size = 0;        // bytes: (bytes per second / 2) / 4
  std::mutex collect;              // the headers: the collector's step, a reset
  std::mutex lock;                 // the ring
  uint8_t *ring = nullptr;
  uint32_t ring_size = 0;          // bytes: half a second
  uint32_t fill = 0;               // under lock
  uint32_t write_off = 0;          // under lock
  uint32_t read_off = 0;           // under lock
  HANDLE event = nullptr;          // auto-reset: the device filled a buffer
  HANDLE thread = nullptr;         // collector
  std::atomic<int> stop{0};
  WAVEFORMATEX format = {};
  std::atomic<uint64_t> dropped{0};  // bytes that found the ring full
};

// Opens the default input device and starts capturing. Null on failure
// (nothing left open).
[[nodiscard]] WaveInCapture *WaveInCapture_Open(int channels, int samples_per_sec, int bits_per_sample);
void WaveInCapture_Close(WaveInCapture *c);
void WaveInCapture_Reset(WaveInCapture *c);
void WaveInCapture_Start(WaveInCapture *c);
void WaveInCapture_Stop(WaveInCapture *c);
// Takes exactly len bytes: 0 taken (*out_len = len); 1 fewer are held
// (nothing taken, *out_len unchanged) or len <= 0 (*out_len = 0).
int WaveInCapture_Dump(WaveInCapture *c, char *buf, int len, int *out_len);
// Appends bytes to the ring (the collector's step; exposed for tests):
// what does not fit is dropped. Bytes stored.
uint32_t WaveInCapture_Append(WaveInCapture *c, const uint8_t *bytes, uint32_t n);
uint32_t WaveInCapture_Held(WaveInCapture *c);
