// CDeviceStream: one live view of one recorder channel on the computer, the
// live handle of the exported interface. It holds its own connection to the
// recorder's view port (presented with the login's IDCode and AccessCode),
// whose receive thread fills the stream's frame queue; its decode thread
// takes the frames out, hands them to a running local recording, decodes
// the linked audio input into the audio output and the channel's video
// into the renderer, which draws into the caller's window. Entered by the
// caller's threads (the live exports), the connection's receive thread
// (queue only) and the decode thread. RenderLock and RecordLock are never
// held together; the decode thread never waits on the caller.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/record_file.h"
#include "platform/win32/hi264dec.h"
#include "platform/win32/win32_types.h"
#include "sdk/frame_queue.h"
#include "sdk/handles.h"
#include "sdk/ps_file_writer.h"
#include "sdk/stream_connection.h"

class CRender;
struct WaveOutStream;

constexpr uint32_t LIVE_FRAME_BUFFER = 524288;   // the decode thread's frame buffer
constexpr int LIVE_PICTURE_WIDTH = 352;          // renderer picture size at play start
constexpr int LIVE_PICTURE_HEIGHT = 288;
constexpr int LIVE_DECODE_PAUSE_MS = 10;         // after a drawn picture / an empty look
constexpr int LIVE_REDRAW_MS = 1000;             // redraw of the last picture without news
constexpr int LIVE_AUDIO_RATE = 8000;            // live audio: 8000 Hz mono 16-bit
constexpr int LIVE_CHANNEL_NAME = 16;            // characters of a channel name kept
constexpr uint8_t LIVE_RECORD_RATE_LEVEL = 5;    // rate level written into a recording's header
constexpr uint8_t LIVE_RECORD_TYPE = RECORD_TYPE_MANUAL;  // every minute of a local recording

// CDeviceStream::StartSave results.
enum : int { LIVE_SAVE_STARTED = 0, LIVE_SAVE_REFUSED = 2 };

// Counters of a stream, for tools and tests; written by the decode thread.
struct LiveStreamStats {
  std::atomic<uint64_t> frames{0};        // frames taken from the queue
  std::atomic<uint64_t> pictures{0};      // pictures decoded and drawn
  std::atomic<uint64_t> audio_frames{0};  // audio frames decoded and played
  std::atomic<uint64_t> resyncs{0};       // waits for an I-frame after a lost frame
  std::atomic<uint64_t> delay_sum_ms{0};  // sum over drawn pictures of (draw time - frame pts)
  std::atomic<uint32_t> delay_max_ms{0};
  std::atomic<uint32_t> delay_last_ms{0};
};

class CDeviceStream {
 public:
  CDeviceStream();
  ~CDeviceStream();
  CDeviceStream(const CDeviceStream &) = delete;
  CDeviceStream &operator=(const CDeviceStream &) = delete;

  // The parts construction makes (queue, renderer, decoder). 1 / 0.
  [[nodiscard]] int Create();
  // Resolves host, connects and presents the session, starts the decode
  // thread. TRUE / FALSE (nothing left running).
  BOOL Open(HWND window, const char *host, uint16_t port, uint8_t channel, uint8_t audio_channel,
            int stream_type);
  // The MEDIA_ACCESS exchange on a new connection and its receive thread;
  // AccessResult tells how the recorder answered.
  BOOL Connect(uint32_t addr, uint16_t port);
  BOOL Play();
  void Stop();
  BOOL PlayAudio();
  void StopAudio();
  // LIVE_SAVE_STARTED, or LIVE_SAVE_REFUSED (already recording, no memory,
  // the file could not be created).
  int StartSave(const char *path);
  void StopSave();
  BOOL SendPlayStatus(int32_t status, int number);
  // The header of a local recording of channel index 0-15.
  void BuildRecordHeader(int index, FileHeader *out) const;
  // Ends the decode thread, the renderer, the audio and the connection.
  void Close();
  void SetChannelName(const char *text);
  void DecodeThread();

  // Snapshot of the window's picture (BMP). TRUE only when written whole.
  BOOL Snapshot(const char *path);
  // The renderer's display settings (IMAGE_INFO_VALUES bytes, 4-8 of a VEMO_IMAGE_INFO: the
  // channel title's position among them); they take effect on the next picture.
  void SetImageInfo(const uint8_t *values);

  const uint32_t Kind = HANDLE_KIND_LIVE;  // handle tag
  uint16_t ViewPort = 0;
  std::string DeviceHost;
  HWND Window = nullptr;
  std::unique_ptr<CPSFileWriter> Recorder;  // guarded by RecordLock
  std::mutex RecordLock;
  std::unique_ptr<StreamConnection> Connection;  // owner's threads
  WaveOutStream *AudioOut = nullptr;        // guarded by RenderLock
  std::atomic<int> StopFlag{0};
  std::atomic<int> GotKeyFrame{0};
  std::atomic<int> Recording{0};
  std::unique_ptr<CRender> Render;          // guarded by RenderLock
  std::mutex RenderLock;                    // Render, Decoder, AudioOut
  int StreamType = 0;
  int AccessResult = STREAM_ACCESS_NO_ANSWER;  // the last Connect's STREAM_ACCESS_RESULT
  std::atomic<int> Playing{0};
  FrameQueue *Queue = nullptr;
  pthread_t DecodeThreadId{};
  int HasDecodeThread = 0;
  uint8_t Channel = 0;                      // 1-16
  uint8_t AudioChannel = 0;                 // 1-4, 0 none
  int32_t IDCode = 0;
  uint32_t AccessCode = 0;
  HI264_DEC_HANDLE Decoder = nullptr;
  int VideoStandard = 0;
  char ChannelName[LIVE_CHANNEL_NAME + 1] = {};
  uint8_t Resolution = 0;
  LiveStreamStats Stats;
};

// Thread entry of a stream's decode thread.
void *DecodeThreadEntry(void *stream);
