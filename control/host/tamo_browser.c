/* The browser a hosting page would give the viewing control, reduced to
 * what the control asks of it: its page address (IWebBrowser2's
 * LocationURL). Every other method answers E_NOTIMPL. Plain C, so that
 * the interface's table is filled by name from Wine's C declarations.
 * The host's (user-interface) thread only. */
#include <windows.h>
#include <exdisp.h>

#include "control/host/tamo_browser.h"

typedef struct TamoBrowser {
  IWebBrowser2 iface;
  LONG refs;
  BSTR url;
} TamoBrowser;

static IWebBrowser2Vtbl g_vtbl;
static int g_vtblReady;

static HRESULT STDMETHODCALLTYPE Browser_NotImpl(IWebBrowser2 *self) {
  (void)self;
  return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE Browser_QueryInterface(IWebBrowser2 *self, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = NULL;
  if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IDispatch) || IsEqualIID(riid, &IID_IWebBrowser) ||
      IsEqualIID(riid, &IID_IWebBrowserApp) || IsEqualIID(riid, &IID_IWebBrowser2)) {
    *out = self;
    self->lpVtbl->AddRef(self);
    return S_OK;
  }
  return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE Browser_AddRef(IWebBrowser2 *self) {
  return (ULONG)InterlockedIncrement(&((TamoBrowser *)self)->refs);
}

static ULONG STDMETHODCALLTYPE Browser_Release(IWebBrowser2 *self) {
  TamoBrowser *b = (TamoBrowser *)self;
  const LONG left = InterlockedDecrement(&b->refs);
  if (left == 0) {
    SysFreeString(b->url);
    HeapFree(GetProcessHeap(), 0, b);
  }
  return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE Browser_GetLocationURL(IWebBrowser2 *self, BSTR *url) {
  TamoBrowser *b = (TamoBrowser *)self;
  if (!url) return E_POINTER;
  *url = SysAllocString(b->url);
  return *url ? S_OK : E_OUTOFMEMORY;
}

IWebBrowser2 *TamoBrowser_Create(const WCHAR *url) {
  TamoBrowser *b;
  if (!g_vtblReady) {
    void **slot = (void **)&g_vtbl;
    size_t i;
    for (i = 0; i < sizeof g_vtbl / sizeof(void *); i++) slot[i] = (void *)Browser_NotImpl;
    g_vtbl.QueryInterface = Browser_QueryInterface;
    g_vtbl.AddRef = Browser_AddRef;
    g_vtbl.Release = Browser_Release;
    g_vtbl.get_LocationURL = Browser_GetLocationURL;
    g_vtblReady = 1;
  }
  b = (TamoBrowser *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *b);
  if (!b) return NULL;
  b->iface.lpVtbl = &g_vtbl;
  b->refs = 1;
  b->url = SysAllocString(url ? url : L"");
  return &b->iface;
}
