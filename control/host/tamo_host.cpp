// tamo-host: the viewing control as a web page shows it. It makes a window,
// embeds the control by its class (registered with regsvr32) and tells it
// the page address given on the command line; the control then shows the
// login that address asks for. Closing the window ends the control (its
// windows, then the logout) and the program.
//
// Usage: tamo-host URL   (http://HOST[:PORT]/ or file:///...)
#include <windows.h>

#include <cstdio>
#include <string>

#include "control/host/tamo_site.h"

namespace {

constexpr int kWidth = 1180, kHeight = 700;  // the page's area for the control
TamoSite *g_site = nullptr;

LRESULT CALLBACK FrameProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      TamoSite_Resize(g_site, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CLOSE:
      TamoSite_Close(g_site);
      g_site = nullptr;
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tamo-host URL   (http://HOST[:PORT]/ or file:///...)\n");
    return 2;
  }
  if (FAILED(CoInitialize(nullptr))) return 1;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.lpszClassName = L"TamoHostFrame";
  RegisterClassW(&wc);
  const std::string title = std::string("TamoClient - ") + argv[1];
  std::u16string wtitle(title.begin(), title.end());
  HWND frame = CreateWindowExW(0, wc.lpszClassName, reinterpret_cast<const WCHAR *>(wtitle.c_str()),
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight, nullptr, nullptr,
                               wc.hInstance, nullptr);
  if (!frame) return 1;
  ShowWindow(frame, SW_SHOW);
  HRESULT hr = S_OK;
  g_site = TamoSite_Create(frame, argv[1], &hr);
  if (!g_site) {
    fprintf(stderr, "tamo-host: the control cannot be made (0x%08x); is TamoClient registered?\n",
            (unsigned)hr);
    DestroyWindow(frame);
    return 1;
  }
  const int rc = TamoSite_RunLoop(g_site);
  CoUninitialize();
  return rc;
}
