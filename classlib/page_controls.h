// Control wrappers of the class library beyond the basic ones: the list
// view in report form, the trackbar and the IP address control, and the
// data exchange of a text. Texts are code page 936 byte strings, widened at
// the window boundary as in classlib.h. User-interface thread only.
#pragma once
#include <string>

#include "classlib/classlib.h"

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD style) {
    return (DWORD)SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)style);
  }
  int InsertColumn(int index, const char *title, int format, int width);
  int InsertItem(int index, const char *text);
  BOOL SetItemText(int index, const char *text);
  std::string GetItemText(int index) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;
  BOOL DeleteItem(int index) { return (BOOL)SendMessageW(m_hWnd, LVM_DELETEITEM, index, 0); }
  BOOL DeleteAllItems() { return (BOOL)SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0); }
  int GetItemCount() const { return (int)SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0); }
  // The selected row, -1 without one.
  int GetSelectedItem() const { return (int)SendMessageW(m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED); }
};

class CSliderCtrl : public CWnd {
 public:
  void SetRange(int low, int high) { SendMessageW(m_hWnd, TBM_SETRANGE, TRUE, MAKELPARAM(low, high)); }
  int GetPos() const { return (int)SendMessageW(m_hWnd, TBM_GETPOS, 0, 0); }
  void SetPos(int pos) { SendMessageW(m_hWnd, TBM_SETPOS, TRUE, pos); }
};

// The IP address control takes and gives an address with the first octet in
// the most significant byte.
class CIPAddressCtrl : public CWnd {
 public:
  void SetAddress(DWORD address) { SendMessageW(m_hWnd, IPM_SETADDRESS, 0, (LPARAM)address); }
  DWORD GetAddress() const;
};

// A text shown in an edit box (code page 936 bytes).
void DDX_Text(CDataExchange *dx, int id, std::string &value);
