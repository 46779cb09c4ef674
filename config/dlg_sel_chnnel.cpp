// "选择通道" (DlgSelChnnel): picks the records a page's "复制到" copies the
// record on show into. Dialog thread only.
#include "config/muti_language.h"
#include "config/quvo_dialogs.h"

// Collects the chosen records as bits of m_selectMask, bit k for box k. The caller sets the bit of
// the source record before the dialog opens; OnInitDialog shows it as a checked, locked box, and
// OnOK adds the bits of the checked boxes.
const MsgMapEntry DlgSelChnnel::messageEntries[] = {
    Msg_Command<&DlgSelChnnel::OnAll>(BN_CLICKED, IDC_SEL_ALL),
    Msg_CommandRange<&DlgSelChnnel::OnChannelBox>(BN_CLICKED, IDC_SEL_BOX_FIRST, IDC_SEL_BOX_LAST),
};
IMPLEMENT_MESSAGE_MAP(DlgSelChnnel, CDialog)

DlgSelChnnel::DlgSelChnnel(int recordCount) : CDialog(IDD_SEL_CHNNEL, nullptr), m_recordCount(recordCount), m_selectMask(0) {}

BOOL DlgSelChnnel::OnInitDialog() {
  CDialog::OnInitDialog();
  Quvo_Language().TranslateDialog("DlgSelChnnel", this);
  // Boxes past the record count are disabled, which also keeps OnAll from checking them.
  for (int k = m_recordCount; k < kBoxes; k++) {
    ::EnableWindow(GetDlgItem(IDC_SEL_BOX_FIRST + k), FALSE);
    ::EnableWindow(GetDlgItem(IDC_SEL_LABEL_FIRST + k), FALSE);
  }
  BOOL shown = FALSE;
  for (int k = 0; k < kBoxes; k++) {
    if (m_selectMask & (1u << k)) {
      ::EnableWindow(GetDlgItem(IDC_SEL_BOX_FIRST + k), FALSE);
      CheckDlgButton(m_hWnd, IDC_SEL_BOX_FIRST + k, BST_CHECKED);
      shown = TRUE;
      // Only the lowest set bit is shown: a mask of 0x14 locks box 2 and leaves box 4 free.
      break;
    }
  }
  CheckDlgButton(m_hWnd, IDC_SEL_ALL, BST_UNCHECKED);
  return shown;
}

void DlgSelChnnel::OnAll() {
  const UINT state = IsDlgButtonChecked(m_hWnd, IDC_SEL_ALL);
  for (int k = 0; k < kBoxes; k++) {
    HWND box = GetDlgItem(IDC_SEL_BOX_FIRST + k);
    // Skips disabled boxes, so clearing "all" leaves the source record checked.
    if (IsWindowEnabled(box)) CheckDlgButton(m_hWnd, IDC_SEL_BOX_FIRST + k, state);
  }
}

void DlgSelChnnel::OnChannelBox(UINT) {
  // Assumes all are checked until one unchecked box within the record count proves otherwise.
  CheckDlgButton(m_hWnd, IDC_SEL_ALL, BST_CHECKED);
  for (int k = 0; k < m_recordCount && k < kBoxes; k++) {
    if (IsDlgButtonChecked(m_hWnd, IDC_SEL_BOX_FIRST + k) != BST_CHECKED) {
      CheckDlgButton(m_hWnd, IDC_SEL_ALL, BST_UNCHECKED);
      break;
    }
  }
}

void DlgSelChnnel::OnOK() {
  for (int k = 0; k < kBoxes; k++) {
    // Bits are only added, so the source record's bit is still in the result and the caller has to
    // expect it.
    if (IsDlgButtonChecked(m_hWnd, IDC_SEL_BOX_FIRST + k) == BST_CHECKED) m_selectMask |= 1u << k;
  }
  EndDialog(IDOK);
}
