// Video half of the media-processor interface: system and buffer pools,
// video inputs, video outputs, H.264 and JPEG encoders and motion
// detection, declared as the recorder's media code calls them. The host
// implementation (platform/host/mpp/) simulates the cameras and encodes real
// H.264 with OpenH264; every call is thread-safe.
// Results: HI_SUCCESS or an error code made with Mpp_ErrCode (mpp_types.h).
#pragma once
#include "platform/mpp_types.h"

typedef HI_S32 VI_DEV;
typedef HI_S32 VI_CHN;
typedef HI_S32 VO_DEV;
typedef HI_S32 VO_CHN;
typedef HI_S32 VENC_GRP;
typedef HI_S32 VENC_CHN;

typedef struct {
  HI_S32 s32X;
  HI_S32 s32Y;
  HI_U32 u32Width;
  HI_U32 u32Height;
} RECT_S;

typedef struct {
  HI_U32 u32Width;
  HI_U32 u32Height;
} SIZE_S;

// Limits of the simulated processor.
constexpr HI_S32 VIU_MAX_DEV_NUM = 4;        // input devices, four channels each
constexpr HI_S32 VIU_MAX_CHN_NUM_PER_DEV = 4;
constexpr HI_S32 VO_MAX_DEV_NUM = 3;         // 0 VGA, 1 composite TV, 2 spot
constexpr HI_S32 VO_MAX_CHN_NUM = 64;        // windows per output device
constexpr HI_S32 VENC_MAX_GRP_NUM = 64;
constexpr HI_S32 VENC_MAX_CHN_NUM = 64;
constexpr HI_U32 VENC_MAX_PACK_NUM = 8;      // packs of one H.264 access unit at most

// Pixel format of every picture of the recorder (semi-planar 4:2:0).
constexpr HI_U32 PIXEL_FORMAT_YUV_SEMIPLANAR_420 = 19;

// ---------------------------------------------------------------- system --

typedef struct {
  HI_U32 u32AlignWidth;  // picture line alignment in bytes (the recorder passes 16)
} MPP_SYS_CONF_S;

typedef struct {
  HI_CHAR aVersion[64];
} MPP_VERSION_S;

constexpr HI_U32 VB_MAX_COMM_POOLS = 16;
typedef struct {
  HI_U32 u32MaxPoolCnt;  // 0: the processor's default
  struct {
    HI_U32 u32BlkSize;   // bytes per block
    HI_U32 u32BlkCnt;    // blocks in the pool
  } astCommPool[VB_MAX_COMM_POOLS];
} VB_CONF_S;

HI_S32 HI_MPI_VB_SetConf(const VB_CONF_S *pstVbConf);
HI_S32 HI_MPI_VB_GetConf(VB_CONF_S *pstVbConf);
HI_S32 HI_MPI_VB_Init(HI_VOID);
HI_S32 HI_MPI_VB_Exit(HI_VOID);
HI_S32 HI_MPI_SYS_SetConf(const MPP_SYS_CONF_S *pstSysConf);
HI_S32 HI_MPI_SYS_GetConf(MPP_SYS_CONF_S *pstSysConf);
// Needs the buffer pools; starts the media system.
HI_S32 HI_MPI_SYS_Init(HI_VOID);
// Releases every input, output, encoder and motion channel (always succeeds).
HI_S32 HI_MPI_SYS_Exit(HI_VOID);
HI_S32 HI_MPI_SYS_GetVersion(MPP_VERSION_S *pstVersion);

// ----------------------------------------------------------- video input --

enum : HI_U32 { VI_MODE_BT656 = 0 };                            // enInputMode
enum : HI_U32 { VI_WORK_MODE_1D1 = 0, VI_WORK_MODE_2D1 = 1,     // enWorkMode
                VI_WORK_MODE_4HALFD1 = 2, VI_WORK_MODE_4D1 = 3 };
enum : HI_U32 { VIDEO_ENCODING_MODE_PAL = 0, VIDEO_ENCODING_MODE_NTSC = 1 };  // enViNorm

typedef struct {
  HI_U32 enInputMode;  // 0: four multiplexed inputs per device (work mode decides)
  HI_U32 enWorkMode;   // 0: 1 channel, 1: 2, 2 and 3: 4 channels per device
  HI_U32 enViNorm;     // VIDEO_ENCODING_MODE_PAL / _NTSC
} VI_PUB_ATTR_S;

enum : HI_U32 { VI_CAPSEL_TOP = 0, VI_CAPSEL_BOTTOM = 1, VI_CAPSEL_BOTH = 2 };  // enCapSel

// Capture of one input. stCapRect is one field (704 x 288 PAL); both fields
// double the height, the down-scale halves width and height:
//   both fields, no down-scale: 704 x 576 (D1); one field: 704 x 288 (HD1);
//   both fields with down-scale: 352 x 288 (CIF).
typedef struct {
  RECT_S stCapRect;
  HI_U32 enCapSel;         // VI_CAPSEL_*
  HI_BOOL bDownScale;      // halve the picture
  HI_BOOL bChromaResample; // not used by the host
  HI_BOOL bHighPri;        // not used by the host
  HI_U32 enPixFormat;      // PIXEL_FORMAT_YUV_SEMIPLANAR_420
} VI_CHN_ATTR_S;

// Mean brightness of an input: u32Lum is the sum of the luma samples of the
// minor (CIF) picture; a covered lens makes it drop by millions.
typedef struct {
  HI_U32 u32FrameIndex;  // source frame the value belongs to
  HI_U32 u32Lum;
  HI_U64 u64Pts;         // board time of the frame, microseconds
} VI_CH_LUM_S;
static_assert(sizeof(VI_CH_LUM_S) == 16);

HI_S32 HI_MPI_VI_SetPubAttr(VI_DEV ViDev, const VI_PUB_ATTR_S *pstPubAttr);
HI_S32 HI_MPI_VI_GetPubAttr(VI_DEV ViDev, VI_PUB_ATTR_S *pstPubAttr);
HI_S32 HI_MPI_VI_Enable(VI_DEV ViDev);
HI_S32 HI_MPI_VI_Disable(VI_DEV ViDev);
HI_S32 HI_MPI_VI_SetChnAttr(VI_DEV ViDev, VI_CHN ViChn, const VI_CHN_ATTR_S *pstAttr);
HI_S32 HI_MPI_VI_GetChnAttr(VI_DEV ViDev, VI_CHN ViChn, VI_CHN_ATTR_S *pstAttr);
HI_S32 HI_MPI_VI_SetChnMinorAttr(VI_DEV ViDev, VI_CHN ViChn, const VI_CHN_ATTR_S *pstAttr);
HI_S32 HI_MPI_VI_GetChnMinorAttr(VI_DEV ViDev, VI_CHN ViChn, VI_CHN_ATTR_S *pstAttr);
HI_S32 HI_MPI_VI_EnableChn(VI_DEV ViDev, VI_CHN ViChn);
HI_S32 HI_MPI_VI_DisableChn(VI_DEV ViDev, VI_CHN ViChn);
// Source rate of the camera (25 PAL, 30 NTSC) and capture rate of the
// main picture (0 .. source rate).
HI_S32 HI_MPI_VI_SetSrcFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 u32FrameRate);
HI_S32 HI_MPI_VI_GetSrcFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 *pu32FrameRate);
HI_S32 HI_MPI_VI_SetFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 u32FrameRate);
HI_S32 HI_MPI_VI_GetFrameRate(VI_DEV ViDev, VI_CHN ViChn, HI_U32 *pu32FrameRate);
// Shows the input on an output window; a window bound to another source is
// rebound.
HI_S32 HI_MPI_VI_BindOutput(VI_DEV ViDev, VI_CHN ViChn, VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VI_UnBindOutput(VI_DEV ViDev, VI_CHN ViChn, VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VI_GetChnLuma(VI_DEV ViDev, VI_CHN ViChn, VI_CH_LUM_S *pstLuma);

// Pre-processing configuration of an encoder group's input (filters). The
// host keeps the words and does not apply them.
typedef struct {
  HI_U32 au32Conf[8];  // word 4: filter strength
} VIDEO_PREPROC_CONF_S;
HI_S32 HI_MPI_VPP_GetConf(VENC_GRP VeGroup, VIDEO_PREPROC_CONF_S *pstConf);
HI_S32 HI_MPI_VPP_SetConf(VENC_GRP VeGroup, const VIDEO_PREPROC_CONF_S *pstConf);

// ---------------------------------------------------------- video output --

enum : HI_U32 { VO_INTF_CVBS = 0, VO_INTF_VGA = 2 };          // enIntfType
enum : HI_U32 { VO_OUTPUT_PAL = 0, VO_OUTPUT_NTSC = 1,         // enIntfSync, composite
                VO_OUTPUT_800x600_60 = 7, VO_OUTPUT_1024x768_60 = 8,  // VGA
                VO_OUTPUT_1280x1024_60 = 9 };

typedef struct {
  HI_U32 u32BgColor;   // background 0xRRGGBB where no window covers the screen
  HI_U32 enIntfType;   // VO_INTF_*
  HI_U32 enIntfSync;   // VO_OUTPUT_*
} VO_PUB_ATTR_S;

// The layer holds an image of stImageSize; the part given by the valid
// image rectangle (whole image by default) is scaled onto stDispRect.
typedef struct {
  RECT_S stDispRect;     // on the screen
  SIZE_S stImageSize;    // the layer image the windows are laid out in
  HI_U32 u32DispFrmRt;   // 25 PAL, 30 NTSC
  HI_U32 enPixFormat;
  HI_S32 s32PiPChn;      // -1
} VO_VIDEO_LAYER_ATTR_S;

// A window of the layer image. Windows of higher priority lie on top.
typedef struct {
  HI_U32 u32Priority;
  RECT_S stRect;
  HI_BOOL bZoomEnable;
  HI_BOOL bDeflicker;
} VO_CHN_ATTR_S;

// Part of the channel's picture shown in its window, in the pixels of the
// full 704 x 576 (NTSC 704 x 480) picture; a zero rectangle shows it whole.
typedef struct {
  RECT_S stZoomRect;
  HI_U32 enField;  // 4: both fields
} VO_ZOOM_ATTR_S;

// Picture parameters of an output device: 0 brightness, 1 contrast,
// 2 saturation, 3 hue, each 0-100.
typedef struct {
  HI_U32 u32ParamId;
  HI_U32 u32Value;
} VO_PIC_PARAM_S;

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV VoDev, const VO_PUB_ATTR_S *pstPubAttr);
HI_S32 HI_MPI_VO_GetPubAttr(VO_DEV VoDev, VO_PUB_ATTR_S *pstPubAttr);
HI_S32 HI_MPI_VO_Enable(VO_DEV VoDev);
// Disabling a device also disables its layer and windows.
HI_S32 HI_MPI_VO_Disable(VO_DEV VoDev);
HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_DEV VoDev, const VO_VIDEO_LAYER_ATTR_S *pstLayerAttr);
HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_DEV VoDev, VO_VIDEO_LAYER_ATTR_S *pstLayerAttr);
HI_S32 HI_MPI_VO_EnableVideoLayer(VO_DEV VoDev);
HI_S32 HI_MPI_VO_DisableVideoLayer(VO_DEV VoDev);
HI_S32 HI_MPI_VO_SetValidImgRect(VO_DEV VoDev, const RECT_S *pstRect);
HI_S32 HI_MPI_VO_GetValidImgRect(VO_DEV VoDev, RECT_S *pstRect);
HI_S32 HI_MPI_VO_SetPicParam(VO_DEV VoDev, const VO_PIC_PARAM_S *pstParam);
HI_S32 HI_MPI_VO_GetPicParam(VO_DEV VoDev, VO_PIC_PARAM_S *pstParam);  // u32ParamId in
HI_S32 HI_MPI_VO_SetChnAttr(VO_DEV VoDev, VO_CHN VoChn, const VO_CHN_ATTR_S *pstChnAttr);
HI_S32 HI_MPI_VO_GetChnAttr(VO_DEV VoDev, VO_CHN VoChn, VO_CHN_ATTR_S *pstChnAttr);
HI_S32 HI_MPI_VO_EnableChn(VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VO_DisableChn(VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VO_ChnHide(VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VO_ChnShow(VO_DEV VoDev, VO_CHN VoChn);
// Window attributes, hide and show between these two take effect together.
HI_S32 HI_MPI_VO_SetAttrBegin(VO_DEV VoDev);
HI_S32 HI_MPI_VO_SetAttrEnd(VO_DEV VoDev);
HI_S32 HI_MPI_VO_SetZoomInWindow(VO_DEV VoDev, VO_CHN VoChn, const VO_ZOOM_ATTR_S *pstZoom);
HI_S32 HI_MPI_VO_GetZoomInWindow(VO_DEV VoDev, VO_CHN VoChn, VO_ZOOM_ATTR_S *pstZoom);
// Display of decoded pictures (windows bound to a decoder): frames per
// second (0 holds the picture, negative shows backward play), resume after a
// step, one picture per step, dropping the queued pictures (bClrAll also
// blanks the window), and the time stamp of the picture shown (0: none).
HI_S32 HI_MPI_VO_SetChnFrameRate(VO_DEV VoDev, VO_CHN VoChn, HI_S32 s32ChnFrmRate);
HI_S32 HI_MPI_VO_GetChnFrameRate(VO_DEV VoDev, VO_CHN VoChn, HI_S32 *ps32ChnFrmRate);
HI_S32 HI_MPI_VO_ChnResume(VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VO_ChnStep(VO_DEV VoDev, VO_CHN VoChn);
HI_S32 HI_MPI_VO_ClearChnBuffer(VO_DEV VoDev, VO_CHN VoChn, HI_BOOL bClrAll);
HI_S32 HI_MPI_VO_GetChnPts(VO_DEV VoDev, VO_CHN VoChn, HI_U64 *pu64ChnPts);

// --------------------------------------------------------- video encoder --

enum : HI_U32 { PT_JPEG = 26, PT_H264 = 96 };

// H.264 channel attributes (payload type 96).
typedef struct {
  HI_U32 u32Priority;
  HI_U32 u32PicWidth;
  HI_U32 u32PicHeight;
  HI_U32 u32ViFramerate;      // rate of the input, 25 PAL / 30 NTSC
  HI_BOOL bMainStream;        // 1 main stream, 0 second stream
  HI_BOOL bVIField;           // input given as fields
  HI_U32 u32BufSize;          // stream buffer, bytes
  HI_BOOL bByFrame;           // streams fetched by whole frames
  HI_BOOL bField;             // field coding (not supported: must be 0)
  HI_U32 u32TargetFramerate;  // frames per second coded, 1-30
  HI_U32 u32Gop;              // pictures from one I-frame to the next
  HI_U32 u32MaxDelay;
  HI_U32 u32RcMode;           // rate control: 1 constant bit rate
  HI_U32 u32Bitrate;          // kbit/s
  HI_U32 u32PicLevel;
} VENC_ATTR_H264_S;

// JPEG snapshot channel attributes (payload type 26).
typedef struct {
  HI_U32 u32Priority;
  HI_U32 u32BufSize;
  HI_U32 u32PicWidth;
  HI_U32 u32PicHeight;
  HI_BOOL bVIField;
  HI_BOOL bByFrame;
  HI_U32 u32MCUPerECS;   // 0: one entropy segment
  HI_U32 u32ImageQuality; // 0 best .. 5 smallest
} VENC_ATTR_JPEG_S;

typedef struct {
  HI_U32 enType;    // PT_H264 or PT_JPEG
  HI_VOID *pValue;  // VENC_ATTR_H264_S or VENC_ATTR_JPEG_S
} VENC_CHN_ATTR_S;

// Data type of a pack: for H.264 the NAL unit type of the pack.
enum : HI_U32 { H264E_NALU_PSLICE = 1, H264E_NALU_ISLICE = 5, H264E_NALU_SEI = 6,
                H264E_NALU_SPS = 7, H264E_NALU_PPS = 8 };
enum : HI_U32 { JPEGE_PACK_HEAD = 1, JPEGE_PACK_DATA = 2 };
typedef union {
  HI_U32 enH264EType;
  HI_U32 enJPEGEType;
} VENC_DATA_TYPE_U;

// One pack of a stream: one NAL unit with its start code (H.264), or one
// part of a JPEG picture without its SOI and EOI markers. Its bytes may lie
// in two parts (the second part's length 0 when it does not).
typedef struct {
  HI_U32 u32PhyAddr[2];
  HI_U8 *pu8Addr[2];
  HI_U32 u32Len[2];
  HI_U64 u64PTS;         // board time of the picture, microseconds
  HI_BOOL bFieldEnd;
  HI_BOOL bFrameEnd;
  VENC_DATA_TYPE_U DataType;
} VENC_PACK_S;

// One access unit: the caller provides pstPack with room for u32PackCount
// packs (the count Query gave); GetStream fills them and sets the count.
typedef struct {
  VENC_PACK_S *pstPack;
  HI_U32 u32PackCount;
  HI_U32 u32Seq;
} VENC_STREAM_S;

typedef struct {
  HI_U32 u32LeftPics;          // pictures waiting to be coded
  HI_U32 u32LeftStreamBytes;   // bytes of the streams waiting to be fetched
  HI_U32 u32LeftStreamFrames;  // streams waiting to be fetched
  HI_U32 u32CurPacks;          // packs of the next stream (0: none waiting)
} VENC_CHN_STAT_S;

HI_S32 HI_MPI_VENC_CreateGroup(VENC_GRP VeGroup);
HI_S32 HI_MPI_VENC_DestroyGroup(VENC_GRP VeGroup);
// The third argument is reserved and must be null.
HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_S *pstAttr,
                             const HI_VOID *pstAttrEx);
HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_RegisterChn(VENC_GRP VeGroup, VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_UnRegisterChn(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_BindInput(VENC_GRP VeGroup, VI_DEV ViDev, VI_CHN ViChn);
HI_S32 HI_MPI_VENC_UnbindInput(VENC_GRP VeGroup);
// Descriptor readable while a stream waits; one per channel number for the
// life of the process (a destroyed and re-created channel keeps it). Never
// close it. Result the descriptor or -1 (channel number out of range).
HI_S32 HI_MPI_VENC_GetFd(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_Query(VENC_CHN VeChn, VENC_CHN_STAT_S *pstStat);
HI_S32 HI_MPI_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_S *pstStream, HI_BOOL bBlockFlag);
HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_S *pstStream);
// pstAttr->enType names the record pstAttr->pValue points to; Get fills it.
// Set changes frame rate, GOP, bit rate and delay of a running H.264
// channel in place (the next picture then starts a new GOP); picture size
// and stream kind cannot change (HI_ERR_NOT_PERM).
HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN VeChn, VENC_CHN_ATTR_S *pstAttr);
HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN VeChn, const VENC_CHN_ATTR_S *pstAttr);
// The next picture of the channel is coded as an IDR frame.
HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_SetMaxStreamCnt(VENC_CHN VeChn, HI_U32 u32MaxStrmCnt);
HI_S32 HI_MPI_VENC_GetMaxStreamCnt(VENC_CHN VeChn, HI_U32 *pu32MaxStrmCnt);

// ------------------------------------------------------ motion detection --

// Motion detection of an encoder channel: per macro block (16 x 16 pixels
// of the channel's coded picture) the sum of absolute differences (SAD) of
// the luma against the reference picture.
typedef struct {
  HI_U32 bMbSadOut;         // 1: deliver SAD values
  HI_U32 bMvOut;            // motion vectors (not delivered by the host)
  HI_U32 bMbAlarmOut;       // per-block alarm bits (not delivered)
  HI_U32 bObjOut;           // moving objects (not delivered)
  HI_U32 enSadBits;         // 1: 16-bit SAD values
  HI_U32 u32Reserved;
  HI_U32 u32DetectInterval; // ignored by the host
  HI_U8 u8MbAlarmPercentX;
  HI_U8 u8MbAlarmPercentY;
  HI_U16 u16SadThreshold;   // SAD above which a block counts as moving
  HI_U32 u32MbMinSize;
  HI_U32 u32MbAlarmNum;
} MD_CHN_ATTR_S;

typedef struct {
  HI_U32 enRefFrameMode;    // 0: the previous detected picture is the reference
  HI_U32 enRefFrameStat;    // 1: reference updated after every detection
} MD_REF_ATTR_S;

typedef struct {
  HI_U32 u32Stride;   // bytes from one row of SAD values to the next
  HI_U8 *pu8Addr;     // first row; each value a HI_U16
} MD_MB_DATA_S;

typedef struct {
  HI_U16 u16MbWidth;   // macro blocks per row
  HI_U16 u16MbHeight;  // rows
  HI_U64 u64Pts;       // board time of the detected picture, microseconds
  HI_BOOL bMbSadValid;
  MD_MB_DATA_S stMbSad;
} MD_DATA_S;

HI_S32 HI_MPI_MD_SetChnAttr(VENC_CHN VeChn, const MD_CHN_ATTR_S *pstMdAttr);
HI_S32 HI_MPI_MD_GetChnAttr(VENC_CHN VeChn, MD_CHN_ATTR_S *pstMdAttr);
HI_S32 HI_MPI_MD_SetRefFrame(VENC_CHN VeChn, const MD_REF_ATTR_S *pstRefAttr);
HI_S32 HI_MPI_MD_EnableChn(VENC_CHN VeChn);
HI_S32 HI_MPI_MD_DisableChn(VENC_CHN VeChn);
// Descriptor readable while detection data wait; one per channel number for
// the life of the process. Never close it.
HI_S32 HI_MPI_MD_GetFd(VENC_CHN VeChn);
HI_S32 HI_MPI_MD_GetData(VENC_CHN VeChn, MD_DATA_S *pstMdData, HI_BOOL bBlockFlag);
HI_S32 HI_MPI_MD_ReleaseData(VENC_CHN VeChn, const MD_DATA_S *pstMdData);
