// quvoConfig: the library's one export, which opens the configuration
// dialog modally for a login, and its application object with the one
// language object. Runs on the caller's thread; keeps no threads.
#include "config/dlg_config_main.h"
#include "config/muti_language.h"

namespace {

class CquvoConfigApp : public CWinApp {
 public:
  CMutiLanguage m_language;  // the library's one language object
};

CquvoConfigApp theApp;  // made when the library loads

}  // namespace

CMutiLanguage &Quvo_Language() { return theApp.m_language; }

// The dialog for the login (which stays the caller's); text is kept and
// unused, caption titles the window and heads the pages, language chooses
// the texts (0 the system's, 1 Chinese, 2 the language file). Returns 0
// when the dialog closes, whatever the user did.
extern "C" int __cdecl quvoConfig(LoginHandle *login, const char *text, const char *caption, int language) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TREEVIEW_CLASSES | ICC_DATE_CLASSES |
                                                        ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES |
                                                        ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  {
    DlgConfigMain frame(login, text ? text : "", caption ? caption : "", language);
    frame.DoModal();
  }
  // The pages, their brushes and the image list went with the frame; the
  // language table goes too: nothing of the dialogs stays until the next call.
  Quvo_Language().Release();
  return 0;
}
