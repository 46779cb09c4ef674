// "区域调整" (DlgSetArea): a channel's motion area as a grid of cells the
// user switches with the mouse. The grid is mirrored: screen column c is
// record column (columns - 1 - c). Dialog thread only.
#include "config/muti_language.h"
#include "config/quvo_dialogs.h"

namespace {
constexpr COLORREF kGridLine = RGB(255, 0, 0);
constexpr COLORREF kCellMarked = RGB(255, 0, 0);
constexpr COLORREF kCellClear = RGB(232, 232, 232);
constexpr COLORREF kGridBackground = RGB(212, 212, 212);
HBRUSH g_gridBrush = nullptr;  // made on first use, kept for the library's life
}  // namespace

const MsgMapEntry DlgSetArea::messageEntries[] = {
    Msg_Message<&DlgSetArea::OnPaint>(WM_PAINT),
    Msg_Message<&DlgSetArea::OnLButtonDown>(WM_LBUTTONDOWN),
    Msg_Message<&DlgSetArea::OnCtlColorStatic>(WM_CTLCOLORSTATIC),
};
IMPLEMENT_MESSAGE_MAP(DlgSetArea, CDialog)

DlgSetArea::DlgSetArea(CWnd *parent) : CDialog(IDD_SET_AREA, parent) {}

// Columns and rows as the record gives them, within the record's size.
int DlgSetArea::Columns() const {
  const int c = m_area[kAreaColumnsAt];
  return c > kAreaMaxColumns ? kAreaMaxColumns : c;
}
int DlgSetArea::Rows() const {
  const int r = m_area[kAreaRowsAt];
  return r > kAreaMaxRows ? kAreaMaxRows : r;
}

BOOL DlgSetArea::OnInitDialog() {
  CDialog::OnInitDialog();
  Quvo_Language().TranslateDialog("DlgSetArea", this);
  ::GetClientRect(GetDlgItem(IDC_AREA_GRID), &m_surface);
  if (Columns() > 0) m_cellWidth = (double)((m_surface.right - m_surface.left) / Columns());
  if (Rows() > 0) m_cellHeight = (double)((m_surface.bottom - m_surface.top) / Rows());
  return TRUE;
}

void DlgSetArea::FillCell(HDC dc, int screenColumn, int row) {
  const RECT r = {(int)(screenColumn * m_cellWidth + 1), (int)(row * m_cellHeight + 1),
                  (int)((screenColumn + 1) * m_cellWidth), (int)((row + 1) * m_cellHeight)};
  HBRUSH b = CreateSolidBrush(Cell(Columns() - 1 - screenColumn, row) == 1 ? kCellMarked : kCellClear);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

LRESULT DlgSetArea::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  BeginPaint(m_hWnd, &ps);
  EndPaint(m_hWnd, &ps);
  HWND grid = GetDlgItem(IDC_AREA_GRID);
  InvalidateRect(grid, nullptr, TRUE);
  UpdateWindow(grid);
  HDC dc = GetDC(grid);
  HPEN pen = CreatePen(PS_SOLID, 1, kGridLine);
  HGDIOBJ old = SelectObject(dc, pen);
  for (int i = 0; i <= Rows(); i++) {
    const int y = (int)(i * m_cellHeight);
    MoveToEx(dc, m_surface.left, y, nullptr);
    LineTo(dc, m_surface.right, y);
  }
  for (int i = 0; i <= Columns(); i++) {
    const int x = (int)(i * m_cellWidth);
    MoveToEx(dc, x, m_surface.top, nullptr);
    LineTo(dc, x, m_surface.bottom);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
  for (int c = 0; c < Columns(); c++) {
    for (int r = 0; r < Rows(); r++) FillCell(dc, c, r);
  }
  ReleaseDC(grid, dc);
  return 0;
}

LRESULT DlgSetArea::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
  POINT p;
  GetCursorPos(&p);
  HWND grid = GetDlgItem(IDC_AREA_GRID);
  ScreenToClient(grid, &p);
  if (p.x > 0 && p.x < m_surface.right && p.y > 0 && p.y < m_surface.bottom && m_cellWidth > 0 &&
      m_cellHeight > 0) {
    const int c = (int)(p.x / m_cellWidth), r = (int)(p.y / m_cellHeight);
    if (c < Columns() && r < Rows()) {
      uint8_t &cell = Cell(Columns() - 1 - c, r);
      cell = cell == 0 ? 1 : 0;
      HDC dc = GetDC(grid);
      FillCell(dc, c, r);
      ReleaseDC(grid, dc);
    }
  }
  return Default(WM_LBUTTONDOWN, wParam, lParam);
}

LRESULT DlgSetArea::OnCtlColorStatic(WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_AREA_GRID)) {
    if (!g_gridBrush) g_gridBrush = CreateSolidBrush(kGridBackground);
    return reinterpret_cast<LRESULT>(g_gridBrush);
  }
  return Default(WM_CTLCOLORSTATIC, wParam, lParam);
}
