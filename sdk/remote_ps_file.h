// CRemotePSFile: the remote player's view of a record file that stays on
// the recorder. Over the login's command connection it opens the file,
// receives its header and its whole index (in blocks, last entries first),
// asks for one frame at a time and keeps the frame that arrived, maps the
// recorder's play position to an index entry and steps through the key-
// frame entries of the selected channels. Entered by the connection's
// receive thread (the DvrPlaySink calls), the remote player's play thread
// (requests, stepping) and the caller's thread (open, seek). Never sizes
// anything by the recorder's TotalIndex before capping it, never takes an
// index block or a frame that does not fit its message and its buffer.
// The recorder answers the frame requests of a connection one by one in
// the order sent (a frame or PES_END; a few refusals go unanswered), so
// the n-th answer is the answer to the n-th request: each request is
// numbered, and an answer to a request that a later one replaced (a seek,
// a stop, a closed file) is passed over, never taken for the later one's.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/record_file.h"
#include "sdk/dvr_socket.h"
#include "sdk/ps_file.h"

constexpr uint32_t REMOTE_PACKET_BUFFER = 524288;     // PacketBuf: PesHeader and payload
constexpr uint32_t REMOTE_INDEX_MAX = 4000000;        // entries of an index the client takes
constexpr uint32_t REMOTE_SEEK_FRAMES = 3;            // frames after a seek that restart the clock

// Entry kinds (bits 4-5 of an entry's flags): 0 video key frame, 1 video, 2-3 audio.
enum REMOTE_ENTRY_KIND : uint32_t { REMOTE_ENTRY_KEY = 0, REMOTE_ENTRY_VIDEO = 1 };

class CRemotePSFile : public DvrPlaySink {
 public:
  explicit CRemotePSFile(DVRSocket *connection);
  ~CRemotePSFile() override;
  CRemotePSFile(const CRemotePSFile &) = delete;
  CRemotePSFile &operator=(const CRemotePSFile &) = delete;

  // Asks the recorder to open the file and waits for its header. 1 / 0.
  [[nodiscard]] int OpenRemote(const char *name);
  // Takes a header as received: RecordChannel recomputed, TotalIndex
  // checked and capped, the index sized. 1 / 0 (the header is refused).
  [[nodiscard]] int TakeHeader(const FileHeader &h);
  // Asks for the index and waits while blocks arrive. 1 when complete.
  [[nodiscard]] int LoadIndex();
  // Forgets the index, the frame held and any frame not yet taken (the
  // player's close).
  void Release();

  // DvrPlaySink: replies from the receive thread.
  int OnIndexBlock(const uint8_t *payload, uint32_t len) override;
  void OnPacket(const uint8_t *payload, uint32_t len) override;
  void OnPosition(const uint8_t *payload, uint32_t len) override;
  void OnPesEnd() override;

  // One SEND_PES_PACKET for the current entry when the last frame arrived;
  // the request's number, 0 when none went out. Every answer to an earlier
  // request is passed over from then on.
  uint64_t RequestPacket();
  // Sends a position request (the recorder answers PLAY_POSITION). Its
  // answer also tells that every frame request sent before it has been
  // served: one the recorder left unanswered is counted as answered then.
  void AskPosition();
  // A play status change to the recorder (PLAY_STATUS_CHANGE). After
  // PLAY_STATUS_FILTERED it answers a frame request with the next frame of
  // the selected channels from its position; after a position request or
  // a rewind, with the frame at the request's offset.
  int SendStatus(int32_t status, int32_t value);
  // Asks the recorder which frame requests it has served (AskPosition)
  // without changing how it answers the next ones: a recorder that streamed
  // the selected channels goes on doing so. A request answered late still
  // has its answer taken: the recorder serves the requests in order.
  void AskWhatWasServed();
  // The latest request when it was answered (or counted so) and no frame of
  // it waits to be taken; 0 while its answer may still come or its frame
  // waits.
  uint64_t AnsweredWithoutFrame();
  void RewindToKey();
  // Forward / back to the next key-frame entry of the selected channels and
  // (request) ask for its frame. 0 at the end / the start.
  [[nodiscard]] int NextEntry(bool request = true);
  [[nodiscard]] int PrevEntry(bool request = true);
  // The first entry at or after t among all but the last; when that is
  // none (t after the last but one entry's time), PLAY_SEEK_BACK_ENTRIES
  // entries before the last one (entry 0 in a shorter file). From there the
  // first key frame of the selected channels, or, with none up to the end,
  // the last one before it. Asks for that entry's frame.
  void SeekTime(uint32_t t);
  void SetServerMask(int32_t mask);
  int AtEnd() const;
  // The current entry's (Sequential 0) or the received frame's (1) channel,
  // kind (2 video, 3 audio) and key-frame flag.
  uint32_t EntryChannel() const;
  uint32_t EntryKind() const;
  int EntryIsKey() const;
  // The entry whose frame lies at or before the recorder position p.
  uint32_t EntryForPosition(uint64_t p) const;

  uint32_t TotalIndex() const { return total_; }
  const FileHeader &Header() const { return Header_; }
  uint64_t Arrivals() const { return arrivals_.load(); }
  // A frame arrived for the latest request that the play thread has not
  // taken yet. Answers are counted and frames kept under Lock: a caller
  // holding Lock that finds none waiting sends its request before the
  // answer to the latest one could come in unseen.
  bool ArrivalWaiting() const;
  // Takes the frame waiting: its head into *head, its payload (head->len
  // bytes, at most cap) into out and the number of the request it answers
  // into *number. False when none waits (a frame of a request replaced
  // since is dropped). head->len is 0 for an answer without a frame.
  bool TakeFrame(uint8_t *out, uint32_t cap, CPESPacketHead *head, uint64_t *number);
  // The number of the latest request: answers to earlier ones are passed over.
  uint64_t Wanted() const { return wanted_.load(); }
  // True while no request after the one numbered `number` was sent.
  bool Latest(uint64_t number) const { return number >= wanted_.load(); }
  // True once the request numbered `number` was answered (or counted so).
  bool Answered(uint64_t number) const { return answered_.load() >= number; }
  int IndexComplete() const { return index_complete_.load(); }

  std::mutex PacketMutex;                   // Head, PacketBuf and the arrival count change under it
  FileHeader Header_{};                     // as received; RecordChannel recomputed
  std::vector<IndexItem> Items;             // TotalIndex entries (capped)
  mutable std::recursive_mutex Lock;        // Current, requests, stepping
  CPESPacketHead Head;                      // the frame in PacketBuf (Data: its payload)
  std::atomic<uint32_t> Current{0};
  std::atomic<int32_t> ServerMask{-1};      // video mask last sent
  DVRSocket *Connection;
  std::unique_ptr<uint8_t[]> PacketBuf;
  std::atomic<int> Ready{1};                // a new request may go out
  std::atomic<int> Sequential{0};           // 1: channel and kind from the frame
  std::atomic<int> SeekInProgress{0};
  std::atomic<int> AfterSeek{0};
  std::atomic<int> PositionKnown{0};
  std::atomic<int> EndOfData{0};
  std::atomic<int> Filtered{0};             // PLAY_STATUS_FILTERED was the last play mode sent

 private:
  std::atomic<uint32_t> total_{0};
  std::vector<uint8_t> filled_;             // per entry: a block filled it
  std::atomic<uint32_t> filled_count_{0};
  std::atomic<int> index_complete_{0};
  std::atomic<int> index_bad_{0};
  std::atomic<int64_t> last_block_ms_{0};
  std::atomic<uint64_t> arrivals_{0};       // frames received for the latest request
  std::atomic<uint64_t> taken_{0};          // arrivals_ when the play thread last took a frame
  std::atomic<uint32_t> seek_frames_{0};    // frames since the seek (receive thread; a seek restarts it)
  // Frame requests are numbered from 1 for the life of the connection.
  std::atomic<uint64_t> sent_{0};           // requests sent (under Lock)
  std::atomic<uint64_t> wanted_{1};         // number of the latest request (under Lock)
  std::atomic<uint64_t> answered_{0};       // requests answered or known unanswered (receive thread)
  std::atomic<uint64_t> held_number_{0};    // the request the frame in PacketBuf answers (under PacketMutex)
  uint64_t asks_ = 0;                       // position requests sent (under Lock)
  uint64_t ask_sent_ = 0;                   // sent_ when the last of them went out (under Lock)
  uint64_t positions_ = 0;                  // position answers received (under Lock)

  // Under PacketMutex: no frame held, none waiting, no seek or end pending;
  // answers to the requests sent so far are passed over.
  void ForgetFrame();
  // The number of the next answer to a frame request (receive thread).
  uint64_t CountAnswer();
  // A key-frame entry of a selected channel.
  bool IsSelectedKey(uint32_t i) const;
};
