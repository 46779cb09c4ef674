// The remote file (interface in sdk/remote_ps_file.h): open, header and
// index over the command connection, the reply handlers of the receive
// thread and the requests and stepping of the play thread. The
// connection's locks are only ever taken inside Lock, never around it.
#include "sdk/remote_ps_file.h"

#include <cstring>

#include "common/net_msg_body.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "sdk/play_pacing.h"

namespace {

constexpr int kPollMs = 1;
constexpr uint32_t kIndexHead = 8;     // u32 first, u32 last
constexpr uint32_t kPacketLength = 4;  // u32 length before the frame

uint32_t KindOf(const IndexItem &e) { return (e.flags & INDEX_FLAG_FRAME) >> INDEX_FLAG_FRAME_SHIFT; }
uint32_t ChannelOf(const IndexItem &e) { return e.flags & INDEX_FLAG_CHANNEL; }
uint32_t Word(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

CRemotePSFile::CRemotePSFile(DVRSocket *connection)
    : Connection(connection), PacketBuf(new uint8_t[REMOTE_PACKET_BUFFER]) {
  ForgetFrame();
}

CRemotePSFile::~CRemotePSFile() = default;

int CRemotePSFile::OpenRemote(const char *name) {
  if (!name || !*name) return 0;
  char path[NET_PATH_SIZE] = {};
  std::memcpy(path, name, std::min(std::strlen(name), sizeof path - 1));
  const int wait = Connection->WaitCount();
  DVRSocket::ReplyWait opened;
  opened.code1 = DVR_REPLY_PLAY_FILE_OPENED;
  opened.code2 = DVR_REPLY_FILE_OPEN_FAILED;
  const int32_t r = Connection->Transact(PLAY_FILE_NAME, path, sizeof path, opened, wait, nullptr, 0);
  if (r != DVR_REPLY_PLAY_FILE_OPENED) {
    V_FAIL("%s: the recorder did not open the file\n", path);
    return 0;
  }
  DVRSocket::ReplyWait info;
  info.code1 = DVR_REPLY_PLAY_FILE_INFO;
  FileHeader h{};
  uint32_t got = 0;
  if (Connection->Transact(WANT_PLAY_FILE_INFO, nullptr, 0, info, wait, &h, sizeof h, &got) !=
          DVR_REPLY_PLAY_FILE_INFO ||
      got < sizeof h) {
    V_FAIL("%s: no file header from the recorder\n", path);
    return 0;
  }
  return TakeHeader(h);
}

int CRemotePSFile::TakeHeader(const FileHeader &received) {
  FileHeader h = received;
  h.RecordChannel = PSFile_RecordedChannels(h);
  // TotalIndex is the recorder's word: capped by what the file's indexed
  // bytes can hold and by the client's own limit before it sizes anything.
  const uint64_t indexed = h.EffectiveOffset > RECORD_HEADER_SIZE ? h.EffectiveOffset - RECORD_HEADER_SIZE : 0;
  if (h.TotalIndex == 0 || h.TotalIndex > REMOTE_INDEX_MAX ||
      (uint64_t)h.TotalIndex * sizeof(IndexItem) > indexed) {
    V_FAIL("TotalIndex %u refused\n", h.TotalIndex);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lk(Lock);
  ForgetFrame();
  Header_ = h;
  index_complete_.store(0);
  index_bad_.store(0);
  Items.assign(h.TotalIndex, IndexItem{});
  filled_.assign(h.TotalIndex, 0);
  filled_count_.store(0);
  total_.store(h.TotalIndex);
  Current.store(0);
  return 1;
}

int CRemotePSFile::LoadIndex() {
  index_complete_.store(0);
  index_bad_.store(0);
  last_block_ms_.store(Clock_MonoMs());
  Connection->ResetLastReply();
  if (!Connection->SendFileIndexRequest()) return 0;
  // Waits while blocks keep arriving: a silence of WaitCount ends it.
  const int64_t quiet = Connection->WaitCount();
  while (!index_complete_.load() && !index_bad_.load() && !Connection->ConnectionLost()) {
    if (Clock_MonoMs() - last_block_ms_.load() > quiet) break;
    Clock_SleepMs(kPollMs);
  }
  if (!index_complete_.load()) V_FAIL("the recorder's index did not arrive whole\n");
  return index_complete_.load();
}

void CRemotePSFile::Release() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  Items.clear();
  filled_.clear();
  total_.store(0);
  Current.store(0);
  index_complete_.store(0);
  ForgetFrame();
  Ready.store(1);
}

void CRemotePSFile::ForgetFrame() {
  std::lock_guard<std::mutex> pk(PacketMutex);
  // No frame is held, and none counts as waiting: a frame that arrived just
  // before the close belongs to the file that went and is never handled.
  Head = CPESPacketHead{};
  Head.len = 0;
  Head.Data = PacketBuf.get();
  taken_.store(arrivals_.load());
  wanted_.store(sent_.load() + 1);
  Sequential.store(0);
  SeekInProgress.store(0);
  AfterSeek.store(0);
  PositionKnown.store(0);
  EndOfData.store(0);
  seek_frames_.store(0);
}

int CRemotePSFile::OnIndexBlock(const uint8_t *payload, uint32_t len) {
  if (len < kIndexHead) return 0;
  const uint32_t first = Word(payload), last = Word(payload + 4);
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t total = total_.load();
  // 1 <= first <= last <= TotalIndex, and the entries within the message.
  if (first < 1 || first > last || last > total ||
      (uint64_t)(last - first + 1) * sizeof(IndexItem) > len - kIndexHead) {
    V_FAIL("index block %u-%u of %u entries refused\n", first, last, total);
    index_bad_.store(1);
    return 0;
  }
  std::memcpy(&Items[first - 1], payload + kIndexHead, (size_t)(last - first + 1) * sizeof(IndexItem));
  for (uint32_t i = first - 1; i < last; i++) {
    if (!filled_[i]) filled_count_.fetch_add(1);
    filled_[i] = 1;
  }
  last_block_ms_.store(Clock_MonoMs());
  if (first != 1) return 0;
  // The first entries come last: the index is whole only if every entry came.
  if (filled_count_.load() != total) {
    V_FAIL("index of %u entries: %u arrived\n", total, filled_count_.load());
    index_bad_.store(1);
    return 0;
  }
  Current.store(0);
  index_complete_.store(1);
  return 1;
}

uint64_t CRemotePSFile::CountAnswer() {
  // An answer beyond the requests sent was asked for by nobody here.
  const uint64_t n = answered_.load() + 1;
  if (n > sent_.load()) return 0;
  answered_.store(n);
  return n;
}

void CRemotePSFile::OnPacket(const uint8_t *payload, uint32_t len) {
  // Counted and kept under Lock: the play thread never asks for the next
  // frame between this answer's count and its frame (ArrivalWaiting).
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint64_t number = CountAnswer();
  std::lock_guard<std::mutex> pk(PacketMutex);
  // The answer to a request replaced since (a seek, a stop, a file closed
  // while it travelled) is no frame of the place or the file asked for now.
  if (number == 0 || !Latest(number) || total_.load() == 0) return;
  Head.len = 0;
  if (len >= kPacketLength) {
    const uint32_t n = Word(payload);
    // A frame that does not fit the message or PacketBuf is not taken; the
    // request is answered all the same, so play goes on.
    if (n >= PES_HEADER_SIZE && n <= len - kPacketLength && n <= REMOTE_PACKET_BUFFER) {
      std::memcpy(PacketBuf.get(), payload + kPacketLength, n);
      PesHeader h;
      std::memcpy(&h, PacketBuf.get(), sizeof h);
      Head.Decode(h);
      Head.len = n - PES_HEADER_SIZE;
      Head.Data = PacketBuf.get() + PES_HEADER_SIZE;
    }
  }
  if (SeekInProgress.load()) {
    AfterSeek.store(1);
    if (seek_frames_.fetch_add(1) + 1 >= REMOTE_SEEK_FRAMES) {
      SeekInProgress.store(0);
      seek_frames_.store(0);
    }
  }
  held_number_.store(number);
  arrivals_.fetch_add(1);
  Ready.store(1);
}

bool CRemotePSFile::ArrivalWaiting() const {
  return arrivals_.load() != taken_.load() && Latest(held_number_.load());
}

bool CRemotePSFile::TakeFrame(uint8_t *out, uint32_t cap, CPESPacketHead *head, uint64_t *number) {
  std::lock_guard<std::mutex> pk(PacketMutex);
  const uint64_t arrived = arrivals_.load();
  if (taken_.exchange(arrived) == arrived || !Latest(held_number_.load())) return false;
  *head = Head;
  *number = held_number_.load();
  if (!head->Data || head->len > cap) head->len = 0;  // no frame held
  if (head->len) std::memcpy(out, head->Data, head->len);
  return true;
}

void CRemotePSFile::OnPosition(const uint8_t *payload, uint32_t len) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (len >= 8 && !SeekInProgress.load()) {
    const uint64_t p = (uint64_t)Word(payload) << 32 | Word(payload + 4);
    Current.store(EntryForPosition(p));
  }
  // Every frame request sent before the last position request has been
  // served by now: its answer, if it had one, came before this one.
  if (positions_ < asks_ && ++positions_ == asks_ && answered_.load() < ask_sent_) {
    answered_.store(ask_sent_);
    if (Answered(wanted_.load())) Ready.store(1);
  }
  PositionKnown.store(1);
}

void CRemotePSFile::OnPesEnd() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint64_t number = CountAnswer();
  if (number == 0 || !Latest(number)) return;  // the end reached by a request replaced since
  EndOfData.store(1);
  Ready.store(1);  // the request was answered: there is no frame
}

uint32_t CRemotePSFile::EntryForPosition(uint64_t p) const {
  const uint32_t n = total_.load();
  if (!Sequential.load() || n == 0) return Current.load();
  const uint32_t last = n - 1;
  if (p <= IndexItem_Offset(Items[0])) return 0;
  if (p >= IndexItem_Offset(Items[last])) return last;
  uint32_t lo = 0, hi = last;
  while (hi > lo + 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint64_t off = IndexItem_Offset(Items[mid]);
    if (off == p) return mid;
    if (off < p) lo = mid;
    else hi = mid;
  }
  return lo;
}

uint64_t CRemotePSFile::RequestPacket() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t n = total_.load();
  if (!Ready.load() || n == 0) return 0;
  Ready.store(0);
  const uint64_t off = IndexItem_Offset(Items[Current.load() < n ? Current.load() : n - 1]);
  Connection->ResetLastReply();
  EndOfData.store(0);
  // Numbered before it goes out: its answer may come before the send returns.
  const uint64_t number = sent_.fetch_add(1) + 1;
  const uint64_t before = wanted_.exchange(number);
  if (!Connection->SendPesPacketRequest((uint32_t)(off >> 32), (uint32_t)off)) {
    sent_.store(number - 1);
    wanted_.store(before);
    Ready.store(1);
    return 0;
  }
  return number;
}

void CRemotePSFile::AskPosition() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  PositionKnown.store(0);
  if (!SendStatus(PLAY_STATUS_POSITION, 0)) return;
  asks_++;
  ask_sent_ = sent_.load();
}

int CRemotePSFile::SendStatus(int32_t status, int32_t value) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  Connection->ResetLastReply();
  const int sent = Connection->SendPlayStatusChange(status, value);
  if (status == PLAY_STATUS_FILTERED) Filtered.store(1);
  if (status == PLAY_STATUS_POSITION || status == PLAY_STATUS_REWIND) Filtered.store(0);
  return sent;
}

void CRemotePSFile::AskWhatWasServed() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const bool filtered = Filtered.load() != 0;
  AskPosition();
  if (filtered) (void)SendStatus(PLAY_STATUS_FILTERED, 0);
}

uint64_t CRemotePSFile::AnsweredWithoutFrame() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint64_t latest = wanted_.load();
  return Answered(latest) && !ArrivalWaiting() ? latest : 0;
}

int CRemotePSFile::AtEnd() const {
  const uint32_t n = total_.load();
  return EndOfData.load() || n == 0 || Current.load() >= n - 1 ? 1 : 0;
}

namespace {
bool Selected(int32_t mask, uint32_t channel) { return channel < 16 && ((uint32_t)mask >> channel & 1u); }
}  // namespace

void CRemotePSFile::RewindToKey() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t n = total_.load();
  if (n == 0) return;
  uint32_t i = 0;
  while (i < n - 1 && !IsSelectedKey(i)) i++;
  Current.store(i);
  RequestPacket();
}

int CRemotePSFile::NextEntry(bool request) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  while (!AtEnd()) {
    const uint32_t i = Current.fetch_add(1) + 1;
    if (IsSelectedKey(i)) {
      if (request) RequestPacket();
      return 1;
    }
  }
  return 0;
}

int CRemotePSFile::PrevEntry(bool request) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  while (total_.load() && Current.load() > 0) {
    const uint32_t i = Current.fetch_sub(1) - 1;
    if (IsSelectedKey(i)) {
      if (request) RequestPacket();
      return 1;
    }
  }
  return 0;
}

bool CRemotePSFile::IsSelectedKey(uint32_t i) const {
  return Selected(ServerMask.load(), ChannelOf(Items[i])) && KindOf(Items[i]) == REMOTE_ENTRY_KEY;
}

void CRemotePSFile::SeekTime(uint32_t t) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t n = total_.load();
  SeekInProgress.store(1);
  seek_frames_.store(0);
  uint32_t i = 0;
  if (n >= 2) {
    i = n - 1;
    for (uint32_t k = 0; k + 1 < n; k++) {
      if (Items[k].time >= t) {
        i = k;
        break;
      }
    }
    // At the last entry nothing would be left to play: the seek plays on
    // from the file's last entries. Only the place decides it, not an end
    // reached before, so a seek back from the end lands on its own place.
    if (i == n - 1) i = i > PLAY_SEEK_BACK_ENTRIES ? i - PLAY_SEEK_BACK_ENTRIES : 0;
    // Forward play from i shows the first key frame after it; with none up
    // to the end, the place's picture is that of the last one before it.
    uint32_t key = i;
    while (key < n && !IsSelectedKey(key)) key++;
    if (key == n) {
      key = i;
      while (key > 0 && !IsSelectedKey(key)) key--;
      i = key;
    }
  }
  Current.store(i);
  RequestPacket();
}

void CRemotePSFile::SetServerMask(int32_t mask) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (mask == ServerMask.load()) return;
  ServerMask.store(mask);
  Connection->ResetLastReply();
  (void)Connection->SendPlayStatusChange(VIDEO_CHANGE, mask);
  Ready.store(1);
}

uint32_t CRemotePSFile::EntryChannel() const {
  if (Sequential.load()) return Head.channel_id;
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t n = total_.load();
  return n ? ChannelOf(Items[Current.load() < n ? Current.load() : n - 1]) : 0;
}

uint32_t CRemotePSFile::EntryKind() const {
  if (Sequential.load()) return Head.FrameKind;
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t n = total_.load();
  if (!n) return 0;
  return KindOf(Items[Current.load() < n ? Current.load() : n - 1]) <= REMOTE_ENTRY_VIDEO ? PES_DATA_VIDEO
                                                                                        : PES_DATA_AUDIO;
}

int CRemotePSFile::EntryIsKey() const {
  if (Sequential.load()) return Head.FrameType == I_PICTURE ? 1 : 0;
  std::lock_guard<std::recursive_mutex> lk(Lock);
  const uint32_t n = total_.load();
  return n && KindOf(Items[Current.load() < n ? Current.load() : n - 1]) == REMOTE_ENTRY_KEY ? 1 : 0;
}
