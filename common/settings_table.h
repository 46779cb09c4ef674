// The settings table: one description of every field of the configuration
// sections (section, place, width, repetition, kind, range or choices with
// their texts, factory value, the save ids that store it), and what is
// derived from it: the range checks of a section image, the copy of the
// fields a save id stores, the network form's conversions, the port block
// of the Net section, the characters a text may hold and the frame-rate
// tops. The recorder's checks and pages, the configuration dialogs and the
// command-line client read it, so a stored value means the same on the
// monitor, at the PC and in what the recorder does. Constant data and pure
// functions; entered by any thread. Never holds or prints a field's value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/dvrsetup.h"

// Save ids: which page (or sub-page) a change comes from, and so which
// fields a save takes (the table's save ids of each field).
enum SetupSaveId {
  SAVE_NONE = 0,
  SAVE_RECORD_CHANNELS = 3,   // Quality, rates, Resolution, AudioChannel
  SAVE_RECORD_OPTIONS = 4,    // Overwrite, TimeStamp
  SAVE_RECORD_SCHEDULE = 5,   // schedules
  SAVE_CAMERA = 7,
  SAVE_EVENT_FIRST = 9,       // alarm sub-pages 9-26
  SAVE_SENSOR_MAIN = 9,       // an alarm input, all its fields
  SAVE_SENSOR_RECORD = 10,
  SAVE_SENSOR_OUT = 11,
  SAVE_SENSOR_PTZ = 12,
  SAVE_SENSOR_POPUP = 13,
  SAVE_SENSOR_EMAIL = 14,
  SAVE_MOTION_MAIN = 15,      // a channel's motion detection, all its fields
  SAVE_MOTION_RECORD = 16,
  SAVE_MOTION_OUT = 17,
  SAVE_MOTION_POPUP = 18,
  SAVE_MOTION_EMAIL = 19,
  SAVE_VIDEO_PAGE = 20,       // video loss and cover
  SAVE_VIDEOLOSS_OUT = 21,
  SAVE_COVER_OUT = 22,
  SAVE_HARDDISK_PAGE = 23,
  SAVE_HARDDISK_OUT = 24,
  SAVE_PASSWORD_PAGE = 25,
  SAVE_PASSWORD_OUT = 26,
  SAVE_EVENT_LAST = 26,
  SAVE_DISPLAY = 28,
  SAVE_NET_FIRST = 30,        // network sub-pages 30-35
  SAVE_NET_ADDRESS = 30,      // DHCP, address, MAC, ports (restarts the network)
  SAVE_NET_ADVANCED = 31,     // UPnP, network streams
  SAVE_NET_EMAIL = 32,
  SAVE_NET_DDNS = 33,
  SAVE_NET_DNS = 34,
  SAVE_NET_MOBILE = 35,
  SAVE_NET_LAST = 35,
  SAVE_SYSTEM_BASE = 37,      // DateFormat, TimeZone, DaylightSaving, DeviceID, KeyTone, PasswdSwitch
  SAVE_SYSTEM_ADVANCED = 38,  // Language, VideoStandard, AutoLock
  SAVE_USER = 40,             // a user added (the three save the whole User section)
  SAVE_USER_DELETE = 41,
  SAVE_USER_EDIT = 42,
};

// What a field holds.
enum SettingKind : uint8_t {
  SETTING_NUMBER = 0,  // an integer within [min, max]
  SETTING_OPTION,      // one of its choices (or within [min, max] when the row gives a range)
  SETTING_MASK,        // a bit mask (channels, outputs, grid cells): every value
  SETTING_TEXT,        // a fixed text of `width` bytes that passes its text rule
  SETTING_PASSWORD,    // a text never shown
  SETTING_ADDRESS,     // an IPv4 address, first octet in the first byte
  SETTING_TIME,        // u32 seconds since 1970
  SETTING_LANGUAGE,    // a language number among the recorder's languages (its language bits)
  SETTING_KEPT,        // the recorder's own (magic word): never taken from a save
};

// Row flags.
enum SettingFlag : uint8_t {
  SETTING_SIGNED = 1u << 0,        // a signed integer
  SETTING_NET_INDEX = 1u << 1,     // the network form carries the choice's place, not its value
  SETTING_NET_INVERTED = 1u << 2,  // the network form carries 1 - value (0 and 1 only)
  SETTING_FACTORY = 1u << 3,       // the factory image takes `factory` for every record of the board
  SETTING_HEX = 1u << 4,           // the text form writes it in hexadecimal
  SETTING_ALL_OR_NONE = 1u << 5,   // a channel right: for every user but the administrator
                                   // (record 0) any non-zero value is every channel, held
                                   // as SETTING_ALL_CHANNELS
};
constexpr uint32_t SETTING_ALL_CHANNELS = 0xFFFF;  // how an all-or-none right is held when granted

// One choice of an option field: its stored value and how it reads.
enum SettingChoiceFlag : uint8_t {
  CHOICE_OWN_LANGUAGE = 1u << 0,  // the text is taken from the language numbered by the value
};
struct SettingChoice {
  int32_t value;               // the stored value
  int16_t text = -1;           // kText... of the recorder's text list; -1: none
  const char *label = nullptr; // a language-independent text (ASCII); null: none
  int32_t number = -1;         // a quantity shown with the choices' unit; -1: none
  int32_t number_ntsc = -1;    // the quantity under NTSC when it differs; -1: the same
  uint8_t flags = 0;           // SettingChoiceFlag
};
// The choices of an option field, in the order of the stored value.
enum SettingOptionsFlag : uint8_t {
  OPTIONS_DESCENDING = 1u << 0,  // lists show the choices from the last to the first
};
struct SettingOptions {
  const char *name;              // what the choices are ("hold time"), for messages
  const SettingChoice *choices;
  uint8_t count;
  int16_t unit = -1;             // kText... written after a number (" s", " min"); -1: none
  uint8_t flags = 0;             // SettingOptionsFlag
};

// Characters a text field may hold, with the rules of its users (the DDNS
// client, the mail program, the interface): every text ends within its
// field (one byte short of it at most).
enum SettingTextRule : uint8_t {
  TEXT_FREE = 0,      // any bytes (titles, names in GB2312)
  TEXT_DDNS,          // letters, digits and ". _ - @"
  TEXT_HOST,          // letters, digits and ". _ -", not starting with '-' or '.'
  TEXT_MAIL_ADDRESS,  // empty, or letters, digits and ". _ - + @", not starting with '-'
  TEXT_MAIL,          // printable without quotes or backslashes (the mail program's quoted values)
  TEXT_MAC,           // "xx:xx:xx:xx:xx:xx", hexadecimal digits, an address eth0 takes (unicast, not zero)
  TEXT_RULE_COUNT,
};

// A repetition of a field: count copies stride bytes apart.
struct SettingRep {
  uint16_t count = 1;
  uint16_t stride = 0;
};

struct SettingRow {
  const char *record;            // name of the repeated record ("RecBasic"), or null
  const char *name;              // "Quality", "LocalAccess.Search", "Harddisk.ContinueTime"
  uint8_t section;               // SetupID
  uint16_t offset;               // first value, from the section's start
  uint16_t width;                // bytes of one value (1, 2 or 4; a text its field's size)
  SettingKind kind;
  uint8_t flags = 0;             // SettingFlag
  SettingRep records{};          // the records it repeats over: "RecBasic[i]."
  SettingRep elements{};         // the elements of an array field: "Area[i]"
  uint8_t run = 1;               // values of one element, read as a row of digits (a schedule day)
  int32_t min = 0, max = -1;     // NUMBER: the range; OPTION: the accepted range when max >= min;
                                 // TEXT: the longest text when max >= 0
  const SettingOptions *options = nullptr;  // OPTION
  uint8_t text_rule = TEXT_FREE; // TEXT, PASSWORD
  int32_t factory = 0;           // SETTING_FACTORY: the factory value
  uint8_t save_id = SAVE_NONE;   // the sub-page whose save stores it
  uint8_t save_also = SAVE_NONE; // the page whose save stores it with the rest of its tab
  const char *why = nullptr;     // what a refused value breaks, for the refusal's reason; null: "out of range"
};

// The choices of the option fields (the rows name them; pages may too).
extern const SettingOptions kSettingNoYes;
extern const SettingOptions kSettingOffOn;
extern const SettingOptions kSettingQualities;
extern const SettingOptions kSettingRecordRates;
extern const SettingOptions kSettingPreRates;
extern const SettingOptions kSettingNetRates;
extern const SettingOptions kSettingResolutions;
extern const SettingOptions kSettingNetResolutions;
extern const SettingOptions kSettingAudioInputs;
extern const SettingOptions kSettingScheduleCodes;
extern const SettingOptions kSettingProtocols;
extern const SettingOptions kSettingBaudRates;
extern const SettingOptions kSettingHoldTimes;
extern const SettingOptions kSettingSensorTypes;
extern const SettingOptions kSettingSensitivities;
extern const SettingOptions kSettingChannels;
extern const SettingOptions kSettingIntervals;
extern const SettingOptions kSettingVgaModes;
extern const SettingOptions kSettingAddressing;
extern const SettingOptions kSettingDdnsProviders;
extern const SettingOptions kSettingDaylight;
extern const SettingOptions kSettingDateFormats;
extern const SettingOptions kSettingLanguages;
extern const SettingOptions kSettingAutoLock;
extern const SettingOptions kSettingStandards;
extern const SettingOptions kSettingTimeZones;

// The table.
extern const SettingRow kSettingRows[];
extern const int kSettingRowCount;

// ---- Choices -------------------------------------------------------------------

// Choice options->choices[i] for list place k (descending lists turned); null outside.
const SettingChoice *Settings_ListChoice(const SettingOptions *options, int k);
// List place of the choice whose value is v; -1 when none.
int Settings_ListPlace(const SettingOptions *options, int32_t v);
// The choice of value v; null when none.
const SettingChoice *Settings_ChoiceOf(const SettingOptions *options, int32_t v);
// The number a choice shows under a standard (1 PAL, 0 NTSC); -1 when it shows none.
int32_t Settings_ChoiceNumber(const SettingChoice &c, int standard);

// The options of a field by name ("Display.MainInterval", record and
// element indexes left out); null when it has none.
const SettingRow *Settings_Find(int section, const char *name);
const SettingOptions *Settings_OptionsOf(int section, const char *name);

// ---- Values ----------------------------------------------------------------------

// Value of one copy (record r, element e, value v of its run) of a row in
// a section image; the byte offset of that copy.
size_t Settings_Offset(const SettingRow &row, int r, int e, int v = 0);
int64_t Settings_Read(const SettingRow &row, const uint8_t *section, size_t off);
void Settings_Write(const SettingRow &row, uint8_t *section, size_t off, int64_t v);
// Whether a value is one the row accepts. languages: the recorder's
// language bits (SETTING_LANGUAGE).
bool Settings_Accepts(const SettingRow &row, int64_t v, uint32_t languages);
// Whether a text field (size bytes) passes a text rule.
bool Settings_TextAccepted(int rule, const char *field, size_t size);
// The printable ASCII characters a text rule lets a user type (for the
// input filters of the dialogs): at most 96 bytes with the NUL.
void Settings_RuleChars(int rule, char out[96]);

// One refusal of a check: the row, the copy, and why.
struct SettingFault {
  const SettingRow *row;
  int record, element;   // -1 when the row has no such repetition
  int place;             // the value's place in its run (0 without one)
  size_t offset;         // of the refused value in the section image
  int64_t value;         // the refused number (texts: 0)
  const char *why;       // "out of range", "not terminated", ...
  bool has_value = false;  // value is the refused number (not a text, not a relation)
  int16_t text = -1;     // why as a text of the text library (kText...), shown in a
                         // face's own language; -1: why only (English)
  int64_t measure = -1;  // a rule over many fields: how far the image is past it (a
                         // save brings the refusal only when it raises it); -1: none
};
// The English wording of a text of the text library: a refusal's why where
// its reason is one of those texts.
const char *Settings_Reason(int text);
// What a check looks at.
enum SettingCheckWhat : unsigned {
  CHECK_VALUES = 1u << 0,  // numbers, choices, languages
  CHECK_TEXTS = 1u << 1,   // texts against their rules
};
// Checks every copy of every row of section id in an image (the stored
// form); calls fault(ctx, ...) for each refused one when given. languages
// as above (0: language rows not checked). Result the number refused.
using SettingFaultFn = void (*)(void *ctx, const SettingFault &f);
int Settings_Check(int id, const uint8_t *image, uint32_t languages, unsigned what, SettingFaultFn fault, void *ctx);
// "RecBasic[2].Resolution", "Net ... " of a fault: into out (size bytes).
void Settings_FieldName(const SettingFault &f, char *out, size_t size);

// Whether an address may be the recorder's own (or its gateway's): first
// octet 1-SETTING_HOST_FIRST_MAX (above: multicast and reserved). Whether a mask is one: ones from the top, at least one.
constexpr uint32_t SETTING_HOST_FIRST_MAX = 223;
bool Settings_HostAddress(uint32_t addr);
bool Settings_NetMask(uint32_t mask);
// The gateway of a static address: none (SETTING_NO_GATEWAY, 0.0.0.0: no
// default route) or another host of the subnet of ip and mask. Every face
// takes a gateway by this rule.
constexpr uint32_t SETTING_NO_GATEWAY = 0;
bool Settings_GatewayTaken(uint32_t ip, uint32_t mask, uint32_t gateway);
// What the board gives a judgement: its languages and the record frame
// budget its channels share (DevInfo and the video standard running).
struct SettingBoard {
  uint32_t languages = 0;      // the recorder's language bits (0: language rows not checked)
  uint32_t record_frames = 0;  // DevInfo.RecordFrameTotal: CIF frames a second under PAL (0: no budget)
  int channels = 0;            // video inputs: Record entries 0..channels-1 have an encoder
  int standard = 1;            // 1 PAL, 0 NTSC
};
// The judgement of a section a save would leave (the stored form): every
// value and text of Settings_Check, and what holds between fields: each
// Record entry's frame rate within its resolution's top, and the channels'
// rates together within the board's record frame budget (named at the
// channel where it runs out, measured by the cost past it); the Net
// section's port block and, with a static address, its address (a host,
// not its subnet's network or broadcast address), mask and gateway; the
// User section's someone who can log in and change the settings. Calls
// fault for each refusal (relations name their first field); result the
// number refused.
int Settings_Judge(int id, const uint8_t *image, const SettingBoard &board, SettingFaultFn fault, void *ctx);
// The rule of a static address, mask and gateway together, as the Net
// section's judgement and the network pages take it: the address a host
// (first octet 1-223) and not its subnet's network or broadcast address,
// the mask a subnet mask, the gateway none (0.0.0.0) or another host of
// the subnet. Each refused field into out (at most max), with why and the
// reason as a text of the text library; none under DHCP. Result their number.
struct SettingNetRule {
  const char *field;  // "IpAddr", "NetMask", "GateWay"
  const char *why;
  int16_t text;
};
int Settings_StaticAddressFaults(const NET_SETUP &net, SettingNetRule *out, int max);
// Why a text field (row.width bytes) is refused by its row: the reason as a
// text of the text library (a well-formed MAC address eth0 does not take:
// kTextMacNotUnicast; any other fault kTextInvalidInput); -1 when taken.
int Settings_TextRefusal(const SettingRow &row, const char *field);
// A fault as one line: "SysPort[...] = 99999: outside the port block of the media port".
void Settings_FaultText(const SettingFault &f, char *out, size_t size);

// ---- Saves -----------------------------------------------------------------------

// Copies from `from` to `to` (both images of section id, the stored form)
// every value of the rows that save_id stores, records 0..records-1 of
// repeated rows (all when records < 0). Result the number of values that
// differed.
int Settings_TakeSaved(int id, int save_id, const uint8_t *from, uint8_t *to, int records = -1);
// The same, taking only the values where `from` differs from `base` (what
// a page changed since it loaded `base`). Result the number taken.
int Settings_TakeChanged(int id, int save_id, const uint8_t *base, const uint8_t *from, uint8_t *to);
// Whether save_id stores the row.
bool Settings_RowSavedBy(const SettingRow &row, int save_id);
// The section (SETUP_ID_...) whose rows save_id stores; -1 for none.
int Settings_SectionOfSave(int save_id);

// ---- The network form -------------------------------------------------------------

// A section image between its stored form and the network form (camera
// baud rates as their place, sensor types inverted); in place.
void Settings_ToNetForm(int id, uint8_t *image);
void Settings_FromNetForm(int id, uint8_t *image);
// One value of a row between the forms (values outside the choices cross unchanged).
int64_t Settings_NetOfStored(const SettingRow &row, int64_t v);
int64_t Settings_StoredOfNet(const SettingRow &row, int64_t v);

// ---- The held form ----------------------------------------------------------------------

// The value the recorder holds (stores, runs with and reads back) for v in
// record `record` of a row: an all-or-none right of a user other than the
// administrator holds SETTING_ALL_CHANNELS for any non-zero value; every
// other value as given.
int64_t Settings_HeldValue(const SettingRow &row, int record, int64_t v);
// Puts every value of an image of section id into the form the recorder
// holds, in place (either form: the rows it changes are the same in both).
// Every save takes it: the recorder before it judges, takes and writes a
// section, the faces before they send one or compare what was read back.
// Result the number of values changed.
int Settings_ToHeldForm(int id, uint8_t *image);

// ---- Factory values -----------------------------------------------------------------

// Writes the factory value of every SETTING_FACTORY row of section id into
// image, records 0..records-1 of repeated rows (the board's channels and
// the all-channels record); only the rows of the named record when record
// is given ("" the rows of no record). Other bytes stay.
void Settings_PutFactory(int id, uint8_t *image, int records, const char *record = nullptr);

// ---- Rules of the Net section and the record rates --------------------------------------

// Ranges shared by rows and the pages' number boxes: ports, the web and
// mail servers' from 1, the talk and mobile services' from 1024; the PTZ
// address and the device number one byte each.
constexpr uint32_t SETTING_PORT_MAX = 65535;
constexpr uint32_t SETTING_PORT_SERVER_MIN = 1, SETTING_PORT_SERVICE_MIN = 1024;
constexpr uint32_t SETTING_PTZ_ADDRESS_MAX = 255, SETTING_DEVICE_ID_MAX = 255;

// The media port and the two ports after it (download, login) form one
// block; a new media port moves the others with it.
constexpr uint32_t PORT_BLOCK_BACKUP = 1;   // download port = media port + 1
constexpr uint32_t PORT_BLOCK_COMMAND = 2;  // login (command) port = media port + 2
constexpr uint32_t PORT_BLOCK_MEDIA_MIN = 1024, PORT_BLOCK_MEDIA_MAX = SETTING_PORT_MAX - PORT_BLOCK_COMMAND;
inline uint32_t PortBlock_Backup(uint32_t media) { return media + PORT_BLOCK_BACKUP; }
inline uint32_t PortBlock_Command(uint32_t media) { return media + PORT_BLOCK_COMMAND; }
// The media (live view) and download ports of a command port.
inline int PortBlock_MediaOfCommand(int command) { return command - (int)PORT_BLOCK_COMMAND; }
inline int PortBlock_BackupOfCommand(int command) { return command - (int)(PORT_BLOCK_COMMAND - PORT_BLOCK_BACKUP); }
// A Net image whose three ports are one block.
bool PortBlock_Holds(const NET_SETUP &net);
// Whether taking `to` over `from` restarts the recorder's network (and so
// ends its connections): the addressing mode, the static address, mask or
// gateway (not compared when `to` takes DHCP: the server's stay), the MAC,
// the port block, the web or the talk port changed.
bool Settings_NetRestarts(const NET_SETUP &from, const NET_SETUP &to);
// The same for a save of section id (images of its size): false for any
// section but Net.
bool Settings_SaveRestartsNetwork(int id, const uint8_t *held, const uint8_t *sent);

// The longest channel title, in bytes: the recorder shows and records the
// whole field, so both faces take all of it.
constexpr int SETTING_TITLE_MAX = (int)sizeof(CAMERA_SETUP::PTZName);
// The longest text a user may give a text row (characters).
int Settings_TextMax(const SettingRow &row);

// Frame-rate levels: 2-5 are offered, 1 reads as 2.
constexpr uint32_t RATE_LEVEL_FIRST = 2;
// The highest record frame-rate level a resolution allows (D1 3, CIF 5,
// HD1 4); 0 for an unknown resolution.
uint32_t Settings_RecordRateTop(uint32_t resolution);
// The record frame budget: each channel's recording costs CIF frames a
// second by its resolution (D1 four, HD1 two, CIF one, QCIF a quarter) and
// level, counted here in quarters; the channels together may spend what
// the encoder gives the recording streams (DevInfo.RecordFrameTotal, PAL
// frames; NTSC's 30 frames a second give 6/5 of it). Level 6 never fits.
constexpr int64_t SETTING_COST_NEVER_FITS = INT64_C(1) << 40;
// Quarter CIF frames a second of one channel; SETTING_COST_NEVER_FITS for a
// resolution or level the table does not know.
int64_t Settings_RecordCost(int standard, uint32_t resolution, uint32_t level);
// The budget in quarter CIF frames a second (0 when the board gives none).
int64_t Settings_RecordBudget(const SettingBoard &board);
// The highest level the budget leaves Record entry `entry` (its own
// resolution, the other channels as they are); for the all-channels entry
// (entry >= board.channels) an equal share of each channel; from
// RATE_LEVEL_FIRST up to the highest level, RATE_LEVEL_FIRST - 1 when not
// even the lowest fits; the highest level when the board gives no budget.
// The pages offer rates up to it and its resolution's top.
int Settings_RecordRateLimit(const RECORD_SETUP &rec, int entry, const SettingBoard &board);
// The highest network-stream level of a resolution and quality: CIF at
// the two highest qualities (from kSettingNetCapQuality) stops at 3.
constexpr uint32_t kSettingNetCapQuality = 3;
uint32_t Settings_NetRateTop(uint32_t resolution, uint32_t quality);

// Seconds of an auto-lock choice (0: no lock).
int32_t Settings_AutoLockSeconds(uint32_t choice);
// Seconds of a hold-time choice (an index outside the table: the first).
uint32_t Settings_HoldSeconds(uint32_t choice);
// Seconds of a switching-interval choice (an index outside the table: the first).
uint32_t Settings_IntervalSeconds(uint32_t choice);
