// Settings of the simulated board: what must hold before the recorder starts
// (recover switch held, panel firmware, lost video, devices missing) comes
// from <root>/board/board.conf ("key=value" lines, '#' comments), read when
// a board device opens; the board console changes the same settings at run
// time and writes them back, so a restarted recorder finds the same board.
// Entered by every thread (values are atomics); never writes outside the root.
#pragma once
#include <cstdint>
#include <string>

// Keys of board.conf (numbers in decimal or 0x hex):
//   recover_switch       1 while the recover switch is held (default 0)
//   panel_version        front-panel firmware version, 0 = silent (default 12)
//   panel_output_report  key the panel reports after SYSOK: 0x20, 0x21, 0 none (0x20)
//   panel_sensors        alarm-input levels, low byte 1-8, high 9-16 (0xFFFF)
//   video_loss           bit c set: channel c+1 has no video (default 0)
//   absent               comma list of devices that cannot be opened:
//                        rtc_ds1307, tw2865dev, watchdog, hi_gpio, ttyAMA3,
//                        mtd, ttyAMA1
enum BoardKey {
  BOARD_RECOVER_SWITCH,
  BOARD_PANEL_VERSION,
  BOARD_PANEL_OUTPUT_REPORT,
  BOARD_PANEL_SENSORS,
  BOARD_VIDEO_LOSS,
  BOARD_ABSENT,  // bit mask over BoardDevice
  BOARD_KEY_COUNT
};

enum BoardDevice {
  BOARD_DEV_RTC = 1u << 0,
  BOARD_DEV_TW2865 = 1u << 1,
  BOARD_DEV_WATCHDOG = 1u << 2,
  BOARD_DEV_GPIO = 1u << 3,
  BOARD_DEV_PANEL = 1u << 4,
  BOARD_DEV_FLASH = 1u << 5,  // every MTD device (mtd0, mtd1 and their block devices)
  BOARD_DEV_PTZ = 1u << 6,
};

// Reads board.conf of the current root (missing file: defaults). Bad lines
// are reported in the event log ("board") and skipped. Result 1 ok, 0 when
// a line was refused.
int BoardSim_Load();
// Current value of a setting.
uint32_t BoardSim_Get(BoardKey key);
// Sets a setting (range-checked) and writes board.conf atomically.
// Result 1 ok, 0 bad value or file not written (then out says why).
int BoardSim_Set(BoardKey key, uint32_t value, std::string *why = nullptr);
// Same by key name and text value, as board.conf and the console spell them.
int BoardSim_SetText(const std::string &key, const std::string &value, std::string *why);
// 1 when the device (a BoardDevice bit) is set absent.
int BoardSim_DeviceAbsent(uint32_t device);
// All settings as board.conf lines.
std::string BoardSim_Describe();

// Registers the board console commands "board", "video", "watchdog" and "flash".
void BoardSim_RegisterConsole();

// Watchdog check at the given monotonic time: records an expiry when the
// enabled watchdog was not fed within its period. Result 1 when an expiry
// was recorded by this call. The simulator's own timer calls it; tests may
// call it with a later time instead of waiting.
int BoardSim_WatchdogCheck(int64_t now_mono_ms);
// What an expiry does beyond its event-log line: a program that stands for
// the whole board (vigil) gives the board's reset here; without it an
// expiry is only recorded ("a reset would have happened"). The hook runs on
// the thread that found the expiry, without the watchdog's lock held.
void BoardSim_SetWatchdogReset(void (*reset)());
