// Audio output of the client library: one wave output device, a one-second
// PCM ring and a feeder thread that keeps two buffers of 1/8 s at the
// device. Producers (live decode thread, players, talk client) push PCM in
// any chunk sizes with WaveOut_Write from their own threads; the feeder
// moves it to the device in order. Never blocks a producer: a chunk that
// does not fit is refused whole.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win32/wave_out.h"
#include "platform/win32/win_sync.h"

constexpr int kWaveOutBuffers = 2;
constexpr DWORD kWaveOutPollMs = 100;  // the feeder looks at its stop flag this often

struct WaveOutStream {
  HWAVEOUT device = nullptr;
  HANDLE done_event = nullptr;      // auto-reset: a buffer came back or data arrived
  HANDLE thread = nullptr;          // feeder thread
  std::atomic<int> stop{0};         // 1 ends the feeder
  WAVEHDR header[kWaveOutBuffers] = {};
  char *buffer[kWaveOutBuffers] = {};
  std::atomic<int> idle[kWaveOutBuffers] = {};  // 1: the buffer is not at the device
  WAVEFORMATEX format = {};
  uint32_t buffer_size = 0;         // bytes: 1/8 s of whole sample frames
  std::mutex ring_lock;             // offsets and fill below
  uint8_t *ring = nullptr;
  uint32_t ring_size = 0;           // bytes: one second
  uint32_t write_off = 0;           // under ring_lock
  uint32_t read_off = 0;            // under ring_lock
  uint32_t fill = 0;                // under ring_lock: bytes held
  std::atomic<int> started{0};      // 1 once sound first went to the device
};

// Opens the default output device for PCM of the given shape and starts
// the feeder. Null when the shape is unusable or the device cannot open.
[[nodiscard]] WaveOutStream *WaveOut_Open(int samples_per_sec, int channels, int bits_per_sample);
// Copies the whole chunk into the ring (1), or nothing when it does not
// fit or the arguments are bad (0). A zero-byte chunk is accepted.
[[nodiscard]] int WaveOut_Write(WaveOutStream *s, int count, const void *bytes);
// Stops the feeder (sound not yet played is dropped), closes the device
// and frees everything. Null is allowed.
void WaveOut_Close(WaveOutStream *s);

// Internal steps, exposed for tests.
// Moves up to one buffer of whole sample frames from the ring into buffer
// i; returns the byte count (0: nothing held).
uint32_t WaveOut_FillBuffer(WaveOutStream *s, int i);
// Bytes held in the ring.
uint32_t WaveOut_Held(WaveOutStream *s);
