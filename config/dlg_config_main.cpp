// The configuration dialog's frame (see dlg_config_main.h): initialisation,
// layout, the page tree, page switching, the gradient header and the status
// line's colour. Dialog thread only.
#include "config/dlg_config_main.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/alarm_pages.h"
#include "config/device_pages.h"
#include "config/muti_language.h"

namespace {

constexpr int kTreeImage = 16;          // image of every tree item
constexpr int kImageSize = 16;
constexpr int kImageListGrow = 5;
// Pixels of the strip in this colour become the transparent part of each tree image.
constexpr COLORREF kImageMask = RGB(255, 0, 255);
constexpr int kTreeItemExtraHeight = 7;
// The frame's parts in pixels: margins, the gap between the tree and the
// page, the page's header strip and the status line's row.
constexpr int kMargin = 7, kTreeGap = 3, kHeaderHeight = 20, kPageTop = 30, kStatusRow = 27, kStatusHeight = 20;
constexpr int kExitWidth = 70, kExitHeight = 23, kExitRow = 30;
constexpr int kTreeTextRoom = 6;  // pixels right of an item's text (its focus frame and a margin)
constexpr COLORREF kStatusLineColour = RGB(255, 0, 0);
// WM_APP and above is left to the application, so the number cannot meet a system or
// common-control message.
constexpr UINT kSelectTreeItem = WM_APP + 1;  // wParam: the tree item to select

template <typename Page>
DlgPageBase *Make(DlgConfigMain *f, LoginHandle *l) {
  return new Page(f, l);
}
// The index is a template argument, so that each event page has a maker of its own with the plain
// signature kPageRows stores. A function pointer could not carry the index itself.
template <int k>
DlgPageBase *MakeEventAction(DlgConfigMain *f, LoginHandle *l) {
  return new DlgEventAction(f, l, kEventActions[k]);
}

// The tree in its order: group (none: a top-level page), page name, and
// how the page is made.
struct PageRow {
  // Rows of one group must stand together: BuildPageTree compares a row only with the last group
  // it opened, so a group named again after another one would get a second item.
  const char *group;
  const char *name;
  DlgPageBase *(*make)(DlgConfigMain *, LoginHandle *);
};
// The first row is the page the dialog opens with.
constexpr PageRow kPageRows[] = {
    {"系统配置", "显示设置", Make<DlgShowInfo>},
    {"系统配置", "网络配置", Make<DlgNetConfig>},
    {"系统配置", "通道设置", Make<DlgVideoInput>},
    {"系统配置", "系统设置", Make<DlgSystemSet>},
    {"录像配置", "录像设置", Make<DlgRecordGeneral>},
    {"报警设置", "报警输入", Make<DlgAlarmInput>},
    {"报警设置", "移动侦测", Make<DlgMotionDetect>},
    {"报警设置", "硬盘错误", MakeEventAction<0>},
    {"报警设置", "密码错误", MakeEventAction<1>},
    {"报警设置", "视频丢失", MakeEventAction<2>},
    {"报警设置", "视频遮挡", MakeEventAction<3>},
    {nullptr, "用户管理", Make<DlgUser>},
};

}  // namespace

// The tree sends the wide or the ANSI notification depending on the format agreed with its parent,
// so both lead to one handler. That handler reads only the action and the item handles, which lie
// at the same place in both structures.
const MsgMapEntry DlgConfigMain::messageEntries[] = {
    Msg_Notify<&DlgConfigMain::OnTreeSelChanged>(TVN_SELCHANGEDW, IDC_PAGE_TREE),
    Msg_Notify<&DlgConfigMain::OnTreeSelChanged>(TVN_SELCHANGEDA, IDC_PAGE_TREE),
    Msg_Message<&DlgConfigMain::OnSelectTreeItem>(kSelectTreeItem),
    Msg_Message<&DlgConfigMain::OnEraseBkgnd>(WM_ERASEBKGND),
    Msg_Message<&DlgConfigMain::OnPaint>(WM_PAINT),
    Msg_Message<&DlgConfigMain::OnCtlColorStatic>(WM_CTLCOLORSTATIC),
};
IMPLEMENT_MESSAGE_MAP(DlgConfigMain, CDialog)

DlgConfigMain::DlgConfigMain(LoginHandle *login, const char *text, const char *caption, int language)
    : CDialog(IDD_CONFIG_MAIN, nullptr),
      m_login(login),
      m_text(text ? text : ""),
      m_language(language),
      m_caption(caption ? caption : "") {}

DlgConfigMain::~DlgConfigMain() {
  // Cleared by hand because members are destroyed only after this body, when the image list and
  // GDI+ would already be gone.
  m_pageEntries.clear();  // the pages and their windows
  // A tree control does not destroy the image list it was given, so the frame does.
  if (m_imageList) ImageList_Destroy(m_imageList);
  if (m_gdiplusToken) Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

void DlgConfigMain::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_PAGE_TREE, m_tree);
  DDX_Control(dx, IDC_STATUS_LINE, m_statusLine);
}

BOOL DlgConfigMain::OnInitDialog() {
  // m_tree and m_statusLine are used below, before this method's own UpdateData, so they must be
  // attached by the time this call returns.
  CDialog::OnInitDialog();
  (void)Quvo_Language().SelectLanguage(m_language);  // Chinese when no file
  Quvo_Language().TranslateDialog("DlgConfigMain", this);
  Gdiplus::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok) {
    fprintf(stderr, "DlgConfigMain::OnInitDialog:%d:GDI+ start failed: the header has no gradient\n", __LINE__);
    // Zero marks GDI+ as not started: OnEraseBkgnd then draws no gradient and the destructor skips
    // the shutdown.
    m_gdiplusToken = 0;
  }
  if (!m_imageListCreated) {
    m_imageList = ImageList_Create(kImageSize, kImageSize, ILC_COLORDDB | ILC_MASK, kImageListGrow, kImageListGrow);
    HBITMAP strip = static_cast<HBITMAP>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_TREE_IMAGES), IMAGE_BITMAP, 0, 0, 0));
    if (m_imageList && strip) ImageList_AddMasked(m_imageList, strip, kImageMask);
    // The image list keeps its own copy of the pixels, so the strip can go at once.
    if (strip) DeleteObject(strip);
    m_imageListCreated = 1;
    m_tree.SetImageList(m_imageList, TVSIL_NORMAL);
    m_tree.SetImageList(m_imageList, TVSIL_STATE);
  }
  m_tree.SetItemHeight(m_tree.GetItemHeight() + kTreeItemExtraHeight);
  // Must come before BuildPageTree, whose first selection already places a page window in
  // m_pageArea.
  LayoutControls();
  // The caption is a text of the caller's, translated as the frame's own.
  m_caption = Quvo_Language().TranslateText(m_caption.c_str());
  SetWindowText(m_caption.c_str());
  m_statusLine.SetWindowText(Quvo_Language().TranslateText("").c_str());
  BuildPageTree();
  // Needs the finished tree to measure, and moves the page just opened if the frame has to grow.
  FitTreeToItems();
  UpdateData(FALSE);
  return TRUE;
}

// Places everything but the page itself, which the callers move. With a 600 x 400 client area and
// a tree of 140, pageLeft is 7 + 140 + 3 = 150, the page area runs from 150,30 to 593,370, the
// status line takes 150 to 516 and the exit button starts at 523.
void DlgConfigMain::LayoutControls() {
  RECT c;
  GetClientRect(&c);
  const int pageLeft = c.left + kMargin + m_treeWidth + kTreeGap;
  m_tree.MoveWindowKeepOrder(c.left + kMargin, c.top + kMargin, m_treeWidth, c.bottom - c.top - 2 * kMargin);
  m_pageArea = {pageLeft, c.top + kPageTop, c.right - kMargin, c.bottom - kPageTop};
  m_header = {pageLeft, c.top + kMargin, c.right - kMargin, c.top + kMargin + kHeaderHeight};
  m_statusLine.MoveWindowKeepOrder(pageLeft, c.bottom - kStatusRow, (c.right - kMargin) - pageLeft - (kExitWidth + kMargin),
                                   kStatusHeight);
  SetWindowPos(GetDlgItem(IDOK), nullptr, c.right - kExitWidth - kMargin, c.bottom - kExitRow, kExitWidth, kExitHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The tree as wide as its widest item needs (every group opened to measure
// it, then closed again as it was); the frame grows by as much, so the
// pages keep their size.
void DlgConfigMain::FitTreeToItems() {
  HWND tree = m_tree.m_hWnd;
  std::vector<HTREEITEM> closed;
  for (const auto &e : m_pageEntries) {
    // Pages and empty groups have nothing to open.
    if (e->page || !TreeView_GetChild(tree, e->item)) continue;
    // Noted before expanding, so that a group already open, such as the one around the first page,
    // is not closed afterwards.
    if (!(TreeView_GetItemState(tree, e->item, TVIS_EXPANDED) & TVIS_EXPANDED)) closed.push_back(e->item);
    TreeView_Expand(tree, e->item, TVE_EXPAND);
  }
  int need = 0;
  for (const auto &e : m_pageEntries) {
    RECT r;
    // TRUE asks for the rectangle of the text alone, whose right edge includes the indentation.
    // The call fails for an item under a closed group, which is why the groups were opened.
    if (TreeView_GetItemRect(tree, e->item, &r, TRUE)) need = std::max(need, (int)r.right + kTreeTextRoom);
  }
  for (HTREEITEM item : closed) TreeView_Expand(tree, item, TVE_COLLAPSE);
  RECT window, client;
  ::GetWindowRect(tree, &window);
  ::GetClientRect(tree, &client);
  // Adds what the window has beyond its client area, borders and any scroll bar. With need 160, a
  // window of 140 and a client width of 136, the result is 164 and the frame grows by 24.
  const int width = need + (int)((window.right - window.left) - client.right);
  if (width <= m_treeWidth) return;
  const int grow = width - m_treeWidth;
  m_treeWidth = width;
  RECT frame;
  ::GetWindowRect(m_hWnd, &frame);
  SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left + grow, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  LayoutControls();
  // BuildPageTree has already put the first page on show at the old place. Pages selected later
  // are placed by OnTreeSelChanged.
  if (m_currentPage) {
    m_currentPage->MoveWindowKeepOrder(m_pageArea.left, m_pageArea.top, m_pageArea.right - m_pageArea.left,
                                       m_pageArea.bottom - m_pageArea.top);
  }
  Invalidate(TRUE);
}

// Takes ownership of page, which is null for a group. The item's data points to the entry; the
// vector holds pointers, so that address and the returned one stay valid while it grows.
DlgConfigMain::PageEntry *DlgConfigMain::AddPage(HTREEITEM parent, const char *name, DlgPageBase *page,
                                                 int image) {
  auto entry = std::make_unique<PageEntry>();
  entry->name = name;
  entry->page.reset(page);
  entry->image = image;
  entry->item = m_tree.InsertItem(name, image, image, parent ? parent : TVI_ROOT, TVI_LAST);
  m_tree.SetItemData(entry->item, reinterpret_cast<DWORD_PTR>(entry.get()));
  m_pageEntries.push_back(std::move(entry));
  return m_pageEntries.back().get();
}

void DlgConfigMain::BuildPageTree() {
  HTREEITEM firstPage = nullptr;
  const char *lastGroup = nullptr;
  HTREEITEM groupItem = nullptr;
  for (const PageRow &row : kPageRows) {
    // Four rows share the first group, so one item is made for them, and the fifth row opens the
    // next. The twelve rows give three groups and fifteen entries in all.
    if (row.group && (!lastGroup || strcmp(row.group, lastGroup) != 0)) {
      groupItem = AddPage(nullptr, Quvo_Language().TranslateText(row.group).c_str(), nullptr, kTreeImage)->item;
      lastGroup = row.group;
    }
    HTREEITEM item = AddPage(row.group ? groupItem : nullptr, Quvo_Language().TranslateText(row.name).c_str(),
                             row.make(this, m_login), kTreeImage)->item;
    if (!firstPage) firstPage = item;
  }
  // The first page, highlighted under its opened group.
  if (firstPage) m_tree.SelectItem(firstPage);
}

// A group keeps no selection: the page shown is the item highlighted. Its
// first page takes the selection, except when the keyboard went up from
// that page: then the item above the group does (or the page stays). The
// move is posted: the tree ends its own selection first.
bool DlgConfigMain::PassGroup(const NMTREEVIEWW *tv, HTREEITEM group) {
  HTREEITEM first = m_tree.GetChildItem(group);
  // A group without pages keeps the selection, and the caller then puts its name in the header.
  if (!first) return false;
  HTREEITEM to = first;
  // Going up from a first page lands on its own group, and choosing the first page again would
  // trap the keyboard there. If the item above is a closed group, it is selected by code and not
  // by key, so it passes on to its own first page.
  if (tv->action == TVC_BYKEYBOARD && tv->itemOld.hItem == first) {
    HTREEITEM above = TreeView_GetPrevVisible(m_tree.m_hWnd, group);
    // Nothing stands above the topmost group, so its first page stays selected.
    to = above ? above : first;
  }
  PostMessageW(m_hWnd, kSelectTreeItem, reinterpret_cast<WPARAM>(to), 0);
  return true;
}

// Selecting raises a new change notification, so the page switch itself still runs through
// OnTreeSelChanged.
LRESULT DlgConfigMain::OnSelectTreeItem(WPARAM wParam, LPARAM) {
  m_tree.SelectItem(reinterpret_cast<HTREEITEM>(wParam));
  return 0;
}

void DlgConfigMain::OnTreeSelChanged(NMHDR *hdr, LRESULT *result) {
  *result = 0;
  const NMTREEVIEWW *tv = reinterpret_cast<const NMTREEVIEWW *>(hdr);
  PageEntry *entry = reinterpret_cast<PageEntry *>(m_tree.GetItemData(tv->itemNew.hItem));
  if (!entry) return;
  // Comes before the name is taken, so the header keeps naming the page on show while the
  // selection moves on.
  if (!entry->page && PassGroup(tv, entry->item)) return;
  m_currentPageName = entry->name;
  DlgPageBase *page = entry->page.get();
  // The same page comes back when the selection bounced off the topmost group; there is nothing to
  // switch then.
  if (!page || page == m_currentPage) return;
  if (m_currentPage) m_currentPage->ShowWindow(SW_HIDE);
  if (!page->m_created) {
    // Set before the attempt, so a page's window is tried once and not again at each selection.
    page->m_created = true;
    if (!page->Create(page->m_dialogId, this)) {
      fprintf(stderr, "DlgConfigMain::OnTreeSelChanged:%d:page %u: window not made\n", __LINE__, page->m_dialogId);
    }
  }
  page->MoveWindowKeepOrder(m_pageArea.left, m_pageArea.top, m_pageArea.right - m_pageArea.left,
                            m_pageArea.bottom - m_pageArea.top);
  page->ShowWindow(SW_SHOW);
  m_currentPage = page;
  // Repaints the header with the new page's name.
  Invalidate(TRUE);
}

LRESULT DlgConfigMain::OnEraseBkgnd(WPARAM wParam, LPARAM lParam) {
  // The ordinary background goes first, because it would otherwise cover the gradient.
  Default(WM_ERASEBKGND, wParam, lParam);
  if (!m_gdiplusToken) return TRUE;
  using namespace Gdiplus;
  HDC dc = reinterpret_cast<HDC>(wParam);
  GpGraphics *g = nullptr;
  GpLineGradient *brush = nullptr;
  // GDI+ wants a width and a height where m_header holds edges.
  const GpRect rect = {m_header.left, m_header.top, m_header.right - m_header.left, m_header.bottom - m_header.top};
  const COLORREF from = GetSysColor(COLOR_APPWORKSPACE), to = GetSysColor(COLOR_MENU);
  // COLORREF keeps red in the lowest byte and ARGB keeps blue there, so the channels are repacked
  // with full opacity: 0x00A0B0C0 becomes 0xFFC0B0A0.
  const ARGB argbFrom = 0xFF000000u | (GetRValue(from) << 16) | (GetGValue(from) << 8) | GetBValue(from);
  const ARGB argbTo = 0xFF000000u | (GetRValue(to) << 16) | (GetGValue(to) << 8) | GetBValue(to);
  // Angle 0 runs the colours from left to right. Both pointers start null, so the clean-up below
  // also fits when either call fails.
  if (DllExports::GdipCreateFromHDC(dc, &g) == Ok &&
      DllExports::GdipCreateLineBrushFromRectWithAngleI(&rect, argbFrom, argbTo, 0.0f, TRUE, WrapModeTile, &brush) ==
          Ok) {
    DllExports::GdipFillRectangleI(g, brush, rect.X, rect.Y, rect.Width, rect.Height);
  }
  if (brush) DllExports::GdipDeleteBrush(brush);
  if (g) DllExports::GdipDeleteGraphics(g);
  return TRUE;
}

LRESULT DlgConfigMain::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  // BeginPaint sends any pending WM_ERASEBKGND, so the gradient lies under the text drawn next.
  HDC dc = BeginPaint(m_hWnd, &ps);
  const std::string format = Quvo_Language().TranslateText("%s--%s");
  char text[512];
  snprintf(text, sizeof text, format.c_str(), m_caption.c_str(), m_currentPageName.c_str());
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // Lets the gradient show between the letters.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
  RECT r = m_header;
  r.left += 2;
  WideText w = Text_Widen(text);
  // DT_VCENTER works only together with DT_SINGLELINE.
  DrawTextW(dc, Text_Ptr(w), (int)w.size(), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT DlgConfigMain::OnCtlColorStatic(WPARAM wParam, LPARAM lParam) {
  const LRESULT brush = Default(WM_CTLCOLORSTATIC, wParam, lParam);
  // Every static control of the frame asks here, and only the status line gets the colour. It is
  // set after Default, which may choose a text colour of its own.
  if (reinterpret_cast<HWND>(lParam) == m_statusLine.m_hWnd) {
    SetTextColor(reinterpret_cast<HDC>(wParam), kStatusLineColour);
  }
  return brush;
}
