// The two small modal dialogs the pages open: the channel selector of the
// "复制到" buttons (DlgSelChnnel) and the motion area grid (DlgSetArea).
// Both run on the dialog thread; neither contacts the recorder.
#pragma once
#include <cstdint>

#include "config/grid_paint.h"
#include "config/resource.h"
#include "classlib/classlib.h"

// Records 0-15 (channels, or alarm inputs) and 16 (all channels): the caller
// sets the mask to the bit of the record on show; after IDOK bit k is set
// for every checked box k.
class DlgSelChnnel : public CDialog {
 public:
  explicit DlgSelChnnel(int recordCount);
  BOOL OnInitDialog() override;
  void OnOK() override;
  int m_recordCount;      // 16 or 17
  uint32_t m_selectMask;  // in: the record on show; out: the checked records

  static constexpr int kBoxes = 17;

 private:
  void OnAll();
  void OnChannelBox(UINT id);
  DECLARE_MESSAGE_MAP()
};

// "复制到" of a page: the selector for the page's records with the record on
// show preset; on OK that record is copied over every other chosen one.
template <typename Record>
void Page_CopyRecord(Record *records, int recordCount, int current) {
  DlgSelChnnel selector(recordCount);
  selector.m_selectMask = 1u << current;
  if (selector.DoModal() != IDOK) return;
  for (int k = 0; k < recordCount; k++) {
    if (k != current && (selector.m_selectMask & (1u << k))) records[k] = records[current];
  }
}

// Area record exchanged with the motion page: 2 bytes not used, columns (22)
// at 2, rows (18, or 15 for NTSC) at 3, then one byte per cell, column
// after column: cell (column k, row r) at 4 + 18 k + r, 1 marked.
constexpr int kAreaRecordSize = 400;
constexpr int kAreaColumnsAt = 2;
constexpr int kAreaRowsAt = 3;
constexpr int kAreaCellsAt = 4;
constexpr int kAreaMaxColumns = 22;
constexpr int kAreaMaxRows = 18;
static_assert(kAreaCellsAt + kAreaMaxColumns * kAreaMaxRows == kAreaRecordSize);

// The grid shows record column (columns - 1 - c) in screen column c; a
// click toggles the cell under the cursor.
class DlgSetArea : public CDialog {
 public:
  explicit DlgSetArea(CWnd *parent);
  BOOL OnInitDialog() override;
  uint8_t m_area[kAreaRecordSize] = {};

 private:
  int Columns() const;
  int Rows() const;
  uint8_t &Cell(int recordColumn, int row) { return m_area[kAreaCellsAt + kAreaMaxRows * recordColumn + row]; }
  static COLORREF CellColour(int screenColumn, int row, const void *self);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColorStatic(WPARAM wParam, LPARAM lParam);
  GridGeometry m_grid;
  CBrush m_gridBrush;  // the grid's ground
  DECLARE_MESSAGE_MAP()
};
