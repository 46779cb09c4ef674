// Front-panel serial message: the 4-byte record the recorder and the panel
// exchange at 9600 baud, its type and value names, and the one bounded
// scanner both sides use to find whole messages in a byte stream.
// Header only (the panel simulator of the platform uses it too); entered by
// any thread; holds no state and never touches a descriptor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Wire layout, 4 bytes:
//   0 Type        message type (FRONT_MSG_TYPE)
//   1 TypeCheck   ~Type
//   2 Value       value of the message
//   3 ValueCheck  ~Value
struct [[gnu::packed]] FRONT_MSG {
  uint8_t Type;
  uint8_t TypeCheck;
  uint8_t Value;
  uint8_t ValueCheck;
};
static_assert(sizeof(FRONT_MSG) == 4);
static_assert(offsetof(FRONT_MSG, Type) == 0);
static_assert(offsetof(FRONT_MSG, TypeCheck) == 1);
static_assert(offsetof(FRONT_MSG, Value) == 2);
static_assert(offsetof(FRONT_MSG, ValueCheck) == 3);
static_assert(std::is_trivially_copyable_v<FRONT_MSG>);

constexpr size_t FRONT_MSG_SIZE = sizeof(FRONT_MSG);

// Message types. Echoed by the panel: RESET, SYSOK (answered with the
// firmware version), BEEP, ALARMOUT, WATCHDOG, LIGHT.
enum FRONT_MSG_TYPE : uint8_t {
  FRONT_MSG_POWEROFF = 2,          // to the panel while powering off
  FRONT_MSG_RESET = 4,             // to the panel while resetting
  FRONT_SYSOK = 5,                 // start-up hello; reply value = firmware version
  FRONT_MSG_BEEP = 7,              // buzzer and key tone (FRONT_BEEP_VALUE)
  FRONT_MSG_ALARMOUT = 8,          // mask of alarm-output relays that are on
  FRONT_MSG_SENSOR_LOW = 9,        // from the panel: levels of alarm inputs 1-8
  FRONT_MSG_KEY = 11,              // from the panel: key code
  FRONT_MSG_WATCHDOG = 12,         // watchdog period in 10-second units
  FRONT_MSG_LIGHT = 13,            // panel lights (FRONT_LIGHT_VALUE)
  FRONT_MSG_SENSOR_HIGH = 14,      // from the panel: levels of alarm inputs 9-16
  FRONT_MSG_WATCHDOG_QUERY = 255,  // from the panel: asks for the watchdog period
};

enum FRONT_BEEP_VALUE : uint8_t {
  FRONT_BEEP_ON = 1,
  FRONT_BEEP_OFF = 2,
  FRONT_KEYTONE_ON = 3,
  FRONT_KEYTONE_OFF = 4,
};

enum FRONT_LIGHT_VALUE : uint8_t {
  FRONT_LIGHT_DISK_ON = 1,
  FRONT_LIGHT_ALARM_ON = 2,
  FRONT_LIGHT_REC_ON = 3,
  FRONT_LIGHT_DISK_OFF = 4,
  FRONT_LIGHT_ALARM_OFF = 5,
  FRONT_LIGHT_REC_OFF = 6,
};

// Key values the panel reports at start-up to tell which output it selects.
constexpr uint8_t FRONT_KEY_OUTPUT_REPORT_A = 0x20;
constexpr uint8_t FRONT_KEY_OUTPUT_REPORT_B = 0x21;

// A message with its check bytes filled.
inline FRONT_MSG FrontMsg_Make(uint8_t type, uint8_t value) {
  return FRONT_MSG{type, (uint8_t)~type, value, (uint8_t)~value};
}

// Fills the check bytes of a message whose type and value are set.
inline void FrontMsg_FillChecks(FRONT_MSG *msg) {
  msg->TypeCheck = (uint8_t)~msg->Type;
  msg->ValueCheck = (uint8_t)~msg->Value;
}

// 1 when the four bytes at p form a message with correct check bytes.
inline int FrontMsg_IsValid(const uint8_t *p) {
  return (uint8_t)~p[0] == p[1] && (uint8_t)~p[2] == p[3];
}

// Bounded scanner: finds the first well-formed message in buf[0, len).
// Result 1: *out holds it and *consumed is the number of bytes up to and
// including it (bad bytes before it are skipped). Result 0: no whole message
// yet; *consumed is the number of leading bytes that can never start one and
// may be dropped (the rest may be the start of a message still arriving).
inline int FrontMsg_Scan(const uint8_t *buf, size_t len, FRONT_MSG *out, size_t *consumed) {
  size_t i = 0;
  for (; i + FRONT_MSG_SIZE <= len; i++) {
    if (FrontMsg_IsValid(buf + i)) {
      std::memcpy(out, buf + i, FRONT_MSG_SIZE);
      *consumed = i + FRONT_MSG_SIZE;
      return 1;
    }
  }
  // A partial tail still starts a message only if its type check holds.
  while (i + 1 < len && (uint8_t)~buf[i] != buf[i + 1]) i++;
  *consumed = i;
  return 0;
}

// Name of a message type for logs ("SYSOK", "WATCHDOG" ...); "TYPE" for an
// unknown one.
inline const char *FrontMsg_TypeName(uint8_t type) {
  switch (type) {
    case FRONT_MSG_POWEROFF: return "POWEROFF";
    case FRONT_MSG_RESET: return "RESET";
    case FRONT_SYSOK: return "SYSOK";
    case FRONT_MSG_BEEP: return "BEEP";
    case FRONT_MSG_ALARMOUT: return "ALARMOUT";
    case FRONT_MSG_SENSOR_LOW: return "SENSOR_LOW";
    case FRONT_MSG_KEY: return "KEY";
    case FRONT_MSG_WATCHDOG: return "WATCHDOG";
    case FRONT_MSG_LIGHT: return "LIGHT";
    case FRONT_MSG_SENSOR_HIGH: return "SENSOR_HIGH";
    case FRONT_MSG_WATCHDOG_QUERY: return "WATCHDOG_QUERY";
    default: return "TYPE";
  }
}

// 1 for the types the panel echoes back with the same type.
inline int FrontMsg_IsEchoed(uint8_t type) {
  return type == FRONT_MSG_RESET || type == FRONT_SYSOK || type == FRONT_MSG_BEEP ||
         type == FRONT_MSG_ALARMOUT || type == FRONT_MSG_WATCHDOG || type == FRONT_MSG_LIGHT;
}
