// libFuzzer target over the client library's readers of the recorder's
// replies: log replies taken into a block (each must land inside the
// block, in order), a day's file list read into a small list (never past
// its capacity or the reply), log items turned into entries and texts in
// both languages, and the legacy configuration record converted into each
// record. The first byte picks the reader; the rest is the reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/log_record_text.h"
#include "sdk/sync_request.h"
#include "sdk/vemo_config.h"
#include "sdk/vemo_query.h"

namespace {

void LogReplies(const uint8_t *p, size_t n) {
  std::vector<uint8_t> out(SYNC_LOG_BLOCK_SIZE);
  SyncLogBlock b;
  b.start = b.next = n > 0 ? p[0] % 8 + 1 : 1;
  b.end = b.start + (n > 1 ? p[1] % SYNC_LOG_BLOCK_ITEMS : 0);
  b.out = out.data();
  // The rest as replies, each prefixed by a two-byte length.
  size_t at = 2;
  while (at + 2 <= n) {
    const size_t len = (size_t)p[at] | (size_t)p[at + 1] << 8;
    at += 2;
    const size_t take = len < n - at ? len : n - at;
    const uint32_t before = b.next;
    const int step = Sync_TakeLogReply(&b, p + at, (uint32_t)take);
    if (step != DVRSocket::SERIES_SKIP && (b.next <= before || b.next - 1 > b.end)) abort();
    at += take;
  }
}

void DayFiles(const uint8_t *p, size_t n) {
  std::vector<VEMO_FILE_ENTRY> e(5);
  VEMO_FILE_LIST list{0, 4, 0, e.data()};
  std::memset(&e[4], 0x5A, sizeof e[4]);
  const int from[6] = {1970, 1, 1, 0, 0, 0}, to[6] = {2106, 1, 1, 0, 0, 0};
  Vemo_ListDayFiles(p, (uint32_t)n, from, to, n ? p[n - 1] % 6 : 0, &list);
  if (list.Count > 4 || e[4].Path[0] != 0x5A) abort();
}

void LogItems(const uint8_t *p, size_t n) {
  LogItem it{};
  std::memcpy(&it, p, n < sizeof it ? n : sizeof it);
  VEMO_LOG_ENTRY entry;
  Vemo_LogEntryOf(it, 1, &entry);
  if (strnlen(entry.Text, sizeof entry.Text) >= sizeof entry.Text) abort();
  char text[16];
  FormatLogItem(it, text, sizeof text, LOG_TEXT_CHINESE);
  if (strnlen(text, sizeof text) >= sizeof text) abort();
}

void Legacy(const uint8_t *p, size_t n) {
  std::vector<uint8_t> L(NET_LEGACY_CONFIG_SIZE, 0);
  std::memcpy(L.data(), p, n < L.size() ? n : L.size());
  VemoLegacyCounts c;
  c.video_inputs = n > 0 ? p[0] : 0;
  c.alarm_inputs = n > 1 ? (int8_t)p[1] : 0;
  c.alarm_outputs = n > 2 ? p[2] : 0;
  std::vector<uint8_t> rec(VEMO_ALARM_CFG_SIZE);
  for (int type = 1; type <= VEMO_SYS_CFG_TYPES; type++) (void)VemoLegacy_SysCfg(L.data(), type, rec.data());
  VemoLegacy_NetCfg(L.data(), c, rec.data());
  VemoLegacy_CameraCfg(L.data(), n > 3 ? p[3] : 1, rec.data());
  VemoLegacy_AlarmCfg(L.data(), c, rec.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t *p = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: LogReplies(p, n); break;
    case 1: DayFiles(p, n); break;
    case 2: LogItems(p, n); break;
    default: Legacy(p, n); break;
  }
  return 0;
}
