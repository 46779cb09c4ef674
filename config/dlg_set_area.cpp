// "区域调整" (DlgSetArea): a channel's motion area as a grid of cells the
// user switches with the mouse. The grid is mirrored: screen column c is
// record column (columns - 1 - c). Dialog thread only.
#include "config/muti_language.h"
#include "config/quvo_dialogs.h"

namespace {
// Shows the cells of m_area and switches them in place. OnInitDialog derives the grid's measures
// from the record's column and row counts, so m_area has to be filled before the dialog opens.
// OnPaint and OnLButtonDown both take their colours from CellColour, which keeps a clicked cell
// and a full redraw alike.
constexpr COLORREF kCellMarked = RGB(255, 0, 0);
constexpr COLORREF kCellClear = RGB(232, 232, 232);
constexpr COLORREF kGridBackground = RGB(212, 212, 212);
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
  // The count comes from the record's own bytes; the cap keeps the cell indices within the
  // record's maximum.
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
  m_grid.columns = Columns();
  m_grid.rows = Rows();
  ::GetClientRect(GetDlgItem(IDC_AREA_GRID), &m_grid.surface);
  const RECT &s = m_grid.surface;
  // The division is between integers, so cells are whole pixels wide: 200 pixels over 22 columns
  // give 9.0, with 2 pixels left over. A count of 0 skips it, as it would divide by zero.
  if (m_grid.columns > 0) m_grid.cellWidth = (double)((s.right - s.left) / m_grid.columns);
  if (m_grid.rows > 0) m_grid.cellHeight = (double)((s.bottom - s.top) / m_grid.rows);
  return TRUE;
}

COLORREF DlgSetArea::CellColour(int screenColumn, int row, const void *self) {
  DlgSetArea *d = const_cast<DlgSetArea *>(static_cast<const DlgSetArea *>(self));
  // With 22 columns, screen column 0 reads record column 21. OnLButtonDown has to mirror the same
  // way, or a click would change a different cell from the one drawn.
  return d->Cell(d->Columns() - 1 - screenColumn, row) == 1 ? kCellMarked : kCellClear;
}

LRESULT DlgSetArea::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  BeginPaint(m_hWnd, &ps);
  // The pair marks the window as painted; without it Windows would keep sending WM_PAINT. The grid
  // is drawn afterwards, on its own control.
  EndPaint(m_hWnd, &ps);
  Grid_Draw(GetDlgItem(IDC_AREA_GRID), m_grid, &DlgSetArea::CellColour, this);
  return 0;
}

LRESULT DlgSetArea::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
  HWND grid = GetDlgItem(IDC_AREA_GRID);
  int c = 0, r = 0;
  if (Grid_CellAtCursor(grid, m_grid, &c, &r)) {
    // A reference into the area, so the switch takes effect at the click and does not wait for OK.
    uint8_t &cell = Cell(Columns() - 1 - c, r);
    cell = cell == 0 ? 1 : 0;
    Grid_FillCell(grid, m_grid, c, r, CellColour(c, r, this));
  }
  return Default(WM_LBUTTONDOWN, wParam, lParam);
}

LRESULT DlgSetArea::OnCtlColorStatic(WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_AREA_GRID)) {
    return reinterpret_cast<LRESULT>(m_gridBrush.Solid(kGridBackground));
  }
  return Default(WM_CTLCOLORSTATIC, wParam, lParam);
}
