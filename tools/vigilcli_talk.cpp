// vigilcli talk: a two-way conversation with the recorder for a number of
// seconds. The WAV file's audio (8000 Hz, 16-bit, mono or the left channel
// of stereo) goes out as voice frames of 40 ms, in real time, on the talk
// port; what the recorder sends back is decoded into a second WAV file.
// Entered by vigilcli's one thread. Never decodes a frame the voice codec
// did not check.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/net_frame.h"
#include "platform/clock.h"
#include "platform/voice_codec.h"
#include "platform/wav_file.h"
#include "tools/vigilcli.h"

namespace {

// Sends a WAV file to the recorder's talk port and records the answer, with sending and receiving
// sharing one loop. The control session s supplies the access code and slot that open the talk
// connection, and the loop keeps that session alive with heartbeats. Encoder and decoder states
// last for the whole conversation, so frames must pass through them in order. The input is checked
// before anything is asked of the recorder.
constexpr int kFrameMs = 40;             // one voice frame of 320 samples
constexpr int kHeartBeatMs = 30000;

// The talk port: given, or the RemoteAudioPort of the recorder's Net section.
int TalkPort(const CliOptions &o, CliSession *s) {
  // A talk_port of 0 counts as not given; a result of 0 tells Cmd_Talk that no port is known.
  if (o.talk_port) return o.talk_port;
  const int32_t id = SETUP_ID_NET;
  NetMsg m;
  NET_SETUP net{};
  if (!Cli_Request(s, WANT_SYS_CONFIG, &id, 4) || !Cli_Await(s, WANT_SYS_CONFIG, &m) ||
      !NetMsg_Read(m, NET_CONFIG_SECTION_OFFSET, &net, sizeof net))
    return 0;
  // The caller narrows the port to uint16_t, so without this range check 70000 would turn into
  // port 4464.
  return net.RemoteAudioPort > 0 && net.RemoteAudioPort <= 65535 ? (int)net.RemoteAudioPort : 0;
}

// The samples of the WAV file as 8000 Hz mono.
bool ReadVoice(const char *path, std::vector<int16_t> *mono) {
  WavInfo info;
  std::vector<int16_t> all;
  if (!Wav_Read(path, &info, &all)) {
    std::fprintf(stderr, "vigilcli: talk: %s is not a 16-bit PCM WAV file\n", path);
    return false;
  }
  if (info.sample_rate != kVoiceSampleRate || info.channels < 1 || info.channels > 2) {
    std::fprintf(stderr, "vigilcli: talk: %s: %u Hz, %u channels; 8000 Hz mono or stereo is needed\n", path,
                 info.sample_rate, info.channels);
    return false;
  }
  mono->clear();
  // Stereo samples are interleaved, so a step of 2 keeps indexes 0, 2, 4. The channel check above
  // also rules out a step of 0, which would never end.
  for (size_t k = 0; k < all.size(); k += info.channels) mono->push_back(all[k]);
  return true;
}

// One talk packet with the voice frame of samples [at, at + 320) (silence past the end).
void BuildPacket(NET_TALK_PACKET *p, VoiceCodecState *st, const std::vector<int16_t> &pcm, size_t at) {
  int16_t frame[kVoiceFrameSamples] = {};
  for (size_t k = 0; k < kVoiceFrameSamples && at + k < pcm.size(); k++) frame[k] = pcm[at + k];
  std::memset(p, 0, sizeof *p);
  std::memcpy(p->StartCode, NetStartCode, sizeof p->StartCode);
  p->Head.media_type = PES_MEDIA_AUDIO;
  p->Head.data_type = PES_DATA_AUDIO;
  p->Head.frame_type = PES_AUDIO_FRAME_TYPE;
  p->Head.time = (uint32_t)time(nullptr);
  p->Head.len = NET_TALK_AUDIO_SIZE;
  (void)Voice_EncodeFrame(st, frame, kVoiceFrameSamples, p->Audio, sizeof p->Audio);
  std::memcpy(p->Trailer, EndCode, sizeof p->Trailer);
}

}  // namespace

int Cmd_Talk(const CliOptions &o, CliSession *s, long seconds, const char *wav, const char *reply_wav) {
  std::vector<int16_t> pcm;
  if (!ReadVoice(wav, &pcm)) return kExitUsage;
  std::string out = reply_wav ? reply_wav : std::string(wav) + ".reply.wav";
  const int port = TalkPort(o, s);
  if (port == 0) {
    std::fprintf(stderr, "vigilcli: talk: the recorder's talk port is unknown (give --talk-port)\n");
    return kExitFailed;
  }
  int fd = Net_Connect(o.host.c_str(), (uint16_t)port, kConnectMs);
  if (fd < 0) return kExitFailed;
  NET_MEDIA_ACCESS_MSG a{};
  a.AccessCode = s->access_code;
  a.IDCopy = s->slot;
  NET_BARE_MSG answer{};
  NetMsg m;
  const NetWait w = ReplyWait();
  // The tests run in order and stop at the first that fails, so a lost connection or a short
  // answer is reported as a refusal too.
  if (!Cli_Send(fd, &a, NetMsg_Encode(&a, NET_DIR_TO_RECORDER, MEDIA_ACCESS, s->slot)) ||
      Net_RecvExact(fd, &answer, sizeof answer, &w) != (long)sizeof answer ||
      NetMsg_Check(NET_DIR_TO_CLIENT, reinterpret_cast<uint8_t *>(&answer), sizeof answer, &m) != NET_DECODE_MSG ||
      m.type != MEDIA_ACCESS_ACCEPT) {
    std::fprintf(stderr, "vigilcli: talk refused (another conversation may be running)\n");
    ::close(fd);
    return kExitFailed;
  }
  WavFile back;
  // Created only once the recorder has accepted, so a refused talk leaves an earlier reply file as
  // it was.
  if (!Wav_Create(&back, out, kVoiceSampleRate, 1)) {
    std::fprintf(stderr, "vigilcli: talk: %s: %s\n", out.c_str(), std::strerror(errno));
    ::close(fd);
    return kExitFailed;
  }
  // The reader is handed this buffer's address, so the vector must neither be resized nor go away
  // while the loop runs.
  std::vector<uint8_t> payload(PES_MAX_LEN);
  NetFrameReader reader;
  (void)NetFrameReader_Init(&reader, payload.data(), (uint32_t)payload.size());
  VoiceCodecState enc, dec;
  Voice_EncReset(&enc);
  Voice_DecReset(&dec);
  uint64_t sent = 0, received = 0, undecoded = 0;
  bool ended = false, failed = false;
  const int64_t t0 = Clock_MonoMs(), stop = t0 + seconds * 1000;
  int64_t next_send = t0, beat = t0 + kHeartBeatMs;
  uint8_t chunk[4096];
  NetWait sw;
  sw.max_idle_steps = 4;
  while (!ended && !failed && Clock_MonoMs() < stop) {
    const int64_t now = Clock_MonoMs();
    if (now >= beat) {
      failed = !Cli_Request(s, HEART_BEAT, nullptr, 0);
      beat += kHeartBeatMs;
    }
    // The body is empty because Cli_Recv does the work: waiting control messages are taken and
    // dropped. The zero timeout keeps this from holding up the voice frames.
    while (Net_WaitReadable(s->fd, 0) == 1 && Cli_Recv(s, &m) == NET_DECODE_MSG) {
    }
    if (now >= next_send) {  // real time: one frame every 40 ms
      NET_TALK_PACKET p;
      // The frame count doubles as the position in the file: after 3 frames the next one starts at
      // sample 960.
      BuildPacket(&p, &enc, pcm, (size_t)sent * kVoiceFrameSamples);
      if (Net_SendAll(fd, &p, sizeof p, 0, &sw) != (long)sizeof p) failed = true;
      sent++;
      // Counted from the due time, not from now, so delays do not add up. If the frame due at 80
      // ms goes out at 170, those due at 120 and 160 follow without waiting.
      next_send += kFrameMs;
    }
    const int64_t wait = next_send - Clock_MonoMs();
    // This wait paces the loop: it lasts until a reply arrives or the next frame is due, and is 0
    // when that frame is overdue.
    if (Net_WaitReadable(fd, wait > 0 ? (int)wait : 0) != 1) continue;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      ended = true;
      break;
    }
    // One recv may bring several frames or part of one, so the reader lives outside the loop and
    // each call goes on after the bytes the last one used.
    for (size_t off = 0; off < (size_t)n;) {
      size_t used = 0;
      NetFrame f;
      if (NetFrameReader_Feed(&reader, chunk + off, (size_t)n - off, &used, &f) == NET_FRAME_OK &&
          f.head.data_type == PES_DATA_AUDIO) {
        int16_t pcm_out[kVoiceFrameSamples];
        size_t got = 0;
        // Counted before decoding, so received includes the undecoded ones. A frame that fails to
        // decode adds nothing to the reply file and does not stop the talk, whereas a failed write
        // does.
        received++;
        if (Voice_DecodeFrame(&dec, f.payload, f.len, pcm_out, kVoiceFrameSamples, &got))
          failed = failed || !Wav_Append(&back, pcm_out, got);
        else
          undecoded++;
      }
      off += used;
    }
  }
  ::close(fd);
  // Closed before failed is looked at, so the audio received so far is kept when the talk breaks
  // off.
  Wav_Close(&back);
  if (failed) {
    std::fprintf(stderr, "vigilcli: talk: the conversation broke off after %llu frames sent\n",
                 (unsigned long long)sent);
    return kExitFailed;
  }
  std::printf("talk: sent %llu frames, received %llu frames (%llu not decodable) into %s%s\n",
              (unsigned long long)sent, (unsigned long long)received, (unsigned long long)undecoded,
              out.c_str(), ended ? " (the recorder ended the talk)" : "");
  return 0;
}
