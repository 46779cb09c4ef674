// Named fields of the configuration sections and their text form: the
// fields are the settings table's rows, one per copy, built once; the
// formatter and the parser read and write each field within its bounds. Text from a file is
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
#include "common/settings_table.h"

namespace {

constexpr size_t kMaxLines = 4096;  // a section has under 1500 fields

// Text-form kind of a row of the settings table.
SetupFieldKind KindOf(const SettingRow &r) {
  // The order of the tests decides: text, password, address and time rows are settled before the
  // run test, so they keep their kind even when their run is above 1. A run of any other kind
  // becomes one digit string, whatever its mask or conversion flags.
  if (r.kind == SETTING_TEXT) return SF_TEXT;
  if (r.kind == SETTING_PASSWORD) return SF_PASSWORD;
  if (r.kind == SETTING_ADDRESS) return SF_IPV4;
  if (r.kind == SETTING_TIME) return SF_TIME;
  if (r.run > 1) return SF_DIGITS;
  if (r.kind == SETTING_MASK || (r.flags & SETTING_HEX)) return SF_MASK;
  if (r.flags & SETTING_NET_INDEX) return SF_BAUD;
  if (r.flags & SETTING_NET_INVERTED) return SF_SENSOR_TYPE;
  return (r.flags & SETTING_SIGNED) ? SF_SIGNED : SF_UNSIGNED;
}

// Every copy of every row of section id that a person sets (the recorder's
// own words are left out), in offset order.
std::vector<SetupField> FieldsOf(uint32_t id) {
  std::vector<SetupField> fields;
  for (int k = 0; k < kSettingRowCount; k++) {
    const SettingRow &r = kSettingRows[k];
    if (r.section != id || r.kind == SETTING_KEPT) continue;
    for (int o = 0; o < r.records.count; o++) {
      for (int e = 0; e < r.elements.count; e++) {
        // Both indexes count from 0. The record index is written even when there is just one
        // record, the element index only when there are several. These strings are the keys that
        // SetupFields_Apply matches exactly, so a change here makes earlier saved text unreadable.
        std::string name = r.record ? std::string(r.record) + "[" + std::to_string(o) + "]." : std::string();
        name += r.name;
        if (r.elements.count > 1) name += "[" + std::to_string(e) + "]";
        // A run stays one field of run * width bytes and is not split up; the row pointer is kept
        // because the converted kinds need it again on reading and writing.
        fields.push_back(SetupField{name, (uint32_t)Settings_Offset(r, o, e), (uint32_t)r.run * r.width, KindOf(r), &r});
      }
    }
  }
  std::stable_sort(fields.begin(), fields.end(),
                   [](const SetupField &a, const SetupField &b) { return a.offset < b.offset; });
  return fields;
}

// Builds the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: bytes 80 25 give 0x2580 = 9600. Bytes past the fourth are ignored.
uint32_t ReadUnsigned(const uint8_t *p, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size && i < 4; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
// Bits above the field's width are dropped silently, so the range has to be checked before the
// call.
void WriteUnsigned(uint8_t *p, uint32_t size, uint32_t v) {
  for (uint32_t i = 0; i < size && i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

std::string QuoteText(const uint8_t *p, uint32_t size) {
  std::string s = "\"";
  // Stops at the first NUL or at the field's end, since a text that fills its field has no NUL.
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
    // The cast restores the sign of a 16-bit field: stored 0xFF80 reads as 65408 and prints as
    // -128.
    case SF_SIGNED: return std::to_string((int16_t)ReadUnsigned(p, f.size));
    case SF_MASK:
      std::snprintf(b, sizeof b, "0x%08x", ReadUnsigned(p, f.size));
      return b;
    case SF_TEXT: return QuoteText(p, f.size);
    // The password itself is not written out; ParseValue takes this same mask to mean that the
    // stored one stays.
    case SF_PASSWORD: return SETUP_FIELD_MASK;
    case SF_IPV4:
      std::snprintf(b, sizeof b, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
      return b;
    case SF_DIGITS: {
      std::string s;
      for (uint32_t i = 0; i < f.size; i++) s += p[i] <= 9 ? (char)('0' + p[i]) : '?';
      return s;
    }
    case SF_BAUD:
    case SF_SENSOR_TYPE: return std::to_string(Settings_StoredOfNet(*f.row, ReadUnsigned(p, f.size)));
    case SF_TIME: {
      const time_t t = (time_t)ReadUnsigned(p, f.size);
      struct tm tm{};
      gmtime_r(&t, &tm);
      // The readable date follows a '#', which ParseValue cuts off, so the line can be read back
      // as it stands.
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
  // The carriage return is in the trimmed set, so text with CR LF line ends is accepted too.
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ParseNumber(const std::string &s, long long lo, long long hi, long long *out) {
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char *end = nullptr;
  // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" is 8. The wide type lets "-1"
  // fail a lower bound of 0 instead of wrapping to a large unsigned value.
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
    // The bound keeps the closing quote from being taken as an escaped character: in "a\" the
    // backslash is the last character inside and is refused as unescaped.
    if (c == '\\' && i + 2 < s.size()) {
      const char e = s[++i];
      if (e == 'x' && i + 2 < s.size() - 1) {
        long long v = 0;
        // The lower limit 1 refuses \x00, because a NUL would end the text early when it is read
        // back.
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
  // The length is measured after the escapes are resolved, so \x41 counts as one. A text of
  // exactly size bytes is allowed and leaves no NUL.
  if (t.size() > size) {
    *why = "longer than the field's " + std::to_string(size) + " characters";
    return false;
  }
  *out = t;
  return true;
}

bool ParseValue(const SetupField &f, const std::string &raw, uint8_t *p, std::string *why) {
  std::string v = Trim(raw);
  // In quoted values '#' is an ordinary character, so a trailing comment is possible only behind
  // the other kinds.
  if (f.kind != SF_TEXT && f.kind != SF_PASSWORD) {
    const size_t hash = v.find('#');
    if (hash != std::string::npos) v = Trim(v.substr(0, hash));
  }
  // Largest value the width can hold: 255 for one byte, 65535 for two.
  const long long umax = f.size >= 4 ? 0xFFFFFFFFll : (1ll << (8 * f.size)) - 1;
  long long n = 0;
  switch (f.kind) {
    case SF_UNSIGNED:
    case SF_MASK:
    case SF_TIME:
      // A break in this switch leads to the common message at the end; cases that know more set
      // their own and return.
      if (!ParseNumber(v, 0, umax, &n)) break;
      WriteUnsigned(p, f.size, (uint32_t)n);
      return true;
    case SF_SIGNED:
      if (!ParseNumber(v, -32768, 32767, &n)) break;
      WriteUnsigned(p, f.size, (uint32_t)(uint16_t)n);
      return true;
    case SF_BAUD:
    case SF_SENSOR_TYPE:
      if (!ParseNumber(v, 0, umax, &n)) break;
      // The text carries the stored form and the image the network form, the reverse of the
      // conversion in FormatValue.
      WriteUnsigned(p, f.size, (uint32_t)Settings_NetOfStored(*f.row, n));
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
      // Clears the whole field first, so a shorter text leaves no tail of the old one behind.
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
  // Built on the first call, which C++ makes safe between threads; the returned references stay
  // valid until the program ends. Position in the array is the section id.
  static const std::vector<SetupField> tables[] = {FieldsOf(0), FieldsOf(1), FieldsOf(2), FieldsOf(3),
                                                   FieldsOf(4), FieldsOf(5), FieldsOf(6), FieldsOf(7)};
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
  // All lines work on a copy, so an error at any line leaves the caller's image untouched, and
  // fields the text does not name keep their values.
  std::vector<uint8_t> work(image, image + section);
  size_t start = 0, line_no = 0;
  while (start < text.size()) {
    // Blank and comment lines count too, which keeps the line number in messages equal to the one
    // in the text.
    if (++line_no > kMaxLines) {
      if (error) *error = "more than " + std::to_string(kMaxLines) + " lines";
      return 0;
    }
    size_t nl = text.find('\n', start);
    const std::string line = Trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a value may contain more of them. If a name appears twice, the
    // later line wins.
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
  // Reached only when every line was taken; an empty text also gets here and returns 1 with the
  // image unchanged.
  std::memcpy(image, work.data(), section);
  std::fill(work.begin(), work.end(), 0);  // may hold passwords
  return 1;
}
