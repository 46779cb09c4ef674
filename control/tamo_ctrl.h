// CTamoClientCtrl: the viewing control a web page embeds. It reads the
// hosting page's address, shows the matching login dialog over its main
// panel, lays its children out on every size change, keeps Enter and
// Escape from its dialogs, and at its end destroys its windows and then
// logs out. One picture pump per control draws the client library's
// pictures into its panes. The container's (user-interface) thread only.
#pragma once
#include <string>

#include "control/dlg_login.h"
#include "control/dlg_main.h"
#include "control/picture_pump.h"
#include "classlib/ole/olecontrol.h"

class CTamoClientCtrl : public COleControl {
 public:
  CTamoClientCtrl();
  ~CTamoClientCtrl() override;
  // The address of the hosting page; empty when it cannot be read.
  std::string GetPageUrl() const { return ContainerPageUrl(); }
  void AboutBox();
  BOOL PreTranslateMessage(MSG *msg) override;
  // Pump counters (for the tools that measure the control).
  PumpStats PumpCounters() const { return m_pump.Stats(); }

  // Members in this order: the pump draws for the main panel's grids.
  PicturePump m_pump;
  CDlgMain m_mainPanel;
  CDlgLogin m_login;
  CDlgLoginEx m_loginEx;
  int isLocalPage = 0;

 protected:
  BOOL OnCreate() override;
  void OnDestroy() override;
  void OnSizeChange() override { LayoutChildren(); }

 private:
  void LayoutChildren();
};

// The control object for a class factory (its IUnknown), none without memory.
IUnknown *TamoClient_CreateControl();
// The property page object for a class factory.
IUnknown *TamoClient_CreatePropPage();
