// The viewing control's rules that need no window: which login a page
// address asks for and its host, the names of snapshot and local recording
// files (with the recorder's device name made safe as a file name), the
// settings file tamoquvo.cfg, the panes' rectangles of a grid split and the
// shape of a mask bitmap as rows of runs. Plain C++ (built natively for the
// tests too); no state, no threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Page address ------------------------------------------------------------

// 1 when the address begins with "file:///" (case-sensitive), else 0.
int Tamo_IsLocalPage(const std::string &url);
// The host of a page served by the recorder: every "http://" removed, cut
// before the last ':', then (when not empty) before the first '/'.
std::string Tamo_HostFromUrl(std::string url);

// The host's first IPv4 address in dotted form through the system's
// resolver; empty when it does not resolve (an empty host never does).
std::string Tamo_ResolveHost(const std::string &host);

// ---- File names --------------------------------------------------------------

// Broken-down local time of a file name.
struct TamoTime {
  int year, month, day, hour, minute, second;
};
// A recorder's device name as part of a file name: at most 32 bytes, cut at
// a NUL; every byte that is not a letter, a digit, '-' or '_' (or a byte of
// a double-byte character above 0x7F that is no separator) becomes '_', so
// no separator, drive colon, dot or control character remains; a name that
// is a reserved device name of Windows gets a leading '_'.
std::string Tamo_SafeDeviceName(const char *name, size_t width);
// "%s/%d_%04d_%02d_%02d_%02d%02d%02d.bmp": the folder without one trailing
// '/' or '\', the channel and the time.
std::string Tamo_SnapshotName(const std::string &folder, int channel, const TamoTime &t);
// "%s\%s_%d_%04d%02d%02d_%02d%02d%02d.h264": the folder as it is, the
// device name (made safe), the channel and the time.
std::string Tamo_RecordName(const std::string &folder, const char *deviceName, size_t width, int channel,
                            const TamoTime &t);
// The folder without one trailing '/' or '\'.
std::string Tamo_TrimFolder(const std::string &folder);

// ---- Settings file tamoquvo.cfg ------------------------------------------------

constexpr size_t TAMO_IMAGE_INFO_SIZE = 40;  // VEMO_IMAGE_INFO
constexpr size_t TAMO_FOLDER_SIZE = 260;
constexpr size_t TAMO_SETTINGS_SIZE = 2608;
constexpr size_t TAMO_SETTINGS_RECORD_AT = 40;
constexpr size_t TAMO_SETTINGS_SNAPSHOT_AT = 300;
static_assert(TAMO_SETTINGS_SNAPSHOT_AT + TAMO_FOLDER_SIZE + 2048 == TAMO_SETTINGS_SIZE);

// Bytes 4-8 of the overlay record: date format, then 4, 6, 1 (on) or 0, 0, 0.
constexpr int TAMO_INFO_DATE_FORMAT = 4;
constexpr int TAMO_INFO_SHOW = 7;  // nonzero: overlay on

struct TamoSettings {
  uint8_t imageInfo[TAMO_IMAGE_INFO_SIZE];
  char recordFolder[TAMO_FOLDER_SIZE];
  char snapshotFolder[TAMO_FOLDER_SIZE];
};
// The defaults: date format 0, overlay on, both folders "c:/".
void Tamo_DefaultSettings(TamoSettings *s);
// The overlay record for a date format (0-2) and the overlay switch.
void Tamo_FillImageInfo(uint8_t info[TAMO_IMAGE_INFO_SIZE], int dateFormat, int show);
// The file's 2608 bytes of the settings.
void Tamo_EncodeSettings(const TamoSettings &s, uint8_t out[TAMO_SETTINGS_SIZE]);
// Takes a file's first bytes: with at least 2608, the overlay record and
// each non-empty folder (an empty one leaves that folder as it is); 1.
// Fewer bytes: the defaults; 0.
int Tamo_DecodeSettings(const uint8_t *bytes, size_t length, TamoSettings *s);

// ---- Grid geometry -------------------------------------------------------------

// Panes per row of a split of 1, 4, 9 or 16; 0 for any other count.
int Tamo_GridSide(int count);
// A pane's rectangle at position k of a split in a client of width x
// height: left, top and the last pixel column and row (inclusive).
struct TamoRect {
  int left, top, right, bottom;
};
TamoRect Tamo_PaneRect(int count, int width, int height, int k);

// ---- Mask shapes ---------------------------------------------------------------

// One row's run of non-white pixels [x0, x1) at y.
struct TamoRun {
  int x0, x1, y;
};
// The runs of a mask of width x height whose pixel (x, y) is white when
// white(x, y) is true.
template <typename White>
std::vector<TamoRun> Tamo_MaskRuns(int width, int height, White white) {
  std::vector<TamoRun> runs;
  for (int y = 0; y < height; y++) {
    int x = 0;
    while (x < width) {
      while (x < width && white(x, y)) x++;
      if (x >= width) break;
      const int start = x;
      while (x < width && !white(x, y)) x++;
      runs.push_back({start, x, y});
    }
  }
  return runs;
}
