// Configuration access of the device object: the recorder's sections by
// SetupID (read with WANT_SYS_CONFIG, sent with SETUP_CHANGED) and the
// legacy configuration record of older recorders (SetupID 0x55AA) with its
// conversions into the fixed system, network, camera and alarm records. The
// conversions are plain functions over the 7188-byte record, so they can be
// checked on any bytes; the legacy "set" operations send nothing. Entered
// by caller threads.
#pragma once
#include <cstdint>

constexpr int VEMO_SYS_CFG_TYPES = 4;
constexpr int VEMO_SYS_CFG_SIZES[VEMO_SYS_CFG_TYPES] = {96, 104, 88, 76};  // GetSysCfg type 1-4
constexpr int VEMO_NET_CFG_SIZE = 212;
constexpr int VEMO_CAMERA_CFG_SIZE = 52;
constexpr int VEMO_ALARM_CFG_SIZE = 2604;
constexpr int VEMO_LEGACY_COUNT_MAX = 16;  // channels, alarm inputs and outputs taken at most

// Counts of the device summary the conversions use (each cut to 16).
struct VemoLegacyCounts {
  int video_inputs = 0;
  int alarm_inputs = 0;
  int alarm_outputs = 0;
};

// Fills the record of GetSysCfg type 1-4 from the legacy record L; bytes
// not named keep their value. 1, or 0 for another type.
int VemoLegacy_SysCfg(const uint8_t *L, int type, uint8_t *record);
// Fills the 212-byte network record.
void VemoLegacy_NetCfg(const uint8_t *L, const VemoLegacyCounts &n, uint8_t *record);
// Fills the 52-byte record of camera channel (1-16).
void VemoLegacy_CameraCfg(const uint8_t *L, int channel, uint8_t *record);
// Fills the 2604-byte alarm record (zeroed first).
void VemoLegacy_AlarmCfg(const uint8_t *L, const VemoLegacyCounts &n, uint8_t *record);
