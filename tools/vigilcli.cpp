// vigilcli: a command-line client of the recorder's network protocol, built
// on the shared message codec, transport and frame reader. Logs in on the
// command port and runs one command:
//   vigilcli --host H --port P --user U [--password W] [--second]
//            [--view-port V] [--backup-port B] [--talk-port T] <command>
//     info                          device information (VIEW_INFO)
//     config <SetupID> [--decode]   one configuration section, dumped in hex or
//                                   as "name = value" lines (passwords masked)
//     set <SetupID> <file>          change a section as a client does: the file
//                                   holds "name = value" lines or a raw image
//     live <channel> <seconds> <file.h264>
//                                   a channel's live stream saved as H.264, the
//                                   seconds counted from its first I-frame
//     dates                         the days with recordings
//     files <YYYY-MM-DD>            the record files of a day
//     log <sys|event> <first> <last>
//                                   items of the system or event log
//     fetch <file> <out> [--channels 1,2,..] [--end SECONDS]
//                                   downloads a record file (channels 1-16,
//                                   up to a time) as a record file
//     talk <seconds> <in.wav> [<out.wav>]
//                                   sends a WAV file as talk audio, saves
//                                   what the recorder sends back
//   and, through the client library (vemosdk; channels 1-16 there):
//     view <ch[,ch...]> <seconds> <dir>
//                                   live streams of the channels drawn into
//                                   windows for N seconds from their first
//                                   pictures, then each window saved as
//                                   dir/chN.bmp and dir/chN.png
//     record <ch> <seconds> <file>  a channel recorded on this computer as
//                                   a record file, N seconds from its first
//                                   picture
//     play <file> <seconds> <dir>   a record file of this computer played
//                                   into windows, each saved as dir/chN
//     rplay <file> <seconds> <dir>  the same for a file on the recorder
//     talk <seconds>                talk through the computer's wave devices
//   and, on the protocol again:
//     ptz <ch> <command> [param]    a PTZ command (name or code 1-24) to
//                                   channel 1-16's camera
//     camera <ch> <protocol 0-11> <address 0-255> <baud>
//                                   sets the PTZ protocol, address and line
//                                   speed of channel 1-16 (Camera section)
// Channels are numbered 1-16 as on the recorder's front panel. The password
// may come from $VIGIL_PASSWORD instead of the command line; it is never
// printed. One thread of its own; never writes a frame the
// reader did not check, never trusts a length from the wire.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/dvr_config.h"
#include "common/dvrsetup_fields.h"
#include "common/dvrsetup.h"
#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"
#include "common/setting_save.h"
#include "common/settings_table.h"
#include "common/user_access.h"
#include "platform/clock.h"
#include "platform/win32/host_window.h"
#include "recorder/alarm/ptz.h"
#include "sdk/log_record_text.h"
#include "sdk/vemosdk.h"
#include "tools/vigilcli.h"

namespace {

constexpr int kHeartBeatMs = 30000;      // keeps the session alive during live
constexpr int64_t kLiveStartMs = 20000;  // a live stream's first I-frame comes within this
constexpr int kMaxSeconds = 24 * 3600;   // longest live recording

constexpr CliOption kOptions[] = {{"--host", 1},      {"--port", 1},        {"--user", 1},
                                  {"--password", 1},  {"--second", 0},      {"--view-port", 1},
                                  {"--backup-port", 1}, {"--talk-port", 1}, {"--sdk", 0}};
constexpr CliDesc kCli = Cli_Spec(
               "usage: vigilcli --host H --port P --user U [--password W] [--second] [--view-port V]\n"
               "                [--backup-port B] [--talk-port T]\n"
               "                <command>\n"
               "  info                               device information\n"
               "  config <SetupID 0-8> [--decode]    one configuration section (hex dump, or\n"
               "                                     name = value lines with passwords masked)\n"
               "  set <SetupID 0-7> <file>           change a section: name = value lines (the\n"
               "                                     rest stays) or the raw section image\n"
               "  live <channel> <seconds> <file>    save channel 1-16's live video as .h264\n"
               "  dates                              the days with recordings\n"
               "  files <YYYY-MM-DD>                 the record files of a day\n"
               "  log <sys|event> <first> <last> [--lang en|zh]\n"
               "                                     items of the system or event log (raw, or\n"
               "                                     the client's texts in English or Chinese)\n"
               "  fetch <file> <out> [--channels 1,2,..] [--end SECONDS]\n"
               "                                     download a record file (channels 1-16)\n"
               "  talk <seconds> <in.wav> [<out.wav>] talk on the protocol: send 8 kHz mono\n"
               "                                     audio, save the recorder's (<in>.reply.wav)\n"
               "  talk <seconds>                     through vemosdk: the wave devices' microphone\n"
               "                                     and loudspeaker ($VEMO_WAVEIN_FILE or\n"
               "                                     $VEMO_WAVEIN_TONE in, $VEMO_WAVE_DIR out)\n"
               "  view <ch[,ch...]> <seconds> <dir>  through vemosdk: show channels 1-16 for N\n"
               "                                     seconds, save dir/chN.bmp and dir/chN.png\n"
               "  record <ch> <seconds> <file>       through vemosdk: record channel 1-16 as a\n"
               "                                     record file on this computer\n"
               "  play <file> <seconds> <dir>        through vemosdk: play a record file of this\n"
               "                                     computer, save dir/chN.png and dir/chN.bmp\n"
               "  rplay <file> <seconds> <dir>       the same for a file on the recorder\n"
               "  ptz <ch> <command> [param]         PTZ command to channel 1-16's camera: stop tilt_up\n"
               "                                     tilt_down pan_left pan_right zoom_in zoom_out\n"
               "                                     focus_near focus_far set_preset goto_preset\n"
               "                                     clear_preset iris_open iris_close reset auto_pan\n"
               "                                     up_left up_right down_left down_right zoom_speed\n"
               "                                     focus_speed osd_menu, or a code\n"
               "  download <file> <out> [--channels 1,2,..] [--start T] [--end T]\n"
               "                                     through vemosdk: download a record file's\n"
               "                                     frames from the start's minute to the end (T:\n"
               "                                     seconds or local \"YYYY-MM-DD HH:MM:SS\"); a\n"
               "                                     range without a frame of it fails (error 22)\n"
               "  --sdk log <sys|event> <from> <to> [--max N]\n"
               "                                     through vemosdk: log items in a local-time\n"
               "                                     window (YYYY-MM-DD[ HH:MM:SS]) with their texts\n"
               "  --sdk files <from> <to> [--kind all|manual|timed|alarm|event] [--max N]\n"
               "                                     through vemosdk: record files in a window\n"
               "  --sdk config <SetupID 0-7> [--decode], --sdk set <SetupID 0-7> <file>\n"
               "                                     through vemosdk: as config and set\n"
               "  camera <ch> <protocol 0-11> <address 0-255> <baud>\n"
               "                                     PTZ settings of channel 1-16 (3 PELCO-D,\n"
               "                                     6 PELCO-P, 11 CS850; 1200 2400 4800 9600)\n"
               "The password may be given in $VIGIL_PASSWORD instead of --password.\n"
               "--second takes the second (network) stream in live; --view-port V when the\n"
               "view port is not the command port - 2, --backup-port B when the download\n"
               "port is not the command port - 1, --talk-port T when the talk port is not\n"
               "the one of the recorder's network settings.\n"
               "Exit status: 0 done, 1 failed, 2 usage, 3 no connection or login refused.\n",
               kOptions, 1, -1, true);

int Usage() { return Cli_Usage(kCli); }

}  // namespace

bool ParseInt(const char *s, long lo, long hi, long *out) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno || !end || end == s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

NetWait ReplyWait() {
  NetWait w;
  w.step_ms = 100;
  w.max_idle_steps = kReplyMs / 100;
  return w;
}

// Next message of the command connection; NET_DECODE_MSG or an error.
int Cli_Recv(CliSession *s, NetMsg *m) {
  const NetWait w = ReplyWait();
  return Net_RecvMsg(s->fd, &s->dec, &w, m);
}

bool Cli_Send(int fd, const void *p, uint32_t n) {
  const NetWait w = ReplyWait();
  return n != 0 && Net_SendAll(fd, p, n, 0, &w) == (long)n;
}

// Keeps the VIEW_INFO of a message; true when it was one.
bool Cli_TakeInfo(CliSession *s, const NetMsg &m) {
  if (m.type != VIEW_INFO) return false;
  s->have_info = NetMsg_Get(m, &s->info) == 1;
  return true;
}

// Why a login failed, as a person reads it: the client library's error
// codes (VemoError) name the reasons, plus kLoginFull, which only the
// command port's own answer tells apart.
constexpr int kLoginFull = -1;
void Cli_PrintLoginFailure(const CliOptions &o, int reason) {
  const char *user = o.user.c_str();
  switch (reason) {
    case VEMO_ERR_PASSWORD:
      std::fprintf(stderr, "vigilcli: login refused: wrong password for user %s\n", user);
      break;
    case VEMO_ERR_USER:
      std::fprintf(stderr, "vigilcli: login refused: no user %s on the recorder (or the user is "
                           "disabled)\n", user);
      break;
    case VEMO_ERR_REFUSED:
      std::fprintf(stderr, "vigilcli: login refused by the recorder\n");
      break;
    case kLoginFull:
      std::fprintf(stderr, "vigilcli: login refused: all sessions of the recorder are in use\n");
      break;
    case VEMO_ERR_NETWORK:
      std::fprintf(stderr, "vigilcli: login failed: no connection to %s:%d\n", o.host.c_str(), o.port);
      break;
    case VEMO_ERR_NOREPLY:
      std::fprintf(stderr, "vigilcli: login failed: %s:%d did not answer\n", o.host.c_str(), o.port);
      break;
    default:
      std::fprintf(stderr, "vigilcli: login refused (error %d)\n", reason);
      break;
  }
  if (reason == VEMO_ERR_USER && o.user.size() > USER_NAME_LEN)
    std::fprintf(stderr, "vigilcli: user names have at most %d characters\n", USER_NAME_LEN);
}

int Cli_Login(const CliOptions &o, CliSession *s) {
  s->fd = Net_Connect(o.host.c_str(), (uint16_t)o.port, kConnectMs);
  if (s->fd < 0) {
    Cli_PrintLoginFailure(o, VEMO_ERR_NETWORK);
    return kExitLogin;
  }
  if (!NetMsgDecoder_Init(&s->dec, s->buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT))
    return kExitFailed;
  NET_LOGIN_MSG login{};
  login.Flag = NET_LOGIN_FLAG;
  Net_TextToWire(login.UserName, sizeof login.UserName, o.user.c_str());
  Net_TextToWire(login.Password, sizeof login.Password, o.password.c_str());
  const bool sent = Cli_Send(s->fd, &login, NetMsg_Encode(&login, NET_DIR_TO_RECORDER, LOGIN, 0));
  std::memset(&login, 0, sizeof login);  // the password leaves memory with the message
  if (!sent) {
    std::fprintf(stderr, "vigilcli: login: send failed\n");
    return kExitLogin;
  }
  NetMsg m;
  int r = Cli_Recv(s, &m);
  if (r != NET_DECODE_MSG) {
    Cli_PrintLoginFailure(o, VEMO_ERR_NOREPLY);
    std::fprintf(stderr, "vigilcli: (%s)\n", NetDecode_Text(r));
    return kExitLogin;
  }
  if (m.type == LOGIN_OK) {
    NET_LOGIN_OK_MSG ok;
    (void)NetMsg_Get(m, &ok);
    s->slot = m.id_code;
    s->access_code = ok.AccessCode;
    return 0;
  }
  const int reason = m.type == LOGIN_BAD_PASSWORD ? VEMO_ERR_PASSWORD
                     : m.type == LOGIN_NO_USER    ? VEMO_ERR_USER
                     : m.type == LOGIN_REFUSED    ? VEMO_ERR_REFUSED
                     : m.type == LOGIN_FULL       ? kLoginFull
                                                  : VEMO_ERR_GENERAL;
  Cli_PrintLoginFailure(o, reason);
  if (reason == VEMO_ERR_GENERAL) std::fprintf(stderr, "vigilcli: (answer type %d)\n", m.type);
  return kExitLogin;
}

int Cli_Await(CliSession *s, int32_t want, NetMsg *m, int ms, bool quiet) {
  const int64_t end = Clock_MonoMs() + (ms > 0 ? ms : kReplyMs);
  for (int64_t left = end - Clock_MonoMs(); left > 0; left = end - Clock_MonoMs()) {
    NetWait w;
    w.step_ms = 100;
    w.max_idle_steps = (int)(left / 100) + 1;
    int r = Net_RecvMsg(s->fd, &s->dec, &w, m);
    if (r == NET_DECODE_MSG) {
      if (m->type == want) {
        (void)Cli_TakeInfo(s, *m);
        return 1;
      }
      if (m->type == NO_RIGHT) {
        // A save refused by the daemon (no room for it) is counted and told
        // after the section read back, the request awaited now.
        if (NetMsg_ReadU32(*m, NET_MSG_PAYLOAD_OFFSET) == (uint32_t)SETUP_CHANGED && want != SETUP_CHANGED) {
          s->saves_refused++;
          continue;
        }
        std::fprintf(stderr, "vigilcli: the user has no right for this request\n");
        return 0;
      }
      (void)Cli_TakeInfo(s, *m);
      continue;
    }
    if (r == NET_ERR_TIMEOUT) continue;
    if (NetDecode_IsFatal(r)) {
      std::fprintf(stderr, "vigilcli: command connection: %s\n", NetDecode_Text(r));
      s->closed = true;
      return 0;
    }
  }
  if (!quiet) std::fprintf(stderr, "vigilcli: no reply of type %d\n", want);
  return 0;
}

int Cli_EnsureInfo(CliSession *s) {
  if (s->have_info) return 1;
  NET_BARE_MSG q{};
  NetMsg m;
  return Cli_Send(s->fd, &q, NetMsg_Encode(&q, NET_DIR_TO_RECORDER, VIEW_INFO, s->slot)) &&
         Cli_Await(s, VIEW_INFO, &m) && s->have_info;
}

bool Cli_Request(CliSession *s, int32_t type, const void *payload, uint32_t len) {
  static uint8_t out[NET_MSG_MAX_TO_CLIENT];
  return Cli_Send(s->fd, out, NetMsg_Build(out, sizeof out, NET_DIR_TO_RECORDER, type, s->slot, payload, len));
}

void Cli_HexDump(const uint8_t *p, uint32_t len) {
  for (uint32_t off = 0; off < len; off += 16) {
    std::printf("%05x ", off);
    for (uint32_t k = 0; k < 16; k++) {
      if (off + k < len) std::printf(" %02x", p[off + k]);
      else std::printf("   ");
    }
    std::printf("  ");
    for (uint32_t k = 0; k < 16 && off + k < len; k++) {
      const uint8_t b = p[off + k];
      std::putchar(b >= 0x20 && b < 0x7f ? b : '.');
    }
    std::putchar('\n');
  }
}

bool Cli_ReadSetFile(const char *path, std::string *text) {
  constexpr size_t kMaxSetFile = 1 << 20;  // a section's text is far smaller
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "vigilcli: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  text->assign(kMaxSetFile, '\0');
  text->resize(std::fread(text->data(), 1, kMaxSetFile, f));
  std::fclose(f);
  return true;
}

int Cli_ApplySetFile(int32_t setup_id, const std::string &text, const char *path, std::vector<uint8_t> *image) {
  const uint32_t size = DvrConfig_SectionSize((uint32_t)setup_id);
  std::string error;
  if (SetupFields_Apply((uint32_t)setup_id, image->data(), image->size(), text, &error)) return 0;
  if (text.size() != size) {
    std::fprintf(stderr, "vigilcli: %s: %s (nor a raw image of %u bytes)\n", path, error.c_str(), size);
    return kExitUsage;
  }
  image->assign(text.begin(), text.end());  // the raw section image
  return 0;
}

// The recorder's form of a section as sent (a channel right of some
// channels is every channel), each field it holds otherwise told.
std::vector<uint8_t> Cli_HeldForm(int32_t setup_id, const std::vector<uint8_t> &want) {
  std::vector<uint8_t> as_held = want;
  (void)Settings_ToHeldForm(setup_id, as_held.data());
  for (const SetupField &fd : SetupFields_Of((uint32_t)setup_id)) {
    if (fd.kind != SF_MASK || fd.size != 4 || fd.offset + 4 > want.size() ||
        std::memcmp(as_held.data() + fd.offset, want.data() + fd.offset, 4) == 0)
      continue;
    uint32_t sent = 0, as = 0;
    std::memcpy(&sent, want.data() + fd.offset, 4);
    std::memcpy(&as, as_held.data() + fd.offset, 4);
    std::printf("%s = 0x%08x held as 0x%08x: every channel\n", fd.name.c_str(), sent, as);
  }
  return as_held;
}

int Cli_TellSave(int32_t setup_id, const std::vector<uint8_t> &now, const std::vector<uint8_t> &want,
                 const std::vector<uint8_t> &after, const SettingBoard &board) {
  // A field is asked and taken in the form the recorder holds it.
  std::vector<uint8_t> as_held = Cli_HeldForm(setup_id, want);
  int changed = 0, kept = 0;
  for (const SetupField &fd : SetupFields_Of((uint32_t)setup_id)) {
    const bool asked = std::memcmp(as_held.data() + fd.offset, now.data() + fd.offset, fd.size) != 0;
    const bool taken = std::memcmp(as_held.data() + fd.offset, after.data() + fd.offset, fd.size) == 0;
    if (asked && taken) changed++;
    if (asked && !taken && setup_id != SETUP_ID_TIME) {
      kept++;
      std::printf("not taken by the recorder: %s\n", fd.name.c_str());
    }
  }
  std::fill(as_held.begin(), as_held.end(), 0);  // the User and Net sections hold passwords
  // Why: the settings table's judgement of the section sent over the one
  // held before (the recorder's own, its languages left out).
  if (kept && setup_id >= 0 && setup_id < SETUP_SECTION_COUNT) {
    std::vector<uint8_t> held = now, sent = want;
    Settings_FromNetForm(setup_id, held.data());
    Settings_FromNetForm(setup_id, sent.data());
    (void)Settings_JudgeSave(
        setup_id, SAVE_NONE, held.data(), sent.data(), -1, board,
        [](void *, const SettingFault &f) {
          char line[160];
          Settings_FaultText(f, line, sizeof line);
          std::printf("refused: %s\n", line);
        },
        nullptr);
    std::fill(held.begin(), held.end(), 0);
    std::fill(sent.begin(), sent.end(), 0);
  }
  std::printf("SetupID %d: %d field%s changed\n", setup_id, changed, changed == 1 ? "" : "s");
  return kept ? kExitFailed : 0;
}

namespace {

std::string Text(const char *field, size_t n) {
  char out[64];
  Net_TextFromWire(out, sizeof out, field, n);
  return out;
}

int Cmd_Info(CliSession *s) {
  if (!Cli_EnsureInfo(s)) return kExitFailed;
  const NET_VIEW_INFO_MSG &i = s->info;
  const uint32_t channels = NetViewInfo_ChannelCount(i);
  std::printf("device name:    %s\n", Text(i.DevName, sizeof i.DevName).c_str());
  std::printf("model:          %s\n", Text(i.Model, sizeof i.Model).c_str());
  std::printf("device type:    %u\n", i.DevType);
  std::printf("video standard: %s\n", i.VideoStandard ? "PAL" : "NTSC");
  std::printf("video inputs:   %u\n", i.VideoInNum);
  std::printf("audio inputs:   %u\n", i.AudioInNum);
  std::printf("alarm inputs:   %u\n", i.SensorInNum);
  std::printf("alarm outputs:  %u\n", i.SensorOutNum);
  std::printf("disks:          %u\n", i.HddNum);
  std::printf("spot outputs:   %u\n", i.SpotNum);
  std::printf("MAC:            %02x:%02x:%02x:%02x:%02x:%02x\n", i.Mac[0], i.Mac[1], i.Mac[2],
              i.Mac[3], i.Mac[4], i.Mac[5]);
  std::printf("session slot:   %d\n", s->slot);
  static const char *const kRes[] = {"D1", "CIF", "HD1"};
  for (uint32_t c = 0; c < channels; c++) {
    const uint8_t rr = i.RecResolution[c], nr = i.NetResolution[c];
    std::printf("channel %2u: %-16s record %-3s network %-3s audio %u ptz %u\n", c + 1,
                Text(i.ChannelTitle[c], sizeof i.ChannelTitle[c]).c_str(), rr < 3 ? kRes[rr] : "?",
                nr < 3 ? kRes[nr] : "?", i.AudioLink[c], i.PtzProtocol[c]);
  }
  return 0;
}

// The section of setup_id as the recorder holds it now (network form).
int Cli_GetSection(CliSession *s, int32_t setup_id, std::vector<uint8_t> *out) {
  NET_WORD_MSG q{};
  q.Value = (uint32_t)setup_id;
  NetMsg m;
  if (!Cli_Send(s->fd, &q, NetMsg_Encode(&q, NET_DIR_TO_RECORDER, WANT_SYS_CONFIG, s->slot)) ||
      !Cli_Await(s, WANT_SYS_CONFIG, &m))
    return 0;
  const int32_t got_id = (int32_t)NetMsg_ReadU32(m, NET_CONFIG_SECTION_OFFSET - 4);
  const uint32_t len = NetMsg_ConfigSectionSize(got_id);
  if (got_id != setup_id || len == 0 || m.size != NET_CONFIG_SECTION_OFFSET + len + END_CODE_SIZE) {
    std::fprintf(stderr, "vigilcli: reply for SetupID %d does not fit\n", got_id);
    return 0;
  }
  out->assign(m.data + NET_CONFIG_SECTION_OFFSET, m.data + NET_CONFIG_SECTION_OFFSET + len);
  return 1;
}

int Cmd_Config(CliSession *s, int32_t setup_id) {
  std::vector<uint8_t> sec;
  if (!Cli_GetSection(s, setup_id, &sec)) return kExitFailed;
  std::printf("SetupID %d, %u bytes\n", setup_id, (uint32_t)sec.size());
  Cli_HexDump(sec.data(), (uint32_t)sec.size());
  return 0;
}

// ---- Sections by field name: config --decode, set ----

constexpr uint32_t kSetupChangedPayload = NET_SETUP_CHANGED_SIZE - NET_MSG_HEAD_SIZE - END_CODE_SIZE;

// The change message of a section as a client sends it (SETUP_CHANGED with
// the SetupID and the image); the caller clears it after sending.
std::vector<uint8_t> Cli_SectionMessage(CliSession *s, int32_t setup_id, const void *image, uint32_t size) {
  std::vector<uint8_t> payload(kSetupChangedPayload, 0);
  std::memcpy(payload.data(), &setup_id, 4);
  std::memcpy(payload.data() + 4, image, std::min<uint32_t>(size, kSetupChangedPayload - 4));
  std::vector<uint8_t> msg(NET_SETUP_CHANGED_SIZE);
  const uint32_t total = NetMsg_Build(msg.data(), (uint32_t)msg.size(), NET_DIR_TO_RECORDER, SETUP_CHANGED, s->slot,
                                      payload.data(), (uint32_t)payload.size());
  std::fill(payload.begin(), payload.end(), 0);
  msg.resize(total);
  return msg;
}

// "name = value" lines of the section as the recorder holds it now.
int Cmd_ConfigDecode(CliSession *s, int32_t setup_id) {
  std::vector<uint8_t> sec;
  if (!Cli_GetSection(s, setup_id, &sec)) return kExitFailed;
  const std::string text = SetupFields_Format((uint32_t)setup_id, sec.data(), sec.size());
  std::fill(sec.begin(), sec.end(), 0);
  if (text.empty()) {
    std::fprintf(stderr, "vigilcli: SetupID %d has no named fields\n", setup_id);
    return kExitFailed;
  }
  std::printf("# SetupID %d (passwords read %s; that text keeps them)\n%s", setup_id, SETUP_FIELD_MASK,
              text.c_str());
  return 0;
}

// The board the recorder told of at login, as the settings table judges a
// section (its languages left out).
SettingBoard Cli_Board(CliSession *s) {
  SettingBoard board;
  if (!Cli_EnsureInfo(s)) return board;
  board.record_frames = s->info.RecordFrameTotal;
  board.channels = (int)NetViewInfo_ChannelCount(s->info);
  board.standard = s->info.VideoStandard == 1 ? 1 : 0;
  return board;
}

// Changes a section as a client does: the file holds "name = value" lines
// (applied to the section the recorder holds now) or the whole raw image;
// afterwards the section is read back and fields the recorder kept as they
// were are named.
int Cmd_SetSection(CliSession *s, int32_t setup_id, const char *path) {
  const uint32_t size = DvrConfig_SectionSize((uint32_t)setup_id);
  std::string text;
  if (!Cli_ReadSetFile(path, &text)) return kExitUsage;
  std::vector<uint8_t> now, want;
  if (!Cli_GetSection(s, setup_id, &now)) return kExitFailed;
  want = now;
  const int applied = Cli_ApplySetFile(setup_id, text, path, &want);
  std::fill(text.begin(), text.end(), '\0');
  if (applied != 0) return applied;
  std::vector<uint8_t> msg = Cli_SectionMessage(s, setup_id, want.data(), size);
  const uint32_t refused = s->saves_refused;
  const bool sent = Cli_Send(s->fd, msg.data(), (uint32_t)msg.size());
  std::fill(msg.begin(), msg.end(), 0);
  if (!sent) return kExitFailed;
  // The recorder takes changes in order: the section read now has it (and
  // the daemon's refusal of the save came before it).
  std::vector<uint8_t> after;
  const bool read = Cli_GetSection(s, setup_id, &after);
  int r = kExitFailed;
  if (s->saves_refused != refused) {
    std::printf("SetupID %d: not taken by the recorder: its network daemon refused the save\n", setup_id);
  } else if (read) {
    r = Cli_TellSave(setup_id, now, want, after, Cli_Board(s));
  } else if (s->closed && Settings_SaveRestartsNetwork(setup_id, now.data(), want.data())) {
    // New addresses or ports restart the recorder's network, which ends the
    // connection: a save it took (a refused one changes nothing).
    std::printf("SetupID %d: the recorder restarted its network and ended the connection: taken\n", setup_id);
    r = 0;
  }
  for (auto *v : {&now, &want, &after}) std::fill(v->begin(), v->end(), 0);
  return r;
}

// Answers of the command connection during live: heart-beats and notices
// are read and dropped so its socket never fills. 0 when it ended.
int Cli_Drain(CliSession *s) {
  while (Net_WaitReadable(s->fd, 0) == 1) {
    NetMsg m;
    int r = Cli_Recv(s, &m);
    if (NetDecode_IsFatal(r)) return 0;
  }
  return 1;
}

// Saves channel (1-16) of the live stream as H.264 for a number of seconds.
int Cmd_Live(const CliOptions &o, CliSession *s, long channel, long seconds, const char *path) {
  if (!Cli_EnsureInfo(s)) return kExitFailed;
  const uint32_t count = NetViewInfo_ChannelCount(s->info);
  if (channel < 1 || (uint32_t)channel > count) {
    std::fprintf(stderr, "vigilcli: channel %ld: the device has channels 1-%u\n", channel, count);
    return kExitUsage;
  }
  const uint32_t id = (uint32_t)channel - 1;  // channel_id on the wire
  const int view_port = o.view_port ? o.view_port : PortBlock_MediaOfCommand(o.port);
  int vfd = Net_Connect(o.host.c_str(), (uint16_t)view_port, kConnectMs);
  if (vfd < 0) return kExitFailed;
  NET_MEDIA_ACCESS_MSG a{};
  a.AccessCode = s->access_code;
  a.IDCopy = s->slot;
  a.StreamType = o.stream_type;
  // The answer: accepted, refused, or NO_RIGHT (the user may watch no
  // channel live), read whole whatever its size.
  uint8_t answer[sizeof(NET_WORD_MSG)];
  const NetWait w = ReplyWait();
  NetMsg m;
  const bool answered = Cli_Send(vfd, &a, NetMsg_Encode(&a, NET_DIR_TO_RECORDER, MEDIA_ACCESS, s->slot)) &&
                        Net_RecvShortMsg(vfd, answer, sizeof answer, NET_DIR_TO_CLIENT, &w, &m) == NET_DECODE_MSG;
  if (!answered || m.type != MEDIA_ACCESS_ACCEPT) {
    if (answered && m.type == NO_RIGHT)
      std::fprintf(stderr, "vigilcli: live: the recorder refused: this user has no live right\n");
    else
      std::fprintf(stderr, "vigilcli: live view refused\n");
    ::close(vfd);
    return kExitFailed;
  }
  NET_WORD2_MSG sel{};
  sel.Word0 = VIDEO_CHANGE;
  sel.Word1 = (int32_t)(1u << id);
  if (!Cli_Send(vfd, &sel, NetMsg_Encode(&sel, NET_DIR_TO_RECORDER, PLAY_STATUS_CHANGE, s->slot))) {
    ::close(vfd);
    return kExitFailed;
  }
  FILE *out = std::fopen(path, "wb");
  if (!out) {
    std::fprintf(stderr, "vigilcli: %s: %s\n", path, std::strerror(errno));
    ::close(vfd);
    return kExitFailed;
  }
  std::unique_ptr<uint8_t[]> payload(new uint8_t[PES_MAX_LEN]);
  NetFrameReader reader;
  (void)NetFrameReader_Init(&reader, payload.get(), PES_MAX_LEN);
  uint8_t chunk[65536];
  uint64_t frames = 0, bytes = 0;
  bool started = false, failed = false, ended = false;
  // The seconds count from the first saved frame (an I-frame): a recorder
  // slow to start the stream still gives the whole length asked for.
  const int64_t t0 = Clock_MonoMs();
  int64_t end = t0 + kLiveStartMs + seconds * 1000;
  int64_t beat = t0 + kHeartBeatMs;
  while (!failed && !ended && Clock_MonoMs() < end) {
    if (Clock_MonoMs() >= beat) {
      NET_BARE_MSG hb{};
      if (!Cli_Send(s->fd, &hb, NetMsg_Encode(&hb, NET_DIR_TO_RECORDER, HEART_BEAT, s->slot)))
        failed = true;
      beat += kHeartBeatMs;
    }
    if (!Cli_Drain(s)) failed = true;
    if (Net_WaitReadable(vfd, 100) != 1) continue;
    ssize_t n = ::recv(vfd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      ended = true;
      break;
    }
    size_t off = 0;
    while (off < (size_t)n) {
      size_t used = 0;
      NetFrame f;
      if (NetFrameReader_Feed(&reader, chunk + off, (size_t)n - off, &used, &f) == NET_FRAME_OK &&
          f.head.data_type == PES_DATA_VIDEO && f.head.channel_id == id) {
        if (!started && f.head.frame_type == I_PICTURE) {  // a decoder starts at an I-frame
          started = true;
          end = Clock_MonoMs() + seconds * 1000;
        }
        if (started) {
          if (f.len && std::fwrite(f.payload, 1, f.len, out) != f.len) failed = true;
          frames++;
          bytes += f.len;
        }
      }
      off += used;
    }
  }
  NET_WORD_MSG bye{};
  bye.Value = s->access_code;
  (void)Cli_Send(vfd, &bye, NetMsg_Encode(&bye, NET_DIR_TO_RECORDER, CLIENT_TCP_CLOSE, s->slot));
  ::close(vfd);
  if (std::fclose(out) != 0) failed = true;
  if (frames == 0) (void)::unlink(path);  // no file that holds nothing
  if (failed) {
    std::fprintf(stderr, "vigilcli: live: %s\n", std::strerror(errno ? errno : EIO));
    return kExitFailed;
  }
  if (frames == 0) {
    std::fprintf(stderr, "vigilcli: live: no picture of channel %ld came%s; no file written\n", channel,
                 ended ? " (the recorder ended the stream)" : "");
    return kExitFailed;
  }
  std::printf("saved %llu frames (%llu bytes) of channel %ld to %s%s\n", (unsigned long long)frames,
              (unsigned long long)bytes, channel, path, ended ? " (the recorder ended the stream)" : "");
  return 0;
}


// ---- Through the client library ------------------------------------------

constexpr int kWindowWidth = 352, kWindowHeight = 288;
constexpr long kViewRateMinSeconds = 4;  // a view this long reports a steady rate
constexpr int64_t kViewSettleMs = 2000;   // ...counted from this far into the view
// A view's or a recording's seconds count from the first picture of each
// channel: the login, the wait for a channel's first I-frame and its first
// decoding take seconds on a busy recorder or computer. A channel whose
// first picture never comes is given up after this long.
constexpr int64_t kFirstPictureMs = 20000;
constexpr int kFirstPicturePollMs = 20;
constexpr uint32_t kBmpHeadSize = 54;  // file head 14 + info head 40

// Channels "1,2,9" (1-16, no repeats).
bool ParseChannels(const char *s, std::vector<int> *out) {
  std::string text = s;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    long v = 0;
    if (!ParseInt(item.c_str(), 1, NET_CHANNELS, &v)) return false;
    for (int c : *out)
      if (c == v) return false;
    out->push_back((int)v);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return !out->empty();
}

void PutLe(uint8_t *p, uint32_t v, int n) {
  for (int i = 0; i < n; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// The window's picture as a 24-bit BMP (rows bottom-up, BGR, 4-byte rows).
// true when the whole file was written.
bool SaveWindowBmp(HWND w, const std::string &path) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  if (!HostWindow_ReadPixels(w, &rgb, &width, &height) || width <= 0 || height <= 0) return false;
  const uint32_t row = ((uint32_t)width * 3 + 3) & ~3u;
  const uint32_t data = row * (uint32_t)height;
  std::vector<uint8_t> file(kBmpHeadSize + data, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLe(&file[2], kBmpHeadSize + data, 4);
  PutLe(&file[10], kBmpHeadSize, 4);
  PutLe(&file[14], 40, 4);
  PutLe(&file[18], (uint32_t)width, 4);
  PutLe(&file[22], (uint32_t)height, 4);
  PutLe(&file[26], 1, 2);
  PutLe(&file[28], 24, 2);
  PutLe(&file[34], data, 4);
  for (int y = 0; y < height; y++) {
    uint8_t *dst = &file[kBmpHeadSize + (size_t)(height - 1 - y) * row];
    const uint8_t *src = &rgb[(size_t)y * width * 3];
    for (int x = 0; x < width; x++) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

LoginHandle *Lib_Login(const CliOptions &o) {
  if (!VEMO_Init()) {
    std::fprintf(stderr, "vigilcli: client library: error %d\n", VEMO_GetLastError());
    return nullptr;
  }
  LoginHandle *login = VEMO_Login(o.host.c_str(), o.port, o.user.c_str(), o.password.c_str());
  if (!login) {
    Cli_PrintLoginFailure(o, VEMO_GetLastError());
    VEMO_Cleanup();
  }
  return login;
}

namespace {

// A live stream of the library that did not start, and why.
void LiveFailed(int channel, int error) {
  std::fprintf(stderr, "vigilcli: channel %d: live stream failed%s (error %d)\n", channel,
               error == VEMO_ERR_NO_RIGHT ? ": the recorder refused: this user has no live right to it" : "", error);
}

// Waits until every window has shown a picture, at most kFirstPictureMs.
// 1 when each has one.
int AwaitFirstPictures(const std::vector<HWND> &windows) {
  const int64_t end = Clock_MonoMs() + kFirstPictureMs;
  for (;;) {
    bool all = true;
    for (HWND w : windows)
      if (w && HostWindow_PresentCount(w) == 0) all = false;
    if (all) return 1;
    if (Clock_MonoMs() >= end) return 0;
    Clock_SleepMs(kFirstPicturePollMs);
  }
}

int Lib_View(const CliOptions &o, const std::vector<int> &channels, long seconds, const std::string &dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // the pictures' folder is made when missing
  if (ec) {
    std::fprintf(stderr, "vigilcli: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
    return kExitFailed;
  }
  LoginHandle *login = Lib_Login(o);
  if (!login) return kExitLogin;
  if (o.stream_type == NET_STREAM_SECOND) (void)VEMO_SetStreamType(login, 1);
  int rc = 0;
  std::vector<HWND> windows(channels.size(), nullptr);
  std::vector<CDeviceStream *> streams(channels.size(), nullptr);
  for (size_t i = 0; i < channels.size(); i++) {
    windows[i] = HostWindow_Create(kWindowWidth, kWindowHeight);
    if (!windows[i] || !VEMO_OpenRealStream(login, 0, 0, channels[i], windows[i], &streams[i]) ||
        !VEMO_PlayRealStream(streams[i])) {
      LiveFailed(channels[i], VEMO_GetLastError());
      rc = kExitFailed;
    }
  }
  // Pictures per second are counted after the first seconds (login, the
  // wait for each channel's first I-frame), when the view runs long enough.
  const int64_t settle_ms = seconds >= kViewRateMinSeconds ? kViewSettleMs : 0;
  std::vector<uint64_t> settled(channels.size(), 0), ended(channels.size(), 0);
  int64_t t0 = 0, t1 = 0;
  if (rc == 0) {
    (void)AwaitFirstPictures(windows);  // a window still without one is told below
    Clock_SleepMs(settle_ms);
    t0 = Clock_MonoMs();
    for (size_t i = 0; i < channels.size(); i++) settled[i] = HostWindow_PresentCount(windows[i]);
    Clock_SleepMs(seconds * 1000 - settle_ms);
    t1 = Clock_MonoMs();
    for (size_t i = 0; i < channels.size(); i++) ended[i] = HostWindow_PresentCount(windows[i]);
  }
  for (size_t i = 0; i < channels.size(); i++) {
    // Saved before the stream closes: closing releases the renderer, which
    // clears the window.
    if (!windows[i]) continue;
    const std::string base = dir + "/ch" + std::to_string(channels[i]);
    const uint64_t pictures = HostWindow_PresentCount(windows[i]);
    if (rc == 0) {
      const bool bmp = SaveWindowBmp(windows[i], base + ".bmp");
      const bool png = HostWindow_SavePng(windows[i], base + ".png") == TRUE;
      const double rate = (double)(ended[i] - settled[i]) * 1000.0 / (double)std::max<int64_t>(t1 - t0, 1);
      std::printf("channel %d: %llu pictures, %.1f per second over the last %.1f s, %s.bmp %s, %s.png %s\n",
                  channels[i], (unsigned long long)pictures, rate, (double)(t1 - t0) / 1000.0, base.c_str(),
                  bmp ? "saved" : "NOT saved", base.c_str(), png ? "saved" : "NOT saved");
      if (!bmp || !png || pictures == 0) rc = kExitFailed;
    }
    if (streams[i]) (void)VEMO_CloseRealStream(streams[i]);
    HostWindow_Destroy(windows[i]);
  }
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return rc;
}

int Lib_Record(const CliOptions &o, int channel, long seconds, const char *path) {
  LoginHandle *login = Lib_Login(o);
  if (!login) return kExitLogin;
  if (o.stream_type == NET_STREAM_SECOND) (void)VEMO_SetStreamType(login, 1);
  int rc = kExitFailed;
  HWND window = HostWindow_Create(kWindowWidth, kWindowHeight);
  CDeviceStream *s = nullptr;
  // The stream is also shown in its window: its first picture tells when
  // the recording's seconds begin.
  if (!window || !VEMO_OpenRealStream(login, 0, 0, channel, window, &s) || !VEMO_PlayRealStream(s)) {
    LiveFailed(channel, VEMO_GetLastError());
  } else {
    if (VEMO_SaveRealDataStart(s, path)) {
      if (!AwaitFirstPictures({window}))
        std::fprintf(stderr, "vigilcli: channel %d: no picture within %lld s\n", channel,
                     (long long)(kFirstPictureMs / 1000));
      Clock_SleepMs(seconds * 1000);
      (void)VEMO_SaveRealDataStop(s);
      std::printf("recorded channel %d for %ld s to %s\n", channel, seconds, path);
      rc = 0;
    } else {
      std::fprintf(stderr, "vigilcli: %s: recording refused (error %d)\n", path, VEMO_GetLastError());
    }
  }
  if (s) (void)VEMO_CloseRealStream(s);
  if (window) HostWindow_Destroy(window);
  (void)VEMO_Logout(login);
  VEMO_Cleanup();
  return rc;
}

// A request without a reply of its own, followed by a heart beat: the
// heart beat's answer shows the request was taken (a missing right answers
// NO_RIGHT first).
int Cli_SendConfirmed(CliSession *s, const void *msg, uint32_t len) {
  NET_BARE_MSG hb{};
  NetMsg m;
  return Cli_Send(s->fd, msg, len) &&
         Cli_Send(s->fd, &hb, NetMsg_Encode(&hb, NET_DIR_TO_RECORDER, HEART_BEAT, s->slot)) &&
         Cli_Await(s, HEART_BEAT, &m);
}

int Cmd_Ptz(CliSession *s, long channel, uint32_t code, uint32_t param) {
  NET_WORD3_MSG q{};
  q.Word0 = (int32_t)channel;
  q.Word1 = (int32_t)code;
  q.Word2 = (int32_t)param;
  if (!Cli_SendConfirmed(s, &q, NetMsg_Encode(&q, NET_DIR_TO_RECORDER, PTZ_CONTROL, s->slot))) return kExitFailed;
  std::printf("PTZ %s (%u) parameter %u sent to channel %ld\n", PTZ_CommandName(code), code, param, channel);
  return 0;
}

// The Camera section carries the baud rate as its index 1200/2400/4800/9600.
int Cmd_Camera(CliSession *s, long channel, long protocol, long address, long baud) {
  static constexpr long kBauds[] = {1200, 2400, 4800, 9600};
  uint32_t baud_field = (uint32_t)baud;
  for (size_t i = 0; i < std::size(kBauds); i++)
    if (kBauds[i] == baud) baud_field = (uint32_t)i;
  std::vector<uint8_t> sec;
  CAMERA_SETUP cams[SETUP_CHANNEL_ENTRIES];
  if (!Cli_GetSection(s, SETUP_ID_CAMERA, &sec) || sec.size() != sizeof cams) return kExitFailed;
  std::memcpy(cams, sec.data(), sizeof cams);
  CAMERA_SETUP &c = cams[channel - 1];
  c.PTZProtocol = (uint32_t)protocol;
  c.PTZAddress = (uint32_t)address;
  c.BaudRate = baud_field;
  std::vector<uint8_t> msg = Cli_SectionMessage(s, SETUP_ID_CAMERA, cams, sizeof cams);
  if (!Cli_SendConfirmed(s, msg.data(), (uint32_t)msg.size())) return kExitFailed;
  std::printf("channel %ld: PTZ protocol %ld (%s), address %ld, %ld bit/s\n", channel, protocol,
              PTZ_ProtocolName((uint32_t)protocol), address, baud);
  return 0;
}

}  // namespace

bool ParseLanguage(const char *option, const char *value, int *language) {
  if (std::strcmp(option, "--lang") != 0) return false;
  if (std::strcmp(value, "en") == 0) *language = LOG_TEXT_ENGLISH;
  else if (std::strcmp(value, "zh") == 0) *language = LOG_TEXT_CHINESE;
  else return false;
  return true;
}

bool ParseChannelMask(const char *s, uint32_t *mask) {
  std::vector<int> channels;
  if (!ParseChannels(s, &channels)) return false;
  *mask = 0;
  for (int c : channels) *mask |= 1u << (c - 1);
  return true;
}

std::string Cli_ChannelList(uint32_t mask) {
  std::string list;
  for (uint32_t c = 0; c < 32; c++)
    if (mask & (1u << c)) list += (list.empty() ? "" : ",") + std::to_string(c + 1);
  return list;
}

namespace {
// fetch's options behind <file> <out>: --channels LIST, --end SECONDS.
bool ParseFetchOptions(char **args, int n, uint32_t *mask, uint32_t *end) {
  for (int k = 2; k < n; k += 2) {
    long v = 0;
    if (k + 1 >= n) return false;
    if (std::strcmp(args[k], "--channels") == 0) {
      if (!ParseChannelMask(args[k + 1], mask)) return false;
    } else if (std::strcmp(args[k], "--end") == 0 && ParseInt(args[k + 1], 0, 0xFFFFFFFFL, &v)) {
      *end = (uint32_t)v;
    } else {
      return false;
    }
  }
  return true;
}
// The words after a command, as its row parsed them.
struct CliArgs {
  char **word = nullptr;  // the words after the command
  int count = 0;
  long a = 0, b = 0, c = 0, d = 0;          // numbers in the order of the words
  uint32_t code = 0;                        // ptz: the command's code
  std::vector<int> channels;                // view
  uint32_t fetch_mask = 0xFFFF, fetch_end = 0xFFFFFFFFu;
  int language = -1;                        // log: raw fields
};

// One form of a command: its name, how many words follow it, the check and
// parse of those words, and what runs it: `lib` through the client library
// without a session of our own, else `run` in a logged-in session.
struct CliCommand {
  const char *name;
  int min_words, max_words;
  bool (*parse)(CliArgs *a);
  int (*lib)(const CliOptions &o, const CliArgs &a);
  int (*run)(const CliOptions &o, CliSession *s, const CliArgs &a);
};

bool NoWords(CliArgs *) { return true; }
bool ParseLog(CliArgs *a) {
  char **w = a->word;
  return (a->count == 3 || ParseLanguage(w[3], w[4], &a->language)) &&
         (std::strcmp(w[0], "sys") == 0 || std::strcmp(w[0], "event") == 0) && ParseInt(w[1], 0, 0xFFFFFFFFL, &a->a) &&
         ParseInt(w[2], 0, 0xFFFFFFFFL, &a->b);
}
bool ParseFetch(CliArgs *a) { return ParseFetchOptions(a->word, a->count, &a->fetch_mask, &a->fetch_end); }
bool ParseSeconds(CliArgs *a) { return ParseInt(a->word[0], 1, kMaxSeconds, &a->a); }
bool ParsePlay(CliArgs *a) { return ParseInt(a->word[1], 1, kMaxSeconds, &a->b); }
bool ParseSection(CliArgs *a) { return ParseInt(a->word[0], 0, 8, &a->a); }
bool ParseDecode(CliArgs *a) { return ParseInt(a->word[0], 0, 7, &a->a) && std::strcmp(a->word[1], "--decode") == 0; }
bool ParseSet(CliArgs *a) { return ParseInt(a->word[0], 0, 7, &a->a); }
bool ParseChannelSeconds(CliArgs *a) {
  return ParseInt(a->word[0], 1, NET_CHANNELS, &a->a) && ParseInt(a->word[1], 1, kMaxSeconds, &a->b);
}
bool ParseView(CliArgs *a) { return ParseChannels(a->word[0], &a->channels) && ParseInt(a->word[1], 1, kMaxSeconds, &a->b); }
bool ParsePtz(CliArgs *a) {
  return ParseInt(a->word[0], 1, NET_CHANNELS, &a->a) && PTZ_CommandFromName(a->word[1], &a->code) &&
         (a->count == 2 || ParseInt(a->word[2], 0, UINT32_MAX, &a->b));
}
bool ParseCamera(CliArgs *a) {
  return ParseInt(a->word[0], 1, NET_CHANNELS, &a->a) && ParseInt(a->word[1], 0, PTZ_PROTOCOL_COUNT - 1, &a->b) &&
         ParseInt(a->word[2], 0, 255, &a->c) && ParseInt(a->word[3], 1, 230400, &a->d);
}

constexpr CliCommand kCommands[] = {
    {"info", 0, 0, NoWords, nullptr, [](const CliOptions &, CliSession *s, const CliArgs &) { return Cmd_Info(s); }},
    {"dates", 0, 0, NoWords, nullptr, [](const CliOptions &, CliSession *s, const CliArgs &) { return Cmd_Dates(s); }},
    {"files", 1, 1, NoWords, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) { return Cmd_Files(s, a.word[0]); }},
    {"fetch", 2, INT_MAX, ParseFetch, nullptr,
     [](const CliOptions &o, CliSession *s, const CliArgs &a) {
       return Cmd_Fetch(o, s, a.word[0], a.word[1], a.fetch_mask, a.fetch_end);
     }},
    {"log", 3, 3, ParseLog, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) {
       return Cmd_Log(s, std::strcmp(a.word[0], "sys") == 0, a.a, a.b, a.language);
     }},
    {"log", 5, 5, ParseLog, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) {
       return Cmd_Log(s, std::strcmp(a.word[0], "sys") == 0, a.a, a.b, a.language);
     }},
    {"talk", 1, 1, ParseSeconds, [](const CliOptions &o, const CliArgs &a) { return Lib_Talk(o, a.a); }, nullptr},
    {"talk", 2, 3, ParseSeconds, nullptr,
     [](const CliOptions &o, CliSession *s, const CliArgs &a) {
       return Cmd_Talk(o, s, a.a, a.word[1], a.count == 3 ? a.word[2] : nullptr);
     }},
    {"play", 3, 3, ParsePlay,
     [](const CliOptions &o, const CliArgs &a) { return Lib_PlayFile(o, false, a.word[0], a.b, a.word[2]); }, nullptr},
    {"rplay", 3, 3, ParsePlay,
     [](const CliOptions &o, const CliArgs &a) { return Lib_PlayFile(o, true, a.word[0], a.b, a.word[2]); }, nullptr},
    {"config", 1, 1, ParseSection, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) { return Cmd_Config(s, (int32_t)a.a); }},
    {"config", 2, 2, ParseDecode, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) { return Cmd_ConfigDecode(s, (int32_t)a.a); }},
    {"set", 2, 2, ParseSet, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) { return Cmd_SetSection(s, (int32_t)a.a, a.word[1]); }},
    {"live", 3, 3, ParseChannelSeconds, nullptr,
     [](const CliOptions &o, CliSession *s, const CliArgs &a) { return Cmd_Live(o, s, a.a, a.b, a.word[2]); }},
    {"view", 3, 3, ParseView,
     [](const CliOptions &o, const CliArgs &a) { return Lib_View(o, a.channels, a.b, a.word[2]); }, nullptr},
    {"record", 3, 3, ParseChannelSeconds,
     [](const CliOptions &o, const CliArgs &a) { return Lib_Record(o, (int)a.a, a.b, a.word[2]); }, nullptr},
    {"ptz", 2, 3, ParsePtz, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) { return Cmd_Ptz(s, a.a, a.code, (uint32_t)a.b); }},
    {"camera", 4, 4, ParseCamera, nullptr,
     [](const CliOptions &, CliSession *s, const CliArgs &a) { return Cmd_Camera(s, a.a, a.b, a.c, a.d); }},
};

// The first form of the command whose word count fits and whose words
// parse; none when no form takes them (a usage error).
const CliCommand *Cli_FindCommand(const std::string &name, CliArgs *args) {
  for (const CliCommand &c : kCommands) {
    if (name != c.name || args->count < c.min_words || args->count > c.max_words) continue;
    CliArgs parsed;
    parsed.word = args->word;
    parsed.count = args->count;
    if (!c.parse(&parsed)) continue;
    *args = std::move(parsed);
    return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  CliOptions o;
  bool sdk = false;  // the command goes through the client library
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++) {
    const char *opt = argv[i];
    if (std::strcmp(opt, "--second") == 0) {
      o.stream_type = NET_STREAM_SECOND;
      continue;
    }
    if (std::strcmp(opt, "--sdk") == 0) {
      sdk = true;
      continue;
    }
    if (i + 1 >= argc) {
      return Usage();
    }
    char *val = argv[++i];
    long v = 0;
    if (std::strcmp(opt, "--host") == 0) {
      o.host = val;
    } else if (std::strcmp(opt, "--port") == 0 && ParseInt(val, (int)PORT_BLOCK_COMMAND + 1, 65535, &v)) {
      o.port = (int)v;
    } else if (std::strcmp(opt, "--view-port") == 0 && ParseInt(val, 1, 65535, &v)) {
      o.view_port = (int)v;
    } else if (std::strcmp(opt, "--backup-port") == 0 && ParseInt(val, 1, 65535, &v)) {
      o.backup_port = (int)v;
    } else if (std::strcmp(opt, "--talk-port") == 0 && ParseInt(val, 1, 65535, &v)) {
      o.talk_port = (int)v;
    } else if (std::strcmp(opt, "--user") == 0) {
      o.user = val;
    } else if (std::strcmp(opt, "--password") == 0) {
      o.password = val;
      std::memset(val, 'x', std::strlen(val));  // shorten its life in the process list
    } else {
      return Usage();
    }
  }
  if (o.password.empty()) {
    const char *env = std::getenv("VIGIL_PASSWORD");
    if (env) o.password = env;
  }
  // A record file of this computer plays without a recorder.
  const bool local_play = i < argc && std::strcmp(argv[i], "play") == 0;
  if ((!local_play && (o.host.empty() || o.port == 0 || o.user.empty())) || i >= argc) {
    return Usage();
  }
  const std::string cmd = argv[i++];
  const int rest = argc - i;
  if (sdk || cmd == "download") {
    const int r = Lib_Command(o, cmd, argv + i, rest);
    return r >= 0 ? r : Usage();
  }
  CliArgs args;
  args.word = argv + i;
  args.count = argc - i;
  const CliCommand *command = Cli_FindCommand(cmd, &args);
  if (!command) return Usage();
  if (command->lib) return command->lib(o, args);
  CliSession s;
  int r = Cli_Login(o, &s);
  if (r == 0) {
    r = command->run(o, &s, args);
    NET_WORD_MSG bye{};  // ends the session on the recorder at once
    bye.Value = s.access_code;
    (void)Cli_Send(s.fd, &bye, NetMsg_Encode(&bye, NET_DIR_TO_RECORDER, CLIENT_TCP_CLOSE, s.slot));
  }
  if (s.fd >= 0) ::close(s.fd);
  return r;
}
