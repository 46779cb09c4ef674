// Live stream (interface in sdk/device_stream.h): opening and the access
// exchange, play and audio requests on the view connection, local
// recording, and the decode thread. Entered by the caller's threads and the
// decode thread; the receive thread only fills Queue. Never decodes a frame
// whose length was not checked against its buffer, never starts a picture
// anywhere but at an I-frame, never holds RenderLock and RecordLock at once.
#include "sdk/device_stream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "common/net_msg.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/win32/hi_voice.h"
#include "platform/win32/host_window.h"
#include "sdk/render.h"
#include "sdk/wave_out_stream.h"

namespace {

// Decoder set-up: {0, 0, width and height in macroblocks (704 x 576), 16
// reference buffers, 0, 0, 0}.
constexpr uint32_t kDecoderAttr[8] = {0, 0, 44, 36, 16, 0, 0, 0};
// Counted in bytes, so it holds 1024 samples of 16 bits, and that 1024 is the limit given to the
// voice decoder.
constexpr uint32_t kSampleBuffer = 2048;  // decoded samples of one audio frame, bytes
constexpr size_t kDecodeStack = 256 * 1024;

// Wall-clock milliseconds mod 2^32, the unit of a video frame's pts.
uint32_t WallMs32() {
  // The sum is made in 64 bits and then cut to 32, so the value wraps about every 49.7 days. Two
  // such times are compared by unsigned subtraction, not by size.
  timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint32_t)((uint64_t)tv.tv_sec * 1000u + (uint64_t)tv.tv_usec / 1000u);
}

// First IPv4 address of a host text, dotted; empty when the look-up fails.
std::string ResolveFirst(const char *host) {
  // AF_INET keeps IPv6 answers out, which is what makes the cast to sockaddr_in below correct.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return "";
  char text[INET_ADDRSTRLEN] = "";
  const sockaddr_in *sa = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
  if (!inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text)) text[0] = 0;
  freeaddrinfo(res);
  return text;
}

}  // namespace

void *DecodeThreadEntry(void *stream) {
  if (stream) static_cast<CDeviceStream *>(stream)->DecodeThread();
  return nullptr;
}

CDeviceStream::CDeviceStream() = default;

// Has to succeed before Open, which refuses a stream without a Queue. After a failure the parts
// that were made stay in their fields, and the destructor frees them.
int CDeviceStream::Create() {
  Queue = FrameQueue_Create(FRAME_QUEUE_LIVE_SIZE);
  Render.reset(new (std::nothrow) CRender);
  Decoder = Hi264DecCreate(kDecoderAttr);
  if (!Queue || !Render || !Decoder) {
    V_FAIL("live stream: queue, renderer or decoder could not be made\n");
    return 0;
  }
  return 1;
}

// Close comes first because it joins the decode thread and closes the connection, the two users of
// Queue; only then can the queue and the decoder be destroyed. A recording still running is ended
// here, since Close does not touch Recorder.
CDeviceStream::~CDeviceStream() {
  Close();
  {
    std::lock_guard<std::mutex> g(RecordLock);
    if (Recorder) (void)Recorder->Close();
    Recorder.reset();
  }
  FrameQueue_Destroy(Queue);
  Queue = nullptr;
  if (Decoder) Hi264DecDestroy(Decoder);
  Decoder = nullptr;
  Render.reset();
}

// The queue is emptied before a new connection can fill it, and StreamType, IDCode and AccessCode
// must be set before Connect presents them. The decode thread starts last, once Channel is known,
// because it picks its frames by that number.
BOOL CDeviceStream::Open(HWND window, const char *host, uint16_t port, uint8_t channel,
                         uint8_t audio_channel, int stream_type) {
  if (!host || !*host || !Queue) return FALSE;
  FrameQueue_Clear(Queue);
  Window = window;
  AudioChannel = audio_channel;
  const std::string dotted = ResolveFirst(host);
  in_addr addr{};
  if (dotted.empty() || inet_pton(AF_INET, dotted.c_str(), &addr) != 1) {
    V_FAIL("live stream: host %s not found\n", host);
    return FALSE;
  }
  StreamType = stream_type;
  if (!Connect(addr.s_addr, port)) return FALSE;
  Channel = channel;
  ViewPort = port;
  DeviceHost = host;
  // An earlier Close left the flag at 1, and a thread started with it set would leave its loop at
  // once.
  StopFlag.store(0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kDecodeStack);
  const int rc = pthread_create(&DecodeThreadId, &attr, DecodeThreadEntry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    V_FAIL("live stream: decode thread: %s\n", std::strerror(rc));
    // Connect has already started the receiving side, so it has to be taken down here to leave
    // nothing running.
    CloseStreamConnection(Connection.get());
    Connection.reset();
    return FALSE;
  }
  HasDecodeThread = 1;
  return TRUE;
}

// The access exchange runs only if the connection opened, and receiving starts only after
// ACCEPTED. If either fails, Connection ends up null, so that SendPlayStatus refuses, while
// AccessResult keeps the answer for the caller.
BOOL CDeviceStream::Connect(uint32_t addr, uint16_t port) {
  if (Connection) {
    CloseStreamConnection(Connection.get());
  } else {
    Connection.reset(new (std::nothrow) StreamConnection);
    if (!Connection) return FALSE;
  }
  StreamConnection *c = Connection.get();
  AccessResult = OpenStreamConnection(Queue, port, c, addr) == 0
                     ? StreamConnection_AccessWithin(c, IDCode, AccessCode, StreamType, 0)
                     : STREAM_ACCESS_NO_ANSWER;
  if (AccessResult == STREAM_ACCESS_ACCEPTED && StreamConnection_StartReceive(c)) return TRUE;
  CloseStreamConnection(c);
  Connection.reset();
  return FALSE;
}

BOOL CDeviceStream::SendPlayStatus(int32_t status, int number) {
  if (!Connection) return FALSE;
  int32_t value = 0;
  // Video is asked for with a channel mask: channel 1 gives 1, channel 3 gives 4, channel 16 gives
  // 0x8000. Zero or a number above 16 gives an empty mask, which is how Stop and StopSave end the
  // video. Other statuses, audio among them, send the number itself.
  if (status == VIDEO_CHANGE) value = number > 0 && number <= 16 ? (int32_t)(1u << (number - 1)) : 0;
  else value = number;
  return StreamConnection_SendPlayStatus(Connection.get(), IDCode, status, value) ? TRUE : FALSE;
}

BOOL CDeviceStream::Play() {
  {
    std::lock_guard<std::mutex> g(RenderLock);
    Render->Release();
    if (!Render->Open(Window, LIVE_PICTURE_WIDTH, LIVE_PICTURE_HEIGHT)) {
      Render->Release();
      return FALSE;
    }
    Render->SetOsdText(ChannelName);
  }
  // Cleared before Playing is set: the decode thread notes I-frames even while nothing plays, and
  // a flag left from then would let it begin at a frame whose references were not decoded.
  GotKeyFrame.store(0);
  Playing.store(1);
  return SendPlayStatus(VIDEO_CHANGE, Channel);
}

void CDeviceStream::Stop() {
  // Playing drops before the renderer is released, so frames looked at from now on are not drawn.
  // The recorder is told to stop sending only when no local recording still needs the stream.
  Playing.store(0);
  if (!Recording.load()) {
    (void)SendPlayStatus(VIDEO_CHANGE, 0);
    (void)SendPlayStatus(AUDIO_CHANGE, 0);
  }
  std::lock_guard<std::mutex> g(RenderLock);
  Render->Release();
}

// Holds RenderLock throughout, as the decode thread shares AudioOut. If the request cannot be
// sent, the output is closed again, even one that was open before the call, so FALSE means that
// AudioOut is null.
BOOL CDeviceStream::PlayAudio() {
  std::lock_guard<std::mutex> g(RenderLock);
  bool ok;
  if (!AudioOut) {
    AudioOut = WaveOut_Open(LIVE_AUDIO_RATE, 1, 16);
    ok = AudioOut != nullptr;
  } else {
    ok = true;
  }
  // The recorder is asked for the linked input whether the output was new
  // or already open, so the first call starts the sound.
  if (ok) ok = SendPlayStatus(AUDIO_CHANGE, AudioChannel) == TRUE;
  if (ok) return TRUE;
  if (AudioOut) WaveOut_Close(AudioOut);
  AudioOut = nullptr;
  return FALSE;
}

void CDeviceStream::StopAudio() {
  {
    std::lock_guard<std::mutex> g(RenderLock);
    if (AudioOut) WaveOut_Close(AudioOut);
    AudioOut = nullptr;
  }
  if (Connection) (void)SendPlayStatus(AUDIO_CHANGE, 0);
}

// The file is opened before RecordLock is released, so the decode thread cannot hand a frame to a
// writer without a file. The streams are requested here only when nothing is playing, because Play
// has otherwise asked for the video already.
int CDeviceStream::StartSave(const char *path) {
  if (Recording.load()) return LIVE_SAVE_REFUSED;
  {
    std::lock_guard<std::mutex> g(RecordLock);
    if (Recorder) (void)Recorder->Close();
    Recorder.reset(new (std::nothrow) CPSFileWriter);
    if (!Recorder) return LIVE_SAVE_REFUSED;
    FileHeader h;
    BuildRecordHeader(Channel - 1, &h);
    // A recording whose file cannot be created is a failure, not a
    // recording that silently writes nothing.
    if (!Recorder->Open(path, &h, 1)) {
      Recorder.reset();
      return LIVE_SAVE_REFUSED;
    }
    Recording.store(1);
    Render->RecordingMark.store(1);
  }
  if (!Playing.load()) {
    (void)SendPlayStatus(VIDEO_CHANGE, Channel);
    if (AudioChannel) (void)SendPlayStatus(AUDIO_CHANGE, AudioChannel);
  }
  return LIVE_SAVE_STARTED;
}

// The lock waits for a frame being written, so the file is closed between two frames. The recorder
// is told to stop sending only if the window is not playing.
void CDeviceStream::StopSave() {
  if (!Recording.load()) return;
  {
    std::lock_guard<std::mutex> g(RecordLock);
    Recording.store(0);
    if (Recorder) (void)Recorder->Close();
    Recorder.reset();
    Render->RecordingMark.store(0);
  }
  if (!Playing.load()) {
    (void)SendPlayStatus(VIDEO_CHANGE, 0);
    (void)SendPlayStatus(AUDIO_CHANGE, 0);
  }
}

// An index outside the table falls back to 0 instead of writing beyond it. Index 2 sets
// RecordChannel to 4 and fills row 2 of the per-channel tables, while their other rows stay zero.
void CDeviceStream::BuildRecordHeader(int index, FileHeader *out) const {
  FileHeader h{};
  if (index < 0 || index >= RECORD_CHANNELS) index = 0;
  h.FileType = RECORD_FILE_TYPE;
  h.RecordChannel = 1u << index;
  h.VideoStandard = (uint8_t)VideoStandard;
  std::memcpy(h.ChannelName[index], ChannelName, sizeof h.ChannelName[index]);
  h.ChannelMask = 0xFFFF;
  h.ChResolution[index] = Resolution;
  h.ChRateLevel[index] = LIVE_RECORD_RATE_LEVEL;
  std::memset(h.MinuteType[index], LIVE_RECORD_TYPE, sizeof h.MinuteType[index]);
  h.StartTime = (uint32_t)std::time(nullptr);
  *out = h;
}

// The decode thread is joined before anything it uses is released, so this must not be called from
// that thread. HasDecodeThread lets a second call skip the join.
void CDeviceStream::Close() {
  StopFlag.store(1);
  if (HasDecodeThread) {
    pthread_join(DecodeThreadId, nullptr);
    HasDecodeThread = 0;
  }
  {
    std::lock_guard<std::mutex> g(RenderLock);
    if (Render) Render->Release();
    if (AudioOut) WaveOut_Close(AudioOut);
    AudioOut = nullptr;
  }
  if (Connection) CloseStreamConnection(Connection.get());
  Connection.reset();
}

void CDeviceStream::SetChannelName(const char *text) {
  std::memset(ChannelName, 0, sizeof ChannelName);
  // At most 16 characters go into 17 zeroed bytes, so a name that is cut still ends with a zero.
  if (text) std::strncpy(ChannelName, text, LIVE_CHANNEL_NAME);
}

BOOL CDeviceStream::Snapshot(const char *path) {
  if (!Render || !path) return FALSE;
  return Render->Snapshot(path);
}

void CDeviceStream::SetImageInfo(const uint8_t *values) {
  if (Render) Render->SetImageInfo(values);
}

// Takes one frame per turn and offers it first to the recording, then to the audio or the video
// path. StopFlag is looked at once per turn, so Close waits for the frame in hand.
void CDeviceStream::DecodeThread() {
  pthread_setname_np(pthread_self(), "live_decode");
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[LIVE_FRAME_BUFFER]);
  std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[kSampleBuffer / 2]);
  if (!frame || !samples) {
    V_FAIL("live stream %u: no memory for the decode buffers\n", Channel);
    return;
  }
  // The ADPCM state carries over from one audio frame to the next, so it lives outside the loop.
  HI_VOICE_STATE voice{};
  (void)HI_VOICE_DecReset(&voice, HI_VOICE_CODEC_ADPCM);
  int64_t last_draw = Clock_MonoMs();
  HI264_DEC_FRAME_S last_out{};
  uint32_t dropped_seen = Queue->dropped.load();
  while (!StopFlag.load()) {
    const uint32_t len = GetQueueItem(Queue, frame.get(), LIVE_FRAME_BUFFER);
    // Read after the frame is taken, so a loss counted by then already holds back this frame too.
    const uint32_t dropped = Queue->dropped.load();
    if (dropped != dropped_seen) {
      // A frame was lost before it reached us: pictures resume at the next
      // I-frame instead of decoding against a missing reference.
      dropped_seen = dropped;
      GotKeyFrame.store(0);
      Stats.resyncs.fetch_add(1);
    }
    // Too short for a header means there is no frame to handle; the test also keeps payload_len
    // from wrapping below zero.
    if (len < PES_HEADER_SIZE) {
      if (Playing.load() && Clock_MonoMs() - last_draw > LIVE_REDRAW_MS) {
        std::lock_guard<std::mutex> g(RenderLock);
        if (last_out.pY) (void)Render->DrawFrame(Render->LastTime(), last_out.pY, last_out.pU, last_out.pV,
                                                 (int)last_out.uWidth, (int)last_out.uHeight, 0);
        last_draw = Clock_MonoMs();
      }
      Clock_SleepMs(LIVE_DECODE_PAUSE_MS);
      continue;
    }
    Stats.frames.fetch_add(1);
    {
      // Frames reach the file ahead of the channel filter and whether or not a picture is shown,
      // so a recording runs without Play. The lock ends here, before RenderLock is taken.
      std::lock_guard<std::mutex> g(RecordLock);
      if (Recorder && !Recorder->WriteFrame(len, frame.get())) {
        // Reported by the writer; the recording goes on with the next frame.
      }
    }
    PesHeader h;
    std::memcpy(&h, frame.get(), sizeof h);
    const uint8_t *payload = frame.get() + PES_HEADER_SIZE;
    const uint32_t payload_len = len - PES_HEADER_SIZE;  // the receive thread set h.len to it
    if (h.data_type == PES_DATA_AUDIO) {
      // channel_id counts from 0 and AudioChannel from 1, so input 2 arrives with id 1.
      if (h.channel_id + 1 == AudioChannel) {
        int32_t count = 0;
        if (HI_VOICE_DecodeFrame(&voice, payload, (int32_t)payload_len, samples.get(),
                                 (int32_t)(kSampleBuffer / 2), &count) == HI_VOICE_OK &&
            count > 0) {
          std::lock_guard<std::mutex> g(RenderLock);
          if (AudioOut) {
            if (WaveOut_Write(AudioOut, count * 2, samples.get())) Stats.audio_frames.fetch_add(1);
          }
        }
      }
      continue;
    }
    if (h.data_type != PES_DATA_VIDEO || h.channel_id + 1 != Channel) continue;
    if (h.frame_type == I_PICTURE && !GotKeyFrame.load()) GotKeyFrame.store(1);
    // A video frame that fails this test is dropped without the pause below, so the thread runs
    // quickly on to the next I-frame.
    if (GotKeyFrame.load() && Playing.load() && Decoder) {
      bool drawn = false;
      {
        std::lock_guard<std::mutex> g(RenderLock);
        HI264_DEC_FRAME_S out{};
        if (Hi264DecAU(Decoder, payload, payload_len, 0, &out, 0) == 0 && out.pY) {
          drawn = Render->DrawFrame((int)h.time, out.pY, out.pU, out.pV, (int)out.uWidth,
                                    (int)out.uHeight, 0) == 0;
          // Copies the plane pointers, not the pixels, for the redraw during a quiet spell.
          last_out = out;
          last_draw = Clock_MonoMs();
        }
      }
      if (drawn) {
        // Unsigned subtraction survives the wrap: a pts of 4294967290 drawn at time 4 gives 10 ms.
        // The figure is only as good as the agreement between the two machines' clocks.
        const uint32_t delay = WallMs32() - h.pts;
        Stats.pictures.fetch_add(1);
        Stats.delay_last_ms.store(delay);
        Stats.delay_sum_ms.fetch_add(delay);
        if (delay > Stats.delay_max_ms.load()) Stats.delay_max_ms.store(delay);
      }
      Clock_SleepMs(LIVE_DECODE_PAUSE_MS);
      continue;
    }
  }
}
