// Page handlers of the menu controller and their entries: one module per
// page (recorder/setup/setup_<page>.cpp), its row in kSetupPageModules. A
// handler takes one key of the visit's setup object and returns 1; an
// entry prepares the object, draws its page and shows it (x, y: where the
// visit started; most pages ignore it). Entered by the menu thread only.
#pragma once

struct sp_setup_object;

// Log query (page 27): the log key in live view, or the main menu.
int Setup_LogQuery(sp_setup_object *pso);
void Setup_EnterLogQuery(sp_setup_object *pso, int x, int y);
