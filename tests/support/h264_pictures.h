// Decodes an H.264 elementary stream (Annex B, as recinfo --extract and
// vigilcli live save it) with OpenH264 and keeps every decoded picture, so
// tests can look at the pixels of what was recorded or streamed. Header
// only: the test program links OpenH264 through the media processor.
#pragma once
#include <wels/codec_api.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/openh264_decoder.h"

struct YuvPixel {
  int y, u, v;
};

inline bool NearYuv(const YuvPixel &a, const YuvPixel &b, int tol = 14) {
  return std::abs(a.y - b.y) <= tol && std::abs(a.u - b.u) <= tol && std::abs(a.v - b.v) <= tol;
}

// The colour 0xRRGGBB as the cameras' pictures carry it (BT.601, studio range).
inline YuvPixel YuvOfRgb(uint32_t rgb) {
  const int r = (int)(rgb >> 16) & 0xFF, g = (int)(rgb >> 8) & 0xFF, b = (int)rgb & 0xFF;
  return YuvPixel{((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
                  ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;  // planes without padding
  YuvPixel At(int x, int yy) const {
    return YuvPixel{y[(size_t)yy * width + x], u[(size_t)(yy / 2) * (width / 2) + x / 2],
                    v[(size_t)(yy / 2) * (width / 2) + x / 2]};
  }
};

// Every picture the stream decodes to, in order (NAL unit by NAL unit; a
// picture is complete with its one slice). errors counts refused units.
inline std::vector<DecodedPicture> DecodeH264(const std::string &bytes, int *errors = nullptr) {
  std::vector<DecodedPicture> out;
  ISVCDecoder *dec = OpenH264_CreateDecoder();
  if (!dec) return out;
  const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
  const size_t n = bytes.size();
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < n; i++) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      starts.push_back(i > 0 && b[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  starts.push_back(n);
  int bad = 0;
  for (size_t k = 0; k + 1 < starts.size(); k++) {
    unsigned char *planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    const DECODING_STATE s =
        dec->DecodeFrameNoDelay(b + starts[k], (int)(starts[k + 1] - starts[k]), planes, &info);
    if (s != dsErrorFree) bad++;
    if (info.iBufferStatus != 1) continue;
    const SSysMEMBuffer &m = info.UsrData.sSystemBuffer;
    DecodedPicture p;
    p.width = m.iWidth;
    p.height = m.iHeight;
    for (int row = 0; row < p.height; row++)
      p.y.insert(p.y.end(), planes[0] + (size_t)row * m.iStride[0], planes[0] + (size_t)row * m.iStride[0] + p.width);
    for (int row = 0; row < p.height / 2; row++) {
      p.u.insert(p.u.end(), planes[1] + (size_t)row * m.iStride[1], planes[1] + (size_t)row * m.iStride[1] + p.width / 2);
      p.v.insert(p.v.end(), planes[2] + (size_t)row * m.iStride[1], planes[2] + (size_t)row * m.iStride[1] + p.width / 2);
    }
    out.push_back(std::move(p));
  }
  dec->Uninitialize();
  WelsDestroyDecoder(dec);
  if (errors) *errors = bad;
  return out;
}
