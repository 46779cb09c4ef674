// Named fields of the configuration sections and their text form: the
// tables are built once from the records' offsets, the formatter and the
// parser read and write each field within its bounds. Text from a file is
// outside input: every value is checked against its field's width and
// range, nothing is written until every line has been taken.
#include "common/dvrsetup_fields.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/dvr_config.h"
#include "common/dvrsetup.h"

namespace {

constexpr uint32_t kBaudRates[] = {1200, 2400, 4800, 9600};
constexpr size_t kMaxLines = 4096;  // a section has under 1500 fields

struct Builder {
  std::vector<SetupField> fields;
  std::string prefix;
  uint32_t base = 0;
  void Add(const char *name, uint32_t offset, uint32_t size, SetupFieldKind kind) {
    fields.push_back(SetupField{prefix + name, base + offset, size, kind});
  }
  // Entries of a record array: prefix "Name[i]." and base advanced per entry.
  template <typename Fn>
  void Array(const char *name, uint32_t offset, uint32_t stride, int count, Fn each) {
    const std::string saved_prefix = prefix;
    const uint32_t saved_base = base;
    for (int i = 0; i < count; i++) {
      prefix = saved_prefix + name + "[" + std::to_string(i) + "].";
      base = saved_base + offset + (uint32_t)i * stride;
      each();
    }
    prefix = saved_prefix;
    base = saved_base;
  }
  // Plain arrays of one field: "Name[i]".
  void Each(const char *name, uint32_t offset, uint32_t size, int count, SetupFieldKind kind) {
    for (int i = 0; i < count; i++)
      fields.push_back(SetupField{prefix + name + "[" + std::to_string(i) + "]", base + offset + (uint32_t)i * size,
                                  size, kind});
  }
};

#define VF(rec, field) offsetof(rec, field), (uint32_t)sizeof(rec::field)

std::vector<SetupField> RecordFields() {
  Builder b;
  b.Add("Overwrite", VF(RECORD_SETUP, Overwrite), SF_UNSIGNED);
  b.Add("TimeStamp", VF(RECORD_SETUP, TimeStamp), SF_UNSIGNED);
  b.Array("RecBasic", offsetof(RECORD_SETUP, RecBasic), sizeof(REC_BASIC), SETUP_CHANNEL_ENTRIES, [&] {
    b.Add("Quality", VF(REC_BASIC, Quality), SF_UNSIGNED);
    b.Add("FrameRate", VF(REC_BASIC, FrameRate), SF_UNSIGNED);
    b.Add("PreFrameRate", VF(REC_BASIC, PreFrameRate), SF_UNSIGNED);
    b.Each("Schedule", offsetof(REC_BASIC, Schedule), SETUP_SCHEDULE_HOURS, SETUP_SCHEDULE_DAYS, SF_DIGITS);
    b.Add("Resolution", VF(REC_BASIC, Resolution), SF_UNSIGNED);
    b.Add("AudioChannel", VF(REC_BASIC, AudioChannel), SF_UNSIGNED);
  });
  return b.fields;
}

std::vector<SetupField> CameraFields() {
  Builder b;
  b.Array("Camera", 0, sizeof(CAMERA_SETUP), SETUP_CHANNEL_ENTRIES, [&] {
    b.Add("PTZName", VF(CAMERA_SETUP, PTZName), SF_TEXT);
    b.Add("PTZProtocol", VF(CAMERA_SETUP, PTZProtocol), SF_UNSIGNED);
    b.Add("BaudRate", VF(CAMERA_SETUP, BaudRate), SF_BAUD);
    b.Add("PTZAddress", VF(CAMERA_SETUP, PTZAddress), SF_UNSIGNED);
    b.Add("Hue", VF(CAMERA_SETUP, Hue), SF_SIGNED);
    b.Add("Saturation", VF(CAMERA_SETUP, Saturation), SF_SIGNED);
    b.Add("Contrast", VF(CAMERA_SETUP, Contrast), SF_SIGNED);
    b.Add("Brightness", VF(CAMERA_SETUP, Brightness), SF_SIGNED);
    b.Add("PanTiltSpeed", VF(CAMERA_SETUP, PanTiltSpeed), SF_UNSIGNED);
    b.Add("ZoomFocusSpeed", VF(CAMERA_SETUP, ZoomFocusSpeed), SF_UNSIGNED);
  });
  return b.fields;
}

void ActionFields(Builder &b) {
  b.Add("ContinueTime", VF(EVENT_ACTION, ContinueTime), SF_UNSIGNED);
  b.Add("SensorOut", VF(EVENT_ACTION, SensorOut), SF_MASK);
  b.Add("Beep", VF(EVENT_ACTION, Beep), SF_UNSIGNED);
  b.Add("Email", VF(EVENT_ACTION, Email), SF_UNSIGNED);
}

std::vector<SetupField> EventFields() {
  Builder b;
  b.Array("SensorAlarm", offsetof(EVENT_SETUP, SensorAlarm), sizeof(SENSOR_ALARM), SETUP_CHANNEL_ENTRIES, [&] {
    b.Add("SensorName", VF(SENSOR_ALARM, SensorName), SF_TEXT);
    b.Add("SensorOut", VF(SENSOR_ALARM, SensorOut), SF_MASK);
    b.Add("LinkRecord", VF(SENSOR_ALARM, LinkRecord), SF_MASK);
    b.Add("ContinueTime", VF(SENSOR_ALARM, ContinueTime), SF_UNSIGNED);
    b.Add("SensorType", VF(SENSOR_ALARM, SensorType), SF_SENSOR_TYPE);
    b.Add("PopupMain", VF(SENSOR_ALARM, PopupMain), SF_UNSIGNED);
    b.Add("PopupSpot", VF(SENSOR_ALARM, PopupSpot), SF_UNSIGNED);
    b.Add("LinkPTZ", VF(SENSOR_ALARM, LinkPTZ), SF_UNSIGNED);
    b.Add("Prtset", VF(SENSOR_ALARM, Prtset), SF_UNSIGNED);
    b.Add("Curset", VF(SENSOR_ALARM, Curset), SF_UNSIGNED);
    b.Add("Beep", VF(SENSOR_ALARM, Beep), SF_UNSIGNED);
    b.Add("Email", VF(SENSOR_ALARM, Email), SF_UNSIGNED);
  });
  b.Array("MotionAlarm", offsetof(EVENT_SETUP, MotionAlarm), sizeof(MOTION_ALARM), SETUP_CHANNEL_ENTRIES, [&] {
    b.Each("Area", offsetof(MOTION_ALARM, Area), sizeof(uint32_t), SETUP_MOTION_ROWS, SF_MASK);
    b.Add("LinkRecord", VF(MOTION_ALARM, LinkRecord), SF_MASK);
    b.Add("ContinueTime", VF(MOTION_ALARM, ContinueTime), SF_UNSIGNED);
    b.Add("SensorOut", VF(MOTION_ALARM, SensorOut), SF_MASK);
    b.Add("Sensitivity", VF(MOTION_ALARM, Sensitivity), SF_UNSIGNED);
    b.Add("PopupMain", VF(MOTION_ALARM, PopupMain), SF_UNSIGNED);
    b.Add("PopupSpot", VF(MOTION_ALARM, PopupSpot), SF_UNSIGNED);
    b.Add("Beep", VF(MOTION_ALARM, Beep), SF_UNSIGNED);
    b.Add("Email", VF(MOTION_ALARM, Email), SF_UNSIGNED);
  });
  struct Action {
    const char *name;
    uint32_t offset;
  };
  for (const Action &a : {Action{"Harddisk.", offsetof(EVENT_SETUP, Harddisk)},
                          Action{"VideoLoss.", offsetof(EVENT_SETUP, VideoLoss)},
                          Action{"Cover.", offsetof(EVENT_SETUP, Cover)},
                          Action{"PasswordError.", offsetof(EVENT_SETUP, PasswordError)}}) {
    b.prefix = a.name;
    b.base = a.offset;
    ActionFields(b);
  }
  return b.fields;
}

std::vector<SetupField> DisplayFields() {
  Builder b;
  b.Add("MainInterval", VF(DISPLAY_SETUP, MainInterval), SF_UNSIGNED);
  b.Add("SpotInterval", VF(DISPLAY_SETUP, SpotInterval), SF_UNSIGNED);
  b.Add("IgnoreVideoLoss", VF(DISPLAY_SETUP, IgnoreVideoLoss), SF_UNSIGNED);
  b.Add("VGAMode", VF(DISPLAY_SETUP, VGAMode), SF_UNSIGNED);
  return b.fields;
}

std::vector<SetupField> NetFields() {
  Builder b;
  b.Add("IpAddr", VF(NET_SETUP, IpAddr), SF_IPV4);
  b.Add("NetMask", VF(NET_SETUP, NetMask), SF_IPV4);
  b.Add("GateWay", VF(NET_SETUP, GateWay), SF_IPV4);
  b.Add("MacAddrText", VF(NET_SETUP, MacAddrText), SF_TEXT);
  b.Add("NtpServer", VF(NET_SETUP, NtpServer), SF_IPV4);
  b.Add("WebPort", VF(NET_SETUP, WebPort), SF_UNSIGNED);
  b.Add("ViewPort", VF(NET_SETUP, ViewPort), SF_UNSIGNED);
  b.Add("BackupPort", VF(NET_SETUP, BackupPort), SF_UNSIGNED);
  b.Add("SysPort", VF(NET_SETUP, SysPort), SF_UNSIGNED);
  b.Add("RemoteAudioPort", VF(NET_SETUP, RemoteAudioPort), SF_UNSIGNED);
  b.Add("DHCP", VF(NET_SETUP, DHCP), SF_UNSIGNED);
  b.Add("UPnP", VF(NET_SETUP, UPnP), SF_UNSIGNED);
  b.Add("NetStreamSwitch", VF(NET_SETUP, NetStreamSwitch), SF_UNSIGNED);
  b.Each("EncResolution", offsetof(NET_SETUP, EncResolution), 1, SETUP_CHANNEL_ENTRIES, SF_UNSIGNED);
  b.Each("NetEncQuality", offsetof(NET_SETUP, NetEncQuality), 4, SETUP_CHANNEL_ENTRIES, SF_UNSIGNED);
  b.Each("NetEncRate", offsetof(NET_SETUP, NetEncRate), 4, SETUP_CHANNEL_ENTRIES, SF_UNSIGNED);
  b.Add("DdnsType", VF(NET_SETUP, DdnsType), SF_UNSIGNED);
  b.Add("DdnsUser", VF(NET_SETUP, DdnsUser), SF_TEXT);
  b.Add("DdnsPassword", VF(NET_SETUP, DdnsPassword), SF_PASSWORD);
  b.Add("DdnsDomain", VF(NET_SETUP, DdnsDomain), SF_TEXT);
  b.Add("DdnsSwitch", VF(NET_SETUP, DdnsSwitch), SF_UNSIGNED);
  b.Add("EmailSwitch", VF(NET_SETUP, EmailSwitch), SF_UNSIGNED);
  b.Add("EmailSender", VF(NET_SETUP, EmailSender), SF_TEXT);
  b.Add("SmtpPassword", VF(NET_SETUP, SmtpPassword), SF_PASSWORD);
  b.Add("EmailAddr2", VF(NET_SETUP, EmailAddr2), SF_TEXT);
  b.Add("EmailReceiver", VF(NET_SETUP, EmailReceiver), SF_TEXT);
  b.Add("SmtpServer", VF(NET_SETUP, SmtpServer), SF_TEXT);
  b.Add("SmtpPort", VF(NET_SETUP, SmtpPort), SF_UNSIGNED);
  b.Add("MobilePort", VF(NET_SETUP, MobilePort), SF_UNSIGNED);
  b.Add("Dns1", VF(NET_SETUP, Dns1), SF_IPV4);
  b.Add("Dns2", VF(NET_SETUP, Dns2), SF_IPV4);
  return b.fields;
}

std::vector<SetupField> SystemFields() {
  Builder b;
  b.Add("DaylightSaving", VF(SYSTEM_SETUP, DaylightSaving), SF_UNSIGNED);
  b.Add("DateFormat", VF(SYSTEM_SETUP, DateFormat), SF_UNSIGNED);
  b.Add("DeviceName", VF(SYSTEM_SETUP, DeviceName), SF_TEXT);
  b.Add("Language", VF(SYSTEM_SETUP, Language), SF_UNSIGNED);
  b.Add("AutoLock", VF(SYSTEM_SETUP, AutoLock), SF_UNSIGNED);
  b.Add("TimeZone", VF(SYSTEM_SETUP, TimeZone), SF_UNSIGNED);
  b.Add("KeyTone", VF(SYSTEM_SETUP, KeyTone), SF_UNSIGNED);
  b.Add("DeviceID", VF(SYSTEM_SETUP, DeviceID), SF_UNSIGNED);
  b.Add("PlayNext", VF(SYSTEM_SETUP, PlayNext), SF_UNSIGNED);
  b.Add("PasswdSwitch", VF(SYSTEM_SETUP, PasswdSwitch), SF_UNSIGNED);
  b.Add("VideoStandard", VF(SYSTEM_SETUP, VideoStandard), SF_UNSIGNED);
  return b.fields;
}

std::vector<SetupField> UserFields() {
  Builder b;
  b.Array("User", 0, sizeof(USER_RECORD), SETUP_USER_COUNT, [&] {
    b.Add("ValidUser", VF(USER_RECORD, ValidUser), SF_UNSIGNED);
    b.Add("UserName", VF(USER_RECORD, UserName), SF_TEXT);
    b.Add("Password", VF(USER_RECORD, Password), SF_PASSWORD);
    const uint32_t local = offsetof(USER_RECORD, LocalAccess), remote = offsetof(USER_RECORD, RemoteAccess);
    b.Add("LocalAccess.Search", local + VF(USER_LOCAL_ACCESS, Search), SF_MASK);
    b.Add("LocalAccess.SysSetup", local + VF(USER_LOCAL_ACCESS, SysSetup), SF_UNSIGNED);
    b.Add("LocalAccess.Record", local + VF(USER_LOCAL_ACCESS, Record), SF_UNSIGNED);
    b.Add("LocalAccess.Log", local + VF(USER_LOCAL_ACCESS, Log), SF_UNSIGNED);
    b.Add("LocalAccess.PTZ", local + VF(USER_LOCAL_ACCESS, PTZ), SF_UNSIGNED);
    b.Add("LocalAccess.Backup", local + VF(USER_LOCAL_ACCESS, Backup), SF_UNSIGNED);
    b.Add("RemoteAccess.Playback", remote + VF(USER_REMOTE_ACCESS, Playback), SF_MASK);
    b.Add("RemoteAccess.Channel", remote + VF(USER_REMOTE_ACCESS, Channel), SF_MASK);
    b.Add("RemoteAccess.Setup", remote + VF(USER_REMOTE_ACCESS, Setup), SF_UNSIGNED);
    b.Add("RemoteAccess.Log", remote + VF(USER_REMOTE_ACCESS, Log), SF_UNSIGNED);
    b.Add("RemoteAccess.PTZ", remote + VF(USER_REMOTE_ACCESS, PTZ), SF_UNSIGNED);
    b.Add("RemoteAccess.SysInfo", remote + VF(USER_REMOTE_ACCESS, SysInfo), SF_UNSIGNED);
    b.Add("RemoteAccess.Mobile", remote + VF(USER_REMOTE_ACCESS, Mobile), SF_UNSIGNED);
  });
  return b.fields;
}

std::vector<SetupField> TimeFields() { return {SetupField{"Time", 0, 4, SF_TIME}}; }

#undef VF

uint32_t ReadUnsigned(const uint8_t *p, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size && i < 4; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
void WriteUnsigned(uint8_t *p, uint32_t size, uint32_t v) {
  for (uint32_t i = 0; i < size && i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

std::string QuoteText(const uint8_t *p, uint32_t size) {
  std::string s = "\"";
  for (uint32_t i = 0; i < size && p[i]; i++) {
    const uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += (char)c;
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    } else {
      s += (char)c;
    }
  }
  return s + "\"";
}

std::string FormatValue(const SetupField &f, const uint8_t *p) {
  char b[64];
  switch (f.kind) {
    case SF_UNSIGNED: return std::to_string(ReadUnsigned(p, f.size));
    case SF_SIGNED: return std::to_string((int16_t)ReadUnsigned(p, f.size));
    case SF_MASK:
      std::snprintf(b, sizeof b, "0x%08x", ReadUnsigned(p, f.size));
      return b;
    case SF_TEXT: return QuoteText(p, f.size);
    case SF_PASSWORD: return SETUP_FIELD_MASK;
    case SF_IPV4:
      std::snprintf(b, sizeof b, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
      return b;
    case SF_DIGITS: {
      std::string s;
      for (uint32_t i = 0; i < f.size; i++) s += p[i] <= 9 ? (char)('0' + p[i]) : '?';
      return s;
    }
    case SF_BAUD: {
      const uint32_t v = ReadUnsigned(p, f.size);
      return std::to_string(v < 4 ? kBaudRates[v] : v);
    }
    case SF_SENSOR_TYPE: {
      const uint32_t v = ReadUnsigned(p, f.size);
      return std::to_string(v <= 1 ? 1 - v : v);
    }
    case SF_TIME: {
      const time_t t = (time_t)ReadUnsigned(p, f.size);
      struct tm tm{};
      gmtime_r(&t, &tm);
      std::snprintf(b, sizeof b, "%u  # %04d-%02d-%02d %02d:%02d:%02d UTC", (unsigned)t, tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      return b;
    }
  }
  return "?";
}

std::string Trim(const std::string &s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ParseNumber(const std::string &s, long long lo, long long hi, long long *out) {
  if (s.empty()) return false;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno || !end || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A quoted text with its escapes into at most size bytes (NUL-padded).
bool ParseText(const std::string &s, uint32_t size, std::string *out, std::string *why) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    *why = "text must be quoted";
    return false;
  }
  std::string t;
  for (size_t i = 1; i + 1 < s.size(); i++) {
    char c = s[i];
    if (c == '\\' && i + 2 < s.size()) {
      const char e = s[++i];
      if (e == 'x' && i + 2 < s.size() - 1) {
        long long v = 0;
        if (!ParseNumber("0x" + s.substr(i + 1, 2), 1, 255, &v)) {
          *why = "bad \\x escape";
          return false;
        }
        c = (char)v;
        i += 2;
      } else if (e == '"' || e == '\\') {
        c = e;
      } else {
        *why = "unknown escape";
        return false;
      }
    } else if (c == '"' || c == '\\') {
      *why = "unescaped quote or backslash";
      return false;
    }
    t += c;
  }
  if (t.size() > size) {
    *why = "longer than the field's " + std::to_string(size) + " characters";
    return false;
  }
  *out = t;
  return true;
}

bool ParseValue(const SetupField &f, const std::string &raw, uint8_t *p, std::string *why) {
  std::string v = Trim(raw);
  if (f.kind != SF_TEXT && f.kind != SF_PASSWORD) {
    const size_t hash = v.find('#');
    if (hash != std::string::npos) v = Trim(v.substr(0, hash));
  }
  const long long umax = f.size >= 4 ? 0xFFFFFFFFll : (1ll << (8 * f.size)) - 1;
  long long n = 0;
  switch (f.kind) {
    case SF_UNSIGNED:
    case SF_MASK:
    case SF_TIME:
      if (!ParseNumber(v, 0, umax, &n)) break;
      WriteUnsigned(p, f.size, (uint32_t)n);
      return true;
    case SF_SIGNED:
      if (!ParseNumber(v, -32768, 32767, &n)) break;
      WriteUnsigned(p, f.size, (uint32_t)(uint16_t)n);
      return true;
    case SF_BAUD:
      if (!ParseNumber(v, 0, umax, &n)) break;
      for (uint32_t i = 0; i < 4; i++)
        if (kBaudRates[i] == n) n = i;
      WriteUnsigned(p, f.size, (uint32_t)n);
      return true;
    case SF_SENSOR_TYPE:
      if (!ParseNumber(v, 0, umax, &n)) break;
      WriteUnsigned(p, f.size, (uint32_t)(n <= 1 ? 1 - n : n));
      return true;
    case SF_IPV4: {
      unsigned a[4];
      char tail = 0;
      if (std::sscanf(v.c_str(), "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4 || a[0] > 255 ||
          a[1] > 255 || a[2] > 255 || a[3] > 255)
        break;
      for (int i = 0; i < 4; i++) p[i] = (uint8_t)a[i];
      return true;
    }
    case SF_DIGITS:
      if (v.size() != f.size) break;
      for (uint32_t i = 0; i < f.size; i++) {
        if (v[i] < '0' || v[i] > '9') return *why = "digits 0-9 expected", false;
      }
      for (uint32_t i = 0; i < f.size; i++) p[i] = (uint8_t)(v[i] - '0');
      return true;
    case SF_PASSWORD:
      if (v == SETUP_FIELD_MASK) return true;  // the value stays
      [[fallthrough]];
    case SF_TEXT: {
      std::string t;
      if (!ParseText(v, f.size, &t, why)) return false;
      std::memset(p, 0, f.size);
      std::memcpy(p, t.data(), t.size());
      return true;
    }
  }
  *why = "not a value of this field";
  return false;
}

}  // namespace

const std::vector<SetupField> &SetupFields_Of(uint32_t id) {
  static const std::vector<SetupField> tables[] = {RecordFields(), CameraFields(), EventFields(), DisplayFields(),
                                                   NetFields(),    SystemFields(), UserFields(),  TimeFields()};
  static const std::vector<SetupField> none;
  return id < sizeof tables / sizeof tables[0] ? tables[id] : none;
}

std::string SetupFields_Format(uint32_t id, const uint8_t *image, size_t size) {
  const std::vector<SetupField> &fields = SetupFields_Of(id);
  if (fields.empty() || size < DvrConfig_SectionSize(id)) return std::string();
  std::string out;
  for (const SetupField &f : fields) out += f.name + " = " + FormatValue(f, image + f.offset) + "\n";
  return out;
}

int SetupFields_Apply(uint32_t id, uint8_t *image, size_t size, const std::string &text, std::string *error) {
  const std::vector<SetupField> &fields = SetupFields_Of(id);
  const uint32_t section = DvrConfig_SectionSize(id);
  if (fields.empty() || size < section) {
    if (error) *error = "SetupID " + std::to_string(id) + " has no named fields";
    return 0;
  }
  std::vector<uint8_t> work(image, image + section);
  size_t start = 0, line_no = 0;
  while (start < text.size()) {
    if (++line_no > kMaxLines) {
      if (error) *error = "more than " + std::to_string(kMaxLines) + " lines";
      return 0;
    }
    size_t nl = text.find('\n', start);
    const std::string line = Trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string name = Trim(line.substr(0, eq == std::string::npos ? line.size() : eq));
    std::string why;
    const SetupField *field = nullptr;
    for (const SetupField &f : fields)
      if (f.name == name) field = &f;
    if (eq == std::string::npos) why = "expected name = value";
    else if (!field) why = "no field " + name;
    else if (!ParseValue(*field, line.substr(eq + 1), work.data() + field->offset, &why)) why = name + ": " + why;
    if (!why.empty()) {
      if (error) *error = "line " + std::to_string(line_no) + ": " + why;
      return 0;
    }
  }
  std::memcpy(image, work.data(), section);
  std::fill(work.begin(), work.end(), 0);  // may hold passwords
  return 1;
}
