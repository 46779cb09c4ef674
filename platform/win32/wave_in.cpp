// Wave input devices of the host: a queue of caller-owned headers filled in
// order by one device thread per device from a WAV file, a tone or
// silence. Entered by the owner's threads (open, add, start, stop, reset,
// close) and the device thread. Never holds the device lock while running
// the owner's callback, and never writes more than a header's length.
#include "platform/win32/wave_in.h"

#include <atomic>
#include <chrono>
#include <cmath>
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
#include "platform/win32/win_sync.h"

namespace {

constexpr uint32_t kDeviceMagic = 0x5749494e;  // "WIIN": an open device
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 192000;
constexpr WORD kBits = 16;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// The fields from fmt to tone_hz are set by waveInOpen before the thread starts and only read
// afterwards, so the device thread and callbacks use them without the lock. The headers in the
// queue stay the caller's memory.
struct WaveInDevice {
  uint32_t magic = kDeviceMagic;
  WAVEFORMATEX fmt{};
  uintptr_t callback = 0;
  uintptr_t instance = 0;
  DWORD callback_kind = CALLBACK_NULL;
  bool realtime = false;
  std::vector<int16_t> source;     // the file's samples (first channel)
  double tone_hz = 0;              // a tone when no file was named
  // Only the device thread touches this count; given is the atomic one that other threads may
  // read. Both count frames, not frames times channels.
  uint64_t made = 0;               // device thread: samples given so far
  std::atomic<uint64_t> given{0};
  std::mutex m;
  std::condition_variable cv;
  std::deque<WAVEHDR *> queue;     // under m: buffers waiting to be filled
  bool started = false;            // under m
  bool stop = false;               // under m
  std::thread thread;
};

namespace {

WaveInDevice *DeviceOf(HWAVEIN dev) { return dev && dev->magic == kDeviceMagic ? dev : nullptr; }

// An event owner is signalled for data only, so open and close pass silently; a function gets all
// three messages. Callers must not hold d->m here, since the owner's function may add a buffer
// again, which takes that lock.
void Report(WaveInDevice *d, UINT msg, WAVEHDR *hdr) {
  if (d->callback_kind == CALLBACK_EVENT) {
    if (msg == MM_WIM_DATA) SetEvent(reinterpret_cast<HANDLE>(d->callback));
  } else if (d->callback_kind == CALLBACK_FUNCTION) {
    reinterpret_cast<WaveInProc>(d->callback)(d, msg, d->instance, reinterpret_cast<uintptr_t>(hdr), 0);
  }
}

// The next n samples of the device's sound (mono, then copied to every channel).
void MakeSamples(WaveInDevice *d, int16_t *out, size_t frames) {
  const WORD ch = d->fmt.nChannels;
  for (size_t i = 0; i < frames; i++, d->made++) {
    int16_t v = 0;
    if (!d->source.empty()) {
      // The file plays once: past its last sample the device gives silence.
      v = d->made < d->source.size() ? d->source[d->made] : 0;
    } else if (d->tone_hz > 0) {
      // The phase comes from the running count, so the tone goes on without a break from one
      // buffer to the next. At 1000 Hz and a rate of 8000, sample 2 is sin(pi/2), the full
      // amplitude.
      v = (int16_t)std::lround(WAVE_IN_TONE_AMPLITUDE *
                               std::sin(kTwoPi * d->tone_hz * (double)d->made / d->fmt.nSamplesPerSec));
    }
    for (WORD c = 0; c < ch; c++) out[i * ch + c] = v;
  }
}

void pthread_wavein(WaveInDevice *d) {
  pthread_setname_np(pthread_self(), "wavein");
  std::vector<int16_t> buf;
  auto next_due = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lk(d->m);
  for (;;) {
    d->cv.wait(lk, [&] { return d->stop || (d->started && !d->queue.empty()); });
    if (d->stop) break;
    WAVEHDR *h = d->queue.front();
    // Only whole blocks are filled: 1001 bytes of 2-byte blocks give 500 frames and 1000 recorded
    // bytes.
    const size_t frames = h->dwBufferLength / d->fmt.nBlockAlign;
    if (d->realtime) {
      // The due time grows by the sound's length instead of being taken from the clock, so time
      // spent in callbacks does not add up. 160 frames at 8000 Hz add 20000 microseconds.
      next_due += std::chrono::microseconds((int64_t)frames * 1000000 / d->fmt.nSamplesPerSec);
      if (d->cv.wait_until(lk, next_due, [&] { return d->stop || !d->started; })) continue;
    }
    buf.resize(frames * d->fmt.nChannels);
    MakeSamples(d, buf.data(), frames);
    std::memcpy(h->lpData, buf.data(), frames * d->fmt.nBlockAlign);
    h->dwBytesRecorded = (DWORD)(frames * d->fmt.nBlockAlign);
    // The header is marked done and leaves the queue before the owner hears of it, so the callback
    // can queue the same header again.
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    d->queue.pop_front();
    d->given.fetch_add(frames);
    lk.unlock();
    Report(d, MM_WIM_DATA, h);
    lk.lock();
  }
}

// Every queued buffer back, done, with nothing recorded.
void ReturnAll(WaveInDevice *d) {
  std::deque<WAVEHDR *> back;
  {
    std::lock_guard<std::mutex> lk(d->m);
    // Taking the whole queue under the lock keeps the device thread from filling these headers
    // while they are reported without it.
    back.swap(d->queue);
    d->started = false;
  }
  for (WAVEHDR *h : back) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Report(d, MM_WIM_DATA, h);
  }
}

}  // namespace

MMRESULT waveInOpen(HWAVEIN *dev, UINT device_id, const WAVEFORMATEX *f, uintptr_t callback,
                    uintptr_t instance, DWORD flags) {
  if (!dev || !f) return MMSYSERR_INVALPARAM;
  *dev = nullptr;
  if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
  // The block size must match the channels (2 bytes mono, 4 stereo), because the device thread
  // sizes its buffer by channels but copies by nBlockAlign.
  if (f->wFormatTag != WAVE_FORMAT_PCM || f->wBitsPerSample != kBits || f->nChannels < 1 ||
      f->nChannels > 2 || f->nSamplesPerSec < kMinRate || f->nSamplesPerSec > kMaxRate ||
      f->nBlockAlign != f->nChannels * kBits / 8)
    return WAVERR_BADFORMAT;
  DWORD kind = CALLBACK_NULL;
  if (const MMRESULT r = WaveQueue_CallbackKind(flags, callback, &kind); r != MMSYSERR_NOERROR) return r;
  auto *d = new WaveInDevice;
  d->fmt = *f;
  d->callback = callback;
  d->instance = instance;
  d->callback_kind = kind;
  const char *rt = std::getenv("VEMO_WAVE_REALTIME");
  d->realtime = rt && std::strcmp(rt, "1") == 0;
  const char *file = std::getenv(kWaveInFileVariable);
  if (file && *file) {
    WavInfo info;
    std::vector<int16_t> all;
    // Nothing here resamples, so the file's rate must equal the requested one. Zero channels would
    // keep the loop below from advancing.
    if (!Wav_Read(file, &info, &all) || info.sample_rate != f->nSamplesPerSec || info.channels == 0) {
      V_FAIL("%s: not a 16-bit PCM WAV file of %u Hz\n", file, f->nSamplesPerSec);
      delete d;
      return MMSYSERR_ERROR;
    }
    for (size_t i = 0; i < all.size(); i += info.channels) d->source.push_back(all[i]);
  } else if (const char *tone = std::getenv(kWaveInToneVariable)) {
    d->tone_hz = std::atof(tone);
  }
  // Started last, since the thread reads the settings above without a lock.
  d->thread = std::thread(pthread_wavein, d);
  // Runs on the opening thread before *dev is stored, so the callback has to use the handle it is
  // passed.
  Report(d, MM_WIM_OPEN, nullptr);
  *dev = d;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN dev, WAVEHDR *hdr, UINT size) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof *hdr || !hdr->lpData) return MMSYSERR_INVALPARAM;
  return WaveQueue_Prepare(d->m, hdr);
}

MMRESULT waveInUnprepareHeader(HWAVEIN dev, WAVEHDR *hdr, UINT size) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof *hdr) return MMSYSERR_INVALPARAM;
  return WaveQueue_Unprepare(d->m, hdr);
}

MMRESULT waveInAddBuffer(HWAVEIN dev, WAVEHDR *hdr, UINT size) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  // A buffer shorter than one block would come back with no sound in it.
  if (!hdr || size < sizeof *hdr || hdr->dwBufferLength < d->fmt.nBlockAlign) return MMSYSERR_INVALPARAM;
  const MMRESULT r = WaveQueue_Add(d->m, &d->queue, hdr);
  if (r == MMSYSERR_NOERROR) d->cv.notify_all();
  return r;
}

MMRESULT waveInStart(HWAVEIN dev) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lk(d->m);
    d->started = true;
  }
  d->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN dev) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lk(d->m);
    // Queued buffers stay where they are, and a later start goes on with them.
    d->started = false;
  }
  d->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN dev) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  // The callbacks for the returned buffers run on the calling thread, before this call returns.
  // Recording needs a new waveInStart afterwards.
  ReturnAll(d);
  d->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN dev) {
  WaveInDevice *d = DeviceOf(dev);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lk(d->m);
    // Buffers still waiting block the close; waveInReset hands them back first.
    if (!d->queue.empty()) return WAVERR_STILLPLAYING;
    d->stop = true;
  }
  d->cv.notify_all();
  // Joined without the lock, which the thread needs to see stop and leave. The device thread
  // cannot join itself, so its callback must not close the device.
  d->thread.join();
  // Comes after the join, so no data message can follow the close message.
  Report(d, MM_WIM_CLOSE, nullptr);
  d->magic = 0;
  delete d;
  return MMSYSERR_NOERROR;
}

uint64_t WaveInDev_Samples(HWAVEIN dev) {
  WaveInDevice *d = DeviceOf(dev);
  return d ? d->given.load() : 0;
}
