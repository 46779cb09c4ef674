// JPEG snapshots: the snapshot channel (group N, channel 2N) is bound to an
// input only while one picture is taken. Entered by the alarm manager (and
// the encoder thread once, for the channel's creation); snapshots are
// serialised by their own mutex. Never leaves a half-written picture under
// the final name: the picture is written to a temp file and renamed.
#include "recorder/media/enc_snap.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_cfg.h"

namespace {

// Taking a picture runs through nested steps: bind the input to the snapshot group, register the
// channel, drain it, start reception, save the stream to a file, then undo the steps in reverse
// order. Enc_GetSnapPic drives this and holds the mutex from bind to unbind, while
// Enc_SaveSnapStream waits for the encoder and Enc_WriteJpegFile puts the bytes into the file.
// Enc_CreateSnapChn has to succeed beforehand, since the snapshot path only uses the group and
// channel and does not create them.
constexpr int kSnapWaitMs = 2000;
constexpr int kViPerDev = 4;
constexpr unsigned char kSoi[2] = {0xFF, 0xD8};
constexpr unsigned char kEoi[2] = {0xFF, 0xD9};

std::mutex g_snap_mutex;  // one snapshot at a time on the one channel

// Both numbers follow from the input count N: with 16 inputs the group is 16 and the channel 32,
// just past main channels 0-15 and second channels 16-31. The state record must exist before
// either helper is called.
int Snap_Group() { return gp_state_thread->state_main.DevInfo.VideoInNum; }
int Snap_Chn() { return 2 * gp_state_thread->state_main.DevInfo.VideoInNum; }

// Throws away a picture left from an earlier snapshot, so that the next one
// is of the input just bound.
void Snap_Drain(int chn) {
  // Fetches without blocking and releases each stream until the query reports no packs. A count
  // above the array size also ends the loop, because packs could not hold it.
  VENC_PACK_S packs[VENC_MAX_PACK_NUM];
  for (;;) {
    VENC_CHN_STAT_S st{};
    if (HI_MPI_VENC_Query(chn, &st) != HI_SUCCESS || st.u32CurPacks == 0 ||
        st.u32CurPacks > VENC_MAX_PACK_NUM)
      return;
    VENC_STREAM_S s{packs, st.u32CurPacks, 0};
    if (HI_MPI_VENC_GetStream(chn, &s, HI_FALSE) != HI_SUCCESS) return;
    (void)HI_MPI_VENC_ReleaseStream(chn, &s);
  }
}

}  // namespace

int Enc_CreateSnapChn(int size_code) {
  if (!gp_state_thread) return -1;
  VENC_ATTR_JPEG_S jpeg{};
  if (Enc_GetJpegeCfg(size_code, &jpeg, gp_state_thread->state_main.VideoType.load()) != 0) return -1;
  HI_S32 r = HI_MPI_VENC_CreateGroup(Snap_Group());
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_CreateGroup err 0x%x\n", (unsigned)r);
    return -1;
  }
  VENC_CHN_ATTR_S ca{PT_JPEG, &jpeg};
  if ((r = HI_MPI_VENC_CreateChn(Snap_Chn(), &ca, nullptr)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_CreateChn err 0x%x\n", (unsigned)r);
    return -1;
  }
  // Together with Snap_Drain this keeps stale pictures from queueing up ahead of the one wanted.
  if ((r = HI_MPI_VENC_SetMaxStreamCnt(Snap_Chn(), 1)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_SetMaxStreamCnt(%d) err 0x%x\n", Snap_Chn(), (unsigned)r);
    return -1;
  }
  return 0;
}

int Enc_WriteJpegFile(FILE *file, const VENC_STREAM_S *stream) {
  if (!file || !stream || !stream->pstPack) return -1;
  // ok carries the first failure through both loops, so nothing more is written after a short
  // write and the caller gets -1.
  bool ok = std::fwrite(kSoi, 1, sizeof kSoi, file) == sizeof kSoi;
  for (uint32_t i = 0; ok && i < stream->u32PackCount; i++) {
    const VENC_PACK_S &p = stream->pstPack[i];
    for (int part = 0; ok && part < 2; part++) {
      // An empty part is skipped before its address is looked at; a part with a length but a null
      // address counts as a failure.
      if (p.u32Len[part] == 0) continue;
      ok = p.pu8Addr[part] && std::fwrite(p.pu8Addr[part], 1, p.u32Len[part], file) == p.u32Len[part];
    }
  }
  ok = ok && std::fwrite(kEoi, 1, sizeof kEoi, file) == sizeof kEoi;
  return ok ? 0 : -1;
}

int Enc_SaveSnapStream(int channel, FILE *file) {
  struct pollfd pfd{HI_MPI_VENC_GetFd(channel), POLLIN, 0};
  // A negative descriptor skips poll, which would ignore it and wait out the full time, and is
  // reported as an error at once.
  int ready = pfd.fd < 0 ? -1 : poll(&pfd, 1, kSnapWaitMs);
  if (ready < 0) {
    std::printf("snap select err\n");
    return -1;
  }
  if (ready == 0) {
    std::printf("snap time out\n");
    return -1;
  }
  VENC_CHN_STAT_S st{};
  HI_S32 r = HI_MPI_VENC_Query(channel, &st);
  if (r != HI_SUCCESS || st.u32CurPacks == 0) {
    std::printf("HI_MPI_VENC_Query:0x%x\n", (unsigned)r);
    return -1;
  }
  // The query comes first because its pack count sizes this array; every exit below has to free
  // it.
  VENC_PACK_S *packs = new (std::nothrow) VENC_PACK_S[st.u32CurPacks];
  if (!packs) {
    std::printf("malloc memory err!\n");
    return -1;
  }
  VENC_STREAM_S s{packs, st.u32CurPacks, 0};
  r = HI_MPI_VENC_GetStream(channel, &s, HI_TRUE);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_GetStream:0x%x\n", (unsigned)r);
    delete[] packs;
    return -1;
  }
  // The file is written before the release, while the stream's pack data is still held. A failed
  // release gives -1 even after a good write, so Enc_GetSnapPic then discards the picture.
  int written = Enc_WriteJpegFile(file, &s);
  r = HI_MPI_VENC_ReleaseStream(channel, &s);
  delete[] packs;
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_ReleaseStream:0x%x\n", (unsigned)r);
    return -1;
  }
  return written;
}

int Enc_GetSnapPic(const char *path, int channel) {
  if (!gp_state_thread || !path) return -1;
  if (channel < 0 || channel >= Snap_Group()) {
    std::printf("Enc_GetSnapPic: channel %d out of range\n", channel);
    return -1;
  }
  const std::string final_path = Root_Path(path);
  if (final_path.empty()) {
    std::printf("Enc_GetSnapPic: bad path %s\n", path);
    return -1;
  }
  // The temp file sits beside the final one, so the rename stays within one directory.
  const std::string tmp_path = final_path + ".tmp";
  // The lock covers the shared channel and the temp name alike; two requests for the same path
  // would otherwise write the same temp file.
  std::lock_guard<std::mutex> lock(g_snap_mutex);
  const int grp = Snap_Group(), chn = Snap_Chn();
  // Inputs are numbered through, four to a device: channel 6 is device 1, input 2.
  HI_S32 r = HI_MPI_VENC_BindInput(grp, channel / kViPerDev, channel % kViPerDev);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_BindInput err 0x%x\n", (unsigned)r);
    return -1;
  }
  int result = -1;
  bool registered = false;
  if ((r = HI_MPI_VENC_RegisterChn(grp, chn)) != HI_SUCCESS) {
    std::printf("HI_MPI_VENC_RegisterChn err 0x%x\n", (unsigned)r);
  } else {
    registered = true;
    // Draining has to come before reception starts, otherwise a leftover picture of another input
    // would satisfy the wait in Enc_SaveSnapStream.
    Snap_Drain(chn);
    if ((r = HI_MPI_VENC_StartRecvPic(chn)) != HI_SUCCESS) {
      std::printf("HI_MPI_VENC_StartRecvPic err 0x%x\n", (unsigned)r);
    } else {
      FILE *f = std::fopen(tmp_path.c_str(), "wb");
      if (!f) {
        std::printf("open file err\n");
      } else {
        int s = Enc_SaveSnapStream(chn, f);
        if (s != 0) std::printf("Enc_GetSnapPic s32Ret= %d\n", s);
        // Data is pushed to the disk before the rename, so the final name does not come to stand
        // for contents still in memory. Flush and close run even after a failed save, since the
        // file must be closed either way.
        bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
        bool closed = std::fclose(f) == 0;
        if (s == 0 && flushed && closed && std::rename(tmp_path.c_str(), final_path.c_str()) == 0) {
          result = 0;
        } else {
          std::remove(tmp_path.c_str());
        }
      }
      if ((r = HI_MPI_VENC_StopRecvPic(chn)) != HI_SUCCESS)
        std::printf("HI_MPI_VENC_StopRecvPic err 0x%x\n", (unsigned)r);
    }
  }
  // From here on failures are only printed: the picture is already in place or discarded, and
  // result keeps that outcome.
  if (registered && (r = HI_MPI_VENC_UnRegisterChn(chn)) != HI_SUCCESS)
    std::printf("HI_MPI_VENC_UnRegisterChn err 0x%x\n", (unsigned)r);
  if ((r = HI_MPI_VENC_UnbindInput(grp)) != HI_SUCCESS)
    std::printf("HI_MPI_VENC_UnbindInput err 0x%x\n", (unsigned)r);
  return result;
}
