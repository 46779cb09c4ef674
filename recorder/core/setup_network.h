// Network settings of the recorder: interface, routes, name servers,
// web server, UPnP, DDNS and mail settings.
#pragma once
#include <cstdint>

#include "common/dvrsetup.h"
// Hardware address of eth0 into out[6]; six zero bytes when unknown; 1.
int Setup_GetMacAddr(uint8_t out[6]);
// Applies the Net section to the running system; 1.
int Setup_ApplyNetwork(const NET_SETUP *net);
