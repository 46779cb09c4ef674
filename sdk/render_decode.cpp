// The renderer's own H.264 decoder (the local player's pictures): made on
// the first access unit for the largest picture, fed one access unit at a
// time. Entered by the owner's decoding thread under the owner's decoding
// lock (DecodeAndDraw also under its drawing lock). Never keeps a picture
// of a decoder it destroyed.
#include "platform/win32/hi264dec.h"
#include "sdk/render.h"

namespace {

constexpr int kMacroblock = 16;
constexpr uint32_t kReferenceBuffers = 16;

}  // namespace

int CRender::Decode(const uint8_t *data, int length, int time, HI264_DEC_FRAME_S *out) {
  m_last_time.store(time);
  if (!m_decoder || m_decoder_width != RENDER_DECODER_WIDTH ||
      m_decoder_height != RENDER_DECODER_HEIGHT) {
    if (m_decoder) Hi264DecDestroy(m_decoder);
    m_decoder = nullptr;
    m_last_picture = HI264_DEC_FRAME_S{};
    const uint32_t attr[8] = {0, 0, RENDER_DECODER_WIDTH / kMacroblock,
                              RENDER_DECODER_HEIGHT / kMacroblock, kReferenceBuffers, 0, 0, 0};
    m_decoder = Hi264DecCreate(attr);
    if (!m_decoder) return 1;
    m_decoder_destroy = Hi264DecDestroy;
    m_decoder_width = RENDER_DECODER_WIDTH;
    m_decoder_height = RENDER_DECODER_HEIGHT;
  }
  if (!data || length <= 0) return 1;
  *out = HI264_DEC_FRAME_S{};
  if (Hi264DecAU(m_decoder, data, (uint32_t)length, 0, out, 0) != 0) return 1;
  m_last_picture = *out;
  return 0;
}

int CRender::DecodeAndDraw(const uint8_t *data, int length, int time, int draw) {
  HI264_DEC_FRAME_S out{};
  if (Decode(data, length, time, &out) != 0) return 1;
  if (draw) DrawFrame(time, out.pY, out.pU, out.pV, (int)out.uWidth, (int)out.uHeight, 0);
  return 0;
}
