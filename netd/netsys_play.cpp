// Remote playback on the command port: a client names a record file, reads
// its header and its index, and pulls frames one request at a time, at
// offsets it chose or, in filtered forward play, the next frame of its
// channels. Entered by the session threads; a session's remote-play state
// (file, position, mode, masks) lives in its slot under the slot mutex, the
// file itself is used by the session thread alone. Opens only files that
// resolve under a usable record disk; never reads past the file's size and
// never holds the slot mutex across a read or a send.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/net_msg_body.h"
#include "common/print_limit.h"
#include "common/record_file.h"
#include "netd/net_file.h"
#include "netd/net_record_walk.h"
#include "netd/net_state.h"
#include "netd/netsys_handlers.h"
#include "netd/sysnet.h"

namespace {
// Lines a session can repeat at will: a minute's few, then a count.
PrintLimit g_print_play{"playback requests refused or failed"};

constexpr uint32_t PES_PACKET_LENGTH_MAX = 0x80018;  // PesHeader + payload of one frame message
constexpr uint32_t PLAY_FRAME_MSG_MAX = NET_MSG_MAX_TO_CLIENT;  // what a client can take

// A copy of the session's remote-play state.
struct PlayState {
  int fd = -1;
  int mode = 0;
  uint64_t pos = 0;
  int video_mask = 0;
  int audio_value = 0;
  char name[NET_PATH_SIZE] = {};
};

PlayState ReadPlay(int slot) {
  PlayState p;
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  const NetUser &u = gp_net_state->users[slot];
  p.fd = u.play.fd;
  p.mode = u.play.play_mode;
  p.pos = u.play.pos;
  p.video_mask = u.video_mask;
  p.audio_value = u.audio_value;
  std::memcpy(p.name, u.play.FileName, sizeof p.name);
  p.name[sizeof p.name - 1] = '\0';
  return p;
}

void SetPosition(int slot, uint64_t pos) {
  std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[slot]);
  gp_net_state->users[slot].play.pos = pos;
}

// A reader over an open record file as it is now (the file may grow).
int ReaderOf(int fd, RecordReader *r) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  r->fd = fd;
  r->file_size = (uint64_t)st.st_size;
  return 1;
}

// The whole file under a shared lock, released when it goes.
struct FileLock {
  int fd;
  bool held;
  explicit FileLock(int f) : fd(f), held(NetFile_ReadLock(f, 0, 0, NET_FILE_LOCK_TRIES) == 1) {}
  ~FileLock() {
    if (held) NetFile_Unlock(fd, 0, 0);
  }
};

// The session's remote-play state with an open file, or 0 (message printed).
int OpenedPlay(int slot, PlayState *p) {
  *p = ReadPlay(slot);
  if (p->fd >= 0) return 1;
  PrintLimit_Printf(&g_print_play, 0, "Can't open this file! (slot %d)\n", slot);
  return 0;
}

enum FrameResult { FRAME_SENT = 1, FRAME_SEND_FAILED = 0, FRAME_NOT_SENT = -1 };

// Sends the frame whose header h was read at pos as one SEND_PES_PACKET.
int SendFrame(NetSysSession &s, RecordReader *r, uint64_t pos, const PesHeader &h) {
  const uint64_t length = (uint64_t)PES_HEADER_SIZE + h.len;
  const uint64_t total = sizeof(NET_PES_PACKET_HEAD) + (uint64_t)h.len + END_CODE_SIZE;
  if (length > PES_PACKET_LENGTH_MAX || total > PLAY_FRAME_MSG_MAX) {
    PrintLimit_Printf(&g_print_play, 0, "too large PESPacketLength =0x%llx\n", (unsigned long long)length);
    return FRAME_NOT_SENT;
  }
  NET_PES_PACKET_HEAD head{};
  head.PESPacketLength = (uint32_t)length;
  head.Pes = h;
  std::memcpy(s.reply, &head, sizeof head);
  if (h.len && !RecordFile_ReadAt(r, pos + PES_HEADER_SIZE, s.reply + sizeof head, h.len)) {
    PrintLimit_Printf(&g_print_play, 0, "NetSys_DoSendPESPacket: %s\n", r->error);
    return FRAME_NOT_SENT;
  }
  return NetSys_SealAndSend(s, SEND_PES_PACKET, (uint32_t)total) ? FRAME_SENT : FRAME_SEND_FAILED;
}

int SendPesEnd(NetSysSession &s) {
  return NetSys_SealAndSend(s, PES_END, NET_MSG_BARE_SIZE);
}

// Filtered forward play: the next frame of the chosen channels from the
// play position, or PES_END at the end of the file.
void FilteredFrame(NetSysSession &s, RecordReader *r, const PlayState &p) {
  NetFrameChoice choice;
  choice.video_mask = (uint32_t)p.video_mask;
  choice.audio_value = p.audio_value;
  uint64_t pos = p.pos;
  while (NetSys_SessionGoesOn(s)) {
    PesHeader h;
    uint64_t at = 0;
    const int k = NetRecord_NextFrame(r, &pos, choice, &h, &at, &gp_net_state->users[s.slot].in_use);
    if (k == NET_WALK_END) {
      if (NetSys_SessionGoesOn(s)) (void)SendPesEnd(s);
      break;
    }
    if (k == NET_WALK_DAMAGED) {
      PrintLimit_Printf(&g_print_play, 0, "NetSys_DoSendPESPacket: %s\n", r->error);
      break;
    }
    // A frame too large for the client is passed over, not offered again.
    if (SendFrame(s, r, at, h) != FRAME_NOT_SENT) break;
  }
  SetPosition(s.slot, pos);
}

// One index chunk into a SEND_FILE_INDEX reply.
struct IndexSend {
  NetSysSession *s;
  RecordReader *r;
  bool failed;
};

int SendIndexChunk(void *ctx, const NetIndexChunk &c) {
  IndexSend &x = *static_cast<IndexSend *>(ctx);
  const uint32_t n = c.last - c.first + 1;
  NET_FILE_INDEX_HEAD head{};
  head.First = c.first;
  head.Last = c.last;
  std::memcpy(x.s->reply, &head, sizeof head);
  if (!RecordFile_ReadAt(x.r, c.offset, x.s->reply + sizeof head, (size_t)n * sizeof(IndexItem)) ||
      !NetSys_SealAndSend(*x.s, SEND_FILE_INDEX,
                          (uint32_t)(sizeof head + (size_t)n * sizeof(IndexItem) + END_CODE_SIZE)) ||
      !NetSys_BetweenChunks(*x.s)) {
    x.failed = true;
    return 0;
  }
  return 1;
}

}  // namespace

void NetSys_ClosePlayFileLocked(int slot) {
  NetUser &u = gp_net_state->users[slot];
  if (u.play.fd >= 0) close(u.play.fd);
  u.play.fd = -1;
  u.play.FileName[0] = '\0';
  u.play.pos = 0;
}

int NetSys_DoPlayFileName(NetSysSession &s, const NetMsg &m) {
  if (!NetSys_HasRight(s, NET_RIGHT_PLAYBACK, m.type)) return 0;
  NET_FILE_NAME_MSG req;
  (void)NetMsg_Get(m, &req);
  const std::string path = NetFile_PathFromWire(req.Path);
  std::string why;
  const int fd = NetFile_OpenRecord(path, &why);
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    NetUser &u = gp_net_state->users[s.slot];
    NetSys_ClosePlayFileLocked(s.slot);
    std::snprintf(u.play.FileName, sizeof u.play.FileName, "%s", path.c_str());
    u.play.fd = fd;
  }
  if (fd < 0) {
    PrintLimit_Printf(&g_print_play, 0, "pNetUser->NetAddInfo.PlayAddInfo.FileName=%s\n", path.c_str());
    PrintLimit_Printf(&g_print_play, 0, "Can't open this file! (%s)\n", why.c_str());
  }
  NET_FILE_NAME_MSG reply{};
  std::memcpy(reply.Path, req.Path, sizeof reply.Path);
  std::memcpy(s.reply, &reply, sizeof reply);
  return NetSys_SealAndSend(s, fd >= 0 ? PLAY_FILE_OPENED : FILE_OPEN_FAILED, sizeof reply) && fd >= 0;
}

int NetSys_DoWantPlayFileInfo(NetSysSession &s, const NetMsg &m) {
  if (!NetSys_HasRight(s, NET_RIGHT_PLAYBACK, m.type)) return 0;
  const PlayState p = ReadPlay(s.slot);
  std::string why;
  const int fd = NetFile_OpenRecord(p.name, &why);
  if (fd < 0) {
    PrintLimit_Printf(&g_print_play, 0, "NetSys: NetSys_DoWantPlayFileInfo->open file failed: %s: %s\n", p.name,
                      why.c_str());
    return 0;
  }
  int ok = 0;
  NET_PLAY_FILE_INFO_MSG reply{};
  if (NetFile_ReadLock(fd, 0, RECORD_HEADER_SIZE, NET_FILE_LOCK_TRIES)) {
    RecordReader r;
    ok = ReaderOf(fd, &r) && RecordFile_ReadAt(&r, 0, reply.FileHeader, sizeof reply.FileHeader);
    NetFile_Unlock(fd, 0, RECORD_HEADER_SIZE);
  }
  close(fd);
  if (!ok) return 0;
  std::memcpy(s.reply, &reply, sizeof reply);
  return NetSys_SealAndSend(s, WANT_PLAY_FILE_INFO, sizeof reply);
}

int NetSys_DoSendFileIndex(NetSysSession &s, const NetMsg &m) {
  if (NetSys_GetUserRight(*s.setup, s.user_id, NET_RIGHT_PLAYBACK) == 0)
    PrintLimit_Printf(&g_print_play, 0, "NetSys:NetSys_DoSendFileIndex-> user has no right.\n ");
  PlayState p;
  if (!NetSys_HasRight(s, NET_RIGHT_PLAYBACK, m.type) || !OpenedPlay(s.slot, &p)) return 0;
  FileLock lock(p.fd);
  if (!lock.held) return 0;
  RecordReader r;
  if (!RecordFile_OpenReader(&r, p.fd)) {
    PrintLimit_Printf(&g_print_play, 0, "Bad end magic! will exit! %s: %s\n", p.name, r.error);
    return 0;
  }
  // The index transfer puts the play position on the first frame; a play
  // status asked between its chunks already reports that position.
  SetPosition(s.slot, RECORD_HEADER_SIZE);
  // Newest block first; within a block the newest entries first.
  IndexSend x{&s, &r, false};
  const int ok = NetRecord_WalkIndex(&r, NET_INDEX_MAX_ITEMS, SendIndexChunk, &x);
  if (!ok && !x.failed) PrintLimit_Printf(&g_print_play, 0, "Bad end magic! will exit! %s: %s\n", p.name, r.error);
  return ok;
}

int NetSys_DoSendPESPacket(NetSysSession &s, const NetMsg &m) {
  PlayState p;
  if (!NetSys_HasRight(s, NET_RIGHT_PLAYBACK, m.type) || !OpenedPlay(s.slot, &p)) return 0;
  FileLock lock(p.fd);
  RecordReader r;
  if (!lock.held || !ReaderOf(p.fd, &r)) return 0;
  if (p.mode == PLAY_STATUS_FILTERED) {
    if (p.video_mask == 0) return 0;
    FilteredFrame(s, &r, p);
    return 1;
  }
  const uint64_t pos = (uint64_t)NetMsg_ReadU32(m, offsetof(NET_WORD2_MSG, Word0)) << 32 |
                       NetMsg_ReadU32(m, offsetof(NET_WORD2_MSG, Word1));
  PesHeader h;
  uint64_t next = 0;
  if (pos < RECORD_HEADER_SIZE || RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) != RECORD_ITEM_OK ||
      h.data_type == PES_DATA_INDEX) {
    PrintLimit_Printf(&g_print_play, 0, "not a pes packet!\n");
    return 0;
  }
  if (SendFrame(s, &r, pos, h) != FRAME_SENT) return 0;
  SetPosition(s.slot, next);
  return 1;
}

int Netsys_DoPlayStatusChange(NetSysSession &s, const NetMsg &m) {
  const int32_t status = (int32_t)NetMsg_ReadU32(m, offsetof(NET_WORD2_MSG, Word0));
  const int32_t value = (int32_t)NetMsg_ReadU32(m, offsetof(NET_WORD2_MSG, Word1));
  if (status < PLAY_STATUS_POSITION || status > VIDEO_CHANGE || status == 13) {
    PrintLimit_Printf(&g_print_play, 0, "Netsys:Netsys_DoPlayStatusChange-> wrong Play status \n ");
    return 0;
  }
  // The video channels follow the user's live channels.
  const uint32_t live = NetSys_LiveMaskOf(s.user_id, NetSys_GetUserRight(*s.setup, s.user_id, NET_RIGHT_CHANNEL));
  uint64_t pos = 0;
  {
    std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[s.slot]);
    NetUser &u = gp_net_state->users[s.slot];
    switch (status) {
      case PLAY_STATUS_POSITION:
        u.play.play_mode = PLAY_STATUS_POSITION;
        pos = u.play.fd >= 0 ? u.play.pos : 0;
        break;
      case PLAY_STATUS_REWIND:
        if (u.play.fd >= 0) u.play.pos = RECORD_HEADER_SIZE;
        u.play.play_mode = PLAY_STATUS_POSITION;
        break;
      case PLAY_STATUS_FILTERED:
        u.play.play_mode = PLAY_STATUS_FILTERED;
        break;
      case AUDIO_CHANGE:
        u.audio_value = value;
        break;
      case VIDEO_CHANGE:
        if (live != 0) u.video_mask = (int)((uint32_t)value & live);
        break;
      default:
        break;  // accepted, no effect
    }
  }
  if (status != PLAY_STATUS_POSITION) return 1;
  NET_WORD2_MSG reply{};
  reply.Word0 = (int32_t)(pos >> 32);
  reply.Word1 = (int32_t)(uint32_t)pos;
  std::memcpy(s.reply, &reply, sizeof reply);
  return NetSys_SealAndSend(s, PLAY_POSITION, sizeof reply);
}
