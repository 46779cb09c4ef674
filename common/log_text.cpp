// Log item texts: picks the text of an item's kind and payload in the
// language and fills in its numbers. Entered by any thread; keeps no state.
// Reads only the item's head and the payload bytes its kind has.
#include "common/log_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log_text_table.h"

namespace {

// Bounds the first index of kLogTextTable. LogText_Format and LogText_WrongTypeLine test the
// language against it, because Put indexes the table unchecked.
constexpr int kLanguages = 3;
constexpr int kNameMax = 8;       // user names of logins and logouts
constexpr int kDownloadMax = 64;  // file name of a remote download
// Disk numbers 0-3 are internal and 4-5 external; from 6 on no kind is stated.
constexpr int kInternalDisks = 4, kExternalDiskEnd = 6;

// The table entry is itself the format string, so the arguments of each call must agree in number,
// order and type with that entry in every language. Byte arguments arrive as int through the usual
// promotion.
void Put(char *text, int language, int id, ...) {
  va_list ap;
  va_start(ap, id);
  std::vsnprintf(text, LOG_TEXT_SIZE, kLogTextTable[language][id], ap);
  va_end(ap);
}

// Low byte first: bytes 0x05, 0x01 give 0x0105 = 261.
uint16_t U16(const LogItem &it) { return (uint16_t)(it.Buffer[0] | it.Buffer[1] << 8); }
uint32_t U32(const LogItem &it, int at) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never lands
  // in the sign bit of an int. Reading byte by byte also lets at be unaligned.
  return (uint32_t)it.Buffer[at] | (uint32_t)it.Buffer[at + 1] << 8 | (uint32_t)it.Buffer[at + 2] << 16 |
         (uint32_t)it.Buffer[at + 3] << 24;
}

// Where a disk number points: 0 internal, 1 external, 2 no stated kind;
// *shown the HDD number the text gives.
int DiskKind(int n, int *shown) {
  // Numbers 0-3 are shown as 1-4. The result doubles as the index into the callers' three-entry
  // text arrays, which must keep the order internal, external, unstated.
  if (n < kInternalDisks) {
    *shown = n + 1;
    return 0;
  }
  // External disks count from 1 again: 4 is shown as 1 and 5 as 2.
  if (n < kExternalDiskEnd) {
    *shown = n - 3;
    return 1;
  }
  *shown = n + 1;
  return 2;
}

// "(x... .x.. .... ....)": mark i is channel i + 1.
void ChannelMarks(uint16_t bits, char out[24]) {
  // Two brackets, 16 marks, 3 spaces and the terminator make 22 bytes, which fit the 24 of out.
  // Bits 0x0021 (bits 0 and 5) give the pattern shown above.
  int k = 0;
  out[k++] = '(';
  for (int i = 0; i < 16; i++) {
    // Testing i first keeps a space from following the opening bracket.
    if (i && i % 4 == 0) out[k++] = ' ';
    out[k++] = (bits >> i) & 1 ? 'x' : '.';
  }
  out[k++] = ')';
  out[k] = 0;
}

// A name field of at most max characters, terminated.
void Field(const LogItem &it, int at, int max, char *out) {
  // Copies max bytes whatever they hold; a shorter name ends at its own NUL. The caller's out
  // needs max + 1 bytes.
  std::memcpy(out, it.Buffer + at, (size_t)max);
  out[max] = 0;
}

}  // namespace

const char *LogText_WrongTypeLine(int language) {
  if (language < 0 || language >= kLanguages) return "";
  return kLogTextTable[language][LOG_TEXT_WRONG_TYPE_CONSOLE];
}

// Each case picks a text id and hands Put the arguments that text expects. The result is 1 on
// every path, so only *unknown tells a caller that a kind had no text.
int LogText_Format(const LogItem &it, int lang, char *text, int *unknown) {
  // Set before the checks, so that an early return also leaves it defined.
  if (unknown) *unknown = 0;
  if (lang < 0 || lang >= kLanguages || !text) return 1;
  const uint8_t b0 = it.Buffer[0];
  switch (it.LogType) {
    case LOG_EVENT_FORMAT: Put(text, lang, b0 ? LOG_TEXT_EVENT_FORMAT_OK : LOG_TEXT_EVENT_FORMAT_FAIL); break;
    case LOG_CAMERA_LOSS:
    case LOG_CAMERA_COVER: {
      char marks[24];
      ChannelMarks(U16(it), marks);
      Put(text, lang, it.LogType == LOG_CAMERA_LOSS ? LOG_TEXT_CAMERA_LOSS : LOG_TEXT_CAMERA_COVER, marks);
      break;
    }
    case LOG_SENSOR_TRIGGERED: Put(text, lang, LOG_TEXT_SENSOR, (int)U16(it)); break;
    case LOG_MOTION_DETECTED: Put(text, lang, LOG_TEXT_MOTION, (int)U16(it)); break;
    case LOG_HDD_ERROR: {
      int shown = 0;
      static constexpr LogTextId kIds[3] = {LOG_TEXT_HDD_ERROR_INT, LOG_TEXT_HDD_ERROR_EXT, LOG_TEXT_HDD_ERROR};
      // The upper five bits hold the disk number and the lower three a second number. For 0x2A, 42
      // >> 3 = 5 is external disk 2, and 42 & 7 = 2 is the second number.
      const int kind = DiskKind(b0 >> 3, &shown);
      Put(text, lang, kIds[kind], shown, b0 & 7);
      break;
    }
    case LOG_FORMAT: Put(text, lang, b0 ? LOG_TEXT_LOG_FORMAT_OK : LOG_TEXT_LOG_FORMAT_FAIL); break;
    // The bytes are stored in the reverse of the order shown: 9, 0, 2 are passed as 2, 0, 9.
    case LOG_SYSTEM_START: Put(text, lang, LOG_TEXT_SYSTEM_START, it.Buffer[2], it.Buffer[1], it.Buffer[0]); break;
    case LOG_SYSTEM_SHUTDOWN: Put(text, lang, LOG_TEXT_SYSTEM_SHUTDOWN); break;
    case LOG_SYSTEM_RESTART: Put(text, lang, LOG_TEXT_SYSTEM_RESTART); break;
    case LOG_HDD_CHECK_INTERNAL:
    case LOG_HDD_CHECK_EXTERNAL:
    case LOG_HDD_CHECK: {
      int shown = 0;
      static constexpr LogTextId kOk[3] = {LOG_TEXT_HDD_CHECK_INT_OK, LOG_TEXT_HDD_CHECK_EXT_OK, LOG_TEXT_HDD_CHECK_OK};
      static constexpr LogTextId kFail[3] = {LOG_TEXT_HDD_CHECK_INT_FAIL, LOG_TEXT_HDD_CHECK_EXT_FAIL,
                                             LOG_TEXT_HDD_CHECK_FAIL};
      // The three check kinds share this branch, and the wording follows the disk number in the
      // payload, not the LogType.
      const int kind = DiskKind(b0 >> 3, &shown);
      // Nonzero low bits mean success: 0x21 gives disk 4, shown as external 1, with the OK text.
      Put(text, lang, (b0 & 7) ? kOk[kind] : kFail[kind], shown);
      break;
    }
    case LOG_LOGIN_USER:
    case LOG_LOGOUT_USER: {
      // A name that fills all eight characters has no NUL of its own, hence the extra byte.
      char name[kNameMax + 1];
      Field(it, 0, kNameMax, name);
      Put(text, lang, it.LogType == LOG_LOGIN_USER ? LOG_TEXT_LOGIN_USER : LOG_TEXT_LOGOUT_USER, name);
      break;
    }
    case LOG_LOGIN_FAILURE: Put(text, lang, LOG_TEXT_LOGIN_FAILURE); break;
    case LOG_SETUP_MODE: Put(text, lang, LOG_TEXT_SETUP_MODE); break;
    case LOG_SEARCH_MODE: Put(text, lang, LOG_TEXT_SEARCH_MODE); break;
    case LOG_BACKUP_MODE: Put(text, lang, LOG_TEXT_BACKUP_MODE); break;
    case LOG_CHANGE_CONFIG:
    case LOG_CHANGE_CONFIG_REMOTE: {
      const bool remote = it.LogType == LOG_CHANGE_CONFIG_REMOTE;
      // Indexed by section code minus LOG_CONFIG_SECTION_BASE, so the order must follow the
      // section codes.
      static constexpr LogTextId kSections[LOG_CONFIG_SECTIONS] = {
          LOG_TEXT_CONFIG_RECORD, LOG_TEXT_CONFIG_CAMERA, LOG_TEXT_CONFIG_EVENT, LOG_TEXT_CONFIG_DISPLAY,
          LOG_TEXT_CONFIG_NET,    LOG_TEXT_CONFIG_SYSTEM, LOG_TEXT_CONFIG_USER};
      // Signed, so a code below the base turns negative and fails the range test instead of
      // wrapping.
      const int section = b0 - LOG_CONFIG_SECTION_BASE;
      // Codes 0, 1 and 2 are taken before the section test; a code that matches nothing gets the
      // general text. A section's name comes from the same language row and is passed as an
      // argument, not as a format.
      if (b0 == 0) Put(text, lang, remote ? LOG_TEXT_CHANGE_BOOT_CONFIG_REMOTE : LOG_TEXT_CHANGE_BOOT_CONFIG);
      else if (b0 == 1 || b0 == 2) Put(text, lang, remote ? LOG_TEXT_CHANGE_CONFIG_N_REMOTE : LOG_TEXT_CHANGE_CONFIG_N, b0);
      else if (section >= 0 && section < LOG_CONFIG_SECTIONS)
        Put(text, lang, remote ? LOG_TEXT_CHANGE_CONFIG_SECTION_REMOTE : LOG_TEXT_CHANGE_CONFIG_SECTION,
            kLogTextTable[lang][kSections[section]]);
      else Put(text, lang, remote ? LOG_TEXT_CHANGE_CONFIG_REMOTE : LOG_TEXT_CHANGE_CONFIG);
      break;
    }
    case LOG_NTP_SYNC: Put(text, lang, b0 ? LOG_TEXT_NTP_SYNC : LOG_TEXT_NTP_TIMEOUT); break;
    case LOG_MANUAL_RECORD_START: Put(text, lang, LOG_TEXT_MANUAL_RECORD_START); break;
    case LOG_MANUAL_RECORD_STOP: Put(text, lang, LOG_TEXT_MANUAL_RECORD_STOP); break;
    case LOG_PTZ_CONTROL: Put(text, lang, LOG_TEXT_PTZ_CONTROL); break;
    case LOG_FAN_ERROR: Put(text, lang, LOG_TEXT_FAN_ERROR); break;
    case LOG_DELETION: {
      const time_t t = (time_t)U32(it, 0);
      struct tm tmv{};
      // Fills a local struct, so threads do not share a result; the time shown is in the process's
      // local zone.
      localtime_r(&t, &tmv);
      int shown = 0;
      static constexpr LogTextId kIds[3] = {LOG_TEXT_DELETION_INT, LOG_TEXT_DELETION_EXT, LOG_TEXT_DELETION};
      // Here the whole byte is the disk number, without the shift used for the HDD error and check
      // kinds.
      const int kind = DiskKind(it.Buffer[4], &shown);
      // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
      Put(text, lang, kIds[kind], tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
          tmv.tm_hour, tmv.tm_min, tmv.tm_sec, shown);
      break;
    }
    case LOG_LOCK_ON: Put(text, lang, LOG_TEXT_LOCK_ON); break;
    case LOG_HDD_FULL:
      // Any value other than the two named ones gets the plain "full" text.
      Put(text, lang, b0 == LOG_HDD_FULL_RECORD_AGAIN ? LOG_TEXT_HDD_SPACE
                      : b0 == LOG_HDD_FULL_NO_DISK    ? LOG_TEXT_HDD_NONE
                                                      : LOG_TEXT_HDD_FULL);
      break;
    case LOG_NET_CONNECT:
    case LOG_NET_DISCONNECT: {
      LogNetPayload p;
      std::memcpy(&p, it.Buffer, sizeof p);
      const uint8_t *a = p.Address;
      // A disconnect item without a slot but with a count reports failed logins. With a count of 0
      // it stays an ordinary disconnect.
      const bool failures = it.LogType == LOG_NET_DISCONNECT && p.Slot == LOG_NET_SLOT_NONE && p.Count > 0;
      // The OR is 0 only when all four address bytes are 0; such an item gets the text without an
      // address.
      if (failures && (a[0] | a[1] | a[2] | a[3]) == 0)
        Put(text, lang, LOG_TEXT_NET_LOGIN_FAILED_OTHERS, p.Count);
      else if (failures)
        Put(text, lang, LOG_TEXT_NET_LOGIN_FAILED, a[0], a[1], a[2], a[3], p.Count);
      else
        Put(text, lang, it.LogType == LOG_NET_CONNECT ? LOG_TEXT_NET_CONNECT : LOG_TEXT_NET_DISCONNECT, a[0], a[1],
            a[2], a[3], p.Slot);
      break;
    }
    case LOG_REMOTE_DOWNLOAD: {
      char name[kDownloadMax + 1];
      Field(it, 0, kDownloadMax, name);
      // The byte right after the 64-byte name is passed as the text's second argument.
      Put(text, lang, LOG_TEXT_REMOTE_DOWNLOAD, name, it.Buffer[kDownloadMax]);
      break;
    }
    case LOG_COMMON_MESSAGE: Put(text, lang, LOG_TEXT_COMMON_MESSAGE); break;
    case LOG_UPGRADE_BIOS: Put(text, lang, b0 ? LOG_TEXT_UPGRADE_BIOS_OK : LOG_TEXT_UPGRADE_BIOS_FAIL); break;
    case LOG_UPGRADE_SYS: Put(text, lang, b0 ? LOG_TEXT_UPGRADE_SYS_OK : LOG_TEXT_UPGRADE_SYS_FAIL); break;
    case LOG_UPGRADE_APP: Put(text, lang, b0 ? LOG_TEXT_UPGRADE_APP_OK : LOG_TEXT_UPGRADE_APP_FAIL); break;
    default:
      Put(text, lang, LOG_TEXT_WRONG_TYPE);
      if (unknown) *unknown = 1;
      break;
  }
  return 1;
}
