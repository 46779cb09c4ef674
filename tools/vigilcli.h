// vigilcli's command connection and the helpers its commands share: the
// options, the logged-in session, sending, waiting for a reply of a type.
// The commands live in vigilcli.cpp (device, configuration, live view, the
// client library) and in vigilcli_*.cpp by subject. One thread; nothing
// here trusts a length from the wire.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "common/net_view_info.h"
#include "common/settings_table.h"

constexpr int kConnectMs = 5000;
constexpr int kReplyMs = 10000;          // longest wait for one reply
// Exit status: 0 done, 1 the command failed, 2 a command line vigilcli does
// not take, 3 no connection or login refused.
constexpr int kExitFailed = 1, kExitUsage = CLI_EXIT_USAGE, kExitLogin = 3;

struct CliOptions {
  std::string host;
  int port = 0;
  int view_port = 0;    // 0: command port - 2
  int backup_port = 0;  // 0: command port - 1
  int talk_port = 0;    // 0: RemoteAudioPort of the recorder's Net section
  std::string user;
  std::string password;
  int32_t stream_type = NET_STREAM_MAIN;
};

// The logged-in command connection.
struct CliSession {
  int fd = -1;
  int32_t slot = 0;
  uint32_t access_code = 0;
  NET_VIEW_INFO_MSG info{};
  bool have_info = false;
  bool closed = false;  // the recorder ended the connection (or it broke)
  uint32_t saves_refused = 0;  // NO_RIGHT answers to SETUP_CHANGED: saves the daemon refused
  std::unique_ptr<uint8_t[]> buf{new uint8_t[NET_MSG_MAX_TO_CLIENT]};
  NetMsgDecoder dec;
};

// A decimal number within [lo, hi].
bool ParseInt(const char *s, long lo, long hi, long *out);
// "--lang en|zh" as a LogTextLanguage.
bool ParseLanguage(const char *option, const char *value, int *language);
// Channels "1,2,9" (1-16, no repeats) as a mask of channel_id bits (1 -> bit 0).
bool ParseChannelMask(const char *s, uint32_t *mask);
// A mask of channel_id bits as channels "1,2,9".
std::string Cli_ChannelList(uint32_t mask);
// The wait of one reply (about kReplyMs).
NetWait ReplyWait();
// Next message of the command connection; NET_DECODE_MSG or an error.
int Cli_Recv(CliSession *s, NetMsg *m);
// Sends n bytes (n 0: a message that could not be built). true when all went out.
bool Cli_Send(int fd, const void *p, uint32_t n);
// Builds and sends a request with payload on the command connection.
bool Cli_Request(CliSession *s, int32_t type, const void *payload, uint32_t len);
// Logs in; 0 or an exit status (message printed).
int Cli_Login(const CliOptions &o, CliSession *s);
// Waits for a reply of type want, keeping VIEW_INFO and passing over
// heart-beats and notices. 1 with *m filled, 0 none (message printed). A
// wait of ms (0: kReplyMs); quiet: no message when none came.
int Cli_Await(CliSession *s, int32_t want, NetMsg *m, int ms = 0, bool quiet = false);
// Makes sure s->info holds the device's VIEW_INFO. 1 / 0.
int Cli_EnsureInfo(CliSession *s);

// Commands of vigilcli_records.cpp: record database, logs, download.
int Cmd_Dates(CliSession *s);
int Cmd_Files(CliSession *s, const char *date);
// language: -1 the items' raw fields, else the client's texts in that
// language (LogTextLanguage).
int Cmd_Log(CliSession *s, bool system, long first, long last, int language);
int Cmd_Fetch(const CliOptions &o, CliSession *s, const char *file, const char *out, uint32_t mask,
              uint32_t end_time);
// Command of vigilcli_talk.cpp: talk for seconds, sending a WAV file.
int Cmd_Talk(const CliOptions &o, CliSession *s, long seconds, const char *wav, const char *reply_wav);

// Shared by the commands: a hex dump with the printable characters; a
// "set" file read whole (false, message printed, when it cannot be read);
// its "name = value" lines applied to a section image, or the file taken as
// the raw image (0, or kExitUsage with the message printed).
void Cli_HexDump(const uint8_t *p, uint32_t len);
bool Cli_ReadSetFile(const char *path, std::string *text);
int Cli_ApplySetFile(int32_t setup_id, const std::string &text, const char *path, std::vector<uint8_t> *image);
// The section as the recorder holds what was sent (want, network form):
// each channel right of some channels that it holds as every channel is
// told ("... = 0x... held as 0x...: every channel").
std::vector<uint8_t> Cli_HeldForm(int32_t setup_id, const std::vector<uint8_t> &want);
// What became of a save: the section before it (now), as sent (want) and
// read back (after), network form, what was sent counting in the form the
// recorder holds it (Cli_HeldForm, which tells). Names each field the save
// changed that reads back otherwise ("not taken by the recorder: ..."), with the
// settings table's reasons ("refused: ..." judged with the board the
// recorder told of), and counts the fields taken. 0, or kExitFailed when a
// field was not taken.
int Cli_TellSave(int32_t setup_id, const std::vector<uint8_t> &now, const std::vector<uint8_t> &want,
                 const std::vector<uint8_t> &after, const SettingBoard &board);

// Commands through the client library (vigilcli.cpp, vigilcli_sdk.cpp).
struct LoginHandle;
// Logs in through the library. The login or null (message printed).
LoginHandle *Lib_Login(const CliOptions &o);
// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (or with a T) as six fields.
bool ParseLocalTime(const char *s, int out[6]);
int Lib_Log(const CliOptions &o, bool system, const int from[6], const int to[6], uint32_t max);
int Lib_Files(const CliOptions &o, const int from[6], const int to[6], int kind, uint32_t max);
int Lib_Download(const CliOptions &o, const char *file, const char *out, uint32_t mask, uint32_t start,
                 uint32_t end);
int Lib_Config(const CliOptions &o, int32_t setup_id, bool decode);
int Lib_Set(const CliOptions &o, int32_t setup_id, const char *path);
// A command of the library ("--sdk log|files|config|set", "download") with
// its n arguments: its exit status, or -1 when the words are not one.
int Lib_Command(const CliOptions &o, const std::string &cmd, char **args, int n);
// Plays a record file (remote: a file on the recorder) into 16 windows for
// seconds or until its end, then saves each window that showed pictures as
// dir/chN.png and the channel's snapshot as dir/chN.bmp.
int Lib_PlayFile(const CliOptions &o, bool remote, const char *file, long seconds, const char *dir);
// Talk through the library for seconds (the wave devices' microphone and
// loudspeaker).
int Lib_Talk(const CliOptions &o, long seconds);
