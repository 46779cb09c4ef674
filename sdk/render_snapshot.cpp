// Renderer snapshots: the caller opens the BMP file (making missing
// folders) and hands it to the drawing thread under m_snapshot_lock; the
// drawing thread writes the next picture with its OSD text as a 24-bit BMP
// and says whether the whole file was written. Entered by any caller
// (Snapshot) and by the drawing thread (WriteSnapshot). Never writes a file
// the caller stopped waiting for, and never goes above the folders named.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/vlog.h"
#include "platform/win32/gdi.h"
#include "sdk/render.h"

namespace {

constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr int kBmpBits = 24;
constexpr int kOsdInsetSnapshot = 4;  // pixels between the picture's edge and the OSD text
constexpr uint32_t kBmpHeaders = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

// The host form of a snapshot path: backslashes and slashes both separate
// folders; a drive ("C:") stays the first folder's name. Refused: an empty
// path, a path ending in a separator, and any ".." folder (it would leave
// the folders the caller named).
bool SnapshotHostPath(const char *path, std::string *out) {
  if (!path || !*path) return false;
  std::string p(path);
  for (char &c : p)
    if (c == '\\') c = '/';
  if (p.back() == '/') return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  *out = p;
  return true;
}

// Makes every missing folder of the path, outermost first; an existing
// folder counts as made, any other failure ends the loop.
void MakeFolders(const std::string &path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    const std::string folder = path.substr(0, pos);
    if (folder.empty() || folder.back() == '/') continue;
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      V_FAIL("%s: %s\n", folder.c_str(), std::strerror(errno));
      return;
    }
  }
}

// The file opened (existing or new) for writing, folders made when missing.
FILE *OpenSnapshotFile(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0 && errno == ENOENT) {
    MakeFolders(path);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode);
  }
  if (fd < 0) {
    V_FAIL("%s: %s\n", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  // Not shared: a second snapshot into the same file fails while one is open.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    V_FAIL("%s: in use by another snapshot\n", path.c_str());
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

}  // namespace

BOOL CRender::Snapshot(const char *path) {
  std::string host;
  if (!SnapshotHostPath(path, &host)) {
    V_FAIL("%s: not a snapshot path\n", path ? path : "(null)");
    return FALSE;
  }
  FILE *file = OpenSnapshotFile(host);
  if (!file) return FALSE;
  bool written = false;
  {
    std::unique_lock<std::mutex> lock(m_snapshot_lock);
    if (m_snapshot_request) {
      lock.unlock();
      V_FAIL("%s: another snapshot of this picture is pending\n", host.c_str());
      std::fclose(file);
      return FALSE;
    }
    m_snapshot_file = file;
    m_snapshot_request = true;
    m_snapshot_served = false;
    m_snapshot_written = false;
    m_snapshot_done.wait_for(lock, std::chrono::milliseconds(m_snapshot_wait_ms.load()),
                             [this] { return m_snapshot_served; });
    // From here the drawing thread no longer sees the file.
    written = m_snapshot_served && m_snapshot_written;
    m_snapshot_request = false;
    m_snapshot_file = nullptr;
  }
  if (std::fclose(file) != 0) written = false;
  if (!written) V_FAIL("%s: no picture was written\n", host.c_str());
  return written ? TRUE : FALSE;
}

void CRender::WriteSnapshot(const uint8_t *y, const uint8_t *u, const uint8_t *v) {
  std::lock_guard<std::mutex> guard(m_snapshot_lock);
  if (!m_snapshot_request) return;
  bool written = false;
  DDSurface *surface = nullptr;
  if (m_dd && m_video && m_picture_width > 0 && m_picture_height > 0) {
    DDSURFACEDESC2 desc{};
    desc.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.width = m_picture_width;
    desc.height = m_picture_height;
    HDC dc = nullptr;
    if (DDraw_CreateSurface(m_dd, desc, &surface) == DD_OK &&
        DDraw_SurfaceBltPlanes(surface, nullptr, y, u, v, m_picture_width, m_picture_height, m_picture_width,
                               (m_picture_width + 1) / 2) == DD_OK &&
        DDraw_SurfaceGetDC(surface, &dc) == DD_OK) {
      DrawOsd(dc, RECT{kOsdInsetSnapshot, kOsdInsetSnapshot, m_picture_width - kOsdInsetSnapshot,
                       m_picture_height - kOsdInsetSnapshot});
      written = WriteBitmapFile(dc, m_picture_width, m_picture_height) != FALSE;
      DDraw_SurfaceReleaseDC(surface, dc);
    }
  }
  if (surface) DDraw_ReleaseSurface(surface);
  m_snapshot_written = written;
  m_snapshot_served = true;
  m_snapshot_request = false;
  m_snapshot_done.notify_all();
}

// Called by WriteSnapshot with m_snapshot_lock held.
BOOL CRender::WriteBitmapFile(HDC dc, int width, int height) {
  if (!dc || width <= 0 || height <= 0) return FALSE;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, width, height) : nullptr;
  bool copied = false;
  if (bitmap) {
    HBITMAP old = SelectObject(mem, bitmap);
    copied = BitBlt(mem, 0, 0, width, height, dc, 0, 0, SRCCOPY) != FALSE;
    SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  if (!copied) {
    if (bitmap) DeleteObject(bitmap);
    V_FAIL("snapshot %dx%d: cannot copy the picture\n", width, height);
    return FALSE;
  }
  // Every display depth gives a 24-bit BMP: no colour table is ever needed.
  const uint32_t row = ((uint32_t)kBmpBits * width + 31) / 32 * 4;
  const uint32_t image = row * (uint32_t)height;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = width;
  info.biHeight = height;  // rows bottom up
  info.biPlanes = 1;
  info.biBitCount = kBmpBits;
  info.biCompression = BI_RGB;
  info.biSizeImage = image;
  std::vector<uint8_t> file(kBmpHeaders + image);
  const int rows = GetDIBits(dc, bitmap, 0, (UINT)height, file.data() + kBmpHeaders, &info,
                             DIB_RGB_COLORS);
  DeleteObject(bitmap);
  if (rows != height) {
    V_FAIL("snapshot %dx%d: cannot read the bits\n", width, height);
    return FALSE;
  }
  if (!m_snapshot_file) return FALSE;
  BITMAPFILEHEADER head{};
  head.bfType = kBmpMagic;
  head.bfSize = kBmpHeaders + image;
  head.bfOffBits = kBmpHeaders;
  std::memcpy(file.data(), &head, sizeof(head));
  std::memcpy(file.data() + sizeof(head), &info, sizeof(info));
  // An existing longer file is cut to the new picture's length.
  const int fd = fileno(m_snapshot_file);
  if (std::fwrite(file.data(), 1, file.size(), m_snapshot_file) != file.size() ||
      std::fflush(m_snapshot_file) != 0 || ftruncate(fd, (off_t)file.size()) != 0) {
    V_FAIL("snapshot: %s\n", std::strerror(errno));
    return FALSE;
  }
  return TRUE;
}
