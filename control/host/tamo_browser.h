/* The page's browser object of a host (tamo_browser.c): answers its page
 * address and nothing else. One reference for the caller. */
#pragma once
#include <windows.h>
#include <exdisp.h>

#ifdef __cplusplus
extern "C" {
#endif
IWebBrowser2 *TamoBrowser_Create(const WCHAR *url);
#ifdef __cplusplus
}
#endif
