// Text library stand-in: the language table, the availability bits, the
// bounded text look-up and the time-zone table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/language.h"

// languageTotalType is a global filled by languageTypeTotalInit. This test and the next one each
// fill it before reading it, so either can run alone.
TEST(TextLibrary, LanguageTableOffersChineseFirstThenEnglish) {
  ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
  EXPECT_EQ(languageTotalType.count, 2u);
  // Byte 4 of the table is the first language.
  uint8_t byte4 = 0xFF;
  // Copying from a raw offset, not through ids[0], pins the place of the first language in memory
  // as well as its value.
  std::memcpy(&byte4, reinterpret_cast<const uint8_t *>(&languageTotalType) + 4, 1);
  EXPECT_EQ(byte4, LANGUAGE_CHINESE);
  EXPECT_EQ(languageTotalType.ids[1], LANGUAGE_ENGLISH);
  // One bit per language id. Exact equality means that a bit for a further language fails here
  // too.
  EXPECT_EQ(Language_Bit_Value, (1u << LANGUAGE_CHINESE) | (1u << LANGUAGE_ENGLISH));
  EXPECT_STREQ(languageTotalType.names[LANGUAGE_ENGLISH], "English");
  for (int id : {LANGUAGE_CHINESE, LANGUAGE_ENGLISH}) {
    ASSERT_NE(languageTotalType.texts[id], nullptr);
    for (int n = 0; n < LANGUAGE_TEXT_COUNT; n++) ASSERT_NE(languageTotalType.texts[id][n], nullptr);
  }
  EXPECT_EQ(languageTotalType.texts[LANGUAGE_RUSSIAN], nullptr);
}

TEST(TextLibrary, TitlesAndTextsNeedAnAvailableLanguage) {
  ASSERT_EQ(languageTypeTotalInit(&languageTotalType), 1);
  // Russian is a valid id without texts, while -1 and LANGUAGE_ID_MAX lie just outside the id
  // range. All three get the same refusal.
  EXPECT_EQ(ImageTitleLanguageInit(LANGUAGE_RUSSIAN, 0), 0);
  EXPECT_EQ(ImageTitleLanguageInit(-1, 0), 0);
  EXPECT_EQ(ImageTitleLanguageInit(LANGUAGE_ID_MAX, 0), 0);
  EXPECT_EQ(ImageTitleLanguageInit(LANGUAGE_ENGLISH, 1), 1);
  EXPECT_EQ(Language_TitleLanguage(), LANGUAGE_ENGLISH);
  EXPECT_EQ(Language_TitleManualRecord(), 1);
  menuValueInCurLang = nullptr;
  EXPECT_STREQ(Language_Text(0), "");
  menuValueInCurLang = languageTotalType.texts[LANGUAGE_ENGLISH];
  EXPECT_STREQ(Language_Text(0), "English");
  // Valid text numbers run from 0 to LANGUAGE_TEXT_COUNT - 1. The numbers on either side give an
  // empty string, not a read outside the array.
  EXPECT_STREQ(Language_Text(-1), "");
  EXPECT_STREQ(Language_Text(LANGUAGE_TEXT_COUNT), "");
}

TEST(TextLibrary, TimeZonesRunWestToEastWithBeijingAsFactoryZone) {
  EXPECT_STREQ(TIMEZONE[TIMEZONE_DEFAULT], "GMT-08:00");
  // Starts below every real offset so that the first zone passes: "GMT+12:00" gives -720, which is
  // greater than -1440.
  int prev_east = -24 * 60;
  for (int i = 0; i < TIMEZONE_COUNT; i++) {
    const char *z = TIMEZONE[i];
    ASSERT_EQ(std::strlen(z), 9u) << i;
    ASSERT_EQ(std::strncmp(z, "GMT", 3), 0) << i;
    // The length and prefix checks above make these fixed positions valid. "GMT-08:00" gives (0 *
    // 10 + 8) * 60 + 0 = 480 minutes, counted as 480 east.
    int minutes = ((z[4] - '0') * 10 + (z[5] - '0')) * 60 + (z[7] - '0') * 10 + (z[8] - '0');
    int east = z[3] == '-' ? minutes : -minutes;  // POSIX: "GMT-08:00" is east
    // Strictly greater, so two zones with the same offset fail as well as two in the wrong order.
    EXPECT_GT(east, prev_east) << z;
    prev_east = east;
  }
  EXPECT_STREQ(TIMEZONE[0], "GMT+12:00");
  EXPECT_STREQ(TIMEZONE[TIMEZONE_COUNT - 1], "GMT-13:00");
}

TEST(TextLibrary, FontCellStartsAtTwentyFour) { EXPECT_EQ(FONT_24.load(), 24); }
