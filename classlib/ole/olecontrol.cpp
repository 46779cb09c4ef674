// The ActiveX layer of the class library (olecontrol.h): in-place
// activation in a container's window, the dispatch table, version-only
// persistence, keyboard pre-translation, property pages, class factories
// and class registration. The container's thread only.
#include "classlib/ole/olecontrol.h"

#include <exdisp.h>
#include <shlguid.h>

#include <cstdio>

namespace {

// Runs a windowed control inside a COM container and writes the registry entries that let it be
// found. A class factory makes the object, the container hands it a site, and DoVerb turns that
// into a subclassed child window whose messages reach WindowProc and its hooks. InPlaceDeactivate
// undoes this, and the destructor releases what is still held. Controls and property pages add to
// one module count while they live, and LockServer calls adjust the same count. Script calls pass
// through GetIDsOfNames and Invoke, both driven by the method table given to the constructor.
std::atomic<LONG> g_moduleLocks{0};  // live objects and LockServer calls
const WCHAR kControlClass[] = L"VigilOleControl";

// Persisted: the version as a DWORD, minor in the low word.
constexpr ULONG kVersionBytes = 4;
// A property page's size in dialog units.
constexpr int kPageWidthDu = 250, kPageHeightDu = 62;

// Makes sure the window class exists, registering it at the first activation. The lookup comes
// first because registering a name twice fails. DefWindowProcW is only the initial procedure:
// DoVerb subclasses each window after creating it. With no background brush set, the surface is
// painted by OnDraw.
bool ClassRegistered() {
  WNDCLASSW wc = {};
  if (GetClassInfoW(AfxGetResourceHandle(), kControlClass, &wc)) return true;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = AfxGetResourceHandle();
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = kControlClass;
  return RegisterClassW(&wc) != 0;
}

// Opens or creates the key and writes one string value; a null name sets the key's default value.
// The size passed is one more than the text's length because REG_SZ data includes the terminating
// null.
HRESULT SetKey(HKEY root, const std::string &path, const char *name, const std::string &value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), (DWORD)value.size() + 1);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT DeleteTree(HKEY root, const std::string &path) {
  const LONG rc = RegDeleteTreeA(root, path.c_str());
  // A key that is already absent counts as deleted, so unregistering twice still succeeds.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
}

}  // namespace

void Ole_ModuleLock() { g_moduleLocks++; }
void Ole_ModuleUnlock() { g_moduleLocks--; }
LONG Ole_ModuleLockCount() { return g_moduleLocks.load(); }

// Data4 is split two bytes and six, as the registry form of a GUID requires. IID_IUnknown, for
// example, gives {00000000-0000-0000-C000-000000000046}: 38 characters, well within the buffer.
std::string Ole_GuidText(const GUID &g) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::string Ole_ModulePath() {
  WCHAR path[MAX_PATH] = {0};
  const DWORD n = GetModuleFileNameW(AfxGetResourceHandle(), path, MAX_PATH);
  // A result equal to MAX_PATH means the path was cut short, so it is treated like a failure and
  // gives an empty string.
  return n && n < MAX_PATH ? Text_Narrow(path) : std::string();
}

std::string Ole_ModuleFilePath() {
  std::string p = Ole_ModulePath();
  // A winelib module is named without the ".so" of the file that holds it;
  // COM loads the module by the file's name.
  if (!p.empty() && GetFileAttributesA(p.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributesA((p + ".so").c_str()) != INVALID_FILE_ATTRIBUTES) {
    p += ".so";
  }
  return p;
}

// ---- COleControl -------------------------------------------------------------

COleControl::COleControl(const CLSID &clsid, const GUID &libid, const OleDispMethod *methods, size_t methodCount)
    : m_clsid(clsid), m_libid(libid), m_methods(methods), m_methodCount(methodCount) {
  // The object starts with one reference, which belongs to its creator. The method table is kept
  // by pointer, not copied, so it must outlive the control.
  Ole_ModuleLock();
}

COleControl::~COleControl() {
  // Virtual calls made during destruction stop at this class, so a derived OnDestroy can run only
  // if the window went earlier, through Close or InPlaceDeactivate.
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  if (m_inPlaceSite) m_inPlaceSite->Release();
  if (m_site) m_site->Release();
  Ole_ModuleUnlock();
}

HRESULT COleControl::QueryInterface(REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Every interface base carries its own IUnknown, so the casts pick a specific one. IUnknown is
  // always answered through IOleObject, because COM compares objects by that pointer and it must
  // not vary.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleObject)) {
    *out = static_cast<IOleObject *>(this);
  } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject)) {
    *out = static_cast<IOleInPlaceObject *>(this);
  } else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject)) {
    *out = static_cast<IOleInPlaceActiveObject *>(this);
  } else if (IsEqualIID(riid, IID_IDispatch)) {
    *out = static_cast<IDispatch *>(this);
  } else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStreamInit)) {
    *out = static_cast<IPersistStreamInit *>(this);
  } else if (IsEqualIID(riid, IID_IOleControl)) {
    *out = static_cast<IOleControl *>(this);
  } else if (IsEqualIID(riid, IID_IProvideClassInfo)) {
    *out = static_cast<IProvideClassInfo *>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG COleControl::AddRef() { return (ULONG)++m_refs; }

ULONG COleControl::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  // Returns the local copy, since the object and its counter may just have been deleted.
  return (ULONG)left;
}

HRESULT COleControl::SetClientSite(IOleClientSite *site) {
  // The new site is referenced before the old one is released, so passing the same site again
  // cannot drop its last reference.
  if (site) site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  return S_OK;
}

HRESULT COleControl::GetClientSite(IOleClientSite **site) {
  if (!site) return E_POINTER;
  *site = m_site;
  if (m_site) m_site->AddRef();
  return S_OK;
}

HRESULT COleControl::Close(DWORD) { return InPlaceDeactivate(); }

// Activates the control in place; the accepted verbs all do the same. The steps are: ask the site,
// tell it, learn the parent window and position, create and subclass the window, then call
// OnCreate. Every failure before the site is stored in m_inPlaceSite must release the local
// reference itself.
HRESULT COleControl::DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND parent, LPCRECT rect) {
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
      verb != OLEIVERB_PRIMARY) {
    return OLEOBJ_S_INVALIDVERB;
  }
  // A second activation, such as a show after an in-place activate, leaves the existing window as
  // it is.
  if (m_hWnd) return S_OK;
  if (!site) site = m_site;
  IOleInPlaceSite *inPlace = nullptr;
  if (site) site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&inPlace));
  RECT pos = rect ? *rect : RECT{0, 0, 0, 0};
  if (inPlace) {
    if (inPlace->CanInPlaceActivate() != S_OK) {
      inPlace->Release();
      return E_FAIL;
    }
    inPlace->OnInPlaceActivate();
    HWND siteWindow = nullptr;
    // The site's own window takes precedence over the parent argument, which serves when there is
    // no in-place site or it names no window.
    if (SUCCEEDED(inPlace->GetWindow(&siteWindow)) && siteWindow) parent = siteWindow;
    IOleInPlaceFrame *frame = nullptr;
    IOleInPlaceUIWindow *doc = nullptr;
    RECT clip;
    OLEINPLACEFRAMEINFO info = {sizeof info, FALSE, nullptr, nullptr, 0};
    // On success this replaces the position taken from the rect argument. The frame and document
    // interfaces come back referenced and are not needed, so they are released at once.
    if (SUCCEEDED(inPlace->GetWindowContext(&frame, &doc, &pos, &clip, &info))) {
      if (frame) frame->Release();
      if (doc) doc->Release();
    }
  }
  if (!parent || !ClassRegistered()) {
    if (inPlace) inPlace->Release();
    return E_FAIL;
  }
  HWND w = CreateWindowExW(0, kControlClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, pos.left, pos.top,
                           pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, AfxGetResourceHandle(),
                           nullptr);
  if (!w) {
    if (inPlace) inPlace->Release();
    return E_FAIL;
  }
  SubclassOwnWindow(w);
  // From here the member owns the site reference, so a failing OnCreate can leave all cleanup to
  // InPlaceDeactivate. OnCreate is called directly because WM_CREATE was already handled before
  // the window was subclassed.
  m_inPlaceSite = inPlace;
  if (!OnCreate()) {
    InPlaceDeactivate();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT COleControl::GetUserClassID(CLSID *clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT COleControl::SetExtent(DWORD aspect, SIZEL *size) {
  if (aspect != DVASPECT_CONTENT || !size) return E_INVALIDARG;
  // The extent is only remembered for GetExtent; the window's size comes from DoVerb and
  // SetObjectRects, in pixels.
  m_extent = *size;
  return S_OK;
}

HRESULT COleControl::GetExtent(DWORD aspect, SIZEL *size) {
  if (aspect != DVASPECT_CONTENT || !size) return E_INVALIDARG;
  *size = m_extent;
  return S_OK;
}

HRESULT COleControl::GetMiscStatus(DWORD, DWORD *status) {
  if (!status) return E_POINTER;
  return OleRegGetMiscStatus(m_clsid, DVASPECT_CONTENT, status);
}

HRESULT COleControl::GetWindow(HWND *window) {
  if (!window) return E_POINTER;
  *window = m_hWnd;
  return m_hWnd ? S_OK : E_FAIL;
}

// Destroys the window first, then tells the site and drops it. Clearing the pointer means that a
// later Close or the destructor does not release the site a second time.
HRESULT COleControl::InPlaceDeactivate() {
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  if (m_inPlaceSite) {
    m_inPlaceSite->OnInPlaceDeactivate();
    m_inPlaceSite->Release();
    m_inPlaceSite = nullptr;
  }
  return S_OK;
}

HRESULT COleControl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  if (m_hWnd) {
    SetWindowPos(m_hWnd, nullptr, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

// S_OK tells the container that the message is used up; S_FALSE hands it back for normal handling.
// Messages for windows outside the control are refused at once. The upward walk stops below the
// control, which has already been asked.
HRESULT COleControl::TranslateAccelerator(LPMSG msg) {
  if (!msg || !m_hWnd) return S_FALSE;
  if (msg->hwnd != m_hWnd && !IsChild(m_hWnd, msg->hwnd)) return S_FALSE;
  // The control first, then our windows from the message's up to the control.
  if (PreTranslateMessage(msg)) return S_OK;
  for (HWND h = msg->hwnd; h && h != m_hWnd; h = GetParent(h)) {
    CWnd *w = CWnd::FromHandlePermanent(h);
    if (w && w->PreTranslateMessage(msg)) return S_OK;
  }
  return S_FALSE;
}

HRESULT COleControl::GetTypeInfoCount(UINT *count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

// Looks up the class in the registered type library, version 1.0, then follows its first
// implemented interface to that interface's description. GetClassInfo stops a step earlier and
// returns the class description itself.
HRESULT COleControl::GetTypeInfo(UINT index, LCID, ITypeInfo **info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeLib *lib = nullptr;
  HRESULT hr = LoadRegTypeLib(m_libid, 1, 0, LOCALE_NEUTRAL, &lib);
  if (FAILED(hr)) return hr;
  ITypeInfo *coclass = nullptr;
  hr = lib->GetTypeInfoOfGuid(m_clsid, &coclass);
  lib->Release();
  if (FAILED(hr)) return hr;
  HREFTYPE ref = 0;
  hr = coclass->GetRefTypeOfImplType(0, &ref);
  if (SUCCEEDED(hr)) hr = coclass->GetRefTypeInfo(ref, info);
  coclass->Release();
  return hr;
}

HRESULT COleControl::GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // The first name is the method and the rest would be its parameters. A known method with one
  // parameter name therefore gives its identifier, then DISPID_UNKNOWN, and the call returns
  // DISP_E_UNKNOWNNAME. Method names match without regard to case.
  for (UINT i = 0; i < count; i++) {
    ids[i] = DISPID_UNKNOWN;
    if (i > 0) {
      hr = DISP_E_UNKNOWNNAME;  // the methods take no arguments
      continue;
    }
    for (size_t m = 0; m < m_methodCount; m++)
      if (lstrcmpiW(names[i], m_methods[m].name) == 0) ids[i] = m_methods[m].id;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT COleControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *,
                            UINT *) {
  for (size_t m = 0; m < m_methodCount; m++) {
    if (m_methods[m].id != id) continue;
    // Tests a single bit, so a caller that combines method and property-get flags is accepted,
    // while a pure property access is refused.
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (result) VariantInit(result);
    // The callback receives a COleControl pointer as void. It must cast back to COleControl first
    // and only then to a derived class, as the addresses can differ under multiple inheritance.
    m_methods[m].call(this);
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

void COleControl::DoPropExchange(WORD *major, WORD *minor) {
  *major = 1;
  *minor = 0;
}

HRESULT COleControl::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  DWORD version = 0;
  ULONG got = 0;
  const HRESULT hr = stream->Read(&version, kVersionBytes, &got);
  // The version is read to move the stream past it but is not compared, so any four bytes are
  // accepted; a short read fails.
  return SUCCEEDED(hr) && got == kVersionBytes ? S_OK : E_FAIL;
}

HRESULT COleControl::Save(LPSTREAM stream, BOOL) {
  if (!stream) return E_POINTER;
  WORD major = 0, minor = 0;
  DoPropExchange(&major, &minor);
  // The major number goes in the high word: 1.0 is stored as 0x00010000.
  const DWORD version = MAKELONG(minor, major);
  ULONG put = 0;
  const HRESULT hr = stream->Write(&version, kVersionBytes, &put);
  return SUCCEEDED(hr) && put == kVersionBytes ? S_OK : STG_E_CANTSAVE;
}

HRESULT COleControl::GetSizeMax(ULARGE_INTEGER *size) {
  if (!size) return E_POINTER;
  size->QuadPart = kVersionBytes;
  return S_OK;
}

HRESULT COleControl::GetControlInfo(CONTROLINFO *info) {
  if (!info) return E_POINTER;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT COleControl::GetClassInfo(ITypeInfo **info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib *lib = nullptr;
  HRESULT hr = LoadRegTypeLib(m_libid, 1, 0, LOCALE_NEUTRAL, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(m_clsid, info);
  lib->Release();
  return hr;
}

void COleControl::OnDraw(HDC dc, const RECT &bounds) {
  FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Ellipse(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
}

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      RECT r;
      ::GetClientRect(m_hWnd, &r);
      OnDraw(dc, r);
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    // The hook runs before the base class sees the message; for size and move messages the order
    // is reversed, so OnSizeChange runs after the base handling.
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_SIZE:
    case WM_MOVE:
    case WM_SIZING: {
      const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
      OnSizeChange();
      return r;
    }
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// Goes from site to container to service provider to browser, releasing each interface once the
// next has been requested. Any missing link gives an empty string, so a container that is no
// browser is an ordinary case.
std::string COleControl::ContainerPageUrl() const {
  if (!m_site) return {};
  IOleContainer *container = nullptr;
  if (FAILED(m_site->GetContainer(&container)) || !container) return {};
  IServiceProvider *services = nullptr;
  HRESULT hr = container->QueryInterface(IID_IServiceProvider, reinterpret_cast<void **>(&services));
  container->Release();
  if (FAILED(hr) || !services) return {};
  IWebBrowser2 *browser = nullptr;
  hr = services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, reinterpret_cast<void **>(&browser));
  services->Release();
  if (FAILED(hr) || !browser) return {};
  BSTR url = nullptr;
  hr = browser->get_LocationURL(&url);
  browser->Release();
  if (FAILED(hr) || !url) return {};
  std::string text = Text_Narrow(url, (int)SysStringLen(url));
  SysFreeString(url);
  return text;
}

// ---- COlePropertyPage -----------------------------------------------------------

COlePropertyPage::COlePropertyPage(UINT templateId, UINT captionId)
    : CDialog(templateId, nullptr), m_captionId(captionId) {
  Ole_ModuleLock();
}

COlePropertyPage::~COlePropertyPage() {
  if (m_pageSite) m_pageSite->Release();
  Ole_ModuleUnlock();
}

HRESULT COlePropertyPage::QueryInterface(REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertyPage)) return E_NOINTERFACE;
  *out = static_cast<IPropertyPage *>(this);
  AddRef();
  return S_OK;
}

ULONG COlePropertyPage::AddRef() { return (ULONG)++m_refs; }

ULONG COlePropertyPage::Release() {
  const LONG left = --m_refs;
  if (left == 0) delete this;
  return (ULONG)left;
}

HRESULT COlePropertyPage::SetPageSite(IPropertyPageSite *site) {
  if (site) site->AddRef();
  if (m_pageSite) m_pageSite->Release();
  m_pageSite = site;
  return S_OK;
}

HRESULT COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  CWnd parentWnd;
  parentWnd.Attach(parent);
  const BOOL made = Create(m_nIDTemplate, &parentWnd);
  parentWnd.Detach();
  if (!made) return E_FAIL;
  // The container's rectangle replaces the position that the template gave the new dialog.
  if (rect) Move(rect);
  return S_OK;
}

HRESULT COlePropertyPage::Deactivate() {
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  return S_OK;
}

HRESULT COlePropertyPage::GetPageInfo(PROPPAGEINFO *info) {
  if (!info) return E_POINTER;
  WCHAR title[128] = {0};
  LoadStringW(AfxGetResourceHandle(), m_captionId, title, 128);
  const size_t bytes = (size_t)(lstrlenW(title) + 1) * sizeof(WCHAR);
  info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (info->pszTitle) memcpy(info->pszTitle, title, bytes);
  // The template's size (dialog units) in pixels of the system's dialog font.
  const LONG units = GetDialogBaseUnits();
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height. With base units of 8 by 16, the page is 250 * 8 / 4 = 500 by 62 * 16 / 8 = 124
  // pixels.
  info->size.cx = kPageWidthDu * LOWORD(units) / 4;
  info->size.cy = kPageHeightDu * HIWORD(units) / 8;
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

HRESULT COlePropertyPage::Show(UINT show) {
  if (m_hWnd) ::ShowWindow(m_hWnd, (int)show);
  return S_OK;
}

HRESULT COlePropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (m_hWnd) MoveWindowKeepOrder(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  return S_OK;
}

// ---- COleObjectFactory ------------------------------------------------------------

HRESULT COleObjectFactory::QueryInterface(REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  *out = static_cast<IClassFactory *>(this);
  // No reference is added because the factory is a static object whose counts are fixed.
  return S_OK;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown *outer, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IUnknown *object = m_create();
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, out);
  // Drops the creator's reference. After a successful query the caller's reference remains (1, 2,
  // then 1); after a failed one the count reaches zero and the object deletes itself.
  object->Release();
  return hr;
}

HRESULT COleObjectFactory::LockServer(BOOL lock) {
  if (lock) {
    Ole_ModuleLock();
  } else {
    Ole_ModuleUnlock();
  }
  return S_OK;
}

// ---- Registration -----------------------------------------------------------------

HRESULT Ole_RegisterClass(const OleClassRegistration &r, const std::string &modulePath) {
  const std::string clsid = Ole_GuidText(*r.clsid), key = "CLSID\\" + clsid;
  HRESULT hr = SetKey(HKEY_CLASSES_ROOT, key, nullptr, r.typeName);
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\InprocServer32", nullptr, modulePath);
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", "Apartment");
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\ProgID", nullptr, r.progId);
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, r.progId, nullptr, r.typeName);
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, std::string(r.progId) + "\\CLSID", nullptr, clsid);
  if (FAILED(hr) || !r.libid) return hr;
  hr = SetKey(HKEY_CLASSES_ROOT, key + "\\Control", nullptr, "");
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\MiscStatus", nullptr, "0");
  // The subkey 1 is the value of DVASPECT_CONTENT, the aspect that GetMiscStatus asks the registry
  // for.
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\MiscStatus\\1", nullptr, std::to_string(r.miscStatus));
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\TypeLib", nullptr, Ole_GuidText(*r.libid));
  if (SUCCEEDED(hr)) hr = SetKey(HKEY_CLASSES_ROOT, key + "\\Version", nullptr, r.version);
  if (SUCCEEDED(hr) && r.toolboxBitmap) {
    hr = SetKey(HKEY_CLASSES_ROOT, key + "\\ToolboxBitmap32", nullptr,
                modulePath + ", " + std::to_string(r.toolboxBitmap));
  }
  return hr;
}

HRESULT Ole_UnregisterClass(const OleClassRegistration &r) {
  HRESULT hr = DeleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + Ole_GuidText(*r.clsid));
  // The second tree is removed even if the first deletion failed; when both fail, the first error
  // is reported.
  const HRESULT hp = DeleteTree(HKEY_CLASSES_ROOT, r.progId);
  return FAILED(hr) ? hr : hp;
}
