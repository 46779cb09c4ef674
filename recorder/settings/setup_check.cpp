// Range table of the configuration sections and its one walker: the repair
// of loaded sections and the judgement of a file that has no checksum.
// Entered by start-up when sections are loaded. Values the system gives a
// meaning on purpose stay accepted: pre-alarm level 0 and 6 (no pre-alarm
// recording), frame-rate level 1, hold-time index 0 (Cover), the
// all-channels entry.
#include "recorder/settings/setup_check.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common/dvrsetup.h"
#include "common/user_access.h"
#include "platform/language.h"
#include "recorder/settings/setup_default.h"

namespace {
enum CheckKind {
  CHECK_RANGE,     // min <= value <= max
  CHECK_SET,       // value is one of set[0..set_len-1]
  CHECK_LANGUAGE,  // bit `value` is set in Language_Bit_Value
};

// Repetition of a field: `count` copies, `stride` bytes apart (records of an
// array, or elements of an array field).
struct Rep {
  uint16_t count = 1;
  uint16_t stride = 0;
};

struct CheckRow {
  const char *name;        // section.field, for the console line
  uint8_t section;         // SetupID
  uint16_t offset;         // first copy, from the section start
  uint8_t width;           // 1, 2 or 4 bytes, little-endian
  bool is_signed;
  Rep outer;               // records
  Rep inner;               // elements inside one record
  CheckKind kind;
  int32_t min, max;        // CHECK_RANGE
  std::array<int32_t, 4> set;  // CHECK_SET
  uint8_t set_len;
};

template <typename F>
constexpr CheckRow Range(const char *name, int section, size_t offset, int32_t min, int32_t max,
                         Rep outer = {}, Rep inner = {}) {
  static_assert(std::is_integral_v<F> && sizeof(F) <= 4);
  return {name, (uint8_t)section, (uint16_t)offset, (uint8_t)sizeof(F), std::is_signed_v<F>,
          outer, inner, CHECK_RANGE, min, max, {}, 0};
}

template <typename F>
constexpr CheckRow OneOf(const char *name, int section, size_t offset, std::array<int32_t, 4> set,
                         uint8_t set_len, Rep outer = {}, Rep inner = {}) {
  static_assert(std::is_integral_v<F> && sizeof(F) <= 4);
  return {name, (uint8_t)section, (uint16_t)offset, (uint8_t)sizeof(F), std::is_signed_v<F>,
          outer, inner, CHECK_SET, 0, 0, set, set_len};
}

template <typename F>
constexpr CheckRow LanguageBit(const char *name, int section, size_t offset) {
  return {name, (uint8_t)section, (uint16_t)offset, (uint8_t)sizeof(F), false,
          {}, {}, CHECK_LANGUAGE, 0, 0, {}, 0};
}

constexpr Rep kChannels(size_t stride) { return {SETUP_CHANNEL_ENTRIES, (uint16_t)stride}; }
constexpr Rep kScheduleCells{SETUP_SCHEDULE_DAYS * SETUP_SCHEDULE_HOURS, 1};
constexpr int32_t kHoldIndexMax = 14;      // 15 hold times
constexpr int32_t kIntervalIndexMax = 14;  // 15 switch intervals

using RB = REC_BASIC;
using CS = CAMERA_SETUP;
using SA = SENSOR_ALARM;
using MA = MOTION_ALARM;
using EA = EVENT_ACTION;
using NS = NET_SETUP;
using SS = SYSTEM_SETUP;

constexpr CheckRow kCheckRows[] = {
    // Record
    Range<decltype(RB::Quality)>("Record.Quality", SETUP_ID_RECORD,
        offsetof(RECORD_SETUP, RecBasic) + offsetof(RB, Quality), 0, 4, kChannels(sizeof(RB))),
    Range<decltype(RB::FrameRate)>("Record.FrameRate", SETUP_ID_RECORD,
        offsetof(RECORD_SETUP, RecBasic) + offsetof(RB, FrameRate), 1, 5, kChannels(sizeof(RB))),
    Range<decltype(RB::PreFrameRate)>("Record.PreFrameRate", SETUP_ID_RECORD,
        offsetof(RECORD_SETUP, RecBasic) + offsetof(RB, PreFrameRate), 0, 6, kChannels(sizeof(RB))),
    OneOf<uint8_t>("Record.Schedule", SETUP_ID_RECORD,
        offsetof(RECORD_SETUP, RecBasic) + offsetof(RB, Schedule),
        {SCHEDULE_NONE, SCHEDULE_CONTINUOUS, SCHEDULE_ALARM_ONLY, SCHEDULE_PRE_ALARM}, 4,
        kChannels(sizeof(RB)), kScheduleCells),
    Range<decltype(RB::Resolution)>("Record.Resolution", SETUP_ID_RECORD,
        offsetof(RECORD_SETUP, RecBasic) + offsetof(RB, Resolution), 0, 2, kChannels(sizeof(RB))),
    Range<decltype(RB::AudioChannel)>("Record.AudioChannel", SETUP_ID_RECORD,
        offsetof(RECORD_SETUP, RecBasic) + offsetof(RB, AudioChannel), 0, 4, kChannels(sizeof(RB))),
    // Camera
    Range<decltype(CS::PTZProtocol)>("Camera.PTZProtocol", SETUP_ID_CAMERA,
        offsetof(CS, PTZProtocol), 0, 11, kChannels(sizeof(CS))),
    OneOf<decltype(CS::BaudRate)>("Camera.BaudRate", SETUP_ID_CAMERA, offsetof(CS, BaudRate),
        {1200, 2400, 4800, 9600}, 4, kChannels(sizeof(CS))),
    Range<decltype(CS::PTZAddress)>("Camera.PTZAddress", SETUP_ID_CAMERA,
        offsetof(CS, PTZAddress), 0, 255, kChannels(sizeof(CS))),
    Range<decltype(CS::Hue)>("Camera.Hue", SETUP_ID_CAMERA, offsetof(CS, Hue), -128, 127,
        kChannels(sizeof(CS))),
    Range<decltype(CS::Saturation)>("Camera.Saturation", SETUP_ID_CAMERA,
        offsetof(CS, Saturation), 0, 255, kChannels(sizeof(CS))),
    Range<decltype(CS::Contrast)>("Camera.Contrast", SETUP_ID_CAMERA, offsetof(CS, Contrast), 0,
        255, kChannels(sizeof(CS))),
    Range<decltype(CS::Brightness)>("Camera.Brightness", SETUP_ID_CAMERA,
        offsetof(CS, Brightness), -128, 127, kChannels(sizeof(CS))),
    // Event
    Range<decltype(SA::ContinueTime)>("Event.SensorAlarm.ContinueTime", SETUP_ID_EVENT,
        offsetof(EVENT_SETUP, SensorAlarm) + offsetof(SA, ContinueTime), 0, kHoldIndexMax,
        kChannels(sizeof(SA))),
    Range<decltype(MA::ContinueTime)>("Event.MotionAlarm.ContinueTime", SETUP_ID_EVENT,
        offsetof(EVENT_SETUP, MotionAlarm) + offsetof(MA, ContinueTime), 0, kHoldIndexMax,
        kChannels(sizeof(MA))),
    Range<decltype(MA::Sensitivity)>("Event.MotionAlarm.Sensitivity", SETUP_ID_EVENT,
        offsetof(EVENT_SETUP, MotionAlarm) + offsetof(MA, Sensitivity), 0, 9,
        kChannels(sizeof(MA))),
    // Harddisk, VideoLoss, Cover and PasswordError lie one after the other.
    Range<decltype(EA::ContinueTime)>("Event.Action.ContinueTime", SETUP_ID_EVENT,
        offsetof(EVENT_SETUP, Harddisk) + offsetof(EA, ContinueTime), 0, kHoldIndexMax,
        Rep{4, sizeof(EA)}),
    // Display
    Range<decltype(DISPLAY_SETUP::MainInterval)>("Display.MainInterval", SETUP_ID_DISPLAY,
        offsetof(DISPLAY_SETUP, MainInterval), 0, kIntervalIndexMax),
    Range<decltype(DISPLAY_SETUP::SpotInterval)>("Display.SpotInterval", SETUP_ID_DISPLAY,
        offsetof(DISPLAY_SETUP, SpotInterval), 0, kIntervalIndexMax),
    Range<decltype(DISPLAY_SETUP::VGAMode)>("Display.VGAMode", SETUP_ID_DISPLAY,
        offsetof(DISPLAY_SETUP, VGAMode), 7, 9),
    // Net
    OneOf<uint8_t>("Net.EncResolution", SETUP_ID_NET, offsetof(NS, EncResolution), {1, 3}, 2,
        kChannels(1)),
    Range<uint32_t>("Net.NetEncQuality", SETUP_ID_NET, offsetof(NS, NetEncQuality), 0, 4,
        kChannels(4)),
    Range<uint32_t>("Net.NetEncRate", SETUP_ID_NET, offsetof(NS, NetEncRate), 1, 5, kChannels(4)),
    Range<decltype(NS::DdnsType)>("Net.DdnsType", SETUP_ID_NET, offsetof(NS, DdnsType), 0, 2),
    // System
    Range<decltype(SS::DateFormat)>("System.DateFormat", SETUP_ID_SYSTEM,
        offsetof(SS, DateFormat), 0, 2),
    LanguageBit<decltype(SS::Language)>("System.Language", SETUP_ID_SYSTEM,
        offsetof(SS, Language)),
    Range<decltype(SS::AutoLock)>("System.AutoLock", SETUP_ID_SYSTEM, offsetof(SS, AutoLock), 0, 5),
    Range<decltype(SS::TimeZone)>("System.TimeZone", SETUP_ID_SYSTEM, offsetof(SS, TimeZone), 0,
        TIMEZONE_COUNT - 1),
    Range<decltype(SS::VideoStandard)>("System.VideoStandard", SETUP_ID_SYSTEM,
        offsetof(SS, VideoStandard), 0, 1),
};
static_assert(sizeof(NS::NetEncQuality[0]) == 4 && sizeof(NS::EncResolution[0]) == 1);

// Every copy of every row lies inside its section.
constexpr bool RowsInside() {
  for (const CheckRow &r : kCheckRows) {
    size_t last = r.offset + (size_t)(r.outer.count - 1) * r.outer.stride +
                  (size_t)(r.inner.count - 1) * r.inner.stride + r.width;
    if (last > kSetupSection[r.section].size) return false;
  }
  return true;
}
static_assert(RowsInside());

int64_t ReadField(const uint8_t *p, uint8_t width, bool is_signed) {
  uint32_t u = 0;
  std::memcpy(&u, p, width);  // little-endian host
  if (!is_signed) return u;
  if (width == 1) return (int8_t)u;
  if (width == 2) return (int16_t)u;
  return (int32_t)u;
}

bool Accepts(const CheckRow &r, int64_t v) {
  switch (r.kind) {
    case CHECK_RANGE: return v >= r.min && v <= r.max;
    case CHECK_SET:
      for (int i = 0; i < r.set_len; i++) {
        if (v == r.set[i]) return true;
      }
      return false;
    case CHECK_LANGUAGE: return v >= 0 && v < 32 && ((Language_Bit_Value >> v) & 1u) != 0;
  }
  return false;
}

// Calls bad(row, copy number, offset, value) for every copy of every row of
// section id whose value the row does not accept; language rows only with
// languages set. Result the number of such copies.
template <typename Bad>
int WalkRows(int id, const uint8_t *section, bool languages, Bad bad) {
  int n = 0;
  for (const CheckRow &r : kCheckRows) {
    if (r.section != id || (r.kind == CHECK_LANGUAGE && !languages)) continue;
    for (int o = 0; o < r.outer.count; o++) {
      for (int i = 0; i < r.inner.count; i++) {
        size_t off = r.offset + (size_t)o * r.outer.stride + (size_t)i * r.inner.stride;
        int64_t v = ReadField(section + off, r.width, r.is_signed);
        if (Accepts(r, v)) continue;
        n++;
        bad(r, o * r.inner.count + i, off, v);
      }
    }
  }
  return n;
}

// Users a file must have to be one: flags 0 or 1, and someone who can log in.
const char *UsersFault(const USER_RECORD *users) {
  for (int i = 0; i < SETUP_USER_COUNT; i++)
    if (users[i].ValidUser > 1) return "User.ValidUser";
  return User_AnyCanLogIn(users) ? nullptr : "User: no enabled user with a name and a password";
}
}  // namespace

int Setup_ValidateSection(int id, uint8_t *section) {
  if (id < 0 || id >= SETUP_SECTION_COUNT || !section) return -1;
  uint8_t factory[SETUP_SECTION_MAX];
  bool built = false;
  int reset = 0;
  WalkRows(id, section, true, [&](const CheckRow &r, int index, size_t off, int64_t v) {
    if (!built) built = Setup_BuildFactoryImage(id, factory, sizeof factory);
    if (!built || std::memcmp(section + off, factory + off, r.width) == 0) return;
    std::memcpy(section + off, factory + off, r.width);
    int64_t f = ReadField(section + off, r.width, r.is_signed);
    std::printf("Setup_ValidateSection(), %s[%d] = %lld out of range, factory value %lld used\n", r.name, index,
                (long long)v, (long long)f);
    reset++;
  });
  if (built) explicit_bzero(factory, sizeof factory);
  return reset;
}

int Setup_SectionFault(int id, const uint8_t *image, size_t len, const char **what) {
  const char *name = nullptr;
  int fault = SECTION_OK;
  if (id < 0 || id >= SETUP_SECTION_COUNT || !image || len != kSetupSection[id].size) {
    fault = SECTION_FAULT_SIZE;
    name = "size";
  } else if (WalkRows(id, image, false, [&](const CheckRow &r, int, size_t, int64_t) {
               if (!name) name = r.name;
             }) > 0) {
    fault = SECTION_FAULT_RANGE;
  } else if (id == SETUP_ID_SYSTEM) {
    SYSTEM_SETUP s;
    std::memcpy(&s, image, sizeof s);
    // Another software's word is still a software's (the start-up decides
    // on it); a cleared one is no file at all.
    if (s.MAGICNUM == 0) {
      fault = SECTION_FAULT_MAGIC;
      name = "System.MAGICNUM";
    }
  } else if (id == SETUP_ID_USER) {
    USER_RECORD users[SETUP_USER_COUNT];
    std::memcpy(users, image, sizeof users);
    name = UsersFault(users);
    explicit_bzero(users, sizeof users);
    if (name) fault = SECTION_FAULT_USERS;
  }
  if (what) *what = name ? name : "";
  return fault;
}
