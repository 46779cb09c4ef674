// Live view server of vigilnet: the view port's listener, a short thread
// per viewer connection for its access step, and one sender per ring that
// hands every granted viewer the frames of its chosen channels from vigil's
// record ring (main streams) or network ring (second streams). Entered by
// the supervisor (start, stop), the listener, the access threads and the two
// senders. Never takes a lock the ring's writer needs, never lets one viewer
// hold up another or the writer, and never sends a frame the writer may
// have overwritten.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/net_msg_codec.h"
#include "common/shm_ring.h"

constexpr int NETVIEW_SLOTS = 5;                  // session slots a connection may name
constexpr uint32_t NETVIEW_MAX_VIDEO = 16;        // video channels of a mask
constexpr uint32_t NETVIEW_LAG_LIMIT = 0x200000;  // bytes behind the writer before a jump
// Longest sleep of a caught-up sender: the writer wakes it at every item of
// its viewers' channels; the limit bounds how late the stop and session
// flags and the viewers' messages are seen while those channels send nothing.
constexpr int NETVIEW_WRITER_WAIT_MS = 50;
constexpr int NETVIEW_IDLE_WAIT_MS = 500;         // a sender without viewers
// Shortest interval between two passes of a sender: the frames that came
// meanwhile go out together, viewer by viewer, so a viewer is woken once a
// pass; it bounds the delay a pass adds.
constexpr int NETVIEW_PASS_MS = 6;
// A viewer's full socket keeps the frame it did not take whole; the buffer
// of a larger frame is given back once the frame is out.
constexpr size_t NETVIEW_PENDING_KEEP = 256 * 1024;
constexpr int NETVIEW_COMMANDS_PER_PASS = 16;    // viewer messages taken per sender pass
constexpr int NETVIEW_LISTEN_WAIT_MS = 500;       // one accept wait; stop seen within it
constexpr int NETVIEW_SNDBUF = 32 * 1024;         // send buffer of a view socket
constexpr int NETVIEW_DRAIN_MS = 3000;            // a stopping server waits this long for its viewers
// Connections served at once: every slot viewing every channel on its own
// connection. Further connections are closed at accept, so a peer that
// never logs in cannot exhaust threads and memory.
constexpr int NETVIEW_MAX_CONNECTIONS = NETVIEW_SLOTS * (int)NETVIEW_MAX_VIDEO;

// What the session table provides (the command server owns the sessions).
struct NetViewOps {
  // 1 when slot (0-4) holds a session with this access code whose login came
  // from peer_ip (IPv4, network order); 0 otherwise.
  int (*verify)(int slot, uint32_t access_code, uint32_t peer_ip);
  // Video channels the slot's user may watch live (bit c = channel c).
  uint32_t (*live_mask)(int slot);
  // The slot's in-use flag, polled while streaming (0: session ended).
  const std::atomic<uint8_t> *(*in_use)(int slot);
};

struct NetViewConfig {
  const char *host = nullptr;      // listen address; nullptr or "": loopback
  uint16_t port = 0;               // ViewPort; 0: any free port
  uint32_t video_channels = 16;    // DevInfo video inputs
  uint32_t audio_inputs = 4;       // DevInfo audio inputs
  NetViewOps ops{};
};

// Counters of the module (all connections), for tests and the load tool.
struct NetViewStats {
  uint64_t accepted;     // connections accepted
  uint64_t refused;      // MEDIA_ACCESS refused (or connection limit)
  uint64_t streams;      // streams started after MEDIA_ACCESS_ACCEPT
  uint64_t frames;       // frames sent
  uint64_t bytes;        // frame bytes sent
  uint64_t resyncs;      // damaged or overtaken ring data skipped
  uint64_t lag_jumps;    // viewers that fell more than the lag limit behind
  uint64_t overwritten;  // items overwritten while being copied, not sent
  int connections;       // connections open now (access step or streaming)
  int behind;            // streams whose socket filled, now reading behind their sender
  int senders;           // ring senders running now
};

// A server outside the daemon's supervisor (tests, tools): attaches the
// record and network rings of the data root (existing ones only), opens the
// view port listener and starts pthread_netview_tcp.
// 1 ok; 0 when a ring or its semaphore is missing or the port cannot be
// opened (message printed; nothing started).
[[nodiscard]] int NetView_Start(const NetViewConfig &cfg);
// Sets the stop flag and waits up to wait_ms for the listener and every
// connection thread to end; then detaches the rings. 1 when all ended.
int NetView_Stop(int wait_ms);
// Port the listener is bound to, 0 while not listening.
uint16_t NetView_Port();
// 1 while the listener listens.
int NetView_Running();
NetViewStats NetView_GetStats();

// Thread bodies (the thread of each lives here).
// The netview module thread of the supervisor (module contract of
// netd/net_module.h): attaches the rings, listens on the module's port and
// serves viewers of the daemon's sessions until the module's stop flag is
// set; device counts come from the daemon's cached DevInfo.
void *pthread_netview(void *);
// Listener of a server started by NetView_Start.
void *pthread_netview_tcp(void *);
// Sender of one ring (arg: 0 record ring, 1 network ring): serves every
// granted stream of that ring until the stop flag is set.
void *pthread_netview_send(void *);

// ---- Per-stream logic, exposed for tests and the fuzz target ----

// Selection and position state of one stream.
struct NetViewStream {
  int slot = 0;                               // session slot
  uint32_t video_mask = 0;                    // bit c = video channel c; set by VIDEO_CHANGE
  int32_t audio_value = 0;                    // audio channel + 1, 0 none; set by AUDIO_CHANGE
  uint8_t need_iframe[NETVIEW_MAX_VIDEO] = {};  // 1: wait for the channel's next I-frame
  uint8_t p_count[NETVIEW_MAX_VIDEO] = {};      // P-frames since the I-frame (mod 256, as sent)
  uint32_t video_channels = NETVIEW_MAX_VIDEO;  // device video inputs
};

void NetViewStream_Init(NetViewStream *s, int slot, uint32_t video_channels);
// What a viewer message does to the stream.
enum NETVIEW_CMD : int {
  NETVIEW_CMD_END = 0,      // CLIENT_TCP_CLOSE: the stream ends
  NETVIEW_CMD_GO_ON = 1,    // handled or ignored; the stream goes on
};
// Applies one message the decoder accepted; live_mask is the user's live
// right (the video mask is ANDed with it).
int NetView_ApplyCommand(NetViewStream *s, const NetMsg &msg, uint32_t live_mask);
// Checks a whole MEDIA_ACCESS request (len bytes). 1 well-formed with slot,
// access code and stream type filled; 0 refused (reason in *why).
int NetView_ParseAccess(const uint8_t *msg, uint32_t len, int *slot, uint32_t *access_code,
                        int32_t *stream_type, const char **why);
// The mask of a device's video channels (bit c = channel c).
uint32_t NetView_DeviceChannels(uint32_t video_channels);
// Whether an item goes to the viewer; updates the channel's I-frame wait
// and P-frame count (the caller sends exactly the items it is told to).
enum NETVIEW_PICK : int {
  NETVIEW_SKIP = 0,
  NETVIEW_SEND = 1,
};
int NetView_PickItem(NetViewStream *s, const PesHeader &h);
// Every channel waits for its next I-frame (after a jump or lost data).
void NetViewStream_RestartAll(NetViewStream *s);
