// DlgConfigMain: the configuration dialog's frame. A tree of the twelve
// pages on the left, the page on show on the right under a painted header
// ("caption--page"), a status line and the exit button. Pages are made
// without windows when the frame opens; a page's window (and its first load)
// comes with its first selection. Runs modally on the caller's thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "config/quvo_pages.h"

class DlgConfigMain : public CDialog {
 public:
  DlgConfigMain(LoginHandle *login, const char *text, const char *caption, int language);
  ~DlgConfigMain() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;

  struct PageEntry {
    std::string name;                   // translated tree text
    std::unique_ptr<DlgPageBase> page;  // none for a group item
    HTREEITEM item = nullptr;
    int image = 0;
  };

  LoginHandle *m_login;
  std::string m_text;     // kept, never used
  int m_language;
  std::string m_caption;  // window title and first half of the header (translated once open)

 private:
  void BuildPageTree();
  PageEntry *AddPage(HTREEITEM parent, const char *name, DlgPageBase *page, int image);
  void LayoutControls();
  void FitTreeToItems();
  void OnTreeSelChanged(NMHDR *hdr, LRESULT *result);
  // Moves the selection from a group item to a page; false when it has none.
  bool PassGroup(const NMTREEVIEWW *tv, HTREEITEM group);
  LRESULT OnSelectTreeItem(WPARAM wParam, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColorStatic(WPARAM wParam, LPARAM lParam);

  CTreeCtrl m_tree;
  CStatic m_statusLine;
  HIMAGELIST m_imageList = nullptr;
  int m_imageListCreated = 0;
  int m_treeWidth = 140;  // pixels; wider when an item needs it
  RECT m_pageArea{};
  RECT m_header{};
  std::string m_currentPageName;
  DlgPageBase *m_currentPage = nullptr;
  std::vector<std::unique_ptr<PageEntry>> m_pageEntries;
  ULONG_PTR m_gdiplusToken = 0;
  DECLARE_MESSAGE_MAP()
};
