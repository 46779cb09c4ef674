// CTalkClient: the computer's end of a voice conversation with the
// recorder. It connects to the recorder's talk port, presents the session
// (MEDIA_ACCESS) and waits for the recorder's answer, then runs three
// threads: the receive thread decodes the recorder's voice frames into a
// PCM queue, the player thread plays that queue through the audio output,
// and the capture thread takes microphone blocks from the audio capture,
// codes them and sends one talk packet per 40 ms of sound. The device
// object makes one when talk starts and deletes it when talk stops.
// Entered by the caller (start, stop) and its own threads; the PCM queue's
// lock is the only shared lock. Never decodes a frame the voice codec did
// not check, never sends a packet that is not whole.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/win32/wave_out.h"
#include "sdk/frame_queue.h"
#include "sdk/stream_connection.h"

struct WaveOutStream;
struct WaveInCapture;

constexpr uint32_t TALK_PCM_QUEUE = 524288;
constexpr uint32_t TALK_FRAME_LIMIT = 51200;     // ItemSize + 4 of a frame the client takes
constexpr int TALK_RETRY_MS = 10;
constexpr int TALK_FORMAT_SELECTOR = 2;          // the format tag the device object passes

// Results of CTalkClient::Start.
enum TALK_START_RESULT : int { TALK_STARTED = 0, TALK_FAILED = 1, TALK_REFUSED = 2 };

class CTalkClient {
 public:
  CTalkClient();
  ~CTalkClient();
  CTalkClient(const CTalkClient &) = delete;
  CTalkClient &operator=(const CTalkClient &) = delete;

  // Connects within wait_ms, presents the session and waits (within
  // wait_ms) for the answer; then starts the threads. TALK_STARTED, or
  // TALK_REFUSED / TALK_FAILED with nothing left running.
  int Start(int32_t id_code, uint32_t access_code, const char *ip, int port, const WAVEFORMATEX &format,
            int wait_ms);
  // Stops the threads, closes capture, connection and output, empties the queue.
  void Stop();

  void ReceiveThread();
  void PlayThread();
  void CaptureThread();

  // Counters for tools and tests.
  std::atomic<uint64_t> PacketsSent{0};
  std::atomic<uint64_t> FramesDecoded{0};
  std::atomic<uint64_t> BytesPlayed{0};

 private:
  FrameQueue *pcm_ = nullptr;
  std::atomic<int> play_stop_{0};
  pthread_t play_thread_{};
  bool play_running_ = false;
  WaveOutStream *out_ = nullptr;
  WaveInCapture *capture_ = nullptr;
  std::atomic<int> capture_stop_{0};
  pthread_t capture_thread_{};
  bool capture_running_ = false;
  StreamConnection conn_;
  WAVEFORMATEX format_{};
};
