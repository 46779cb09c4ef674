// vigilcli's commands through the client library's queries, configuration
// and download exports: "--sdk log", "--sdk files", "--sdk config", "--sdk
// set" and "download". Times on the command line are this computer's local
// time, as the library reads them. One thread; every list is the caller's
// own, sized by --max.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/dvr_config.h"
#include "common/dvrsetup_fields.h"
#include "common/net_msg_codec.h"
#include "platform/clock.h"
#include "sdk/vemo_board.h"
#include "sdk/vemo_query.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"
#include "tools/vigilcli.h"

namespace {

constexpr int kProgressStepMs = 100;

// What the library's error e says; right names what a request refused for
// want of a right needed (VEMO_ERR_NO_RIGHT).
std::string ErrorText(int e, const char *right) {
  // The texts follow "vigilcli: <what>: " in Failed. A code without a text of its own reads
  // "error", and Failed adds the number, so it can still be told apart.
  switch (e) {
    case VEMO_ERR_PARAM: return "an argument was refused";
    case VEMO_ERR_CONFIG: return "not a section of the recorder, or not its size";
    case VEMO_ERR_NETWORK: return "the recorder did not answer, refused or the connection broke";
    case VEMO_ERR_NOREPLY: return "the recorder did not answer";
    case VEMO_ERR_SETUP_REFUSED: return "the recorder refused the section and kept its own values";
    case VEMO_ERR_GENERAL: return "failed";
    case VEMO_ERR_NOTHING_RECORDED: return "nothing was recorded in that range (no file written)";
    case VEMO_ERR_NO_RIGHT: return std::string("the recorder refused: this user has no right to ") + right;
    case VEMO_ERR_NO_LIVE_RIGHT: return "the recorder refused: this user has no live right to the channels asked";
    default: return "error";
  }
}

// The rights the requests need, as a refusal names them.
constexpr const char *kRightLogs = "the logs";
constexpr const char *kRightPlayback = "remote playback";
constexpr const char *kRightSetup = "the remote setup";

// Returns the exit status so that a caller can print and leave in one statement. e is passed in
// because some callers make further library calls between the failure and the message.
int Failed(const char *what, int e, const char *right) {
  std::fprintf(stderr, "vigilcli: %s: %s (error %d)\n", what, ErrorText(e, right).c_str(), e);
  return kExitFailed;
}

// Runs fn with a login of the library, then logs out.
template <typename Fn>
int WithLogin(const CliOptions &o, Fn fn) {
  // fn must hand its result back by returning: the logout and VEMO_Cleanup follow it here, and
  // login must not be kept past that point. fn's result becomes the command's exit status.
  LoginHandle *login = Lib_Login(o);
  if (!login) return kExitLogin;
  const int r = fn(login);
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return r;
}

}  // namespace

bool ParseLocalTime(const char *s, int out[6]) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  char tail = 0;
  // The separator is matched by %*[ T], which is not counted, so a full time gives exactly 6 and
  // trailing text makes it 7.
  const int n = std::sscanf(s, "%4d-%2d-%2d%*[ T]%2d:%2d:%2d%c", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &tail);
  // A date alone stops the first pattern at 3 fields and leaves the time at 00:00:00, so as an end
  // it means the start of that day. "2024-03-05 10:20" gives 5 there and 4 here, where %c takes
  // the space, and is refused.
  if (n != 6 && std::sscanf(s, "%4d-%2d-%2d%c", &f[0], &f[1], &f[2], &tail) != 3) return false;
  // 2105 is the last whole year that unsigned 32-bit seconds since 1970 can hold; they run out in
  // February 2106.
  if (f[0] < 1970 || f[0] > 2105 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 ||
      f[5] > 59 || f[3] < 0 || f[4] < 0 || f[5] < 0)
    return false;
  // out is written after the checks, so a refused text leaves the caller's fields as they were.
  std::memcpy(out, f, sizeof f);
  return true;
}

int Lib_Log(const CliOptions &o, bool system, const int from[6], const int to[6], uint32_t max) {
  return WithLogin(o, [&](LoginHandle *login) {
    // max sizes the vector and is also the capacity told to the library through list; the two must
    // stay equal, since the library fills entries through the pointer.
    std::vector<VEMO_LOG_ENTRY> entries(max);
    VEMO_LOG_LIST list{0, max, 0, entries.data()};
    if (!VEMO_QueryLog(login, system ? 1 : 2, from[0], from[1], from[2], from[3], from[4], from[5], to[0], to[1],
                       to[2], to[3], to[4], to[5], &list))
      return Failed("log query", VEMO_GetLastError(), kRightLogs);
    for (uint32_t i = 0; i < list.Count; i++) {
      const VEMO_LOG_ENTRY &e = entries[i];
      // Text is printed with a length limit, so an entry that fills its field without a closing
      // zero does not run on into the next.
      std::printf("%04u-%02u-%02u %02u:%02u:%02u  %.*s\n", (unsigned)e.Year, e.Month, e.Day, e.Hour, e.Minute,
                  e.Second, (int)strnlen(e.Text, sizeof e.Text), e.Text);
    }
    std::printf("%u %s log items\n", list.Count, system ? "system" : "event");
    return 0;
  });
}

int Lib_Files(const CliOptions &o, const int from[6], const int to[6], int kind, uint32_t max) {
  return WithLogin(o, [&](LoginHandle *login) {
    std::vector<VEMO_FILE_ENTRY> entries(max);
    VEMO_FILE_LIST list{0, max, 0, entries.data()};
    if (!VEMO_QueryRecordFile(login, from[0], from[1], from[2], from[3], from[4], from[5], to[0], to[1], to[2],
                              to[3], to[4], to[5], kind, &list))
      return Failed("record file query", VEMO_GetLastError(), kRightPlayback);
    for (uint32_t i = 0; i < list.Count; i++) {
      VEMO_FILE_ENTRY e = entries[i];
      int s[6], t[6];
      // The times are copied as bytes into six ints, so Start and End must each hold year, month,
      // day, hour, minute and second in that order as 32-bit values.
      std::memcpy(s, reinterpret_cast<const uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, Start), sizeof s);
      std::memcpy(t, reinterpret_cast<const uint8_t *>(&e) + offsetof(VEMO_FILE_ENTRY, End), sizeof t);
      std::printf("%.*s  %04d-%02d-%02d %02d:%02d:%02d - %04d-%02d-%02d %02d:%02d:%02d  %d MB\n",
                  (int)strnlen(e.Path, sizeof e.Path), e.Path, s[0], s[1], s[2], s[3], s[4], s[5], t[0], t[1],
                  t[2], t[3], t[4], t[5], (int)e.SizeMB);
    }
    std::printf("%u record files\n", list.Count);
    return 0;
  });
}

int Lib_Download(const CliOptions &o, const char *file, const char *out, uint32_t mask, uint32_t start,
                 uint32_t end) {
  return WithLogin(o, [&](LoginHandle *login) {
    // The selection goes over as int with its bits unchanged: the default end 0xFFFFFFFF is passed
    // as -1.
    if (!VEMO_DumpOpen(login, file, out, (int)mask, (int)start, (int)end))
      return Failed("download", VEMO_GetLastError(), kRightPlayback);
    // shown starts at -1 so that a first progress of 0 is printed. After that a line appears when
    // the number changes, not on each look.
    int shown = -1, progress = 0;
    for (;;) {
      progress = VEMO_DumpProgress(login);
      if (progress != shown) {
        std::printf("download: %d%%\n", progress);
        shown = progress;
      }
      // Three ways out: 100 is the end, a negative value is a failure, and a last error ends a
      // download whose progress would otherwise stand still.
      if (progress >= 100 || progress < 0 || VEMO_GetLastError() != VEMO_NOERROR) break;
      Clock_SleepMs(kProgressStepMs);
    }
    // Kept before VEMO_DumpClose, so the messages below tell how the download ended and not how
    // the close went.
    const int e = VEMO_GetLastError();
    VEMO_DumpClose(login);
    // These cases come before the progress test because no file was written for them; the "kept
    // what arrived" message further down would be wrong.
    if (e == VEMO_ERR_NOTHING_RECORDED) return Failed("download", e, kRightPlayback);
    if (e == VEMO_ERR_NO_RIGHT || e == VEMO_ERR_NO_LIVE_RIGHT) {
      std::fprintf(stderr, "vigilcli: download: no file written\n");
      return Failed("download", e, kRightPlayback);
    }
    if (progress != 100) {
      std::fprintf(stderr, "vigilcli: download: %s kept what arrived\n", out);
      return Failed("download", e, kRightPlayback);
    }
    std::printf("downloaded %s to %s\n", file, out);
    return 0;
  });
}

int Lib_Config(const CliOptions &o, int32_t setup_id, bool decode) {
  return WithLogin(o, [&](LoginHandle *login) {
    const uint32_t size = NetMsg_ConfigSectionSize(setup_id);
    // At least one byte, so that data() is a usable pointer even for size 0 and the library gets
    // to answer for such a section itself.
    std::vector<uint8_t> sec(size ? size : 1);
    if (!QUVO_GetConfig(login, setup_id, sec.data(), (int)size, 0))
      return Failed("configuration", VEMO_GetLastError(), kRightSetup);
    if (decode) {
      std::printf("# SetupID %d (passwords read %s; that text keeps them)\n%s", setup_id, SETUP_FIELD_MASK,
                  SetupFields_Format((uint32_t)setup_id, sec.data(), sec.size()).c_str());
    } else {
      std::printf("SetupID %d, %u bytes\n", setup_id, size);
      Cli_HexDump(sec.data(), size);
    }
    // A section can carry passwords, so the copy is overwritten before its memory is given back.
    std::fill(sec.begin(), sec.end(), 0);
    return 0;
  });
}

int Lib_Set(const CliOptions &o, int32_t setup_id, const char *path) {
  std::string text;
  // Read before the login, so an unreadable file ends the command without a connection to the
  // recorder.
  if (!Cli_ReadSetFile(path, &text)) return kExitUsage;
  const int r = WithLogin(o, [&](LoginHandle *login) {
    const uint32_t size = DvrConfig_SectionSize((uint32_t)setup_id);
    std::vector<uint8_t> sec(size);
    // The section is read first and the file's "name = value" lines are applied on top, so a field
    // the file does not name is sent back with the value the recorder already had.
    if (!QUVO_GetConfig(login, setup_id, sec.data(), (int)size, 0))
      return Failed("configuration", VEMO_GetLastError(), kRightSetup);
    // The state before the change; after a refusal Cli_TellSave needs it to know which fields the
    // save meant to change.
    std::vector<uint8_t> now = sec;
    const int taken = Cli_ApplySetFile(setup_id, text, path, &sec);
    if (taken != 0) return taken;
    const BOOL ok = QUVO_SetConfig(login, setup_id, sec.data(), (int)size);
    // Taken at once, because the calls that follow may set another error.
    const int e = VEMO_GetLastError();
    int told = 0;
    if (ok) {
      // Taken in the form the recorder holds it: a channel right of some
      // channels is told as every channel.
      std::vector<uint8_t> held = Cli_HeldForm(setup_id, sec);
      // Cli_HeldForm is called here for the lines it prints; the image it returns is not used and
      // is cleared.
      std::fill(held.begin(), held.end(), 0);
      std::printf("SetupID %d sent and taken\n", setup_id);
    } else if (e != VEMO_ERR_SETUP_REFUSED) {
      told = Failed("configuration", e, kRightSetup);
    } else {
      // Refused: what the recorder holds now, field by field against what was sent.
      std::vector<uint8_t> after(size);
      std::fprintf(stderr, "vigilcli: configuration: %s (error %d)\n", ErrorText(e, kRightSetup).c_str(), e);
      // Reading back shows what the recorder really holds. If that fails too, the read's own error
      // is told in place of the field list.
      const bool read = QUVO_GetConfig(login, setup_id, after.data(), (int)size, 0) == TRUE;
      told = read ? Cli_TellSave(setup_id, now, sec, after, Vemo_RecorderBoard(login))
                  : Failed("configuration", VEMO_GetLastError(), kRightSetup);
      std::fill(after.begin(), after.end(), 0);
    }
    for (auto *v : {&sec, &now}) std::fill(v->begin(), v->end(), 0);
    // A refused save stays a failure even when the comparison finds no field that differs: told is
    // 0 and ok is false, which gives kExitFailed.
    return told == 0 && !ok ? kExitFailed : told;
  });
  std::fill(text.begin(), text.end(), '\0');
  return r;
}

namespace {

// "--name value" pairs behind the fixed arguments of a command.
struct LibOptions {
  uint32_t max = 1000;
  int kind = VEMO_FILE_ALL;
  // One bit per channel, channel 1 in bit 0, so 0xFFFF is channels 1-16. The default start and end
  // span the whole 32-bit time range.
  uint32_t mask = 0xFFFF;
  uint32_t start = 0, end = 0xFFFFFFFFu;
};

// Seconds since 1970, or a local date and time.
bool ParseTimeValue(const char *s, uint32_t *out) {
  long v = 0;
  // The plain number is tried first, so digits without dashes are seconds: "20240305" is a moment
  // in August 1970, not a day in 2024.
  if (ParseInt(s, 0, 0xFFFFFFFFL, &v)) {
    *out = (uint32_t)v;
    return true;
  }
  int f[6];
  if (!ParseLocalTime(s, f)) return false;
  *out = Vemo_TimeOfFields(f);
  return true;
}

bool ParseKind(const char *s, int *kind) {
  // A word's position is the number handed to VEMO_QueryRecordFile ("alarm" gives 3), so the order
  // here must follow the library's numbering.
  static const char *const kNames[] = {"all", "manual", "timed", "alarm", "event"};
  for (int k = 0; k < 5; k++)
    if (std::strcmp(s, kNames[k]) == 0) {
      *kind = k;
      return true;
    }
  return false;
}

bool ParseLibOptions(char **args, int n, LibOptions *o) {
  // Takes two words a turn; a name left without a value refuses the command line. With n 0 the
  // defaults stand.
  for (int k = 0; k < n; k += 2) {
    if (k + 1 >= n) return false;
    const std::string name = args[k];
    const char *v = args[k + 1];
    long x = 0;
    // The conditions do the parsing and storing themselves, which is why the branches below are
    // empty. A known name with a bad value matches none of them and ends in the same false as an
    // unknown name.
    if (name == "--max" && ParseInt(v, 1, 100000, &x)) o->max = (uint32_t)x;
    else if (name == "--kind" && ParseKind(v, &o->kind)) {
    } else if (name == "--channels" && ParseChannelMask(v, &o->mask)) {
    } else if (name == "--start" && ParseTimeValue(v, &o->start)) {
    } else if (name == "--end" && ParseTimeValue(v, &o->end)) {
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int Lib_Command(const CliOptions &o, const std::string &cmd, char **args, int n) {
  // Fresh for each command, so options read before a later one was refused are simply dropped.
  LibOptions opt;
  int from[6], to[6];
  long id = 0;
  // n is tested before args is indexed, and the order of the && keeps it so. from and to have no
  // value until both ParseLocalTime calls succeed, and Lib_Log is reached only then.
  if (cmd == "log" && n >= 3 && (std::strcmp(args[0], "sys") == 0 || std::strcmp(args[0], "event") == 0) &&
      ParseLocalTime(args[1], from) && ParseLocalTime(args[2], to) && ParseLibOptions(args + 3, n - 3, &opt))
    return Lib_Log(o, std::strcmp(args[0], "sys") == 0, from, to, opt.max);
  if (cmd == "files" && n >= 2 && ParseLocalTime(args[0], from) && ParseLocalTime(args[1], to) &&
      ParseLibOptions(args + 2, n - 2, &opt))
    return Lib_Files(o, from, to, opt.kind, opt.max);
  // The second word, when there is one, has to be --decode, so n == 2 alone is enough to tell
  // Lib_Config to decode.
  if (cmd == "config" && (n == 1 || (n == 2 && std::strcmp(args[1], "--decode") == 0)) &&
      ParseInt(args[0], 0, 7, &id))
    return Lib_Config(o, (int32_t)id, n == 2);
  if (cmd == "set" && n == 2 && ParseInt(args[0], 0, 7, &id)) return Lib_Set(o, (int32_t)id, args[1]);
  if (cmd == "download" && n >= 2 && ParseLibOptions(args + 2, n - 2, &opt))
    return Lib_Download(o, args[0], args[1], opt.mask, opt.start, opt.end);
  // Also reached by a known command whose arguments do not fit, such as "set" with the id 8. -1
  // lies outside the exit statuses 0 to 3, so the caller can tell it from a command that ran.
  return -1;  // not a command of the library
}
