// Parameter files: factory images, atomic writes with their good copies, a
// cut at every step of a save, loading with the restore of a damaged or
// missing file, and the files' failure behaviour, end to end through the root.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "platform/eventlog.h"
#include "recorder/settings/setup_change.h"
#include "tests/recorder/setup_fixture.h"

namespace fs = std::filesystem;

// Checks the factory images on disk first and loads them afterwards, so a load that rewrote a file
// would show up as a difference between memory and the bytes already compared with Factory.
TEST_F(SetupStoreTest, FactoryFilesHaveExactSizesModeAndLoadUnchanged) {
  WriteAllFactory();
  // The table is indexed by section id, and some sizes follow from the records inside: 3132 is 4 +
  // 17 * 184 for the recording entries, 680 is 17 * 40 for the cameras, and 720 is 15 * 48 for the
  // users. A changed record layout breaks the sum and makes existing files unreadable by size.
  const size_t sizes[SETUP_SECTION_COUNT] = {3132, 680, 2292, 12, 436, 76, 720};
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    struct stat st {};
    ASSERT_EQ(stat(File(id).c_str(), &st), 0) << File(id);
    EXPECT_EQ((size_t)st.st_size, sizes[id]) << File(id);
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly owner
    // read and write. The user section holds passwords, hence nothing for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << File(id);
    EXPECT_EQ(Bytes(id), Factory(id)) << File(id);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_LoadAllParamFiles(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // Factory values have to pass the loader's own range checks. A default outside its range would
  // be reported here even if the load still returned 0.
  EXPECT_EQ(out.find("out of range"), std::string::npos) << out;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) EXPECT_EQ(Memory(id), Bytes(id)) << id;
}

TEST_F(SetupStoreTest, FactoryValuesMatchTheDocumentedDefaults) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  const DVRSETUP &s = *gp_setup_param;
  EXPECT_EQ(s.Record.Overwrite, 1);
  EXPECT_EQ(s.Record.TimeStamp, 1);
  // The loop covers 17 entries: 0 to 15 are channels, and entry 16 is filled like them except for
  // its empty title and its address of 0.
  for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++) {
    const REC_BASIC &b = s.Record.RecBasic[c];
    EXPECT_EQ(b.Quality, 4u);
    EXPECT_EQ(b.FrameRate, 5u);
    EXPECT_EQ(b.PreFrameRate, 2u);
    EXPECT_EQ(b.Resolution, 1);
    EXPECT_EQ(b.Schedule[6][23], 2);
    const CAMERA_SETUP &k = s.Camera[c];
    // The buffer starts zeroed and all 16 bytes are compared, so the title's tail must be zero as
    // well. Entry 0 expects "CH-01", entry 15 "CH-16", and entry 16 sixteen zero bytes.
    char want[16] = {};
    if (c < 16) std::snprintf(want, sizeof want, "CH-%02d", c + 1);
    EXPECT_EQ(std::memcmp(k.PTZName, want, sizeof want), 0) << c;
    EXPECT_EQ(k.PTZAddress, c < 16 ? (uint32_t)c + 1 : 0u);
    EXPECT_EQ(k.PTZProtocol, 3u);
    EXPECT_EQ(k.BaudRate, 2400u);
    EXPECT_EQ(k.Saturation, 128);
    EXPECT_EQ(k.reserved, 8);
    // The sensor in entry c starts the recording of channel c alone: entry 0 holds 0x1, entry 5
    // holds 0x20, and entry 16 sets bit 16.
    EXPECT_EQ(s.Event.SensorAlarm[c].LinkRecord, 1u << c);
    EXPECT_EQ(s.Event.SensorAlarm[c].SensorType, 1);
    EXPECT_EQ(s.Event.MotionAlarm[c].Area[17], 0x3FFFFFu);
  }
  EXPECT_EQ(s.Event.Cover.ContinueTime, 0u);
  EXPECT_EQ(s.Event.PasswordError.ContinueTime, 2u);
  // Comparing raw bytes pins the order and width of the fields in the file as well as their
  // values.
  const uint8_t display[12] = {3, 0, 0, 0, 1, 0, 0, 0, 0, 8, 7, 5};
  EXPECT_EQ(std::memcmp(&s.Display, display, sizeof display), 0);
  // The address lies in network byte order at the very start of the section, so 192 is its first
  // byte whatever the byte order of the processor.
  const uint8_t ip[4] = {192, 168, 0, 220};
  EXPECT_EQ(std::memcmp(&s.Net, ip, 4), 0);
  EXPECT_STREQ(s.Net.MacAddrText, "aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(s.Net.SysPort, 40003u);
  EXPECT_EQ(s.Net.DdnsSwitch, 1);
  EXPECT_EQ(s.System.MAGICNUM, 0x15020009u);
  EXPECT_STREQ(s.System.DeviceName, "DVR");
  EXPECT_EQ(s.System.Language, (uint32_t)LANGUAGE_CHINESE);
  EXPECT_EQ(s.System.TimeZone, 26);
  EXPECT_EQ(s.System.VideoStandard, 1);
  EXPECT_EQ(s.System.reserved3, 2u);
  // The text is exactly 16 characters long and is compared without a terminator, so a string
  // comparison could run past it.
  EXPECT_EQ(std::memcmp(s.System.Signature, "PARAMBLOCKSIGNAT", 16), 0);
  EXPECT_EQ(s.User[0].ValidUser, 1);
  EXPECT_STREQ(s.User[0].UserName, "admin");
  EXPECT_EQ(s.User[0].RemoteAccess.Mobile, 1);
  EXPECT_EQ(s.User[1].ValidUser, 0);
  EXPECT_EQ(s.User[14].LocalAccess.Search, 0u);
}

namespace {
// The entries of a User section image that are disabled yet hold a password.
std::vector<int> DisabledWithPasswords(const std::string &image) {
  // The image must hold at least SETUP_USER_COUNT records, as that many are copied. The copy into
  // an array gives aligned records whatever the string's buffer is.
  std::vector<int> out;
  USER_RECORD users[SETUP_USER_COUNT];
  std::memcpy(users, image.data(), sizeof users);
  // Passwords are compared over their full width, so bytes left behind a leading zero count as a
  // password too.
  for (int u = 0; u < SETUP_USER_COUNT; u++)
    if (!users[u].ValidUser && std::string(users[u].Password, USER_PASSWORD_LEN) != std::string(USER_PASSWORD_LEN, '\0'))
      out.push_back(u);
  return out;
}

// Loads a user.conf of an older software (no good copy beside it); what
// the load printed.
std::string LoadOlderUsers(const std::string &older) {
  // The file is written directly because Setup_WriteParamFile would take the passwords out and
  // store a good copy. The unnamed stream closes at the end of the statement, so the bytes are in
  // the file before the load reads it.
  std::ofstream(Setup_ParamFilePath(SETUP_ID_USER), std::ios::binary | std::ios::trunc) << older;
  // A good copy left from an earlier save would not match these bytes, and the load would then
  // restore that copy instead of taking the older file.
  fs::remove(Setup_GoodCopyPath(SETUP_ID_USER));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_LoadParamFile(SETUP_ID_USER), 1);
  return testing::internal::GetCapturedStdout();
}
}  // namespace

// A disabled user entry holds no password: not in the factory file, not
// after the one writer stored a section, not after a change as the menus
// and the network make it, not after an older software's file was loaded.
TEST_F(SetupStoreTest, ADisabledUserEntryHoldsNoPasswordWhoeverWritesIt) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  EXPECT_EQ(DisabledWithPasswords(Bytes(SETUP_ID_USER)), std::vector<int>{});
  EXPECT_EQ(DisabledWithPasswords(Memory(SETUP_ID_USER)), std::vector<int>{});
  EXPECT_EQ(std::string(gp_setup_param->User[0].Password, 8), "24681357") << "admin keeps the installation's";

  // Fourteen disabled entries with the factory password, as older files have them.
  std::string older = Factory(SETUP_ID_USER);
  // Entry 0 is admin, who is enabled and keeps his password, so the loop starts at 1.
  for (int u = 1; u < SETUP_USER_COUNT; u++)
    std::memcpy(older.data() + u * sizeof(USER_RECORD) + offsetof(USER_RECORD, Password), "24681357", 8);
  // Shows that the helper finds the fourteen passwords planted here. Without this, the empty lists
  // expected below would also come from a helper that finds nothing.
  ASSERT_EQ(DisabledWithPasswords(older).size(), (size_t)SETUP_USER_COUNT - 1);

  // The writer cleans what it stores but must leave the caller's buffer alone: the same string is
  // used again below, where the load has to find passwords to remove.
  ASSERT_EQ(Setup_WriteParamFile(older.data(), SETUP_ID_USER), 0);
  EXPECT_EQ(DisabledWithPasswords(Bytes(SETUP_ID_USER)), std::vector<int>{}) << "written";
  // The section's bytes come first in the good copy, and the cut to the section's length keeps
  // whatever follows them out of the comparison.
  EXPECT_EQ(DisabledWithPasswords(ReadFileBytes(Setup_GoodCopyPath(SETUP_ID_USER)).substr(0, older.size())),
            std::vector<int>{}) << "its good copy";

  // A change: a guard enabled with a password of its own, a user deleted.
  USER_RECORD image[SETUP_USER_COUNT];
  std::memcpy(image, older.data(), sizeof image);
  image[3].ValidUser = 1;
  std::memcpy(image[3].UserName, "guard", 5);
  // The two zero bytes matter: the older image has eight password characters here, and writing
  // just the six of the new one would leave the last two of the old behind it.
  std::memcpy(image[3].Password, "G-7531\0\0", 8);
  int changed = 0;
  ASSERT_EQ(Setup_ChangeUser(image, SAVE_USER, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(DisabledWithPasswords(Memory(SETUP_ID_USER)), std::vector<int>{}) << "changed";
  EXPECT_EQ(std::string(gp_setup_param->User[3].Password, 6), "G-7531") << "an enabled user keeps his";

  // An older software's file, without a good copy: loaded without them, and
  // stored so at once.
  const std::string out = LoadOlderUsers(older);
  EXPECT_NE(out.find("passwords of disabled users removed"), std::string::npos) << out;
  // The note about the removal goes to the console, so it may name what was done but not the
  // password itself.
  EXPECT_EQ(out.find("24681357"), std::string::npos) << "no password printed";
  EXPECT_EQ(DisabledWithPasswords(Memory(SETUP_ID_USER)), std::vector<int>{}) << "loaded";
  EXPECT_EQ(DisabledWithPasswords(Bytes(SETUP_ID_USER)), std::vector<int>{}) << "stored again";
  EXPECT_EQ(std::string(gp_setup_param->User[0].Password, 8), "24681357");
}

// A channel right of a user other than admin is every channel or none: a
// change of some channels is taken as every channel in the image the caller
// writes and in memory, and a file of an older software holding some
// channels is loaded so and stored so at once.
TEST_F(SetupStoreTest, ChannelRightsOfSomeChannelsAreHeldAsEveryChannelInMemoryAndInTheFile) {
  WriteAllFactory();
  ASSERT_EQ(Setup_LoadAllParamFiles(), 0);
  USER_RECORD image[SETUP_USER_COUNT];
  std::memcpy(image, gp_setup_param->User, sizeof image);
  // The three values show that the number and place of the bits do not count: 0x3 is two channels,
  // and 0x10000 lies wholly outside the low sixteen bits, yet each becomes 0xFFFF.
  image[4].LocalAccess.Search = 0x00000003;
  image[4].RemoteAccess.Playback = 0x00010000;
  image[4].RemoteAccess.Channel = 0x00000003;
  int changed = 0;
  ASSERT_EQ(Setup_ChangeUser(image, SAVE_USER, &changed), 1);
  EXPECT_EQ(changed, 1);
  // Both places are checked because Setup_ChangeUser writes the widened rights back into the
  // caller's image. A caller that kept its partial value would differ from what is held.
  for (const USER_RECORD *u : {&image[4], &gp_setup_param->User[4]}) {
    EXPECT_EQ(u->LocalAccess.Search, 0xFFFFu);
    EXPECT_EQ(u->RemoteAccess.Playback, 0xFFFFu);
    EXPECT_EQ(u->RemoteAccess.Channel, 0xFFFFu);
  }
  // Sent again as some channels: nothing changes.
  image[4].RemoteAccess.Channel = 0x00000001;
  // Reset so that the 0 expected below comes from the second call. There 0x1 is widened to 0xFFFF
  // before the comparison with memory, which already holds 0xFFFF.
  changed = 0;
  ASSERT_EQ(Setup_ChangeUser(image, SAVE_USER, &changed), 1);
  EXPECT_EQ(changed, 0);

  std::string older = Factory(SETUP_ID_USER);
  const uint32_t some = 0x00000003;
  // Entry 2 is a disabled user in the factory image, so the rule is applied on loading whether or
  // not the entry is enabled.
  std::memcpy(older.data() + 2 * sizeof(USER_RECORD) + offsetof(USER_RECORD, RemoteAccess.Channel), &some, 4);
  const std::string out = LoadOlderUsers(older);
  EXPECT_NE(out.find("channel rights held as every channel"), std::string::npos) << out;
  EXPECT_EQ(gp_setup_param->User[2].RemoteAccess.Channel, 0xFFFFu) << "loaded";
  EXPECT_EQ(FieldAt<uint32_t>(Bytes(SETUP_ID_USER), 2 * sizeof(USER_RECORD) + offsetof(USER_RECORD, RemoteAccess.Channel)),
            0xFFFFu)
      << "stored again";
}

TEST_F(SetupStoreTest, BoardWithFewerChannelsLeavesLaterEntriesZero) {
  // The number of inputs has to be set before the recover calls, which build the factory images
  // from it and write them out.
  gp_state_thread->state_main.DevInfo.VideoInNum = 8;
  ASSERT_EQ(Setup_RecoverRecordCfg(), 0);
  ASSERT_EQ(Setup_RecoverCameraCfg(), 0);
  ASSERT_EQ(Setup_RecoverEventCfg(), 0);
  std::string rec = Bytes(SETUP_ID_RECORD), cam = Bytes(SETUP_ID_CAMERA), ev = Bytes(SETUP_ID_EVENT);
  // Entry 8 is the all-channels entry; entries 9-16 stay zero.
  EXPECT_EQ(FieldAt<uint32_t>(rec, 4 + 8 * 184), 4u);
  // With 8 inputs the first zero entry of the recording section starts at 4 + 9 * 184 = 1660, and
  // the eight entries up to 16 take 1472 bytes, which ends exactly at 3132. The comparison
  // therefore covers the rest of the file.
  EXPECT_EQ(rec.substr(4 + 9 * 184), std::string(8 * 184, '\0'));
  EXPECT_EQ(cam[8 * 40], '\0');                      // empty title
  EXPECT_EQ(FieldAt<uint32_t>(cam, 8 * 40 + 16), 3u);  // but filled
  EXPECT_EQ(cam.substr(9 * 40), std::string(8 * 40, '\0'));
  // The motion entries of 92 bytes follow the 17 sensor entries of 40, which take 680 bytes.
  // Entries 9 to 16 end at 2244, and the other alarms fill the file up to 2292, so this comparison
  // needs a length.
  EXPECT_EQ(ev.substr(680 + 9 * 92, 8 * 92), std::string(8 * 92, '\0'));
  EXPECT_EQ(FieldAt<uint32_t>(ev, 16 * 40 + 20), 1u << 16);  // sensors still 0-16
}

// The ids tried are 7, just past the last section, and -1, just below the first. No factory files
// are written beforehand, so the empty directory at the end also rules out a leftover temporary
// file.
TEST_F(SetupStoreTest, WrongSectionIdIsRefusedAndNoFileTouched) {
  uint8_t image[SETUP_SECTION_MAX] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_WriteParamFile(image, SETUP_ID_TIME), -1);
  EXPECT_EQ(Setup_WriteParamFile(image, -1), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Setup_WriteParamFile(),wrong Id=7\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(root.dir + "/home/param"));
}

TEST_F(SetupStoreTest, ReadOnlyParamDirectoryFailsKeepsOldFileAndLogsNothing) {
  WriteAllFactory();
  std::string before = Bytes(SETUP_ID_CAMERA);
  size_t events = Event_ReadLines("").size();
  // Root ignores directory permissions: the write runs as an ordinary user.
  bool drop = geteuid() == 0;
  // The child may run as another user and must still be able to pass through the root directory;
  // otherwise the write would fail for that reason and not because of the read-only directory
  // below it.
  fs::permissions(root.dir, fs::perms(0755));
  fs::permissions(root.dir + "/home/param", fs::perms(0555));
  std::string changed = Factory(SETUP_ID_CAMERA);
  // The image must differ from the stored one, or a write that went through would leave the same
  // bytes and pass the comparison below.
  changed[0] = 'Z';
  // The child reports the expected refusal as 7, so a write that succeeded, which gives 0, cannot
  // be mistaken for it.
  int st = ExitStatusOfChild(drop, [&] { return Setup_WriteParamFile(changed.data(), SETUP_ID_CAMERA) == -1 ? 7 : 0; });
  // Made writable again before the checks, so that a failing check cannot leave a directory whose
  // contents an ordinary user is unable to remove.
  fs::permissions(root.dir + "/home/param", fs::perms(0755));
  EXPECT_EQ(st, 7);
  EXPECT_EQ(Bytes(SETUP_ID_CAMERA), before);
  EXPECT_EQ(Event_ReadLines("").size(), events);
}

namespace {
// A User section with a password of its own and a second user.
std::string SavedUsers(const std::string &factory, const char *admin_password) {
  std::string u = factory;
  char *admin = u.data();
  // The whole field is cleared first, so a password shorter than the factory one leaves none of
  // its characters behind. The copy stops at the field's width, and a password of full width has
  // no terminator.
  std::memset(admin + offsetof(USER_RECORD, Password), 0, USER_PASSWORD_LEN);
  std::memcpy(admin + offsetof(USER_RECORD, Password), admin_password, strnlen(admin_password, USER_PASSWORD_LEN));
  // Entry 1 is zero in the factory image apart from what is set here, which is why the name and
  // password are copied without terminators.
  char *guard = u.data() + sizeof(USER_RECORD);
  guard[offsetof(USER_RECORD, ValidUser)] = 1;
  std::memcpy(guard + offsetof(USER_RECORD, UserName), "guard", 5);
  std::memcpy(guard + offsetof(USER_RECORD, Password), "G-7531", 6);
  return u;
}

// Bytes that are no section at all, the same every run.
std::string Garbage(size_t n) {
  // The generator's sequence for a given seed is fixed by the C++ standard. Keep the seed: the
  // format check test expects these bytes to fail at User.ValidUser, and other bytes might fail at
  // another field.
  std::mt19937 gen(20240315);
  std::string g(n, '\0');
  for (char &c : g) c = (char)(gen() & 0xFF);
  return g;
}

// What the parameter store told about its restores, once the system log's
// turn came (as at start-up): the board's event lines.
std::string RestoreNotes() {
  (void)Setup_LogParamNotes();
  // Nothing is cleared, so the result also holds the notes of earlier loads in the same test.
  // Callers that expect no note for a file depend on this.
  std::string all;
  for (const std::string &l : Event_ReadLines("setup")) all += l + "\n";
  return all;
}

// Judges the two files as they lie on disk without loading or repairing them. Called after a load,
// it shows whether the load left a file and a good copy that agree.
ParamFileJudgement JudgeOnDisk(int id) {
  const std::string file = ReadFileBytes(Setup_ParamFilePath(id)), good = ReadFileBytes(Setup_GoodCopyPath(id));
  return Setup_JudgeParamFile(id, reinterpret_cast<const uint8_t *>(file.data()), (long)file.size(),
                              reinterpret_cast<const uint8_t *>(good.data()), (long)good.size());
}
}  // namespace

TEST_F(SetupStoreTest, CutAtEveryStepOfASaveLeavesTheOldOrTheNewSettings) {
  const std::string old_users = SavedUsers(Factory(SETUP_ID_USER), "Old-pw12");
  const std::string new_users = SavedUsers(Factory(SETUP_ID_USER), "New-pw34");
  struct Cut {
    FileFault fault;
    // A save makes two atomic writes, first the section file and then its good copy, so 0 cuts the
    // first and 1 lets it finish and cuts the second.
    int skip;  // atomic writes of the save that complete first
    const char *step;
    // The new settings count once the good copy is renamed into place. With one write skipped,
    // user.conf is already new but the copy is still old and does not vouch for it, so the load
    // goes back to the old settings.
    bool takes_new;
  } const cuts[] = {
      {FILE_FAULT_CRASH_MID_WRITE, 0, "user.conf half written", false},
      {FILE_FAULT_CRASH_BEFORE_RENAME, 0, "user.conf written, not renamed", false},
      {FILE_FAULT_CRASH_MID_WRITE, 1, "user.conf in place, good copy half written", false},
      {FILE_FAULT_CRASH_BEFORE_RENAME, 1, "user.conf in place, good copy not renamed", false},
      {FILE_FAULT_NONE, 0, "no cut", true},
  };
  for (const Cut &c : cuts) {
    // Puts a matching old pair back in each round, since the round before ended with the new
    // settings stored.
    ASSERT_EQ(Setup_WriteParamFile(old_users.data(), SETUP_ID_USER), 0);
    const int st = ExitStatusOfChild(false, [&] {
      // The fault is armed in the child, which ends at the cut as a power loss would end the
      // recorder. The test process has no fault armed, so its own load and save run normally.
      File_InjectFault(c.fault, c.skip);
      return Setup_WriteParamFile(new_users.data(), SETUP_ID_USER) == 0 ? 0 : 1;
    });
    // The exit code shows that the cut really took place; a child that finished its save would
    // return 0 and the round would prove nothing.
    EXPECT_EQ(st, c.fault == FILE_FAULT_NONE ? 0 : FILE_FAULT_EXIT_CODE) << c.step;
    // The next start: the whole old or the whole new settings, in memory and
    // on disk, with a good copy that vouches for them.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Setup_LoadParamFile(SETUP_ID_USER), 1) << c.step;
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Memory(SETUP_ID_USER) == (c.takes_new ? new_users : old_users)) << c.step;
    // For the cuts in the second write this means that the load has put the old bytes back over
    // the new user.conf.
    EXPECT_TRUE(Bytes(SETUP_ID_USER) == Memory(SETUP_ID_USER)) << c.step;
    EXPECT_EQ(JudgeOnDisk(SETUP_ID_USER).verdict, PARAM_FILE_VOUCHED) << c.step;
    // And a save after the restart holds.
    ASSERT_EQ(Setup_WriteParamFile(new_users.data(), SETUP_ID_USER), 0);
    EXPECT_EQ(Setup_LoadParamFile(SETUP_ID_USER), 1);
    EXPECT_TRUE(Memory(SETUP_ID_USER) == new_users) << c.step;
  }
}

TEST_F(SetupStoreTest, DamagedFileComesBackFromItsLastGoodCopyAndIsKeptAside) {
  WriteAllFactory();
  const std::string saved = SavedUsers(Factory(SETUP_ID_USER), "Kept-pw1");
  std::string flipped = saved;
  // The flipped right is still a legal value, so the format checks alone would accept the file and
  // the guard's rights would change unnoticed. The checksum in the good copy is what reveals it.
  flipped[sizeof(USER_RECORD) + offsetof(USER_RECORD, LocalAccess.SysSetup)] ^= 0x01;  // still a valid right
  struct Damage {
    const char *what;
    std::string bytes;  // "" removes the file
    const char *fault;
  } const damages[] = {
      {"cut to 10 bytes", saved.substr(0, 10), "has a wrong size"},
      {"random bytes", Garbage(saved.size()), "fails its checksum"},
      {"one bit flipped", flipped, "fails its checksum"},
      {"one byte more", saved + "x", "has a wrong size"},
      {"removed", "", "missing"},
  };
  for (const Damage &d : damages) {
    ASSERT_EQ(Setup_WriteParamFile(saved.data(), SETUP_ID_USER), 0);
    // Cleared for each round, because the last one expects no such file: when user.conf is missing
    // there is nothing to set aside, and the read has to give an empty string.
    fs::remove(File(SETUP_ID_USER) + ".damaged");
    if (d.bytes.empty()) fs::remove(File(SETUP_ID_USER));
    else WriteRaw(SETUP_ID_USER, d.bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Setup_LoadParamFile(SETUP_ID_USER), 1) << d.what;
    testing::internal::GetCapturedStdout();
    // The saved image has its own admin password and a second user, so a fall back to factory
    // values would not pass as a restore.
    EXPECT_TRUE(Memory(SETUP_ID_USER) == saved) << d.what;
    EXPECT_TRUE(Bytes(SETUP_ID_USER) == saved) << d.what;
    // The damaged bytes are set aside, not lost.
    EXPECT_TRUE(ReadFileBytes(File(SETUP_ID_USER) + ".damaged") == d.bytes) << d.what;
    const std::string told = std::string("parameter file user.conf ") + d.fault + ": restored from its last good copy";
    const std::string notes = RestoreNotes();
    EXPECT_NE(notes.find(told), std::string::npos) << d.what << "\n" << notes;
  }
}

TEST_F(SetupStoreTest, WithoutAGoodCopyAFileStandsOnItsFormatChecks) {
  using Edit = std::function<std::string(std::string)>;
  struct Case {
    const char *what;
    int id;
    Edit file;         // from the factory image; "" none
    bool damage_copy;  // a copy with a bad checksum instead of none
    bool taken;        // else factory values
    const char *told;  // restore note, "" none
  };
  auto put = [](size_t at, const char *bytes, size_t n) -> Edit {
    // The captured pointer refers to a string literal, which outlives the table. The length is
    // passed separately because several of the edits consist of or end in zero bytes.
    return [=](std::string f) {
      std::memcpy(f.data() + at, bytes, n);
      return f;
    };
  };
  // The rows that expect no note must stand before rows that restore the same file, as
  // RestoreNotes still returns the earlier notes: record.conf is taken in the first row and
  // restored in a later one, and camera.conf likewise.
  const Case cases[] = {
      {"a valid file of an older root", SETUP_ID_RECORD, put(0, "\0", 1), false, true, ""},
      {"a valid file beside a damaged copy", SETUP_ID_CAMERA, put(0, "Gate", 5), true, true, ""},
      {"random bytes", SETUP_ID_USER, [](std::string f) { return Garbage(f.size()); }, false, false,
       "user.conf fails its format checks (User.ValidUser): factory values restored"},
      {"every user disabled", SETUP_ID_USER, put(0, "\0", 1), false, false,
       "user.conf fails its format checks (User: no enabled user with a name and a password): factory"},
      {"cut short", SETUP_ID_RECORD, [](std::string f) { return f.substr(0, 100); }, false, false,
       "record.conf has a wrong size: factory values restored"},
      {"a field out of range", SETUP_ID_CAMERA, put(offsetof(CAMERA_SETUP, PTZProtocol), "\x28", 1), false, false,
       "camera.conf fails its format checks (Camera.PTZProtocol): factory values restored"},
      {"a cleared magic word", SETUP_ID_SYSTEM, put(0, "\0\0\0\0", 4), false, false,
       "system.conf fails its format checks (System.MAGICNUM): factory values restored"},
      {"missing", SETUP_ID_DISPLAY, [](std::string) { return std::string(); }, false, false,
       "vga.conf missing: factory values restored"},
  };
  WriteAllFactory();
  for (const Case &c : cases) {
    const std::string f = c.file(Factory(c.id));
    // A file that is taken must keep its edit, such as the title "Gate", whose five bytes with the
    // terminator replace "CH-01". A refused one must end as the plain factory image.
    const std::string want = c.taken ? f : Factory(c.id);
    if (f.empty()) fs::remove(File(c.id));
    else WriteRaw(c.id, f);
    if (c.damage_copy) {
      std::string copy = ReadFileBytes(Setup_GoodCopyPath(c.id));
      // One changed bit is enough to make the copy fail its checksum. The load must then neither
      // restore from it nor hold it against the valid file beside it.
      copy[3] ^= 0x40;
      std::ofstream(Setup_GoodCopyPath(c.id), std::ios::binary | std::ios::trunc) << copy;
    } else {
      // Needed since WriteAllFactory and the loads of earlier rows leave a good copy, from which a
      // refused file would be restored in place of the factory values.
      fs::remove(Setup_GoodCopyPath(c.id));
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(Setup_LoadParamFile(c.id), 1) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Memory(c.id) == want) << c.what;
    EXPECT_TRUE(Bytes(c.id) == want) << c.what;
    EXPECT_EQ(JudgeOnDisk(c.id).verdict, PARAM_FILE_VOUCHED) << c.what << ": its good copy is written again";
    if (f.empty()) {
      EXPECT_NE(out.find(File(c.id) + " failed,create it"), std::string::npos) << out;
    }
    const std::string notes = RestoreNotes();
    const std::string name = fs::path(File(c.id)).filename().string();
    if (c.told[0]) {
      EXPECT_NE(notes.find(c.told), std::string::npos) << c.what << "\n" << notes;
    } else {
      EXPECT_EQ(notes.find(name), std::string::npos) << c.what << "\n" << notes;
    }
  }
}

// A single missing file among existing ones does leave a note, as the vga.conf row above shows.
// Here no section file exists yet, which is an ordinary first start, and the log stays empty.
TEST_F(SetupStoreTest, NewRootGetsItsFactoryFilesWithoutRestoreNotes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_LoadAllParamFiles(), 0);
  testing::internal::GetCapturedStdout();
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    EXPECT_TRUE(Bytes(id) == Factory(id)) << id;
    EXPECT_EQ(JudgeOnDisk(id).verdict, PARAM_FILE_VOUCHED) << id;
  }
  EXPECT_EQ(RestoreNotes(), "");
}

TEST_F(SetupStoreTest, UnreadableUncreatableFileRunsOnFactoryImageAndLoadingGoesOn) {
  WriteAllFactory();
  std::string user = Factory(SETUP_ID_USER);
  // A user record is 48 bytes with the name at offset 4, so this writes at byte 52. The entry
  // stays disabled; the name merely makes the section differ from the factory image.
  std::memcpy(user.data() + 48 + 4, "guard", 5);  // a user in entry 1
  ASSERT_EQ(Setup_WriteParamFile(user.data(), SETUP_ID_USER), 0);
  fs::remove(File(SETUP_ID_CAMERA));
  fs::remove(Setup_GoodCopyPath(SETUP_ID_CAMERA));
  // A directory with something in it stands where the file belongs, so the file can neither be
  // read nor be replaced by a rename. Unlike removed permissions, this also stops root.
  fs::create_directories(File(SETUP_ID_CAMERA) + "/blocker");
  // Fills memory with a pattern, so that the factory values found for the camera section must have
  // been put there by the load.
  std::memset(gp_setup_param, 0xEE, sizeof *gp_setup_param);
  testing::internal::CaptureStdout();
  // The result reports the one failure, but the load must not stop at it: the user section with
  // its stored name is checked below.
  EXPECT_EQ(Setup_LoadAllParamFiles(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("create " + File(SETUP_ID_CAMERA) + " failed"), std::string::npos) << out;
  EXPECT_EQ(Memory(SETUP_ID_CAMERA), Factory(SETUP_ID_CAMERA));
  EXPECT_EQ(Memory(SETUP_ID_USER), user);  // later sections still loaded
  EXPECT_EQ(Memory(SETUP_ID_NET), Factory(SETUP_ID_NET));
}

TEST_F(SetupStoreTest, EmailWriterFollowsNetWritesAndItsFailureIsReported) {
  // The writer is registered as a plain function pointer, so the lambda cannot capture and its
  // results go through static variables. The counter is set to 0 by hand because statics keep
  // their values when the test is repeated in one process.
  static int calls;
  static uint32_t seen_port;
  calls = 0;
  Setup_SetEmailConfWriter([](const NET_SETUP *n) {
    calls++;
    seen_port = n->SmtpPort;
    return 1;
  });
  std::string net = Factory(SETUP_ID_NET);
  PutField<uint32_t>(net, offsetof(NET_SETUP, SmtpPort), 587);
  EXPECT_EQ(Setup_WriteParamFile(net.data(), SETUP_ID_NET), 0);
  EXPECT_EQ(calls, 1);
  // The writer has to be handed the image being saved, with port 587 in it, so that email.conf
  // follows the new settings.
  EXPECT_EQ(seen_port, 587u);
  // Saving another section must not call the writer, so the count stays at 1.
  EXPECT_EQ(Setup_RecoverVgaCfg(), 0);
  EXPECT_EQ(calls, 1);
  // A writer that returns 0 has failed, and the save of the network section must pass that on as
  // -1.
  Setup_SetEmailConfWriter([](const NET_SETUP *) { return 0; });
  EXPECT_EQ(Setup_WriteParamFile(net.data(), SETUP_ID_NET), -1);
}
