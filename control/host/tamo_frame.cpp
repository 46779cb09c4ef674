// The frame window of a host of the viewing control (tamo_frame.h). The
// control's site is the frame's own state: it is looked up per message, so
// a message still queued after the close box finds no control rather than
// a freed one. The host's user-interface thread only.
#include "control/host/tamo_frame.h"

#include "control/host/tamo_site.h"

namespace {

constexpr const WCHAR *kFrameClass = L"TamoHostFrame";
constexpr int kTitleMax = 512;  // characters of a frame's title

// What a frame holds: the control's site (none once closed) and whom to
// tell when the control has closed.
struct FrameState {
  TamoSite *site = nullptr;
  void (*closed)() = nullptr;
};

FrameState *StateOf(HWND w) { return reinterpret_cast<FrameState *>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

// The frame's control; none once it closed (the window's state is gone
// with the window).
TamoSite *SiteOf(HWND w) {
  FrameState *state = StateOf(w);
  return state ? state->site : nullptr;
}

LRESULT CALLBACK FrameProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  FrameState *state = StateOf(w);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(w, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams));
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_SIZE:
      if (state) TamoSite_Resize(state->site, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case TAMO_FRAME_TAKE_FOCUS:
      SetForegroundWindow(w);
      SetFocus(w);
      return 0;
    case WM_CLOSE:
      if (state && state->site) {
        TamoSite_Close(state->site);
        state->site = nullptr;
        if (state->closed) state->closed();
      }
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(w, GWLP_USERDATA, 0);
      delete state;
      return DefWindowProcW(w, message, wParam, lParam);
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace

HWND TamoFrame_Open(const char *title, const char *url, void (*closed)(), HRESULT *hr) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  if (!GetClassInfoW(instance, kFrameClass, &wc)) {
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.lpszClassName = kFrameClass;
    RegisterClassW(&wc);
  }
  WCHAR wtitle[kTitleMax] = {0};
  if (!MultiByteToWideChar(CP_UTF8, 0, title, -1, wtitle, kTitleMax)) wtitle[kTitleMax - 1] = 0;
  FrameState *state = new FrameState;
  state->closed = closed;
  HWND frame = CreateWindowExW(0, kFrameClass, wtitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, TAMO_FRAME_WIDTH,
                               TAMO_FRAME_HEIGHT, nullptr, nullptr, instance, state);
  if (!frame) {
    if (hr) *hr = HRESULT_FROM_WIN32(GetLastError());
    delete state;
    return nullptr;
  }
  ShowWindow(frame, SW_SHOW);
  UpdateWindow(frame);
  state->site = TamoSite_Create(frame, url, hr);
  if (!state->site) {
    DestroyWindow(frame);
    return nullptr;
  }
  return frame;
}

int TamoFrame_Run(HWND frame) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (TamoSite_PreTranslate(SiteOf(frame), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return (int)msg.wParam;
}
