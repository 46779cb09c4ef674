// The viewing control's rules without windows (tamo_logic.h): page
// addresses, file names, the settings file and grid geometry. Pure
// functions; any thread.
#include "control/tamo_logic.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns page addresses, device names, folders, settings and pane positions into plain values, with
// nothing kept between calls. File names are built from a folder, a channel and a time; a device
// name first has its unsafe bytes replaced and is then checked against the names Windows reserves.
// Settings move between a struct and a fixed-size byte image with an offset for each part. Pane
// rectangles follow from the grid side.
int Tamo_IsLocalPage(const std::string &url) { return url.compare(0, 8, "file:///") == 0 && url.size() >= 8; }

std::string Tamo_HostFromUrl(std::string url) {
  static const std::string kScheme = "http://";
  for (size_t at = url.find(kScheme); at != std::string::npos; at = url.find(kScheme)) url.erase(at, kScheme.size());
  const size_t colon = url.rfind(':');
  if (colon != std::string::npos) url.erase(colon);
  if (!url.empty()) {
    const size_t slash = url.find('/');
    if (slash != std::string::npos) url.erase(slash);
  }
  return url;
}

namespace {

bool SafeByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c >= 0x80;
}

// Windows device names that no file may be called, whatever follows a dot.
bool ReservedName(const std::string &name) {
  static const char *const kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
  for (const char *r : kReserved)
    if (upper == r) return true;
  // Just four characters count: "com1" is reserved, "COM10" is not.
  return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         upper[3] >= '0' && upper[3] <= '9';
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needs, which may exceed the buffer; a longer text
  // is cut to 1023 bytes.
  return n < 0 ? std::string() : std::string(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

}  // namespace

std::string Tamo_SafeDeviceName(const char *name, size_t width) {
  std::string out;
  // width bounds the read, so the field needs no NUL when it is full; a null name gives an empty
  // result.
  for (size_t i = 0; name && i < width && name[i]; i++) {
    const unsigned char c = (unsigned char)name[i];
    out += SafeByte(c) ? (char)c : '_';
  }
  if (ReservedName(out)) return "_" + out;
  return out;
}

std::string Tamo_TrimFolder(const std::string &folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder.substr(0, folder.size() - 1);
  return folder;
}

std::string Tamo_SnapshotName(const std::string &folder, int channel, const TamoTime &t) {
  // Trimming avoids a doubled slash: folder "c:/", channel 3 and 2024-05-06 07:08:09 give
  // "c:/3_2024_05_06_070809.bmp".
  return Format("%s/%d_%04d_%02d_%02d_%02d%02d%02d.bmp", Tamo_TrimFolder(folder).c_str(), channel, t.year, t.month,
                t.day, t.hour, t.minute, t.second);
}

std::string Tamo_RecordName(const std::string &folder, const char *deviceName, size_t width, int channel,
                            const TamoTime &t) {
  return Format("%s\\%s_%d_%04d%02d%02d_%02d%02d%02d.h264", folder.c_str(),
                Tamo_SafeDeviceName(deviceName, width).c_str(), channel, t.year, t.month, t.day, t.hour, t.minute,
                t.second);
}

void Tamo_FillImageInfo(uint8_t info[TAMO_IMAGE_INFO_SIZE], int dateFormat, int show) {
  std::memset(info, 0, TAMO_IMAGE_INFO_SIZE);
  info[TAMO_INFO_DATE_FORMAT] = (uint8_t)dateFormat;
  info[5] = show ? 4 : 0;
  info[6] = show ? 6 : 0;
  info[TAMO_INFO_SHOW] = show ? 1 : 0;
}

void Tamo_DefaultSettings(TamoSettings *s) {
  Tamo_FillImageInfo(s->imageInfo, 0, 1);
  std::memset(s->recordFolder, 0, sizeof s->recordFolder);
  std::memset(s->snapshotFolder, 0, sizeof s->snapshotFolder);
  std::strcpy(s->recordFolder, "c:/");
  std::strcpy(s->snapshotFolder, "c:/");
}

void Tamo_EncodeSettings(const TamoSettings &s, uint8_t out[TAMO_SETTINGS_SIZE]) {
  // Zeroing first supplies the folders' terminators and leaves the 2048 bytes behind them zero.
  std::memset(out, 0, TAMO_SETTINGS_SIZE);
  std::memcpy(out, s.imageInfo, TAMO_IMAGE_INFO_SIZE);
  // Each folder keeps its terminator inside its slot.
  std::memcpy(out + TAMO_SETTINGS_RECORD_AT, s.recordFolder, strnlen(s.recordFolder, TAMO_FOLDER_SIZE - 1));
  std::memcpy(out + TAMO_SETTINGS_SNAPSHOT_AT, s.snapshotFolder, strnlen(s.snapshotFolder, TAMO_FOLDER_SIZE - 1));
}

int Tamo_DecodeSettings(const uint8_t *bytes, size_t length, TamoSettings *s) {
  if (!bytes || length < TAMO_SETTINGS_SIZE) {
    Tamo_DefaultSettings(s);
    return 0;
  }
  std::memcpy(s->imageInfo, bytes, TAMO_IMAGE_INFO_SIZE);
  auto take = [&](size_t at, char *folder) {
    const char *text = reinterpret_cast<const char *>(bytes + at);
    // Stops at 259 bytes, so a slot without a NUL is cut and still ends terminated in the zeroed
    // folder.
    const size_t n = strnlen(text, TAMO_FOLDER_SIZE - 1);
    // The folder keeps what the caller had in it, so *s must hold valid folders before the call.
    if (n == 0) return;
    std::memset(folder, 0, TAMO_FOLDER_SIZE);
    std::memcpy(folder, text, n);
  };
  take(TAMO_SETTINGS_SNAPSHOT_AT, s->snapshotFolder);
  take(TAMO_SETTINGS_RECORD_AT, s->recordFolder);
  return 1;
}

int Tamo_GridSide(int count) {
  switch (count) {
    case 1: return 1;
    case 4: return 2;
    case 9: return 3;
    case 16: return 4;
    default: return 0;
  }
}

TamoRect Tamo_PaneRect(int count, int width, int height, int k) {
  const int n = Tamo_GridSide(count);
  if (n == 0 || k < 0 || k >= count) return {0, 0, 0, 0};
  const int cellW = width / n, cellH = height / n;
  const int r = k / n, c = k % n;
  const int x0 = c * (cellW + 1), y0 = r * (cellH + 1);
  // Panes are one pixel apart, and the last column and row give up 4 pixels to make room for those
  // gaps, which keeps them inside the client even with four panes a side. A split of 4 in 640 x
  // 480 at k = 3 has cells of 320 x 240, starts at 321, 241 and gives {322, 242, 637, 477}.
  const int w = c == n - 1 ? cellW - 4 : cellW;
  const int h = r == n - 1 ? cellH - 4 : cellH;
  return {x0 + 1, y0 + 1, x0 + w, y0 + h};
}
