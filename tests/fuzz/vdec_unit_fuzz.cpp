// libFuzzer target over the video decoder's look at access units and the
// decoding itself: the input is one recorded unit as playback would send it
// (after a good I-frame had set up the decoder, the decoder is kept across
// inputs so damage meets a live stream state).
#include <cstdint>
#include <cstdlib>

#include "platform/host/mpp/vdec_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static mppv::H264Dec *dec = mppv::H264Dec_Open();
  if (!dec) abort();
  mppv::UnitInfo info = mppv::Unit_Classify(data, size);
  if (info.kind < mppv::kUnitI || info.kind > mppv::kUnitDamaged || info.nals < 0) abort();
  if (mppv::Unit_KindChar(info.kind) == 0) abort();
  if (info.kind == mppv::kUnitDamaged || size == 0) return 0;
  VideoPicture pic;
  int r = mppv::H264Dec_Decode(dec, data, size, &pic);
  if (r == 1 && (!pic.data || pic.data->size() < (size_t)pic.width * pic.height * 3 / 2)) abort();
  return 0;
}
