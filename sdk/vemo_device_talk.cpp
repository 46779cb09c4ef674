// The device object's talk operations: one talk client while talk runs,
// made by SpeechStart and deleted by SpeechStop. Entered by caller threads
// under the device's talk lock. A refusal by the recorder is a failure.
#include "sdk/library_state.h"
#include "sdk/talk_client.h"
#include "sdk/vemo_device.h"

namespace {

constexpr int kTalkRate = 8000, kTalkChannels = 1, kTalkBits = 16;

}  // namespace

int VemoPro16::SpeechStart(const char *address, int port) {
  std::lock_guard<std::mutex> lk(talk_lock_);
  if (talk_) {
    talk_->Stop();
    talk_.reset();
  }
  WAVEFORMATEX f{};
  f.wFormatTag = TALK_FORMAT_SELECTOR;
  f.nChannels = kTalkChannels;
  f.nSamplesPerSec = kTalkRate;
  f.wBitsPerSample = kTalkBits;
  std::unique_ptr<CTalkClient> t(new CTalkClient);
  const int r = t->Start(conn_->IDCode(), (uint32_t)conn_->AccessCode(), address, port, f,
                         (int)Lib_State().ConnectTime.load());
  if (r != TALK_STARTED) {
    Lib_SetError(r == TALK_REFUSED ? VEMO_ERR_REFUSED : VEMO_ERR_NETWORK);
    return 0;
  }
  talk_ = std::move(t);
  Lib_SetError(VEMO_NOERROR);
  return 1;
}

int VemoPro16::SpeechStop() {
  std::lock_guard<std::mutex> lk(talk_lock_);
  if (talk_) talk_->Stop();
  talk_.reset();
  return 1;
}

int VemoPro16::IsOnSpeech() {
  std::lock_guard<std::mutex> lk(talk_lock_);
  return talk_ ? 1 : 0;
}
