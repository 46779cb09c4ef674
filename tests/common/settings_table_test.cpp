// The settings table: its choices read the way the recorder acts on the
// stored values, a save id takes exactly its fields, the checks name what
// they refuse, the network form converts both ways, the text rules refuse
// what the DDNS client and the mail program could not take.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/setting_check.h"
#include "common/setting_save.h"
#include "common/settings_table.h"
#include "platform/language/text_ids.h"
#include "platform/timezone.h"

namespace {

std::vector<std::string> Names(int id, const uint8_t *image, uint32_t languages, unsigned what) {
  std::vector<std::string> out;
  Settings_Check(
      id, image, languages, what,
      [](void *ctx, const SettingFault &f) {
        char name[64];
        Settings_FieldName(f, name, sizeof name);
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(name) + ": " + f.why);
      },
      &out);
  return out;
}

TEST(SettingsTable, ChoicesAreUniqueAndTheirListPlacesReadBack) {
  std::set<const SettingOptions *> seen;
  for (int k = 0; k < kSettingRowCount; k++) {
    const SettingOptions *o = kSettingRows[k].options;
    if (!o || !seen.insert(o).second) continue;
    std::set<int32_t> values;
    for (int i = 0; i < o->count; i++) EXPECT_TRUE(values.insert(o->choices[i].value).second) << o->name;
    for (int p = 0; p < o->count; p++) {
      const SettingChoice *c = Settings_ListChoice(o, p);
      ASSERT_NE(c, nullptr) << o->name;
      EXPECT_EQ(Settings_ListPlace(o, c->value), p) << o->name;
      EXPECT_TRUE(c->text >= 0 || c->label || c->number >= 0 || o == &kSettingScheduleCodes) << o->name;
    }
  }
  // Qualities list the highest first, as both pages and the dialogs show them.
  EXPECT_EQ(Settings_ListChoice(&kSettingQualities, 0)->value, 4);
  EXPECT_EQ(Settings_ListChoice(&kSettingQualities, 4)->value, 0);
  EXPECT_EQ(Settings_ListChoice(&kSettingStandards, 0)->value, 0);  // NTSC is 0, PAL 1
  EXPECT_EQ(Settings_ListChoice(&kSettingStandards, 1)->value, 1);
}

TEST(SettingsTable, TheChoicesAreWhatTheRecorderDoes) {
  // Hold times (15 of them) and switching intervals in seconds, auto lock in minutes.
  const uint32_t holds[] = {5, 10, 15, 20, 30, 40, 50, 60, 90, 120, 180, 240, 300, 450, 600};
  ASSERT_EQ(kSettingHoldTimes.count, 15);
  for (uint32_t i = 0; i < 15; i++) EXPECT_EQ(Settings_HoldSeconds(i), holds[i]);
  EXPECT_EQ(Settings_HoldSeconds(99), 5u) << "a damaged index takes the first";
  const uint32_t intervals[] = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 90};
  for (uint32_t i = 0; i < 15; i++) EXPECT_EQ(Settings_IntervalSeconds(i), intervals[i]);
  const int32_t lock[] = {0, 60, 180, 300, 600, 1800};
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(Settings_AutoLockSeconds(i), lock[i]);
    if (i > 0) {
      EXPECT_EQ(kSettingAutoLock.choices[i].number * 60, lock[i]);
    }
  }
  EXPECT_EQ(Settings_AutoLockSeconds(6), 0);
  // Frame rates under PAL and NTSC, and the tops of each resolution.
  EXPECT_EQ(Settings_ChoiceNumber(kSettingRecordRates.choices[3], 1), 25);
  EXPECT_EQ(Settings_ChoiceNumber(kSettingRecordRates.choices[3], 0), 30);
  EXPECT_EQ(Settings_RecordRateTop(0), 3u);
  EXPECT_EQ(Settings_RecordRateTop(1), 5u);
  EXPECT_EQ(Settings_RecordRateTop(2), 4u);
  EXPECT_EQ(Settings_NetRateTop(1, 3), 3u);
  EXPECT_EQ(Settings_NetRateTop(1, 2), 4u);
  // A time-zone label names the offset the recorder sets (TZ strings count west).
  for (int i = 0; i < TIMEZONE_COUNT; i++) {
    std::string label = kSettingTimeZones.choices[i].label;
    std::string tz = TIMEZONE[i];
    if (label != "GMT+00:00") label[3] = label[3] == '+' ? '-' : '+';
    EXPECT_EQ(label, tz) << i;
  }
}

TEST(SettingsTable, ASaveIdTakesItsFieldsOfEveryRecord) {
  EVENT_SETUP live{}, page{};
  for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) {
    page.SensorAlarm[i].LinkRecord = 0x5;
    page.SensorAlarm[i].Beep = 1;
    page.MotionAlarm[i].LinkRecord = 0x9;
    page.MotionAlarm[i].Sensitivity = 7;
  }
  page.VideoLoss.SensorOut = 3;
  page.Cover.SensorOut = 4;
  auto *l = reinterpret_cast<uint8_t *>(&live);
  const auto *p = reinterpret_cast<const uint8_t *>(&page);
  // The record sub-page of the alarm inputs: record channels only, all 17 records.
  EXPECT_EQ(Settings_TakeSaved(SETUP_ID_EVENT, SAVE_SENSOR_RECORD, p, l), SETUP_CHANNEL_ENTRIES);
  EXPECT_EQ(live.SensorAlarm[16].LinkRecord, 0x5u);
  EXPECT_EQ(live.SensorAlarm[3].Beep, 0);
  EXPECT_EQ(live.MotionAlarm[3].LinkRecord, 0u);
  // The motion tab: every motion field, the all-channels record too.
  EXPECT_GT(Settings_TakeSaved(SETUP_ID_EVENT, SAVE_MOTION_MAIN, p, l), 0);
  EXPECT_EQ(live.MotionAlarm[16].Sensitivity, 7);
  EXPECT_EQ(live.MotionAlarm[16].LinkRecord, 0x9u);
  // The video-loss outputs sub-page, then the cover's.
  EXPECT_EQ(Settings_TakeSaved(SETUP_ID_EVENT, SAVE_VIDEOLOSS_OUT, p, l), 1);
  EXPECT_EQ(live.VideoLoss.SensorOut, 3u);
  EXPECT_EQ(live.Cover.SensorOut, 0u);
  EXPECT_EQ(Settings_TakeSaved(SETUP_ID_EVENT, SAVE_COVER_OUT, p, l), 1);
  EXPECT_EQ(live.Cover.SensorOut, 4u);
  // The inputs' tab takes the rest (the buzzers), then nothing differs.
  EXPECT_EQ(Settings_TakeSaved(SETUP_ID_EVENT, SAVE_SENSOR_MAIN, p, l), SETUP_CHANNEL_ENTRIES);
  EXPECT_EQ(Settings_TakeSaved(SETUP_ID_EVENT, SAVE_SENSOR_MAIN, p, l), 0);
  // Only what a page changed since it loaded: another client's change stays.
  EVENT_SETUP base = live, other = live;
  other.SensorAlarm[5].Email = 1;  // stored meanwhile by another client
  page = base;
  page.SensorAlarm[2].Email = 1;
  EXPECT_EQ(Settings_TakeChanged(SETUP_ID_EVENT, SAVE_SENSOR_EMAIL, reinterpret_cast<const uint8_t *>(&base), p,
                                 reinterpret_cast<uint8_t *>(&other)),
            1);
  EXPECT_EQ(other.SensorAlarm[2].Email, 1);
  EXPECT_EQ(other.SensorAlarm[5].Email, 1);
  // Each save id belongs to the section of its fields.
  const struct {
    int save_id, section;
  } sections[] = {{SAVE_NONE, -1},
                  {SAVE_RECORD_CHANNELS, SETUP_ID_RECORD},
                  {SAVE_RECORD_SCHEDULE, SETUP_ID_RECORD},
                  {SAVE_CAMERA, SETUP_ID_CAMERA},
                  {SAVE_SENSOR_MAIN, SETUP_ID_EVENT},
                  {SAVE_PASSWORD_OUT, SETUP_ID_EVENT},
                  {SAVE_DISPLAY, SETUP_ID_DISPLAY},
                  {SAVE_NET_ADDRESS, SETUP_ID_NET},
                  {SAVE_NET_MOBILE, SETUP_ID_NET},
                  {SAVE_SYSTEM_ADVANCED, SETUP_ID_SYSTEM},
                  {SAVE_USER_DELETE, SETUP_ID_USER},
                  {SAVE_USER_EDIT + 1, -1}};
  for (const auto &c : sections) EXPECT_EQ(Settings_SectionOfSave(c.save_id), c.section) << c.save_id;
}

TEST(SettingsTable, ChecksNameEveryRefusedValue) {
  RECORD_SETUP r{};
  for (REC_BASIC &b : r.RecBasic) {
    b.Quality = 4;
    b.FrameRate = 5;
    b.PreFrameRate = 2;
    b.Resolution = 1;
  }
  r.RecBasic[3].Schedule[2][5] = 255;
  r.RecBasic[16].Resolution = 255;
  r.Overwrite = 2;
  EXPECT_EQ(Names(SETUP_ID_RECORD, reinterpret_cast<const uint8_t *>(&r), 0, CHECK_VALUES),
            (std::vector<std::string>{"Overwrite: out of range", "RecBasic[3].Schedule[2]: not a schedule code",
                                      "RecBasic[16].Resolution: out of range"}));
  NET_SETUP n{};
  n.WebPort = 80;
  n.ViewPort = 40001;
  n.BackupPort = 40002;
  n.SysPort = 99999;
  n.RemoteAudioPort = 7000;
  n.SmtpPort = 25;
  n.MobilePort = 6000;
  std::memset(n.EncResolution, 1, sizeof n.EncResolution);
  for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) {
    n.NetEncQuality[i] = 4;
    n.NetEncRate[i] = 3;
  }
  std::memcpy(n.MacAddrText, "aa:bb:cc:dd:ee:ff", 17);
  std::memcpy(n.DdnsUser, "a;reboot", 8);
  const auto faults = Names(SETUP_ID_NET, reinterpret_cast<const uint8_t *>(&n), 0, CHECK_VALUES | CHECK_TEXTS);
  EXPECT_EQ(faults, (std::vector<std::string>{"SysPort: outside the port block of the media port",
                                              "DdnsUser: characters its users refuse"}));
  // The language must be one of the recorder's.
  SYSTEM_SETUP s{};
  s.Language = 2;
  s.VideoStandard = 1;
  s.TimeZone = 26;
  EXPECT_EQ(Names(SETUP_ID_SYSTEM, reinterpret_cast<const uint8_t *>(&s), 0x3, CHECK_VALUES),
            (std::vector<std::string>{"Language: not a language of this recorder"}));
}

TEST(SettingsTable, NetworkFormCarriesBaudPlacesAndInvertedSensorTypes) {
  CAMERA_SETUP cam[SETUP_CHANNEL_ENTRIES] = {};
  cam[0].BaudRate = 9600;
  cam[1].BaudRate = 1200;
  cam[2].BaudRate = 1234;  // no choice: crosses unchanged
  Settings_ToNetForm(SETUP_ID_CAMERA, reinterpret_cast<uint8_t *>(cam));
  EXPECT_EQ(cam[0].BaudRate, 3u);
  EXPECT_EQ(cam[1].BaudRate, 0u);
  EXPECT_EQ(cam[2].BaudRate, 1234u);
  Settings_FromNetForm(SETUP_ID_CAMERA, reinterpret_cast<uint8_t *>(cam));
  EXPECT_EQ(cam[0].BaudRate, 9600u);
  EXPECT_EQ(cam[2].BaudRate, 1234u);
  EVENT_SETUP ev{};
  ev.SensorAlarm[4].SensorType = 1;
  ev.SensorAlarm[5].SensorType = 7;
  Settings_ToNetForm(SETUP_ID_EVENT, reinterpret_cast<uint8_t *>(&ev));
  EXPECT_EQ(ev.SensorAlarm[4].SensorType, 0);
  EXPECT_EQ(ev.SensorAlarm[3].SensorType, 1);
  EXPECT_EQ(ev.SensorAlarm[5].SensorType, 7);
}

TEST(SettingsTable, TextRulesRefuseWhatTheirUsersCannotTake) {
  struct Case {
    int rule;
    const char *text;
    bool ok;
  } cases[] = {
      {TEXT_DDNS, "user@x.org", true},   {TEXT_DDNS, "a;reboot", false},   {TEXT_DDNS, "p w", false},
      {TEXT_HOST, "smtp.example.com", true}, {TEXT_HOST, "-smtp", false}, {TEXT_HOST, ".smtp", false},
      {TEXT_MAIL_ADDRESS, "", true},     {TEXT_MAIL_ADDRESS, "a@b.c", true}, {TEXT_MAIL_ADDRESS, "-x@b", false},
      {TEXT_MAIL_ADDRESS, "a b@c", false}, {TEXT_MAIL_ADDRESS, "a`b@c", false}, {TEXT_MAIL_ADDRESS, "a;b@c", false},
      {TEXT_MAIL_ADDRESS, "mail-gw_1.example+x@host.test", true}, {TEXT_MAIL, "p w!", true},
      {TEXT_MAIL, "pw\"", false},        {TEXT_MAC, "aa:bb:cc:dd:ee:ff", true}, {TEXT_MAC, "aa:bb:cc:dd:ee:fg", false},
      {TEXT_MAC, "aa:bb:cc:dd:ee:ff;rm", false}, {TEXT_FREE, "\xCD\xA8\xB5\xC0", true},
      // Addresses eth0 refuses as its own: broadcast, zero, any group address.
      {TEXT_MAC, "ff:ff:ff:ff:ff:ff", false}, {TEXT_MAC, "00:00:00:00:00:00", false},
      {TEXT_MAC, "01:00:5e:00:00:01", false}, {TEXT_MAC, "03:00:00:00:00:00", false},
      {TEXT_MAC, "02:00:00:00:00:01", true},
  };
  for (const Case &c : cases) {
    char field[32] = {};
    std::strncpy(field, c.text, sizeof field - 1);
    EXPECT_EQ(Settings_TextAccepted(c.rule, field, sizeof field), c.ok) << c.rule << " " << c.text;
  }
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(Settings_TextAccepted(TEXT_DDNS, full, sizeof full)) << "a full field is not terminated";
  char chars[96];
  Settings_RuleChars(TEXT_DDNS, chars);
  EXPECT_EQ(std::string(chars).find_first_not_of(
                "-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"),
            std::string::npos);
  EXPECT_EQ(std::strlen(chars), 66u);
}

TEST(SettingsTable, FactoryValuesFillTheBoardsRecords) {
  RECORD_SETUP r{};
  Settings_PutFactory(SETUP_ID_RECORD, reinterpret_cast<uint8_t *>(&r), 4);
  EXPECT_EQ(r.Overwrite, 1);
  EXPECT_EQ(r.RecBasic[3].FrameRate, 5u);
  EXPECT_EQ(r.RecBasic[3].Schedule[6][23], SCHEDULE_CONTINUOUS);
  EXPECT_EQ(r.RecBasic[4].FrameRate, 0u);
  // The records past the board keep zeros: frame-rate level 0 is no level.
  EXPECT_EQ(Names(SETUP_ID_RECORD, reinterpret_cast<const uint8_t *>(&r), 0, CHECK_VALUES).size(), 13u);
  // The port block holds in the factory Net image.
  NET_SETUP n{};
  Settings_PutFactory(SETUP_ID_NET, reinterpret_cast<uint8_t *>(&n), 0);
  EXPECT_TRUE(PortBlock_Holds(n));
  EXPECT_EQ(PortBlock_MediaOfCommand((int)n.SysPort), (int)n.ViewPort);
  EXPECT_EQ(PortBlock_BackupOfCommand((int)n.SysPort), (int)n.BackupPort);
}

}  // namespace

namespace {

uint32_t Ip(int a, int b, int c, int d) { return (uint32_t)a | (uint32_t)b << 8 | (uint32_t)c << 16 | (uint32_t)d << 24; }

// "Field: why [text]" of every refusal Settings_Judge makes.
std::vector<std::string> Judged(int id, const void *image) {
  std::vector<std::string> out;
  (void)Settings_Judge(
      id, static_cast<const uint8_t *>(image), SettingBoard{},
      [](void *ctx, const SettingFault &f) {
        char name[64];
        Settings_FieldName(f, name, sizeof name);
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(name) + " " + std::to_string(f.text));
      },
      &out);
  return out;
}

TEST(SettingsTable, AStaticAddressIsAHostOfItsSubnetAndTheMacOneEth0Takes) {
  struct Case {
    uint32_t ip, mask, gateway;
    const char *mac;
    std::vector<std::string> refused;
  } cases[] = {
      {Ip(192, 168, 0, 10), Ip(255, 255, 255, 0), Ip(192, 168, 0, 1), "aa:bb:cc:dd:ee:ff", {}},
      {Ip(192, 168, 0, 10), Ip(255, 255, 255, 0), 0, "aa:bb:cc:dd:ee:ff", {}},  // no gateway
      {Ip(192, 168, 0, 0), Ip(255, 255, 255, 0), Ip(192, 168, 0, 1), "aa:bb:cc:dd:ee:ff",
       {"IpAddr " + std::to_string(kTextIpSubnetEnds)}},
      {Ip(192, 168, 0, 255), Ip(255, 255, 255, 0), Ip(192, 168, 0, 1), "aa:bb:cc:dd:ee:ff",
       {"IpAddr " + std::to_string(kTextIpSubnetEnds)}},
      {Ip(10, 0, 255, 255), Ip(255, 255, 0, 0), Ip(10, 0, 0, 1), "aa:bb:cc:dd:ee:ff",
       {"IpAddr " + std::to_string(kTextIpSubnetEnds)}},
      // A 31-bit mask has no network or broadcast address of its own.
      {Ip(10, 0, 0, 0), Ip(255, 255, 255, 254), 0, "aa:bb:cc:dd:ee:ff", {}},
      {Ip(192, 168, 0, 10), Ip(255, 255, 255, 0), Ip(10, 9, 9, 9), "aa:bb:cc:dd:ee:ff",
       {"GateWay " + std::to_string(kTextBadGateway)}},
      {Ip(192, 168, 0, 10), Ip(255, 255, 255, 0), Ip(192, 168, 0, 1), "ff:ff:ff:ff:ff:ff",
       {"MacAddrText " + std::to_string(kTextMacNotUnicast)}},
      {Ip(192, 168, 0, 10), Ip(255, 255, 255, 0), Ip(192, 168, 0, 1), "01:00:5e:00:00:01",
       {"MacAddrText " + std::to_string(kTextMacNotUnicast)}},
  };
  for (const Case &c : cases) {
    NET_SETUP net{};
    Settings_PutFactory(SETUP_ID_NET, reinterpret_cast<uint8_t *>(&net), 17);
    net.DHCP = 0;
    net.IpAddr = c.ip;
    net.NetMask = c.mask;
    net.GateWay = c.gateway;
    std::strncpy(net.MacAddrText, c.mac, sizeof net.MacAddrText - 1);
    EXPECT_EQ(Judged(SETUP_ID_NET, &net), c.refused) << c.mac << " " << std::hex << c.ip;
    // The network pages' rule is the same: its first refusal's text.
    SettingNetRule rules[3];
    const int n = Settings_StaticAddressFaults(net, rules, 3);
    if (!c.refused.empty() && c.refused[0].rfind("MacAddrText", 0) != 0) {
      ASSERT_EQ(n, 1);
      EXPECT_EQ(std::string(rules[0].field) + " " + std::to_string(rules[0].text), c.refused[0]);
    }
    // Under DHCP the addresses are the server's.
    net.DHCP = 1;
    EXPECT_EQ(Settings_StaticAddressFaults(net, rules, 3), 0);
  }
}

TEST(SettingsTable, EachRecordsFrameRateStaysWithinItsResolutionsTop) {
  RECORD_SETUP rec{};
  Settings_PutFactory(SETUP_ID_RECORD, reinterpret_cast<uint8_t *>(&rec), SETUP_CHANNEL_ENTRIES);
  EXPECT_EQ(Judged(SETUP_ID_RECORD, &rec), std::vector<std::string>{});
  rec.RecBasic[3].Resolution = 0;  // D1 at the factory's 25 a second
  EXPECT_EQ(Judged(SETUP_ID_RECORD, &rec),
            std::vector<std::string>{"RecBasic[3].FrameRate " + std::to_string(kTextRateAboveTop)});
  rec.RecBasic[3].FrameRate = Settings_RecordRateTop(0);
  EXPECT_EQ(Judged(SETUP_ID_RECORD, &rec), std::vector<std::string>{});
}

// The record frame budget of a 16-channel board (400 CIF frames a second
// under PAL, 480 under NTSC): a section judged on its own, and a save
// judged over the section held (one already past the budget may be
// lowered, never raised).
TEST(SettingsTable, TheChannelsRatesTogetherStayWithinTheBudgetTheyShare) {
  const SettingBoard pal{0, 400, 16, 1}, ntsc{0, 400, 16, 0};
  constexpr uint8_t kD1 = 0, kCif = 1;
  auto record = [](uint8_t resolution, uint32_t level) {
    RECORD_SETUP rec{};
    Settings_PutFactory(SETUP_ID_RECORD, reinterpret_cast<uint8_t *>(&rec), SETUP_CHANNEL_ENTRIES);
    for (REC_BASIC &b : rec.RecBasic) {
      b.Resolution = resolution;
      b.FrameRate = level;
    }
    return rec;
  };
  auto judged = [](const RECORD_SETUP &rec, const SettingBoard &board) {
    std::vector<std::string> out;
    (void)Settings_Judge(
        SETUP_ID_RECORD, reinterpret_cast<const uint8_t *>(&rec), board,
        [](void *ctx, const SettingFault &f) {
          char name[64];
          Settings_FieldName(f, name, sizeof name);
          if (f.text == kTextRateOverBudget)
            static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(name) + " " + std::to_string(f.measure));
        },
        &out);
    return out;
  };
  // Every channel at CIF's top: the budget exactly, under either standard.
  RECORD_SETUP rec = record(kCif, 5);
  EXPECT_EQ(judged(rec, pal), std::vector<std::string>{});
  EXPECT_EQ(judged(rec, ntsc), std::vector<std::string>{});
  EXPECT_EQ(Settings_RecordRateLimit(rec, 16, pal), 5);
  // Channel 16 at D1 and 25 a second (100 frames): it runs out there, 75 past (quarters 300).
  rec.RecBasic[15].Resolution = kD1;
  EXPECT_EQ(judged(rec, pal), std::vector<std::string>{"RecBasic[15].FrameRate 300"});
  EXPECT_EQ(judged(rec, SettingBoard{}), std::vector<std::string>{}) << "a board that gives no budget";
  // The others at 2 a second: within (130 frames), and what channel 1 may take.
  RECORD_SETUP low = record(kCif, 2);
  low.RecBasic[15] = rec.RecBasic[15];
  EXPECT_EQ(judged(low, pal), std::vector<std::string>{});
  EXPECT_EQ(Settings_RecordRateLimit(low, 0, pal), 5);
  // Saves over the section held: channels 1-12 raised to 25 pass the
  // budget (406); channels 1-11 do not (383); from a section past it, a
  // save that lowers it is taken, one that raises it is not.
  auto brought = [&](const RECORD_SETUP &held, const RECORD_SETUP &image) {
    return Settings_JudgeSave(SETUP_ID_RECORD, SAVE_NONE, reinterpret_cast<const uint8_t *>(&held),
                              reinterpret_cast<const uint8_t *>(&image), -1, pal, nullptr, nullptr);
  };
  RECORD_SETUP raised = low;
  for (int c = 0; c < 12; c++) raised.RecBasic[c].FrameRate = 5;
  EXPECT_EQ(brought(low, raised), 1);
  raised.RecBasic[11].FrameRate = 2;
  EXPECT_EQ(brought(low, raised), 0);
  RECORD_SETUP past = rec;
  past.RecBasic[0].FrameRate = 2;
  RECORD_SETUP lowered = past, higher = past;
  lowered.RecBasic[1].FrameRate = 2;
  higher.RecBasic[0].FrameRate = 3;
  EXPECT_EQ(brought(past, lowered), 0);
  EXPECT_EQ(brought(past, higher), 1);
}

// What became of a save: the recorder takes a section whole or not at all.
TEST(SettingsTable, ASaveIsRefusedWhenEveryFieldItChangedReadsBackAsBefore) {
  DISPLAY_SETUP before{}, sent{}, after{};
  Settings_PutFactory(SETUP_ID_DISPLAY, reinterpret_cast<uint8_t *>(&before), 17);
  auto result = [&] {
    return Settings_SaveResult(SETUP_ID_DISPLAY, reinterpret_cast<const uint8_t *>(&before),
                               reinterpret_cast<const uint8_t *>(&sent), reinterpret_cast<const uint8_t *>(&after));
  };
  sent = after = before;
  EXPECT_FALSE(result().Refused());  // nothing asked
  sent.VGAMode = before.VGAMode + 1;
  sent.IgnoreVideoLoss = before.IgnoreVideoLoss ? 0 : 1;
  EXPECT_TRUE(result().Refused());
  EXPECT_EQ(result().changed, 2);
  after = sent;
  EXPECT_FALSE(result().Refused());
  after.VGAMode = before.VGAMode;  // one field taken: the section was taken
  EXPECT_FALSE(result().Refused());
  EXPECT_EQ(result().kept, 1);
}

// A channel right of a user other than admin is held as every channel or
// none; admin's is a yes/no flag kept as given. A save that sends some
// channels is told by what the recorder holds: no change when the section
// held every channel already, taken when it reads back as every channel.
TEST(SettingsTable, AChannelRightIsHeldAsEveryChannelOrNoneAndASaveIsJudgedSo) {
  USER_RECORD users[SETUP_USER_COUNT]{};
  users[0].RemoteAccess.Channel = 1;
  const struct {
    uint32_t sent, held;
  } rows[] = {{0, 0}, {1, SETTING_ALL_CHANNELS}, {0x00000003, SETTING_ALL_CHANNELS},
              {0x00010000, SETTING_ALL_CHANNELS}, {0xFFFFFFFF, SETTING_ALL_CHANNELS}, {0xFFFF, SETTING_ALL_CHANNELS}};
  for (const auto &r : rows) {
    users[3].LocalAccess.Search = users[3].RemoteAccess.Playback = users[3].RemoteAccess.Channel = r.sent;
    users[3].RemoteAccess.Setup = 1;
    const int changed = r.sent != r.held ? 3 : 0;
    EXPECT_EQ(Settings_ToHeldForm(SETUP_ID_USER, reinterpret_cast<uint8_t *>(users)), changed) << std::hex << r.sent;
    EXPECT_EQ(users[3].LocalAccess.Search, r.held) << std::hex << r.sent;
    EXPECT_EQ(users[3].RemoteAccess.Playback, r.held) << std::hex << r.sent;
    EXPECT_EQ(users[3].RemoteAccess.Channel, r.held) << std::hex << r.sent;
    EXPECT_EQ(users[3].RemoteAccess.Setup, 1) << "a yes/no right as given";
    EXPECT_EQ(users[0].RemoteAccess.Channel, 1u) << "admin's flag as given";
  }
  USER_RECORD before[SETUP_USER_COUNT]{}, sent[SETUP_USER_COUNT]{}, after[SETUP_USER_COUNT]{};
  auto result = [&] {
    return Settings_SaveResult(SETUP_ID_USER, reinterpret_cast<const uint8_t *>(before),
                               reinterpret_cast<const uint8_t *>(sent), reinterpret_cast<const uint8_t *>(after));
  };
  before[2].RemoteAccess.Channel = SETTING_ALL_CHANNELS;
  std::memcpy(sent, before, sizeof sent);
  std::memcpy(after, before, sizeof after);
  sent[2].RemoteAccess.Channel = 0x00000003;
  EXPECT_FALSE(result().Refused()) << "every channel held already";
  EXPECT_EQ(result().changed, 0);
  before[2].RemoteAccess.Channel = 0;
  EXPECT_FALSE(result().Refused()) << "read back as every channel: taken";
  EXPECT_EQ(result().changed, 1);
  EXPECT_EQ(result().kept, 0);
  after[2].RemoteAccess.Channel = 0;
  EXPECT_TRUE(result().Refused()) << "read back as before: refused";
}

}  // namespace
