// vigilcli commands over the recorder's recordings and logs: the days with
// recordings, the files of a day, log items, and the download of a record
// file through the backup port into a record file on this computer. Entered
// by vigilcli's one thread. Prints only what the replies hold, bounded by
// their checked sizes; a downloaded frame is written only after the writer
// has checked its header against its bytes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/log_format.h"
#include "common/record_db.h"
#include "common/settings_table.h"
#include "platform/clock.h"
#include "sdk/log_record_text.h"
#include "sdk/ps_file_writer.h"
#include "tools/vigilcli.h"

namespace {

// Cmd_Log splits a longer range into requests of at most this many items: 1000 items go as 1-400,
// 401-800 and 801-1000.
constexpr uint32_t kLogRangeMax = 400;    // items asked in one log request
constexpr int kLogQuietMs = 3000;         // the recorder sends no more log replies after this
constexpr int kFetchQuietMs = 15000;      // a download that sends nothing this long failed
constexpr int kHeartBeatMs = 30000;
constexpr const char *kNoPlaybackRight = "the user has no right to remote playback";

// Gives this computer's local time. A value localtime_r cannot convert leaves the "?" in out.
std::string TimeText(uint32_t t) {
  time_t tt = t;
  struct tm tm;
  char out[32] = "?";
  if (localtime_r(&tt, &tm)) strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

// "YYYY-MM-DD" or "YYYYMMDD" as a DateCode.
bool ParseDate(const char *s, uint32_t *code) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The trailing %c catches text after the day: a clean date converts exactly 3 fields, while
  // "2024-03-05x" converts 4 and is refused. "20240305" stops the first pattern at its missing
  // dash, with 1 field, and is then read by the second.
  if (std::sscanf(s, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 &&
      std::sscanf(s, "%4d%2d%2d%c", &y, &m, &d, &tail) != 3)
    return false;
  if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  *code = DB_MakeDateCode((uint32_t)y, (uint32_t)m, (uint32_t)d);
  return true;
}

void PrintLogItem(const LogItem &it, int language) {
  if (language >= 0) {  // the client's text of the item
    char text[LOG_ITEM_SLOT_SIZE] = {};
    FormatLogItem(it, text, sizeof text, language);
    std::printf("#%u %s  %s\n", it.Number, TimeText(it.Date).c_str(), text);
    return;
  }
  std::printf("#%u %s level %u type %u size %u:", it.Number, TimeText(it.Date).c_str(), it.Level,
              it.LogType, it.CurSize);
  // CurSize counts the head too. It is compared before the subtraction because the values are
  // unsigned: a CurSize below the head size would otherwise wrap to a huge length instead of
  // giving 0.
  const uint32_t payload = it.CurSize > LOG_ITEM_HEAD_SIZE ? it.CurSize - LOG_ITEM_HEAD_SIZE : 0;
  // A common message holds the user name at the start of Buffer and its text from LOG_TEXT_AT on.
  // One with no byte beyond that offset falls through to the hex form below.
  if (it.LogType == LOG_COMMON_MESSAGE && payload > LOG_TEXT_AT) {
    // One byte longer than the field and zeroed, so a name that fills its NET_NAME_SIZE bytes
    // still ends in a zero.
    char name[NET_NAME_SIZE + 1] = {};
    std::memcpy(name, it.Buffer, NET_NAME_SIZE);
    const char *text = reinterpret_cast<const char *>(it.Buffer + LOG_TEXT_AT);
    std::printf(" user \"%s\" text \"%.*s\"\n", name, (int)strnlen(text, payload - LOG_TEXT_AT), text);
    return;
  }
  for (uint32_t k = 0; k < payload; k++) std::printf(" %02x", it.Buffer[k]);
  std::putchar('\n');
}

// A connection of the backup port with its decoder.
struct BackupLink {
  int fd = -1;
  std::unique_ptr<uint8_t[]> buf{new uint8_t[NET_MSG_MAX_TO_CLIENT]};
  NetMsgDecoder dec;
  // Closes the connection on every return of Cmd_Fetch, so its early returns need no clean-up for
  // the link. An fd still at -1 was never opened.
  ~BackupLink() {
    if (fd >= 0) ::close(fd);
  }
  bool Send(int32_t type, int32_t slot, const void *payload, uint32_t len) {
    // Head and payload are built together here, so a request on this port has to fit in 128 bytes.
    uint8_t out[128];
    return Cli_Send(fd, out, NetMsg_Build(out, sizeof out, NET_DIR_TO_RECORDER, type, slot, payload, len));
  }
  // Next message within ms; NET_DECODE_MSG or an error.
  int Recv(NetMsg *m, int ms) {
    NetWait w;
    w.step_ms = 100;
    // The wait is counted in idle steps of 100 ms: kFetchQuietMs (15000) gives 150 steps, kReplyMs
    // (10000) gives 100.
    w.max_idle_steps = ms / 100;
    return Net_RecvMsg(fd, &dec, &w, m);
  }
  // The next message must be of type want.
  bool Expect(int32_t want, NetMsg *m, const char *what) {
    // Reads exactly one message. Unlike Cli_Await it passes over nothing: a message of another
    // type ends the fetch, and *m still holds it so that the refusal can be named.
    int r = Recv(m, kReplyMs);
    if (r == NET_DECODE_MSG && m->type == want) return true;
    std::fprintf(stderr, "vigilcli: fetch: %s: %s\n", what,
                 r != NET_DECODE_MSG ? NetDecode_Text(r)
                 : m->type == NO_RIGHT ? kNoPlaybackRight
                 : m->type == FILE_OPEN_FAILED ? "the recorder cannot open the file"
                                               : "unexpected answer");
    return false;
  }
};

// The answer to PLAY_FILE_NAME on the command port: true when opened
// (*m then holds the answer; a refusal is NO_RIGHT).
bool AwaitOpened(CliSession *s, NetMsg *m) {
  // Other messages may arrive before the answer and are skipped, so the time limit covers the
  // whole wait and not one message. It is checked between messages; a Cli_Recv that fails ends the
  // wait at once.
  const int64_t end = Clock_MonoMs() + kReplyMs;
  while (Clock_MonoMs() < end) {
    int r = Cli_Recv(s, m);
    if (r != NET_DECODE_MSG) return false;
    if (m->type == PLAY_FILE_OPENED) return true;
    if (m->type == FILE_OPEN_FAILED || m->type == NO_RIGHT) return false;
  }
  return false;
}

}  // namespace

int Cmd_Dates(CliSession *s) {
  NetMsg m;
  if (!Cli_Request(s, WANT_DB_DATE, nullptr, 0) || !Cli_Await(s, WANT_DB_DATE, &m)) return kExitFailed;
  const uint32_t n = NetMsg_ReadU32(m, offsetof(NET_DB_DATE_HEAD, Count));
  for (uint32_t k = 0; k < n; k++) {
    const uint32_t d = NetMsg_ReadU32(m, sizeof(NET_DB_DATE_HEAD) + 4 * k);
    // A date code packs the year above bit 16, the month in bits 8-15 and the day in bits 0-7:
    // 0x07E80305 prints as 2024-03-05.
    std::printf("%04u-%02u-%02u\n", d >> 16, (d >> 8) & 0xFF, d & 0xFF);
  }
  std::printf("%u days with recordings\n", n);
  return 0;
}

int Cmd_Files(CliSession *s, const char *date) {
  uint32_t code = 0;
  if (!ParseDate(date, &code)) {
    std::fprintf(stderr, "vigilcli: files: %s is not a date YYYY-MM-DD\n", date);
    return kExitUsage;
  }
  NetMsg m;
  if (!Cli_Request(s, WANT_DB_DAY_FILE, &code, 4) || !Cli_Await(s, WANT_DB_DAY_FILE, &m)) return kExitFailed;
  const uint32_t n = NetMsg_ReadU32(m, offsetof(NET_DB_DAY_FILE_HEAD, Count));
  for (uint32_t k = 0; k < n; k++) {
    MinuteItem e;
    (void)NetMsg_Read(m, sizeof(NET_DB_DAY_FILE_HEAD) + k * sizeof e, &e, sizeof e);
    // FileName may fill its DB_NAME_LEN bytes without a closing zero, so it is printed from a
    // zeroed copy one byte longer.
    char name[DB_NAME_LEN + 1] = {};
    std::memcpy(name, e.FileName, DB_NAME_LEN);
    std::printf("%s  %s - %s  %u MB\n", name, TimeText(e.StartTime).c_str(), TimeText(e.EndTime).c_str(),
                e.FileSizeMB);
  }
  std::printf("%u files on %s\n", n, date);
  return 0;
}

int Cmd_Log(CliSession *s, bool system, long first_in, long last_in, int language) {
  const int32_t count_type = system ? LOG_NUM : EVENT_NUM;
  const int32_t type = system ? WANT_LOG_FILE : WANT_EVENT_FILE;
  NetMsg m;
  // The item count is asked first because it bounds the range below. With an empty log last
  // becomes 0, the loop is not entered and the command ends with 0 items shown.
  if (!Cli_Request(s, count_type, nullptr, 0) || !Cli_Await(s, count_type, &m)) return kExitFailed;
  const uint32_t count = NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET);
  uint32_t first = first_in < 1 ? 1 : (uint32_t)first_in;
  const uint32_t last = (uint32_t)last_in < count ? (uint32_t)last_in : count;
  std::printf("%s log: %u items\n", system ? "system" : "event", count);
  std::vector<uint8_t> req;
  uint32_t shown = 0;
  while (first <= last) {
    // Both ends are included, so a difference of 399 is 400 items and still one request. For 1 to
    // 401 the difference is 400: the first request takes 1-400 and the next one 401 alone.
    const uint32_t upto = last - first >= kLogRangeMax ? first + kLogRangeMax - 1 : last;
    NET_LOG_HEAD head{};
    head.StartItem = first;
    head.EndItem = upto;
    // The request's size grows with the number of items asked for, one slot for each item after
    // the first, although the slots are sent as zeros.
    req.assign(NET_LOG_BASE_SIZE + (size_t)NET_LOG_ITEM_SLOT * (upto - first) - NET_MSG_BARE_SIZE, 0);
    // Copies StartItem and EndItem in one go, so the two must stay neighbouring 32-bit fields in
    // NET_LOG_HEAD.
    std::memcpy(req.data(), &head.StartItem, 8);
    if (!Cli_Request(s, type, req.data(), (uint32_t)req.size())) return kExitFailed;
    uint32_t next = first;
    // One request may be answered by several replies, each telling the items it carries. next is
    // the first item still awaited; the wait ends when it passes upto or when nothing comes for
    // kLogQuietMs.
    while (next <= upto && Cli_Await(s, type, &m, kLogQuietMs, true)) {
      const uint32_t a = NetMsg_ReadU32(m, offsetof(NET_LOG_HEAD, StartItem));
      const uint32_t b = NetMsg_ReadU32(m, offsetof(NET_LOG_HEAD, EndItem));
      // a and b are unsigned, so b >= a is tested before b - a is used; a reply whose end lies
      // before its start prints nothing.
      for (uint32_t k = 0; b >= a && k <= b - a; k++) {
        LogItem it;
        (void)NetMsg_Read(m, sizeof(NET_LOG_HEAD) + k * NET_LOG_ITEM_SLOT, &it, sizeof it);
        PrintLogItem(it, language);
        shown++;
      }
      next = b + 1;
    }
    // Running out of replies is a normal end and not a failure: the command still returns 0 with
    // the number of items shown.
    if (next <= upto) break;  // the recorder had no more
    first = upto + 1;
  }
  std::printf("%u items shown\n", shown);
  return 0;
}

int Cmd_Fetch(const CliOptions &o, CliSession *s, const char *file, const char *out, uint32_t mask,
              uint32_t end_time) {
  // The file's header, through the command port, becomes the local file's.
  NET_FILE_NAME_MSG name{};
  Net_TextToWire(name.Path, sizeof name.Path, file);
  NetMsg m;
  // Gives the failure branch a defined type to compare when the request could not be sent and
  // AwaitOpened never ran.
  m.type = 0;
  if (!Cli_Request(s, PLAY_FILE_NAME, name.Path, sizeof name.Path) || !AwaitOpened(s, &m)) {
    if (m.type == NO_RIGHT) std::fprintf(stderr, "vigilcli: fetch: %s\n", kNoPlaybackRight);
    else std::fprintf(stderr, "vigilcli: fetch: the recorder cannot open %s\n", file);
    return kExitFailed;
  }
  FileHeader header;
  // The header is needed before the local file can be created, so a missing or short reply ends
  // the command with nothing written.
  if (!Cli_Request(s, WANT_PLAY_FILE_INFO, nullptr, 0) || !Cli_Await(s, WANT_PLAY_FILE_INFO, &m) ||
      !NetMsg_Read(m, NET_MSG_PAYLOAD_OFFSET, &header, sizeof header))
    return kExitFailed;

  BackupLink b;
  const int port = o.backup_port ? o.backup_port : PortBlock_BackupOfCommand(o.port);
  b.fd = Net_Connect(o.host.c_str(), (uint16_t)port, kConnectMs);
  if (b.fd < 0 || !NetMsgDecoder_Init(&b.dec, b.buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT))
    return kExitFailed;
  // The new connection proves its session with the access code and slot of the command login, so s
  // must stay logged in while the backup link is in use.
  const uint32_t access[2] = {s->access_code, (uint32_t)s->slot};
  NET_BACKUP_SIZE_MSG size{};
  size.Channel_V = mask;
  size.Channel_A = mask;
  size.EndTime = end_time;
  size.Mode = NET_BACKUP_MODE;
  // size is laid out as a whole message, but NetMsg_Build adds the head itself, so the payload
  // starts behind it. The same payload serves BACKUP_SIZE and later BACKUP_START, which keeps the
  // size told and the data sent to one selection.
  const uint8_t *size_payload = reinterpret_cast<const uint8_t *>(&size) + NET_MSG_PAYLOAD_OFFSET;
  const uint32_t size_len = sizeof size - NET_MSG_BARE_SIZE;
  // The steps run in this order and each waits for its answer before the next is sent: access,
  // open, right check. The short-circuit stops at the first that fails, and Expect has then
  // printed the reason.
  if (!b.Send(BACKUP_ACCESS, s->slot, access, sizeof access) ||
      !b.Expect(BACKUP_ACCESS_ACCEPT, &m, "access") ||
      !b.Send(PLAY_FILE_NAME, s->slot, name.Path, sizeof name.Path) || !b.Expect(PLAY_FILE_OPENED, &m, "open") ||
      !b.Send(RIGHT_CHECK, s->slot, nullptr, 0) || !b.Expect(RIGHT_CHECK, &m, "right check"))
    return kExitFailed;
  // The answer has the same type whether the right is held or not; the value 0 is the refusal.
  if (NetMsg_ReadU32(m, NET_MSG_PAYLOAD_OFFSET) == 0) {
    std::fprintf(stderr, "vigilcli: fetch: right check: %s\n", kNoPlaybackRight);
    return kExitFailed;
  }
  if (!b.Send(BACKUP_SIZE, s->slot, size_payload, size_len) || !b.Expect(BACKUP_SIZE, &m, "size")) return kExitFailed;
  // Two 32-bit halves make one count of KiB. High 1 and low 0 is 4294967296 KiB, which would read
  // as 0 if the high half were dropped.
  const uint64_t kib = (uint64_t)NetMsg_ReadU32(m, offsetof(NET_BACKUP_SIZE_MSG, SizeHighKiB)) << 32 |
                       NetMsg_ReadU32(m, offsetof(NET_BACKUP_SIZE_MSG, SizeLowKiB));
  std::printf("%s: %llu KiB on the recorder\n", file, (unsigned long long)kib);
  CPSFileWriter writer;
  // Opened before BACKUP_START is sent, so that the first frame already has a file to go to, and a
  // path that cannot be written stops the fetch before data flows.
  if (!writer.Open(out, &header, 0, file)) return kExitFailed;
  if (!b.Send(BACKUP_START, s->slot, size_payload, size_len)) return kExitFailed;
  uint64_t frames = 0, bytes = 0;
  bool ended = false, failed = false, refused = false;
  int64_t beat = Clock_MonoMs() + kHeartBeatMs;
  while (!ended && !failed) {
    // Checked once per turn, and a turn may sit in b.Recv for up to about 15 s of silence, so a
    // beat can go out that much after its due time.
    if (Clock_MonoMs() >= beat) {  // the session lives on during a long download
      failed = !Cli_Request(s, HEART_BEAT, nullptr, 0);
      beat += kHeartBeatMs;
    }
    // Takes what the command connection has already received, without waiting, and drops it so
    // that it does not pile up during the download. m is reused: the branches below look at the
    // message b.Recv puts there.
    while (Net_WaitReadable(s->fd, 0) == 1 && Cli_Recv(s, &m) == NET_DECODE_MSG) {
    }
    int r = b.Recv(&m, kFetchQuietMs);
    if (r != NET_DECODE_MSG) {
      std::fprintf(stderr, "vigilcli: fetch: %s\n", NetDecode_Text(r));
      failed = true;
    } else if (m.type == SEND_PES_PACKET) {
      // The length comes from the packet's own head and goes to the writer with the data; a frame
      // the writer does not take ends the loop as a failure.
      const uint32_t length = NetMsg_ReadU32(m, offsetof(NET_PES_PACKET_HEAD, PESPacketLength));
      if (!writer.WriteFrame(length, m.data + offsetof(NET_PES_PACKET_HEAD, Pes))) failed = true;
      frames++;
      bytes += length;
    } else if (m.type == PES_END) {
      ended = true;
    } else if (m.type == NO_RIGHT) {
      // The start refused after every step granted the playback right: the
      // channels asked are none the user may watch live.
      std::fprintf(stderr, "vigilcli: fetch: the user has no live right to channels %s\n",
                   Cli_ChannelList(mask).c_str());
      failed = refused = true;
    }
  }
  // Runs however the loop ended, and before the unlink below. Its result counts too: a file that
  // did not close properly is reported as incomplete even after PES_END.
  const int closed = writer.Close();
  if (refused) {
    // Refused: nothing of the file may be kept.
    (void)unlink(out);
    std::fprintf(stderr, "vigilcli: fetch: no file written\n");
    return kExitFailed;
  }
  // Unlike a refusal, a broken download keeps the partial file under its name.
  if (failed || !closed) {
    std::fprintf(stderr, "vigilcli: fetch: %s left incomplete after %llu frames\n", out,
                 (unsigned long long)frames);
    return kExitFailed;
  }
  std::printf("fetched %llu frames (%llu bytes) of %s to %s\n", (unsigned long long)frames,
              (unsigned long long)bytes, file, out);
  return 0;
}
