// Name resolution of a page's host (tamo_logic.h) through the system's
// resolver. Kept apart from the window code: it needs the host's network
// headers, never the Windows ones. Any thread.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "control/tamo_logic.h"

std::string Tamo_ResolveHost(const std::string &host) {
  if (host.empty()) return {};
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return {};
  char text[INET_ADDRSTRLEN] = {};
  const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(list->ai_addr);
  const bool ok = inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(list);
  return ok ? text : std::string();
}
