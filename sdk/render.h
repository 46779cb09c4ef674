// The renderer: shows one stream of decoded 4:2:0 pictures in one window of
// the caller through DirectDraw surfaces (the picture stretched and
// converted in one pass onto a window-size surface, the OSD text, the
// recording mark and the caller's drawing on it, then the screen; the
// picture-size video surface is made in the best format the display
// offers, which says what the display can take), serves BMP snapshots, and
// may own an H.264 decoder. Drawing, opening and releasing run on the owner's drawing
// thread under the owner's lock; snapshots are requested from any thread;
// the OSD settings, the draw callback and the recording mark are set from
// any thread. Never draws outside the surfaces it made.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/ddraw.h"
#include "platform/win32/hi264dec.h"
#include "platform/win32/win32_types.h"
#include "sdk/vemosdk.h"

// Surface formats of the video surface, best first.
enum VideoSurfaceFormatCode { VIDEO_SURFACE_YV12 = 0, VIDEO_SURFACE_YUY2 = 1, VIDEO_SURFACE_RGB = 2 };

// Image-info values of a renderer (bytes 4-8 of a VEMO_IMAGE_INFO); the
// fourth is the OSD text position.
constexpr int IMAGE_INFO_VALUES = 5;
constexpr int IMAGE_INFO_OSD_POSITION = 3;
// Largest picture of the renderer's own decoder.
constexpr int RENDER_DECODER_WIDTH = 704;
constexpr int RENDER_DECODER_HEIGHT = 576;
// How long a snapshot waits for the drawing thread.
constexpr int RENDER_SNAPSHOT_WAIT_MS = 3000;

// Copies count bytes (non-temporal 16-byte stores or 8-byte blocks when the
// processor has them and the addresses allow; the result is the same).
void FastCopy(uint8_t *dst, const uint8_t *src, size_t count);
// Copies a luma plane of width x height (rows stride bytes apart) into dst
// (rows pitch bytes apart), replacing each odd row by the mean of its
// neighbours where it combs against them. Every row of dst is written.
void DeinterlaceCopy(const uint8_t *src, int width, int height, int stride, uint8_t *dst, int pitch);

class CRender {
 public:
  CRender();
  virtual ~CRender();
  CRender(const CRender &) = delete;
  CRender &operator=(const CRender &) = delete;

  // Opening: all three creation steps for a picture of width x height.
  BOOL Open(HWND window, int width, int height);
  // Frees every surface; the window is cleared.
  void Release();
  BOOL CreateDirectDraw(HWND window);
  // 0 done, 1 failed.
  int AttachClipper(HWND window);
  BOOL CreateVideoSurface(int width, int height);
  BOOL CreateWindowSurface();

  // Draws one picture (planes packed: Y rows width bytes apart, U and V
  // rows (width + 1) / 2 apart). 0 drawn, 1 not drawn.
  int DrawFrame(int time, const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height,
                int deinterlace);
  // Decodes one access unit with the renderer's own decoder and, when draw
  // is nonzero, draws the picture. 0 decoded, 1 not.
  int DecodeAndDraw(const uint8_t *data, int length, int time, int draw);
  // Decodes one access unit with the renderer's own decoder into *out (its
  // planes stay valid until the next decoding: another thread may draw them
  // meanwhile). 0 a picture, 1 none.
  int Decode(const uint8_t *data, int length, int time, HI264_DEC_FRAME_S *out);
  // Draws the given planes again (remembering them), or the own decoder's
  // last picture. 1.
  int Redraw(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height);

  // OSD text (GB2312), the channel's name.
  void SetOsdText(const char *text);
  std::string OsdText() const;
  void DrawOsd(HDC dc, const RECT &rect);
  void DrawOutlinedText(HDC dc, const char *text, const RECT &rect, UINT flags);

  // Writes a BMP of the next drawn picture to path (backslashes or slashes
  // separate folders; missing folders are made; ".." is refused). TRUE only
  // when the whole file was written.
  BOOL Snapshot(const char *path);
  // On the drawing thread: serves a pending snapshot with the picture of
  // these planes (packed, of the picture size the surfaces were made for).
  void WriteSnapshot(const uint8_t *y, const uint8_t *u, const uint8_t *v);
  // Writes the picture of a context (width x height) as a 24-bit BMP to the
  // pending snapshot's file. TRUE written.
  BOOL WriteBitmapFile(HDC dc, int width, int height);

  // Image info: the five values (0-255 each).
  void SetImageInfo(const uint8_t values[IMAGE_INFO_VALUES]);
  void GetImageInfo(uint8_t values[IMAGE_INFO_VALUES]) const;
  // Draw callback, called with its handle, channel and user value once per
  // drawn picture; a null function clears it.
  void SetDrawCallback(DrawFun fn, PlayHandle *handle, int channel, int user);

  // Nonzero: "R" is drawn at the top right (set by the live stream).
  std::atomic<int> RecordingMark{0};
  // Time value of the last picture handed in.
  int LastTime() const { return m_last_time.load(); }
  // Size the surfaces were made for.
  int PictureWidth() const { return m_picture_width; }
  int PictureHeight() const { return m_picture_height; }
  int VideoSurfaceFormat() const { return m_video_format; }
  bool IsOpen() const { return m_primary != nullptr; }
  // How long Snapshot waits for a drawn picture (tests shorten it).
  void SetSnapshotWaitMs(int ms) { m_snapshot_wait_ms = ms; }

 private:
  // DirectDraw objects; owned by the drawing thread (owner's lock).
  DDObject *m_dd = nullptr;
  DDSurface *m_primary = nullptr;
  DDSurface *m_video = nullptr;
  DDSurface *m_window_surface = nullptr;
  HWND m_window = nullptr;         // window given at the last open
  RECT m_window_rect{};            // client rectangle m_window_surface was made for
  RECT m_picture_rect{};           // 0, 0, picture width, height
  HWND m_window_object = nullptr;  // set while attached to the window
  int m_picture_width = 0;
  int m_picture_height = 0;
  int m_video_format = VIDEO_SURFACE_YV12;
  std::vector<uint8_t> m_scratch;  // deinterlaced luma

  // The OSD (text and recording mark) as it lands on the window surface,
  // drawn once into a bitmap of the surface's size and kept as the box of
  // pixels it inked; made again when the text, its position, the mark or
  // the window's size change, and put on every picture.
  std::string m_layer_text;        // what it was made for
  int m_layer_position = -1;
  int m_layer_mark = -1;
  RECT m_layer_window{};
  RECT m_layer_box{};              // inked pixels, in surface coordinates
  std::vector<uint8_t> m_layer_ink;  // per pixel of the box: 0 none, else an OsdInk value
  bool m_layer_made = false;
  // Makes the layer for a window surface of the window rectangle's size.
  void MakeOsdLayer(const RECT &window, const std::string &text, int position, int mark);
  // Makes the layer again when stale; whether it is made (else the OSD is
  // drawn through a device context).
  bool OsdLayerReady(const RECT &window);
  // Puts the layer's ink on row y (width pixels) of a window-size picture.
  void InkRow(int y, uint8_t *row, int width) const;
  // Puts the OSD on the window surface (made again first when stale).
  void PutOsd(const RECT &window);
  // The picture being drawn straight into the window, row by row.
  DDPlanesRows m_rows;
  // Window row sy of that picture with the OSD on it (a HostWindowRowFn).
  static const uint8_t *PresentRow(void *self, int sy, uint8_t *scratch);

  std::atomic<uint8_t> m_image_info[IMAGE_INFO_VALUES];

  mutable std::mutex m_settings_lock;  // guards the OSD text and the draw callback
  std::string m_osd_text;
  DrawFun m_draw_fn = nullptr;
  PlayHandle *m_draw_handle = nullptr;
  int m_draw_channel = 0;
  int m_draw_user = 0;

  // Snapshot hand-over between a caller and the drawing thread.
  std::mutex m_snapshot_lock;           // guards the four fields below
  std::condition_variable m_snapshot_done;
  FILE *m_snapshot_file = nullptr;      // open BMP file while a request is pending
  bool m_snapshot_request = false;      // set by Snapshot, cleared by the drawing thread
  bool m_snapshot_served = false;       // the drawing thread answered the request
  bool m_snapshot_written = false;      // and the whole file was written
  std::atomic<int> m_snapshot_wait_ms{RENDER_SNAPSHOT_WAIT_MS};

  // Own decoder (made by the first DecodeAndDraw) and its last picture.
  HI264_DEC_HANDLE m_decoder = nullptr;
  void (*m_decoder_destroy)(HI264_DEC_HANDLE) = nullptr;
  int m_decoder_width = 0;
  int m_decoder_height = 0;
  HI264_DEC_FRAME_S m_last_picture{};
  std::atomic<int> m_last_time{0};  // set by decoding and by drawing
};
