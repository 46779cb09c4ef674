// VIEW_INFO reply built from the configuration and the status snapshot
// (layout in net_view_info.h). Entered by the daemon's login and session
// threads with their own copies; keeps no state; copies every text field
// bounded by its size and re-terminated.
#include "common/net_view_info.h"

#include <cstring>

#include "common/dvrsetup.h"
#include "common/net_msg_codec.h"
#include "common/sys_status_info.h"

namespace {

// A fixed text field of the configuration into a wire field of the same or
// another size: up to its first NUL, NUL-padded.
void Text_Copy(char *dst, size_t dst_size, const char *src, size_t src_size) {
  char tmp[NET_TITLE_SIZE + 1];
  Net_TextFromWire(tmp, sizeof tmp, src, src_size);
  Net_TextToWire(dst, dst_size, tmp);
}

}  // namespace

uint32_t NetViewInfo_Build(const DVRSETUP &setup, const SYS_STATUS_INFO &status, int32_t slot,
                           NET_VIEW_INFO_MSG *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  Text_Copy(out->DevName, sizeof out->DevName, setup.System.DeviceName,
            sizeof setup.System.DeviceName);
  const DevInfo &dev = status.Dev;
  uint32_t channels = dev.VideoInNum < NET_CHANNELS ? dev.VideoInNum : NET_CHANNELS;
  for (uint32_t c = 0; c < channels; c++) {
    Text_Copy(out->ChannelTitle[c], sizeof out->ChannelTitle[c], setup.Camera[c].PTZName,
              sizeof setup.Camera[c].PTZName);
    out->PtzProtocol[c] = setup.Camera[c].PTZProtocol;
    out->RecResolution[c] = setup.Record.RecBasic[c].Resolution;
    out->NetResolution[c] = setup.Net.EncResolution[c];
    out->AudioLink[c] = setup.Record.RecBasic[c].AudioChannel;
  }
  Text_Copy(out->Model, sizeof out->Model, dev.DevModel, sizeof dev.DevModel);
  out->ResolutionType = dev.ResolutionType;
  out->RecordFrameTotal = dev.RecordFrameTotal;
  out->NetFrameTotal = dev.NetFrameTotal;
  out->VideoStandard = status.VideoStandard;
  out->VideoInNum = dev.VideoInNum;
  out->AudioInNum = dev.AudioInNum;
  out->SensorInNum = dev.SensorInNum;
  out->SensorOutNum = dev.SensorOutNum;
  out->HddNum = dev.HddNum;
  out->SpotNum = dev.SpotNum;
  out->DevType = dev.DevType;
  std::memcpy(out->Mac, status.MacAddr, sizeof out->Mac);
  out->LanguageBits = dev.LanguageBits;
  return NetMsg_Encode(out, NET_DIR_TO_CLIENT, VIEW_INFO, slot);
}

uint32_t NetViewInfo_ChannelCount(const NET_VIEW_INFO_MSG &info) {
  return info.VideoInNum < NET_CHANNELS ? info.VideoInNum : NET_CHANNELS;
}
