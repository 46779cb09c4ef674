// Factory restores (full and user level), the restore after a foreign
// system.conf, the language set-up, and the installation passwords.
#include <filesystem>

#include "platform/eventlog.h"
#include "recorder/settings/install_settings.h"
#include "tests/recorder/setup_fixture.h"

namespace fs = std::filesystem;

namespace {
// A system.conf of another software version with unit settings of its own.
std::string ForeignSystem() {
  // Zeroing first gives the unset fields and the rest of the name known contents, which the byte
  // comparisons below rely on.
  SYSTEM_SETUP s{};
  s.MAGICNUM = 0x15020008;  // parameter version 2.0.8
  // Ten characters without a NUL; the remaining six bytes of the 16-byte name stay zero.
  std::memcpy(s.DeviceName, "ABCDEFGHIJ", 10);
  s.Language = LANGUAGE_ENGLISH;
  s.VideoStandard = 0;  // NTSC
  s.reserved2 = 7;
  // Time zone, auto-lock and date format differ from the factory's 26, 1 and 0, so a test can tell
  // a restored field from a kept one.
  s.TimeZone = 5;
  s.AutoLock = 3;
  s.DateFormat = 2;
  return std::string(reinterpret_cast<const char *>(&s), sizeof s);
}
}  // namespace

// The user-level restore reads the existing file first: language, video standard and reserved2 are
// carried over, while the version number, name, time zone, auto-lock and date format are replaced.
TEST_F(SetupStoreTest, UserLevelRestoreKeepsWhatBelongsToTheUnit) {
  WriteRaw(SETUP_ID_SYSTEM, ForeignSystem());
  ASSERT_EQ(Setup_RecoverUsrSystemCfg(), 0);
  std::string f = Bytes(SETUP_ID_SYSTEM);
  // Stops the test on a wrong size, because the copy below would otherwise read past a shorter
  // file.
  ASSERT_EQ(f.size(), 76u);
  SYSTEM_SETUP s;
  std::memcpy(&s, f.data(), sizeof s);
  EXPECT_EQ(s.MAGICNUM, 0x15020009u);
  // "DVR" and its NUL; the old characters after it stay.
  EXPECT_EQ(std::string(s.DeviceName, 16), std::string("DVR\0EFGHIJ\0\0\0\0\0\0", 16));
  EXPECT_EQ(s.Language, (uint32_t)LANGUAGE_ENGLISH);
  // The fixture's VideoType is 1, so a 0 here can only have come from the old file.
  EXPECT_EQ(s.VideoStandard, 0);
  EXPECT_EQ(s.reserved2, 7);
  EXPECT_EQ(s.TimeZone, 26);
  EXPECT_EQ(s.AutoLock, 1u);
  EXPECT_EQ(s.DateFormat, 0u);
}

// The fresh data root holds no system.conf, so there are no unit fields to keep. The call still
// succeeds and leaves the same bytes as a full restore.
TEST_F(SetupStoreTest, UserLevelRestoreWithoutSystemFileWritesTheFullForm) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_RecoverUsrSystemCfg(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Setup_RecoverUsrSystemCfg(), open " + File(SETUP_ID_SYSTEM) +
                     " failed,create it"), std::string::npos) << out;
  EXPECT_EQ(Bytes(SETUP_ID_SYSTEM), Factory(SETUP_ID_SYSTEM));
}

TEST_F(SetupStoreTest, ForeignSystemFileRestoresEverySectionButUnitSettings) {
  // A unit configured by the user, then a system.conf of another version:
  // the start-up sequence restores all seven sections, System at user level.
  WriteAllFactory();
  std::string cam = Factory(SETUP_ID_CAMERA);
  // Five bytes are the text and its NUL, a user's change that the camera restore must undo.
  std::memcpy(cam.data(), "Gate", 5);
  WriteRaw(SETUP_ID_CAMERA, cam);
  // Has to follow WriteAllFactory, which writes a system.conf of its own.
  WriteRaw(SETUP_ID_SYSTEM, ForeignSystem());
  ASSERT_EQ(Setup_RecoverRecordCfg(), 0);
  ASSERT_EQ(Setup_RecoverCameraCfg(), 0);
  ASSERT_EQ(Setup_RecoverEventCfg(), 0);
  ASSERT_EQ(Setup_RecoverVgaCfg(), 0);
  ASSERT_EQ(Setup_RecoverNetCfg(), 0);
  // Setup_RecoverSystemCfg in this place would lose the language and video standard checked below.
  ASSERT_EQ(Setup_RecoverUsrSystemCfg(), 0);
  ASSERT_EQ(Setup_RecoverUserCfg(), 0);
  // The restores are judged through memory here, so the files must be loaded before gp_setup_param
  // is read.
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  EXPECT_EQ(std::memcmp(gp_setup_param->Camera[0].PTZName, "CH-01", 6), 0);
  EXPECT_EQ(gp_setup_param->System.Language, (uint32_t)LANGUAGE_ENGLISH);
  EXPECT_EQ(gp_setup_param->System.VideoStandard, 0);
  EXPECT_EQ(gp_setup_param->System.TimeZone, 26);
}

TEST_F(SetupStoreTest, FullRestoreTakesTheLibrarysFirstLanguage) {
  WriteRaw(SETUP_ID_SYSTEM, ForeignSystem());
  // SetUp initialises the language table before each test, so this change is not meant to outlive
  // the test.
  languageTotalType.ids[0] = 3;
  ASSERT_EQ(Setup_RecoverSystemCfg(), 0);
  std::string f = Bytes(SETUP_ID_SYSTEM);
  EXPECT_EQ(FieldAt<uint32_t>(f, offsetof(SYSTEM_SETUP, Language)), 3u);
  // The old file held 0, so unlike the user-level restore this one does not take the unit's value.
  EXPECT_EQ(FieldAt<uint8_t>(f, offsetof(SYSTEM_SETUP, VideoStandard)), 1);
  EXPECT_STREQ(f.c_str() + offsetof(SYSTEM_SETUP, DeviceName), "DVR");
  // The name starts at offset 20 and "DVR" with its NUL fills 20 to 23, so the 12 bytes from 24
  // must be zero. The string comparison above stops at the NUL and would miss leftovers such as
  // "EFGHIJ".
  EXPECT_EQ(std::string(f.c_str() + 24, 12), std::string(12, '\0'));
}

TEST_F(SetupStoreTest, LanguageSetUpFollowsTheLanguageAndVideoStandard) {
  struct Case {
    uint32_t language;
    uint32_t video_type;
    int font_before, font_after;
    int texts_of;  // language whose text list is current afterwards
  };
  // The order matters: the last two rows expect the English texts only because the English row ran
  // before them.
  const Case cases[] = {
      {LANGUAGE_CHINESE, 1, 99, 24, LANGUAGE_CHINESE},
      {LANGUAGE_ENGLISH, 0, 99, 24, LANGUAGE_ENGLISH},
      {LANGUAGE_RUSSIAN, 1, 24, 12, LANGUAGE_ENGLISH},  // no texts: the current ones stay
      {5, 1, 17, 17, LANGUAGE_ENGLISH},                 // font cell kept
  };
  for (const Case &c : cases) {
    gp_setup_param->System.Language = c.language;
    gp_state_thread->state_main.VideoType = c.video_type;
    gp_state_thread->state_main.ManualRecord = 1;
    // Seeding the font each round makes a kept value recognisable: 17 stays 17 for language 5,
    // while 99 must become 24.
    FONT_24 = c.font_before;
    EXPECT_EQ(Setup_LanguageInit(), 1);
    EXPECT_EQ(FONT_24.load(), c.font_after) << c.language;
    EXPECT_EQ(menuValueInCurLang.load(), languageTotalType.texts[c.texts_of]) << c.language;
    // The title calls are checked only for ids up to LANGUAGE_ENGLISH.
    if (c.language <= LANGUAGE_ENGLISH) {
      EXPECT_EQ(Language_TitleLanguage(), (int)c.language);
      // The fixture sets ManualRecord to 0, so 1 shows that the value set in this round arrived.
      EXPECT_EQ(Language_TitleManualRecord(), 1);
    }
  }
}

TEST_F(SetupStoreTest, FactoryPasswordsDefaultWithoutInstallationFile) {
  ASSERT_EQ(Setup_RecoverUserCfg(), 0);
  ASSERT_EQ(Setup_RecoverNetCfg(), 0);
  // User entries are 48 bytes with the 8-byte password at offset 12, so entry 1 has its password
  // at 60.
  std::string u = Bytes(SETUP_ID_USER), n = Bytes(SETUP_ID_NET);
  // admin alone: a disabled entry holds no password.
  for (int i = 0; i < SETUP_USER_COUNT; i++)
    EXPECT_EQ(u.substr(i * 48 + 12, 8), i == 0 ? std::string("24681357") : std::string(8, '\0')) << i;
  EXPECT_EQ(n.substr(offsetof(NET_SETUP, SmtpPassword), 16), std::string("~~~~~~", 6) + std::string(10, '\0'));
}

TEST_F(SetupStoreTest, InstallationFileSetsPasswordsThatAreNeverPrintedOrLogged) {
  // The user password is exactly 8 characters and fills its field with no room for a NUL, which is
  // why the checks compare by length. The mail password is shorter than its 16-byte field.
  const std::string user_pw = "Qx7!pw2z", smtp_pw = "Mail-Secret-9";
  {
    // The inner block closes the stream, so the text is on disk before the first restore reads it.
    std::ofstream f(Root_Path(INSTALL_SETTINGS_FILE));
    // The lines mix a comment, leading and inner blanks, a carriage return and an unknown key; the
    // reader must cope with all of them.
    f << "# installation\n factory_user_password = " << user_pw << "\r\n"
      << "factory_smtp_password=" << smtp_pw << "\nunknown=1\n";
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(Setup_RecoverUserCfg(), 0);
  ASSERT_EQ(Setup_RecoverNetCfg(), 0);
  WriteAllFactory();
  // With this file gone, the load has to create the User section again, which takes it through the
  // installation password once more.
  fs::remove(File(SETUP_ID_USER));
  std::string net = Factory(SETUP_ID_NET);
  net[offsetof(NET_SETUP, DdnsType)] = 9;  // a reset on load prints the Net section
  ASSERT_EQ(Setup_WriteParamFile(net.data(), SETUP_ID_NET), 0);
  // Neither the missing file nor the reset field counts as a failure of the load.
  EXPECT_EQ(Setup_LoadAllParamFiles(), 0);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

  // Read after the load, so this is the recreated user file.
  std::string u = Bytes(SETUP_ID_USER), n = Bytes(SETUP_ID_NET);
  for (int i = 0; i < SETUP_USER_COUNT; i++)
    EXPECT_EQ(u.substr(i * 48 + 12, 8), i == 0 ? user_pw : std::string(8, '\0')) << i;
  EXPECT_EQ(std::string(gp_setup_param->Net.SmtpPassword, smtp_pw.size()), smtp_pw);
  EXPECT_EQ(std::string(gp_setup_param->User[0].Password, 8), user_pw);
  // Proves that the restore's output was really captured; without it the two searches below could
  // pass on empty text.
  EXPECT_NE(out.find("Setup_RecoverUserCfg()"), std::string::npos);
  EXPECT_EQ(out.find(user_pw), std::string::npos) << out;
  EXPECT_EQ(out.find(smtp_pw), std::string::npos) << out;
  for (const std::string &line : Event_ReadLines("")) {
    EXPECT_EQ(line.find(user_pw), std::string::npos) << line;
    EXPECT_EQ(line.find(smtp_pw), std::string::npos) << line;
  }
}

TEST_F(SetupStoreTest, UnusableInstallationValueKeepsDefaultWithoutShowingIt) {
  // At 27 characters it fits neither the 8-byte user field nor the 16-byte mail field.
  const std::string too_long = "far-too-long-password-value";
  {
    std::ofstream f(Root_Path(INSTALL_SETTINGS_FILE));
    f << "factory_user_password=" << too_long << "\nfactory_smtp_password=" << too_long << "\n";
  }
  InstallSettings s;
  testing::internal::CaptureStdout();
  // Refused values do not make the read fail; the defaults simply remain in the structure.
  EXPECT_EQ(Install_ReadSettings(&s), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(s.user_password, 8), "24681357");
  EXPECT_EQ(std::string(s.smtp_password, 6), "~~~~~~");
  // The message names the key but not the value.
  EXPECT_NE(out.find("factory_user_password: value unusable"), std::string::npos) << out;
  // Searching for the beginning of the value also catches a shortened print of it.
  EXPECT_EQ(out.find("far-too-long"), std::string::npos) << out;
}

TEST_F(SetupStoreTest, UserLevelRestoreOfACutSystemFileTakesFactoryUnitFields) {
  // With no unit fields in the file, the video standard and language expected below match these
  // two settings.
  gp_state_thread->state_main.VideoType = 1;
  languageTotalType.ids[0] = LANGUAGE_ENGLISH;
  // Twenty bytes reach just up to the name at offset 20, so the language at 36 and the video
  // standard at 55 are missing.
  WriteRaw(SETUP_ID_SYSTEM, ForeignSystem().substr(0, 20));  // ends before the name
  ASSERT_EQ(Setup_RecoverUsrSystemCfg(), 0);
  std::string f = Bytes(SETUP_ID_SYSTEM);
  EXPECT_EQ(FieldAt<uint8_t>(f, offsetof(SYSTEM_SETUP, VideoStandard)), 1);
  EXPECT_EQ(FieldAt<uint32_t>(f, offsetof(SYSTEM_SETUP, Language)), (uint32_t)LANGUAGE_ENGLISH);
  // The date format at offset 16 was still in the cut file as 2, yet the whole result must equal
  // the factory image.
  EXPECT_EQ(f, Factory(SETUP_ID_SYSTEM));
}
