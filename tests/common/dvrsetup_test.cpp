// Configuration record layout: every section's size and place, and the field
// offsets that stored files and the network exchange depend on.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/dvrsetup.h"

namespace {
struct LayoutRow {
  const char *what;
  size_t actual;
  size_t expected;
};

const LayoutRow kLayout[] = {
    {"sizeof DVRSETUP", sizeof(DVRSETUP), 7348},
    {"sizeof RECORD_SETUP", sizeof(RECORD_SETUP), 3132},
    {"sizeof REC_BASIC", sizeof(REC_BASIC), 184},
    {"sizeof CAMERA_SETUP", sizeof(CAMERA_SETUP), 40},
    {"sizeof EVENT_SETUP", sizeof(EVENT_SETUP), 2292},
    {"sizeof SENSOR_ALARM", sizeof(SENSOR_ALARM), 40},
    {"sizeof MOTION_ALARM", sizeof(MOTION_ALARM), 92},
    {"sizeof EVENT_ACTION", sizeof(EVENT_ACTION), 12},
    {"sizeof DISPLAY_SETUP", sizeof(DISPLAY_SETUP), 12},
    {"sizeof NET_SETUP", sizeof(NET_SETUP), 436},
    {"sizeof SYSTEM_SETUP", sizeof(SYSTEM_SETUP), 76},
    {"sizeof USER_RECORD", sizeof(USER_RECORD), 48},
    {"DVRSETUP.Camera", offsetof(DVRSETUP, Camera), 3132},
    {"DVRSETUP.Event", offsetof(DVRSETUP, Event), 3812},
    {"DVRSETUP.Display", offsetof(DVRSETUP, Display), 6104},
    {"DVRSETUP.Net", offsetof(DVRSETUP, Net), 6116},
    {"DVRSETUP.System", offsetof(DVRSETUP, System), 6552},
    {"DVRSETUP.User", offsetof(DVRSETUP, User), 6628},
    {"Record.RecBasic", offsetof(RECORD_SETUP, RecBasic), 4},
    {"RecBasic.Schedule", offsetof(REC_BASIC, Schedule), 12},
    {"RecBasic.Resolution", offsetof(REC_BASIC, Resolution), 180},
    {"RecBasic.AudioChannel", offsetof(REC_BASIC, AudioChannel), 181},
    {"Camera.PTZProtocol", offsetof(CAMERA_SETUP, PTZProtocol), 16},
    {"Camera.BaudRate", offsetof(CAMERA_SETUP, BaudRate), 20},
    {"Camera.Hue", offsetof(CAMERA_SETUP, Hue), 28},
    {"Camera.reserved", offsetof(CAMERA_SETUP, reserved), 38},
    {"SensorAlarm.ContinueTime", offsetof(SENSOR_ALARM, ContinueTime), 24},
    {"SensorAlarm.SensorType", offsetof(SENSOR_ALARM, SensorType), 28},
    {"MotionAlarm.LinkRecord", offsetof(MOTION_ALARM, LinkRecord), 72},
    {"MotionAlarm.Sensitivity", offsetof(MOTION_ALARM, Sensitivity), 84},
    {"Event.MotionAlarm", offsetof(EVENT_SETUP, MotionAlarm), 680},
    {"Event.Harddisk", offsetof(EVENT_SETUP, Harddisk), 2244},
    {"Event.PasswordError", offsetof(EVENT_SETUP, PasswordError), 2280},
    {"Display.VGAMode", offsetof(DISPLAY_SETUP, VGAMode), 9},
    {"Net.ViewPort", offsetof(NET_SETUP, ViewPort), 40},
    {"Net.SysPort", offsetof(NET_SETUP, SysPort), 48},
    {"Net.RemoteAudioPort", offsetof(NET_SETUP, RemoteAudioPort), 52},
    {"Net.EncResolution", offsetof(NET_SETUP, EncResolution), 59},
    {"Net.NetEncQuality", offsetof(NET_SETUP, NetEncQuality), 76},
    {"Net.NetEncRate", offsetof(NET_SETUP, NetEncRate), 144},
    {"Net.DdnsType", offsetof(NET_SETUP, DdnsType), 212},
    {"Net.EmailSender", offsetof(NET_SETUP, EmailSender), 276},
    {"Net.SmtpPassword", offsetof(NET_SETUP, SmtpPassword), 308},
    {"Net.SmtpServer", offsetof(NET_SETUP, SmtpServer), 388},
    {"Net.Dns2", offsetof(NET_SETUP, Dns2), 432},
    {"System.DeviceName", offsetof(SYSTEM_SETUP, DeviceName), 20},
    {"System.Language", offsetof(SYSTEM_SETUP, Language), 36},
    {"System.AutoLock", offsetof(SYSTEM_SETUP, AutoLock), 44},
    {"System.TimeZone", offsetof(SYSTEM_SETUP, TimeZone), 48},
    {"System.VideoStandard", offsetof(SYSTEM_SETUP, VideoStandard), 55},
    {"System.Signature", offsetof(SYSTEM_SETUP, Signature), 60},
    {"User.Password", offsetof(USER_RECORD, Password), 12},
    {"User.LocalAccess", offsetof(USER_RECORD, LocalAccess), 20},
    {"User.RemoteAccess", offsetof(USER_RECORD, RemoteAccess), 32},
};
}  // namespace

TEST(ConfigurationLayout, SectionSizesAndOffsetsArePinned) {
  for (const LayoutRow &r : kLayout) EXPECT_EQ(r.actual, r.expected) << r.what;
}

TEST(ConfigurationLayout, SectionTableTilesTheRecordInSetupIdOrder) {
  struct Want {
    const char *file;
    uint32_t offset, size;
  };
  const Want want[SETUP_SECTION_COUNT] = {
      {"/home/param/record.conf", 0, 3132},    {"/home/param/camera.conf", 3132, 680},
      {"/home/param/event.conf", 3812, 2292},  {"/home/param/vga.conf", 6104, 12},
      {"/home/param/net.conf", 6116, 436},     {"/home/param/system.conf", 6552, 76},
      {"/home/param/user.conf", 6628, 720},
  };
  uint32_t next = 0;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    EXPECT_EQ(std::string(kSetupSection[id].file), want[id].file) << id;
    EXPECT_EQ(kSetupSection[id].offset, want[id].offset) << id;
    EXPECT_EQ(kSetupSection[id].size, want[id].size) << id;
    EXPECT_EQ(kSetupSection[id].offset, next) << id;
    next += kSetupSection[id].size;
    EXPECT_LE(kSetupSection[id].size, SETUP_SECTION_MAX);
  }
  EXPECT_EQ(next, sizeof(DVRSETUP));
  EXPECT_EQ(SETUP_ID_USER, 6);
  EXPECT_EQ(ALL_PARAM_CMD, 8);
}

TEST(ConfigurationLayout, SectionPointerRefusesIdsWithoutFile) {
  DVRSETUP s{};
  EXPECT_EQ(Setup_SectionPtr(&s, SETUP_ID_NET), reinterpret_cast<uint8_t *>(&s) + 6116);
  EXPECT_EQ(Setup_SectionPtr(&s, SETUP_ID_TIME), nullptr);
  EXPECT_EQ(Setup_SectionPtr(&s, -1), nullptr);
  EXPECT_EQ(Setup_SectionPtr(nullptr, 0), nullptr);
}
