// Log record texts of the client: every kind's English text from its
// payload, the Chinese texts with the same numbers in the same places,
// unknown kinds, the kind that writes nothing, payload texts that run to
// the end of the slot, and short buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "sdk/log_record_text.h"

namespace {

// Builds log items by hand and compares the text FormatLogItem makes of them with exact strings.
// Item zeroes the whole record before copying the payload to the start of Buffer, so payload bytes
// a case leaves out read as zero. Cases() is one table that drives both the English and the
// Chinese test, so a new row is checked in both languages.
LogItem Item(uint16_t type, std::vector<uint8_t> payload = {}) {
  LogItem it{};
  it.LogType = type;
  if (!payload.empty()) std::memcpy(it.Buffer, payload.data(), payload.size());
  return it;
}

// Buffer starts at item byte 15, so the second text at Buffer + 8 is item byte 23. With a second
// text, the first must stay under 8 characters to keep its terminating zero: "admin" leaves three
// zeros before "hello".
LogItem TextItem(uint16_t type, const char *t15, const char *t23 = nullptr) {
  LogItem it = Item(type);
  std::memcpy(it.Buffer, t15, std::strlen(t15));
  if (t23) std::memcpy(it.Buffer + 8, t23, std::strlen(t23));
  return it;
}

std::string Text(const LogItem &it, int lang = LOG_TEXT_ENGLISH) {
  char out[256];
  // Zeroed first because a kind that writes nothing leaves the buffer as it was; the result is
  // then an empty string.
  std::memset(out, 0, sizeof out);
  FormatLogItem(it, out, sizeof out, lang);
  return out;
}

// 2008-03-05 07:08:09 local time as the payload word of a deletion.
std::vector<uint8_t> DeletionPayload(uint8_t disk) {
  struct tm tm {};
  // Years count from 1900 and months from 0, so 108 and 2 mean March 2008. The -1 in tm_isdst lets
  // mktime work out daylight saving itself. The word is built from local time, so the expected
  // text holds in whatever zone the test runs.
  tm.tm_year = 108;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const uint32_t t = (uint32_t)mktime(&tm);
  std::vector<uint8_t> p(5);
  std::memcpy(p.data(), &t, 4);
  p[4] = disk;
  return p;
}

struct Case {
  LogItem item;
  const char *english;
};

std::vector<Case> Cases() {
  std::vector<uint8_t> address(13, 0);
  address[0] = 10;
  address[1] = 1;
  address[2] = 2;
  address[3] = 3;
  address[12] = 4;  // item byte 27: the session slot
  std::vector<uint8_t> failed = address;
  // Grown from 13 to 16 bytes to make room for the count, low byte first: 0x2C + 0x01 * 256 = 300.
  failed.resize(16);
  failed[12] = LOG_NET_SLOT_NONE;  // no slot,
  failed[13] = 0x2C;               // item bytes 28-29: 300 failed logins
  failed[14] = 0x01;
  // Stays 13 bytes long, so the count bytes remain zero. That alone separates it from the failed
  // login: the same kind and slot value then read as a disconnect, with the slot value printed.
  std::vector<uint8_t> no_slot = address;
  no_slot[12] = LOG_NET_SLOT_NONE;  // no count: an item of before counts were kept
  // Several rows pack fields into bits. Kind 2 is a 16-bit camera mask, low byte first: {0x21,
  // 0x80} is 0x8021, bits 0, 5 and 15, so the 1st, 6th and 16th places show x. In the disk checks
  // and kind 53, the disk is the byte shifted right by 3 and bit 0 is the result: 0x21 gives disk
  // 4, OK. Kind 6 keeps an error number in the low three bits: 0x0B is disk 1, error 3. The
  // version in kind 21 is stored lowest part first, and its fourth byte is not printed. Kinds 7,
  // 56 and 93 must fall through to the error text.
  return {
      {Item(1), "Display Freezed"},
      {Item(2, {0x01, 0x00}), "Camera Loss ( x . . .  . . . .  . . . .  . . . . )"},
      {Item(2, {0x21, 0x80}), "Camera Loss ( x . . .  . x . .  . . . .  . . . x )"},
      {Item(3, {0x0C, 0x01}), "Sensor Triggered 268"},
      {Item(4, {5, 0}), "Motion Detected 5"},
      {Item(5, {1}), "Event Create OK"},
      {Item(5, {0}), "Event Create FAIL "},
      {Item(6, {0x0B}), "HDD-1 ERROR: 3"},
      {Item(20, {7}), "Log Create OK"},
      {Item(20, {0}), "Log Create FAIL"},
      {Item(21, {9, 0, 2, 0x15}), "System Start,Version: 2.0.9"},
      {Item(22), "System Shutdown"},
      {Item(23), "System Restart"},
      {Item(24, {0x09}), "Internal HDD-1 check:OK"},
      {Item(24, {0x08}), "Internal HDD-1 check:FAIL"},
      {Item(25, {0x21}), "External HDD-4 check:OK"},
      {TextItem(40, "admin"), "User Login: admin"},
      {Item(41), "User Login:fail"},
      {Item(42), "Setup Mode"},
      {Item(43), "Search Mode"},
      {Item(44), "Backup Mode"},
      {Item(45, {0}), "Change boot config"},
      {Item(45, {2}), "Change config #2"},
      {Item(45, {3}), "Change config"},
      {TextItem(46, "guard"), "User Logout: guard"},
      {Item(47, {1}), "NTP Time Sync: OK"},
      {Item(47, {0}), "NTP Time Sync: FAIL"},
      {Item(48), "Manual Record Start"},
      {Item(49), "Manual Record End"},
      {Item(50, {3, 0}), "Local PTZ: 3"},
      {Item(52, DeletionPayload(2)), "Deletion: 20080305_070809(HDD-2)-OK"},
      {Item(53, {0x11}), "HDD-2: SUCCESS"},
      {Item(53, {0x10}), "HDD-2: FAILURE"},
      {Item(54, {0x01}), "Format HDD-0: SUCCESS"},
      {Item(55), "Lock On"},
      {Item(70, address), "Ethernet Connect: 10.1.2.3 (4)"},
      {Item(71, address), "Ethernet Disconnect: 10.1.2.3 (4)"},
      {Item(71, failed), "Ethernet Login Failed: 10.1.2.3, 300 time(s)"},
      {Item(71, no_slot), "Ethernet Disconnect: 10.1.2.3 (5)"},
      {TextItem(72, "/hdda/20240315_160000_ps.h264"), "Remote Download: /hdda/20240315_160000_ps.h264"},
      {TextItem(73, "admin", "hello"), "common message:  admin( hello )"},
      {Item(74, {1}), "Change config #1 (Remote)"},
      {Item(74, {0}), "Change boot config (Remote)"},
      {Item(74, {9}), "Change config (Remote)"},
      {Item(90, {1}), "S/W upgrade bootloader: OK"},
      {Item(91, {0}), "S/W upgrade Sys Image: FAIL"},
      {Item(92, {1}), "S/W upgrade app Image: OK"},
      {Item(7), "LogType:7 (error)"},
      {Item(56), "LogType:56 (error)"},
      {Item(93), "LogType:93 (error)"},
  };
}

TEST(LogRecordText, EveryKindReadsItsPayloadInEnglish) {
  for (const Case &c : Cases()) EXPECT_EQ(Text(c.item), c.english) << "LogType " << c.item.LogType;
}

// The numbers of a text in their order.
std::vector<std::string> Numbers(const std::string &s) {
  // Digit runs are kept as strings, so leading zeros count: "20080305_070809(HDD-2)" gives
  // 20080305, 070809 and 2.
  std::vector<std::string> out;
  std::regex num("[0-9]+");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), num); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

TEST(LogRecordText, ChineseTextsHaveTheSameFormsAndNumbers) {
  for (const Case &c : Cases()) {
    const std::string zh = Text(c.item, LOG_TEXT_CHINESE);
    const std::string en = Text(c.item);
    // Numbers that are part of a label (S/W, NTP) aside, the values agree.
    if (c.item.LogType != 2) {
      EXPECT_EQ(Numbers(zh), Numbers(en)) << "LogType " << c.item.LogType << ": " << zh;
    }
    EXPECT_NE(zh, en) << "LogType " << c.item.LogType;
    bool wide = false;
    // Bytes of 0x80 and above occur in UTF-8 only in non-ASCII characters. The unsigned type
    // matters: where plain char is signed, such bytes are negative and the comparison would fail.
    for (unsigned char ch : zh) wide = wide || ch >= 0x80;
    EXPECT_TRUE(wide) << "LogType " << c.item.LogType << ": " << zh;
  }
  EXPECT_EQ(Text(Item(2, {0x01, 0x00}), LOG_TEXT_CHINESE), "视频丢失 ( x . . .  . . . .  . . . .  . . . . )");
  EXPECT_EQ(Text(Item(24, {0x09}), LOG_TEXT_CHINESE), "内接硬盘 HDD-1 检测:成功");
  EXPECT_EQ(Text(TextItem(73, "admin", "hi"), LOG_TEXT_CHINESE), "通用消息:  admin( hi )");
  EXPECT_EQ(Text(Item(200), LOG_TEXT_CHINESE), "日志类型:200 (错误)");
  EXPECT_EQ(Text(Item(22), 7), "System Shutdown") << "another language value gives English";
}

TEST(LogRecordText, KindFiftyOneWritesNothingAndShortBuffersAreCut) {
  char out[32];
  std::strcpy(out, "kept");
  // Not even a terminating zero is written for kind 51, so a caller must set the buffer beforehand
  // if it will read it.
  FormatLogItem(Item(51), out, sizeof out);
  EXPECT_STREQ(out, "kept");
  char small[8];
  FormatLogItem(Item(2, {0xFF, 0xFF}), small, sizeof small);
  // Seven characters plus the terminating zero fill the 8 bytes; the text is cut, never left
  // unterminated.
  EXPECT_STREQ(small, "Camera ");
  FormatLogItem(Item(22), nullptr, 0);  // nothing to write into
}

TEST(LogRecordText, PayloadTextsEndAtTheSlotsEnd) {
  LogItem it = Item(73);
  std::memset(it.Buffer, 'a', sizeof it.Buffer);  // no NUL anywhere
  // Large enough that cutting cannot shorten the text and hide a read past the slot.
  std::vector<char> out(4096);
  FormatLogItem(it, out.data(), out.size());
  const std::string t = out.data();
  // The user text runs from byte 15 to the slot's end, the message text from 23.
  EXPECT_EQ(t.size(), std::strlen("common message:  (  )") + sizeof it.Buffer + sizeof it.Buffer - 8);
}

}  // namespace
