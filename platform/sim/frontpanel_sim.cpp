// Panel simulator engine: the far side of the front-panel port. Answers
// FRONT_SYSOK with its firmware version followed by the output report and
// the alarm-input levels, echoes the message types the firmware echoes
// (each echo can be switched off to play a panel that loses messages),
// keeps the lights, buzzer, relays and its own watchdog as the recorder sets
// them, sends keys (channels 10-16 as the "+10" prefix and a digit), alarm
// input levels and watchdog queries, and records everything in the event
// log ("panel"). A firmware version of 0 is a silent panel: it records but
// never sends.
// Entered by the engine thread (reading) and console threads (sending);
// writes to the port are serialised. Never blocks on a full port.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/front_msg.h"
#include "base/key_code.h"
#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/frontpanel.h"
#include "platform/sim/frontpanel_engine.h"

namespace {

constexpr int kPollMs = 200;              // engine wake-up for its watchdog
constexpr int64_t kWatchdogUnitMs = 10000; // FRONT_MSG_WATCHDOG counts 10 s units
constexpr size_t kRxMax = 64;              // receive buffer of the engine
constexpr size_t kRawMax = 16;             // bytes of one "panel raw"

// Light bits of the panel state.
constexpr uint8_t kLightDisk = 1, kLightAlarm = 2, kLightRec = 4;

struct PanelState {
  bool buzzer;             // buzzer sounding
  bool keytone;            // key tone on
  uint8_t alarmout;        // relays on
  uint8_t lights;          // kLight* bits
  int watchdog_value;      // last period received, 10 s units; 0 none
  int64_t watchdog_due_ms; // monotonic deadline of the next WATCHDOG message; 0 off
  bool watchdog_lapsed;    // the current lapse is recorded
  uint64_t received;       // messages received
  uint32_t by_type[256];   // messages received per type
};
std::mutex g_state_mutex;  // guards g_state
PanelState g_state = {false, true, 0, 0, 0, 0, false, 0, {}};
// Bit t set: messages of type t (< 32) are echoed. All echoed types by default.
constexpr uint32_t kEchoAll = 0xFFFFFFFFu;
std::atomic<uint32_t> g_echo_mask{kEchoAll};
std::mutex g_send_mutex;   // one writer at a time on the port
std::atomic<int> g_port_fd{-1};  // far side while the engine runs
// Key messages written to the port since the engine's process started (not
// reset with the state: the recorder's count of keys read goes on too).
// Raw bytes are not counted, whatever they hold.
std::atomic<uint64_t> g_keys_sent{0};

int PanelVersion() { return (int)BoardSim_Get(BOARD_PANEL_VERSION); }

int SendBytes(const uint8_t *p, size_t len, const char *what) {
  int fd = g_port_fd.load();
  if (fd < 0) return 0;
  std::lock_guard<std::mutex> lock(g_send_mutex);
  ssize_t n;
  do {
    n = write(fd, p, len);
  } while (n < 0 && errno == EINTR);
  if (n != (ssize_t)len) {
    Event_Write("panel", "send %s dropped: %s", what, n < 0 ? std::strerror(errno) : "short write");
    return 0;
  }
  return 1;
}

int Send(uint8_t type, uint8_t value) {
  FRONT_MSG m = FrontMsg_Make(type, value);
  uint8_t b[FRONT_MSG_SIZE];
  std::memcpy(b, &m, sizeof b);
  char what[48];
  std::snprintf(what, sizeof what, "%s %u", FrontMsg_TypeName(type), value);
  if (!SendBytes(b, sizeof b, what)) return 0;
  if (type == FRONT_MSG_KEY) g_keys_sent.fetch_add(1);
  Event_Write("panel", "send %s", what);
  return 1;
}

void TrackState(const FRONT_MSG &m) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_state.received++;
  g_state.by_type[m.Type]++;
  switch (m.Type) {
    case FRONT_MSG_BEEP:
      if (m.Value == FRONT_BEEP_ON || m.Value == FRONT_BEEP_OFF) g_state.buzzer = m.Value == FRONT_BEEP_ON;
      if (m.Value == FRONT_KEYTONE_ON || m.Value == FRONT_KEYTONE_OFF) {
        g_state.keytone = m.Value == FRONT_KEYTONE_ON;
      }
      break;
    case FRONT_MSG_ALARMOUT:
      g_state.alarmout = m.Value;
      break;
    case FRONT_MSG_LIGHT: {
      static constexpr uint8_t kBits[] = {0, kLightDisk, kLightAlarm, kLightRec,
                                          kLightDisk, kLightAlarm, kLightRec};
      if (m.Value >= FRONT_LIGHT_DISK_ON && m.Value <= FRONT_LIGHT_REC_OFF) {
        if (m.Value <= FRONT_LIGHT_REC_ON) {
          g_state.lights |= kBits[m.Value];
        } else {
          g_state.lights &= (uint8_t)~kBits[m.Value];
        }
      }
      break;
    }
    case FRONT_MSG_WATCHDOG:
      g_state.watchdog_value = m.Value;
      g_state.watchdog_due_ms = m.Value ? Clock_MonoMs() + m.Value * kWatchdogUnitMs : 0;
      g_state.watchdog_lapsed = false;
      break;
    default:
      break;
  }
}

void Handle(const FRONT_MSG &m) {
  Event_Write("panel", "recv %s %u", FrontMsg_TypeName(m.Type), m.Value);
  TrackState(m);
  int version = PanelVersion();
  if (version == 0) return;  // silent firmware
  if (m.Type < 32 && !(g_echo_mask.load() & (1u << m.Type))) {
    Event_Write("panel", "echo of %s %u held back", FrontMsg_TypeName(m.Type), m.Value);
    return;
  }
  if (m.Type == FRONT_SYSOK) {
    Send(FRONT_SYSOK, (uint8_t)version);
    uint32_t report = BoardSim_Get(BOARD_PANEL_OUTPUT_REPORT);
    if (report != 0) Send(FRONT_MSG_KEY, (uint8_t)report);
    uint32_t sensors = BoardSim_Get(BOARD_PANEL_SENSORS);
    Send(FRONT_MSG_SENSOR_LOW, (uint8_t)(sensors & 0xFF));
    Send(FRONT_MSG_SENSOR_HIGH, (uint8_t)(sensors >> 8));
    return;
  }
  if (FrontMsg_IsEchoed(m.Type)) Send(m.Type, m.Value);
}

// The panel's own watchdog: the recorder must repeat FRONT_MSG_WATCHDOG
// within the period it last sent. A lapse is recorded, nothing is reset.
void CheckWatchdog() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  if (g_state.watchdog_due_ms == 0 || g_state.watchdog_lapsed || PanelVersion() == 0) return;
  if (Clock_MonoMs() < g_state.watchdog_due_ms) return;
  g_state.watchdog_lapsed = true;
  Event_Write("panel", "watchdog expired: no WATCHDOG within %d s, a reset would have happened",
              g_state.watchdog_value * 10);
}

// Takes every whole message out of rx; drops bytes that cannot start one.
void Drain(uint8_t *rx, size_t *len) {
  for (;;) {
    FRONT_MSG m;
    size_t used = 0;
    int found = FrontMsg_Scan(rx, *len, &m, &used);
    size_t skipped = found ? used - FRONT_MSG_SIZE : used;
    if (skipped) Event_Write("panel", "skipped %zu bytes with bad check bytes", skipped);
    std::memmove(rx, rx + used, *len - used);
    *len -= used;
    if (!found) return;
    Handle(m);
  }
}

int ParseByte(const std::string &s, uint8_t *out) {
  uint32_t v = 0;
  if (!Console_ParseNumber(s, 255, &v)) return 0;
  *out = (uint8_t)v;
  return 1;
}

// Types whose echo is switched off, "none" when every echo is sent.
std::string EchoOffText() {
  std::string text;
  uint32_t mask = g_echo_mask.load();
  for (uint8_t t = 0; t < 32; t++) {
    if (!FrontMsg_IsEchoed(t) || (mask & (1u << t))) continue;
    text += (text.empty() ? "" : ",") + std::string(FrontMsg_TypeName(t));
  }
  return text.empty() ? "none" : text;
}

std::string Status() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "version=%d\nconnected=%d\nbuzzer=%s\nkeytone=%s\nalarmout=0x%02X\n"
                "light_disk=%d\nlight_alarm=%d\nlight_rec=%d\nwatchdog=%d\nwatchdog_lapsed=%d\n"
                "received=%llu\necho_off=%s\nkeys_sent=%llu\n",
                PanelVersion(), g_port_fd.load() >= 0 ? 1 : 0, g_state.buzzer ? "on" : "off",
                g_state.keytone ? "on" : "off", g_state.alarmout, (g_state.lights & kLightDisk) ? 1 : 0,
                (g_state.lights & kLightAlarm) ? 1 : 0, (g_state.lights & kLightRec) ? 1 : 0,
                g_state.watchdog_value, g_state.watchdog_lapsed ? 1 : 0,
                (unsigned long long)g_state.received, EchoOffText().c_str(),
                (unsigned long long)g_keys_sent.load());
  return buf;
}

int NeedsVoice(std::string &out) {
  if (PanelVersion() == 0) {
    out = "panel is silent (firmware version 0)";
    return 0;
  }
  if (g_port_fd.load() < 0) {
    out = "panel simulator not running";
    return 0;
  }
  return 1;
}


// ---- panel console subcommands (words[0] "panel", words[1] the subcommand) --

using Words = std::vector<std::string>;

int PanelStatus(const Words &, std::string &out) {
  out = Status();
  return 1;
}

int PanelSetting(const char *key, const std::string &value, std::string &out) {
  std::string why;
  if (!BoardSim_SetText(key, value, &why)) {
    out = why;
    return 0;
  }
  return 1;
}

int PanelVersionCmd(const Words &w, std::string &out) {
  if (!PanelSetting("panel_version", w[2], out)) return 0;
  out = "version=" + std::to_string(PanelVersion()) + "\n";
  return 1;
}

int PanelOutput(const Words &w, std::string &out) {
  return PanelSetting("panel_output_report", w[2], out);
}

// Key names for the usage text: "1 2 ... ch16".
std::string KeyNameList() {
  std::string text;
  for (const KeyName &k : kKeyNames) text += (text.empty() ? "" : " ") + std::string(k.name);
  return text;
}

// Sends a key as the panel does: a channel key 10-16 goes out as the prefix
// and its digit, as the panel's "+10" button makes it.
int SendKey(int32_t code, bool raw, std::string &out) {
  if (!NeedsVoice(out)) return 0;
  int ok = 1;
  if (!raw && KeyCode_ChannelDigit(code) != KEY_UNMAPPED) {
    ok = Send(FRONT_MSG_KEY, KEY_PLUS10) && Send(FRONT_MSG_KEY, (uint8_t)KeyCode_ChannelDigit(code));
  } else {
    ok = Send(FRONT_MSG_KEY, (uint8_t)code);
  }
  if (!ok) out = "port did not take the message";
  return ok;
}

// "panel key <code|name>": a number is the key value sent as it is.
int PanelKey(const Words &w, std::string &out) {
  uint8_t code = 0;
  if (ParseByte(w[2], &code)) return SendKey(code, true, out);
  int32_t named = KeyCode_FromName(w[2].c_str());
  if (named != KEY_UNMAPPED) return SendKey(named, false, out);
  out = !w[2].empty() && w[2][0] >= '0' && w[2][0] <= '9' ? "key code must be 0-255"
                                                           : "unknown key; names: " + KeyNameList();
  return 0;
}

// "panel keyname <name>": by name only ("1" is the digit one).
int PanelKeyName(const Words &w, std::string &out) {
  int32_t named = KeyCode_FromName(w[2].c_str());
  if (named == KEY_UNMAPPED) {
    out = "unknown key; names: " + KeyNameList();
    return 0;
  }
  return SendKey(named, false, out);
}

// "panel echo <type|all> on|off": which echoed types the panel answers.
int PanelEcho(const Words &w, std::string &out) {
  uint8_t type = 0;
  uint32_t bits = 0;
  if (w[2] == "all") {
    bits = kEchoAll;
  } else {
    for (uint8_t t = 0; t < 32 && !bits; t++) {
      if (FrontMsg_IsEchoed(t) && w[2] == FrontMsg_TypeName(t)) bits = 1u << t;
    }
    if (!bits && ParseByte(w[2], &type) && type < 32 && FrontMsg_IsEchoed(type)) bits = 1u << type;
  }
  if (!bits || (w[3] != "on" && w[3] != "off")) {
    out = "usage: panel echo <RESET|SYSOK|BEEP|ALARMOUT|WATCHDOG|LIGHT|type|all> on|off";
    return 0;
  }
  if (w[3] == "on") {
    g_echo_mask.fetch_or(bits);
  } else {
    g_echo_mask.fetch_and(~bits);
  }
  Event_Write("panel", "echo %s %s", w[2].c_str(), w[3].c_str());
  out = "echo_off=" + EchoOffText() + "\n";
  return 1;
}

// "panel sensor <input 1-16> <0|1>": one alarm input's level; the message
// of its group of eight is sent.
int PanelSensor(const Words &w, std::string &out) {
  uint8_t input = 0, level = 0;
  if (!ParseByte(w[2], &input) || input < 1 || input > 16 || !ParseByte(w[3], &level) || level > 1) {
    out = "usage: panel sensor <input 1-16> <0|1>";
    return 0;
  }
  uint32_t levels = BoardSim_Get(BOARD_PANEL_SENSORS);
  uint32_t bit = 1u << (input - 1);
  levels = level ? (levels | bit) : (levels & ~bit);
  std::string why;
  if (!BoardSim_Set(BOARD_PANEL_SENSORS, levels, &why)) {
    out = why;
    return 0;
  }
  if (!NeedsVoice(out)) return 0;
  int ok = input <= 8 ? Send(FRONT_MSG_SENSOR_LOW, (uint8_t)(levels & 0xFF))
                      : Send(FRONT_MSG_SENSOR_HIGH, (uint8_t)(levels >> 8));
  if (!ok) {
    out = "port did not take the message";
    return 0;
  }
  return 1;
}

int PanelSensors(const Words &w, std::string &out) {
  uint8_t lo = 0, hi = 0;
  if (!ParseByte(w[2], &lo) || !ParseByte(w[3], &hi)) {
    out = "levels must be 0-255";
    return 0;
  }
  std::string why;
  if (!BoardSim_Set(BOARD_PANEL_SENSORS, (uint32_t)lo | ((uint32_t)hi << 8), &why)) {
    out = why;
    return 0;
  }
  if (!NeedsVoice(out)) return 0;
  if (!Send(FRONT_MSG_SENSOR_LOW, lo) || !Send(FRONT_MSG_SENSOR_HIGH, hi)) {
    out = "port did not take the message";
    return 0;
  }
  return 1;
}

int PanelQuery(const Words &, std::string &out) {
  if (!NeedsVoice(out)) return 0;
  if (!Send(FRONT_MSG_WATCHDOG_QUERY, 0)) {
    out = "port did not take the message";
    return 0;
  }
  return 1;
}

int PanelRaw(const Words &w, std::string &out) {
  uint8_t bytes[kRawMax];
  size_t n = w.size() - 2;
  std::string text;
  for (size_t i = 0; i < n; i++) {
    if (!ParseByte(w[i + 2], &bytes[i])) {
      out = "bytes must be 0-255";
      return 0;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", bytes[i]);
    text += hex;
  }
  if (g_port_fd.load() < 0) {
    out = "panel simulator not running";
    return 0;
  }
  if (!SendBytes(bytes, n, "raw")) {
    out = "port did not take the bytes";
    return 0;
  }
  Event_Write("panel", "send raw %s", text.c_str());
  return 1;
}

struct PanelSubcommand {
  const char *name;
  size_t min_words;  // including "panel" and the subcommand
  size_t max_words;
  int (*fn)(const Words &w, std::string &out);
};
constexpr PanelSubcommand kSubcommands[] = {
    {"status", 2, 2, PanelStatus},   {"version", 3, 3, PanelVersionCmd},
    {"output", 3, 3, PanelOutput},   {"key", 3, 3, PanelKey},
    {"sensors", 4, 4, PanelSensors}, {"query", 2, 2, PanelQuery},
    {"raw", 3, 2 + kRawMax, PanelRaw},  {"echo", 4, 4, PanelEcho},
    {"sensor", 4, 4, PanelSensor},   {"keyname", 3, 3, PanelKeyName},
};

}  // namespace

void PanelEngine_SetPort(int fd) { g_port_fd.store(fd); }

void FrontPanel_RunEngine(int port_fd, int stop_fd) {
  g_port_fd.store(port_fd);
  uint8_t rx[kRxMax];
  size_t len = 0;
  for (;;) {
    struct pollfd p[2] = {{port_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int r = poll(p, 2, kPollMs);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && p[1].revents) break;
    if (r > 0 && (p[0].revents & POLLIN)) {
      ssize_t n = read(port_fd, rx + len, sizeof rx - len);
      if (n > 0) {
        len += (size_t)n;
        Drain(rx, &len);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;  // the port is gone
      }
    } else if (r > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      break;
    }
    CheckWatchdog();
  }
  g_port_fd.store(-1);
}

int FrontPanel_Command(const std::vector<std::string> &w, std::string &out) {
  Words words = w;
  if (words.empty()) words.push_back("panel");
  if (words.size() == 1) words.push_back("status");
  for (const auto &c : kSubcommands) {
    if (words[1] == c.name && words.size() >= c.min_words && words.size() <= c.max_words) {
      return c.fn(words, out);
    }
  }
  out = "usage: panel [status | version <n> | output <v> | key <code|name> | keyname <name> | sensors <lo> <hi> | "
        "sensor <input> <0|1> | query | echo <type|all> on|off | raw <byte>...]";
  return 0;
}

void FrontPanel_GetState(FrontPanelState *out) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  out->buzzer = g_state.buzzer ? 1 : 0;
  out->keytone = g_state.keytone ? 1 : 0;
  out->alarmout = g_state.alarmout;
  out->light_disk = (g_state.lights & kLightDisk) ? 1 : 0;
  out->light_alarm = (g_state.lights & kLightAlarm) ? 1 : 0;
  out->light_rec = (g_state.lights & kLightRec) ? 1 : 0;
  out->watchdog = g_state.watchdog_value;
  out->received = g_state.received;
  std::memcpy(out->by_type, g_state.by_type, sizeof out->by_type);
  out->echo_mask = g_echo_mask.load();
}

uint64_t PanelEngine_KeysSent() { return g_keys_sent.load(); }

void FrontPanel_ResetState() {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_state = PanelState{false, true, 0, 0, 0, 0, false, 0, {}};
  g_echo_mask.store(kEchoAll);
}
