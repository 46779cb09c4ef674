// The main panel (dlg_main.h). User-interface thread only, except the
// notice callback, which leaves the talk notice with the picture pump.
#include "control/dlg_main.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "config/edit_filter.h"
#include "control/client_session.h"
#include "control/dlg_local_cfg.h"
#include "control/picture_pump.h"
#include "control/resource.h"
#include "control/tamo_messages.h"
#include "control/tamo_quvo.h"

namespace {

constexpr int kTalkRequest = 0xFFFE;  // DVRMSG_TALK_REQUEST
constexpr int kTalkStop = 0x5554;     // DVRMSG_TALK_STOP
// The upper bound OnPresetChange enforces while the user types; SendPreset relies on it and checks
// no range itself.
constexpr int kMaxPreset = 255;
constexpr COLORREF kBackground = RGB(0, 0, 160);
// The panel's parts in pixels: the grids below the top row of buttons, the
// playback side's search panel on the right and control panel below.
constexpr int kGridMargin = 10, kColumnGap = 8;
constexpr int kSearchPanelWidth = 270, kPlayPanelHeight = 60;
constexpr SIZE kGridLeast = {352, 288};  // the live grid's least size: a CIF picture

// VEMO_PTZControl commands of the pad and lens buttons.
struct PtzRow {
  int id, command;
};
// OnPtzButton searches this table by control id. A button missing here would send command 0 when
// pressed.
constexpr PtzRow kPtz[] = {
    {IDC_PTZ_UP, 1},      {IDC_PTZ_DOWN, 2},      {IDC_PTZ_LEFT, 3},     {IDC_PTZ_RIGHT, 4},
    {IDC_ZOOM_IN, 5},     {IDC_ZOOM_OUT, 6},      {IDC_FOCUS_NEAR, 7},   {IDC_FOCUS_FAR, 8},
    {IDC_IRIS_OPEN, 9},   {IDC_IRIS_CLOSE, 10},   {IDC_PTZ_AUTO, 13},
};
constexpr int kSetPresetCommand = 11, kCallPresetCommand = 12;

// Controls kept at their distance from the panel's right edge, in order.
constexpr int kAnchored[28] = {IDC_LOGO,         IDC_SET,        IDC_SPLIT1,     IDC_SPLIT4,
                               IDC_SPLIT9,       IDC_SPLIT16,    IDC_FULLSCREEN, IDC_PTZ_UP,
                               IDC_PTZ_DOWN,     IDC_PTZ_LEFT,   IDC_PTZ_RIGHT,  IDC_PTZ_AUTO,
                               IDC_ZOOM_IN,      IDC_ZOOM_OUT,   IDC_ZOOM_PICTURE, IDC_FOCUS_NEAR,
                               IDC_FOCUS_FAR,    IDC_FOCUS_PICTURE, IDC_IRIS_CLOSE, IDC_IRIS_OPEN,
                               IDC_IRIS_PICTURE, IDC_CAPTURE,    IDC_RECORD,     IDC_SPEECH,
                               IDC_CALL_PRESET,  IDC_SET_PRESET, IDC_SET_PRESET_NUMBER, IDC_CALL_PRESET_NUMBER};

// Live-side controls shown and hidden with live mode.
constexpr int kLiveSide[] = {IDC_SPLIT1,     IDC_SPLIT4,     IDC_SPLIT9,       IDC_SPLIT16,     IDC_FULLSCREEN,
                             IDC_CAPTURE,    IDC_RECORD,     IDC_SPEECH,       IDC_PTZ_UP,      IDC_PTZ_DOWN,
                             IDC_PTZ_LEFT,   IDC_PTZ_RIGHT,  IDC_PTZ_AUTO,     IDC_ZOOM_IN,     IDC_ZOOM_OUT,
                             IDC_FOCUS_NEAR, IDC_FOCUS_FAR,  IDC_IRIS_CLOSE,   IDC_IRIS_OPEN,   IDC_CALL_PRESET,
                             IDC_SET_PRESET, IDC_CALL_PRESET_NUMBER, IDC_SET_PRESET_NUMBER, IDC_LOGO,
                             IDC_FOCUS_PICTURE, IDC_IRIS_PICTURE, IDC_ZOOM_PICTURE};
// ShowSideControls uses only this many leading entries of kLiveSide, while SetMode uses the whole
// array. A new button or edit goes before the pictures, and this number rises with it.
constexpr size_t kLiveSideControls = 23;  // the buttons and edits; the pictures follow

// Tooltips: control, English, Chinese.
struct Tip {
  int id;
  const char *en, *zh;
};
constexpr Tip kTips[] = {
    {IDC_FULLSCREEN, "FullScreen", "全屏"}, {IDC_CAPTURE, "Snap", "快照"}, {IDC_SET, "Setting", "设置"},
    {IDC_LIVE, "Preview", "预览"},          {IDC_PLAY, "PlayBack", "回放"}, {IDC_PTZ_UP, "Up", "上"},
    {IDC_PTZ_DOWN, "Down", "下"},           {IDC_PTZ_LEFT, "Left", "左"},   {IDC_PTZ_RIGHT, "Right", "右"},
    {IDC_PTZ_AUTO, "Auto", "自动"},
};

// The panels the notice callback may reach, by slot (the callback's user value).
struct NoticeSlot {
  PicturePump *pump;
  HWND panel;
};
std::mutex g_slotsLock;  // guards g_slots (the library's receive thread reads them)
NoticeSlot g_slots[8];

// Takes the first entry without a panel and returns its index plus 1, so index 0 is slot 1 and 0
// can mean "none". With all eight entries taken the result is 0, and the callback then ignores
// notices for that panel.
int Slot_Register(PicturePump *pump, HWND panel) {
  std::lock_guard<std::mutex> guard(g_slotsLock);
  for (int i = 0; i < 8; i++)
    if (!g_slots[i].panel) {
      g_slots[i] = {pump, panel};
      return i + 1;
    }
  return 0;
}

// The callback holds the same lock while it uses an entry, so once this returns no notice for the
// slot is under way and later ones find no pump. Slot 0 is accepted and does nothing.
void Slot_Release(int slot) {
  std::lock_guard<std::mutex> guard(g_slotsLock);
  if (slot >= 1 && slot <= 8) g_slots[slot - 1] = {nullptr, nullptr};
}

}  // namespace

// The two range entries cover every id between their ends, so the four split buttons and the two
// preset edits must keep consecutive ids in the resource header.
const MsgMapEntry CDlgMain::messageEntries[] = {
    Msg_Command<&CDlgMain::OnLive>(BN_CLICKED, IDC_LIVE),
    Msg_Command<&CDlgMain::OnPlay>(BN_CLICKED, IDC_PLAY),
    Msg_Command<&CDlgMain::OnSet>(BN_CLICKED, IDC_SET),
    Msg_Command<&CDlgMain::OnRemoteConfig>(0, ID_REMOTE_CONFIG),
    Msg_Command<&CDlgMain::OnLocalSettings>(0, ID_LOCAL_SETTINGS),
    Msg_CommandRange<&CDlgMain::OnSplit>(BN_CLICKED, IDC_SPLIT1, IDC_SPLIT16),
    Msg_Command<&CDlgMain::OnFullScreen>(BN_CLICKED, IDC_FULLSCREEN),
    Msg_Command<&CDlgMain::OnCapture>(BN_CLICKED, IDC_CAPTURE),
    Msg_Command<&CDlgMain::OnRecord>(BN_CLICKED, IDC_RECORD),
    Msg_Command<&CDlgMain::OnSpeech>(BN_CLICKED, IDC_SPEECH),
    Msg_Command<&CDlgMain::OnSetPreset>(BN_CLICKED, IDC_SET_PRESET),
    Msg_Command<&CDlgMain::OnCallPreset>(BN_CLICKED, IDC_CALL_PRESET),
    Msg_CommandRange<&CDlgMain::OnPresetChange>(EN_CHANGE, IDC_SET_PRESET_NUMBER, IDC_CALL_PRESET_NUMBER),
    Msg_Message<&CDlgMain::OnPtzButton>(UM_PTZ_BUTTON),
    Msg_Message<&CDlgMain::OnTalkState>(UM_TALK_STATE),
    Msg_Message<&CDlgMain::OnLoginDone>(UM_LOGIN_DONE),
    Msg_Message<&CDlgMain::OnShowSideControls>(UM_SHOW_SIDE_CONTROLS),
    Msg_Message<&CDlgMain::OnDrawItem>(WM_DRAWITEM),
    Msg_Message<&CDlgMain::OnSize>(WM_SIZE),
    Msg_Message<&CDlgMain::OnEraseBkgnd>(WM_ERASEBKGND),
    Msg_Message<&CDlgMain::OnCtlColor>(WM_CTLCOLORDLG),
    Msg_Message<&CDlgMain::OnCtlColor>(WM_CTLCOLORSTATIC),
    Msg_Message<&CDlgMain::OnCtlColor>(WM_CTLCOLORBTN),
    Msg_Message<&CDlgMain::OnDestroy>(WM_DESTROY),
};
IMPLEMENT_MESSAGE_MAP(CDlgMain, CDialog)

CDlgMain::CDlgMain(PicturePump *pump) : CDialog(IDD_MAIN, nullptr), m_pump(pump) {
  InitializeCriticalSection(&m_playLock);
  m_liveGrid.SetPump(pump);
  m_playGrid.SetPump(pump);
}

// The brush is handed to Windows by OnEraseBkgnd and OnCtlColor, so it has to live as long as the
// window does.
CDlgMain::~CDlgMain() {
  DeleteCriticalSection(&m_playLock);
  if (m_background) DeleteObject(m_background);
}

BOOL CDlgMain::CreatePanel(CWnd *parent) {
  if (!Create(IDD_MAIN, parent)) return FALSE;
  return TRUE;
}

// The order matters: the child windows are created, their handles published in the session, the
// buttons skinned, and the template positions recorded before anything is moved. Notices from the
// recorder are let in last, when the panel can handle them.
BOOL CDlgMain::OnInitDialog() {
  CDialog::OnInitDialog();
  m_background = CreateSolidBrush(kBackground);
  // The children first (the panel's creation), then the panel's own set-up.
  m_liveGrid.Create(IDD_VIDEO_WND, this);
  m_playGrid.Create(IDD_VIDEO_WND, this);
  m_playPanel.Create(IDD_PLAY_CONTROL_PANEL, this);
  m_searchPanel.Create(IDD_SEARCH_PANEL, this);
  ClientSession *s = GetClientSession();
  // The login dialogs and the settings dialog know the panels only through these handles and send
  // their messages to them.
  s->hwndPlayGrid = m_playGrid.m_hWnd;
  s->hwndPlayPanel = m_playPanel.m_hWnd;
  s->hwndSearchPanel = m_searchPanel.m_hWnd;
  s->hwndLiveGrid = m_liveGrid.m_hWnd;
  RECT client;
  GetClientRect(&client);
  m_liveGrid.MoveTo(client);
  m_liveGrid.ShowWindow(SW_SHOW);
  m_liveGrid.LayoutPanes(m_liveGrid.split, 1);

  // Must precede SetTooltips, which finds the buttons through the objects that ApplySkins attaches
  // to them.
  ApplySkins();
  SetTooltips(s->english != 0);
  // Records the positions given by the dialog template. PlaceChildren moves the controls, so
  // recording after it would capture already shifted places.
  AnchorRightControls(1);
  PlaceChildren();
  {
    // Setting an edit's text raises EN_CHANGE. While the scope lives OnPresetChange sees IsFilling
    // and leaves the text alone.
    FillScope fill(this);
    SetDlgItemText(IDC_CALL_PRESET_NUMBER, "0");
    SetDlgItemText(IDC_SET_PRESET_NUMBER, "0");
  }
  // The filter's starting point: the last text known to be good in each edit, equal to what was
  // just shown.
  m_setPresetText = m_callPresetText = "0";
  // From here on OnSize lays out the children. Earlier size messages must not, because the
  // children and the recorded anchors may not exist yet.
  initialised = 1;
  SetMode(0);
  // The callback's user value is an int, too narrow for a 64-bit pointer, so it carries the slot
  // number. The slot is filled before the callback is set, or an early notice would find it empty.
  m_slot = Slot_Register(m_pump, m_hWnd);
  VEMO_SetDVRMessCallBack(&CDlgMain::DvrMessCallBack, m_slot);
  return TRUE;
}

// Each row ties a button object to its control and picture ids. SubclassDlgItem comes first in the
// loops because the caption and the skin are set through the attached object.
void CDlgMain::ApplySkins() {
  struct SkinRow {
    CxSkinButton *button;
    int id;
    UINT normal, down, over, disabled;
    int margin;
  };
  // The picture columns are normal, down, over, disabled, then the margin. The ids do not run in
  // that order, so each must be placed by its column and not by counting up.
  const SkinRow skins[] = {
      {&m_set, IDC_SET, 268, 269, 267, 0, 0},           {&m_live, IDC_LIVE, 239, 240, 241, 0, 0},
      {&m_play, IDC_PLAY, 243, 244, 245, 0, 0},         {&m_split1, IDC_SPLIT1, 247, 248, 249, 0, 0},
      {&m_split4, IDC_SPLIT4, 252, 253, 254, 0, 0},     {&m_split9, IDC_SPLIT9, 255, 256, 257, 0, 0},
      {&m_split16, IDC_SPLIT16, 259, 4, 258, 0, 0},     {&m_fullScreen, IDC_FULLSCREEN, 262, 263, 261, 0, 0},
      {&m_capture, IDC_CAPTURE, 265, 266, 264, 0, 0},   {&m_speech, IDC_SPEECH, 299, 300, 298, 299, 4},
      {&m_record, IDC_RECORD, 302, 303, 301, 0, 4},     {&m_callPreset, IDC_CALL_PRESET, 305, 306, 304, 0, 0},
      {&m_setPreset, IDC_SET_PRESET, 313, 316, 314, 0, 0},
  };
  for (const SkinRow &r : skins) {
    r.button->SubclassDlgItem(r.id, this);
    r.button->SetWindowText("");
    r.button->SetSkin(r.normal, r.down, r.over, r.disabled, r.margin);
  }
  struct PadRow {
    CPtzSkinButton *button;
    int id;
    UINT normal, down, over, mask;
  };
  // Zoom in, focus near and iris close share one set of pictures, and their three counterparts
  // share another. These six have no mask; the pad's arrows and disc each have their own.
  const PadRow pads[] = {
      {&m_up, IDC_PTZ_UP, 272, 271, 273, 270},          {&m_down, IDC_PTZ_DOWN, 276, 275, 277, 274},
      {&m_left, IDC_PTZ_LEFT, 280, 281, 279, 278},      {&m_right, IDC_PTZ_RIGHT, 284, 285, 283, 282},
      {&m_auto, IDC_PTZ_AUTO, 287, 289, 288, 286},      {&m_zoomIn, IDC_ZOOM_IN, 290, 291, 292, 0},
      {&m_focusNear, IDC_FOCUS_NEAR, 290, 291, 292, 0}, {&m_irisClose, IDC_IRIS_CLOSE, 290, 291, 292, 0},
      {&m_zoomOut, IDC_ZOOM_OUT, 293, 294, 295, 0},     {&m_focusFar, IDC_FOCUS_FAR, 293, 294, 295, 0},
      {&m_irisOpen, IDC_IRIS_OPEN, 293, 294, 295, 0},
  };
  for (const PadRow &r : pads) {
    r.button->SubclassDlgItem(r.id, this);
    r.button->SetWindowText("");
    r.button->SetSkin(r.normal, r.down, r.over, r.mask);
  }
  m_setPresetNumber.Attach(GetDlgItem(IDC_SET_PRESET_NUMBER));
  m_callPresetNumber.Attach(GetDlgItem(IDC_CALL_PRESET_NUMBER));
}

// The split buttons' tips read the same in both languages and are set directly. The others are
// looked up by id, and a control with no CxSkinButton object behind it is passed over. Calling
// this again replaces the tips with the other language.
void CDlgMain::SetTooltips(bool english) {
  m_split1.SetToolTipText("1x1");
  m_split4.SetToolTipText("2x2");
  m_split9.SetToolTipText("3x3");
  m_split16.SetToolTipText("4x4");
  for (const Tip &t : kTips) {
    CxSkinButton *b = dynamic_cast<CxSkinButton *>(CWnd::FromHandlePermanent(GetDlgItem(t.id)));
    if (b) b->SetToolTipText(english ? t.en : t.zh);
  }
}

// With record set it stores each control's rectangle and its distance from the right edge;
// otherwise it moves the controls back to that distance. A button from 700 to 760 in a panel 800
// wide has margin 40; at width 1000 its left becomes 1000 - 40 - 60 = 900. Top and size stay as
// recorded, so repeated resizing adds no drift.
void CDlgMain::AnchorRightControls(int record) {
  RECT client;
  GetClientRect(&client);
  for (size_t i = 0; i < std::size(kAnchored); i++) {
    HWND w = GetDlgItem(kAnchored[i]);
    Anchor &a = m_anchors[i];
    if (record) {
      RECT r;
      GetWindowRect(w, &r);
      // Screen coordinates become panel coordinates; the rectangle is passed as its two corner
      // points.
      MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&r), 2);
      a = {kAnchored[i], r, client.right - r.right};
      continue;
    }
    const int width = a.rect.right - a.rect.left, height = a.rect.bottom - a.rect.top;
    // The Set button belongs to the top row on the left, so it keeps its recorded place.
    const int left = kAnchored[i] == IDC_SET ? a.rect.left : client.right - a.margin - width;
    // Drawing is suppressed here because PlaceChildren repaints the whole panel once everything
    // has moved.
    SetWindowPos(w, nullptr, left, a.rect.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  if (record) m_anchorsRecorded = 1;
  // The arrows are placed around the disc, so the disc must already be at its new position.
  if (!record) PlacePad();
}

// The pad's arrows around the disc in pixels of their own pictures: left
// and right beside it, up above and down below them, each touching its
// neighbour and lying over none (dialog units would spread or squeeze
// pictures of a fixed size with the font).
void CDlgMain::PlacePad() {
  auto rectOf = [&](int id) {
    RECT r;
    ::GetWindowRect(GetDlgItem(id), &r);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&r), 2);
    return r;
  };
  auto put = [&](int id, int x, int y) {
    SetWindowPos(GetDlgItem(id), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  };
  // All five rectangles are read before the first move, so no position depends on an arrow that
  // has already been shifted.
  const RECT disc = rectOf(IDC_PTZ_AUTO), left = rectOf(IDC_PTZ_LEFT), right = rectOf(IDC_PTZ_RIGHT);
  const RECT up = rectOf(IDC_PTZ_UP), down = rectOf(IDC_PTZ_DOWN);
  // With a disc from (100,100) to (140,140) the centre is (120,120). Side arrows 20 wide and 30
  // high get top 105, the left one at x 80 and the right one at 140. An up arrow 30 wide and 20
  // high goes to (105,85), and the down arrow starts at y 135, where the side arrows end.
  const int cx = (disc.left + disc.right) / 2, cy = (disc.top + disc.bottom) / 2;
  const int leftH = left.bottom - left.top, rightH = right.bottom - right.top;
  const int leftTop = cy - leftH / 2, rightTop = cy - rightH / 2;
  put(IDC_PTZ_LEFT, disc.left - (left.right - left.left), leftTop);
  put(IDC_PTZ_RIGHT, disc.right, rightTop);
  put(IDC_PTZ_UP, cx - (up.right - up.left) / 2, std::min(leftTop, rightTop) - (up.bottom - up.top));
  put(IDC_PTZ_DOWN, cx - (down.right - down.left) / 2, std::max(leftTop + leftH, rightTop + rightH));
}

// The grids start at the lowest bottom edge of the three top buttons. It is measured from the
// windows, so it follows whatever size the dialog font gives them.
int CDlgMain::GridTop() const {
  int bottom = 0;
  for (int id : {IDC_LIVE, IDC_PLAY, IDC_SET}) {
    RECT r;
    ::GetWindowRect(GetDlgItem(id), &r);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&r), 2);
    bottom = std::max(bottom, (int)r.bottom);
  }
  return bottom;
}

// The space needed is set by the control that reaches farthest left: its width plus its margin. A
// control 60 wide with margin 40 needs 100. Only recorded values are used, so the result does not
// change with the panel's size.
int CDlgMain::ColumnWidth() const {
  int width = 0;
  for (const Anchor &a : m_anchors) {
    if (a.id == IDC_SET) continue;
    width = std::max(width, (int)(a.rect.right - a.rect.left) + a.margin);
  }
  return width;
}

// The larger need of live and play mode, so that switching modes never calls for a resize. Before
// the anchors are recorded it is 0 by 0, which makes Layout take the given size unchanged.
SIZE CDlgMain::MinimumSize() const {
  if (!m_anchorsRecorded) return SIZE{0, 0};
  int below = 0, setRight = 0;
  for (const Anchor &a : m_anchors) {
    if (a.id == IDC_SET) setRight = a.rect.right;
    else below = std::max(below, (int)a.rect.bottom);
  }
  // Live: the grid of its least size left of the column, the top row's
  // buttons clear of the column; play: the control panel's buttons beside
  // the search panel.
  const int live = std::max(kGridMargin + kGridLeast.cx, setRight) + kColumnGap + ColumnWidth();
  int panel = 0;
  if (m_playPanel.m_hWnd) {
    // Finds the rightmost edge among the play panel's direct children, measured in that panel's
    // own coordinates. The play panel is as wide as the space left of the search panel, so that
    // edge decides the width.
    for (HWND c = ::GetWindow(m_playPanel.m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      if (::GetDlgCtrlID(c) == IDC_PLAY_SLIDER) continue;  // the slider takes the width it is given
      RECT r;
      ::GetWindowRect(c, &r);
      MapWindowPoints(nullptr, m_playPanel.m_hWnd, reinterpret_cast<POINT *>(&r), 2);
      panel = std::max(panel, (int)r.right + kGridMargin);
    }
  }
  const int play = panel + kSearchPanelWidth;
  // The height must hold both the lowest anchored control and a 288-pixel grid below the top row.
  // With the column ending at 420 and the top row at 40 it is max(430, 338) = 430.
  return SIZE{std::max(live, play), std::max(below + kGridMargin, GridTop() + kGridLeast.cy + kGridMargin)};
}

// Places the windows of both modes whatever is showing, so SetMode only has to show and hide. The
// anchored controls go first.
void CDlgMain::PlaceChildren() {
  RECT c;
  GetClientRect(&c);
  AnchorRightControls(0);
  // The live grid ends where the column of buttons begins, whatever size
  // the dialog font gives the column.
  const int columnLeft = c.right - ColumnWidth() - kColumnGap, top = c.top + GridTop();
  m_liveGrid.MoveTo(RECT{c.left + kGridMargin, top, columnLeft, c.bottom - kGridMargin});
  // The play grid leaves 270 pixels on the right for the search panel and 60 below for the control
  // panel. The search panel takes the full height under the top row, so the control panel stops at
  // its left edge.
  m_playGrid.MoveTo(RECT{c.left, top, c.right - kSearchPanelWidth, c.bottom - kPlayPanelHeight});
  SetWindowPos(m_searchPanel.m_hWnd, nullptr, c.right - kSearchPanelWidth, top, kSearchPanelWidth, c.bottom - top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(m_playPanel.m_hWnd, nullptr, c.left, c.bottom - kPlayPanelHeight, c.right - kSearchPanelWidth - c.left,
               kPlayPanelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  // The panel and every child drawn anew where they stand now: the moves
  // above draw nothing, and the panel clips its children, so a button moved
  // onto what a pane or the edge of the window showed would keep it.
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The least size is measured from left and top, so a rectangle that is too small grows to the
// right and downwards.
void CDlgMain::Layout(int left, int top, int right, int bottom) {
  // Below its least size the panel keeps that size: the page shows part
  // of it rather than buttons over the pictures.
  const SIZE least = MinimumSize();
  right = std::max(right, left + (int)least.cx);
  bottom = std::max(bottom, top + (int)least.cy);
  SetWindowPos(m_hWnd, nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // A move that keeps the size sends no WM_SIZE, so the children are placed here too and not only
  // from OnSize.
  if (GetWindow(m_hWnd, GW_CHILD) && m_anchorsRecorded) PlaceChildren();
}

LRESULT CDlgMain::OnSize(WPARAM wParam, LPARAM lParam) {
  const LRESULT r = Default(WM_SIZE, wParam, lParam);
  if (initialised) PlaceChildren();
  return r;
}

// Mode 0 is live, 1 is playback. Everything that depends on the mode is switched here, including
// both check marks, so the two mode buttons cannot disagree with what is shown.
void CDlgMain::SetMode(int mode) {
  m_liveGrid.ShowGrid(mode == 0);
  for (int id : kLiveSide) ::ShowWindow(GetDlgItem(id), mode == 0 ? SW_SHOW : SW_HIDE);
  m_playGrid.ShowWindow(mode == 1 ? SW_SHOW : SW_HIDE);
  m_searchPanel.ShowPanel(mode == 1);
  m_playPanel.ShowPanel(mode == 1 ? SW_SHOW : SW_HIDE);
  m_live.SetCheck(mode == 0 ? BST_CHECKED : BST_UNCHECKED);
  m_play.SetCheck(mode == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// For full screen: hides or restores the top row and the live side's buttons and edits. The
// pictures at the end of kLiveSide are left as they are.
void CDlgMain::ShowSideControls(int show) {
  for (int id : {IDC_LIVE, IDC_PLAY, IDC_SET}) ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE);
  for (size_t i = 0; i < kLiveSideControls; i++) ::ShowWindow(GetDlgItem(kLiveSide[i]), show ? SW_SHOW : SW_HIDE);
}

LRESULT CDlgMain::OnShowSideControls(WPARAM wParam, LPARAM) {
  ShowSideControls(wParam != 0);
  return 0;
}

void CDlgMain::OnLive() { SetMode(0); }

void CDlgMain::OnPlay() { SetMode(1); }

// The choice is not returned here: Windows delivers it to the panel as a command, which the
// message map passes to OnRemoteConfig or OnLocalSettings.
void CDlgMain::OnSet() {
  HMENU bar = LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MENU_POPUP));
  HMENU menu = bar ? GetSubMenu(bar, 0) : nullptr;
  if (menu) {
    if (GetClientSession()->english) {
      const char *const texts[] = {"DvrSetting", "LocalSetting"};
      // The items are renamed by position, so the texts must stay in the menu resource's order.
      // The widened text has to live until SetMenuItemInfoW has copied it.
      for (UINT i = 0; i < 2; i++) {
        const WideText w = Text_Widen(texts[i]);
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = const_cast<WCHAR *>(Text_Ptr(w));
        SetMenuItemInfoW(menu, i, TRUE, &info);
      }
    }
    POINT pt;
    GetCursorPos(&pt);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
  }
  // Destroying the bar also destroys its submenu, so the popup needs no call of its own.
  if (bar) DestroyMenu(bar);
}

// Needs a login, whose handle the configuration dialogs work with; without one the command does
// nothing.
void CDlgMain::OnRemoteConfig() {
  ClientSession *s = GetClientSession();
  if (!s->login) return;
  if (!Tamo_OpenQuvoConfig(s->login, s->english ? 2 : 0)) {
    MessageBox(s->english ? "The configuration dialogs (quvoConfig) cannot be loaded"
                          : "无法加载配置对话框(quvoConfig)!",
               "TamoClient", MB_OK | MB_ICONEXCLAMATION);
  }
}

void CDlgMain::OnLocalSettings() {
  CDlgLocalCfg dialog(this);
  dialog.DoModal();
}

void CDlgMain::OnSplit(UINT id) {
  static const int kCounts[] = {1, 4, 9, 16};
  // The id's distance from IDC_SPLIT1 picks the count: the third button, IDC_SPLIT9, gives index 2
  // and 9 panes.
  m_liveGrid.LayoutPanes(kCounts[id - IDC_SPLIT1], 1);
  m_liveGrid.zoomed = 0;
}

void CDlgMain::OnFullScreen() {
  m_liveGrid.ToggleFullScreen(1);
  // The buttons come back through UM_SHOW_SIDE_CONTROLS with a nonzero wParam.
  ShowSideControls(0);
}

void CDlgMain::OnCapture() { m_liveGrid.CapturePicture(); }

void CDlgMain::OnRecord() { PostMessageW(m_liveGrid.m_hWnd, UM_RECORD_TOGGLE, 0, 0); }

// The selection is a position in the grid, and paneOrder tells which pane stands there. A
// selection outside 0 to 15 falls back to the first position. The result can be null, so callers
// test it before use.
CDeviceStream *CDlgMain::SelectedStream() {
  const int position = m_liveGrid.selected < 0 || m_liveGrid.selected > 15 ? 0 : m_liveGrid.selected;
  return CDlgVideoWnd::StreamOf(m_liveGrid.paneOrder[position]->m_hWnd);
}

// wParam is the button's id. With a nonzero lParam the button's command from kPtz is sent; with
// lParam 0 it is command 0, whichever button it was. The channel comes from the selected pane's
// stream.
LRESULT CDlgMain::OnPtzButton(WPARAM wParam, LPARAM lParam) {
  ClientSession *s = GetClientSession();
  CDeviceStream *stream = SelectedStream();
  if (!s->login || !stream) return 0;
  const int channel = VEMO_GetRealChnnl(stream);
  int command = 0;
  if (lParam != 0) {
    for (const PtzRow &r : kPtz)
      if (r.id == (int)wParam) command = r.command;
  }
  (void)VEMO_PTZControl(s->login, channel, command, 0);
  return 0;
}

// Shared by setting and calling a preset, which differ only in the edit and the command. An empty
// edit counts as preset 0. Nothing is sent without a login, a stream in the selected pane and a
// channel above 0.
void CDlgMain::SendPreset(int editId, int command) {
  const int preset = atoi(GetDlgItemText(editId).c_str());
  ClientSession *s = GetClientSession();
  CDeviceStream *stream = SelectedStream();
  if (!s->login || !stream) return;
  const int channel = VEMO_GetRealChnnl(stream);
  if (channel > 0) (void)VEMO_PTZControl(s->login, channel, command, preset);
}

void CDlgMain::OnSetPreset() { SendPreset(IDC_SET_PRESET_NUMBER, kSetPresetCommand); }

void CDlgMain::OnCallPreset() { SendPreset(IDC_CALL_PRESET_NUMBER, kCallPresetCommand); }

// Serves both preset edits, each with its own remembered text for the filter to fall back on.
// Digits from 0 to 255 are accepted.
void CDlgMain::OnPresetChange(UINT id) {
  if (IsFilling()) return;
  HWND edit = GetDlgItem((int)id);
  FilterRule rule = {};
  rule.allowed = kDigitChars;
  rule.upper = kMaxPreset;
  rule.lower = 0;
  rule.check = true;
  std::string &remembered = id == IDC_SET_PRESET_NUMBER ? m_setPresetText : m_callPresetText;
  const FilterStep step = Filter_Check(Text_OfWindow(edit), rule, remembered);
  if (step.setBox) {
    // Writing the corrected text raises EN_CHANGE again; the scope stops that from re-entering the
    // filter.
    FillScope fill(this);
    Text_SetWindow(edit, step.boxText.c_str());
  }
  if (step.accepted) return;
  ::SetFocus(edit);
  // Selects the whole text, so the next key typed replaces the refused entry.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

// Callers must have checked that there is a login. The start can fail, so the button is checked
// only after success, and the two known error numbers get their own wording.
void CDlgMain::TalkOn() {
  ClientSession *s = GetClientSession();
  if (VEMO_SpeechStart(s->login)) {
    m_speech.SetCheck(BST_CHECKED);
    return;
  }
  // The box is checked only for talk that runs; the reason is said.
  m_speech.SetCheck(BST_UNCHECKED);
  const int error = VEMO_GetLastError();
  std::string zh = "打开对讲失败: ", en = "Talk could not start: ";
  if (error == 11) {
    zh += "录像机拒绝了对讲(可能已有对讲)";
    en += "the recorder refused it (another talk may be on)";
  } else if (error == 7) {
    zh += "无法连接录像机的对讲端口";
    en += "the recorder's talk port cannot be reached";
  } else {
    zh += "错误 " + std::to_string(error);
    en += "error " + std::to_string(error);
  }
  MessageBox((s->english ? en : zh).c_str(), "TamoClient", MB_OK | MB_ICONEXCLAMATION);
}

void CDlgMain::TalkOff() {
  (void)VEMO_SpeechStop(GetClientSession()->login);
  m_speech.SetCheck(BST_UNCHECKED);
}

// Whether to start or stop is asked of the library, not read from the button, because talk can
// also be changed by the recorder through OnTalkState.
void CDlgMain::OnSpeech() {
  ClientSession *s = GetClientSession();
  if (!s->login) {
    m_speech.SetCheck(BST_UNCHECKED);
    return;
  }
  if (VEMO_IsOnSpeech(s->login)) {
    TalkOff();
  } else {
    TalkOn();
  }
}

// Runs on the library's thread, so it touches no window and leaves the change to the pump: 0 for a
// request, 1 for a stop, as OnTalkState expects. The lock is held through Notify, which keeps
// OnDestroy from releasing the slot in the middle.
void CDlgMain::DvrMessCallBack(int code, LoginHandle *, char *, int, char *, int, int user) {
  if (user == 0 || (code != kTalkRequest && code != kTalkStop)) return;
  std::lock_guard<std::mutex> guard(g_slotsLock);
  if (user < 1 || user > 8 || !g_slots[user - 1].pump) return;
  g_slots[user - 1].pump->Notify(g_slots[user - 1].panel, UM_TALK_STATE, code == kTalkRequest ? 0 : 1);
}

// The notice arrives later than the event, so the login is checked again. A request while talk is
// already running is ignored, which avoids a second start.
LRESULT CDlgMain::OnTalkState(WPARAM wParam, LPARAM) {
  ClientSession *s = GetClientSession();
  if (!s->login) return 0;
  if (wParam != 0) {
    TalkOff();
  } else if (!VEMO_IsOnSpeech(s->login)) {
    TalkOn();
  }
  return 0;
}

LRESULT CDlgMain::OnLoginDone(WPARAM, LPARAM) {
  // The language may have been chosen in the login dialog after OnInitDialog set the tips, so the
  // English ones are set again.
  if (GetClientSession()->english) SetTooltips(true);
  return 0;
}

LRESULT CDlgMain::OnDrawItem(WPARAM wParam, LPARAM lParam) {
  // Owner-drawn buttons are offered the message first; anything they do not take goes to the
  // default handling.
  if (CxSkinButton::ReflectDrawItem(lParam)) return TRUE;
  return Default(WM_DRAWITEM, wParam, lParam);
}

LRESULT CDlgMain::OnEraseBkgnd(WPARAM wParam, LPARAM) {
  RECT r;
  GetClientRect(&r);
  FillRect(reinterpret_cast<HDC>(wParam), &r, m_background);
  // Nonzero tells Windows that the background is done, so it does not erase again.
  return 1;
}

LRESULT CDlgMain::OnCtlColor(WPARAM wParam, LPARAM lParam) {
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetBkColor(dc, kBackground);
  SetTextColor(dc, RGB(255, 255, 255));
  (void)lParam;
  // The same brush serves the dialog, its labels and its buttons, so they blend into the panel.
  // Windows only borrows it; the destructor frees it.
  return reinterpret_cast<LRESULT>(m_background);
}

// The slot is released first, so that no new notice is queued for a window that is going away.
// Clearing m_slot makes a later release harmless. Children still exist during their parent's
// WM_DESTROY, so the grids can be taken down here in a set order.
LRESULT CDlgMain::OnDestroy(WPARAM wParam, LPARAM lParam) {
  Slot_Release(m_slot);
  m_slot = 0;
  const LRESULT r = Default(WM_DESTROY, wParam, lParam);
  m_liveGrid.DestroyGrid();
  if (m_playGrid.m_hWnd) ::DestroyWindow(m_playGrid.m_hWnd);
  return r;
}
