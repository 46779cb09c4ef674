// The control module: its application object (started with the module and
// ended when the module is unloaded: COM, the client session with its
// settings, the client library with a 4000 ms connect wait; at the
// process's end it frees nothing), the two class factories, and the module's
// exports: self-registration (type library, classes, the safe-for-
// initialising and safe-for-scripting categories) and the class objects.
//
// Tests may make one registration step fail: VIGIL_TAMO_FAULT names the
// step ("typelib", "class", "category-init", "implement-init",
// "category-script", "implement-script") and, after a ':', the HRESULT the
// failing call gives (E_FAIL when absent); the result of the export then
// shows what that failure becomes.
#include <comcat.h>
#include <objsafe.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "control/client_session.h"
#include "control/tamo_ctrl.h"
#include "control/tamo_guids.h"
#include "sdk/vemosdk.h"

namespace {

constexpr unsigned kConnectWaitMs = 4000;
constexpr LCID kCategoryLocale = 0x409;
// OLEMISC: activate when visible, set client site first, inside-out,
// cannot link inside, recompose on resize.
constexpr DWORD kMiscStatus = 0x20191;

// At the process's end Wine stops the module's threads (the user-interface
// thread, the picture pump) from a signal with pthread_exit, and glibc
// loads its unwinder at a process's first pthread_exit, under the
// loader's lock and with the heap: a thread stopped inside the heap would
// hold the loader's lock for good and the process could not end. A thread
// of our own that ends so loads it once, at the module's start.
void LoadThreadExit() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, [](void *) -> void * { pthread_exit(nullptr); }, nullptr) == 0)
    pthread_join(thread, nullptr);
}

class CTamoClientApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    CWinApp::InitInstance();
    m_comStarted = SUCCEEDED(CoInitialize(nullptr));
    (void)GetClientSession();
    (void)VEMO_Init();
    VEMO_SetConnectTime(kConnectWaitMs, 1);
    tzset();
    LoadThreadExit();
    return TRUE;
  }
  void ExitInstance() {
    FreeClientSession();
    VEMO_Cleanup();
    if (m_comStarted) CoUninitialize();
  }

 private:
  bool m_comStarted = false;
};

// In this order: the application object, the control's factory, the page's.
CTamoClientApp theApp;
COleObjectFactory g_controlFactory(CLSID_TamoClient, &TamoClient_CreateControl);
COleObjectFactory g_pageFactory(CLSID_TamoClientPropPage, &TamoClient_CreatePropPage);

const OleClassRegistration kControlClass = {&CLSID_TamoClient, "TAMOCLIENT.TamoClientCtrl.1", "TamoClient Control",
                                            kMiscStatus, &LIBID_TamoClientLib, "1.0", 1};
const OleClassRegistration kPageClass = {&CLSID_TamoClientPropPage, "TAMOCLIENT.TamoClientPropPage.1",
                                         "TamoClient Property Page", 0, nullptr, nullptr, 0};

// The injected failure of a registration step, or S_OK.
HRESULT Fault(const char *step) {
  const char *fault = getenv("VIGIL_TAMO_FAULT");
  if (!fault) return S_OK;
  const char *colon = strchr(fault, ':');
  const size_t n = colon ? (size_t)(colon - fault) : strlen(fault);
  if (strlen(step) != n || strncmp(fault, step, n) != 0) return S_OK;
  return colon ? (HRESULT)strtoul(colon + 1, nullptr, 0) : E_FAIL;
}

HRESULT WithCatRegister(HRESULT (*use)(ICatRegister *, const void *), const void *arg) {
  ICatRegister *reg = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                reinterpret_cast<void **>(&reg));
  if (FAILED(hr)) return hr;
  hr = use(reg, arg);
  reg->Release();
  return hr;
}

struct CategoryArg {
  const CATID *category;
  const char *description;
};

HRESULT RegisterCategory(const CATID &category, const char *description) {
  const CategoryArg arg = {&category, description};
  return WithCatRegister(
      [](ICatRegister *reg, const void *p) {
        const CategoryArg *a = static_cast<const CategoryArg *>(p);
        CATEGORYINFO info = {};
        info.catid = *a->category;
        info.lcid = kCategoryLocale;
        const WideText w = Text_Widen(a->description);
        const size_t n = std::min<size_t>(w.size(), std::size(info.szDescription) - 1);
        memcpy(info.szDescription, w.data(), n * sizeof(WCHAR));
        info.szDescription[n] = 0;
        return reg->RegisterCategories(1, &info);
      },
      &arg);
}

HRESULT AddControlToCategory(const CLSID &clsid, const CATID &category) {
  const CLSID *args[2] = {&clsid, &category};
  return WithCatRegister(
      [](ICatRegister *reg, const void *p) {
        const CLSID *const *a = static_cast<const CLSID *const *>(p);
        CATID c = *a[1];
        return reg->RegisterClassImplCategories(*a[0], 1, &c);
      },
      args);
}

HRESULT RemoveControlFromCategory(const CLSID &clsid, const CATID &category) {
  const CLSID *args[2] = {&clsid, &category};
  return WithCatRegister(
      [](ICatRegister *reg, const void *p) {
        const CLSID *const *a = static_cast<const CLSID *const *>(p);
        CATID c = *a[1];
        return reg->UnRegisterClassImplCategories(*a[0], 1, &c);
      },
      args);
}

HRESULT RegisterTypeLibrary(const std::string &modulePath) {
  ITypeLib *lib = nullptr;
  const HRESULT hr = LoadTypeLibEx(Text_Ptr(Text_Widen(modulePath)), REGKIND_REGISTER, &lib);
  if (lib) lib->Release();
  return hr;
}

// A step's result: its call's, or the failure injected for it (the call is
// then not made).
template <typename Call>
HRESULT Step(const char *name, Call call) {
  const HRESULT injected = Fault(name);
  return FAILED(injected) ? injected : call();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) theApp.InitInstance();
  // Only an unload ends the application (reserved null). At the process's
  // end the other threads were stopped wherever they stood, in the middle
  // of a change to the session or holding the heap's lock, and the
  // library's threads still run: the session and the library stay as
  // they are and go with the process.
  if (reason == DLL_PROCESS_DETACH && !reserved) theApp.ExitInstance();
  return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  const std::string path = Ole_ModuleFilePath();
  if (FAILED(Step("typelib", [] { return RegisterTypeLibrary(Ole_ModulePath()); }))) return SELFREG_E_TYPELIB;
  if (FAILED(Step("class", [&] {
        const HRESULT hr = Ole_RegisterClass(kControlClass, path);
        return FAILED(hr) ? hr : Ole_RegisterClass(kPageClass, path);
      }))) {
    return SELFREG_E_CLASS;
  }
  HRESULT hr = Step("category-init", [] {
    return RegisterCategory(CATID_SafeForInitializing, "Controls safely initializable from persistent data!");
  });
  if (FAILED(hr)) return hr;
  hr = Step("implement-init", [] { return AddControlToCategory(CLSID_TamoClient, CATID_SafeForInitializing); });
  if (FAILED(hr)) return hr;
  hr = Step("category-script", [] { return RegisterCategory(CATID_SafeForScripting, "Controls safely  scriptable!"); });
  if (FAILED(hr)) return hr;
  hr = Step("implement-script", [] { return AddControlToCategory(CLSID_TamoClient, CATID_SafeForScripting); });
  return FAILED(hr) ? hr : S_OK;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  (void)RemoveControlFromCategory(CLSID_TamoClient, CATID_SafeForInitializing);
  (void)RemoveControlFromCategory(CLSID_TamoClient, CATID_SafeForScripting);
  if (FAILED(Step("typelib", [] {
        return UnRegisterTypeLib(LIBID_TamoClientLib, TAMO_TYPELIB_MAJOR, TAMO_TYPELIB_MINOR, LOCALE_NEUTRAL,
                                 SYS_WIN64);
      }))) {
    return SELFREG_E_TYPELIB;
  }
  if (FAILED(Step("class", [] {
        const HRESULT hr = Ole_UnregisterClass(kControlClass);
        return FAILED(hr) ? hr : Ole_UnregisterClass(kPageClass);
      }))) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void **out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (COleObjectFactory *f : {&g_controlFactory, &g_pageFactory}) {
    if (IsEqualCLSID(clsid, f->ClassId())) return f->QueryInterface(riid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return Ole_ModuleLockCount() == 0 ? S_OK : S_FALSE; }
