// Field names of the configuration sections: every byte that carries a
// setting has a name, the text form reads back into the same bytes, values
// that do not fit their field are refused with the line named, and
// passwords are never shown.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "common/dvr_config.h"
#include "common/dvrsetup_fields.h"

namespace {

// Bytes of a section that carry no setting (padding, reserved words).
std::set<uint32_t> Unnamed(uint32_t id) {
  std::set<uint32_t> named, all;
  // insert reports false for an offset already taken, so two fields that claim the same byte fail
  // here with the second one's name.
  for (const SetupField &f : SetupFields_Of(id))
    for (uint32_t i = 0; i < f.size; i++) EXPECT_TRUE(named.insert(f.offset + i).second) << f.name << " overlaps";
  for (uint32_t i = 0; i < DvrConfig_SectionSize(id); i++)
    if (!named.count(i)) all.insert(i);
  return all;
}

TEST(SetupFields, TextFormReadsBackIntoTheSameBytes) {
  // The fixed seed repeats the same images in each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (uint32_t id = 0; id <= SETUP_ID_TIME; id++) {
    const uint32_t size = DvrConfig_SectionSize(id);
    // Without this a section with no fields would pass, as the loops below would have nothing to
    // compare.
    ASSERT_FALSE(SetupFields_Of(id).empty()) << id;
    std::vector<uint8_t> image(size);
    for (auto &b : image) b = (uint8_t)rng();
    // Values as the fields hold them: texts end in NUL, passwords too, schedules are digits.
    for (const SetupField &f : SetupFields_Of(id)) {
      uint8_t *p = image.data() + f.offset;
      // Puts a NUL in one of the last three bytes: a 16-byte field gets it at index 13, 14 or 15.
      // Random bytes before it may hold an earlier NUL, so text lengths vary.
      if (f.kind == SF_TEXT || f.kind == SF_PASSWORD) p[f.size - 1 - rng() % 3] = 0;
      if (f.kind == SF_DIGITS)
        for (uint32_t i = 0; i < f.size; i++) p[i] %= 10;
    }
    const std::string text = SetupFields_Format(id, image.data(), image.size());
    // Starts from zeros rather than a copy of the image, so a field that the text form loses shows
    // up as a difference.
    std::vector<uint8_t> back(size, 0);
    std::string error;
    ASSERT_EQ(SetupFields_Apply(id, back.data(), back.size(), text, &error), 1) << id << ": " << error;
    for (const SetupField &f : SetupFields_Of(id)) {
      if (f.kind == SF_PASSWORD) continue;  // masked: stays as it was
      // Text is compared only up to its first NUL; the random bytes behind it are not part of the
      // value and need not survive the round trip.
      const size_t n = (f.kind == SF_TEXT) ? strnlen(reinterpret_cast<const char *>(image.data() + f.offset), f.size)
                                           : f.size;
      EXPECT_EQ(std::memcmp(back.data() + f.offset, image.data() + f.offset, n), 0) << f.name;
    }
  }
  // Only padding and reserved bytes go without a name.
  EXPECT_EQ(Unnamed(SETUP_ID_DISPLAY), (std::set<uint32_t>{10, 11}));
  EXPECT_EQ(Unnamed(SETUP_ID_NET), (std::set<uint32_t>{274, 275}));
  // Checks the number of unnamed bytes, not their places: two for each channel entry and two more
  // for the section.
  EXPECT_EQ(Unnamed(SETUP_ID_RECORD).size(), 2 + 2u * SETUP_CHANNEL_ENTRIES);
}

TEST(SetupFields, PasswordsAreMaskedAndTheMaskKeepsThem) {
  std::vector<uint8_t> users(DvrConfig_SectionSize(SETUP_ID_USER), 0);
  USER_RECORD u{};
  std::memcpy(u.UserName, "admin", 5);
  std::memcpy(u.Password, "Qx7!pw42", 8);
  std::memcpy(users.data(), &u, sizeof u);
  const std::string text = SetupFields_Format(SETUP_ID_USER, users.data(), users.size());
  EXPECT_EQ(text.find("Qx7!pw42"), std::string::npos);
  EXPECT_NE(text.find("User[0].Password = ********\n"), std::string::npos);
  std::string error;
  // Applies the masked text to the very bytes it came from: the row of asterisks must be read as
  // "leave unchanged", not stored as a password.
  ASSERT_EQ(SetupFields_Apply(SETUP_ID_USER, users.data(), users.size(), text, &error), 1) << error;
  EXPECT_EQ(std::memcmp(users.data() + offsetof(USER_RECORD, Password), "Qx7!pw42", 8), 0);
  ASSERT_EQ(SetupFields_Apply(SETUP_ID_USER, users.data(), users.size(), "User[0].Password = \"new\"", &error), 1);
  // Compares all eight bytes because the new password is shorter: the last five characters of the
  // old one must be cleared, not left behind the new text.
  EXPECT_EQ(std::memcmp(users.data() + offsetof(USER_RECORD, Password), "new\0\0\0\0\0", 8), 0);
}

TEST(SetupFields, ValuesThatDoNotFitAreRefusedWithTheLineNamed) {
  struct Row {
    uint32_t id;
    const char *text;
    const char *error;
  } rows[] = {
      {SETUP_ID_DISPLAY, "VGAMode = 256", "line 1: VGAMode: not a value of this field"},
      {SETUP_ID_DISPLAY, "VGAMode = -1", "line 1: VGAMode: not a value of this field"},
      {SETUP_ID_DISPLAY, "VGAMode = 9x", "line 1: VGAMode: not a value of this field"},
      {SETUP_ID_DISPLAY, "\n# comment\nVGAModes = 9", "line 3: no field VGAModes"},
      {SETUP_ID_DISPLAY, "VGAMode 9", "line 1: expected name = value"},
      {SETUP_ID_NET, "IpAddr = 192.168.0.256", "line 1: IpAddr: not a value of this field"},
      {SETUP_ID_NET, "IpAddr = 1.2.3", "line 1: IpAddr: not a value of this field"},
      {SETUP_ID_NET, "DdnsUser = unquoted", "line 1: DdnsUser: text must be quoted"},
      {SETUP_ID_NET, "DdnsUser = \"a\"b\"", "line 1: DdnsUser: unescaped quote or backslash"},
      {SETUP_ID_NET, "DdnsUser = \"\\q\"", "line 1: DdnsUser: unknown escape"},
      {SETUP_ID_NET, "DdnsUser = \"12345678901234567\"", "line 1: DdnsUser: longer than the field's 16 characters"},
      {SETUP_ID_CAMERA, "Camera[0].Hue = 40000", "line 1: Camera[0].Hue: not a value of this field"},
      {SETUP_ID_CAMERA, "Camera[17].Hue = 1", "line 1: no field Camera[17].Hue"},
      {SETUP_ID_RECORD, "RecBasic[0].Schedule[0] = 22222", "line 1: RecBasic[0].Schedule[0]: not a value of this field"},
      {SETUP_ID_RECORD, "RecBasic[0].Schedule[7] = 0", "line 1: no field RecBasic[0].Schedule[7]"},
      {ALL_PARAM_CMD, "x = 1", "SetupID 8 has no named fields"},
  };
  for (const Row &r : rows) {
    // The nonzero filler makes a stray write of zeros visible, and the extra byte at the end shows
    // a write just past the section.
    std::vector<uint8_t> image(DvrConfig_SectionSize(r.id) + 1, 0x5A);
    const std::vector<uint8_t> before = image;
    std::string error;
    EXPECT_EQ(SetupFields_Apply(r.id, image.data(), image.size(), r.text, &error), 0) << r.text;
    EXPECT_EQ(error, r.error) << r.text;
    EXPECT_EQ(image, before) << r.text;  // nothing written
  }
  // Accepted forms: hex masks, escapes, rates and sensor types as stored.
  std::vector<uint8_t> cam(DvrConfig_SectionSize(SETUP_ID_CAMERA), 0);
  std::string error;
  ASSERT_EQ(SetupFields_Apply(SETUP_ID_CAMERA, cam.data(), cam.size(),
                              "Camera[1].BaudRate = 9600\nCamera[1].PTZName = \"Gate \\\"A\\\"\\x01\"\nCamera[1].Hue = -128",
                              &error),
            1)
      << error;
  CAMERA_SETUP c1;
  // Entry 1 begins one CAMERA_SETUP into the section, so this also checks that the index in the
  // name picks the right record.
  std::memcpy(&c1, cam.data() + sizeof(CAMERA_SETUP), sizeof c1);
  // The text carries the rate itself while the section stores an index: 9600 is kept as 3, and
  // formatting below must turn 3 back into 9600.
  EXPECT_EQ(c1.BaudRate, 3u);  // the network form's index
  EXPECT_STREQ(c1.PTZName, "Gate \"A\"\x01");
  EXPECT_EQ(c1.Hue, -128);
  const std::string text = SetupFields_Format(SETUP_ID_CAMERA, cam.data(), cam.size());
  // The quotes and the control byte must come out escaped again, in the same form that was
  // accepted above.
  EXPECT_NE(text.find("Camera[1].PTZName = \"Gate \\\"A\\\"\\x01\"\n"), std::string::npos);
  EXPECT_NE(text.find("Camera[1].BaudRate = 9600\n"), std::string::npos);
}

}  // namespace
