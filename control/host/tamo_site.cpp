// The viewing control's host side (tamo_site.h): one object that is the
// control's client site, in-place site, container and service provider.
// The host's user-interface thread only.
#include "control/host/tamo_site.h"

#include <ocidl.h>
#include <oleidl.h>
#include <servprov.h>
#include <shlguid.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "control/host/tamo_browser.h"
#include "control/tamo_guids.h"

namespace {

// Converts in two passes: the first call only measures, the second fills. A length of -1 makes the
// count include the closing NUL, so "ab" gives n = 3. Input that cannot be converted gives a
// single NUL, which reads as an empty string through c_str().
std::u16string Utf16(const char *utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::u16string w((size_t)(n > 0 ? n : 1), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, reinterpret_cast<WCHAR *>(w.data()), n);
  return w;
}

}  // namespace

// One object answers for four COM interfaces, so a single count in refs keeps all of them alive.
// It starts at 1 for the creator, and TamoSite_Close gives that reference back. The control takes
// its own references, so the site can outlive TamoSite_Close. Callbacks with nothing to do here
// answer S_OK, and services not offered answer E_NOTIMPL.
struct TamoSite : public IOleClientSite, public IOleInPlaceSite, public IOleContainer, public IServiceProvider {
  virtual ~TamoSite() = default;
  std::atomic<LONG> refs{1};
  HWND frame = nullptr;
  IWebBrowser2 *browser = nullptr;
  IOleObject *control = nullptr;
  IOleInPlaceObject *inPlace = nullptr;
  IOleInPlaceActiveObject *active = nullptr;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM identity needs the same pointer for every IUnknown request, so it goes through one fixed
    // base. IOleWindow and IParseDisplayName below are bases of the interfaces they share a branch
    // with.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite *>(this);
    } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite *>(this);
    } else if (IsEqualIID(riid, IID_IParseDisplayName) || IsEqualIID(riid, IID_IOleContainer)) {
      *out = static_cast<IOleContainer *>(this);
    } else if (IsEqualIID(riid, IID_IServiceProvider)) {
      *out = static_cast<IServiceProvider *>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs is gone once the object deletes itself.
    const LONG left = --refs;
    if (left == 0) delete this;
    return (ULONG)left;
  }
  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer **container) override {
    if (!container) return E_POINTER;
    *container = static_cast<IOleContainer *>(this);
    // The caller receives a counted pointer and must release it.
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleWindow, IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE GetWindow(HWND *window) override {
    if (!window) return E_POINTER;
    *window = frame;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame **f, IOleInPlaceUIWindow **doc, LPRECT pos,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    // The host has no frame or document object for the control to negotiate menus and tool space
    // with, so both are null. Position and clip are the whole client area: an 800 by 600 client
    // gives {0, 0, 800, 600} for each.
    if (f) *f = nullptr;
    if (doc) *doc = nullptr;
    RECT r;
    GetClientRect(frame, &r);
    if (pos) *pos = r;
    if (clip) *clip = r;
    if (info) {
      info->fMDIApp = FALSE;
      info->hwndFrame = frame;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
  // IOleContainer
  HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx *, LPOLESTR, ULONG *, IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumObjects(DWORD, IEnumUnknown **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockContainer(BOOL) override { return S_OK; }
  // IServiceProvider: the page's browser.
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // This is how the control reaches the page address. Once TamoSite_Close has cleared browser, a
    // control still holding the site gets E_NOINTERFACE here instead of a stale pointer.
    if (!IsEqualGUID(service, SID_SWebBrowserApp) || !browser) return E_NOINTERFACE;
    return browser->QueryInterface(riid, out);
  }
};

TamoSite *TamoSite_Create(HWND frame, const char *url, HRESULT *hr) {
  TamoSite *site = new TamoSite;
  site->frame = frame;
  // The browser must exist before SetClientSite, since the control may ask the site for it from
  // then on. The converted string lives only until this statement ends.
  site->browser = TamoBrowser_Create(reinterpret_cast<const WCHAR *>(Utf16(url).c_str()));
  HRESULT r = CoCreateInstance(CLSID_TamoClient, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               reinterpret_cast<void **>(&site->control));
  if (SUCCEEDED(r)) r = site->control->SetClientSite(site);
  if (SUCCEEDED(r)) {
    IPersistStreamInit *persist = nullptr;
    // Initialising to a fresh state is optional: a control without this interface is still
    // activated, and the result of InitNew does not affect r.
    if (SUCCEEDED(site->control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void **>(&persist)))) {
      persist->InitNew();
      persist->Release();
    }
    RECT rect;
    GetClientRect(frame, &rect);
    // Activation calls back into the site for the parent window and rectangles, so frame has to be
    // set by now.
    r = site->control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, frame, &rect);
  }
  if (SUCCEEDED(r)) {
    // These results are not checked. Either pointer may stay null, which is why resize, window
    // lookup and key translation each test theirs first.
    site->control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&site->inPlace));
    site->control->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void **>(&site->active));
  }
  if (hr) *hr = r;
  // Closing copes with a half-built site because it tests each pointer, so every failure above can
  // end here.
  if (FAILED(r)) {
    TamoSite_Close(site);
    return nullptr;
  }
  return site;
}

HWND TamoSite_ControlWindow(TamoSite *site) {
  HWND w = nullptr;
  if (site && site->inPlace) site->inPlace->GetWindow(&w);
  return w;
}

void TamoSite_Resize(TamoSite *site, int width, int height) {
  if (!site || !site->inPlace) return;
  // The coordinates are relative to the frame's client area. Passing the same rectangle as
  // position and clip leaves the whole control visible.
  const RECT r = {0, 0, width, height};
  site->inPlace->SetObjectRects(&r, &r);
}

bool TamoSite_PreTranslate(TamoSite *site, MSG *msg) {
  // Only keyboard messages are offered; mouse, paint and timer messages go straight on to the
  // host's normal dispatch.
  if (!site || !site->active || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  // S_OK alone means the key was used. S_FALSE, the usual answer for an unused key, is a success
  // code too, so SUCCEEDED would be wrong here.
  return site->active->TranslateAccelerator(msg) == S_OK;
}

// Works only for methods without arguments, and any return value is dropped. The name is first
// turned into a DISPID; if the control does not know it, that error is returned and nothing is
// called.
HRESULT TamoSite_Invoke(TamoSite *site, const WCHAR *method) {
  if (!site || !site->control) return E_POINTER;
  IDispatch *dispatch = nullptr;
  HRESULT hr = site->control->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch));
  if (FAILED(hr)) return hr;
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(method);
  hr = dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (SUCCEEDED(hr)) hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  dispatch->Release();
  return hr;
}

// Site and control hold references to each other, so the order matters: extra interfaces go first,
// then Close ends the control, then SetClientSite(nullptr) makes it let go of the site, and only
// then is the control released. The caller must not use site afterwards.
void TamoSite_Close(TamoSite *site) {
  if (!site) return;
  if (site->active) site->active->Release();
  if (site->inPlace) site->inPlace->Release();
  if (site->control) {
    site->control->Close(OLECLOSE_NOSAVE);
    site->control->SetClientSite(nullptr);
    site->control->Release();
  }
  if (site->browser) site->browser->Release();
  // The release below may not be the last one, so the pointers are cleared for calls that still
  // arrive.
  site->active = nullptr;
  site->inPlace = nullptr;
  site->control = nullptr;
  site->browser = nullptr;
  site->Release();
}
