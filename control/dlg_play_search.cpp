// The search and download panel (dlg_playback_wnd.h): the recorder's files
// of the day picked in the calendar, by record type, listed with their
// times and sizes; one is played in the playback grid or downloaded into a
// local record file with a progress bar. A search empties the list as it
// starts; one that fails says why (refused, unanswered), and only a day
// the recorder answered without files is said to hold none. A failed
// download stops its timer and says so; one that brought no frame says
// nothing was recorded in its range. User-interface thread only.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "control/client_session.h"
#include "control/dlg_playback_wnd.h"
#include "control/resource.h"
#include "control/tamo_file_dialog.h"
#include "control/tamo_host_path.h"
#include "control/tamo_messages.h"
#include "control/tamo_play_logic.h"

#include <commdlg.h>

namespace {

constexpr UINT_PTR kDownloadTimer = 1000;
constexpr UINT kDownloadPeriodMs = 500;
constexpr int kListCapacity = 1024;
constexpr int kAllChannels = 0xFFFF;
constexpr int kProgressDone = 100;
constexpr int kGap = 3;  // pixels between the list and its neighbours

struct Choice {
  int data;
  const char *zh, *en;
};
constexpr Choice kRecordTypes[] = {
    {0, "所有类型", "All Record Type"}, {1, "手动录像", "Manual"}, {2, "定时录像", "Timing"},
    {3, "事件录像", "Event"},           {4, "定时&事件", "Timing&Event"},
};
constexpr int kChannelAll = 16;
constexpr int kChannels = 16;

// The columns, with the widest text a cell of each may show.
struct Column {
  const char *zh, *en;
  int width;  // before the list is laid out
  const char *widest;
};
constexpr Column kColumns[] = {{"开始时间", "StartTime", 110, "00:00:00"},
                               {"结束时间", "EndTime", 110, "00:00:00"},
                               {"大小", "Size", 60, "9999M"}};
constexpr int kCellPadding = 16;  // a cell's margins and the title's sort room, in pixels
constexpr int kTimeColumns = 2;   // the columns that share what room is left

void SetItem(HWND list, int row, int column, const std::string &text, bool insert) {
  const WideText w = Text_Widen(text);
  LVITEMW item = {};
  item.mask = LVIF_TEXT | (insert ? LVIF_PARAM : 0);
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = const_cast<WCHAR *>(Text_Ptr(w));
  item.lParam = row;
  SendMessageW(list, insert ? LVM_INSERTITEMW : LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

int TextWidthIn(HWND list, const char *text) {
  const WideText w = Text_Widen(text);
  return (int)SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(Text_Ptr(w)));
}

// Each column as wide as its title and its widest cell; the times share
// the rest of the list's width (room for a vertical scroll bar kept), so
// no column is cut and no horizontal scroll bar shows.
void FitColumns(HWND list, int english) {
  RECT c;
  GetClientRect(list, &c);
  int need[std::size(kColumns)], total = 0;
  for (size_t i = 0; i < std::size(kColumns); i++) {
    const Column &k = kColumns[i];
    need[i] = std::max(TextWidthIn(list, english ? k.en : k.zh), TextWidthIn(list, k.widest)) + kCellPadding;
    total += need[i];
  }
  const int spare = (int)c.right - GetSystemMetrics(SM_CXVSCROLL) - total;
  for (size_t i = 0; i < std::size(kColumns); i++) {
    const int width = need[i] + (spare > 0 && i < kTimeColumns ? spare / kTimeColumns : 0);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, i, width);
  }
}

void SetColumn(HWND list, int index, const Column &c, int english, bool insert) {
  const WideText w = Text_Widen(english ? c.en : c.zh);
  LVCOLUMNW col = {};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  col.fmt = LVCFMT_CENTER;
  col.cx = c.width;
  col.pszText = const_cast<WCHAR *>(Text_Ptr(w));
  SendMessageW(list, insert ? LVM_INSERTCOLUMNW : LVM_SETCOLUMNW, index, reinterpret_cast<LPARAM>(&col));
}

RECT ChildRect(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
  return r;
}

void Place(HWND child, int x, int y, int w, int h) {
  SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

const MsgMapEntry CDlgPlaySearchPanel::messageEntries[] = {
    Msg_Command<&CDlgPlaySearchPanel::OnSearch>(BN_CLICKED, IDC_SEARCH),
    Msg_Command<&CDlgPlaySearchPanel::OnDownload>(BN_CLICKED, IDC_DOWNLOAD),
    Msg_Command<&CDlgPlaySearchPanel::OnPlay>(BN_CLICKED, IDC_PLAY_FILE),
    Msg_Notify<&CDlgPlaySearchPanel::OnListDblClk>(NM_DBLCLK, IDC_SEARCH_LIST),
    Msg_Message<&CDlgPlaySearchPanel::OnSearchEnable>(UM_SEARCH_ENABLE),
    Msg_Message<&CDlgPlaySearchPanel::OnTimer>(WM_TIMER),
    Msg_Message<&CDlgPlaySearchPanel::OnSize>(WM_SIZE),
};
IMPLEMENT_MESSAGE_MAP(CDlgPlaySearchPanel, CDialog)

CDlgPlaySearchPanel::CDlgPlaySearchPanel() : CDialog(111, nullptr), m_entries(kListCapacity) {}

BOOL CDlgPlaySearchPanel::OnInitDialog() {
  CDialog::OnInitDialog();
  m_initialised = 1;
  HWND list = GetDlgItem(IDC_SEARCH_LIST);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);
  for (int i = 0; i < (int)std::size(kColumns); i++) SetColumn(list, i, kColumns[i], 0, true);
  RecordLayout();
  OnSize(0, 0);
  ClientSession *s = GetClientSession();
  FillTexts(s && s->english);
  ::EnableWindow(GetDlgItem(IDC_SEARCH), FALSE);
  SendMessageW(GetDlgItem(IDC_DOWNLOAD_PROGRESS), PBM_SETRANGE32, 0, kProgressDone);
  return TRUE;
}

void CDlgPlaySearchPanel::FillTexts(int english) {
  CComboBox types, channels;
  types.Attach(GetDlgItem(IDC_SEARCH_TYPE));
  channels.Attach(GetDlgItem(IDC_SEARCH_CHANNEL));
  types.ResetContent();
  channels.ResetContent();
  for (const Choice &c : kRecordTypes) types.SetItemData(types.AddString(english ? c.en : c.zh), (DWORD_PTR)c.data);
  channels.SetItemData(channels.AddString(english ? "All Channel" : "全部通道"), kChannelAll);
  for (int c = 1; c <= kChannels; c++) {
    const std::string text = (english ? "Channel" : "通道") + std::to_string(c);
    channels.SetItemData(channels.AddString(text.c_str()), (DWORD_PTR)(c - 1));
  }
  types.SetCurSel(0);
  channels.SetCurSel(0);
  types.Detach();
  channels.Detach();
  SetDlgItemText(IDC_SEARCH, english ? "Search" : "检索");
  SetDlgItemText(IDC_DOWNLOAD, english ? "Download" : "下载");
  SetDlgItemText(IDC_PLAY_FILE, english ? "PlayFile" : "回放");
  HWND list = GetDlgItem(IDC_SEARCH_LIST);
  for (int i = 0; i < (int)std::size(kColumns); i++) SetColumn(list, i, kColumns[i], english, false);
  m_english = english;
  FitColumns(list, english);
}

void CDlgPlaySearchPanel::ShowPanel(int show) {
  ShowWindow(show ? SW_SHOW : SW_HIDE);
  // The texts follow the session's language, which the login may have changed.
  ClientSession *s = GetClientSession();
  if (show && s) FillTexts(s->english);
}

LRESULT CDlgPlaySearchPanel::OnSearchEnable(WPARAM, LPARAM) {
  ::EnableWindow(GetDlgItem(IDC_SEARCH), TRUE);
  return 0;
}

void CDlgPlaySearchPanel::DrawPending() {
  HWND side = GetParent(m_hWnd) ? GetParent(m_hWnd) : m_hWnd;
  RedrawWindow(side, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CDlgPlaySearchPanel::OnSearch() {
  SYSTEMTIME day = {};
  SendMessageW(GetDlgItem(IDC_SEARCH_CALENDAR), MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&day));
  ClientSession *s = GetClientSession();
  if (!s || !s->login) return;
  // The rows of an earlier search never stand under the day now searched:
  // the list is empty from the start of the search. The query blocks this
  // thread until the recorder answers: what waits to be drawn (the empty
  // list with it) is drawn first, so the panels are never left half drawn.
  HWND list = GetDlgItem(IDC_SEARCH_LIST);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  DrawPending();
  VEMO_FILE_LIST result = {0, kListCapacity, 0, m_entries.data()};
  HWND types = GetDlgItem(IDC_SEARCH_TYPE);
  const int type = (int)SendMessageW(types, CB_GETITEMDATA, SendMessageW(types, CB_GETCURSEL, 0, 0), 0);
  if (!VEMO_QueryRecordFile(s->login, day.wYear, day.wMonth, day.wDay, 0, 0, 0, day.wYear, day.wMonth, day.wDay, 23,
                            59, 59, type, &result)) {
    // A refused or unanswered search is told as such, never as an empty day.
    const TamoTexts told = Tamo_SearchFailedText(VEMO_GetLastError());
    Tamo_MessageBoxText(this, told.zh.c_str(), told.en.c_str());
    return;
  }
  const int count = (int)(result.Count < (uint32_t)kListCapacity ? result.Count : kListCapacity);
  for (int j = 0; j < count; j++) {
    for (int column = 0; column < (int)std::size(kColumns); column++)
      SetItem(list, j, column, Tamo_EntryColumn(m_entries[j], column), column == 0);
  }
  DrawPending();
  // An empty list alone does not say the day was searched.
  if (count == 0) Tamo_MessageBoxText(this, "未找到录像文件", "No record file found");
}

int CDlgPlaySearchPanel::SelectedRow() const {
  const int row = (int)SendMessageW(GetDlgItem(IDC_SEARCH_LIST), LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
  return row >= 0 && row < kListCapacity ? row : -1;
}

void CDlgPlaySearchPanel::OnPlay() {
  const int row = SelectedRow();
  ClientSession *s = GetClientSession();
  if (row < 0 || !s || !s->hwndPlayGrid) return;
  SendMessageW(s->hwndPlayGrid, UM_PLAY_COMMAND, PLAY_CMD_OPEN_REMOTE, reinterpret_cast<LPARAM>(&m_entries[row]));
}

void CDlgPlaySearchPanel::OnListDblClk(NMHDR *, LRESULT *result) {
  OnPlay();
  *result = 0;
}

void CDlgPlaySearchPanel::OnDownload() {
  ClientSession *s = GetClientSession();
  if (!s || !s->login) return;
  if (VEMO_DumpProgress(s->login) != -1) {
    Tamo_MessageBoxText(this, "正在下载!", "A download is running already.");
    return;
  }
  const int row = SelectedRow();
  if (row < 0) return;
  const VEMO_FILE_ENTRY &e = m_entries[row];
  // The offered name comes from the recorder: made safe as a file name.
  const std::string remote = Tamo_EntryPath(e), offered = Tamo_DownloadName(remote);
  std::string path;
  if (!Tamo_AskH264File(m_hWnd, true, offered, &path)) return;
  const std::string host = Tamo_HostPath(path);
  const int start = (int)Tamo_EntryStart(e), end = (int)Tamo_EntryEnd(e);
  if (host.empty() || !VEMO_DumpOpen(s->login, remote.c_str(), host.c_str(), kAllChannels, start, end)) {
    const TamoTexts told = Tamo_DownloadFailedText(host.empty() ? VEMO_NOERROR : VEMO_GetLastError());
    Tamo_MessageBoxText(this, told.zh.c_str(), told.en.c_str());
    return;
  }
  m_downloadPath = path;
  SendMessageW(GetDlgItem(IDC_DOWNLOAD_PROGRESS), PBM_SETPOS, 0, 0);
  SetTimer(m_hWnd, kDownloadTimer, kDownloadPeriodMs, nullptr);
}

void CDlgPlaySearchPanel::DownloadFailed() {
  ClientSession *s = GetClientSession();
  const int error = VEMO_GetLastError();  // the failed download's, before the close
  KillTimer(m_hWnd, kDownloadTimer);
  if (s && s->login) VEMO_DumpClose(s->login);
  const TamoTexts told = Tamo_DownloadFailedText(error);
  Tamo_MessageBoxText(this, told.zh.c_str(), told.en.c_str());
}

LRESULT CDlgPlaySearchPanel::OnTimer(WPARAM wParam, LPARAM lParam) {
  if (wParam != kDownloadTimer) return Default(WM_TIMER, wParam, lParam);
  ClientSession *s = GetClientSession();
  if (!s || !s->login) return 0;
  const int progress = VEMO_DumpProgress(s->login);
  // A broken transfer keeps its last progress and leaves its error.
  if (progress < 0 || (progress < kProgressDone && VEMO_GetLastError() != 0)) {
    DownloadFailed();
    return 0;
  }
  SendMessageW(GetDlgItem(IDC_DOWNLOAD_PROGRESS), PBM_SETPOS, progress, 0);
  if (progress == kProgressDone) {
    const int error = VEMO_GetLastError();
    VEMO_DumpClose(s->login);
    KillTimer(m_hWnd, kDownloadTimer);
    // A full bar alone says nothing: the end and the file are told, or that
    // the file's range held no frame (no file was written).
    const TamoTexts told = Tamo_DownloadEndText(error, m_downloadPath);
    Tamo_MessageBoxText(this, told.zh.c_str(), told.en.c_str());
  }
  return 0;
}

void CDlgPlaySearchPanel::RecordLayout() {
  GetClientRect(&m_initialClient);
  const int fixed[] = {IDC_SEARCH_CALENDAR, IDC_SEARCH_CHANNEL, IDC_SEARCH_TYPE};
  for (int i = 0; i < 3; i++) m_fixed[i] = {fixed[i], ChildRect(m_hWnd, GetDlgItem(fixed[i]))};
  m_bottomLeft = {IDC_DOWNLOAD, ChildRect(m_hWnd, GetDlgItem(IDC_DOWNLOAD))};
  m_bottomRight[0] = {IDC_PLAY_FILE, ChildRect(m_hWnd, GetDlgItem(IDC_PLAY_FILE))};
  m_bottomRight[1] = {IDC_DOWNLOAD_PROGRESS, ChildRect(m_hWnd, GetDlgItem(IDC_DOWNLOAD_PROGRESS))};
}

LRESULT CDlgPlaySearchPanel::OnSize(WPARAM wParam, LPARAM lParam) {
  const LRESULT r = Default(WM_SIZE, wParam, lParam);
  if (!m_initialised || !GetWindow(m_hWnd, GW_CHILD)) return r;
  RECT c;
  GetClientRect(&c);
  const RECT &initial = m_initialClient;
  for (const Anchored &a : m_fixed)
    Place(GetDlgItem(a.id), a.rect.left, a.rect.top, a.rect.right - a.rect.left, a.rect.bottom - a.rect.top);
  const RECT &d = m_bottomLeft.rect;
  Place(GetDlgItem(m_bottomLeft.id), d.left, c.bottom - (initial.bottom - d.top), d.right - d.left, d.bottom - d.top);
  for (const Anchored &a : m_bottomRight) {
    const RECT &b = a.rect;
    Place(GetDlgItem(a.id), c.right - (initial.right - b.left), c.bottom - (initial.bottom - b.top), b.right - b.left,
          b.bottom - b.top);
  }
  const RECT channel = ChildRect(m_hWnd, GetDlgItem(IDC_SEARCH_CHANNEL));
  const RECT download = ChildRect(m_hWnd, GetDlgItem(IDC_DOWNLOAD));
  Place(GetDlgItem(IDC_SEARCH_LIST), kGap, channel.bottom + kGap, c.right - kGap,
        download.top - kGap - (channel.bottom + kGap));
  FitColumns(GetDlgItem(IDC_SEARCH_LIST), m_english);
  Invalidate(TRUE);
  return r;
}
