// Range check at load: each out-of-range field takes its factory value with
// a console line; in-range values and the odd values with a meaning stay.
#include "tests/recorder/setup_fixture.h"

namespace {
// Each row patches one field of a section's factory image, and the row's text appears in every
// failure message.
struct CheckCase {
  int id;
  size_t offset;   // in the section
  int width;       // bytes
  // Only the low width bytes reach the file, so -1 with width 2 is stored as FF FF, and 0xFFFFFFFF
  // with width 4 as four FF bytes.
  int64_t value;   // stored in the file
  // It also decides whether the load must print an "out of range" line: with false, any such line
  // fails the row.
  bool reset;      // true: factory value expected after loading
  const char *what;
};

// Record entries are 184 bytes each and start after 4 leading bytes, so RB(3, 0) is 4 + 3 * 184 =
// 556. Within an entry the schedule codes run from 12 to 12 + 167 = 179, just before the
// resolution byte at 180.
constexpr size_t RB(int c, size_t f) { return 4 + (size_t)c * 184 + f; }
// Camera entries are 40 bytes each with nothing in front of them, so CS(3, 28) is 148.
constexpr size_t CS(int c, size_t f) { return (size_t)c * 40 + f; }

// Event offsets follow from the entry sizes: sensor entries take 40 bytes each, motion entries of
// 92 bytes start at 680, and 680 + 17 * 92 = 2244 is where the disk-error fields begin. The
// numbers are literal, so a change of a section's layout has to be carried over here by hand.
const CheckCase kCases[] = {
    // Out of range: reset.
    {SETUP_ID_RECORD, RB(3, 0), 4, 5, true, "quality 5"},
    {SETUP_ID_RECORD, RB(0, 4), 4, 0, true, "frame-rate level 0"},
    {SETUP_ID_RECORD, RB(0, 4), 4, 6, true, "frame-rate level 6"},
    {SETUP_ID_RECORD, RB(1, 8), 4, 7, true, "pre-alarm level 7"},
    {SETUP_ID_RECORD, RB(2, 12 + 24 + 5), 1, 1, true, "schedule code 1"},
    {SETUP_ID_RECORD, RB(16, 12 + 167), 1, 9, true, "schedule code 9"},
    {SETUP_ID_RECORD, RB(16, 180), 1, 3, true, "resolution 3"},
    {SETUP_ID_RECORD, RB(0, 181), 1, 5, true, "audio channel 5"},
    {SETUP_ID_CAMERA, CS(0, 16), 4, 12, true, "protocol 12"},
    {SETUP_ID_CAMERA, CS(1, 20), 4, 1000, true, "baud rate 1000"},
    {SETUP_ID_CAMERA, CS(2, 24), 4, 256, true, "address 256"},
    {SETUP_ID_CAMERA, CS(3, 28), 2, 128, true, "hue 128"},
    {SETUP_ID_CAMERA, CS(4, 30), 2, -1, true, "saturation -1"},
    {SETUP_ID_CAMERA, CS(5, 32), 2, 256, true, "contrast 256"},
    {SETUP_ID_CAMERA, CS(6, 34), 2, -129, true, "brightness -129"},
    {SETUP_ID_EVENT, 4 * 40 + 24, 4, 15, true, "sensor hold index 15"},
    {SETUP_ID_EVENT, 680 + 84, 1, 10, true, "sensitivity 10"},
    {SETUP_ID_EVENT, 680 + 5 * 92 + 76, 4, 99, true, "motion hold index 99"},
    {SETUP_ID_EVENT, 2244, 4, 15, true, "disk-error hold index 15"},
    {SETUP_ID_DISPLAY, 0, 4, 15, true, "main interval 15"},
    {SETUP_ID_DISPLAY, 4, 4, 0xFFFFFFFF, true, "spot interval all ones"},
    {SETUP_ID_DISPLAY, 9, 1, 6, true, "VGA mode 6"},
    {SETUP_ID_DISPLAY, 9, 1, 10, true, "VGA mode 10"},
    {SETUP_ID_NET, 59 + 5, 1, 2, true, "network size 2"},
    {SETUP_ID_NET, 76 + 8, 4, 5, true, "network quality 5"},
    {SETUP_ID_NET, 144 + 64, 4, 0, true, "network level 0"},
    {SETUP_ID_NET, 212, 4, 3, true, "DDNS type 3"},
    {SETUP_ID_SYSTEM, 16, 4, 3, true, "date format 3"},
    {SETUP_ID_SYSTEM, 36, 4, 2, true, "language without its bit"},
    {SETUP_ID_SYSTEM, 36, 4, 40, true, "language 40"},
    {SETUP_ID_SYSTEM, 44, 4, 6, true, "auto-lock 6"},
    {SETUP_ID_SYSTEM, 48, 2, 33, true, "time zone 33"},
    {SETUP_ID_SYSTEM, 55, 1, 2, true, "video standard 2"},
    // In range, or odd on purpose: kept.
    {SETUP_ID_RECORD, RB(0, 8), 4, 0, false, "pre-alarm level 0 (none)"},
    {SETUP_ID_RECORD, RB(0, 8), 4, 6, false, "pre-alarm level 6 (none)"},
    {SETUP_ID_RECORD, RB(0, 4), 4, 1, false, "frame-rate level 1"},
    {SETUP_ID_RECORD, RB(4, 12), 1, 3, false, "schedule code 3"},
    {SETUP_ID_RECORD, RB(4, 13), 1, 0, false, "schedule code 0"},
    {SETUP_ID_RECORD, RB(0, 181), 1, 4, false, "audio channel 4"},
    {SETUP_ID_CAMERA, CS(0, 28), 2, -128, false, "hue -128"},
    {SETUP_ID_CAMERA, CS(0, 34), 2, 127, false, "brightness 127"},
    {SETUP_ID_CAMERA, CS(0, 24), 4, 255, false, "address 255"},
    {SETUP_ID_CAMERA, CS(0, 20), 4, 9600, false, "baud rate 9600"},
    {SETUP_ID_CAMERA, CS(0, 38), 1, 0, false, "reserved byte after a menu save"},
    {SETUP_ID_EVENT, 2268, 4, 0, false, "cover hold index 0"},
    {SETUP_ID_EVENT, 2244, 4, 0, false, "disk-error hold index 0"},
    {SETUP_ID_EVENT, 680 + 84, 1, 9, false, "sensitivity 9"},
    {SETUP_ID_DISPLAY, 9, 1, 7, false, "VGA mode 7"},
    {SETUP_ID_DISPLAY, 10, 1, 0, false, "display reserved byte"},
    {SETUP_ID_NET, 59, 1, 3, false, "network size QCIF"},
    {SETUP_ID_NET, 144, 4, 1, false, "network level 1"},
    {SETUP_ID_NET, 36, 4, 1, false, "web port 1"},
    {SETUP_ID_SYSTEM, 36, 4, LANGUAGE_ENGLISH, false, "available language"},
    {SETUP_ID_SYSTEM, 48, 2, 32, false, "time zone 32"},
    {SETUP_ID_SYSTEM, 44, 4, 0, false, "auto-lock off"},
    {SETUP_ID_SYSTEM, 12, 4, 3, false, "daylight-saving choice 3"},
    // Choices and ranges of the settings table beyond the old checks.
    {SETUP_ID_SYSTEM, 12, 4, 7, true, "daylight-saving choice 7"},
    {SETUP_ID_RECORD, 0, 1, 2, true, "overwrite flag 2"},
    {SETUP_ID_EVENT, 3 * 40 + 35, 1, 2, true, "sensor buzzer flag 2"},
    {SETUP_ID_EVENT, 3 * 40 + 30, 1, 17, true, "sensor pop-up channel 17"},
    {SETUP_ID_EVENT, 3 * 40 + 30, 1, 16, false, "sensor pop-up channel 16"},
    {SETUP_ID_NET, 48, 4, 99999, true, "command port 99999"},
    {SETUP_ID_NET, 40, 4, 80, true, "media port 80"},
    {SETUP_ID_NET, 36, 4, 0, true, "web port 0"},
    {SETUP_ID_SYSTEM, 50, 1, 2, true, "key tone 2"},
};

// Reads without sign: a stored -128 of width 2 comes back as 65408. That is harmless because both
// sides of the comparison are read this way. The width may not exceed 4, the size of the local
// variable.
int64_t ReadAs(const std::string &bytes, size_t off, int width) {
  // Must start at zero, since narrower fields overwrite only the first one or two bytes.
  uint32_t u = 0;
  std::memcpy(&u, bytes.data() + off, (size_t)width);
  return u;
}
}  // namespace

// Every row starts from a fresh factory image and rewrites only its own section's file, so rows do
// not depend on each other's patches.
TEST_F(SetupStoreTest, OutOfRangeFieldsTakeFactoryValuesAndOthersStay) {
  WriteAllFactory();
  for (const CheckCase &c : kCases) {
    std::string img = Factory(c.id);
    // Taking the first bytes of the 64-bit value gives its low part only on a little-endian
    // machine.
    std::memcpy(img.data() + c.offset, &c.value, (size_t)c.width);
    // Saved as the recorder saves (a network image is stored as received).
    ASSERT_EQ(Setup_WriteParamFile(img.data(), c.id), 0) << c.what;
    // Capturing starts after the write, so the text judged below comes from the load alone.
    testing::internal::CaptureStdout();
    // A reset field does not make the load fail: 1 is expected for both kinds of row.
    EXPECT_EQ(Setup_LoadParamFile(c.id), 1) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    // A second, unpatched image is needed because img now carries the test value.
    std::string factory = Factory(c.id);
    // For "quality 5" this is the factory quality of entry 3; for "hue -128" it is the value just
    // stored.
    int64_t want = c.reset ? ReadAs(factory, c.offset, c.width) : ReadAs(img, c.offset, c.width);
    EXPECT_EQ(ReadAs(Memory(c.id), c.offset, c.width), want) << c.what;
    // Nothing else changed.
    std::string mem = Memory(c.id);
    // Puts the stored value back into the copy of memory, which hides the one field allowed to
    // differ. After that any difference from img is a side effect on another field. For kept rows
    // the copy changes nothing.
    std::memcpy(mem.data() + c.offset, img.data() + c.offset, (size_t)c.width);
    EXPECT_EQ(mem, img) << c.what;
    // Compares both ways: a silent reset fails, and so does a message for a value that was kept.
    EXPECT_EQ(out.find("out of range") != std::string::npos, c.reset) << c.what << ": " << out;
  }
}

// Calls the checker directly on a buffer, without file or configuration record, to pin its return
// value and its repair in place.
TEST_F(SetupStoreTest, CheckerCountsEveryResetField) {
  std::string img = Factory(SETUP_ID_RECORD);
  // Offset 180 is the resolution byte, so one field in each entry goes bad and the count must
  // equal the number of entries.
  for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++) img[RB(c, 180)] = 7;  // every resolution
  testing::internal::CaptureStdout();
  EXPECT_EQ(Setup_ValidateSection(SETUP_ID_RECORD, reinterpret_cast<uint8_t *>(img.data())), 17);
  std::string out = testing::internal::GetCapturedStdout();
  // Index 16 is the last of the 17 entries, so finding its line shows that the loop in the checker
  // reaches the end.
  EXPECT_NE(out.find("RecBasic[16].Resolution = 7 out of range, factory value 1 used"),
            std::string::npos) << out;
  // The checker wrote the factory values into the same buffer, so the image is whole again.
  EXPECT_EQ(img, Factory(SETUP_ID_RECORD));
  // The Time section gives -1, which cannot be mistaken for a count of reset fields.
  EXPECT_EQ(Setup_ValidateSection(SETUP_ID_TIME, reinterpret_cast<uint8_t *>(img.data())), -1);
}
