// The viewing control (tamo_ctrl.h). The container's thread only.
#include "control/tamo_ctrl.h"

#include <mutex>
#include <new>

#include "control/client_session.h"
#include "control/resource.h"
#include "control/tamo_guids.h"
#include "control/tamo_logic.h"

namespace {

constexpr DWORD kLogoutDelayMs = 1000;  // between the windows' end and the logout

void CallAboutBox(void *control) { static_cast<CTamoClientCtrl *>(control)->AboutBox(); }

const OleDispMethod kMethods[] = {{DISPID_ABOUTBOX, L"AboutBox", &CallAboutBox}};

std::mutex g_measuredLock;              // guards g_measured
CTamoClientCtrl *g_measured = nullptr;  // the last control whose window exists

}  // namespace

// The picture pump's counters of the control whose window exists (wakes,
// pictures drawn, notices posted), for the tools that measure it from the
// same process; 1, or 0 when no control has a window.
extern "C" int WINAPI TamoClient_PumpStats(unsigned long long counts[3]) {
  std::lock_guard<std::mutex> guard(g_measuredLock);
  if (!g_measured || !counts) return 0;
  const PumpStats st = g_measured->PumpCounters();
  counts[0] = st.wakes;
  counts[1] = st.drawn;
  counts[2] = st.notices;
  return 1;
}

IUnknown *TamoClient_CreateControl() {
  CTamoClientCtrl *c = new (std::nothrow) CTamoClientCtrl;
  return c ? static_cast<IOleObject *>(c) : nullptr;
}

IUnknown *TamoClient_CreatePropPage() {
  COlePropertyPage *p = new (std::nothrow) COlePropertyPage(IDD_PROPPAGE_TAMOCLIENT, IDS_TAMOCLIENT_PPG_CAPTION);
  return p ? static_cast<IPropertyPage *>(p) : nullptr;
}

CTamoClientCtrl::CTamoClientCtrl()
    : COleControl(CLSID_TamoClient, LIBID_TamoClientLib, kMethods, std::size(kMethods)), m_mainPanel(&m_pump) {}

CTamoClientCtrl::~CTamoClientCtrl() { m_pump.Stop(); }

void CTamoClientCtrl::AboutBox() {
  CDialog about(IDD_ABOUTBOX_TAMOCLIENT, this);
  about.DoModal();
}

BOOL CTamoClientCtrl::OnCreate() {
  if (!m_pump.Start()) return FALSE;
  {
    std::lock_guard<std::mutex> guard(g_measuredLock);
    g_measured = this;
  }
  const std::string url = GetPageUrl();
  isLocalPage = Tamo_IsLocalPage(url);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_INTERNET_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  m_login.Create(IDD_LOGIN, this);
  m_loginEx.Create(IDD_LOGIN_EX, this);  // sets the session's language to English
  m_mainPanel.CreatePanel(this);
  LayoutChildren();
  m_mainPanel.ShowWindow(SW_SHOW);
  if (isLocalPage) {
    m_login.ShowWindow(SW_SHOW);
  } else {
    m_loginEx.m_host = Tamo_HostFromUrl(url);
    m_loginEx.ShowWindow(SW_SHOW);
  }
  // The login dialogs lie over the main panel.
  SetWindowPos(m_login.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(m_loginEx.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (ClientSession *s = GetClientSession()) s->hwndMainPanel = m_mainPanel.m_hWnd;
  return TRUE;
}

void CTamoClientCtrl::LayoutChildren() {
  RECT c;
  GetClientRect(&c);
  const int width = c.right - c.left, height = c.bottom - c.top;
  if (m_mainPanel.m_hWnd) m_mainPanel.Layout(c.left, c.top, c.right, c.bottom);
  if (!m_login.m_hWnd) return;
  RECT d;
  GetWindowRect(m_login.m_hWnd, &d);
  const int w = d.right - d.left, h = d.bottom - d.top;
  if (width <= w) return;
  const int x = c.left + width / 2 - w / 2, y = c.top + height / 2 - h / 4;
  MoveWindow(m_login.m_hWnd, x, y, w, h, TRUE);
  if (m_loginEx.m_hWnd) MoveWindow(m_loginEx.m_hWnd, x, y, w, h, TRUE);
}

BOOL CTamoClientCtrl::PreTranslateMessage(MSG *msg) {
  // Enter and Escape never reach the dialogs.
  return msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN);
}

void CTamoClientCtrl::OnDestroy() {
  {
    std::lock_guard<std::mutex> guard(g_measuredLock);
    if (g_measured == this) g_measured = nullptr;
  }
  if (m_mainPanel.m_hWnd) ::DestroyWindow(m_mainPanel.m_hWnd);
  if (m_login.m_hWnd) ::DestroyWindow(m_login.m_hWnd);
  if (m_loginEx.m_hWnd) ::DestroyWindow(m_loginEx.m_hWnd);
  Sleep(kLogoutDelayMs);
  ClientSession *s = GetClientSession();
  if (!s) return;
  if (s->login) {
    (void)VEMO_Logout(s->login);
    s->login = nullptr;
  }
  for (int &open : s->channelOpen) open = 0;
  s->audioStream = nullptr;
  m_pump.Stop();
}
