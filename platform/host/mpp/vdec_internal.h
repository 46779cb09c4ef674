// Internals of the simulated video decoder: the look at an access unit's
// NAL units (what kind of frame it is), the OpenH264 decoder wrapper and the
// reset at system exit. Not for use outside platform/host/mpp/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mpp_sim.h"

namespace mppv {

// What an access unit holds, by its NAL units.
enum : int {
  kUnitI = 0,        // an I or IDR slice
  kUnitP = 1,        // slices, none of them intra
  kUnitEnd = 2,      // end of stream (or sequence) and no slice
  kUnitParams = 3,   // parameter sets only
  kUnitDamaged = 4,  // nothing recognisable
};
struct UnitInfo {
  int kind = kUnitDamaged;
  int nals = 0;      // NAL units found
};
UnitInfo Unit_Classify(const uint8_t *data, size_t len);
// 'I', 'P', 'E', 'S' or 'X'.
char Unit_KindChar(int kind);

struct H264Dec;
H264Dec *H264Dec_Open();
void H264Dec_Close(H264Dec *d);  // null allowed
// Forgets every stream state (parameter sets, references). 1 ok.
int H264Dec_Restart(H264Dec *d);
// Decodes one access unit: 1 a picture in *out (I420, tight), 0 no picture,
// -1 the unit is damaged or refers to what the decoder lacks.
int H264Dec_Decode(H264Dec *d, const uint8_t *data, size_t len, VideoPicture *out);

// Destroys every decoder channel (system exit).
void Vdec_Reset();
// One line per created decoder channel (console).
std::string Vdec_Describe();

}  // namespace mppv
