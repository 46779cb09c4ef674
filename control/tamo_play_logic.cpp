// The playback side's rules without windows (tamo_play_logic.h). Pure
// functions; any thread.
#include "control/tamo_play_logic.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "control/tamo_logic.h"
#include "sdk/vemosdk.h"

// Converts search results and play times into what the playback windows show or seek to. An
// entry's packed times are copied out first, then become either a calendar time through mktime or
// a clock text for the list. Slider positions and seek targets are opposite conversions between
// time and percent. The message functions pick a Chinese and English pair by the library's error
// code, with a general text for codes that have none of their own.
time_t Tamo_RecordTime(const int32_t f[6]) {
  struct tm t = {};
  t.tm_year = f[0] - 1900;
  t.tm_mon = f[1] - 1;
  t.tm_mday = f[2];
  t.tm_hour = f[3];
  t.tm_min = f[4];
  t.tm_sec = f[5];
  // A negative value lets mktime find out whether summer time applies; 0 would put summer
  // recordings an hour off.
  t.tm_isdst = -1;
  return mktime(&t);
}

std::string Tamo_ClockText(const int32_t f[6]) {
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", f[3], f[4], f[5]);
  return text;
}

std::string Tamo_SizeText(int32_t sizeMB) {
  if (sizeMB == 0) return "<1M";
  char text[24];
  std::snprintf(text, sizeof text, "%dM", sizeMB);
  return text;
}

uint32_t Tamo_PlayPosition(uint32_t now, uint32_t start, uint32_t end, int atEnd) {
  if (atEnd) return 100;
  const uint32_t length = end == start ? 1 : end - start;
  // Rounds down: from 1000 to 1200, now 1050 gives 25 and 1199 gives 99.
  return (now - start) * 100u / length;
}

int Tamo_SeekRemoteOffset(time_t start, time_t end, int percent) {
  // An offset from the start, not a time as for local files: 25 percent of an hour gives 900.
  return (int)((double)(end - start) * percent / 100.0);
}

uint32_t Tamo_SeekLocalTime(uint32_t start, uint32_t end, int percent) {
  // Multiplies before dividing, since whole-number division first would lose short files: 25
  // percent of 10 seconds gives 2, not 0.
  return start + (end - start) * (uint32_t)percent / 100u;
}

namespace {

struct EntryTimes {
  int32_t start[6], end[6];
};
// The packed record's times copied out (no pointer into a packed record).
EntryTimes TimesOf(const VEMO_FILE_ENTRY &e) {
  EntryTimes t;
  memcpy(t.start, reinterpret_cast<const uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, Start), sizeof t.start);
  memcpy(t.end, reinterpret_cast<const uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, End), sizeof t.end);
  return t;
}

}  // namespace

time_t Tamo_EntryStart(const VEMO_FILE_ENTRY &entry) { return Tamo_RecordTime(TimesOf(entry).start); }
time_t Tamo_EntryEnd(const VEMO_FILE_ENTRY &entry) { return Tamo_RecordTime(TimesOf(entry).end); }

std::string Tamo_EntryColumn(const VEMO_FILE_ENTRY &entry, int column) {
  const EntryTimes t = TimesOf(entry);
  if (column == 0) return Tamo_ClockText(t.start);
  if (column == 1) return Tamo_ClockText(t.end);
  // Any column other than 0 and 1 gets the size.
  return Tamo_SizeText(entry.SizeMB);
}

std::string Tamo_EntryPath(const VEMO_FILE_ENTRY &entry) {
  return std::string(entry.Path, strnlen(entry.Path, sizeof entry.Path));
}

std::string Tamo_DownloadName(const std::string &path) {
  std::string base = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  static const std::string kEnding = ".h264";
  // The ending must go before the name is made safe, which turns dots into '_': "/a/ch.1.h264"
  // gives "ch_1". The match is case-sensitive, so "x.H264" becomes "x_H264".
  if (base.size() >= kEnding.size() && base.compare(base.size() - kEnding.size(), kEnding.size(), kEnding) == 0)
    base.erase(base.size() - kEnding.size());
  return Tamo_SafeDeviceName(base.c_str(), base.size());
}

TamoTexts Tamo_DownloadEndText(int libraryError, const std::string &localPath) {
  if (libraryError == VEMO_ERR_NOTHING_RECORDED) return {"该时间段内没有录像!", "Nothing was recorded in that range."};
  return {"下载完成: " + localPath, "Download finished: " + localPath};
}

TamoTexts Tamo_DownloadFailedText(int libraryError) {
  if (libraryError == VEMO_ERR_NO_RIGHT)
    return {"DVR拒绝了下载: 该用户没有远程回放的权限!",
            "The recorder refused the download: this user has no right to remote playback."};
  if (libraryError == VEMO_ERR_NO_LIVE_RIGHT)
    return {"DVR拒绝了下载: 该用户没有这些通道的远程视频权限!",
            "The recorder refused the download: this user has no remote live video right to these channels."};
  return {"下载失败!", "Download failed!"};
}

TamoTexts Tamo_SearchFailedText(int libraryError) {
  // Each search text carries the number, so failures that share the general text can still be told
  // apart.
  const std::string n = std::to_string(libraryError);
  if (libraryError == VEMO_ERR_NO_RIGHT)
    return {"DVR拒绝了检索: 该用户没有远程回放的权限! (错误 " + n + ")",
            "The recorder refused the search: this user has no right to remote playback (error " + n + ")."};
  if (libraryError == VEMO_ERR_NETWORK)
    return {"检索失败: DVR没有应答! (错误 " + n + ")", "The search failed: the recorder did not answer (error " + n + ")."};
  return {"检索失败! (错误 " + n + ")", "The search failed (error " + n + ")."};
}
