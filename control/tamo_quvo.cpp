// Opens quvoConfig for the control's login (tamo_quvo.h), titled "远程配置".
#include "control/tamo_quvo.h"

#include <windows.h>

#include <string>

#include "classlib/classlib.h"

namespace {

using QuvoExport = int(__cdecl *)(LoginHandle *, const char *, const char *, int);
constexpr const char *kRemoteConfigCaption = "远程配置";

QuvoExport Quvo_Bind() {
  static QuvoExport bound = nullptr;
  if (bound) return bound;
  WCHAR path[MAX_PATH] = {0};
  const DWORD n = GetModuleFileNameW(AfxGetResourceHandle(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string folder = Text_Narrow(path);
  const size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  HMODULE module = nullptr;
  for (const char *name : {"quvoConfig.dll.so", "quvoConfig.dll"}) {
    module = LoadLibraryW(Text_Ptr(Text_Widen(folder + name)));
    if (module) break;
  }
  if (!module) return nullptr;
  bound = reinterpret_cast<QuvoExport>(reinterpret_cast<void *>(GetProcAddress(module, "quvoConfig")));
  return bound;
}

}  // namespace

int Tamo_OpenQuvoConfig(LoginHandle *login, int language) {
  QuvoExport fn = Quvo_Bind();
  if (!fn) return 0;
  // Titled as the menu item that opens it; the dialogs translate it with
  // their other texts.
  fn(login, nullptr, kRemoteConfigCaption, language);
  return 1;
}
