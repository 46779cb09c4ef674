// Skin buttons and owner-painted statics of the viewing control:
// CxSkinButton draws one of its bitmaps by state (normal, pressed, mouse
// over, disabled), may act as a check box or a radio button of a dialog
// group and carries a tooltip; CPtzSkinButton is the pan-tilt pad's
// button, shaped by a mask bitmap, which tells its parent the moment it is
// pressed and released (UM_PTZ_BUTTON); CStaticEx is a video pane, black
// where no picture is drawn. User-interface thread only.
#pragma once
#include "classlib/classlib.h"

class PicturePump;

class CxSkinButton : public CButton {
 public:
  CxSkinButton();
  ~CxSkinButton() override;
  // Takes over a control of a dialog (kind from its style, owner-drawn from now on).
  void SubclassDlgItem(int id, CWnd *parent);
  // Loads the bitmaps (disabled 0: the normal one); draw mode copy, no
  // border, text margin (negative: 0).
  void SetSkin(UINT normal, UINT down, UINT over, UINT disabled, int margin);
  void SetToolTipText(const char *text);
  // The tooltip window (none before the first SetToolTipText).
  HWND ToolTip() const { return m_tooltip; }
  // Owner drawing, reflected from the parent's WM_DRAWITEM.
  virtual void DrawItem(const DRAWITEMSTRUCT *item);
  // The parent's WM_DRAWITEM handed to the skin button it names; true when one drew.
  static bool ReflectDrawItem(LPARAM lParam);

  enum Kind { KIND_PUSH = 0, KIND_CHECK = 2, KIND_RADIO = 4 };
  enum DrawMode { DRAW_COPY = 0, DRAW_STRETCH = 1, DRAW_TILE = 2 };

 protected:
  void PreSubclassWindow();
  void DeleteBitmaps();
  void DrawBitmap(HDC dc, HBITMAP bitmap, const RECT &r, int mode);
  void RelayToTip(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT DefaultButtonUp(WPARAM wParam, LPARAM lParam);

  LRESULT OnEraseBkgnd(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
  LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnUncheck(WPARAM, LPARAM);
  LRESULT OnSetCheck(WPARAM wParam, LPARAM);
  LRESULT OnGetCheck(WPARAM, LPARAM);

  HWND m_tooltip = nullptr;
  HBITMAP m_normal = nullptr, m_down = nullptr, m_disabled = nullptr, m_mask = nullptr, m_over = nullptr,
          m_focus = nullptr;
  int m_margin = 0;
  COLORREF m_textColour;
  HRGN m_region = nullptr;  // the window's shape; the window owns it once set
  int m_drawMode = DRAW_STRETCH;
  bool m_border = true;
  bool m_checked = false;
  int m_kind = KIND_PUSH;
  bool m_hovering = false;
  bool m_pressed = false;
  DECLARE_MESSAGE_MAP()
};

class CPtzSkinButton : public CxSkinButton {
 public:
  // Normal, pressed, over (disabled = normal) and an optional mask that
  // shapes the window and sets its size.
  void SetSkin(UINT normal, UINT down, UINT over, UINT mask);
  // The union of one-pixel-high rectangles of every run of non-white
  // pixels of the mask; none for no bitmap.
  static HRGN CreateRgnFromBitmap(HBITMAP mask);

 private:
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// A video pane: black where the client library has drawn nothing. A pane
// handed to a picture pump shows the pump's last picture when repainted
// and tells the pump its new size.
class CStaticEx : public CStatic {
 public:
  void SubclassDlgItem(int id, CWnd *parent);
  int channel = 0;                // file channel 0-15 of the playback grid, else 0
  PicturePump *pump = nullptr;    // draws this pane's pictures, none before adoption

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM lParam);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};
