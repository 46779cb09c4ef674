// A flood of logins on the command port from many loopback source
// addresses, from a thread of its own, bounded in connections, count and
// time: the hostile peer of the daemon's tests and benchmarks. One flood
// per object; its counters are read from any thread.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "platform/clock.h"

// Clients that send a login for admin (a wrong password unless another is
// given) from each of the addresses, keeping in_flight connections being
// opened per address (at most kMaxConnections in all, the addresses taken
// in turn) as a flooding peer does, from a thread of their own until
// Stop(), its seconds or per_address logins from each address. Each hangs up as
// soon as its login is sent, or, awaiting answers, once the daemon answered
// or closed.
struct FloodShape {
  int in_flight = 16;
  int per_address = 15000;  // below the ports one address can have in TIME-WAIT
  bool await_answers = false;
  int seconds = 60;  // a bound for a flood nobody stops
};

class OwnFlood {
 public:
  using Shape = FloodShape;
  static constexpr int kMaxPerAddress = FloodShape{}.per_address;
  static constexpr size_t kMaxConnections = 256;

  OwnFlood(uint16_t port, std::vector<std::string> from, const char *password = "wrong", Shape shape = {})
      : port_(port), from_(std::move(from)), shape_(shape) {
    NET_LOGIN_MSG m{};
    m.Flag = NET_LOGIN_FLAG;
    Net_TextToWire(m.UserName, sizeof m.UserName, "admin");
    Net_TextToWire(m.Password, sizeof m.Password, password);
    encoded_ = NetMsg_Encode(&m, NET_DIR_TO_RECORDER, LOGIN, 0) != 0;
    login_ = m;
    thread_ = std::thread([this] { Run(); });
  }
  ~OwnFlood() { Stop(); }
  void Stop() {
    stop_.store(1);
    if (thread_.joinable()) thread_.join();
  }
  bool Encoded() const { return encoded_; }
  int Sent() const { return sent_.load(); }
  // Connections that got a message before their end, and those closed or
  // reset by the daemon without one (awaiting answers).
  int Answered() const { return answered_.load(); }
  int Unanswered() const { return unanswered_.load(); }
  // Still flooding: neither its time nor its count has run out.
  bool Going() const { return going_.load() != 0; }

 private:
  // A connection from address a being opened, or -1.
  int Open(size_t a) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    inet_pton(AF_INET, from_[a].c_str(), &src.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    dst.sin_port = htons(port_);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) == 0 &&
        (::connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) == 0 || errno == EINPROGRESS))
      return fd;
    if (fd >= 0) close(fd);
    return -1;
  }
  void Run() {
    const size_t n = std::min(from_.size() * (size_t)shape_.in_flight, kMaxConnections);
    std::vector<pollfd> conns(n, pollfd{-1, POLLOUT, 0});
    std::vector<int> opened(from_.size(), 0);
    size_t next = 0;  // the address whose turn it is
    // Opens slot k from the next address with logins left; false when none has.
    auto open = [&](pollfd &p) {
      for (size_t tries = 0; tries < from_.size(); tries++) {
        const size_t a = next++ % from_.size();
        if (opened[a] >= shape_.per_address) continue;
        p = pollfd{Open(a), POLLOUT, 0};
        if (p.fd >= 0) opened[a]++;
        return true;
      }
      return false;
    };
    const int64_t end = Clock_MonoMs() + (int64_t)shape_.seconds * 1000;
    while (!stop_.load() && Clock_MonoMs() < end) {
      bool room = false;
      for (pollfd &p : conns) room = (p.fd >= 0 || open(p)) || room;
      if (!room) break;
      if (poll(conns.data(), conns.size(), 10) <= 0) continue;
      for (pollfd &p : conns) {
        if (p.fd < 0 || p.revents == 0) continue;
        if (p.events == POLLIN) {  // its login is sent: the daemon's answer or end
          char answer[64];
          const ssize_t got = recv(p.fd, answer, sizeof answer, MSG_DONTWAIT);
          if (got < 0 && errno == EAGAIN) continue;
          (got > 0 ? answered_ : unanswered_).fetch_add(1);
        } else {
          int err = 0;
          socklen_t len = sizeof err;
          if ((p.revents & POLLOUT) && getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 &&
              send(p.fd, &login_, sizeof login_, MSG_NOSIGNAL) == (ssize_t)sizeof login_) {
            sent_.fetch_add(1);
            if (shape_.await_answers) {
              p.events = POLLIN;
              continue;
            }
          }
        }
        close(p.fd);
        p.fd = -1;
      }
    }
    going_.store(0);
    for (pollfd &p : conns)
      if (p.fd >= 0) close(p.fd);
  }

  uint16_t port_;
  std::vector<std::string> from_;
  Shape shape_;
  NET_LOGIN_MSG login_{};
  bool encoded_ = false;
  std::atomic<int> stop_{0}, sent_{0}, answered_{0}, unanswered_{0}, going_{1};
  std::thread thread_;
};

// n loopback source addresses, 127.second.third.1 on (the third octet
// counting up past 250 in the fourth).
inline std::vector<std::string> OwnFlood_Addresses(int second, int third, int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; k++)
    out.push_back("127." + std::to_string(second) + "." + std::to_string(third + k / 250) + "." +
                  std::to_string(1 + k % 250));
  return out;
}
