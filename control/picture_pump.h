// The picture pump of one control: a Wine thread that sleeps on the host
// windows' event count (platform/win32/host_window_c.h), reads every pane
// whose picture changed and draws it into the pane with SetDIBitsToDevice,
// and posts the notices that the client library's callbacks left (talk
// requests and ends) to the window named for them. The client library's
// threads never call Win32: they draw into the adopted host windows and
// leave notices here. Panes are adopted, resized, painted and released by
// the user-interface thread (a pane's paint draws its picture at once, a
// resize keeps the picture scaled, so a pane laid out anew never waits for
// the next picture); the pane table has its own lock.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct PumpStats {
  uint64_t wakes;     // times the pump woke
  uint64_t drawn;     // pane pictures drawn
  uint64_t notices;   // notices posted
};

class PicturePump {
 public:
  PicturePump() = default;
  ~PicturePump();
  PicturePump(const PicturePump &) = delete;
  PicturePump &operator=(const PicturePump &) = delete;

  // Starts the thread; 1, or 0 when it cannot be made.
  [[nodiscard]] int Start();
  // Ends the thread (waits for it).
  void Stop();
  // Hands a pane to the library as a host window of its client size and
  // draws its pictures from now on; 1, or 0 when the handle is taken.
  [[nodiscard]] int Adopt(HWND pane);
  // The pane's new client size; its picture stays, scaled, until the next.
  void Resize(HWND pane, int width, int height);
  // Clears the pane's picture to black (its stream closed).
  void Clear(HWND pane);
  // The pane's picture into dc now (the pane's paint, user-interface
  // thread); 0 when the pane has none (it is then the caller's to fill).
  int Paint(HWND pane, HDC dc);
  // Ends the pane's host window.
  void Release(HWND pane);
  // From any thread (a library callback): post message(wParam, 0) to the
  // window once the pump wakes. Never blocks on a window.
  void Notify(HWND target, UINT message, WPARAM wParam);
  PumpStats Stats() const;

 private:
  static DWORD WINAPI ThreadMain(void *self);
  void Run();
  void DrawChanged();
  void PostNotices();
  // The pane's picture into dc with the buffer given; the version drawn, 0 none.
  static unsigned long long DrawPicture(HWND pane, HDC dc, std::vector<uint8_t> &pixels);
  // Notes the version a paint drew: the pump need not draw it again.
  void NoteDrawn(HWND pane, unsigned long long read);

  struct Pane {
    HWND window;
    unsigned long long drawnVersion;  // latest version drawn (by the pump or a paint)
  };
  struct Notice {
    HWND target;
    UINT message;
    WPARAM wParam;
  };
  std::mutex m_lock;              // guards m_panes and m_notices
  std::vector<Pane> m_panes;
  std::vector<Notice> m_notices;
  std::vector<uint8_t> m_pixels;  // pump thread's read buffer
  std::vector<uint8_t> m_paintPixels;  // user-interface thread's read buffer (paints)
  HANDLE m_thread = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_wakes{0}, m_drawn{0}, m_posted{0};
};
