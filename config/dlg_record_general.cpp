// "录像设置" (DlgRecordGeneral): the Record section's two switches (overwrite,
// date/time overlay) and per channel its resolution, quality, frame rate,
// pre-event rate, audio input and the weekly schedule, painted cell by cell
// in a 7 x 24 grid. A resolution change applies to all 17 records. Every
// other byte travels back as read. Dialog thread.
#include <algorithm>
#include <cstring>

#include "config/device_pages.h"
#include "config/page_rules.h"
#include "config/quvo_dialogs.h"
#include "config/setting_lists.h"
#include "sdk/vemo_board.h"

namespace {

constexpr FieldLabel kRecordFields[] = {
    {"Resolution", IDC_REC_LABEL_RESOLUTION}, {"Quality", IDC_REC_LABEL_QUALITY},
    {"FrameRate", IDC_REC_LABEL_FRAME_RATE},  {"AudioChannel", IDC_REC_LABEL_AUDIO},
    {"PreFrameRate", IDC_REC_LABEL_PRE_RATE}, {"TimeStamp", IDC_REC_LABEL_OVERLAY},
    {"Overwrite", IDC_REC_LABEL_OVERWRITE},   {"Schedule", 0, "录像计划"},
};
constexpr PageLabels kRecordLabels = {kRecordFields, std::size(kRecordFields), nullptr, IDC_REC_LABEL_CHANNEL};
constexpr PageTexts kRecordTexts = {"录像参数", "获取录像参数失败", "设置录像参数失败", "设置录像参数成功",
                                    MB_ICONERROR, false, &kRecordLabels};
constexpr int kChannels = 16;       // the channel list; record 16 is reached by copy-to only
constexpr int kRecords = SETUP_CHANNEL_ENTRIES;
constexpr int kResolutionCif = 1;  // the list's resolution before the section is read

// The grid in pixels of the page, as the schedule needs it whatever the font.
constexpr int kGridX = 50, kGridY = 260, kGridWidth = 436, kGridHeight = 144;
constexpr int kDayLabelGap = 4;  // pixels between a day's label and the grid
constexpr int kHours = SETUP_SCHEDULE_HOURS, kDays = SETUP_SCHEDULE_DAYS;
// Paint values of the four boxes (0 for the first, else the box's offset + 1).
constexpr uint8_t kPaintValues[] = {SCHEDULE_NONE, SCHEDULE_CONTINUOUS, SCHEDULE_ALARM_ONLY, SCHEDULE_PRE_ALARM};
constexpr COLORREF kNoneColour = RGB(212, 212, 212), kTimedColour = RGB(255, 255, 0),
                   kAlarmColour = RGB(255, 0, 255), kBothColour = RGB(0, 255, 255);
constexpr COLORREF kSwatchColours[] = {kNoneColour, kTimedColour, kAlarmColour, kBothColour};
static_assert(std::size(kSwatchColours) == IDC_REC_PAINT_LAST - IDC_REC_PAINT_FIRST + 1);

}  // namespace

const MsgMapEntry DlgRecordGeneral::messageEntries[] = {
    Msg_Command<&DlgRecordGeneral::OnSave>(BN_CLICKED, IDC_SAVE),
    Msg_Command<&DlgRecordGeneral::OnChannelChanged>(CBN_SELCHANGE, IDC_REC_CHANNEL),
    Msg_Command<&DlgRecordGeneral::OnResolutionChanged>(CBN_SELCHANGE, IDC_REC_RESOLUTION),
    Msg_CommandRange<&DlgRecordGeneral::OnPaintValue>(BN_CLICKED, IDC_REC_PAINT_FIRST, IDC_REC_PAINT_LAST),
    Msg_Command<&DlgRecordGeneral::OnCopyTo>(BN_CLICKED, IDC_REC_COPY),
    Msg_Message<&DlgRecordGeneral::OnGridPress>(WM_LBUTTONDOWN),
    Msg_Message<&DlgRecordGeneral::OnGridDrag>(WM_MOUSEMOVE),
    Msg_Message<&DlgRecordGeneral::OnGridRelease>(WM_LBUTTONUP),
    Msg_Message<&DlgRecordGeneral::OnCaptureChanged>(WM_CAPTURECHANGED),
    Msg_Message<&DlgRecordGeneral::OnPaint>(WM_PAINT),
    Msg_Message<&DlgRecordGeneral::OnCtlColorStatic>(WM_CTLCOLORSTATIC),
};
IMPLEMENT_MESSAGE_MAP(DlgRecordGeneral, DlgSectionPage)

DlgRecordGeneral::DlgRecordGeneral(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_RECORD_GENERAL, parent, login, SETUP_ID_RECORD, &m_record, sizeof m_record, kRecordTexts,
                     true) {}

BOOL DlgRecordGeneral::OnInitDialog() {
  CDialog::OnInitDialog();
  TranslatePage("DlgRecordGeneral");
  CheckDlgButton(m_hWnd, IDC_REC_PAINT_FIRST, BST_CHECKED);
  m_appliedResolution = kResolutionCif;
  Page_AddNumbers(*this, IDC_REC_CHANNEL, kChannels);
  // The recorder's choices: qualities (the highest first), no/yes, audio
  // inputs, resolutions and the frame rates each allows.
  struct ListItems {
    int id;
    const SettingOptions &options;
  };
  const ListItems lists[] = {{IDC_REC_QUALITY, kSettingQualities},
                             {IDC_REC_OVERLAY, kSettingNoYes},
                             {IDC_REC_AUDIO, kSettingAudioInputs},
                             {IDC_REC_OVERWRITE, kSettingNoYes},
                             {IDC_REC_RESOLUTION, kSettingResolutions}};
  for (const ListItems &l : lists) {
    Setting_FillList(GetDlgItem(l.id), l.options);
    if (l.id != IDC_REC_RESOLUTION) Page_SelectList(*this, l.id, 0);
  }
  Page_SelectList(*this, IDC_REC_CHANNEL, 0);
  FillFrameRates(kResolutionCif, 1);
  Setting_FillList(GetDlgItem(IDC_REC_PRE_RATE), kSettingPreRates);
  // The grid: a bordered static placed in pixels; its client area holds 24 x 7 cells.
  HWND grid = GetDlgItem(IDC_REC_GRID);
  SetWindowPos(grid, nullptr, kGridX, kGridY, kGridWidth, kGridHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetClientRect(grid, &m_grid.surface);
  m_grid.columns = kHours;
  m_grid.rows = kDays;
  m_grid.cellWidth = (m_grid.surface.right - m_grid.surface.left) / (double)kHours;
  m_grid.cellHeight = (m_grid.surface.bottom - m_grid.surface.top) / (double)kDays;
  PlaceDayLabels();
  if (!LoadSection()) return FALSE;
  // The video standard decides the frame rates; NTSC when it cannot be read.
  m_board = Vemo_RecorderBoard(m_login);
  m_videoStandard = m_board.standard;
  m_appliedResolution = m_record.RecBasic[0].Resolution;
  FillControls();
  return TRUE;
}

// The days' labels beside their rows of the grid, as wide as the widest
// day's name in the page's language needs, ending just left of the grid.
void DlgRecordGeneral::PlaceDayLabels() {
  int width = 0;
  HWND first = GetDlgItem(IDC_REC_DAY_FIRST);
  HDC dc = ::GetDC(first);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(first, WM_GETFONT, 0, 0)));
  for (int d = 0; d < kDays; d++) {
    const WideText w = Text_Widen(Text_OfWindow(GetDlgItem(IDC_REC_DAY_FIRST + d)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, Text_Ptr(w), (int)w.size(), &size);
    width = std::max(width, (int)size.cx);
  }
  SelectObject(dc, old);
  ::ReleaseDC(first, dc);
  RECT grid, label;
  ::GetWindowRect(GetDlgItem(IDC_REC_GRID), &grid);
  ::GetWindowRect(first, &label);
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT *>(&grid), 2);
  const int height = label.bottom - label.top;
  const int border = (grid.bottom - grid.top - m_grid.surface.bottom) / 2;
  for (int d = 0; d < kDays; d++) {
    const int middle = grid.top + border + (int)((d + 0.5) * m_grid.cellHeight);
    SetWindowPos(GetDlgItem(IDC_REC_DAY_FIRST + d), nullptr, std::max(0, (int)grid.left - kDayLabelGap - width),
                 middle - height / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void DlgRecordGeneral::FillControls() { ExchangeChannel(false, m_current); }

void DlgRecordGeneral::ExchangeChannel(bool save, int c) {
  if (c < 0 || c >= kRecords) return;
  REC_BASIC &b = m_record.RecBasic[c];
  HWND rate = GetDlgItem(IDC_REC_FRAME_RATE), pre = GetDlgItem(IDC_REC_PRE_RATE);
  if (save) {
    m_record.Overwrite = (uint8_t)Setting_Selected(GetDlgItem(IDC_REC_OVERWRITE), m_record.Overwrite);
    m_record.TimeStamp = (uint8_t)Setting_Selected(GetDlgItem(IDC_REC_OVERLAY), m_record.TimeStamp);
    b.Resolution = (uint8_t)Setting_Selected(GetDlgItem(IDC_REC_RESOLUTION), b.Resolution);
    b.FrameRate = (uint32_t)Setting_Selected(rate, b.FrameRate);
    b.PreFrameRate = (uint32_t)Setting_Selected(pre, b.PreFrameRate);
    b.Quality = (uint32_t)Setting_Selected(GetDlgItem(IDC_REC_QUALITY), b.Quality);
    b.AudioChannel = (uint8_t)Setting_Selected(GetDlgItem(IDC_REC_AUDIO), b.AudioChannel);
    return;
  }
  Setting_Select(GetDlgItem(IDC_REC_OVERWRITE), m_record.Overwrite);
  Setting_Select(GetDlgItem(IDC_REC_OVERLAY), m_record.TimeStamp);
  Setting_Select(GetDlgItem(IDC_REC_RESOLUTION), b.Resolution);
  FillFrameRates(m_appliedResolution, m_videoStandard);
  // A level 1 reads as 2, as on the recorder.
  Setting_Select(rate, b.FrameRate == 1 ? RATE_LEVEL_FIRST : b.FrameRate);
  Setting_Select(pre, b.PreFrameRate);
  Setting_Select(GetDlgItem(IDC_REC_QUALITY), b.Quality);
  Setting_Select(GetDlgItem(IDC_REC_AUDIO), b.AudioChannel);
}

void DlgRecordGeneral::FillFrameRates(int resolution, int standard) {
  // Levels 2 up to the top of the resolution and the budget's limit (the
  // lowest level when the others leave none), the last selected.
  HWND list = GetDlgItem(IDC_REC_FRAME_RATE);
  int top = (int)Settings_RecordRateTop((uint32_t)resolution);
  const int limit = m_current >= 0 && m_current < kRecords
                        ? std::max(Settings_RecordRateLimit(m_record, m_current, m_board), (int)RATE_LEVEL_FIRST)
                        : top;
  if (top > limit) top = limit;
  Setting_FillList(list, kSettingRecordRates, standard, 0, top >= (int)RATE_LEVEL_FIRST ? top - (int)RATE_LEVEL_FIRST + 1 : 0);
  SendMessageW(list, CB_SETCURSEL, SendMessageW(list, CB_GETCOUNT, 0, 0) - 1, 0);
}

void DlgRecordGeneral::OnResolutionChanged() {
  const int chosen = (int)Setting_Selected(GetDlgItem(IDC_REC_RESOLUTION), -1);
  if (chosen < 0 || chosen == m_appliedResolution) return;
  m_appliedResolution = chosen;
  // Every record takes the new resolution at the highest rate it allows.
  const uint32_t level = Settings_RecordRateTop((uint32_t)chosen);
  for (REC_BASIC &b : m_record.RecBasic) {
    b.Resolution = (uint8_t)chosen;
    b.FrameRate = level;
  }
  FillFrameRates(chosen, m_videoStandard);
}

COLORREF DlgRecordGeneral::CellColour(int hour, int day, const void *self) {
  const DlgRecordGeneral *page = static_cast<const DlgRecordGeneral *>(self);
  if (page->m_current < 0 || page->m_current >= kRecords) return kNoneColour;
  switch (page->m_record.RecBasic[page->m_current].Schedule[day][hour]) {
    case SCHEDULE_NONE: return kNoneColour;
    case SCHEDULE_CONTINUOUS: return kTimedColour;
    case SCHEDULE_ALARM_ONLY: return kAlarmColour;
    default: return kBothColour;  // timed and alarm, and any other value
  }
}

void DlgRecordGeneral::DrawSchedule() { Grid_Draw(GetDlgItem(IDC_REC_GRID), m_grid, &DlgRecordGeneral::CellColour, this); }

LRESULT DlgRecordGeneral::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  BeginPaint(m_hWnd, &ps);
  EndPaint(m_hWnd, &ps);
  DrawSchedule();
  return 0;
}

void DlgRecordGeneral::OnPaintValue(UINT id) {
  for (int box = IDC_REC_PAINT_FIRST; box <= IDC_REC_PAINT_LAST; box++) CheckDlgButton(m_hWnd, box, BST_UNCHECKED);
  CheckDlgButton(m_hWnd, id, BST_CHECKED);
  m_paintValue = kPaintValues[id - IDC_REC_PAINT_FIRST];
}

POINT DlgRecordGeneral::GridPoint(LPARAM lParam) {
  POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
  MapWindowPoints(m_hWnd, GetDlgItem(IDC_REC_GRID), &p, 1);
  return p;
}

void DlgRecordGeneral::PaintCell(int hour, int day, void *self) {
  DlgRecordGeneral *page = static_cast<DlgRecordGeneral *>(self);
  if (page->m_current < 0 || page->m_current >= kRecords) return;
  page->m_record.RecBasic[page->m_current].Schedule[day][hour] = page->m_paintValue;
  Grid_FillCell(page->GetDlgItem(IDC_REC_GRID), page->m_grid, hour, day, CellColour(hour, day, page));
}

// A press on a cell paints it and starts a drag: while the button is held,
// every cell the pointer passes over is painted too.
LRESULT DlgRecordGeneral::OnGridPress(WPARAM wParam, LPARAM lParam) {
  const POINT p = GridPoint(lParam);
  int hour = 0, day = 0;
  if (m_current >= 0 && m_current < kRecords && Grid_CellAt(m_grid, p, &hour, &day)) {
    PaintCell(hour, day, this);
    m_dragging = true;
    m_dragPoint = p;
    SetCapture(m_hWnd);
  }
  return Default(WM_LBUTTONDOWN, wParam, lParam);
}

LRESULT DlgRecordGeneral::OnGridDrag(WPARAM wParam, LPARAM lParam) {
  if (m_dragging && (wParam & MK_LBUTTON)) {
    const POINT p = GridPoint(lParam);
    Grid_CellsAlong(m_grid, m_dragPoint, p, &DlgRecordGeneral::PaintCell, this);
    m_dragPoint = p;
  }
  return Default(WM_MOUSEMOVE, wParam, lParam);
}

LRESULT DlgRecordGeneral::OnGridRelease(WPARAM wParam, LPARAM lParam) {
  if (m_dragging) {
    const POINT p = GridPoint(lParam);
    Grid_CellsAlong(m_grid, m_dragPoint, p, &DlgRecordGeneral::PaintCell, this);
    m_dragging = false;
    if (GetCapture() == m_hWnd) ReleaseCapture();
  }
  return Default(WM_LBUTTONUP, wParam, lParam);
}

LRESULT DlgRecordGeneral::OnCaptureChanged(WPARAM wParam, LPARAM lParam) {
  m_dragging = false;  // another window took the mouse: the drag ends where it was
  return Default(WM_CAPTURECHANGED, wParam, lParam);
}

LRESULT DlgRecordGeneral::OnCtlColorStatic(WPARAM wParam, LPARAM lParam) {
  const HWND control = reinterpret_cast<HWND>(lParam);
  if (control == GetDlgItem(IDC_REC_GRID)) return reinterpret_cast<LRESULT>(m_gridBrush.Solid(kNoneColour));
  for (size_t k = 0; k < std::size(kSwatchColours); k++) {
    if (control == GetDlgItem(IDC_REC_SWATCH_FIRST + (int)k)) {
      return reinterpret_cast<LRESULT>(m_swatchBrushes[k].Solid(kSwatchColours[k]));
    }
  }
  return Default(WM_CTLCOLORSTATIC, wParam, lParam);
}

void DlgRecordGeneral::OnChannelChanged() {
  ExchangeChannel(true, m_current);
  m_current = Page_ListIndex(*this, IDC_REC_CHANNEL);
  ExchangeChannel(false, m_current);
  DrawSchedule();
}

void DlgRecordGeneral::OnCopyTo() {
  ExchangeChannel(true, m_current);
  Page_CopyRecord(m_record.RecBasic, kRecords, m_current);
}

void DlgRecordGeneral::OnSave() {
  ExchangeChannel(true, m_current);
  (void)SaveSection();
}

void DlgRecordGeneral::OnRestore() {
  if (!LoadSection()) return;
  ShowRecorderSection();
}

void DlgRecordGeneral::ShowRecorderSection() {
  // The channel on show with the rates the recorder's resolution allows.
  m_appliedResolution = m_record.RecBasic[0].Resolution;
  ExchangeChannel(false, m_current);
  DrawSchedule();
}
