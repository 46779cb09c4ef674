// Log record texts (interface in sdk/log_record_text.h): one table row per
// LogType names the form of its text and the words of each language; one
// formatter per form reads the payload. Payload texts are read only up to
// the end of the item's slot. Pure functions, any thread.
#include "sdk/log_record_text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kLanguages = 2;
constexpr uint32_t kPayload = LOG_ITEM_HEAD_SIZE;  // item byte 15: the payload's first byte
constexpr uint32_t kSecondText = 23;               // item byte 23: a common message's text
constexpr uint32_t kDeletionDisk = 19;             // item byte 19: disk of a deleted file
constexpr uint32_t kUserSlot = 27;                 // item byte 27: session slot of a connection
constexpr uint32_t kFailCount = 28;                // item bytes 28-29: failed logins told (no slot)
constexpr int kChannels = 16;
constexpr int kMarksPerGroup = 4;

// How a kind's text is formed from its payload.
enum LogTextForm : uint8_t {
  FORM_FIXED,        // label
  FORM_MARKS,        // label, then one mark per channel of the u16 at 15
  FORM_WORD,         // "label w15"
  FORM_OK_FAIL,      // "label ok" or "label fail" by b15
  FORM_DISK_ERROR,   // "label b15>>3 label2 b15&7"
  FORM_VERSION,      // "label b17.b16.b15"
  FORM_DISK_RESULT,  // "label b15>>3" then ok or fail by b15 & 7
  FORM_TEXT,         // "label t15"
  FORM_CONFIG,       // label (b15 0), "label2 b15 ok" (b15 1, 2), fail (others)
  FORM_DELETION,     // "label: time(HDD-b19)ok"
  FORM_ADDRESS,      // "label b15.b16.b17.b18 (b27)"; without a slot and with a
                     // count w28: "label2 b15.b16.b17.b18, w28ok" (failed logins)
  FORM_MESSAGE,      // "label  t15( t23 )"
  FORM_NONE,         // nothing is written
};

struct LogTextWords {
  const char *label = "";
  const char *label2 = "";
  const char *ok = "";
  const char *fail = "";
};

struct LogTextRow {
  uint16_t type;
  LogTextForm form;
  LogTextWords words[kLanguages];  // by LogTextLanguage
};

// The texts of every kind, English then Chinese.
constexpr LogTextRow kRows[] = {
    {1, FORM_FIXED, {{"Display Freezed"}, {"画面冻结"}}},
    {2, FORM_MARKS, {{"Camera Loss"}, {"视频丢失"}}},
    {3, FORM_WORD, {{"Sensor Triggered"}, {"报警输入触发"}}},
    {4, FORM_WORD, {{"Motion Detected"}, {"移动侦测"}}},
    {5, FORM_OK_FAIL, {{"Event Create", "", "OK", "FAIL "}, {"事件创建", "", "成功", "失败 "}}},
    {6, FORM_DISK_ERROR, {{"HDD-", " ERROR: "}, {"硬盘HDD-", " 错误: "}}},
    {20, FORM_OK_FAIL, {{"Log Create", "", "OK", "FAIL"}, {"日志创建", "", "成功", "失败"}}},
    {21, FORM_VERSION, {{"System Start,Version:"}, {"系统启动,版本:"}}},
    {22, FORM_FIXED, {{"System Shutdown"}, {"系统关机"}}},
    {23, FORM_FIXED, {{"System Restart"}, {"系统重启"}}},
    {24, FORM_DISK_RESULT,
     {{"Internal HDD-", "", " check:OK", " check:FAIL"}, {"内接硬盘 HDD-", "", " 检测:成功", " 检测:失败"}}},
    {25, FORM_DISK_RESULT,
     {{"External HDD-", "", " check:OK", " check:FAIL"}, {"外接硬盘 HDD-", "", " 检测:成功", " 检测:失败"}}},
    {40, FORM_TEXT, {{"User Login:"}, {"用户登录:"}}},
    {41, FORM_FIXED, {{"User Login:fail"}, {"用户登录:失败"}}},
    {42, FORM_FIXED, {{"Setup Mode"}, {"系统设置"}}},
    {43, FORM_FIXED, {{"Search Mode"}, {"录像回放"}}},
    {44, FORM_FIXED, {{"Backup Mode"}, {"录像备份"}}},
    {45, FORM_CONFIG,
     {{"Change boot config", "Change config #", "", "Change config"}, {"修改启动配置", "修改配置 #", "", "修改配置"}}},
    {46, FORM_TEXT, {{"User Logout:"}, {"用户退出:"}}},
    {47, FORM_OK_FAIL, {{"NTP Time Sync:", "", "OK", "FAIL"}, {"NTP 时间同步:", "", "成功", "失败"}}},
    {48, FORM_FIXED, {{"Manual Record Start"}, {"手动录像开始"}}},
    {49, FORM_FIXED, {{"Manual Record End"}, {"手动录像结束"}}},
    {50, FORM_WORD, {{"Local PTZ:"}, {"本地云台:"}}},
    {51, FORM_NONE, {{""}, {""}}},
    {52, FORM_DELETION, {{"Deletion", "", "-OK"}, {"文件删除", "", "-完成"}}},
    {53, FORM_DISK_RESULT, {{"HDD-", "", ": SUCCESS", ": FAILURE"}, {"HDD-", "", ": 成功", ": 失败"}}},
    {54, FORM_DISK_RESULT,
     {{"Format HDD-", "", ": SUCCESS", ": FAILURE"}, {"格式化 HDD-", "", ": 成功", ": 失败"}}},
    {55, FORM_FIXED, {{"Lock On"}, {"锁定"}}},
    {70, FORM_ADDRESS, {{"Ethernet Connect:"}, {"网络连接:"}}},
    {71, FORM_ADDRESS, {{"Ethernet Disconnect:", "Ethernet Login Failed:", " time(s)"}, {"网络断开:", "网络登录失败:", "次"}}},
    {72, FORM_TEXT, {{"Remote Download:"}, {"远程下载:"}}},
    {73, FORM_MESSAGE, {{"common message:"}, {"通用消息:"}}},
    {74, FORM_CONFIG,
     {{"Change boot config (Remote)", "Change config #", " (Remote)", "Change config (Remote)"},
      {"修改启动配置 (远程)", "修改配置 #", " (远程)", "修改配置 (远程)"}}},
    {90, FORM_OK_FAIL,
     {{"S/W upgrade bootloader:", "", "OK", "FAIL"}, {"软件升级 引导程序:", "", "成功", "失败"}}},
    {91, FORM_OK_FAIL,
     {{"S/W upgrade Sys Image:", "", "OK", "FAIL"}, {"软件升级 系统映像:", "", "成功", "失败"}}},
    {92, FORM_OK_FAIL,
     {{"S/W upgrade app Image:", "", "OK", "FAIL"}, {"软件升级 应用程序:", "", "成功", "失败"}}},
};

// Text of an unknown kind: "label type label2".
constexpr LogTextWords kUnknown[kLanguages] = {{"LogType:", " (error)"}, {"日志类型:", " (错误)"}};

const LogTextRow *RowOf(uint16_t type) {
  for (const LogTextRow &r : kRows)
    if (r.type == type) return &r;
  return nullptr;
}

// Byte at item offset at (inside the slot by construction of the callers).
unsigned Byte(const LogItem &item, uint32_t at) {
  uint8_t b;
  std::memcpy(&b, reinterpret_cast<const uint8_t *>(&item) + at, 1);
  return b;
}

unsigned Word16(const LogItem &item) { return Byte(item, kPayload) | Byte(item, kPayload + 1) << 8; }

// The NUL-terminated text at item offset at, cut at the slot's end.
void TextAt(const LogItem &item, uint32_t at, char *out, size_t out_size) {
  const char *p = reinterpret_cast<const char *>(&item) + at;
  const size_t room = sizeof(LogItem) - at;
  size_t n = strnlen(p, room);
  if (n >= out_size) n = out_size - 1;
  std::memcpy(out, p, n);
  out[n] = '\0';
}

// "label ( x . . .  . . . ...)": one mark per channel, groups of four.
void Marks(const char *label, unsigned mask, char *out, size_t out_size) {
  size_t at = (size_t)std::snprintf(out, out_size, "%s (", label);
  for (int i = 0; i < kChannels && at < out_size; i++) {
    const char *gap = (i > 0 && i % kMarksPerGroup == 0) ? " " : "";
    at += (size_t)std::snprintf(out + at, out_size - at, "%s %s", gap, (mask >> i) & 1u ? "x" : ".");
  }
  if (at < out_size) std::snprintf(out + at, out_size - at, " )");
}

}  // namespace

void FormatLogItem(const LogItem &item, char *out, size_t out_size, int language) {
  if (!out || out_size == 0) return;
  const int lang = language == LOG_TEXT_CHINESE ? LOG_TEXT_CHINESE : LOG_TEXT_ENGLISH;
  const LogTextRow *row = RowOf(item.LogType);
  if (!row) {
    std::snprintf(out, out_size, "%s%u%s", kUnknown[lang].label, (unsigned)item.LogType, kUnknown[lang].label2);
    return;
  }
  const LogTextWords &w = row->words[lang];
  const unsigned b15 = Byte(item, kPayload);
  const bool ok = b15 != 0;
  char t1[LOG_ITEM_SLOT_SIZE], t2[LOG_ITEM_SLOT_SIZE];
  switch (row->form) {
    case FORM_FIXED: std::snprintf(out, out_size, "%s", w.label); break;
    case FORM_MARKS: Marks(w.label, Word16(item), out, out_size); break;
    case FORM_WORD: std::snprintf(out, out_size, "%s %u", w.label, Word16(item)); break;
    case FORM_OK_FAIL: std::snprintf(out, out_size, "%s %s", w.label, ok ? w.ok : w.fail); break;
    case FORM_DISK_ERROR: std::snprintf(out, out_size, "%s%u%s%u", w.label, b15 >> 3, w.label2, b15 & 7u); break;
    case FORM_VERSION:
      std::snprintf(out, out_size, "%s %u.%u.%u", w.label, Byte(item, kPayload + 2), Byte(item, kPayload + 1), b15);
      break;
    case FORM_DISK_RESULT: std::snprintf(out, out_size, "%s%u%s", w.label, b15 >> 3, (b15 & 7u) ? w.ok : w.fail); break;
    case FORM_TEXT:
      TextAt(item, kPayload, t1, sizeof t1);
      std::snprintf(out, out_size, "%s %s", w.label, t1);
      break;
    case FORM_CONFIG:
      if (b15 == 0) std::snprintf(out, out_size, "%s", w.label);
      else if (b15 == 1 || b15 == 2) std::snprintf(out, out_size, "%s%u%s", w.label2, b15, w.ok);
      else std::snprintf(out, out_size, "%s", w.fail);
      break;
    case FORM_DELETION: {
      uint32_t t32;
      std::memcpy(&t32, reinterpret_cast<const uint8_t *>(&item) + kPayload, sizeof t32);
      const time_t t = (time_t)t32;
      struct tm tm {};
      (void)localtime_r(&t, &tm);
      std::snprintf(out, out_size, "%s: %04d%02d%02d_%02d%02d%02d(HDD-%u)%s", w.label, tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, Byte(item, kDeletionDisk), w.ok);
      break;
    }
    case FORM_ADDRESS: {
      // The recorder stores the peer's address as it travels, first octet
      // at byte 15.
      const unsigned slot = Byte(item, kUserSlot);
      const unsigned count = Byte(item, kFailCount) | Byte(item, kFailCount + 1) << 8;
      if (slot == LOG_NET_SLOT_NONE && count > 0 && *w.label2)
        std::snprintf(out, out_size, "%s %u.%u.%u.%u, %u%s", w.label2, b15, Byte(item, kPayload + 1),
                      Byte(item, kPayload + 2), Byte(item, kPayload + 3), count, w.ok);
      else
        std::snprintf(out, out_size, "%s %u.%u.%u.%u (%u)", w.label, b15, Byte(item, kPayload + 1),
                      Byte(item, kPayload + 2), Byte(item, kPayload + 3), slot);
      break;
    }
    case FORM_MESSAGE:
      TextAt(item, kPayload, t1, sizeof t1);
      TextAt(item, kSecondText, t2, sizeof t2);
      std::snprintf(out, out_size, "%s  %s( %s )", w.label, t1, t2);
      break;
    case FORM_NONE: break;
  }
}
