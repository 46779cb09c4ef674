// The audio capture (interface in sdk/wave_in_capture.h): device, buffers,
// ring and the collector thread. Entered by the owner's threads and
// pthread_wavecollect. Never copies more than a buffer recorded or the
// ring holds.
#include "sdk/wave_in_capture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/vlog.h"

namespace {

// Sound passes from the device through queued headers, which Collect empties into the ring and
// queues again, until WaveInCapture_Dump takes it out. WaveInCapture_Open starts the collector
// last, once all it uses exists; a failed open and WaveInCapture_Close both end in FreeCapture,
// which must not run beside that thread. Code that needs both locks takes collect before lock, so
// a reset and a collecting pass cannot deadlock.
constexpr size_t kCollectorStack = 64 * 1024;

bool Collect(WaveInCapture *c) {
  std::lock_guard<std::mutex> hold(c->collect);
  bool any = false;
  for (WAVEHDR &h : c->header) {
    if ((h.dwFlags & WHDR_INQUEUE) || !(h.dwFlags & WHDR_DONE)) continue;
    const uint32_t n = std::min<uint32_t>(h.dwBytesRecorded, h.dwBufferLength);
    if (n) (void)WaveInCapture_Append(c, reinterpret_cast<const uint8_t *>(h.lpData), n);
    // Cleared before the header is queued again: if the device refuses it, a later pass retries
    // without storing the same sound twice.
    h.dwBytesRecorded = 0;
    any = true;
    if (!c->stop.load()) (void)waveInAddBuffer(c->device, &h, sizeof h);
  }
  return any;
}

DWORD pthread_wavecollect(void *arg) {
  auto *c = static_cast<WaveInCapture *>(arg);
  while (!c->stop.load()) {
    (void)WaitForSingleObject(c->event, WAVE_IN_COLLECT_WAIT_MS);
    // Runs after a time-out too and looks at every header, because one auto-reset signal can stand
    // for several filled buffers.
    if (!c->stop.load()) (void)Collect(c);
  }
  return 0;
}

void FreeCapture(WaveInCapture *c) {
  if (c->device) {
    (void)waveInReset(c->device);
    (void)waveInStop(c->device);
    // Headers may be unprepared only once the reset above has brought them back from the device. A
    // null lpData marks one that a failed open never reached.
    for (WAVEHDR &h : c->header) {
      if (h.lpData) (void)waveInUnprepareHeader(c->device, &h, sizeof h);
    }
    if (waveInClose(c->device) != MMSYSERR_NOERROR) V_FAIL("wave input: close refused\n");
  }
  for (char *b : c->buffer) delete[] b;
  delete[] c->ring;
  if (c->event) CloseHandle(c->event);
  delete c;
}

}  // namespace

WaveInCapture *WaveInCapture_Open(int channels, int samples_per_sec, int bits_per_sample) {
  if (channels < 1 || channels > 2 || samples_per_sec <= 0 || bits_per_sample != 16) return nullptr;
  auto *c = new (std::nothrow) WaveInCapture;
  if (!c) return nullptr;
  WAVEFORMATEX &f = c->format;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = (WORD)channels;
  f.nSamplesPerSec = (DWORD)samples_per_sec;
  f.wBitsPerSample = (WORD)bits_per_sample;
  f.nBlockAlign = (WORD)(channels * bits_per_sample / 8);
  f.nAvgBytesPerSec = (DWORD)channels * bits_per_sample * samples_per_sec / 8;
  c->ring_size = f.nAvgBytesPerSec / 2;
  // Rounded down to whole frames, so no sample straddles two buffers: 44100 Hz mono gives a ring
  // of 44100 bytes, and a quarter of it, 11025, becomes 11024. At 7 Hz the result is 0, refused
  // below.
  c->buffer_size = c->ring_size / WAVE_IN_BUFFERS / f.nBlockAlign * f.nBlockAlign;
  c->event = CreateEvent(FALSE, FALSE);
  if (!c->event || c->buffer_size == 0 ||
      waveInOpen(&c->device, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(c->event), 0, CALLBACK_EVENT) !=
          MMSYSERR_NOERROR) {
    c->device = nullptr;
    FreeCapture(c);
    return nullptr;
  }
  for (int i = 0; i < WAVE_IN_BUFFERS; i++) {
    c->buffer[i] = new (std::nothrow) char[c->buffer_size]();
    WAVEHDR &h = c->header[i];
    h.lpData = c->buffer[i];
    h.dwBufferLength = c->buffer_size;
    if (!c->buffer[i] || waveInPrepareHeader(c->device, &h, sizeof h) != MMSYSERR_NOERROR ||
        waveInAddBuffer(c->device, &h, sizeof h) != MMSYSERR_NOERROR) {
      FreeCapture(c);
      return nullptr;
    }
  }
  c->ring = new (std::nothrow) uint8_t[c->ring_size];
  if (!c->ring || waveInStart(c->device) != MMSYSERR_NOERROR) {
    FreeCapture(c);
    return nullptr;
  }
  c->thread = CreateThread(kCollectorStack, pthread_wavecollect, c, "wavecollect");
  if (!c->thread) {
    FreeCapture(c);
    return nullptr;
  }
  return c;
}

void WaveInCapture_Close(WaveInCapture *c) {
  if (!c) return;
  // The flag is set before the event, so the woken collector sees it; the join must end before
  // FreeCapture deletes what the thread uses.
  c->stop.store(1);
  SetEvent(c->event);
  (void)WaitForSingleObject(c->thread, INFINITE);
  CloseHandle(c->thread);
  FreeCapture(c);
}

// Holding collect throughout keeps the collector from storing old sound after the ring is emptied.
// The returned buffers are not queued here; the collector's next pass does that, finding zero
// bytes in them.
void WaveInCapture_Reset(WaveInCapture *c) {
  if (!c || !c->device) return;
  std::lock_guard<std::mutex> hold(c->collect);
  (void)waveInReset(c->device);
  // Every buffer is back: what they hold was recorded before the reset.
  for (WAVEHDR &h : c->header) h.dwBytesRecorded = 0;
  std::lock_guard<std::mutex> lk(c->lock);
  c->fill = c->write_off = c->read_off = 0;
}

void WaveInCapture_Start(WaveInCapture *c) {
  if (c && c->device) (void)waveInStart(c->device);
}

void WaveInCapture_Stop(WaveInCapture *c) {
  if (c && c->device) (void)waveInStop(c->device);
}

uint32_t WaveInCapture_Append(WaveInCapture *c, const uint8_t *bytes, uint32_t n) {
  std::lock_guard<std::mutex> lk(c->lock);
  // With ring_size 8000, fill 7000 and write_off 7500, appending 2000 stores 1000 and drops 1000:
  // 500 go to the ring's end, 500 to its start. write_off then equals read_off at 500, so only
  // fill tells a full ring from an empty one.
  const uint32_t take = std::min(n, c->ring_size - c->fill);
  if (take < n) c->dropped.fetch_add(n - take);
  const uint32_t first = std::min(take, c->ring_size - c->write_off);
  std::memcpy(c->ring + c->write_off, bytes, first);
  std::memcpy(c->ring, bytes + first, take - first);
  c->write_off = (c->write_off + take) % c->ring_size;
  c->fill += take;
  return take;
}

uint32_t WaveInCapture_Held(WaveInCapture *c) {
  std::lock_guard<std::mutex> lk(c->lock);
  return c->fill;
}

int WaveInCapture_Dump(WaveInCapture *c, char *buf, int len, int *out_len) {
  if (!c) return 1;
  std::lock_guard<std::mutex> lk(c->lock);
  if (len <= 0) {
    if (out_len) *out_len = 0;
    return 1;
  }
  // All or nothing, so a consumer never gets a partial block. A len above ring_size fails at every
  // call, since fill cannot exceed it.
  if (!buf || c->fill < (uint32_t)len) return 1;
  const uint32_t n = (uint32_t)len;
  const uint32_t first = std::min(n, c->ring_size - c->read_off);
  std::memcpy(buf, c->ring + c->read_off, first);
  std::memcpy(buf + first, c->ring, n - first);
  c->read_off = (c->read_off + n) % c->ring_size;
  c->fill -= n;
  if (out_len) *out_len = len;
  return 0;
}
