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
constexpr uint32_t REMOTE_SEEK_BACK = 100;            // a seek past the end: entries back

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

  // One SEND_PES_PACKET for the current entry when the last frame arrived.
  void RequestPacket();
  void RewindToKey();
  // Forward / back to the next key-frame entry of the selected channels and
  // (request) ask for its frame. 0 at the end / the start.
  [[nodiscard]] int NextEntry(bool request = true);
  [[nodiscard]] int PrevEntry(bool request = true);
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
  // A frame arrived that the play thread has not taken yet.
  bool ArrivalWaiting() const { return arrivals_.load() != taken_.load(); }
  // Marks the frames arrived so far as taken; true when there was one.
  bool TakeArrival() { return taken_.exchange(arrivals_.load()) != arrivals_.load(); }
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

 private:
  std::atomic<uint32_t> total_{0};
  std::vector<uint8_t> filled_;             // per entry: a block filled it
  std::atomic<uint32_t> filled_count_{0};
  std::atomic<int> index_complete_{0};
  std::atomic<int> index_bad_{0};
  std::atomic<int64_t> last_block_ms_{0};
  std::atomic<uint64_t> arrivals_{0};       // frames received
  std::atomic<uint64_t> taken_{0};          // arrivals_ when the play thread last took a frame
  std::atomic<uint32_t> seek_frames_{0};    // frames since the seek (receive thread; a seek restarts it)

  // Under PacketMutex: no frame held, none waiting, no seek or end pending.
  void ForgetFrame();
};
