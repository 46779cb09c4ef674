// Playback decoder: the thread that plays a record file on the recorder's
// outputs (pthread_dec), its play modes, the decoder channels it sets up,
// and the repair of a record file whose index cannot be read. The menus
// steer it only through state_dec (ModePlay, split_mode, DecQuadGroup,
// muteFlag) and stop it only with pthread_cancel_dec; no other thread
// frees the decoder's resources.
#pragma once
#include <cstdint>
#include <cstdio>

#include "common/record_file.h"
#include "recorder/media/dec_repair.h"

// Values of ModePlay.
enum DecPlayMode : int32_t {
  PLAY_STOP = 2,         // stop, rewind to the first I-frame, then idle (30)
  PLAY_PLUS_0 = 8,       // normal forward play
  STEP_F = 9,            // forward step in progress
  STEP_B = 10,           // backward step in progress
  PLAY_IDLE_F = 11,      // forward step complete
  PLAY_IDLE_B = 12,      // backward step complete
  PLAY_PLUS_1 = 14,      // fast forward 2x .. 32x (14..18)
  PLAY_PLUS_5 = 18,
  PLAY_MINUS_0 = 19,     // backward 1x
  PLAY_MINUS_1 = 20,     // backward 2x .. 32x (20..24)
  PLAY_MINUS_5 = 24,
  STEP_F_REQ = 25,       // one forward step requested
  STEP_B_REQ = 26,       // one backward step requested
  PLAY_IDLE = 30,        // idle after a stop or an empty step
};

constexpr uint32_t DEC_BUFFER_SIZE = 1048576;      // video and index payloads
constexpr uint32_t DEC_AUDIO_BUFFER_SIZE = 8192;   // audio payloads
constexpr uint32_t DEC_PAYLOAD_H264 = 96;          // the only video payload type
constexpr int32_t DEC_ADEC_PAYLOAD = 49;           // audio payload type of playback
constexpr uint32_t DEC_END_MENU_KEY = 23;          // m_value of DEC_PLAY_END
constexpr int DEC_SKIP_MAX_NORMAL = 480;           // frames outside the group before a pause
constexpr int DEC_SKIP_MAX_IFRAME = 48;
constexpr int DEC_SKIP_MAX_STEP = 30;

// The media-processor calls of playback, as one table so that the board's
// decoder and output can be observed or replaced (tests). Every entry gives
// 0 for success, else the kit's error code. send: blocking with a time-out;
// DEC_KIT_TIMEOUT when the output did not take the unit in time.
constexpr int DEC_KIT_TIMEOUT = 1;
struct DecKitOps {
  int (*VdecCreate)(int chn, uint32_t width, uint32_t height, uint32_t buf_size);
  int (*VdecStartRecv)(int chn);
  int (*VdecStopRecv)(int chn);
  int (*VdecReset)(int chn);
  int (*VdecUnbind)(int chn);
  int (*VdecDestroy)(int chn);
  int (*VdecBindVo)(int chn, int vo_dev, int vo_chn);
  int (*VdecSend)(int chn, const uint8_t *data, uint32_t len, uint64_t pts_us, int timeout_ms);
  int (*VdecQuery)(int chn, int32_t *left_pics);
  int (*ViUnbindVo)(int vi_dev, int vi_chn, int vo_dev, int vo_chn);
  int (*VoSetFrameRate)(int vo_dev, int vo_chn, int rate);
  int (*VoResume)(int vo_dev, int vo_chn);
  int (*VoStep)(int vo_dev, int vo_chn);
  int (*VoClear)(int vo_dev, int vo_chn);
  int (*VoGetPts)(int vo_dev, int vo_chn, uint64_t *pts_us);
  int (*AdecStart)(int chn, int32_t payload);   // create and bind to the audio output
  int (*AdecStop)(int chn);
  int (*AdecSend)(int chn, const uint8_t *data, uint32_t len);
};
// The board's calls.
const DecKitOps *Dec_BoardKit();
// Replaces the table (null: the board's); only while no decoder runs.
void Dec_SetKit(const DecKitOps *ops);
// The table in use.
const DecKitOps *Dec_Kit();

// Thread and passes.
void *pthread_dec(void *);
[[nodiscard]] int Dec_OpenDecFile();
int Dec_CloseDecFile();
[[nodiscard]] int Dec_FFXALLFRAME();
[[nodiscard]] int Dec_FFXIFRAME();
[[nodiscard]] int Dec_REWXIFRAME();
[[nodiscard]] int Dec_STEP_F();
[[nodiscard]] int Dec_STEP_B();
int Dec_StopPlay();
[[nodiscard]] int Dec_FeedDecoder();
int Dec_ClearDecBuffer(int split, int group);
int Dec_SetGroupFrameRate(int vo_dev, int mode, int split, int group, int factor);
void Dec_SendEndOfStream(int chn);
int Dec_CreateAllVdecChn(int count, const uint8_t *rates, const int *vo_map, int standard);
int Dec_CreateVdecchn(int chn, uint32_t payload, uint32_t width, uint32_t height);
void Dec_DestroyVdecChn(int chn);
int Dec_StartAdec(int32_t payload, int chn);
int Dec_StopAdec(int chn);
int Dec_FreeResource();

// 1 when channel `chn` lies in window group `group` of layout `split`;
// *bad_group set for a group the layout does not have. -1 unknown layout.
int Dec_ChannelInGroup(int split, int group, uint32_t chn, int video_in, int *bad_group);

