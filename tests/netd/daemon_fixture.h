// The daemon's modules in the test's own process beside a vigil child on a
// root of the test's own: the command and download ports on free ports.
#pragma once
#include <gtest/gtest.h>

#include "netd/net_main.h"
#include "netd/net_module.h"
#include "tests/support/vigil_fixture.h"

class DaemonBesideVigil : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    ASSERT_TRUE(StartVigil());
    NetMainOptions opt;
    opt.port_base = 0;
    opt.queue_wait_ms = 20000;
    ASSERT_EQ(NetMain_Init(opt), 1);
    ASSERT_EQ(NetMain_StartNetModule(), 1);
    port = (uint16_t)NetModule_Get(NET_MODULE_NETSYS).bound_port.load();
    backup_port = (uint16_t)NetModule_Get(NET_MODULE_NETBACKUP).bound_port.load();
  }
  void TearDown() override {
    NetMain_Shutdown();
    VigilOnTempRoot::TearDown();
  }
  uint16_t port = 0, backup_port = 0;
};
