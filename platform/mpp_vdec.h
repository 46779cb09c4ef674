// Video decoder of the media-processor interface: H.264 decoder channels
// that playback feeds with recorded access units and that show their
// pictures on the output windows they are bound to. Our own declarations,
// shaped as the recorder's playback code calls them. The host
// implementation (platform/host/mpp/vdec*.cpp) decodes with OpenH264; a window's
// frame rate, pause and step (HI_MPI_VO_*) pace the blocking send. Every call
// is thread-safe. Results: HI_SUCCESS or an error code of module HI_ID_VDEC.
// Event log, category "vdec": every unit taken, in order,
//   "chn <c> frame <K> pts <us> size <bytes>"  K: I (I/IDR slices), P (other
//   slices), E (end of stream only), X (no slice: damaged)
// and "chn <c> create <w>x<h>", "destroy", "start", "stop", "reset",
// "bind vo <dev>,<chn>", "unbind", "error pts <us> size <bytes>" (damaged).
//
// Use by playback: create {PT_H264, w x h, {5, w, h, 2, 1}}, start
// receiving, bind to the window of VO 0 and of VO 1; set the windows' rate
// (HI_MPI_VO_SetChnFrameRate, negative backward) and resume them; feed with
// HI_MPI_VDEC_SendStream_TimeOut and on HI_ERR_BUF_FULL look at the stop
// request and send the same unit again; steps: HI_MPI_VO_ChnStep, then feed
// while Query's u32LeftPics <= 2; clear: stop, reset, start, then
// HI_MPI_VO_GetChnPts for the picture shown; tear-down: stop, reset,
// unbind, destroy.
#pragma once
#include "platform/mpp_video_api.h"

typedef HI_S32 VDEC_CHN;

constexpr HI_S32 VDEC_MAX_CHN_NUM = 32;
// Windows one decoder channel may show on at once.
constexpr HI_U32 VDEC_MAX_BIND_NUM = 4;

// Input mode of an H.264 channel: every send is one whole access unit
// (frame mode, the only one the host supports) or any part of a stream.
enum : HI_U32 { H264D_MODE_STREAM = 0, H264D_MODE_FRAME = 1 };

// H.264 channel attributes: the recorder passes {5, width, height, 2, 1}.
typedef struct {
  HI_U32 u32Priority;     // 5
  HI_U32 u32PicWidth;     // largest picture coded in the stream
  HI_U32 u32PicHeight;
  HI_U32 u32RefFrameNum;  // reference pictures (2)
  HI_U32 enMode;          // H264D_MODE_FRAME
} VDEC_ATTR_H264_S;

// Channel attributes: payload type (PT_H264 is the only one), stream buffer
// in bytes (no frame may be longer) and the type's attribute record.
typedef struct {
  HI_U32 enType;
  HI_U32 u32BufSize;
  HI_VOID *pValue;  // VDEC_ATTR_H264_S
} VDEC_CHN_ATTR_S;

// One access unit to decode: Annex-B bytes (start codes included) and its
// time stamp, microseconds; the output's PTS query answers with it while
// the picture is shown.
typedef struct {
  HI_U8 *pu8Addr;
  HI_U32 u32Len;
  HI_U64 u64PTS;
} VDEC_STREAM_S;

// Status of a channel. The second word counts the decoded pictures not yet
// shown: the largest queue of the windows the channel is bound to (a
// window holds at most 4; pictures waiting while the window's rate is 0 or
// it is in step mode stay there). Playback ends a single step when it
// exceeds 2.
typedef struct {
  HI_U32 u32LeftStreamBytes;   // stream bytes not yet decoded (0: the host decodes on receipt)
  HI_U32 u32LeftPics;          // decoded pictures waiting to be shown
  HI_U32 u32LeftStreamFrames;  // frames not yet decoded (0 on the host)
  HI_BOOL bStartRecvStream;    // the channel takes streams
  HI_U32 u32RecvStreamFrames;  // access units taken since creation or reset
  HI_U32 u32DecodePics;        // pictures decoded since creation or reset
  HI_U32 u32DecodeErrors;      // units that were damaged or could not be decoded
  HI_U32 u32SkipFrames;        // units dropped while waiting for an I-frame
} VDEC_CHN_STAT_S;

// Block flag of HI_MPI_VDEC_SendStream.
enum : HI_U32 { HI_IO_BLOCK = 0, HI_IO_NOBLOCK = 1 };

// Creates a channel; the third argument is reserved and must be null.
// HI_ERR_EXIST when it exists, HI_ERR_NOT_SUPPORT for another payload type
// or the stream mode, HI_ERR_ILLEGAL_PARAM for sizes out of range.
HI_S32 HI_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S *pstAttr, const HI_VOID *pstAttrEx);
// Stops the channel, unbinds its windows and destroys it; a sender waiting
// in the channel returns.
HI_S32 HI_MPI_VDEC_DestroyChn(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_GetChnAttr(VDEC_CHN VdChn, VDEC_CHN_ATTR_S *pstAttr);  // pValue must point to a record
// Receiving on and off; a sender waiting in the channel returns
// HI_ERR_NOT_PERM when receiving stops.
HI_S32 HI_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn);
// Forgets the decoder state (the next picture must be an I-frame; P-frames
// before it are skipped), the counters and the pictures waiting on the
// bound windows; the picture shown stays. A waiting sender returns.
HI_S32 HI_MPI_VDEC_ResetChn(VDEC_CHN VdChn);
HI_S32 HI_MPI_VDEC_Query(VDEC_CHN VdChn, VDEC_CHN_STAT_S *pstStat);
// Hands one access unit to the channel. HI_IO_BLOCK waits while a bound
// window's queue is full (the window's frame rate sets the pace; rate 0 or
// step mode hold it) until there is room or receiving stops; HI_IO_NOBLOCK
// does not wait. Results: HI_SUCCESS taken (a damaged unit is taken too and
// counted in u32DecodeErrors); HI_ERR_BUF_FULL no room, the unit was not
// taken (send it again); HI_ERR_NOT_PERM not receiving (or stopped or reset
// while waiting); HI_ERR_ILLEGAL_PARAM empty or longer than the buffer.
HI_S32 HI_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S *pstStream, HI_U32 enBlock);
// The same with a time limit: s32MilliSec -1 waits without limit, 0 does not
// wait, > 0 waits at most that long (then HI_ERR_BUF_FULL, unit not taken),
// so the caller can look at its stop requests and send the unit again.
HI_S32 HI_MPI_VDEC_SendStream_TimeOut(VDEC_CHN VdChn, const VDEC_STREAM_S *pstStream, HI_S32 s32MilliSec);
// Shows the channel's pictures on an output window (the window's previous
// source, e.g. a video input, is replaced). At most VDEC_MAX_BIND_NUM
// windows per channel (HI_ERR_NOBUF); binding a window twice succeeds.
HI_S32 HI_MPI_VDEC_BindOutput(VDEC_CHN VdChn, VO_DEV VoDev, VO_CHN VoChn);
// Releases every window of the channel (they then show nothing).
HI_S32 HI_MPI_VDEC_UnbindOutput(VDEC_CHN VdChn);

// ---- Host simulation (not part of the kit) ----

// The last picture the channel decoded (I420, see mpp_sim.h); 1, 0 when it
// has none or does not exist.
struct VideoPicture;
int VdecSim_LastPicture(VDEC_CHN VdChn, VideoPicture *out);
// Counters over all channels since start (benchmarks and the console).
struct VdecSimStats {
  HI_U64 units;         // access units taken
  HI_U64 pictures;      // pictures decoded
  HI_U64 errors;        // damaged units
  HI_U64 skipped;       // units dropped while waiting for an I-frame
  double decode_ms;     // time spent decoding
};
void VdecSim_GetStats(VdecSimStats *out);
