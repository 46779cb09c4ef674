// List view, trackbar and IP address control wrappers and the text data
// exchange (see page_controls.h). User-interface thread only.
#include "classlib/page_controls.h"

#include <vector>

// Each list view method here becomes one message to m_hWnd, with rows addressed by index and item
// texts by column 0. Texts are widened on the way in and narrowed on the way out. The widened copy
// sits in a local because the item structure holds only a pointer, which must stay valid until the
// synchronous SendMessageW returns. DDX_Text moves one string between a dialog control and a
// variable, in the direction the exchange object gives.
int CListCtrl::InsertColumn(int index, const char *title, int format, int width) {
  WideText w = Text_Widen(title);
  LVCOLUMNW col = {};
  col.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
  col.fmt = format;
  col.cx = width;
  col.pszText = const_cast<WCHAR *>(Text_Ptr(w));
  return (int)SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&col));
}

int CListCtrl::InsertItem(int index, const char *text) {
  WideText w = Text_Widen(text);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<WCHAR *>(Text_Ptr(w));
  return (int)SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

BOOL CListCtrl::SetItemText(int index, const char *text) {
  WideText w = Text_Widen(text);
  LVITEMW item = {};
  // LVM_SETITEMTEXTW takes the row from wParam, so neither mask nor iItem is filled in.
  item.iSubItem = 0;
  item.pszText = const_cast<WCHAR *>(Text_Ptr(w));
  return (BOOL)SendMessageW(m_hWnd, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
}

std::string CListCtrl::GetItemText(int index) const {
  // The size includes the terminator: at most 255 UTF-16 units come back, and a longer text is
  // cut.
  std::vector<WCHAR> buf(256, 0);
  LVITEMW item = {};
  item.iSubItem = 0;
  item.pszText = buf.data();
  item.cchTextMax = (int)buf.size();
  const int n = (int)SendMessageW(m_hWnd, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
  return Text_Narrow(buf.data(), n);
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  item.lParam = (LPARAM)data;
  return (BOOL)SendMessageW(m_hWnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  // A failed read, such as a row out of range, gives 0, which callers cannot tell from a stored 0.
  if (!SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return (DWORD_PTR)item.lParam;
}

DWORD CIPAddressCtrl::GetAddress() const {
  DWORD address = 0;
  SendMessageW(m_hWnd, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  return address;
}

void DDX_Text(CDataExchange *dx, int id, std::string &value) {
  // Once an exchange has failed, later fields leave both variable and control untouched.
  if (dx->failed) return;
  HWND control = dx->dialog->GetDlgItem(id);
  if (dx->m_bSaveAndValidate) value = Text_OfWindow(control);
  else Text_SetWindow(control, value.c_str());
}
