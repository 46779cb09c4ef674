// One way to make an OpenH264 decoder for the host's H.264 decoders (the
// media processor's decoder channels and the client library's decoder
// calls): quiet, AVC bitstream, no error concealment, so a damaged picture
// is refused rather than patched up from the previous one. Header only: the
// callers link OpenH264 themselves.
#pragma once
#include <wels/codec_api.h>

#include <cstring>

// A ready decoder, or null when OpenH264 refuses to make one.
inline ISVCDecoder *OpenH264_CreateDecoder() {
  ISVCDecoder *dec = nullptr;
  if (WelsCreateDecoder(&dec) != 0 || !dec) return nullptr;
  int trace = WELS_LOG_QUIET;
  dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
  SDecodingParam p;
  std::memset(&p, 0, sizeof p);
  p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  p.eEcActiveIdc = ERROR_CON_DISABLE;
  if (dec->Initialize(&p) != 0) {
    WelsDestroyDecoder(dec);
    return nullptr;
  }
  return dec;
}
