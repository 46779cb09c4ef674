// Hosting of the viewing control as a web page does: the control made by
// its class through COM, given a client site whose container answers the
// browser service (the page address), activated in place in a window of
// the host, resized with it, its keyboard messages offered to it from the
// host's loop, and closed at the end (which destroys its windows and logs
// out). Its frame window is tamo_frame.h. The host's
// user-interface thread only.
#pragma once
#include <windows.h>

struct TamoSite;

// Makes the control in the client area of frame for the page address
// (UTF-8); none on failure with the HRESULT in *hr.
TamoSite *TamoSite_Create(HWND frame, const char *url, HRESULT *hr);
// The control's window (its in-place window), none before activation.
HWND TamoSite_ControlWindow(TamoSite *site);
// The frame's new client size.
void TamoSite_Resize(TamoSite *site, int width, int height);
// A message of the host's loop offered to the control: true when it took it.
bool TamoSite_PreTranslate(TamoSite *site, MSG *msg);
// Calls a method of the control's dispatch interface by name ("AboutBox").
HRESULT TamoSite_Invoke(TamoSite *site, const WCHAR *method);
// Closes the control (its windows, then the logout) and frees the site.
void TamoSite_Close(TamoSite *site);
