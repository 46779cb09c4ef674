// Board settings of the host: the table of board.conf keys with defaults and
// ranges, the file reader and atomic writer, and the board console commands
// "board", "video" and "watchdog". Entered by every thread; values are
// atomics, file reads and writes are serialised by one mutex. Never writes
// outside <root>/board.
#include "platform/boardsim.h"

#include "platform/boardconf.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/flash.h"
#include "platform/host/devio_driver.h"
#include "platform/root.h"

namespace {

struct BoardKeyDef {
  const char *name;
  uint32_t def;  // value without a board.conf line
  uint32_t max;  // largest value accepted
};
// Indexed by the BoardKey numbers, as g_values is, so the rows must stand in the order of that
// enum. The names are also the spellings used in board.conf and on the console.
constexpr BoardKeyDef kKeys[BOARD_KEY_COUNT] = {
    {"recover_switch", 0, 1},
    {"panel_version", 12, 255},
    {"panel_output_report", 0x20, 255},
    {"panel_sensors", 0xFFFF, 0xFFFF},
    {"video_loss", 0, 0xFFFF},
    {"absent", 0, 0x7F},
};

struct DeviceName {
  const char *name;
  uint32_t bit;
};
// Used in both directions: ParseDevices turns names into bits, and ValueText lists the names in
// the order of this table.
constexpr DeviceName kDeviceNames[] = {
    {"rtc_ds1307", BOARD_DEV_RTC}, {"tw2865dev", BOARD_DEV_TW2865},
    {"watchdog", BOARD_DEV_WATCHDOG}, {"hi_gpio", BOARD_DEV_GPIO},
    {"ttyAMA3", BOARD_DEV_PANEL},  {"mtd", BOARD_DEV_FLASH},
    {"ttyAMA1", BOARD_DEV_PTZ},
};

// Repeats the defaults of kKeys, so a read before BoardSim_Load already gives them. Change both
// together.
std::atomic<uint32_t> g_values[BOARD_KEY_COUNT] = {0, 12, 0x20, 0xFFFF, 0, 0};
std::mutex g_file_mutex;  // serialises reading and writing board.conf

// Newlines are not in the set because getline has already taken them off.
std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The match is exact, including case; -1 means the name is not in the table.
int KeyIndex(const std::string &name) {
  for (int i = 0; i < BOARD_KEY_COUNT; i++) {
    if (name == kKeys[i].name) return i;
  }
  return -1;
}

// "watchdog,hi_gpio" -> mask; "none" or empty -> 0.
int ParseDevices(const std::string &text, uint32_t *mask, std::string *why) {
  *mask = 0;
  // "none" is what ValueText writes for an empty mask, so a saved file reads back as 0.
  if (text.empty() || text == "none") return 1;
  size_t pos = 0;
  // The bound includes the position just past the end, so "mtd," yields an empty last item, which
  // matches no name and is refused.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    // For "mtd, watchdog" the first round takes "mtd" and moves pos to 4, the second takes "
    // watchdog" and trims its blank.
    std::string item = Trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    bool found = false;
    for (const auto &d : kDeviceNames) {
      if (item == d.name) {
        *mask |= d.bit;
        found = true;
      }
    }
    if (!found) {
      if (why) *why = "unknown device '" + item + "'";
      return 0;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return 1;
}

// On 0 the output may already hold part of a device mask, so callers parse into a local variable
// and use it only after a 1.
int ParseValue(int key, const std::string &text, uint32_t *value, std::string *why) {
  if (key == BOARD_ABSENT) return ParseDevices(text, value, why);
  // strtoul accepts a minus sign and wraps the number, so "-1" would come back as a huge value; it
  // is refused before the call.
  if (text.empty() || text[0] == '-') {
    if (why) *why = "bad number '" + text + "'";
    return 0;
  }
  errno = 0;
  char *end = nullptr;
  // Base 0 takes the notation from the prefix: "32", "0x20" and "040" all give 32. The hex text
  // written by ValueText depends on this.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0') {
    if (why) *why = "bad number '" + text + "'";
    return 0;
  }
  // Compared before the cast to 32 bits, so a number too wide for uint32_t is refused instead of
  // being cut down to a small one.
  if (v > kKeys[key].max) {
    if (why) *why = std::string(kKeys[key].name) + " above " + std::to_string(kKeys[key].max);
    return 0;
  }
  *value = (uint32_t)v;
  return 1;
}

// Must produce text that ParseValue accepts, because SaveLocked stores it in board.conf and
// BoardSim_Load reads it from there.
std::string ValueText(int key, uint32_t v) {
  char buf[64];
  if (key == BOARD_ABSENT) {
    std::string s;
    for (const auto &d : kDeviceNames) {
      if (v & d.bit) {
        if (!s.empty()) s += ',';
        s += d.name;
      }
    }
    return s.empty() ? "none" : s;
  }
  // Bit masks are shown in hex: lost video on channels 1 and 3 reads 0x5.
  if (key == BOARD_PANEL_SENSORS || key == BOARD_VIDEO_LOSS || key == BOARD_PANEL_OUTPUT_REPORT) {
    std::snprintf(buf, sizeof buf, "0x%X", v);
  } else {
    std::snprintf(buf, sizeof buf, "%u", v);
  }
  return buf;
}

// Replaces board.conf atomically with this simulator's keys changed and
// every other subsystem's keys kept.
int SaveLocked(std::string *why) {
  // The caller holds g_file_mutex across this read, change and write; otherwise two savers could
  // overwrite each other's result.
  KeyValues kv;
  // An absent file counts as an empty one, so the first save creates it.
  if (!BoardConf_ReadFile(BoardConf_Path(), kv)) kv.clear();
  // Writes every key of the table, not just the changed one, so settings still at their default
  // get a line too.
  for (int i = 0; i < BOARD_KEY_COUNT; i++) kv[kKeys[i].name] = ValueText(i, g_values[i].load());
  if (!BoardConf_WriteFile(BoardConf_Path(), kv)) {
    if (why) *why = "cannot write " + BoardConf_Path() + ": " + std::strerror(errno);
    return 0;
  }
  return 1;
}

// ---- console ---------------------------------------------------------------

// board                      all settings
// board <key>                one setting
// board <key> <value>        change a setting (kept in board.conf)
int CmdBoard(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 1) {
    out = BoardSim_Describe();
    return 1;
  }
  int key = KeyIndex(w[1]);
  if (key < 0) {
    out = "unknown board setting " + w[1];
    return 0;
  }
  if (w.size() == 2) {
    out = std::string(kKeys[key].name) + "=" + ValueText(key, g_values[key].load()) + "\n";
    return 1;
  }
  std::string why;
  if (!BoardSim_SetText(w[1], w[2], &why)) {
    out = why;
    return 0;
  }
  // Prints the stored value in its normal form, not the typed text: "board panel_version 0x0C"
  // answers panel_version=12.
  out = std::string(kKeys[key].name) + "=" + ValueText(key, g_values[key].load()) + "\n";
  return 1;
}

int ParseChannel(const std::string &s, int *ch) {
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // Trailing characters such as "3x" are refused. An overflow needs no errno test, since strtol
  // then returns a limit of long, far outside 1-16.
  if (s.empty() || !end || *end != '\0' || v < 1 || v > 16) return 0;
  *ch = (int)v;
  return 1;
}

// video                      loss bits and colour settings of every channel
// video loss [<mask>]        read or set the loss bits (bit c = channel c+1)
// video cut <ch>             channel 1-16 loses its video
// video restore <ch>         channel 1-16 gets its video back
int CmdVideo(const std::vector<std::string> &w, std::string &out) {
  std::string why;
  uint32_t loss = BoardSim_Get(BOARD_VIDEO_LOSS);
  if (w.size() >= 3 && w[1] == "loss") {
    if (!BoardSim_SetText("video_loss", w[2], &why)) {
      out = why;
      return 0;
    }
  } else if (w.size() >= 3 && (w[1] == "cut" || w[1] == "restore")) {
    int ch = 0;
    if (!ParseChannel(w[2], &ch)) {
      out = "channel must be 1-16";
      return 0;
    }
    // Channel 3 is bit 2, mask 0x4: cutting it turns 0x1 into 0x5, restoring it turns 0x5 back
    // into 0x1. The other channels keep their bits.
    uint32_t bit = 1u << (ch - 1);
    loss = w[1] == "cut" ? (loss | bit) : (loss & ~bit);
    if (!BoardSim_Set(BOARD_VIDEO_LOSS, loss, &why)) {
      out = why;
      return 0;
    }
    Event_Write("tw2865", "channel %d video %s", ch, w[1] == "cut" ? "lost" : "back");
  } else if (w.size() == 2 && w[1] == "loss") {
    // read only
  } else if (w.size() != 1) {
    out = "usage: video [loss [<mask>] | cut <ch> | restore <ch>]";
    return 0;
  }
  // Read again after a change, so the answer shows the value now in force, not the copy taken at
  // the top.
  out = "video_loss=" + ValueText(BOARD_VIDEO_LOSS, BoardSim_Get(BOARD_VIDEO_LOSS)) + "\n";
  if (w.size() == 1) out += DevTw2865_Describe();
  return 1;
}

// watchdog                   state of the board watchdog
// watchdog check             checks for a missed feed now
// watchdog miss              the feeds stop counting: the period runs out now
int CmdWatchdog(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 2 && w[1] == "check") {
    int expired = BoardSim_WatchdogCheck(Clock_MonoMs());
    // Assigns rather than appends, which drops whatever the caller had in out; the state text is
    // added below.
    out = expired ? "expired now\n" : "";
  } else if (w.size() == 2 && w[1] == "miss") {
    if (!DevWatchdog_MissFeed()) {
      out = "the watchdog is not enabled";
      return 0;
    }
    out = "feed missed: the watchdog runs out\n";
  } else if (w.size() != 1) {
    out = "usage: watchdog [check|miss]";
    return 0;
  }
  out += DevWatchdog_Describe();
  return 1;
}

}  // namespace

// Collects into a local array that starts from the defaults and publishes it at the end, so a key
// whose line was removed falls back to its default. A refused line is logged and makes the result
// 0, yet the remaining lines still apply.
int BoardSim_Load() {
  std::lock_guard<std::mutex> lock(g_file_mutex);
  uint32_t values[BOARD_KEY_COUNT];
  for (int i = 0; i < BOARD_KEY_COUNT; i++) values[i] = kKeys[i].def;
  int ok = 1;
  // With no file the loop does not run: the defaults go into force and the result is 1.
  std::ifstream f(Root_Path("/board/board.conf"));
  std::string line;
  int lineno = 0;
  while (f && std::getline(f, line)) {
    lineno++;
    // A comment may follow a value: "video_loss = 0x5 # test" is read as "video_loss = 0x5".
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    // The reason for a line without '='; ParseValue replaces it when the value is what was
    // refused.
    std::string why = "no '='";
    int key = eq == std::string::npos ? -1 : KeyIndex(Trim(line.substr(0, eq)));
    // Keys of other subsystems (disk sizes ...) are theirs to read.
    if (eq != std::string::npos && key < 0) continue;
    uint32_t v = 0;
    // The key test must come first: it keeps index -1 away from kKeys and means eq is a real
    // position when the value is cut out.
    if (key < 0 || !ParseValue(key, Trim(line.substr(eq + 1)), &v, &why)) {
      Event_Write("board", "board.conf line %d refused: %s", lineno, why.c_str());
      ok = 0;
      continue;
    }
    values[key] = v;
  }
  // Each store is atomic by itself, not the set, so a concurrent reader can meet new and old
  // values of different keys.
  for (int i = 0; i < BOARD_KEY_COUNT; i++) g_values[i].store(values[i]);
  return ok;
}

uint32_t BoardSim_Get(BoardKey key) {
  if (key < 0 || key >= BOARD_KEY_COUNT) return 0;
  return g_values[key].load();
}

// The lock covers both the store and the save. SaveLocked takes its text from g_values, so the
// store has to come first; the result is that of the file write.
int BoardSim_Set(BoardKey key, uint32_t value, std::string *why) {
  if (key < 0 || key >= BOARD_KEY_COUNT) {
    if (why) *why = "unknown board setting";
    return 0;
  }
  if (value > kKeys[key].max) {
    if (why) *why = std::string(kKeys[key].name) + " above " + std::to_string(kKeys[key].max);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_file_mutex);
  g_values[key].store(value);
  Event_Write("board", "%s=%s", kKeys[key].name, ValueText(key, value).c_str());
  return SaveLocked(why);
}

// Must be called without g_file_mutex: BoardSim_Set takes it, and a std::mutex cannot be locked
// twice by one thread.
int BoardSim_SetText(const std::string &key, const std::string &value, std::string *why) {
  int k = KeyIndex(key);
  if (k < 0) {
    if (why) *why = "unknown board setting " + key;
    return 0;
  }
  uint32_t v = 0;
  if (!ParseValue(k, value, &v, why)) return 0;
  return BoardSim_Set((BoardKey)k, v, why);
}

// With several bits in device the answer is 1 as soon as one of them is marked absent.
int BoardSim_DeviceAbsent(uint32_t device) {
  return (g_values[BOARD_ABSENT].load() & device) != 0;
}

// One key=value line per setting, in the same form as SaveLocked writes them.
std::string BoardSim_Describe() {
  std::string s;
  for (int i = 0; i < BOARD_KEY_COUNT; i++) {
    s += kKeys[i].name;
    s += '=';
    s += ValueText(i, g_values[i].load());
    s += '\n';
  }
  return s;
}

// The handlers take the command word as w[0], so arguments start at w[1].
void BoardSim_RegisterConsole() {
  Console_Register("board", "[<key> [<value>]]  board settings (board.conf)", CmdBoard);
  Console_Register("video", "[loss [<mask>] | cut <ch> | restore <ch>]  video loss of the decoder chips",
                   CmdVideo);
  Console_Register("watchdog", "[check|miss]  state of the board watchdog", CmdWatchdog);
  Flash_RegisterConsole();
}
