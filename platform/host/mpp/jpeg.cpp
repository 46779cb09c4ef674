// JPEG coding of the snapshot channel with libjpeg: an I420 picture in,
// a complete JPEG file image out (baseline, 4:2:0).
// Entered by the pump thread. Never lets libjpeg end the process: its
// errors come back here through a jump and give a failed result.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/host/mpp/video_internal.h"

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

}  // namespace

namespace mppv {

int Jpeg_Encode(const uint8_t *i420, uint32_t w, uint32_t h, int quality,
                std::vector<uint8_t> *out) {
  if (!i420 || !out || w == 0 || h == 0) return 0;
  const uint8_t *py = i420;
  const uint8_t *pu = py + (size_t)w * h;
  const uint8_t *pv = pu + (size_t)((w + 1) / 2) * ((h + 1) / 2);
  uint32_t cw = (w + 1) / 2;
  std::vector<uint8_t> row((size_t)w * 3);
  unsigned char *mem = nullptr;
  unsigned long mem_len = 0;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &mem_len);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    uint32_t y = cinfo.next_scanline;
    const uint8_t *ry = py + (size_t)y * w;
    const uint8_t *ru = pu + (size_t)(y / 2) * cw;
    const uint8_t *rv = pv + (size_t)(y / 2) * cw;
    for (uint32_t x = 0; x < w; x++) {
      row[3 * x] = ry[x];
      row[3 * x + 1] = ru[x / 2];
      row[3 * x + 2] = rv[x / 2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out->assign(mem, mem + mem_len);
  std::free(mem);
  return 1;
}

}  // namespace mppv
