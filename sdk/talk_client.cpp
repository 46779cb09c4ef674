// The talk client (interface in sdk/talk_client.h): start and stop, the
// receive thread (pthread_talkrecv), the player thread (pthread_talkplay)
// and the capture thread (pthread_talkcapture). Entered by the caller and
// those threads; every wait looks at its stop flag at least every 10 ms
// (1 s for the receive wait).
#include "sdk/talk_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "platform/win32/hi_voice.h"
#include "platform/win32/win_sync.h"
#include "sdk/wave_in_capture.h"
#include "sdk/wave_out_stream.h"

namespace {

constexpr int kSamplesPerFrame = HI_VOICE_FRAME_SAMPLES;  // 40 ms
constexpr int kPcmSamples = 481;
constexpr uint32_t kRecvBuffer = 51200;
constexpr int kRecvWaitMs = 1000;
constexpr int kSendPauseMs = 1;
constexpr uint32_t kTickScale = 1000;

// Thread entry: arg is the client that Start passed, which must live until Stop has joined the
// thread. Linux limits thread names to 15 characters.
void *pthread_talkrecv(void *arg) {
  pthread_setname_np(pthread_self(), "talkrecv");
  static_cast<CTalkClient *>(arg)->ReceiveThread();
  return nullptr;
}
void *pthread_talkplay(void *arg) {
  pthread_setname_np(pthread_self(), "talkplay");
  static_cast<CTalkClient *>(arg)->PlayThread();
  return nullptr;
}
void *pthread_talkcapture(void *arg) {
  pthread_setname_np(pthread_self(), "talkcapture");
  static_cast<CTalkClient *>(arg)->CaptureThread();
  return nullptr;
}

// The fixed bytes of a talk packet: start code, the PesHeader as the
// recorder expects it (audio, one 168-byte frame), end code.
void PacketFrame(NET_TALK_PACKET *p) {
  // Clearing first leaves every header field not set below, and the audio area, at zero.
  // CaptureThread builds the frame once and then changes only the audio, the times and the length.
  std::memset(p, 0, sizeof *p);
  std::memcpy(p->StartCode, NetStartCode, sizeof p->StartCode);
  p->Head.media_type = PES_MEDIA_VIDEO;
  p->Head.data_type = PES_DATA_AUDIO;
  p->Head.rate_level = 1;
  p->Head.frame_type = I_PICTURE;
  p->Head.len = NET_TALK_AUDIO_SIZE;
  std::memcpy(p->Trailer, EndCode, sizeof p->Trailer);
}

}  // namespace

// The queue may be null after a failed creation; Start checks for that and Stop skips the
// clearing.
CTalkClient::CTalkClient() : pcm_(FrameQueue_Create(TALK_PCM_QUEUE)) {}

// The threads use pcm_, so they must have ended before it is destroyed.
CTalkClient::~CTalkClient() {
  Stop();
  FrameQueue_Destroy(pcm_);
}

// Brings the session up in order: connection, access exchange, receive thread, player, microphone.
// Each failure goes through Stop, which undoes only what was reached, judged by the running flags
// and has_thread, so each must be set right after its thread was created.
int CTalkClient::Start(int32_t id_code, uint32_t access_code, const char *ip, int port,
                       const WAVEFORMATEX &format, int wait_ms) {
  Stop();
  format_ = format;
  // Both derived fields are computed here instead of taken from the caller: one channel of 16 bits
  // at 8000 Hz gives 2 bytes a sample and 16000 bytes a second.
  format_.nBlockAlign = (WORD)(format.nChannels * format.wBitsPerSample / 8);
  format_.nAvgBytesPerSec = format.nSamplesPerSec * format_.nBlockAlign;
  // The port range is checked before the cast, which would otherwise turn 65537 into port 1.
  if (!pcm_ || port <= 0 || port > 65535 || OpenTalkConnection(pcm_, (uint16_t)port, ip, &conn_) != 0) {
    Stop();
    return TALK_FAILED;
  }
  // The recorder answers at once, or refuses: the caller learns which.
  const int answer = StreamConnection_AccessWithin(&conn_, id_code, access_code, NET_STREAM_MAIN, wait_ms);
  if (answer != STREAM_ACCESS_ACCEPTED) {
    Stop();
    return answer == STREAM_ACCESS_REFUSED || answer == STREAM_ACCESS_NO_RIGHT ? TALK_REFUSED : TALK_FAILED;
  }
  // Cleared before the thread exists; a flag left at 1 by an earlier stop would end its loop at
  // once.
  conn_.stop.store(0);
  if (pthread_create(&conn_.thread, nullptr, pthread_talkrecv, this) != 0) {
    Stop();
    return TALK_FAILED;
  }
  conn_.has_thread = 1;
  // Opened before the player starts, since PlayThread writes to out_ without checking it. Sound
  // received meanwhile collects in pcm_.
  out_ = WaveOut_Open((int)format_.nSamplesPerSec, format_.nChannels, format_.wBitsPerSample);
  if (!out_) {
    Stop();
    return TALK_FAILED;
  }
  play_stop_.store(0);
  if (pthread_create(&play_thread_, nullptr, pthread_talkplay, this) != 0) {
    Stop();
    return TALK_FAILED;
  }
  play_running_ = true;
  capture_ = WaveInCapture_Open(format_.nChannels, (int)format_.nSamplesPerSec, format_.wBitsPerSample);
  if (!capture_) {
    V_FAIL("talk: no microphone\n");
    Stop();
    return TALK_FAILED;
  }
  capture_stop_.store(0);
  if (pthread_create(&capture_thread_, nullptr, pthread_talkcapture, this) != 0) {
    Stop();
    return TALK_FAILED;
  }
  capture_running_ = true;
  return TALK_STARTED;
}

// Each thread is joined before what it uses is closed: the player before out_, the capture thread
// before the microphone and the connection it sends on. The receive thread may be waiting on a
// full queue with no player left, but it also watches conn_.stop. The queue is cleared last, so
// the next session starts without old sound.
void CTalkClient::Stop() {
  if (play_running_) {
    play_stop_.store(1);
    pthread_join(play_thread_, nullptr);
    play_running_ = false;
  }
  if (capture_running_) {
    capture_stop_.store(1);
    pthread_join(capture_thread_, nullptr);
    capture_running_ = false;
  }
  WaveInCapture_Close(capture_);
  capture_ = nullptr;
  CloseStreamConnection(&conn_);
  WaveOut_Close(out_);
  out_ = nullptr;
  if (pcm_) FrameQueue_Clear(pcm_);
}

void CTalkClient::ReceiveThread() {
  std::unique_ptr<uint8_t[]> rx(new (std::nothrow) uint8_t[kRecvBuffer]);
  std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[TALK_FRAME_LIMIT]);
  NetFrameReader reader;
  HI_VOICE_STATE dec{};
  int16_t pcm[kPcmSamples];
  // ItemSize + 4 at most TALK_FRAME_LIMIT: a longer frame is dropped.
  if (!rx || !payload || !NetFrameReader_Init(&reader, payload.get(), TALK_FRAME_LIMIT - END_CODE_SIZE) ||
      HI_VOICE_DecReset(&dec, HI_VOICE_CODEC_ADPCM) != HI_VOICE_OK)
    return;
  while (!conn_.stop.load()) {
    const int fd = conn_.socket.load();
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || poll(&p, 1, kRecvWaitMs) <= 0) continue;
    const ssize_t n = ::recv(fd, rx.get(), kRecvBuffer, MSG_DONTWAIT);
    // Readiness from poll does not guarantee data, so an empty or interrupted read is simply
    // repeated and not taken for a lost connection.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      conn_.peer_closed.store(1);
      Clock_SleepMs(TALK_RETRY_MS);  // ends by its stop flag only
      continue;
    }
    // One recv may hold several frames or only part of one. The reader keeps a partial frame
    // between calls and reports in used how far it got.
    size_t off = 0;
    while (off < (size_t)n && !conn_.stop.load()) {
      size_t used = 0;
      NetFrame f;
      const int r = NetFrameReader_Feed(&reader, rx.get() + off, (size_t)n - off, &used, &f);
      // Advance before looking at the result, so that bytes of an unfinished or unwanted frame are
      // not fed twice.
      off += used;
      if (r != NET_FRAME_OK || f.head.media_type != PES_MEDIA_AUDIO) continue;  // video and the rest dropped
      int32_t count = 0;
      if (HI_VOICE_DecodeFrame(&dec, f.payload, (int32_t)f.len, pcm, kPcmSamples, &count) != HI_VOICE_OK ||
          count <= 0)
        continue;
      FramesDecoded.fetch_add(1);
      // The queue counts bytes, so 320 decoded samples are put as 640. When it is full the thread
      // waits for the player instead of dropping sound, and reads nothing from the socket
      // meanwhile.
      while (PutQueueBytes(pcm_, (uint32_t)count * 2, pcm) == 0 && !conn_.stop.load())
        Clock_SleepMs(TALK_RETRY_MS);
    }
  }
}

// The divisor 32 is 8 bits a byte times 4 blocks a second: 1 * 16 * 8000 / 32 = 4000 bytes, a
// quarter of the 16000 played each second.
void CTalkClient::PlayThread() {
  // 250 ms of sound a block.
  const uint32_t block = (uint32_t)format_.nChannels * format_.wBitsPerSample * format_.nSamplesPerSec / 32;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[block ? block : 1]);
  if (!buf || block == 0) return;
  while (!play_stop_.load()) {
    // Only whole blocks are played; with less in the queue the thread sleeps and asks again.
    if (GetQueueBytes(pcm_, block, buf.get()) != block) {
      Clock_SleepMs(TALK_RETRY_MS);
      continue;
    }
    while (!WaveOut_Write(out_, (int)block, buf.get()) && !play_stop_.load()) Clock_SleepMs(TALK_RETRY_MS);
    BytesPlayed.fetch_add(block);
  }
}

// Turns each 40 ms microphone block into one packet. The encoder state lives across the loop
// because ADPCM codes each sample relative to the ones before.
void CTalkClient::CaptureThread() {
  HI_VOICE_STATE enc{};
  if (HI_VOICE_EncReset(&enc, HI_VOICE_CODEC_ADPCM) != HI_VOICE_OK) return;
  WaveInCapture_Start(capture_);
  int16_t block[kSamplesPerFrame];
  NET_TALK_PACKET packet;
  PacketFrame(&packet);
  while (!capture_stop_.load()) {
    int got = 0;
    if (WaveInCapture_Dump(capture_, reinterpret_cast<char *>(block), (int)sizeof block, &got) != 0) {
      Clock_SleepMs(TALK_RETRY_MS);
      continue;
    }
    int32_t len = 0;
    if (HI_VOICE_EncodeFrame(&enc, block, kSamplesPerFrame, packet.Audio, sizeof packet.Audio, &len) !=
        HI_VOICE_OK)
      continue;
    // Millisecond ticks times 1000 give pts in microseconds, while time carries whole wall-clock
    // seconds.
    packet.Head.pts = GetTickCount() * kTickScale;
    packet.Head.time = (uint32_t)time(nullptr);
    packet.Head.len = NET_TALK_AUDIO_SIZE;
    // A failed send loses this packet only: it is not counted, and the loop goes on with the next
    // block until capture_stop_ is set.
    if (SendStreamData(&conn_, &packet, sizeof packet) == 0) PacketsSent.fetch_add(1);
    Clock_SleepMs(kSendPauseMs);
  }
}
