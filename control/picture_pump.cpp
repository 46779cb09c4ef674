// The picture pump (picture_pump.h): one Wine thread per control. It is
// the only thread that moves the client library's pictures into windows
// and its callbacks' notices into window messages; it waits on the host
// windows' event count and never polls. The user-interface thread adopts,
// resizes and releases panes; library threads only leave notices.
#include "control/picture_pump.h"

#include "platform/win32/host_window_c.h"

namespace {

constexpr int kWaitMs = 500;  // a wake-up at least this often to look at the stop flag

}  // namespace

PicturePump::~PicturePump() { Stop(); }

int PicturePump::Start() {
  if (m_thread) return 1;
  m_stop = false;
  m_thread = CreateThread(nullptr, 0, &PicturePump::ThreadMain, this, 0, nullptr);
  return m_thread ? 1 : 0;
}

void PicturePump::Stop() {
  if (!m_thread) return;
  m_stop = true;
  HostWin_Signal();
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

int PicturePump::Adopt(HWND pane) {
  RECT r;
  GetClientRect(pane, &r);
  const int w = r.right > 0 ? r.right : 1, h = r.bottom > 0 ? r.bottom : 1;
  if (!HostWin_Adopt(pane, w, h)) return 0;
  std::lock_guard<std::mutex> guard(m_lock);
  m_panes.push_back({pane, 0});
  return 1;
}

void PicturePump::Resize(HWND pane, int width, int height) {
  if (width > 0 && height > 0) (void)HostWin_ResizeKeep(pane, width, height);
}

void PicturePump::Clear(HWND pane) {
  int w = 0, h = 0;
  if (HostWin_Size(pane, &w, &h)) (void)HostWin_Resize(pane, w, h);  // a plain resize starts black
}

int PicturePump::Paint(HWND pane, HDC dc) {
  const unsigned long long drawn = DrawPicture(pane, dc, m_paintPixels);
  if (drawn == 0) return 0;
  NoteDrawn(pane, drawn);
  return 1;
}

void PicturePump::Release(HWND pane) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_panes.size(); i++)
      if (m_panes[i].window == pane) {
        m_panes.erase(m_panes.begin() + (long)i);
        break;
      }
  }
  HostWin_Destroy(pane);
}

void PicturePump::Notify(HWND target, UINT message, WPARAM wParam) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notices.push_back({target, message, wParam});
  }
  HostWin_Signal();
}

PumpStats PicturePump::Stats() const { return {m_wakes.load(), m_drawn.load(), m_posted.load()}; }

DWORD WINAPI PicturePump::ThreadMain(void *self) {
  static_cast<PicturePump *>(self)->Run();
  return 0;
}

void PicturePump::Run() {
  unsigned long long seen = HostWin_Wait(0, 0);
  while (!m_stop) {
    PostNotices();
    DrawChanged();
    seen = HostWin_Wait(seen, kWaitMs);
    m_wakes++;
  }
}

void PicturePump::PostNotices() {
  std::vector<Notice> notices;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    notices.swap(m_notices);
  }
  for (const Notice &n : notices) {
    if (PostMessageW(n.target, n.message, n.wParam, 0)) m_posted++;
  }
}

unsigned long long PicturePump::DrawPicture(HWND pane, HDC dc, std::vector<uint8_t> &pixels) {
  int w = 0, h = 0;
  if (!dc || !HostWin_Size(pane, &w, &h)) return 0;
  pixels.resize((size_t)w * h * 4);
  unsigned long long read = 0;
  if (!HostWin_ReadBgra(pane, pixels.data(), pixels.size(), &w, &h, &read)) return 0;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, (DWORD)w, (DWORD)h, 0, 0, 0, (UINT)h, pixels.data(), &bi, DIB_RGB_COLORS);
  return read;
}

void PicturePump::NoteDrawn(HWND pane, unsigned long long read) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Versions only grow: a later picture drawn meanwhile (by a paint) stays noted.
  for (Pane &q : m_panes)
    if (q.window == pane && q.drawnVersion < read) q.drawnVersion = read;
}

void PicturePump::DrawChanged() {
  std::vector<Pane> panes;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    panes = m_panes;
  }
  for (Pane &p : panes) {
    const unsigned long long version = HostWin_Version(p.window);
    if (version == 0 || version == p.drawnVersion || !IsWindowVisible(p.window)) continue;
    HDC dc = GetDC(p.window);
    const unsigned long long read = DrawPicture(p.window, dc, m_pixels);
    if (dc) ReleaseDC(p.window, dc);
    if (read == 0) continue;
    m_drawn++;
    NoteDrawn(p.window, read);
  }
}
