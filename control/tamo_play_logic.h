// The playback side's rules without windows: a search result's times and
// sizes as the result list shows them, a record time as a calendar time,
// the play position the slider shows, the seek targets of both players,
// the file name the download's save dialog offers and what its end tells.
// Plain C++ (built
// natively for the tests too); no state, no threads.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "sdk/vemo_records.h"

// A record time of the client library: year, month 1-12, day, hour,
// minute, second, as the computer's local time; -1 when it is no date.
time_t Tamo_RecordTime(const int32_t fields[6]);
// "%02d:%02d:%02d" of the hour, minute and second of a record time.
std::string Tamo_ClockText(const int32_t fields[6]);
// A file's size in the result list: "%dM", or "<1M" for 0 MiB.
std::string Tamo_SizeText(int32_t sizeMB);

// A search result's start and end as calendar times.
time_t Tamo_EntryStart(const VEMO_FILE_ENTRY &entry);
time_t Tamo_EntryEnd(const VEMO_FILE_ENTRY &entry);
// The text of a search result's column in the result list: 0 its start,
// 1 its end, 2 its size.
std::string Tamo_EntryColumn(const VEMO_FILE_ENTRY &entry, int column);
// Its file name on the recorder, terminated (a full-width name has none).
std::string Tamo_EntryPath(const VEMO_FILE_ENTRY &entry);

// The slider's position 0-100 of a player at now in [start, end]; 100 at
// the end of the file. Unsigned 32-bit arithmetic as the slider takes it:
// a time before the start gives a value above 100, which the slider
// ignores. A file whose start equals its end divides by 1.
uint32_t Tamo_PlayPosition(uint32_t now, uint32_t start, uint32_t end, int atEnd);
// Seconds from the start of a remote file to percent of its length.
int Tamo_SeekRemoteOffset(time_t start, time_t end, int percent);
// The absolute time of percent of a local file's length.
uint32_t Tamo_SeekLocalTime(uint32_t start, uint32_t end, int percent);

// The name the save dialog offers for a recorder's file: its base name
// without the folder and the ".h264" ending, made safe as a file name as
// the live grid's device names are.
std::string Tamo_DownloadName(const std::string &recorderPath);

// A text the control tells, in Chinese and in English.
struct TamoTexts {
  std::string zh, en;
};
// What the end of a finished download tells: the local file it wrote, or,
// when the range held no frame (the library's error
// VEMO_ERR_NOTHING_RECORDED: no file was written), that nothing was
// recorded in it.
TamoTexts Tamo_DownloadEndText(int libraryError, const std::string &localPath);
// What a failed download tells: the right the recorder refused it for
// (VEMO_ERR_NO_RIGHT: remote playback; VEMO_ERR_NO_LIVE_RIGHT: the remote
// live video of the channels asked; no file was kept), else that it failed.
TamoTexts Tamo_DownloadFailedText(int libraryError);
// What a search that did not succeed tells, with the library's error: the
// recorder refused it (no right to remote playback), it did not answer, or
// it failed. A search that succeeded with no file is told otherwise.
TamoTexts Tamo_SearchFailedText(int libraryError);
