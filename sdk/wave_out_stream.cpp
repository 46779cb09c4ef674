// WaveOutStream: ring, feeder thread and device callback of the client
// library's audio output. Entered by producers (WaveOut_Write), the feeder
// thread (pthread_waveoutfeed), the device thread (WaveOut_Callback) and
// the owner (open, close). Only the feeder queues buffers at the device,
// and it never queues a buffer that is still there.
#include "sdk/wave_out_stream.h"

#include <cstring>
#include <new>

#include "base/vlog.h"

namespace {

constexpr int kMaxRate = 192000;
constexpr int kMaxChannels = 2;
constexpr size_t kFeederStack = 64 * 1024;

// The device reports a played buffer: hand it back to the feeder.
void WaveOut_Callback(HWAVEOUT, UINT msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
  if (msg != MM_WOM_DONE) return;
  auto *s = reinterpret_cast<WaveOutStream *>(instance);
  for (int i = 0; i < kWaveOutBuffers; i++) {
    if (param1 == reinterpret_cast<uintptr_t>(&s->header[i])) s->idle[i] = 1;
  }
  SetEvent(s->done_event);
}

// Prepares both headers; they stay idle until the feeder has sound for them.
int WaveOut_Start(WaveOutStream *s) {
  for (int i = 0; i < kWaveOutBuffers; i++) {
    WAVEHDR &h = s->header[i];
    h.lpData = s->buffer[i];
    h.dwBufferLength = s->buffer_size;
    if (waveOutPrepareHeader(s->device, &h, sizeof h) != MMSYSERR_NOERROR) return 0;
    s->idle[i] = 1;
  }
  return 1;
}

// Queues every idle buffer that gets sound, in buffer order, so the device
// plays the ring's bytes in the order they were written.
void WaveOut_Feed(WaveOutStream *s, int *next) {
  for (int k = 0; k < kWaveOutBuffers; k++) {
    int i = *next;
    if (!s->idle[i]) return;  // the next buffer in turn is still playing
    if (WaveOut_FillBuffer(s, i) == 0) return;
    s->idle[i] = 0;
    if (waveOutWrite(s->device, &s->header[i], sizeof s->header[i]) != MMSYSERR_NOERROR) {
      V_FAIL("wave output: buffer %d refused by the device\n", i);
      s->idle[i] = 1;
      return;
    }
    s->started = 1;
    *next = (i + 1) % kWaveOutBuffers;
  }
}

DWORD pthread_waveoutfeed(void *arg) {
  auto *s = static_cast<WaveOutStream *>(arg);
  int next = 0;
  if (WaveOut_Start(s)) {
    while (!s->stop) {
      WaveOut_Feed(s, &next);
      WaitForSingleObject(s->done_event, kWaveOutPollMs);
    }
  }
  waveOutReset(s->device);  // every queued buffer comes back before this returns
  return 0;
}

void FreeStream(WaveOutStream *s) {
  if (s->device) {
    for (auto &h : s->header) {
      if (h.dwFlags & WHDR_PREPARED) (void)waveOutUnprepareHeader(s->device, &h, sizeof h);
    }
    if (waveOutClose(s->device) != MMSYSERR_NOERROR) V_FAIL("wave output: close refused\n");
  }
  if (s->done_event) CloseHandle(s->done_event);
  for (auto *b : s->buffer) delete[] b;
  delete[] s->ring;
  delete s;
}

// Copies n bytes between the ring at off and flat memory, in two pieces
// across the ring's end; returns the advanced offset.
uint32_t RingCopyIn(WaveOutStream *s, uint32_t off, const uint8_t *src, uint32_t n) {
  uint32_t first = std::min(n, s->ring_size - off);
  std::memcpy(s->ring + off, src, first);
  std::memcpy(s->ring, src + first, n - first);
  return (off + n) % s->ring_size;
}

uint32_t RingCopyOut(WaveOutStream *s, uint32_t off, uint8_t *dst, uint32_t n) {
  uint32_t first = std::min(n, s->ring_size - off);
  std::memcpy(dst, s->ring + off, first);
  std::memcpy(dst + first, s->ring, n - first);
  return (off + n) % s->ring_size;
}

}  // namespace

WaveOutStream *WaveOut_Open(int samples_per_sec, int channels, int bits_per_sample) {
  if (samples_per_sec <= 0 || samples_per_sec > kMaxRate || channels <= 0 ||
      channels > kMaxChannels || bits_per_sample <= 0 || bits_per_sample % 8 != 0) {
    V_FAIL("wave output: unusable format %d Hz, %d channels, %d bits\n", samples_per_sec,
           channels, bits_per_sample);
    return nullptr;
  }
  auto *s = new (std::nothrow) WaveOutStream;
  if (!s) return nullptr;
  WAVEFORMATEX &f = s->format;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = (WORD)channels;
  f.nSamplesPerSec = (DWORD)samples_per_sec;
  f.wBitsPerSample = (WORD)bits_per_sample;
  f.nBlockAlign = (WORD)(channels * bits_per_sample / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.cbSize = 0;
  // One eighth of a second in whole sample frames (2000 bytes at 8000 Hz mono 16-bit).
  uint32_t frames_per_eighth = (uint32_t)samples_per_sec / 8;
  if (frames_per_eighth == 0) frames_per_eighth = 1;
  s->buffer_size = f.nBlockAlign * frames_per_eighth;
  s->ring_size = f.nAvgBytesPerSec;
  s->ring = new (std::nothrow) uint8_t[s->ring_size]();
  for (auto &b : s->buffer) b = new (std::nothrow) char[s->buffer_size]();
  s->done_event = CreateEvent(FALSE, FALSE);
  if (!s->ring || !s->buffer[0] || !s->buffer[1] || !s->done_event) {
    FreeStream(s);
    return nullptr;
  }
  MMRESULT r = waveOutOpen(&s->device, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(&WaveOut_Callback),
                           reinterpret_cast<uintptr_t>(s), CALLBACK_FUNCTION);
  if (r != MMSYSERR_NOERROR) {
    V_FAIL("wave output: device refused (%u)\n", r);
    s->device = nullptr;
    FreeStream(s);
    return nullptr;
  }
  s->thread = CreateThread(kFeederStack, pthread_waveoutfeed, s, "waveoutfeed");
  if (!s->thread) {
    FreeStream(s);
    return nullptr;
  }
  return s;
}

int WaveOut_Write(WaveOutStream *s, int count, const void *bytes) {
  if (!s || count < 0 || (count > 0 && !bytes)) return 0;
  if (count == 0) return 1;
  {
    std::lock_guard<std::mutex> lk(s->ring_lock);
    if ((uint64_t)s->fill + (uint32_t)count > s->ring_size) return 0;
    s->write_off = RingCopyIn(s, s->write_off, static_cast<const uint8_t *>(bytes), (uint32_t)count);
    s->fill += (uint32_t)count;
  }
  SetEvent(s->done_event);  // wake the feeder: an idle buffer can take it now
  return 1;
}

uint32_t WaveOut_FillBuffer(WaveOutStream *s, int i) {
  std::lock_guard<std::mutex> lk(s->ring_lock);
  uint32_t amount = s->fill >= s->buffer_size ? s->buffer_size
                                              : s->fill - s->fill % s->format.nBlockAlign;
  if (amount == 0) return 0;
  s->read_off = RingCopyOut(s, s->read_off, reinterpret_cast<uint8_t *>(s->buffer[i]), amount);
  s->fill -= amount;
  s->header[i].lpData = s->buffer[i];
  s->header[i].dwBufferLength = amount;
  return amount;
}

uint32_t WaveOut_Held(WaveOutStream *s) {
  std::lock_guard<std::mutex> lk(s->ring_lock);
  return s->fill;
}

void WaveOut_Close(WaveOutStream *s) {
  if (!s) return;
  s->stop = 1;
  SetEvent(s->done_event);
  // The feeder wakes within kWaveOutPollMs and the device reset is prompt.
  WaitForSingleObject(s->thread, INFINITE);
  CloseHandle(s->thread);
  FreeStream(s);
}
