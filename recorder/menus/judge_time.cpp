// Date and time text checks of the menus. Fields sit at fixed character
// positions and are read as atoi reads them (blanks, one sign, digits up to
// the first other character; no digits reads 0); separators are never
// examined. A text is read only within its first 99 characters.
#include "recorder/menus/judge_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/setting_check.h"

struct tm UserSetTime{};

namespace {

constexpr size_t kFieldMax = 100;  // texts come from 100-byte fields

// The characters [from, from + n) of text, as far as the text reaches, read as a number.
int Field(const char *text, size_t len, size_t from, size_t n) {
  char buf[8] = {0};
  for (size_t i = 0; i < n && from + i < len && i + 1 < sizeof buf; i++) buf[i] = text[from + i];
  return std::atoi(buf);
}

// Length of text, or kFieldMax when it has 100 characters or more (or is missing).
size_t Length(const char *text) { return text ? strnlen(text, kFieldMax) : kFieldMax; }

}  // namespace

int JudgeDate(const char *text, int date_format) {
  const size_t len = Length(text);
  if (len >= kFieldMax) {
    std::printf("%s,%d str too long!\n", "JudgeDate", __LINE__);
    return 1;
  }
  int year, month, day;
  if (date_format == 0) {
    year = Field(text, len, 0, 4), month = Field(text, len, 5, 2), day = Field(text, len, 8, 2);
  } else if (date_format == 1) {
    year = Field(text, len, 6, 4), month = Field(text, len, 3, 2), day = Field(text, len, 0, 2);
  } else {
    year = Field(text, len, 6, 4), month = Field(text, len, 0, 2), day = Field(text, len, 3, 2);
  }
  std::printf("year = %d, month = %d , day = %d\n", year, month, day);
  if (year < SETTING_CLOCK_YEAR_FIRST || year > SETTING_CLOCK_YEAR_LAST) {
    std::printf("wrong year, please input again\n");
    return 1;
  }
  if (month < 1 || month > 12) {
    std::printf("wrong month, please input again\n");
    return 2;
  }
  if (!SettingCheck_ClockDate(year, month, day)) {
    std::printf(month == 2 && day == 29 ? "wrong day, please in put again\n" : "wrong day, please input again\n");
    return 3;
  }
  UserSetTime.tm_year = year - 1900;
  UserSetTime.tm_mon = month - 1;
  UserSetTime.tm_mday = day;
  std::printf("UserSetTime.tm_year + 1900 = %d,  UserSetTime.tm_mon + 1 = %d , UserSetTime.tm_mday = %d\n", year,
              month, day);
  return 0;
}

int JudgeTime(const char *text) {
  const size_t len = Length(text);
  if (len >= kFieldMax) {
    std::printf("str too long,%s %d\n", "JudgeTime", __LINE__);
    return 1;
  }
  const int hour = Field(text, len, 0, 2), minute = Field(text, len, 3, 2), second = Field(text, len, 6, 2);
  if (hour < 0 || hour > 23) {
    std::printf("wrong hour, please input again\n");
    return 1;
  }
  if (minute < 0 || minute > 59) {
    std::printf("wrong minute, please input again\n");
    return 2;
  }
  if (second < 0 || second > 59) {
    std::printf("wrong second, please input again\n");
    return 3;
  }
  UserSetTime.tm_hour = hour;
  UserSetTime.tm_min = minute;
  UserSetTime.tm_sec = second;
  return 0;
}

int getTimeFromFilename(const char *path, struct tm *out) {
  const size_t len = Length(path);
  if (len >= kFieldMax || !out) {
    std::printf("filename too long,%s %d\n", "getTimeFromFilename", __LINE__);
    return 0;
  }
  out->tm_year = Field(path, len, 6, 4) - 1900;
  out->tm_mon = Field(path, len, 10, 2) - 1;
  out->tm_mday = Field(path, len, 12, 2);
  out->tm_hour = Field(path, len, 15, 2);
  out->tm_min = Field(path, len, 17, 2);
  out->tm_sec = Field(path, len, 19, 2);
  return 0;
}
