// The class library's ActiveX layer (Wine has no MFC): COleControl, a
// windowed control that a container activates in place (its window a child
// of the container's), with a dispatch interface of methods from a table,
// version-only persistence and keyboard pre-translation from the
// container's loop; COlePropertyPage, a property page from a dialog
// template; COleObjectFactory, a class factory with the module's lock
// count; and the registry entries of a control class. Winelib code; the
// container's (the user-interface) thread only.
#pragma once
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "classlib/classlib.h"

// The module's objects and locks (DllCanUnloadNow: none left).
void Ole_ModuleLock();
void Ole_ModuleUnlock();
LONG Ole_ModuleLockCount();

// A method of a control's dispatch interface (no arguments, no result).
struct OleDispMethod {
  DISPID id;
  const WCHAR *name;
  void (*call)(void *control);
};

class COleControl : public CWnd,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IOleInPlaceActiveObject,
                    public IDispatch,
                    public IPersistStreamInit,
                    public IOleControl,
                    public IProvideClassInfo {
 public:
  COleControl(const CLSID &clsid, const GUID &libid, const OleDispMethod *methods, size_t methodCount);
  ~COleControl() override;

  // The page address etc.: the container's site (none before SetClientSite).
  IOleClientSite *ClientSite() const { return m_site; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite *site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite **site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject *, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG msg, IOleClientSite *site, LONG index, HWND parent,
                                   LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB **) override { return OLEOBJ_E_NOVERBS; }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID *clsid) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR *) override { return OLE_S_USEREG; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL *size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL *size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink *, DWORD *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD *status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE *) override { return E_NOTIMPL; }
  // IOleWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND *window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
  // IOleInPlaceActiveObject
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override;
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo **info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                   EXCEPINFO *, UINT *) override;
  // IPersist, IPersistStreamInit: the version number only.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *clsid) override { return GetUserClassID(clsid); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override;
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER *size) override;
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
  // IOleControl
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO *info) override;
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL) override { return S_OK; }
  // IProvideClassInfo
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo **info) override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // After the control's window exists; FALSE fails its creation.
  virtual BOOL OnCreate() { return TRUE; }
  // The window is being destroyed (its children still exist).
  virtual void OnDestroy() {}
  // After a resize, a move or a sizing step.
  virtual void OnSizeChange() {}
  // Paints where no child covers the control.
  virtual void OnDraw(HDC dc, const RECT &bounds);
  // The persistent version: major, minor.
  virtual void DoPropExchange(WORD *major, WORD *minor);
  // The page address of a browser container (its IWebBrowser2 service), as
  // code page 936 text; empty when the container has none.
  std::string ContainerPageUrl() const;

 private:
  std::atomic<LONG> m_refs{1};
  CLSID m_clsid;
  GUID m_libid;
  const OleDispMethod *m_methods;
  size_t m_methodCount;
  IOleClientSite *m_site = nullptr;
  IOleInPlaceSite *m_inPlaceSite = nullptr;
  SIZEL m_extent = {10000, 8000};  // HIMETRIC
};

// A property page made from a dialog template: no controls of its own that
// change anything.
class COlePropertyPage : public CDialog, public IPropertyPage {
 public:
  COlePropertyPage(UINT templateId, UINT captionId);
  ~COlePropertyPage() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite *site) override;
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO *info) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG, IUnknown **) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(UINT show) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *) override { return S_FALSE; }

 private:
  std::atomic<LONG> m_refs{1};
  UINT m_captionId;
  IPropertyPageSite *m_pageSite = nullptr;
};

// A class factory: the class identifier and a function that makes a new
// object (its IUnknown with one reference), none without memory.
class COleObjectFactory : public IClassFactory {
 public:
  COleObjectFactory(const CLSID &clsid, IUnknown *(*create)()) : m_clsid(clsid), m_create(create) {}
  const CLSID &ClassId() const { return m_clsid; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }   // a static object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  CLSID m_clsid;
  IUnknown *(*m_create)();
};

// What the registry says of a class of this module.
struct OleClassRegistration {
  const CLSID *clsid;
  const char *progId;       // "LIB.Class.1"
  const char *typeName;     // the class's name
  DWORD miscStatus;         // OLEMISC_ flags; 0 for a class that is no control
  const GUID *libid;        // type library (none: not a control)
  const char *version;      // "1.0"
  int toolboxBitmap;        // resource number of the toolbox bitmap, 0 none
};
// Writes the class's keys (class, in-process server at modulePath with the
// apartment model, program identifier, control entries); S_OK or the failure.
HRESULT Ole_RegisterClass(const OleClassRegistration &r, const std::string &modulePath);
// Removes the class's keys and its program identifier; S_OK or the failure.
HRESULT Ole_UnregisterClass(const OleClassRegistration &r);
// "{xxxxxxxx-...}" of a GUID.
std::string Ole_GuidText(const GUID &guid);
// The module's path as Windows names it (its resources, the type library).
std::string Ole_ModulePath();
// The file that holds the module, as an in-process server is registered.
std::string Ole_ModuleFilePath();
