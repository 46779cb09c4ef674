// Wave output devices of the host: a queue of caller-owned headers played
// in order by one device thread per device into a WAV file (or nowhere),
// paced in real time when VEMO_WAVE_REALTIME=1. Entered by the owner's
// threads (open, write, reset, close) and the device thread. Never holds
// the device lock while writing the file or running the owner's callback.
#include "platform/win32/wave_out.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/vlog.h"
#include "platform/wav_file.h"
#include "platform/win32/wave_queue.h"

namespace {

// Turns queued headers into sound written to a file. Open checks the format, creates the file and
// starts the device thread; a write puts a header on the queue and wakes that thread, which pops
// it, appends its samples, optionally waits out the playing time, marks it done and tells the
// owner. Reset and close meet the thread through the mutex and condition variable in the device.
// Since close refuses while anything is queued or playing, an owner with pending headers resets
// first.
constexpr uint32_t kDeviceMagic = 0x574f5554;  // "WOUT": an open device
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 192000;
constexpr WORD kMaxChannels = 2;
constexpr WORD kBits = 16;

std::atomic<uint32_t> g_device_seq{0};
std::mutex g_last_lock;
std::string g_last_path;  // under g_last_lock

}  // namespace

// Fields without a lock note are set during open, before the thread starts, and are only read
// afterwards, so both sides read them without the mutex.
struct WaveOutDevice {
  uint32_t magic = kDeviceMagic;
  WAVEFORMATEX fmt{};
  uintptr_t callback = 0;
  uintptr_t instance = 0;
  DWORD callback_kind = CALLBACK_NULL;
  bool realtime = false;           // buffers take their playing time
  bool has_file = false;
  WavFile wav;                     // device thread only, after open
  std::string path;
  std::vector<int16_t> samples;    // device thread: the buffer being written
  std::mutex m;
  std::condition_variable cv;
  std::deque<WAVEHDR *> queue;     // under m: headers waiting to play
  WAVEHDR *playing = nullptr;      // under m: the header being played
  uint64_t reset_gen = 0;          // under m: bumped by each reset
  bool stop = false;               // under m: the device thread ends
  std::thread thread;
};

namespace {

WaveOutDevice *DeviceOf(HWAVEOUT dev) {
  return dev && dev->magic == kDeviceMagic ? dev : nullptr;
}

// Runs on whichever thread calls it: the opening, resetting or closing thread, or the device
// thread. In event mode the message and header are not passed on, so open and close set the event
// too.
void Notify(WaveOutDevice *d, UINT msg, uintptr_t param1) {
  if (d->callback_kind == CALLBACK_FUNCTION) {
    reinterpret_cast<WaveOutProc>(d->callback)(d, msg, d->instance, param1, 0);
  } else if (d->callback_kind == CALLBACK_EVENT) {
    SetEvent(reinterpret_cast<HANDLE>(d->callback));
  }
}

void PlayBuffer(WaveOutDevice *d, const WAVEHDR *h) {
  // Whole frames only: for 16-bit stereo (block align 4) a 10-byte buffer gives 2 frames, 4
  // samples, and the last 2 bytes are not written.
  size_t frames = h->dwBufferLength / d->fmt.nBlockAlign;
  size_t count = frames * d->fmt.nChannels;
  if (!d->has_file || count == 0) return;
  d->samples.resize(count);
  // lpData is a char pointer with no promised alignment for int16_t, hence the copy; the vector
  // keeps its capacity between buffers.
  std::memcpy(d->samples.data(), h->lpData, count * sizeof(int16_t));
  if (!Wav_Append(&d->wav, d->samples.data(), count)) {
    V_FAIL("%s: append failed\n", d->path.c_str());
  }
}

void pthread_waveout(WaveOutDevice *d) {
  pthread_setname_np(pthread_self(), "waveout");
  std::unique_lock<std::mutex> lk(d->m);
  for (;;) {
    d->cv.wait(lk, [d] { return d->stop || !d->queue.empty(); });
    if (d->queue.empty()) break;  // stopped with nothing queued
    WAVEHDR *h = d->queue.front();
    d->queue.pop_front();
    d->playing = h;
    // Taken before the lock is dropped, so a reset that arrives during the file write already
    // differs from it and the wait below ends at once.
    uint64_t gen = d->reset_gen;
    lk.unlock();
    PlayBuffer(d, h);
    lk.lock();
    if (d->realtime && d->fmt.nAvgBytesPerSec) {
      // At 8000 Hz mono, 16000 bytes a second, 3200 bytes last 200000 microseconds. The 64-bit
      // cast matters: from 4295 bytes on, the product no longer fits 32 bits.
      auto us = std::chrono::microseconds((uint64_t)h->dwBufferLength * 1000000u /
                                          d->fmt.nAvgBytesPerSec);
      d->cv.wait_for(lk, us, [d, gen] { return d->reset_gen != gen || d->stop; });
    }
    // The flags change and playing is cleared under one lock, so no other thread holding the lock
    // sees a header that is done yet still playing.
    h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
    d->playing = nullptr;
    lk.unlock();
    // Wakes a reset that waits for playing to become null.
    d->cv.notify_all();
    Notify(d, MM_WOM_DONE, reinterpret_cast<uintptr_t>(h));
    lk.lock();
  }
}

// The derived fields must agree with the basic ones: 44100 Hz stereo needs block align 4 and
// 176400 bytes a second. This also keeps the block align nonzero for the division in PlayBuffer.
bool FormatUsable(const WAVEFORMATEX *f) {
  return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= kMaxChannels &&
         f->wBitsPerSample == kBits && f->nSamplesPerSec >= kMinRate &&
         f->nSamplesPerSec <= kMaxRate && f->nBlockAlign == f->nChannels * kBits / 8 &&
         f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

bool EnvIsOne(const char *name) {
  const char *v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT *dev, UINT device_id, const WAVEFORMATEX *format,
                     uintptr_t callback, uintptr_t instance, DWORD flags) {
  if (!dev || !format) return MMSYSERR_INVALPARAM;
  *dev = nullptr;
  if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
  DWORD kind = CALLBACK_NULL;
  if (const MMRESULT r = WaveQueue_CallbackKind(flags, callback, &kind); r != MMSYSERR_NOERROR) return r;
  if (!FormatUsable(format)) return WAVERR_BADFORMAT;
  auto *d = new (std::nothrow) WaveOutDevice;
  if (!d) return MMSYSERR_NOMEM;
  d->fmt = *format;
  d->callback = callback;
  d->instance = instance;
  d->callback_kind = kind;
  d->realtime = EnvIsOne("VEMO_WAVE_REALTIME");
  const char *dir = std::getenv("VEMO_WAVE_DIR");
  // An empty variable counts as unset: the device then has no file and an empty path.
  if (dir && *dir) {
    d->path = std::string(dir) + "/waveout-" + std::to_string(getpid()) + "-" +
              std::to_string(++g_device_seq) + ".wav";
    if (!Wav_Create(&d->wav, d->path, format->nSamplesPerSec, format->nChannels)) {
      V_FAIL("%s: cannot create the output file\n", d->path.c_str());
      // No thread runs yet, so deleting the device is enough here.
      delete d;
      return MMSYSERR_ERROR;
    }
    d->has_file = true;
  }
  {
    std::lock_guard<std::mutex> lk(g_last_lock);
    g_last_path = d->path;
  }
  // Started last, because the thread reads the fields set above without the lock.
  d->thread = std::thread(pthread_waveout, d);
  *dev = d;
  Notify(d, MM_WOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT dev, WAVEHDR *hdr, UINT size) {
  WaveOutDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof *hdr || (!hdr->lpData && hdr->dwBufferLength)) return MMSYSERR_INVALPARAM;
  return WaveQueue_Prepare(d->m, hdr);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT dev, WAVEHDR *hdr, UINT size) {
  WaveOutDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof *hdr) return MMSYSERR_INVALPARAM;
  return WaveQueue_Unprepare(d->m, hdr);
}

MMRESULT waveOutWrite(HWAVEOUT dev, WAVEHDR *hdr, UINT size) {
  WaveOutDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof *hdr || (!hdr->lpData && hdr->dwBufferLength)) return MMSYSERR_INVALPARAM;
  // WaveQueue_Add takes the mutex itself, so it must not be held here; the thread is woken only if
  // the header was accepted.
  const MMRESULT r = WaveQueue_Add(d->m, &d->queue, hdr);
  if (r == MMSYSERR_NOERROR) d->cv.notify_all();
  return r;
}

MMRESULT waveOutReset(HWAVEOUT dev) {
  WaveOutDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::deque<WAVEHDR *> dropped;
  {
    std::unique_lock<std::mutex> lk(d->m);
    d->reset_gen++;
    // Emptying the queue under the lock keeps the device thread from taking another old header
    // once the current one ends.
    dropped.swap(d->queue);
    for (WAVEHDR *h : dropped) h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
    d->cv.notify_all();
    // Only the device thread clears playing, so it must not wait here for itself.
    if (d->thread.get_id() != std::this_thread::get_id()) {
      d->cv.wait(lk, [d] { return d->playing == nullptr; });
    }
  }
  // Reported after the lock is released, on the resetting thread and in queue order.
  for (WAVEHDR *h : dropped) Notify(d, MM_WOM_DONE, reinterpret_cast<uintptr_t>(h));
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT dev) {
  WaveOutDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lk(d->m);
    if (!d->queue.empty() || d->playing) return WAVERR_STILLPLAYING;
    d->stop = true;
  }
  d->cv.notify_all();
  // The thread must have ended before the file is closed and the device deleted, as it uses both.
  d->thread.join();
  Notify(d, MM_WOM_CLOSE, 0);
  if (d->has_file) Wav_Close(&d->wav);
  d->magic = 0;
  delete d;
  return MMSYSERR_NOERROR;
}

std::string WaveDev_FilePath(HWAVEOUT dev) {
  WaveOutDevice *d = DeviceOf(dev);
  return d ? d->path : std::string();
}

std::string WaveDev_LastPath() {
  std::lock_guard<std::mutex> lk(g_last_lock);
  return g_last_path;
}
