// The configuration dialogs (quvoConfig, a module beside the control) for
// the control's login: bound on first use from the control's own folder,
// then its export called modally. User-interface thread only.
#pragma once
#include "sdk/vemosdk.h"

// 1 when the dialog ran, 0 when the module or its export is missing.
int Tamo_OpenQuvoConfig(LoginHandle *login, int language);
