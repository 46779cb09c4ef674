// Helpers of the media-processor tests: start the simulated system with its
// sixteen inputs, build encoder channels, fetch access units as the
// recorder's encoder thread does, decode them with OpenH264, read PNGs.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <sys/select.h>
#include <wels/codec_api.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mpp_sim.h"
#include "platform/openh264_decoder.h"
#include "tests/support/monitor_picture.h"
#include "platform/mpp_video_api.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace mpptest {

constexpr uint32_t kD1W = 704, kPalH = 576;

// Pools, system and the sixteen inputs capturing (four devices of four).
inline void StartMpp(uint32_t norm = VIDEO_ENCODING_MODE_PAL) {
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  VB_CONF_S vb{};
  vb.astCommPool[0] = {608256, 64};
  vb.astCommPool[1] = {331776, 112};
  ASSERT_EQ(HI_MPI_VB_SetConf(&vb), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VB_Init(), HI_SUCCESS);
  MPP_SYS_CONF_S sys{16};
  ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_SYS_Init(), HI_SUCCESS);
  uint32_t lines = norm == VIDEO_ENCODING_MODE_NTSC ? 240 : 288;
  for (int dev = 0; dev < 4; dev++) {
    VI_PUB_ATTR_S pub{VI_MODE_BT656, VI_WORK_MODE_4D1, norm};
    ASSERT_EQ(HI_MPI_VI_SetPubAttr(dev, &pub), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VI_Enable(dev), HI_SUCCESS);
    for (int chn = 0; chn < 4; chn++) {
      VI_CHN_ATTR_S a{};
      a.stCapRect = RECT_S{8, 0, 704, lines};
      a.enCapSel = VI_CAPSEL_BOTH;
      a.bDownScale = HI_TRUE;
      a.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
      ASSERT_EQ(HI_MPI_VI_SetChnAttr(dev, chn, &a), HI_SUCCESS);
      ASSERT_EQ(HI_MPI_VI_EnableChn(dev, chn), HI_SUCCESS);
      ASSERT_EQ(HI_MPI_VI_SetSrcFrameRate(dev, chn, norm == VIDEO_ENCODING_MODE_NTSC ? 30 : 25), HI_SUCCESS);
    }
  }
}

inline void StopMpp() {
  EXPECT_EQ(HI_MPI_SYS_Exit(), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VB_Exit(), HI_SUCCESS);
  VencSim_SetPace(1.0);
  VencSim_SetLiveMask(0);
  SimCam_SetVideoLoss(0);
  SimCam_SetCover(0);
  SimCam_ClearMotion(-1);
}

inline VENC_ATTR_H264_S H264Attr(uint32_t w, uint32_t h, uint32_t fps, uint32_t gop, uint32_t kbps,
                                 bool main_stream) {
  return VencSim_H264Attr(w, h, fps, gop, kbps, main_stream);
}

// Group grp bound to camera cam with H.264 channel chn, receiving.
inline void CreateH264(int grp, int chn, int cam, const VENC_ATTR_H264_S &attr, bool create_group = true) {
  if (create_group) {
    ASSERT_EQ(HI_MPI_VENC_CreateGroup(grp), HI_SUCCESS);
  }
  VENC_CHN_ATTR_S ca{PT_H264, const_cast<VENC_ATTR_H264_S *>(&attr)};
  ASSERT_EQ(HI_MPI_VENC_CreateChn(chn, &ca, nullptr), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_RegisterChn(grp, chn), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_StartRecvPic(chn), HI_SUCCESS);
  if (create_group) {
    ASSERT_EQ(HI_MPI_VENC_BindInput(grp, cam / 4, cam % 4), HI_SUCCESS);
  }
}

struct Au {
  std::vector<uint8_t> bytes;     // packs concatenated, both parts
  std::vector<uint32_t> types;    // data type of each pack
  uint64_t pts = 0;
  bool idr() const { return !types.empty() && types[0] == H264E_NALU_SPS; }
};

// Waits for the channel's descriptor and fetches one access unit as the
// encoder thread does (query, fetch, copy, release). false on time-out.
inline bool FetchAu(int chn, Au *out, int timeout_ms = 5000) {
  int fd = HI_MPI_VENC_GetFd(chn);
  if (fd < 0) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  struct timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) return false;
  VENC_CHN_STAT_S st;
  if (HI_MPI_VENC_Query(chn, &st) != HI_SUCCESS || st.u32CurPacks == 0) return false;
  std::vector<VENC_PACK_S> packs(128);
  VENC_STREAM_S s{packs.data(), st.u32CurPacks, 0};
  if (HI_MPI_VENC_GetStream(chn, &s, HI_TRUE) != HI_SUCCESS) return false;
  *out = Au{};
  for (uint32_t i = 0; i < s.u32PackCount; i++) {
    for (int part = 0; part < 2; part++) {
      out->bytes.insert(out->bytes.end(), packs[i].pu8Addr[part], packs[i].pu8Addr[part] + packs[i].u32Len[part]);
    }
    out->types.push_back(packs[i].DataType.enH264EType);
    out->pts = packs[i].u64PTS;
  }
  return HI_MPI_VENC_ReleaseStream(chn, &s) == HI_SUCCESS;
}

// NAL unit types found by scanning the Annex-B bytes.
inline std::vector<int> NalTypes(const std::vector<uint8_t> &b) {
  std::vector<int> t;
  for (size_t i = 0; i + 4 < b.size(); i++) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      t.push_back(b[i + 3] & 0x1F);
      i += 3;
    }
  }
  return t;
}

// OpenH264 decoder fed one access unit at a time.
struct Decoder {
  ISVCDecoder *dec;
  int errors = 0;
  int pictures = 0;
  int width = 0, height = 0;
  Decoder() : dec(OpenH264_CreateDecoder()) {}
  ~Decoder() {
    if (!dec) return;
    dec->Uninitialize();
    WelsDestroyDecoder(dec);
  }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  void Feed(const std::vector<uint8_t> &au) {
    unsigned char *planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    DECODING_STATE s = dec->DecodeFrameNoDelay(au.data(), (int)au.size(), planes, &info);
    if (s != dsErrorFree) errors++;
    if (info.iBufferStatus == 1) {
      pictures++;
      width = info.UsrData.sSystemBuffer.iWidth;
      height = info.UsrData.sSystemBuffer.iHeight;
    }
  }
};

inline Rgb RgbOf(uint32_t v) { return Rgb{(int)(v >> 16) & 255, (int)(v >> 8) & 255, (int)v & 255}; }
// A monitor picture read back from its PNG.
using Png = Picture;

}  // namespace mpptest
