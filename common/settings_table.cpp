// The settings table (see settings_table.h): the choices of the option
// fields, one row per field of every section, and the walkers that check,
// copy, convert and fill section images by the rows. A value is read and
// written only through a row's own place and width, always inside its
// section (pinned by a compile-time check of every row).
#include "common/settings_table.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "platform/language/text_ids.h"
#include "platform/language/text_lists.h"
#include "common/setting_check.h"
#include "common/user_access.h"
#include "platform/timezone.h"

namespace {

// ---- Choices ------------------------------------------------------------------------------

constexpr SettingChoice kNoYesChoices[] = {{.value = 0, .text = kTextNo}, {.value = 1, .text = kTextYes}};
// Holds the same two values as the no/yes list and differs in its texts alone, so a row can use
// either list without a change to what is stored.
constexpr SettingChoice kOffOnChoices[] = {{.value = 0, .text = kTextDisabled}, {.value = 1, .text = kTextEnabled}};

// Picture quality: 4 the highest bit rate; lists show the highest first.
constexpr SettingChoice kQualityChoices[] = {{.value = 0, .text = kTextQualityLowest},
                                             {.value = 1, .text = kTextQualityLow},
                                             {.value = 2, .text = kTextQualityMedium},
                                             {.value = 3, .text = kTextQualityHigh},
                                             {.value = 4, .text = kTextQualityHighest}};

// Frame-rate levels in pictures a second under PAL and NTSC.
constexpr SettingChoice kRateChoices[] = {{.value = 2, .number = 2},
                                          {.value = 3, .number = 6},
                                          {.value = 4, .number = 12, .number_ntsc = 15},
                                          {.value = 5, .number = 25, .number_ntsc = 30}};
// Pre-event recording: the two lowest levels.
// Network streams: levels 2-4.

constexpr SettingChoice kResolutionChoices[] = {
    {.value = 0, .label = "D1"}, {.value = 1, .label = "CIF"}, {.value = 2, .label = "HD1"}};
// The values are 1 and 3, so a place in this list is not the stored value: QCIF stands at place 1
// but is stored as 3. The same numbers index the resolution rows of kRecordCost, where 3 is QCIF
// too.
constexpr SettingChoice kNetResolutionChoices[] = {{.value = 1, .label = "CIF"}, {.value = 3, .label = "QCIF"}};

// Value n shows text kTextPopupChannel1 + n - 1, which needs the channel texts to have consecutive
// ids. Value 0 stands apart with a text of its own.
constexpr SettingChoice kAudioChoices[] = {{.value = 0, .text = kTextNoChannel},
                                           {.value = 1, .text = kTextPopupChannel1},
                                           {.value = 2, .text = kTextPopupChannel1 + 1},
                                           {.value = 3, .text = kTextPopupChannel1 + 2},
                                           {.value = 4, .text = kTextPopupChannel1 + 3}};

// These entries set no text, label or number. The list serves to tell a schedule code from any
// other byte through Settings_ChoiceOf.
constexpr SettingChoice kScheduleChoices[] = {{.value = SCHEDULE_NONE},
                                              {.value = SCHEDULE_CONTINUOUS},
                                              {.value = SCHEDULE_ALARM_ONLY},
                                              {.value = SCHEDULE_PRE_ALARM}};

// Each value equals its place in the list. The value is what the Camera section stores, so a new
// protocol belongs at the end: moving an entry together with its number would change the meaning
// of stored sections.
constexpr SettingChoice kProtocolChoices[] = {
    {.value = 0, .label = "PTZ-NULL"},           {.value = 1, .label = "LG LPT-A100L"},
    {.value = 2, .label = "DRX-502A(Dome)"},     {.value = 3, .label = "PELCO-D"},
    {.value = 4, .label = "NK-97CHE"},           {.value = 5, .label = "SamSung SCC-641"},
    {.value = 6, .label = "PELCO-P"},            {.value = 7, .label = "SJ2819RX"},
    {.value = 8, .label = "Samsung MRX-1000"},   {.value = 9, .label = "Techwin SPD1600/2500"},
    {.value = 10, .label = "WonWoo Eng:SB0-201P1"}, {.value = 11, .label = "Panasonic WV-CS850"}};
// Stored values are the rates themselves, not indexes. The BaudRate row is flagged
// SETTING_NET_INDEX, so the network form carries the place instead: 2400 travels as 1. Reordering
// this list would change the network form though the stored form stays the same.
constexpr SettingChoice kBaudChoices[] = {{.value = 1200, .label = "1200"},
                                          {.value = 2400, .label = "2400"},
                                          {.value = 4800, .label = "4800"},
                                          {.value = 9600, .label = "9600"}};

// Hold times of the alarm outputs and the buzzer, in seconds.
constexpr SettingChoice kHoldChoices[] = {
    {.value = 0, .number = 5},    {.value = 1, .number = 10},   {.value = 2, .number = 15},
    {.value = 3, .number = 20},   {.value = 4, .number = 30},   {.value = 5, .number = 40},
    {.value = 6, .number = 50},   {.value = 7, .number = 60},   {.value = 8, .number = 90},
    {.value = 9, .number = 120},  {.value = 10, .number = 180}, {.value = 11, .number = 240},
    {.value = 12, .number = 300}, {.value = 13, .number = 450}, {.value = 14, .number = 600}};

// The row that uses this list is flagged SETTING_NET_INVERTED: a stored 1 travels as 0 in the
// network form and the other way round.
constexpr SettingChoice kSensorTypeChoices[] = {{.value = 0, .text = kTextSensorNormallyOpen},
                                                {.value = 1, .text = kTextSensorNormallyOpen + 1}};

// Ten levels on ten consecutive text ids from kTextSensitivity0; a text inserted among them would
// shift the words of the levels after it.
constexpr SettingChoice kSensitivityChoices[] = {
    {.value = 0, .text = kTextSensitivity0},     {.value = 1, .text = kTextSensitivity0 + 1},
    {.value = 2, .text = kTextSensitivity0 + 2}, {.value = 3, .text = kTextSensitivity0 + 3},
    {.value = 4, .text = kTextSensitivity0 + 4}, {.value = 5, .text = kTextSensitivity0 + 5},
    {.value = 6, .text = kTextSensitivity0 + 6}, {.value = 7, .text = kTextSensitivity0 + 7},
    {.value = 8, .text = kTextSensitivity0 + 8}, {.value = 9, .text = kTextSensitivity0 + 9}};

// A channel to show or to turn to, or none.
constexpr SettingChoice kChannelChoices[] = {
    {.value = 0, .text = kTextNoChannel},           {.value = 1, .text = kTextPopupChannel1},
    {.value = 2, .text = kTextPopupChannel1 + 1},   {.value = 3, .text = kTextPopupChannel1 + 2},
    {.value = 4, .text = kTextPopupChannel1 + 3},   {.value = 5, .text = kTextPopupChannel1 + 4},
    {.value = 6, .text = kTextPopupChannel1 + 5},   {.value = 7, .text = kTextPopupChannel1 + 6},
    {.value = 8, .text = kTextPopupChannel1 + 7},   {.value = 9, .text = kTextPopupChannel1 + 8},
    {.value = 10, .text = kTextPopupChannel1 + 9},  {.value = 11, .text = kTextPopupChannel1 + 10},
    {.value = 12, .text = kTextPopupChannel1 + 11}, {.value = 13, .text = kTextPopupChannel1 + 12},
    {.value = 14, .text = kTextPopupChannel1 + 13}, {.value = 15, .text = kTextPopupChannel1 + 14},
    {.value = 16, .text = kTextPopupChannel1 + 15}};

// Sequence switching intervals in seconds (main and spot output).
constexpr SettingChoice kIntervalChoices[] = {
    {.value = 0, .number = 1},   {.value = 1, .number = 2},   {.value = 2, .number = 3},
    {.value = 3, .number = 4},   {.value = 4, .number = 5},   {.value = 5, .number = 6},
    {.value = 6, .number = 8},   {.value = 7, .number = 10},  {.value = 8, .number = 15},
    {.value = 9, .number = 20},  {.value = 10, .number = 30}, {.value = 11, .number = 40},
    {.value = 12, .number = 50}, {.value = 13, .number = 60}, {.value = 14, .number = 90}};

// The stored values begin at 7, so they cannot be used as places. The factory value 8 is 1024x768,
// at place 1.
constexpr SettingChoice kVgaChoices[] = {
    {.value = 7, .label = "800x600"}, {.value = 8, .label = "1024x768"}, {.value = 9, .label = "1280x1024"}};

// Code that reads the DHCP field treats 0 as static and any other value as addresses from the
// server, see Settings_StaticAddressFaults and Settings_NetRestarts.
constexpr SettingChoice kAddressingChoices[] = {{.value = 0, .text = kTextStaticIp}, {.value = 1, .text = kTextDhcp}};

// The DDNS providers as the recorder's client is set up for them.
constexpr SettingChoice kDdnsChoices[] = {{.value = 0, .text = kTextDdns3322}, {.value = 1, .text = kTextDdnsDyndns}};

constexpr SettingChoice kDaylightChoices[] = {{.value = 0, .text = kTextDisabled},
                                              {.value = 1, .text = kTextDstEurope},
                                              {.value = 2, .text = kTextDstUsa},
                                              {.value = 3, .text = kTextDstAustralia}};

constexpr SettingChoice kDateFormatChoices[] = {
    {.value = 0, .text = kTextDateYmd}, {.value = 1, .text = kTextDateDmy}, {.value = 2, .text = kTextDateMdy}};

// Languages, each named in itself.
constexpr SettingChoice kLanguageChoices[] = {
    {.value = 0, .text = kTextLanguageName, .flags = CHOICE_OWN_LANGUAGE},
    {.value = 1, .text = kTextLanguageName, .flags = CHOICE_OWN_LANGUAGE}};

// Auto lock after minutes of no key in live view.
constexpr SettingChoice kAutoLockChoices[] = {{.value = 0, .text = kTextDisabled}, {.value = 1, .number = 1},
                                              {.value = 2, .number = 3},           {.value = 3, .number = 5},
                                              {.value = 4, .number = 10},          {.value = 5, .number = 30}};
// The auto lock list counts in minutes, while Settings_AutoLockSeconds answers in seconds.
constexpr int32_t kSecondsPerMinute = 60;

// The order 0 for NTSC and 1 for PAL is relied on elsewhere: kRecordCost has its first index in
// this order, and Settings_ChoiceNumber takes standard 0 as NTSC.
constexpr SettingChoice kStandardChoices[] = {{.value = 0, .text = kTextNtsc}, {.value = 1, .text = kTextPal}};

// Time zones by index, west to east, as TIMEZONE holds them.
constexpr SettingChoice kZoneChoices[] = {
    {.value = 0, .label = "GMT-12:00"},  {.value = 1, .label = "GMT-11:00"},  {.value = 2, .label = "GMT-10:00"},
    {.value = 3, .label = "GMT-09:00"},  {.value = 4, .label = "GMT-08:00"},  {.value = 5, .label = "GMT-07:00"},
    {.value = 6, .label = "GMT-06:00"},  {.value = 7, .label = "GMT-05:00"},  {.value = 8, .label = "GMT-04:00"},
    {.value = 9, .label = "GMT-03:30"},  {.value = 10, .label = "GMT-03:00"}, {.value = 11, .label = "GMT-02:00"},
    {.value = 12, .label = "GMT-01:00"}, {.value = 13, .label = "GMT+00:00"}, {.value = 14, .label = "GMT+01:00"},
    {.value = 15, .label = "GMT+02:00"}, {.value = 16, .label = "GMT+03:00"}, {.value = 17, .label = "GMT+03:30"},
    {.value = 18, .label = "GMT+04:00"}, {.value = 19, .label = "GMT+04:30"}, {.value = 20, .label = "GMT+05:00"},
    {.value = 21, .label = "GMT+05:30"}, {.value = 22, .label = "GMT+05:45"}, {.value = 23, .label = "GMT+06:00"},
    {.value = 24, .label = "GMT+06:30"}, {.value = 25, .label = "GMT+07:00"}, {.value = 26, .label = "GMT+08:00"},
    {.value = 27, .label = "GMT+09:00"}, {.value = 28, .label = "GMT+09:30"}, {.value = 29, .label = "GMT+10:00"},
    {.value = 30, .label = "GMT+11:00"}, {.value = 31, .label = "GMT+12:00"}, {.value = 32, .label = "GMT+13:00"}};
// kSettingTimeZones takes TIMEZONE_COUNT as its length. With a shorter list the walkers would read
// past its end, and with a longer one the last zones could not be chosen. The check covers the
// number of zones, not their order.
static_assert(std::size(kZoneChoices) == TIMEZONE_COUNT);

}  // namespace

// The choices of the option fields.
constexpr SettingOptions kSettingNoYes{"no/yes", kNoYesChoices, 2};
// The counts in these lists are written by hand. An entry added to a choice array is neither
// listed nor accepted until the count here is raised, and a count above the array's length would
// read past it.
constexpr SettingOptions kSettingOffOn{"off/on", kOffOnChoices, 2};
// The choices are stored ascending, and the descending flag makes Settings_ListChoice count from
// the end: place 0 is value 4 and place 4 is value 0. The -1 stands where other lists name a unit
// text.
constexpr SettingOptions kSettingQualities{"quality", kQualityChoices, 5, -1, OPTIONS_DESCENDING};
// The three frame-rate lists share one array and differ in how many entries they take from its
// start. Inserting a level in the array therefore changes all three.
constexpr SettingOptions kSettingRecordRates{"frame rate", kRateChoices, 4, kTextFpsUnit};
// Takes the first two entries, levels 2 and 3, which are 2 and 6 pictures a second.
constexpr SettingOptions kSettingPreRates{"pre-event frame rate", kRateChoices, 2, kTextFpsUnit};
// Takes the first three entries, so level 5 is not offered for network streams, though the
// NetEncRate row's range of 1 to 5 still accepts it when stored.
constexpr SettingOptions kSettingNetRates{"network frame rate", kRateChoices, 3, kTextFpsUnit};
// The index must stay one below the count of kSettingNetRates. It gives level 4 here, which
// Settings_NetRateTop returns when no cap applies.
constexpr int32_t kNetRateChoicesTop = kRateChoices[2].value;  // the last of the network levels
constexpr SettingOptions kSettingResolutions{"resolution", kResolutionChoices, 3};
constexpr SettingOptions kSettingNetResolutions{"network resolution", kNetResolutionChoices, 2};
constexpr SettingOptions kSettingAudioInputs{"audio input", kAudioChoices, 5};
constexpr SettingOptions kSettingScheduleCodes{"schedule code", kScheduleChoices, 4};
constexpr SettingOptions kSettingProtocols{"PTZ protocol", kProtocolChoices, 12};
constexpr SettingOptions kSettingBaudRates{"baud rate", kBaudChoices, 4};
constexpr SettingOptions kSettingHoldTimes{"hold time", kHoldChoices, 15, kTextSecondsUnit};
constexpr SettingOptions kSettingSensorTypes{"sensor type", kSensorTypeChoices, 2};
constexpr SettingOptions kSettingSensitivities{"sensitivity", kSensitivityChoices, 10};
constexpr SettingOptions kSettingChannels{"channel", kChannelChoices, 17};
constexpr SettingOptions kSettingIntervals{"switching interval", kIntervalChoices, 15, kTextSecondsUnit};
constexpr SettingOptions kSettingVgaModes{"VGA resolution", kVgaChoices, 3};
constexpr SettingOptions kSettingAddressing{"addressing", kAddressingChoices, 2};
constexpr SettingOptions kSettingDdnsProviders{"DDNS provider", kDdnsChoices, 2};
constexpr SettingOptions kSettingDaylight{"daylight saving", kDaylightChoices, 4};
constexpr SettingOptions kSettingDateFormats{"date format", kDateFormatChoices, 3};
constexpr SettingOptions kSettingLanguages{"language", kLanguageChoices, 2};
// The values are indexes and the numbers are minutes; value 0 has a text and no number, and means
// no lock.
constexpr SettingOptions kSettingAutoLock{"auto lock", kAutoLockChoices, 6, kTextMinutesUnit};
constexpr SettingOptions kSettingStandards{"video standard", kStandardChoices, 2};
constexpr SettingOptions kSettingTimeZones{"time zone", kZoneChoices, TIMEZONE_COUNT};

namespace {

// ---- Rows ------------------------------------------------------------------------------

template <typename F>
constexpr SettingRow Field(int section, const char *record, SettingRep records, const char *name, size_t offset,
                           SettingKind kind) {
  // Settings_Read and Settings_Write move at most four bytes, so a wider field would lose its
  // upper part. Text fields go through Text instead.
  static_assert(std::is_integral_v<F> && sizeof(F) <= 4);
  // The signed flag comes from the field's own type, so it cannot disagree with the struct: bytes
  // FF FF of an int16_t read as -1, those of a uint16_t as 65535. Offset and width are held in 16
  // bits, which bounds where in a section a field may lie.
  return SettingRow{.record = record,
                    .name = name,
                    .section = (uint8_t)section,
                    .offset = (uint16_t)offset,
                    .width = (uint16_t)sizeof(F),
                    .kind = kind,
                    .flags = (uint8_t)(std::is_signed_v<F> ? SETTING_SIGNED : 0),
                    .records = records};
}
// Builds a row for a character field, where width is the size of the whole field and not of one
// character. A Range put around it limits the length in characters, as PTZName does with
// SETTING_TITLE_MAX.
constexpr SettingRow Text(int section, const char *record, SettingRep records, const char *name, size_t offset,
                          size_t width, SettingKind kind, uint8_t rule) {
  return SettingRow{.record = record, .name = name, .section = (uint8_t)section, .offset = (uint16_t)offset,
                    .width = (uint16_t)width, .kind = kind, .records = records, .text_rule = rule};
}

// Both ends are included. What the bounds mean depends on the kind: for a number they are the
// accepted values, for an option they replace the test against its list, and for a text hi is the
// longest length. A row with hi below lo counts as having no range.
constexpr SettingRow Range(SettingRow r, int32_t lo, int32_t hi) {
  r.min = lo;
  r.max = hi;
  return r;
}
constexpr SettingRow Options(SettingRow r, const SettingOptions *o) {
  // A language row keeps its kind, because Settings_Accepts judges it by the board's language mask
  // and not by membership in the list. Any other row becomes an option here.
  if (r.kind != SETTING_LANGUAGE) r.kind = SETTING_OPTION;
  r.options = o;
  return r;
}
constexpr SettingRow Factory(SettingRow r, int32_t v) {
  // The flag, not the value, marks that a row has a factory value, so 0 could be one as well.
  // Settings_PutFactory passes over rows without the flag and leaves their bytes as the image had
  // them.
  r.flags |= SETTING_FACTORY;
  r.factory = v;
  return r;
}
// A row can belong to two saves, for instance one page's main save and a narrower save of one
// column. SAVE_NONE as the second id adds nothing, since Settings_RowSavedBy refuses that id
// before it compares.
constexpr SettingRow Saved(SettingRow r, int id, int also = SAVE_NONE) {
  r.save_id = (uint8_t)id;
  r.save_also = (uint8_t)also;
  return r;
}
// The flags are added to those already set, so the signed flag from Field and the factory flag
// survive whichever way the builders are nested.
constexpr SettingRow Flags(SettingRow r, uint8_t f) {
  r.flags |= f;
  return r;
}
// Describes count copies that start stride bytes apart, each holding run values side by side. A
// run is compared and copied as one unit: Schedule has one element a day with a run of its hours,
// so a change to one hour takes the whole day along.
constexpr SettingRow Elements(SettingRow r, int count, int stride, int run = 1) {
  r.elements = {(uint16_t)count, (uint16_t)stride};
  r.run = (uint8_t)run;
  return r;
}
// Replaces the plain "out of range" that Settings_Check gives for a refused value of this row.
// Text rows take their reason from TextFault instead.
constexpr SettingRow Why(SettingRow r, const char *why) {
  r.why = why;
  return r;
}

// SETUP_CHANNEL_ENTRIES is one more than the highest channel count the budget code works with: the
// extra place leaves room for the all-channels entry that Settings_RecordRateLimit reads.
constexpr SettingRep kChannelRecords(size_t stride) { return {SETUP_CHANNEL_ENTRIES, (uint16_t)stride}; }

// Record section.
constexpr size_t kRecBasic = offsetof(RECORD_SETUP, RecBasic);
// The offset given is one inside REC_BASIC; the place of the record array in the section is added
// here. Passing an offset taken from RECORD_SETUP would count that place twice.
template <typename F>
constexpr SettingRow Rec(const char *name, size_t offset) {
  return Field<F>(SETUP_ID_RECORD, "RecBasic", kChannelRecords(sizeof(REC_BASIC)), name, kRecBasic + offset,
                  SETTING_NUMBER);
}
// Camera section.
template <typename F>
constexpr SettingRow Cam(const char *name, size_t offset) {
  // No base is added, because the Camera section is an array of CAMERA_SETUP from its first byte.
  return Field<F>(SETUP_ID_CAMERA, "Camera", kChannelRecords(sizeof(CAMERA_SETUP)), name, offset, SETTING_NUMBER);
}
// Event section: alarm inputs, motion channels, the four event actions.
template <typename F>
constexpr SettingRow Sensor(const char *name, size_t offset) {
  // The place of the SensorAlarm array is added here, so callers pass offsets inside SENSOR_ALARM.
  return Field<F>(SETUP_ID_EVENT, "SensorAlarm", kChannelRecords(sizeof(SENSOR_ALARM)), name,
                  offsetof(EVENT_SETUP, SensorAlarm) + offset, SETTING_NUMBER);
}
template <typename F>
constexpr SettingRow Motion(const char *name, size_t offset) {
  return Field<F>(SETUP_ID_EVENT, "MotionAlarm", kChannelRecords(sizeof(MOTION_ALARM)), name,
                  offsetof(EVENT_SETUP, MotionAlarm) + offset, SETTING_NUMBER);
}
template <typename F>
constexpr SettingRow Action(const char *name, size_t action, size_t offset) {
  // The four actions share one struct at different places of the section, given by the action
  // argument. They have no record name, so their row names carry the prefix themselves, as in
  // "Harddisk.Beep"; without it the four would share names.
  return Field<F>(SETUP_ID_EVENT, nullptr, {}, name, action + offset, SETTING_NUMBER);
}
template <typename F>
constexpr SettingRow Disp(const char *name, size_t offset) {
  return Field<F>(SETUP_ID_DISPLAY, nullptr, {}, name, offset, SETTING_NUMBER);
}
template <typename F>
constexpr SettingRow Net(const char *name, size_t offset, SettingKind kind = SETTING_NUMBER) {
  // Addresses pass SETTING_ADDRESS as kind. Such a row is not judged by Settings_Check, since an
  // address can only be judged together with its mask and gateway, in
  // Settings_StaticAddressFaults.
  return Field<F>(SETUP_ID_NET, nullptr, {}, name, offset, kind);
}
template <typename F>
constexpr SettingRow Sys(const char *name, size_t offset) {
  return Field<F>(SETUP_ID_SYSTEM, nullptr, {}, name, offset, SETTING_NUMBER);
}
template <typename F>
constexpr SettingRow Usr(const char *name, size_t offset, SettingKind kind) {
  // One record for each user, with the offset taken inside USER_RECORD. The User section is an
  // array of these from its first byte.
  return Field<F>(SETUP_ID_USER, "User", {SETUP_USER_COUNT, sizeof(USER_RECORD)}, name, offset, kind);
}
constexpr SettingRow Right(const char *name, size_t offset) {
  return Saved(Options(Usr<uint8_t>(name, offset, SETTING_OPTION), &kSettingOffOn), SAVE_USER);
}
constexpr SettingRow WideRight(const char *name, size_t offset) {
  // A 32-bit right with a bit mask in it. SETTING_ALL_OR_NONE makes Settings_HeldValue widen any
  // bit set to all channels for the users after the first. As a mask the row has no refused value.
  return Saved(Flags(Usr<uint32_t>(name, offset, SETTING_MASK), SETTING_HEX | SETTING_ALL_OR_NONE), SAVE_USER);
}

// A hold time, output mask, buzzer and mail of one event action.
constexpr SettingRow ActionHold(const char *name, size_t action, int page, int32_t factory) {
  SettingRow r = Saved(Options(Action<uint32_t>(name, action, offsetof(EVENT_ACTION, ContinueTime)), &kSettingHoldTimes), page);
  // A factory of 0 leaves the row unflagged. Settings_PutFactory then does not write it, so the
  // cover alarm's hold time is index 0 only where the image already had zeros there.
  return factory ? Factory(r, factory) : r;
}
constexpr SettingRow ActionOut(const char *name, size_t action, int page, int outputs) {
  // The output mask is stored by its own save and also by the save of the whole page. Note the
  // order of the arguments: page comes before outputs, but outputs becomes the first save id.
  return Saved(Flags(Action<uint32_t>(name, action, offsetof(EVENT_ACTION, SensorOut)), SETTING_HEX), outputs, page);
}
constexpr SettingRow ActionFlag(const char *name, size_t action, size_t offset, int page) {
  return Saved(Options(Action<uint8_t>(name, action, offset), &kSettingOffOn), page);
}

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 8 | c << 16 | d << 24; }
constexpr int32_t kHoldFactory = 2;  // 15 s
// Given when BackupPort or SysPort leaves its own range, which is the media port's range moved up
// by its place in the block. Whether the three ports also fit each other is a separate test,
// PortBlock_Holds.
constexpr const char *kBlockWhy = "outside the port block of the media port";

using RB = REC_BASIC;
using CS = CAMERA_SETUP;
using SA = SENSOR_ALARM;
using MA = MOTION_ALARM;
using EA = EVENT_ACTION;
using DS = DISPLAY_SETUP;
using NS = NET_SETUP;
using SS = SYSTEM_SETUP;
using UR = USER_RECORD;
// Start of the two nested rights structs inside a user record; a right's offset is this plus its
// offset in the nested struct.
constexpr size_t kLocal = offsetof(UR, LocalAccess), kRemote = offsetof(UR, RemoteAccess);
constexpr size_t kDisk = offsetof(EVENT_SETUP, Harddisk), kLoss = offsetof(EVENT_SETUP, VideoLoss),
                 kCover = offsetof(EVENT_SETUP, Cover), kPassword = offsetof(EVENT_SETUP, PasswordError);

}  // namespace

// The walkers go through this table from the top, so its order is the order in which faults are
// reported and factory values written. It also settles name clashes: Settings_Find returns the
// first match, so the bare name "ContinueTime" in the Event section finds the alarm input's row,
// and the motion one needs "MotionAlarm.ContinueTime". Where a row has both options and a range,
// the range decides what is accepted and the list what is offered.
constexpr SettingRow kSettingRows[] = {
    // Record
    Factory(Saved(Options(Field<uint8_t>(SETUP_ID_RECORD, nullptr, {}, "Overwrite", offsetof(RECORD_SETUP, Overwrite),
                                         SETTING_NUMBER), &kSettingNoYes), SAVE_RECORD_OPTIONS), 1),
    Factory(Saved(Options(Field<uint8_t>(SETUP_ID_RECORD, nullptr, {}, "TimeStamp", offsetof(RECORD_SETUP, TimeStamp),
                                         SETTING_NUMBER), &kSettingNoYes), SAVE_RECORD_OPTIONS), 1),
    Factory(Saved(Options(Rec<uint32_t>("Quality", offsetof(RB, Quality)), &kSettingQualities), SAVE_RECORD_CHANNELS), 4),
    // Level 1 reads as 2.
    Factory(Saved(Range(Options(Rec<uint32_t>("FrameRate", offsetof(RB, FrameRate)), &kSettingRecordRates), 1, 5),
                  SAVE_RECORD_CHANNELS), 5),
    // Levels 0 and 6: no pre-event recording.
    Factory(Saved(Range(Options(Rec<uint32_t>("PreFrameRate", offsetof(RB, PreFrameRate)), &kSettingPreRates), 0, 6),
                  SAVE_RECORD_CHANNELS), 2),
    Why(Factory(Saved(Elements(Options(Rec<uint8_t>("Schedule", offsetof(RB, Schedule)), &kSettingScheduleCodes),
                               SETUP_SCHEDULE_DAYS, SETUP_SCHEDULE_HOURS, SETUP_SCHEDULE_HOURS),
                      SAVE_RECORD_SCHEDULE), SCHEDULE_CONTINUOUS), "not a schedule code"),
    Factory(Saved(Options(Rec<uint8_t>("Resolution", offsetof(RB, Resolution)), &kSettingResolutions), SAVE_RECORD_CHANNELS), 1),
    Saved(Options(Rec<uint8_t>("AudioChannel", offsetof(RB, AudioChannel)), &kSettingAudioInputs), SAVE_RECORD_CHANNELS),
    // Camera
    Saved(Range(Text(SETUP_ID_CAMERA, "Camera", kChannelRecords(sizeof(CS)), "PTZName", offsetof(CS, PTZName),
                     sizeof(CS::PTZName), SETTING_TEXT, TEXT_FREE), 0, SETTING_TITLE_MAX), SAVE_CAMERA),
    Factory(Saved(Options(Cam<uint32_t>("PTZProtocol", offsetof(CS, PTZProtocol)), &kSettingProtocols), SAVE_CAMERA), 3),
    Factory(Saved(Flags(Options(Cam<uint32_t>("BaudRate", offsetof(CS, BaudRate)), &kSettingBaudRates), SETTING_NET_INDEX),
                  SAVE_CAMERA), 2400),
    Saved(Range(Cam<uint32_t>("PTZAddress", offsetof(CS, PTZAddress)), 0, SETTING_PTZ_ADDRESS_MAX), SAVE_CAMERA),
    Saved(Range(Cam<int16_t>("Hue", offsetof(CS, Hue)), -128, 127), SAVE_CAMERA),
    Factory(Saved(Range(Cam<int16_t>("Saturation", offsetof(CS, Saturation)), 0, 255), SAVE_CAMERA), 128),
    Factory(Saved(Range(Cam<int16_t>("Contrast", offsetof(CS, Contrast)), 0, 255), SAVE_CAMERA), 128),
    Saved(Range(Cam<int16_t>("Brightness", offsetof(CS, Brightness)), -128, 127), SAVE_CAMERA),
    Factory(Saved(Range(Cam<uint8_t>("PanTiltSpeed", offsetof(CS, PanTiltSpeed)), 0, 255), SAVE_CAMERA), 2),
    Factory(Saved(Range(Cam<uint8_t>("ZoomFocusSpeed", offsetof(CS, ZoomFocusSpeed)), 0, 255), SAVE_CAMERA), 2),
    // Event: alarm inputs
    Saved(Text(SETUP_ID_EVENT, "SensorAlarm", kChannelRecords(sizeof(SA)), "SensorName",
               offsetof(EVENT_SETUP, SensorAlarm) + offsetof(SA, SensorName), sizeof(SA::SensorName), SETTING_TEXT,
               TEXT_FREE), SAVE_SENSOR_MAIN),
    Saved(Flags(Sensor<uint32_t>("SensorOut", offsetof(SA, SensorOut)), SETTING_HEX), SAVE_SENSOR_OUT, SAVE_SENSOR_MAIN),
    Saved(Flags(Sensor<uint32_t>("LinkRecord", offsetof(SA, LinkRecord)), SETTING_HEX), SAVE_SENSOR_RECORD,
          SAVE_SENSOR_MAIN),
    Factory(Saved(Options(Sensor<uint32_t>("ContinueTime", offsetof(SA, ContinueTime)), &kSettingHoldTimes), SAVE_SENSOR_MAIN),
            kHoldFactory),
    Factory(Saved(Flags(Options(Sensor<uint8_t>("SensorType", offsetof(SA, SensorType)), &kSettingSensorTypes),
                        SETTING_NET_INVERTED), SAVE_SENSOR_MAIN), 1),
    Saved(Options(Sensor<uint8_t>("PopupMain", offsetof(SA, PopupMain)), &kSettingChannels), SAVE_SENSOR_POPUP, SAVE_SENSOR_MAIN),
    Saved(Options(Sensor<uint8_t>("PopupSpot", offsetof(SA, PopupSpot)), &kSettingChannels), SAVE_SENSOR_POPUP, SAVE_SENSOR_MAIN),
    Saved(Options(Sensor<uint8_t>("LinkPTZ", offsetof(SA, LinkPTZ)), &kSettingChannels), SAVE_SENSOR_PTZ, SAVE_SENSOR_MAIN),
    Factory(Saved(Range(Sensor<uint8_t>("Prtset", offsetof(SA, Prtset)), 0, 255), SAVE_SENSOR_PTZ, SAVE_SENSOR_MAIN), 1),
    Factory(Saved(Range(Sensor<uint8_t>("Curset", offsetof(SA, Curset)), 0, 255), SAVE_SENSOR_PTZ, SAVE_SENSOR_MAIN), 1),
    Saved(Options(Sensor<uint8_t>("Beep", offsetof(SA, Beep)), &kSettingOffOn), SAVE_SENSOR_MAIN),
    Saved(Options(Sensor<uint8_t>("Email", offsetof(SA, Email)), &kSettingOffOn), SAVE_SENSOR_EMAIL, SAVE_SENSOR_MAIN),
    // Event: motion detection
    Factory(Saved(Flags(Elements(Motion<uint32_t>("Area", offsetof(MA, Area)), SETUP_MOTION_ROWS, sizeof(uint32_t)),
                        SETTING_HEX), SAVE_MOTION_MAIN), (int32_t)SETUP_MOTION_ROW_BITS),
    Saved(Flags(Motion<uint32_t>("LinkRecord", offsetof(MA, LinkRecord)), SETTING_HEX), SAVE_MOTION_RECORD,
          SAVE_MOTION_MAIN),
    Factory(Saved(Options(Motion<uint32_t>("ContinueTime", offsetof(MA, ContinueTime)), &kSettingHoldTimes), SAVE_MOTION_MAIN),
            kHoldFactory),
    Saved(Flags(Motion<uint32_t>("SensorOut", offsetof(MA, SensorOut)), SETTING_HEX), SAVE_MOTION_OUT, SAVE_MOTION_MAIN),
    Saved(Options(Motion<uint8_t>("Sensitivity", offsetof(MA, Sensitivity)), &kSettingSensitivities), SAVE_MOTION_MAIN),
    Saved(Options(Motion<uint8_t>("PopupMain", offsetof(MA, PopupMain)), &kSettingChannels), SAVE_MOTION_POPUP, SAVE_MOTION_MAIN),
    Saved(Options(Motion<uint8_t>("PopupSpot", offsetof(MA, PopupSpot)), &kSettingChannels), SAVE_MOTION_POPUP, SAVE_MOTION_MAIN),
    Saved(Options(Motion<uint8_t>("Beep", offsetof(MA, Beep)), &kSettingOffOn), SAVE_MOTION_MAIN),
    Saved(Options(Motion<uint8_t>("Email", offsetof(MA, Email)), &kSettingOffOn), SAVE_MOTION_EMAIL, SAVE_MOTION_MAIN),
    // Event: the four event actions (a cover alarm holds index 0 from the factory)
    ActionHold("Harddisk.ContinueTime", kDisk, SAVE_HARDDISK_PAGE, kHoldFactory),
    ActionOut("Harddisk.SensorOut", kDisk, SAVE_HARDDISK_PAGE, SAVE_HARDDISK_OUT),
    ActionFlag("Harddisk.Beep", kDisk, offsetof(EA, Beep), SAVE_HARDDISK_PAGE),
    ActionFlag("Harddisk.Email", kDisk, offsetof(EA, Email), SAVE_HARDDISK_PAGE),
    ActionHold("VideoLoss.ContinueTime", kLoss, SAVE_VIDEO_PAGE, kHoldFactory),
    ActionOut("VideoLoss.SensorOut", kLoss, SAVE_VIDEO_PAGE, SAVE_VIDEOLOSS_OUT),
    ActionFlag("VideoLoss.Beep", kLoss, offsetof(EA, Beep), SAVE_VIDEO_PAGE),
    ActionFlag("VideoLoss.Email", kLoss, offsetof(EA, Email), SAVE_VIDEO_PAGE),
    ActionHold("Cover.ContinueTime", kCover, SAVE_VIDEO_PAGE, 0),
    ActionOut("Cover.SensorOut", kCover, SAVE_VIDEO_PAGE, SAVE_COVER_OUT),
    ActionFlag("Cover.Beep", kCover, offsetof(EA, Beep), SAVE_VIDEO_PAGE),
    ActionFlag("Cover.Email", kCover, offsetof(EA, Email), SAVE_VIDEO_PAGE),
    ActionHold("PasswordError.ContinueTime", kPassword, SAVE_PASSWORD_PAGE, kHoldFactory),
    ActionOut("PasswordError.SensorOut", kPassword, SAVE_PASSWORD_PAGE, SAVE_PASSWORD_OUT),
    ActionFlag("PasswordError.Beep", kPassword, offsetof(EA, Beep), SAVE_PASSWORD_PAGE),
    ActionFlag("PasswordError.Email", kPassword, offsetof(EA, Email), SAVE_PASSWORD_PAGE),
    // Display
    Factory(Saved(Options(Disp<uint32_t>("MainInterval", offsetof(DS, MainInterval)), &kSettingIntervals), SAVE_DISPLAY), 3),
    Factory(Saved(Options(Disp<uint32_t>("SpotInterval", offsetof(DS, SpotInterval)), &kSettingIntervals), SAVE_DISPLAY), 1),
    Saved(Options(Disp<uint8_t>("IgnoreVideoLoss", offsetof(DS, IgnoreVideoLoss)), &kSettingNoYes), SAVE_DISPLAY),
    Factory(Saved(Options(Disp<uint8_t>("VGAMode", offsetof(DS, VGAMode)), &kSettingVgaModes), SAVE_DISPLAY), 8),
    // Net
    Factory(Saved(Net<uint32_t>("IpAddr", offsetof(NS, IpAddr), SETTING_ADDRESS), SAVE_NET_ADDRESS),
            (int32_t)Ip(192, 168, 0, 220)),
    Factory(Saved(Net<uint32_t>("NetMask", offsetof(NS, NetMask), SETTING_ADDRESS), SAVE_NET_ADDRESS),
            (int32_t)Ip(255, 255, 255, 0)),
    Factory(Saved(Net<uint32_t>("GateWay", offsetof(NS, GateWay), SETTING_ADDRESS), SAVE_NET_ADDRESS),
            (int32_t)Ip(192, 168, 0, 1)),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "MacAddrText", offsetof(NS, MacAddrText), sizeof(NS::MacAddrText),
               SETTING_TEXT, TEXT_MAC), SAVE_NET_ADDRESS),
    // A public time server; saved and shown only.
    Factory(Saved(Net<uint32_t>("NtpServer", offsetof(NS, NtpServer), SETTING_ADDRESS), SAVE_NET_ADDRESS),
            (int32_t)Ip(129, 6, 15, 28)),
    Factory(Saved(Range(Net<uint32_t>("WebPort", offsetof(NS, WebPort)), SETTING_PORT_SERVER_MIN, SETTING_PORT_MAX), SAVE_NET_ADDRESS), 8000),
    Factory(Saved(Range(Net<uint32_t>("ViewPort", offsetof(NS, ViewPort)), PORT_BLOCK_MEDIA_MIN, PORT_BLOCK_MEDIA_MAX),
                  SAVE_NET_ADDRESS), 40001),
    Why(Factory(Saved(Range(Net<uint32_t>("BackupPort", offsetof(NS, BackupPort)), PORT_BLOCK_MEDIA_MIN + PORT_BLOCK_BACKUP,
                            PORT_BLOCK_MEDIA_MAX + PORT_BLOCK_BACKUP), SAVE_NET_ADDRESS), 40002), kBlockWhy),
    Why(Factory(Saved(Range(Net<uint32_t>("SysPort", offsetof(NS, SysPort)), PORT_BLOCK_MEDIA_MIN + PORT_BLOCK_COMMAND,
                            SETTING_PORT_MAX), SAVE_NET_ADDRESS), 40003), kBlockWhy),
    Factory(Saved(Range(Net<uint32_t>("RemoteAudioPort", offsetof(NS, RemoteAudioPort)), SETTING_PORT_SERVICE_MIN, SETTING_PORT_MAX), SAVE_NET_ADDRESS),
            7000),
    Saved(Options(Net<uint8_t>("DHCP", offsetof(NS, DHCP)), &kSettingAddressing), SAVE_NET_ADDRESS),
    Saved(Options(Net<uint8_t>("UPnP", offsetof(NS, UPnP)), &kSettingOffOn), SAVE_NET_ADVANCED),
    Factory(Saved(Options(Net<uint8_t>("NetStreamSwitch", offsetof(NS, NetStreamSwitch)), &kSettingOffOn), SAVE_NET_ADVANCED), 1),
    Factory(Saved(Elements(Options(Net<uint8_t>("EncResolution", offsetof(NS, EncResolution)), &kSettingNetResolutions),
                           SETUP_CHANNEL_ENTRIES, 1), SAVE_NET_ADVANCED), 1),
    Factory(Saved(Elements(Options(Net<uint32_t>("NetEncQuality", offsetof(NS, NetEncQuality)), &kSettingQualities),
                           SETUP_CHANNEL_ENTRIES, 4), SAVE_NET_ADVANCED), 4),
    Factory(Saved(Elements(Range(Options(Net<uint32_t>("NetEncRate", offsetof(NS, NetEncRate)), &kSettingNetRates), 1, 5),
                           SETUP_CHANNEL_ENTRIES, 4), SAVE_NET_ADVANCED), 3),
    // Type 2: the third provider of the installation.
    Saved(Range(Options(Net<uint32_t>("DdnsType", offsetof(NS, DdnsType)), &kSettingDdnsProviders), 0, 2), SAVE_NET_DDNS),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "DdnsUser", offsetof(NS, DdnsUser), sizeof(NS::DdnsUser), SETTING_TEXT,
               TEXT_DDNS), SAVE_NET_DDNS),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "DdnsPassword", offsetof(NS, DdnsPassword), sizeof(NS::DdnsPassword),
               SETTING_PASSWORD, TEXT_DDNS), SAVE_NET_DDNS),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "DdnsDomain", offsetof(NS, DdnsDomain), sizeof(NS::DdnsDomain),
               SETTING_TEXT, TEXT_DDNS), SAVE_NET_DDNS),
    Factory(Saved(Options(Net<uint8_t>("DdnsSwitch", offsetof(NS, DdnsSwitch)), &kSettingOffOn), SAVE_NET_DDNS), 1),
    Saved(Options(Net<uint8_t>("EmailSwitch", offsetof(NS, EmailSwitch)), &kSettingOffOn), SAVE_NET_EMAIL),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "EmailSender", offsetof(NS, EmailSender), sizeof(NS::EmailSender),
               SETTING_TEXT, TEXT_MAIL_ADDRESS), SAVE_NET_EMAIL),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "SmtpPassword", offsetof(NS, SmtpPassword), sizeof(NS::SmtpPassword),
               SETTING_PASSWORD, TEXT_MAIL), SAVE_NET_EMAIL),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "EmailAddr2", offsetof(NS, EmailAddr2), sizeof(NS::EmailAddr2),
               SETTING_TEXT, TEXT_MAIL), SAVE_NET_EMAIL),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "EmailReceiver", offsetof(NS, EmailReceiver), sizeof(NS::EmailReceiver),
               SETTING_TEXT, TEXT_MAIL_ADDRESS), SAVE_NET_EMAIL),
    Saved(Text(SETUP_ID_NET, nullptr, {}, "SmtpServer", offsetof(NS, SmtpServer), sizeof(NS::SmtpServer),
               SETTING_TEXT, TEXT_HOST), SAVE_NET_EMAIL),
    Factory(Saved(Range(Net<uint32_t>("SmtpPort", offsetof(NS, SmtpPort)), SETTING_PORT_SERVER_MIN, SETTING_PORT_MAX), SAVE_NET_EMAIL), 25),
    Factory(Saved(Range(Net<uint32_t>("MobilePort", offsetof(NS, MobilePort)), SETTING_PORT_SERVICE_MIN, SETTING_PORT_MAX), SAVE_NET_MOBILE), 6000),
    Saved(Net<uint32_t>("Dns1", offsetof(NS, Dns1), SETTING_ADDRESS), SAVE_NET_DNS),
    Saved(Net<uint32_t>("Dns2", offsetof(NS, Dns2), SETTING_ADDRESS), SAVE_NET_DNS),
    // System
    Field<uint32_t>(SETUP_ID_SYSTEM, nullptr, {}, "MAGICNUM", offsetof(SS, MAGICNUM), SETTING_KEPT),
    Saved(Options(Sys<uint32_t>("DaylightSaving", offsetof(SS, DaylightSaving)), &kSettingDaylight), SAVE_SYSTEM_BASE),
    Saved(Options(Sys<uint32_t>("DateFormat", offsetof(SS, DateFormat)), &kSettingDateFormats), SAVE_SYSTEM_BASE),
    Text(SETUP_ID_SYSTEM, nullptr, {}, "DeviceName", offsetof(SS, DeviceName), sizeof(SS::DeviceName), SETTING_TEXT,
         TEXT_FREE),
    Why(Saved(Options(Field<uint32_t>(SETUP_ID_SYSTEM, nullptr, {}, "Language", offsetof(SS, Language),
                                      SETTING_LANGUAGE), &kSettingLanguages), SAVE_SYSTEM_ADVANCED),
        "not a language of this recorder"),
    Factory(Saved(Options(Sys<uint32_t>("AutoLock", offsetof(SS, AutoLock)), &kSettingAutoLock), SAVE_SYSTEM_ADVANCED), 1),
    Factory(Saved(Options(Sys<uint16_t>("TimeZone", offsetof(SS, TimeZone)), &kSettingTimeZones), SAVE_SYSTEM_BASE),
            TIMEZONE_DEFAULT),
    Factory(Saved(Options(Sys<uint8_t>("KeyTone", offsetof(SS, KeyTone)), &kSettingOffOn), SAVE_SYSTEM_BASE), 1),
    Saved(Range(Sys<uint8_t>("DeviceID", offsetof(SS, DeviceID)), 0, SETTING_DEVICE_ID_MAX), SAVE_SYSTEM_BASE),
    Factory(Options(Sys<uint8_t>("PlayNext", offsetof(SS, PlayNext)), &kSettingOffOn), 1),
    Factory(Saved(Options(Sys<uint8_t>("PasswdSwitch", offsetof(SS, PasswdSwitch)), &kSettingOffOn), SAVE_SYSTEM_BASE), 1),
    Factory(Saved(Options(Sys<uint8_t>("VideoStandard", offsetof(SS, VideoStandard)), &kSettingStandards),
                  SAVE_SYSTEM_ADVANCED), 1),
    // User
    Saved(Options(Usr<uint8_t>("ValidUser", offsetof(UR, ValidUser), SETTING_OPTION), &kSettingOffOn), SAVE_USER),
    Saved(Text(SETUP_ID_USER, "User", {SETUP_USER_COUNT, sizeof(UR)}, "UserName", offsetof(UR, UserName),
               sizeof(UR::UserName), SETTING_TEXT, TEXT_FREE), SAVE_USER),
    Saved(Text(SETUP_ID_USER, "User", {SETUP_USER_COUNT, sizeof(UR)}, "Password", offsetof(UR, Password),
               sizeof(UR::Password), SETTING_PASSWORD, TEXT_FREE), SAVE_USER),
    WideRight("LocalAccess.Search", kLocal + offsetof(USER_LOCAL_ACCESS, Search)),
    Right("LocalAccess.SysSetup", kLocal + offsetof(USER_LOCAL_ACCESS, SysSetup)),
    Right("LocalAccess.Record", kLocal + offsetof(USER_LOCAL_ACCESS, Record)),
    Right("LocalAccess.Log", kLocal + offsetof(USER_LOCAL_ACCESS, Log)),
    Right("LocalAccess.PTZ", kLocal + offsetof(USER_LOCAL_ACCESS, PTZ)),
    Right("LocalAccess.Backup", kLocal + offsetof(USER_LOCAL_ACCESS, Backup)),
    WideRight("RemoteAccess.Playback", kRemote + offsetof(USER_REMOTE_ACCESS, Playback)),
    WideRight("RemoteAccess.Channel", kRemote + offsetof(USER_REMOTE_ACCESS, Channel)),
    Right("RemoteAccess.Setup", kRemote + offsetof(USER_REMOTE_ACCESS, Setup)),
    Right("RemoteAccess.Log", kRemote + offsetof(USER_REMOTE_ACCESS, Log)),
    Right("RemoteAccess.PTZ", kRemote + offsetof(USER_REMOTE_ACCESS, PTZ)),
    Right("RemoteAccess.SysInfo", kRemote + offsetof(USER_REMOTE_ACCESS, SysInfo)),
    Right("RemoteAccess.Mobile", kRemote + offsetof(USER_REMOTE_ACCESS, Mobile)),
    // The clock (SetupID 7)
    Field<uint32_t>(SETUP_ID_TIME, nullptr, {}, "Time", 0, SETTING_TIME),
};

// Taken from the array, so loops in other files follow when a row is added.
const int kSettingRowCount = (int)std::size(kSettingRows);

namespace {

constexpr uint32_t SectionSize(int id) {
  // The clock's id has no entry in kSetupSection, and its image is a single 32-bit time. Any other
  // id gets size 0, which makes RowsSound fail for a row that names it.
  return id < SETUP_SECTION_COUNT ? kSetupSection[id].size : id == SETUP_ID_TIME ? 4u : 0u;
}

// Every copy of every row lies inside its section; option rows name their
// choices; a run fills its element's stride.
constexpr bool RowsSound() {
  for (const SettingRow &r : kSettingRows) {
    // One past the last byte of the row's last copy. With offset 8, three records 16 bytes apart,
    // one element and a run of one 4-byte value this is 8 + 32 + 0 + 4 = 44. For a single copy the
    // stride is multiplied by zero and does not matter.
    const size_t last = r.offset + (size_t)(r.records.count - 1) * r.records.stride +
                        (size_t)(r.elements.count - 1) * r.elements.stride + (size_t)r.run * r.width;
    if (r.section > SETUP_ID_TIME || last > SectionSize(r.section)) return false;
    // An option row without choices would refuse every value unless it also had a range.
    if ((r.kind == SETTING_OPTION || r.kind == SETTING_LANGUAGE) && (!r.options || r.options->count == 0)) return false;
    // A run is copied in one piece of run * width bytes. If the stride were smaller, neighbouring
    // elements would overlap, and if it were larger, bytes between them would belong to no value.
    if (r.run > 1 && r.elements.stride != r.run * r.width) return false;
  }
  return true;
}
// Because this is settled when compiling, the walkers below index an image by the rows without
// bounds checks. They rely on the caller's image having the full size of its section.
static_assert(RowsSound());


// Decides whether a fault carries an index. A row with a single copy reports -1, and
// Settings_FieldName then leaves out the brackets.
bool Repeated(const SettingRep &r) { return r.count > 1; }

// Texts and passwords are judged as a whole by TextFault; Settings_Read would see no more than
// their first four bytes.
bool IsText(const SettingRow &r) { return r.kind == SETTING_TEXT || r.kind == SETTING_PASSWORD; }

// Takes digits as well as letters. The explicit ranges keep the answer the same under every
// locale, which isalnum would not.
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool HostChar(char c) { return Letter(c) || c == '.' || c == '_' || c == '-'; }
bool DdnsChar(char c) { return HostChar(c) || c == '@'; }
bool MailChar(char c) {
  // As a plain char, bytes from 0x80 up may be negative and would fail the test against 0x20. Made
  // unsigned, they pass, so UTF-8 text is accepted while control characters are not.
  const unsigned char u = (unsigned char)c;
  return u >= 0x20 && u != 0x7F && c != '\'' && c != '"' && c != '\\';
}
// An address the mail program takes as an argument and nothing a shell or a
// mail header could read otherwise: letters, digits and ". _ - + @".
bool MailAddressChar(char c) { return Letter(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '@'; }
bool HexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The character test of a rule; null: any byte.
using CharTest = bool (*)(char);
// Null is returned for TEXT_FREE and for any rule without a case here, so callers have to test the
// pointer before they call it.
CharTest TestOf(int rule) {
  switch (rule) {
    case TEXT_DDNS: return DdnsChar;
    case TEXT_HOST: return HostChar;
    case TEXT_MAIL_ADDRESS: return MailAddressChar;
    case TEXT_MAIL: return MailChar;
    case TEXT_MAC: return [](char c) { return HexChar(c) || c == ':'; };
    default: return nullptr;
  }
}

// "xx:xx:xx:xx:xx:xx" exactly; its six bytes into mac.
bool MacText(const char *t, size_t len, uint8_t mac[6]) {
  constexpr size_t kMacLen = 17;
  if (len != kMacLen) return false;
  for (size_t i = 0; i < kMacLen; i++) {
    // Every third place, 2, 5, 8, 11 and 14, must be a colon and every other one a hex digit. This
    // has to come before the conversion below, which gives sense only for hex digits.
    if (i % 3 == 2 ? t[i] != ':' : !HexChar(t[i])) return false;
  }
  // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'B' and 'b' both give
  // 11. Digits sort before letters in ASCII, hence the single comparison.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // Pair k starts at character 3 * k, past the colons before it: "1a" gives 1 << 4 | 10 = 26. The
  // output is written only once the whole text has passed.
  for (size_t k = 0; k < 6; k++) mac[k] = (uint8_t)(nibble(t[3 * k]) << 4 | nibble(t[3 * k + 1]));
  return true;
}

}  // namespace

// ---- Choices ----------------------------------------------------------------------------------

const SettingChoice *Settings_ListChoice(const SettingOptions *options, int k) {
  if (!options || k < 0 || k >= options->count) return nullptr;
  // Turns a place as shown into an index of the array. For the five qualities, place 0 becomes 5 -
  // 1 - 0 = 4, the highest.
  const int i = (options->flags & OPTIONS_DESCENDING) ? options->count - 1 - k : k;
  return &options->choices[i];
}

// The inverse of Settings_ListChoice, and built on it so that both follow the same display order.
// The result is -1 for a value that is stored but not listed, such as frame-rate level 1.
int Settings_ListPlace(const SettingOptions *options, int32_t v) {
  if (!options) return -1;
  for (int k = 0; k < options->count; k++) {
    if (Settings_ListChoice(options, k)->value == v) return k;
  }
  return -1;
}

// Searches by value and ignores the display order. The pointer goes into the constant choice
// arrays, so it stays valid and nobody frees it.
const SettingChoice *Settings_ChoiceOf(const SettingOptions *options, int32_t v) {
  if (!options) return nullptr;
  for (int i = 0; i < options->count; i++) {
    if (options->choices[i].value == v) return &options->choices[i];
  }
  return nullptr;
}

int32_t Settings_ChoiceNumber(const SettingChoice &c, int standard) {
  // Level 4 is 15 pictures a second under NTSC (standard 0) and 12 otherwise. An entry whose
  // number_ntsc is negative has one number for both standards.
  return standard == 0 && c.number_ntsc >= 0 ? c.number_ntsc : c.number;
}

// Accepts both the full name, "RecBasic.FrameRate", and the bare one, "FrameRate". The whole name
// is compared, so "FrameRate" does not find PreFrameRate. Null means an unknown name or a null
// one.
const SettingRow *Settings_Find(int section, const char *name) {
  if (!name) return nullptr;
  for (const SettingRow &r : kSettingRows) {
    if (r.section != section) continue;
    char full[64];
    std::snprintf(full, sizeof full, "%s%s%s", r.record ? r.record : "", r.record ? "." : "", r.name);
    if (std::strcmp(full, name) == 0 || std::strcmp(r.name, name) == 0) return &r;
  }
  return nullptr;
}

const SettingOptions *Settings_OptionsOf(int section, const char *name) {
  const SettingRow *r = Settings_Find(section, name);
  // Null has two meanings here: no such row, or a row that has no list of choices.
  return r ? r->options : nullptr;
}

// ---- Values -----------------------------------------------------------------------------------

size_t Settings_Offset(const SettingRow &row, int r, int e, int v) {
  // With offset 10, record stride 100, element stride 24 and width 1, the place of r = 2, e = 3, v
  // = 4 is 10 + 200 + 72 + 4 = 286. The indexes are not checked; the walkers keep them within the
  // row's counts.
  return row.offset + (size_t)r * row.records.stride + (size_t)e * row.elements.stride + (size_t)v * row.width;
}

int64_t Settings_Read(const SettingRow &row, const uint8_t *section, size_t off) {
  uint32_t u = 0;
  const size_t n = row.width < sizeof u ? row.width : sizeof u;
  // The bytes are put together lowest first, one at a time, so the image needs no alignment and
  // the result does not depend on the byte order of the machine.
  for (size_t i = 0; i < n; i++) u |= (uint32_t)section[off + i] << (8 * i);
  if (!(row.flags & SETTING_SIGNED)) return u;
  // The cast to the field's own width brings back the sign: bytes 80 FF make 0xFF80, which as
  // int16_t is -128. Unsigned fields have returned above, so 0xFFFFFFFF stays 4294967295.
  if (n == 1) return (int8_t)u;
  if (n == 2) return (int16_t)u;
  return (int32_t)u;
}

// Writes the low bytes of v, lowest first, and drops what does not fit the width; -128 in a
// two-byte field becomes 80 FF. Nothing is checked against the row's range, so a caller with an
// outside value asks Settings_Accepts first.
void Settings_Write(const SettingRow &row, uint8_t *section, size_t off, int64_t v) {
  const size_t n = row.width < 4 ? row.width : 4;
  for (size_t i = 0; i < n; i++) section[off + i] = (uint8_t)((uint64_t)v >> (8 * i));
}

bool Settings_Accepts(const SettingRow &row, int64_t v, uint32_t languages) {
  switch (row.kind) {
    // A maximum below the minimum means that the row has no range, and any value passes.
    case SETTING_NUMBER: return row.max < row.min || (v >= row.min && v <= row.max);
    case SETTING_OPTION:
      // A range takes the place of the list. FrameRate is 1 to 5 while its list starts at 2, so a
      // stored level 1 is accepted although no list offers it.
      if (row.max >= row.min) return v >= row.min && v <= row.max;
      // An unsigned field can hold more than INT32_MAX. Without the bounds such a value would turn
      // negative in the cast and be compared as something else.
      return v >= INT32_MIN && v <= INT32_MAX && Settings_ChoiceOf(row.options, (int32_t)v) != nullptr;
    // Bit v of the mask says that the board has language v; a mask of 2 accepts language 1 alone.
    // The bounds come first because a shift by 32 or more is undefined.
    case SETTING_LANGUAGE: return v >= 0 && v < 32 && ((languages >> v) & 1u) != 0;
    default: return true;
  }
}

bool Settings_TextAccepted(int rule, const char *field, size_t size) {
  if (!field) return false;
  const size_t len = strnlen(field, size);
  // A free text may fill its field to the last byte without a terminator, so this must stand
  // before the length test.
  if (rule == TEXT_FREE) return true;
  if (len == size) return false;  // users of these texts read them terminated
  // The interface takes no group or zero address: one stored would never be the unit's.
  uint8_t mac[6];
  // The form needs exactly 17 characters, so an empty address is refused here, while the other
  // rules accept an empty text.
  if (rule == TEXT_MAC) return MacText(field, len, mac) && SettingCheck_InterfaceMac(mac);
  const CharTest ok = TestOf(rule);
  for (size_t i = 0; i < len; i++) {
    if (ok && !ok(field[i])) return false;
  }
  // An empty host passes, which lets the server be left unset; the length test also keeps field[0]
  // from being judged for an empty text.
  if (rule == TEXT_HOST && len > 0 && (field[0] == '-' || field[0] == '.')) return false;
  // The mail program would take an address starting with '-' as an option.
  if (rule == TEXT_MAIL_ADDRESS && len > 0 && field[0] == '-') return false;
  return true;
}

int Settings_TextMax(const SettingRow &row) {
  if (row.max >= 0) return row.max;
  // A free text may use its whole field, the others keep one byte for the terminator: a 32-byte
  // field takes 32 or 31 characters. A maximum set on the row goes before both.
  return row.text_rule == TEXT_FREE ? row.width : row.width - 1;
}

void Settings_RuleChars(int rule, char out[96]) {
  const CharTest ok = TestOf(rule);
  int n = 0;
  // From 0x21 to 0x7E there are 94 characters, so even a rule that takes any byte fits out with
  // its terminator. The space is left out of the answer although TEXT_MAIL accepts it.
  for (int c = 0x21; c < 0x7F && n < 95; c++) {
    if (!ok || ok((char)c)) out[n++] = (char)c;
  }
  out[n] = 0;
}

namespace {

// Why a text is refused (null: taken); *text the reason as a text of the
// text library where it is one.
const char *TextFault(const SettingRow &r, const uint8_t *p, int16_t *text) {
  const char *field = reinterpret_cast<const char *>(p);
  const size_t len = strnlen(field, r.width);
  // The row's own maximum is tested first, because Settings_TextAccepted knows only the field's
  // size and would pass a free text of any length within it.
  if (r.max >= 0 && len > (size_t)r.max) return "longer than the pages take";
  if (Settings_TextAccepted(r.text_rule, field, r.width)) return nullptr;
  // Reached only for rules other than TEXT_FREE, since a free text that fills its field was
  // accepted above.
  if (len == r.width) return "not terminated within its field";
  uint8_t mac[6];
  // The form is right, so the refusal is due to the address itself: a group address or all zeros.
  // This is the one place that sets *text; callers put their own default there beforehand.
  if (r.text_rule == TEXT_MAC && MacText(field, len, mac)) return Settings_Reason(*text = kTextMacNotUnicast);
  return "characters its users refuse";
}

}  // namespace

// Walks every value of the section and reports each refusal on its own, without stopping at the
// first. Rules between fields are left to Settings_Judge. The result counts refusals even when no
// callback is given, and 0 also comes back for a null image.
int Settings_Check(int id, const uint8_t *image, uint32_t languages, unsigned what, SettingFaultFn fault, void *ctx) {
  if (!image) return 0;
  int n = 0;
  for (const SettingRow &r : kSettingRows) {
    if (r.section != id) continue;
    const bool text = IsText(r);
    if (text ? !(what & CHECK_TEXTS) : !(what & CHECK_VALUES)) continue;
    // Addresses, masks, the clock and the recorder's own rows have no single-value rule and are
    // passed over.
    if (!text && r.kind != SETTING_NUMBER && r.kind != SETTING_OPTION && r.kind != SETTING_LANGUAGE) continue;
    // A language mask of 0 means that the board's languages are not known, so the value goes
    // unjudged. Settings_Accepts given the same 0 would refuse every language.
    if (r.kind == SETTING_LANGUAGE && languages == 0) continue;
    for (int o = 0; o < r.records.count; o++) {
      for (int e = 0; e < r.elements.count; e++) {
        // A text is one value whatever its width, while a run is judged value by value: one bad
        // hour of a schedule is one fault, with its place in the run passed along.
        for (int v = 0; v < (text ? 1 : r.run); v++) {
          const size_t off = Settings_Offset(r, o, e, v);
          const char *why = nullptr;
          int16_t reason = -1;
          int64_t value = 0;
          if (text) {
            why = TextFault(r, image + off, &reason);
          } else {
            value = Settings_Read(r, image, off);
            if (!Settings_Accepts(r, value, languages)) why = r.why ? r.why : "out of range";
          }
          if (!why) continue;
          n++;
          if (fault)
            fault(ctx, SettingFault{&r, Repeated(r.records) ? o : -1, Repeated(r.elements) ? e : -1, v, off, value,
                                    why, !text, reason});
        }
      }
    }
  }
  return n;
}

void Settings_FieldName(const SettingFault &f, char *out, size_t size) {
  if (!out || size == 0) return;
  // Leaves an empty string behind when the fault has no row, so the caller can print the buffer
  // either way.
  out[0] = 0;
  if (!f.row) return;
  char record[32] = "", element[16] = "";
  if (f.row->record && f.record >= 0) std::snprintf(record, sizeof record, "%s[%d].", f.row->record, f.record);
  if (f.element >= 0) std::snprintf(element, sizeof element, "[%d]", f.element);
  // Gives "RecBasic[2].Schedule[3]" for day 3 of record 2, and the plain name for a row with a
  // single copy. Indexes count from 0, and the place within a run is not shown. A name too long
  // for out is cut and still terminated.
  std::snprintf(out, size, "%s%s%s", record, f.row->name, element);
}

const char *Settings_Reason(int text) {
  // Gives the English text, or an empty string for an unknown id or a missing text, but not null.
  // That matters to callers such as TextFault, where null would mean that the value is accepted.
  return text >= 0 && text < TEXT_LIST_COUNT && kEnglishTexts[(size_t)text] ? kEnglishTexts[(size_t)text] : "";
}

bool Settings_HostAddress(uint32_t addr) {
  // The first number of the dotted form lies in the lowest byte. A first number of 0 is refused,
  // and with it the unset address 0.0.0.0.
  const uint32_t first = addr & 0xFFu;
  return first >= 1 && first <= SETTING_HOST_FIRST_MAX;
}

bool Settings_NetMask(uint32_t mask) { return SettingCheck_SubnetMask(mask) != 0; }

bool Settings_GatewayTaken(uint32_t ip, uint32_t mask, uint32_t gateway) {
  // Having no gateway is a valid setting and is tested first, since that value need not lie in the
  // subnet.
  return gateway == SETTING_NO_GATEWAY || SettingCheck_Gateway(ip, mask, gateway) != 0;
}

int Settings_StaticAddressFaults(const NET_SETUP &net, SettingNetRule *out, int max) {
  int n = 0;
  auto add = [&](const char *field, const char *why, int16_t text) {
    if (n < max) out[n++] = {field, why, text};
  };
  // With DHCP on, the stored static fields are not used, so even wrong ones are no fault.
  if (net.DHCP != 0) return 0;  // the DHCP server's addresses
  if (!Settings_HostAddress(net.IpAddr)) add("IpAddr", "not an address of a host", kTextBadIpAddress);
  else if (!SettingCheck_HostOfSubnet(net.IpAddr, net.NetMask))
    add("IpAddr", Settings_Reason(kTextIpSubnetEnds), kTextIpSubnetEnds);
  // The gateway is looked at only when the mask is valid, because without one there is no subnet
  // to place it in. At most two faults can come from one call: one for the address and one for the
  // mask or the gateway.
  if (!Settings_NetMask(net.NetMask)) add("NetMask", "not a subnet mask", kTextBadSubnetMask);
  else if (!Settings_GatewayTaken(net.IpAddr, net.NetMask, net.GateWay))
    add("GateWay", "not another host of the address's subnet", kTextBadGateway);
  return n;
}

int Settings_TextRefusal(const SettingRow &row, const char *field) {
  // The general text stands unless TextFault names a closer one, as it does for a MAC address that
  // is not unicast.
  int16_t text = kTextInvalidInput;
  // The field must be readable for the row's whole width or up to its terminator. A null field
  // gives -1, the same answer as an accepted text.
  if (!field || !TextFault(row, reinterpret_cast<const uint8_t *>(field), &text)) return -1;
  return text;
}

namespace {

// A broken rule between fields, kept by field name until Settings_Judge looks up the row and makes
// a SettingFault of it.
struct Relation {
  const char *field;  // the row named
  int record;         // its record (-1: the section's)
  const char *why;
  int16_t text;       // the reason as a text of the text library; -1: why only
  int64_t measure;    // how far past a measured rule; -1: none
};

// The record frame budget of the channels: when their costs together pass
// it, the channel where it runs out and the cost past it (a channel of a
// resolution or level the table does not know is its own row's refusal and
// counts nothing here). -1 when within.
int64_t BudgetPassed(const RECORD_SETUP &rec, const SettingBoard &board, int *where) {
  const int64_t budget = Settings_RecordBudget(board);
  // A board without a budget sets no limit.
  if (budget <= 0) return -1;
  // Caps the count so that the all-channels entry does not add to the sum, as no channel records
  // by it.
  const int channels = board.channels < SETUP_CHANNEL_ENTRIES - 1 ? board.channels : SETUP_CHANNEL_ENTRIES - 1;
  int64_t total = 0;
  *where = -1;
  for (int c = 0; c < channels; c++) {
    const int64_t cost = Settings_RecordCost(board.standard, rec.RecBasic[c].Resolution, rec.RecBasic[c].FrameRate);
    // The cost of an unknown resolution or level is a marker and not an amount; added in, it would
    // push any sum past the budget.
    if (cost >= SETTING_COST_NEVER_FITS) continue;
    total += cost;
    // Only the first channel past the budget is kept. With a budget of 200 and three channels at
    // 100 each, the sums are 100, 200 and 300: a total equal to the budget still fits, channel
    // index 2 is named, and the measure is 100.
    if (total > budget && *where < 0) *where = c;
  }
  return total > budget ? total - budget : -1;
}

// What must hold between the fields of a section.
int RelationFaults(int id, const uint8_t *image, const SettingBoard &board, Relation *out, int max) {
  // Each branch below belongs to one section; for an id without a branch there are no relations
  // and the result is 0. Entries beyond max are dropped and not counted.
  int n = 0;
  auto add = [&](const char *field, int record, const char *why, int16_t text = -1, int64_t measure = -1) {
    if (n < max) out[n++] = {field, record, why, text, measure};
  };
  if (id == SETUP_ID_RECORD) {
    // Each record's frame rate within the top of its resolution (an unknown
    // resolution is its own row's refusal).
    RECORD_SETUP rec;
    // Copied into a struct because the image is a plain byte buffer with no promise of alignment.
    std::memcpy(&rec, image, sizeof rec);
    for (int r = 0; r < SETUP_CHANNEL_ENTRIES; r++) {
      const uint32_t top = Settings_RecordRateTop(rec.RecBasic[r].Resolution);
      // Compares every record, the all-channels entry included, while the budget below counts
      // channels alone. Level 4 with D1 is refused here, since the top of D1 is 3. A top of 0
      // marks an unknown resolution.
      if (top != 0 && rec.RecBasic[r].FrameRate > top)
        add("FrameRate", r, Settings_Reason(kTextRateAboveTop), kTextRateAboveTop);
    }
    // The channels' rates together within the budget they share.
    int where = -1;
    const int64_t past = BudgetPassed(rec, board, &where);
    // The amount past the budget goes along as the measure, so that Count in setting_save.cpp can
    // let a save through that leaves the excess no larger than it was.
    if (past >= 0) add("FrameRate", where, Settings_Reason(kTextRateOverBudget), kTextRateOverBudget, past);
  } else if (id == SETUP_ID_NET) {
    NET_SETUP net;
    std::memcpy(&net, image, sizeof net);
    if (!PortBlock_Holds(net)) add("SysPort", -1, "not the media port + 2 (the port block)");
    SettingNetRule rules[3];
    const int k = Settings_StaticAddressFaults(net, rules, (int)std::size(rules));
    for (int i = 0; i < k; i++) add(rules[i].field, -1, rules[i].why, rules[i].text);
    // explicit_bzero is used because a plain memset on a variable about to go out of scope may be
    // optimized away.
    explicit_bzero(&net, sizeof net);  // holds the DDNS and SMTP passwords
  } else if (id == SETUP_ID_USER) {
    USER_RECORD users[SETUP_USER_COUNT];
    std::memcpy(users, image, sizeof users);
    for (int u = 0; u < SETUP_USER_COUNT; u++)
      if (User_EntryUnusable(users[u])) add("ValidUser", u, "enabled without a name or a password");
    // Somebody must be able to log in and change the settings afterwards.
    bool setup = false;
    // One and the same user must be enabled, be usable and hold both the local and the remote
    // setup right. Two users with one right each do not satisfy the rule.
    for (const USER_RECORD &u : users)
      setup |= u.ValidUser == 1 && !User_EntryUnusable(u) && u.LocalAccess.SysSetup != 0 && u.RemoteAccess.Setup != 0;
    // The fault belongs to no single user, so its record is -1.
    if (!setup) add("ValidUser", -1, Settings_Reason(kTextNoSetupUser), kTextNoSetupUser);
    explicit_bzero(users, sizeof users);
  }
  return n;
}

}  // namespace

// Runs the checks of single values first and the rules between fields after them, through the same
// callback. A callback therefore sees both sorts, told apart by has_value, which is false for
// texts and relations, and by measure, which is set for a budget fault.
int Settings_Judge(int id, const uint8_t *image, const SettingBoard &board, SettingFaultFn fault, void *ctx) {
  if (!image) return 0;
  int n = Settings_Check(id, image, board.languages, CHECK_VALUES | CHECK_TEXTS, fault, ctx);
  // Room for the largest case: one fault for each record or user, plus the few that concern the
  // section as a whole.
  Relation rel[SETUP_CHANNEL_ENTRIES + SETUP_USER_COUNT + 4];
  const int r = RelationFaults(id, image, board, rel, (int)std::size(rel));
  for (int k = 0; k < r; k++) {
    const SettingRow *row = Settings_Find(id, rel[k].field);
    if (!fault || !row) continue;
    // A fault of the whole section keeps -1 as its record, and its offset below is then that of
    // record 0.
    const int record = row->record && rel[k].record >= 0 ? rel[k].record : -1;
    fault(ctx, SettingFault{row, record, -1, 0, Settings_Offset(*row, record < 0 ? 0 : record, 0), 0, rel[k].why,
                            false, rel[k].text, rel[k].measure});
  }
  // Broken relations are counted with or without a callback, like the refusals of Settings_Check.
  return n + r;
}

void Settings_FaultText(const SettingFault &f, char *out, size_t size) {
  if (!out || size == 0) return;
  char name[64];
  Settings_FieldName(f, name, sizeof name);
  // Gives for instance "RecBasic[0].FrameRate = 9: out of range". Text rows come with has_value
  // false, so passwords are not printed here.
  if (f.has_value) std::snprintf(out, size, "%s = %lld: %s", name, (long long)f.value, f.why ? f.why : "");
  else std::snprintf(out, size, "%s: %s", name, f.why ? f.why : "");
}

// ---- Saves --------------------------------------------------------------------------------------

bool Settings_RowSavedBy(const SettingRow &row, int save_id) {
  // Saved leaves save_also at SAVE_NONE for rows with one save id, so without this line SAVE_NONE
  // would match nearly the whole table.
  if (save_id == SAVE_NONE) return false;
  // The user rows are entered once under SAVE_USER, and every id from there to SAVE_USER_EDIT
  // stores the same fields.
  if (row.save_id == SAVE_USER && save_id >= SAVE_USER && save_id <= SAVE_USER_EDIT) return true;
  return row.save_id == save_id || row.save_also == save_id;
}

// Takes the section of the first row that the save stores, which relies on no save id being shared
// between sections. An id that stores nothing, SAVE_NONE among them, gives -1.
int Settings_SectionOfSave(int save_id) {
  for (const SettingRow &r : kSettingRows)
    if (Settings_RowSavedBy(r, save_id)) return r.section;
  return -1;
}

namespace {
// Copies the values of save_id's rows where `from` differs from `base`,
// records 0..records-1 (all when records < 0). The number copied.
int Take(int id, int save_id, const uint8_t *base, const uint8_t *from, uint8_t *to, int records) {
  if (!base || !from || !to) return 0;
  int taken = 0;
  for (const SettingRow &r : kSettingRows) {
    if (r.section != id || r.kind == SETTING_KEPT || !Settings_RowSavedBy(r, save_id)) continue;
    // The limit applies to repeated rows alone. Rows with a single copy are taken whatever records
    // says, even when it is 0.
    const int outer = records >= 0 && records < r.records.count && Repeated(r.records) ? records : r.records.count;
    const size_t bytes = (size_t)r.run * r.width;
    for (int o = 0; o < outer; o++) {
      for (int e = 0; e < r.elements.count; e++) {
        const size_t off = Settings_Offset(r, o, e);
        // The whole run is compared, so one changed hour brings its full day along and counts as
        // one copy.
        if (std::memcmp(base + off, from + off, bytes) == 0) continue;
        std::memcpy(to + off, from + off, bytes);
        taken++;
      }
    }
  }
  return taken;
}
}  // namespace

int Settings_TakeSaved(int id, int save_id, const uint8_t *from, uint8_t *to, int records) {
  // With to as its own base, the count is the number of copies that really changed in to.
  return Take(id, save_id, to, from, to, records);
}

int Settings_TakeChanged(int id, int save_id, const uint8_t *base, const uint8_t *from, uint8_t *to) {
  // Keeps what others changed in the meantime. With 4 in base and from and 2 in to, the 2 stays;
  // with 4 in base and 3 in from, to becomes 3.
  return Take(id, save_id, base, from, to, -1);
}

// ---- The network form ----------------------------------------------------------------------------

int64_t Settings_NetOfStored(const SettingRow &row, int64_t v) {
  // Only 0 and 1 are swapped. Any other byte passes unchanged, so a wrong value stays visible to
  // the checks.
  if ((row.flags & SETTING_NET_INVERTED) && (v == 0 || v == 1)) return 1 - v;
  if (row.flags & SETTING_NET_INDEX) {
    // A stored 2400 becomes 1, its place in the array. A value outside the list falls through and
    // travels as it is.
    for (int i = 0; row.options && i < row.options->count; i++)
      if (row.options->choices[i].value == v) return i;
  }
  return v;
}

int64_t Settings_StoredOfNet(const SettingRow &row, int64_t v) {
  if ((row.flags & SETTING_NET_INVERTED) && (v == 0 || v == 1)) return 1 - v;
  // Place 1 becomes 2400 again. A number that is no place in the list is returned unchanged, so a
  // rate such as 2400 sent as itself still arrives right.
  if ((row.flags & SETTING_NET_INDEX) && row.options && v >= 0 && v < row.options->count)
    return row.options->choices[v].value;
  return v;
}

namespace {
// Converts an image in place, touching only the rows that differ between the two forms; the rest
// of the image is the same in both.
template <typename Fn>
void ConvertForm(int id, uint8_t *image, Fn convert) {
  if (!image) return;
  for (const SettingRow &r : kSettingRows) {
    if (r.section != id || !(r.flags & (SETTING_NET_INDEX | SETTING_NET_INVERTED))) continue;
    for (int o = 0; o < r.records.count; o++) {
      for (int e = 0; e < r.elements.count; e++) {
        const size_t off = Settings_Offset(r, o, e);
        Settings_Write(r, image, off, convert(r, Settings_Read(r, image, off)));
      }
    }
  }
}
}  // namespace

// Each conversion is to be applied once. A second Settings_ToNetForm would swap the inverted
// values back while the indexed ones stayed converted, and leave the image in neither form.
void Settings_ToNetForm(int id, uint8_t *image) { ConvertForm(id, image, Settings_NetOfStored); }
void Settings_FromNetForm(int id, uint8_t *image) { ConvertForm(id, image, Settings_StoredOfNet); }

// ---- The held form ---------------------------------------------------------------------------------

int64_t Settings_HeldValue(const SettingRow &row, int record, int64_t v) {
  constexpr int kAdministrator = 0;  // keeps a yes/no flag as given
  // A mask of 0x5 for record 3 becomes all channels, and 0 stays no right at all. Record 0 is
  // returned as given.
  if ((row.flags & SETTING_ALL_OR_NONE) && record != kAdministrator && v != 0) return SETTING_ALL_CHANNELS;
  return v;
}

int Settings_ToHeldForm(int id, uint8_t *image) {
  if (!image) return 0;
  int changed = 0;
  for (const SettingRow &r : kSettingRows) {
    if (r.section != id || !(r.flags & SETTING_ALL_OR_NONE)) continue;
    for (int o = 0; o < r.records.count; o++) {
      for (int e = 0; e < r.elements.count; e++) {
        const size_t off = Settings_Offset(r, o, e);
        const int64_t v = Settings_Read(r, image, off), held = Settings_HeldValue(r, o, v);
        // Counts real changes only, so a result of 0 means that the image was already in the held
        // form.
        if (held == v) continue;
        Settings_Write(r, image, off, held);
        changed++;
      }
    }
  }
  return changed;
}

// ---- Factory values --------------------------------------------------------------------------------

void Settings_PutFactory(int id, uint8_t *image, int records, const char *record) {
  if (!image) return;
  for (const SettingRow &r : kSettingRows) {
    // Rows without a factory value keep the bytes of the image. A caller that wants a complete
    // factory section has to start from an image with suitable values in those places.
    if (r.section != id || !(r.flags & SETTING_FACTORY)) continue;
    // Null writes the rows of every record type. An empty string picks just the rows that belong
    // to no named record, and a name such as "RecBasic" just that record's.
    if (record && std::strcmp(record, r.record ? r.record : "") != 0) continue;
    // The limit holds for repeated rows only: with records 1 and no name, the first record and all
    // single rows are reset.
    const int outer = Repeated(r.records) && records >= 0 && records < r.records.count ? records : r.records.count;
    for (int o = 0; o < outer; o++)
      for (int e = 0; e < r.elements.count; e++)
        for (int v = 0; v < r.run; v++) Settings_Write(r, image, Settings_Offset(r, o, e, v), r.factory);
  }
}

// ---- Rules -----------------------------------------------------------------------------------------

bool PortBlock_Holds(const NET_SETUP &net) {
  // The backup and command ports must follow from the media port, as the factory values 40001,
  // 40002 and 40003 do.
  return net.BackupPort == PortBlock_Backup(net.ViewPort) && net.SysPort == PortBlock_Command(net.ViewPort);
}

bool Settings_NetRestarts(const NET_SETUP &from, const NET_SETUP &to) {
  // Static addresses count only when the new settings use them. A changed address under DHCP has
  // no effect on the running interface.
  const bool addresses = !to.DHCP && (from.IpAddr != to.IpAddr || from.NetMask != to.NetMask || from.GateWay != to.GateWay);
  // Switching DHCP either way always counts. The MAC text is compared over its full field, so
  // bytes behind the terminator count as a difference too. Fields not named here, such as the DNS
  // servers and the mail settings, do not lead to a restart.
  return from.DHCP != to.DHCP || addresses || std::memcmp(from.MacAddrText, to.MacAddrText, sizeof to.MacAddrText) != 0 ||
         from.ViewPort != to.ViewPort || from.BackupPort != to.BackupPort || from.SysPort != to.SysPort ||
         from.WebPort != to.WebPort || from.RemoteAudioPort != to.RemoteAudioPort;
}

bool Settings_SaveRestartsNetwork(int id, const uint8_t *held, const uint8_t *sent) {
  // Saves of other sections and missing images answer false. Both images must be in the same form
  // and hold a whole NET_SETUP.
  if (id != SETUP_ID_NET || !held || !sent) return false;
  NET_SETUP from, to;
  std::memcpy(&from, held, sizeof from);
  std::memcpy(&to, sent, sizeof to);
  const bool restarts = Settings_NetRestarts(from, to);
  explicit_bzero(&from, sizeof from);  // the DDNS and SMTP passwords
  explicit_bzero(&to, sizeof to);
  return restarts;
}

uint32_t Settings_RecordRateTop(uint32_t resolution) {
  static constexpr uint32_t kTops[] = {3, 5, 4};  // D1, CIF, HD1
  // Larger pictures get a lower top: D1 stops at level 3, HD1 at 4 and CIF at 5. The 0 for any
  // other resolution means unknown, and callers must not read it as a limit.
  return resolution < std::size(kTops) ? kTops[resolution] : 0;
}

namespace {
// Quarter CIF frames a second by [standard][resolution][level] (standard 0
// NTSC, 1 PAL; resolution D1, CIF, HD1, QCIF; levels 0-5).
constexpr int64_t kRecordCost[2][4][6] = {
    {{0, 16, 32, 96, 240, 480}, {0, 4, 8, 24, 60, 120}, {0, 8, 16, 48, 120, 240}, {0, 1, 2, 6, 15, 30}},
    {{0, 16, 32, 96, 192, 400}, {0, 4, 8, 24, 48, 100}, {0, 8, 16, 48, 96, 200}, {0, 1, 2, 6, 12, 25}},
};
// A CIF picture costs 4, so level 2, with 2 pictures a second, costs 8. D1 costs four times as
// much, 32, HD1 twice, 16, and QCIF a quarter, 2, which is why the table counts in quarters.
constexpr int64_t kCostQuarters = 4;                   // the costs are in quarter frames
constexpr int64_t kNtscFrames = 30, kPalFrames = 25;  // pictures a second of the standards
}  // namespace

int64_t Settings_RecordCost(int standard, uint32_t resolution, uint32_t level) {
  // The marker tells an unknown resolution or level from a real cost. Code that sums costs has to
  // test for it, as BudgetPassed does.
  if (resolution >= std::size(kRecordCost[0]) || level >= std::size(kRecordCost[0][0])) return SETTING_COST_NEVER_FITS;
  // Any standard other than 1 is priced as NTSC, in line with Settings_RecordBudget.
  return kRecordCost[standard == 1 ? 1 : 0][resolution][level];
}

int64_t Settings_RecordBudget(const SettingBoard &board) {
  const int64_t pal = (int64_t)board.record_frames * kCostQuarters;
  // The board gives its frames for PAL. A value of 200 makes 800 quarters, and 800 * 30 / 25 = 960
  // under NTSC. The multiplication comes first so that the division loses nothing it need not.
  return board.standard == 1 ? pal : pal * kNtscFrames / kPalFrames;
}

// Finds the highest level that the shared budget allows one entry, given what the other channels
// use now. It looks at the budget alone; the top of the resolution is a separate limit from
// Settings_RecordRateTop.
int Settings_RecordRateLimit(const RECORD_SETUP &rec, int entry, const SettingBoard &board) {
  const int n = board.channels < SETUP_CHANNEL_ENTRIES - 1 ? board.channels : SETUP_CHANNEL_ENTRIES - 1;
  const int64_t budget = Settings_RecordBudget(board);
  const int top = kSettingRecordRates.choices[kSettingRecordRates.count - 1].value;
  if (budget <= 0) return top;  // a board that gives no budget
  // The share left: the budget less the other channels' costs, or for the
  // all-channels entry a channel's equal part (a level fits when n of it do).
  const bool all = entry < 0 || entry >= n;
  // With a budget of 200 under PAL and three CIF channels, the all-channels entry gets level 4, as
  // 3 * 48 = 144 fits and 3 * 100 does not. A single channel beside two at level 4 has 200 - 96 =
  // 104 left and gets level 5 at a cost of 100.
  const int64_t parts = all ? (n > 0 ? n : 1) : 1;
  int64_t share = all ? (n > 0 ? budget : 0) : budget;
  // The all-channels entry stands right behind the last channel in use, at index n, which the cap
  // above keeps inside the array.
  const uint32_t res = rec.RecBasic[all ? n : entry].Resolution;
  for (int c = 0; !all && c < n; c++)
    if (c != entry) share -= Settings_RecordCost(board.standard, rec.RecBasic[c].Resolution, rec.RecBasic[c].FrameRate);
  // Climbs until a level no longer fits, which relies on costs rising with the level. When even
  // the lowest level is too much, the result is RATE_LEVEL_FIRST - 1, so a caller must be ready
  // for a value below the first level.
  int level = (int)RATE_LEVEL_FIRST;
  while (level <= top && Settings_RecordCost(board.standard, res, (uint32_t)level) * parts <= share) level++;
  return level - 1;
}

uint32_t Settings_NetRateTop(uint32_t resolution, uint32_t quality) {
  constexpr uint32_t kCif = 1, kCapped = 3;
  const uint32_t top = (uint32_t)kNetRateChoicesTop;
  // CIF streams from kSettingNetCapQuality upwards stop at level 3, 6 pictures a second;
  // everything else may go to level 4.
  return resolution == kCif && quality >= kSettingNetCapQuality ? kCapped : top;
}

int32_t Settings_AutoLockSeconds(uint32_t choice) {
  // A choice too large for int32_t is treated as 0, disabled, and does not turn negative in the
  // cast.
  const SettingChoice *c = Settings_ChoiceOf(&kSettingAutoLock, (int32_t)(choice <= INT32_MAX ? choice : 0));
  // Choice 3 is 5 minutes and gives 300. Disabled and unknown choices both give 0, which means no
  // automatic lock.
  return c && c->number > 0 ? c->number * kSecondsPerMinute : 0;
}

uint32_t Settings_HoldSeconds(uint32_t choice) {
  // Indexes the array directly, which works because each value equals its place; an entry inserted
  // out of order would break that. An unknown choice falls back to the first entry, 5 seconds.
  return (uint32_t)kHoldChoices[choice < std::size(kHoldChoices) ? choice : 0].number;
}

uint32_t Settings_IntervalSeconds(uint32_t choice) {
  // Relies on values equal to places, as the hold times do: choice 8 gives 15 seconds. An unknown
  // choice gives 1 second, so the result is not 0 and can serve as a period.
  return (uint32_t)kIntervalChoices[choice < std::size(kIntervalChoices) ? choice : 0].number;
}
