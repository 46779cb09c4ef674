// Configuration access (interface in sdk/vemo_config.h): the current
// sections (a save told by the section read back), and the legacy record
// with its conversions. Every offset into
// the legacy record lies inside its 7188 bytes by construction (checked
// below); counts from the device summary are cut to 16 before they index.
#include "sdk/vemo_config.h"

#include <cstring>
#include <memory>

#include "common/setting_save.h"
#include "sdk/library_state.h"
#include "sdk/sync_request.h"
#include "sdk/vemo_device.h"

namespace {

constexpr size_t kCameraBlock = 40;            // legacy bytes per camera channel
constexpr size_t kCameraSpeedOffset = 20;      // SetCameraCfg: the word checked
constexpr int kCameraSpeedMin = 1, kCameraSpeedMax = 10;
constexpr size_t kAlarmInBlock = 96, kAlarmInFrom = 4, kAlarmInStep = 36;
constexpr size_t kMotionBlockAt = 1540, kMotionBlock = 56, kMotionFrom = 692, kMotionStep = 88;
constexpr size_t kEventBlockAt = 2436, kEventBlock = 56, kEventFrom = 2112, kEventStep = 12;
constexpr int kEventBlocks = 3;
static_assert(kAlarmInFrom + kAlarmInStep * 15 + 36 <= NET_LEGACY_CONFIG_SIZE);
static_assert(kMotionFrom + kMotionStep * 15 + 12 <= NET_LEGACY_CONFIG_SIZE);
static_assert(kEventBlockAt + kEventBlock * kEventBlocks == VEMO_ALARM_CFG_SIZE);
static_assert(kMotionBlockAt + kMotionBlock * 16 == kEventBlockAt);
static_assert(kCameraBlock * 15 + 43 <= NET_LEGACY_CONFIG_SIZE);

uint32_t Word(const uint8_t *p, size_t at) {
  uint32_t w;
  std::memcpy(&w, p + at, 4);
  return w;
}
void PutWord(uint8_t *p, size_t at, uint32_t w) { std::memcpy(p + at, &w, 4); }
void CopyWord(uint8_t *rec, size_t to, const uint8_t *L, size_t from) { PutWord(rec, to, Word(L, from)); }
int Cut(int n) { return n < 0 ? 0 : n > VEMO_LEGACY_COUNT_MAX ? VEMO_LEGACY_COUNT_MAX : n; }
// One byte per bit: out[k] = bit k of the word, k < count.
void Bits(uint8_t *out, uint32_t word, int count) {
  for (int k = 0; k < count; k++) out[k] = (uint8_t)(word >> k & 1u);
}

}  // namespace

int VemoLegacy_SysCfg(const uint8_t *L, int type, uint8_t *rec) {
  switch (type) {
    case 1:
      rec[28] = L[20];
      rec[29] = L[16];
      std::memcpy(rec + 30, L + 52, 2);
      return 1;
    case 2: {
      PutWord(rec, 0, (uint32_t)VEMO_SYS_CFG_SIZES[1]);
      char name[16] = {};
      std::memcpy(name, L + 24, strnlen(reinterpret_cast<const char *>(L + 24), sizeof name - 1));
      std::memcpy(rec + 8, name, sizeof name);
      CopyWord(rec, 4, L, 40);
      rec[40] = L[55];
      return 1;
    }
    case 3:
      PutWord(rec, 0, (uint32_t)VEMO_SYS_CFG_SIZES[2]);
      for (size_t k = 0; k < 5; k++) CopyWord(rec, 4 + 4 * k, L, 60 + 4 * k);
      return 1;
    case 4:
      PutWord(rec, 0, (uint32_t)VEMO_SYS_CFG_SIZES[3]);
      CopyWord(rec, 4, L, 44);
      rec[8] = L[54];
      return 1;
    default: return 0;
  }
}

void VemoLegacy_NetCfg(const uint8_t *L, const VemoLegacyCounts &n, uint8_t *rec) {
  PutWord(rec, 0, (uint32_t)VEMO_NET_CFG_SIZE);
  PutWord(rec, 4, L[44]);
  for (size_t k = 0; k < 3; k++) CopyWord(rec, 8 + 4 * k, L, 4 + 4 * k);
  CopyWord(rec, 24, L, 16);
  for (size_t k = 0; k < 4; k++) CopyWord(rec, 32 + 4 * k, L, 24 + 4 * k);
  rec[52] = L[46];
  for (int c = 0; c < Cut(n.video_inputs); c++) {
    rec[56 + c] = L[64 + 4 * c];
    rec[72 + c] = L[132 + 4 * c];
  }
  rec[88] = L[260];
  rec[89] = L[200];
  for (size_t k = 0; k < 6; k++) CopyWord(rec, 92 + 4 * k, L, 204 + 4 * k);
  std::memcpy(rec + 116, L + 228, 32);
}

void VemoLegacy_CameraCfg(const uint8_t *L, int channel, uint8_t *rec) {
  const size_t b = kCameraBlock * (size_t)(Cut(channel) > 0 ? Cut(channel) - 1 : 0);
  PutWord(rec, 0, (uint32_t)VEMO_CAMERA_CFG_SIZE);
  std::memcpy(rec + 4, L + b + 4, 16);
  CopyWord(rec, 20, L, b + 20);
  CopyWord(rec, 24, L, b + 28);
  rec[28] = L[b + 32];
  rec[29] = L[b + 34];
  rec[30] = L[b + 36];
  rec[31] = L[b + 38];
  PutWord(rec, 32, L[b + 42]);
}

void VemoLegacy_AlarmCfg(const uint8_t *L, const VemoLegacyCounts &n, uint8_t *rec) {
  std::memset(rec, 0, VEMO_ALARM_CFG_SIZE);
  const int vin = Cut(n.video_inputs), ain = Cut(n.alarm_inputs), aout = Cut(n.alarm_outputs);
  for (int i = 0; i < ain; i++) {
    uint8_t *blk = rec + kAlarmInFrom + kAlarmInBlock * (size_t)i;
    const size_t a = kAlarmInFrom + kAlarmInStep * (size_t)i;
    std::memcpy(blk, L + a, 16);
    blk[16] = L[a + 28];
    Bits(blk + 20, Word(L, a + 20), vin);
    CopyWord(blk, 36, L, a + 24);
    std::memcpy(blk + 40, L + a + 30, 4);
    Bits(blk + 48, Word(L, a + 16), aout);
    blk[64] = L[a + 35];
  }
  for (int c = 0; c < vin; c++) {
    uint8_t *blk = rec + kMotionBlockAt + kMotionBlock * (size_t)c;
    const size_t m = kMotionFrom + kMotionStep * (size_t)c;
    CopyWord(blk, 0, L, m);
    blk[4] = L[m + 9];
    blk[5] = L[m + 10];
    Bits(blk + 6, Word(L, m + 4), aout);
    blk[22] = L[m + 11];
  }
  for (int j = 0; j < kEventBlocks; j++) {
    uint8_t *blk = rec + kEventBlockAt + kEventBlock * (size_t)j;
    const size_t e = kEventFrom + kEventStep * (size_t)j;
    CopyWord(blk, 0, L, e);
    Bits(blk + 4, Word(L, e + 4), aout);
    blk[20] = L[e + 8];
  }
}

// ---- The device object's configuration operations --------------------------

std::unique_ptr<uint8_t[]> VemoPro16::ReadLegacy(int *why) {
  std::unique_ptr<uint8_t[]> L(new uint8_t[NET_LEGACY_CONFIG_SIZE]);
  *why = Sync_GetLegacyConfig(*conn_, L.get());
  if (*why == SYNC_OK) return L;
  return nullptr;
}

VemoLegacyCounts VemoPro16::LegacyCounts() const {
  VemoLegacyCounts n;
  n.video_inputs = VideoInputs;
  n.alarm_inputs = AlarmInputs;
  n.alarm_outputs = AlarmOutputs;
  return n;
}

namespace {
// A record whose first word must be its size (the "set" operations).
int SizeIsFirstWord(const void *record, int size) {
  int32_t first;
  std::memcpy(&first, record, sizeof first);
  return size == first;
}
int Refused() {
  Lib_SetError(VEMO_ERR_CONFIG);
  return 0;
}
// A legacy record not read: the library's error told. 0.
int NotRead(int why) {
  Lib_SetError(Sync_LibError(why));
  return 0;
}
// The same as a camera or alarm operation's result.
int CfgNotRead(int why) { return why == SYNC_NO_RIGHT ? VEMO_CFG_NO_RIGHT : VEMO_CFG_NO_REPLY; }
}  // namespace

int VemoPro16::GetSysCfg(int type, void *record, int size) {
  if (!record) return 0;
  if (type < 1 || type > VEMO_SYS_CFG_TYPES || size != VEMO_SYS_CFG_SIZES[type - 1]) return Refused();
  int why = SYNC_NO_REPLY;
  const auto L = ReadLegacy(&why);
  return L ? VemoLegacy_SysCfg(L.get(), type, static_cast<uint8_t *>(record)) : NotRead(why);
}

int VemoPro16::SetSysCfg(int type, const void *record, int size) {
  if (!record) return 0;
  if (type < 1 || type > VEMO_SYS_CFG_TYPES || !SizeIsFirstWord(record, size)) return Refused();
  int why = SYNC_NO_REPLY;
  return ReadLegacy(&why) ? 1 : NotRead(why);
}

int VemoPro16::GetNetCfg(void *record, int size) {
  if (!record) return 0;
  if (size != VEMO_NET_CFG_SIZE) return Refused();
  int why = SYNC_NO_REPLY;
  const auto L = ReadLegacy(&why);
  if (!L) return NotRead(why);
  VemoLegacy_NetCfg(L.get(), LegacyCounts(), static_cast<uint8_t *>(record));
  return 1;
}

int VemoPro16::SetNetCfg(const void *record, int size) {
  if (!record) return 0;
  if (!SizeIsFirstWord(record, size)) return Refused();
  int why = SYNC_NO_REPLY;
  if (!ReadLegacy(&why)) return NotRead(why);
  Lib_SetError(VEMO_NOERROR);
  return 1;
}

int VemoPro16::GetCameraCfg(int channel, void *record) {
  if (!ChannelValid(channel) || !record) return VEMO_CFG_BAD_ARG;
  int why = SYNC_NO_REPLY;
  const auto L = ReadLegacy(&why);
  if (!L) return CfgNotRead(why);
  VemoLegacy_CameraCfg(L.get(), channel, static_cast<uint8_t *>(record));
  return VEMO_CFG_OK;
}

int VemoPro16::SetCameraCfg(int channel, const void *record) {
  if (!ChannelValid(channel) || !record) return VEMO_CFG_BAD_ARG;
  int32_t speed;
  std::memcpy(&speed, static_cast<const uint8_t *>(record) + kCameraSpeedOffset, sizeof speed);
  if (speed < kCameraSpeedMin || speed > kCameraSpeedMax) return VEMO_CFG_BAD_ARG;
  int why = SYNC_NO_REPLY;
  return ReadLegacy(&why) ? VEMO_CFG_OK : CfgNotRead(why);
}

int VemoPro16::GetAlarmCfg(void *record) {
  if (!record) return VEMO_CFG_BAD_ARG;
  int why = SYNC_NO_REPLY;
  const auto L = ReadLegacy(&why);
  if (!L) return CfgNotRead(why);
  VemoLegacy_AlarmCfg(L.get(), LegacyCounts(), static_cast<uint8_t *>(record));
  return VEMO_CFG_OK;
}

int VemoPro16::SetAlarmCfg(const void *record) {
  if (!record) return VEMO_CFG_BAD_ARG;
  int why = SYNC_NO_REPLY;
  return ReadLegacy(&why) ? VEMO_CFG_OK : CfgNotRead(why);
}

int VemoPro16::SetConfig(int setup_id, const void *section, int size) {
  // The section save has no reply of its own: the section read before and
  // after it (the recorder serves both in order with the save) tells whether
  // the recorder took it; a refusal of the daemon (NO_RIGHT carrying
  // SETUP_CHANGED) arrives before the answer to the read after it. The
  // clock is sent alone.
  if (setup_id == SETUP_ID_TIME) {
    if (Sync_SetConfig(*conn_, setup_id, section, size)) return 1;
    Lib_SetError(VEMO_ERR_NETWORK);
    return 0;
  }
  if (setup_id < 0 || setup_id >= SETUP_SECTION_COUNT || !section || size <= 0 ||
      (uint32_t)size != kSetupSection[setup_id].size) {
    Lib_SetError(VEMO_ERR_CONFIG);
    return 0;
  }
  const uint8_t *sent = static_cast<const uint8_t *>(section);
  std::unique_ptr<uint8_t[]> before(new uint8_t[(size_t)size]), after(new uint8_t[(size_t)size]);
  int result = 0;
  const int read_before = Sync_GetConfig(*conn_, setup_id, before.get(), size);
  if (read_before == SYNC_NO_RIGHT) {
    Lib_SetError(VEMO_ERR_NO_RIGHT);  // the setup right reads and saves: nothing sent
  } else if (read_before != SYNC_OK) {
    Lib_SetError(VEMO_ERR_NOREPLY);  // nothing sent: the outcome could not be told
  } else {
    const uint64_t refused = conn_->SavesRefused();
    if (!Sync_SetConfig(*conn_, setup_id, section, size)) {
      Lib_SetError(VEMO_ERR_NETWORK);
    } else {
      const bool read = Sync_GetConfig(*conn_, setup_id, after.get(), size) == SYNC_OK;
      if (conn_->SavesRefused() != refused) {
        Lib_SetError(VEMO_ERR_SETUP_REFUSED);  // refused by the daemon, whatever reads back
      } else if (!read) {
        // New addresses or ports restart the recorder's network, which ends
        // this connection before the section can be read: a save it took
        // (one it refused changes nothing and the connection stays). Any
        // other end of the connection leaves the outcome untold.
        if (conn_->ConnectionLost() && Settings_SaveRestartsNetwork(setup_id, before.get(), sent)) result = 1;
        else Lib_SetError(VEMO_ERR_NOREPLY);
      } else if (Settings_SaveResult(setup_id, before.get(), sent, after.get()).Refused()) {
        Lib_SetError(VEMO_ERR_SETUP_REFUSED);
      } else {
        result = 1;  // taken, or nothing changed by it
      }
    }
  }
  explicit_bzero(before.get(), (size_t)size);  // the User and Net sections hold passwords
  explicit_bzero(after.get(), (size_t)size);
  return result;
}

int VemoPro16::GetConfig(int setup_id, void *buf, int size, int) {
  const int r = Sync_GetConfig(*conn_, setup_id, buf, size);
  if (r != SYNC_OK) Lib_SetError(Sync_LibError(r));
  return r == SYNC_OK ? 1 : 0;
}
