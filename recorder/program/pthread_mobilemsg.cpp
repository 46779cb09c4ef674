// Mobile-message thread pthread_mobilemsg: the link of the mobile-phone
// viewing service into the recorder. Reads 24-byte requests from
// /home/fifo_fromMobile (PTZ, status, login) and answers on
// /home/fifo_toMobile; announces a changed mobile service port or video
// standard on its own. Runs in its own thread for the life of the recorder
// (until an orderly stop); a FIFO that cannot be set up ends only this
// thread. Never blocks on the service and never prints a password.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/dvrsetup.h"
#include "base/mobile_msg.h"
#include "common/msg_queue.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/alarm/ptz.h"
#include "recorder/core/pthread_create.h"
#include "recorder/settings/setup_exchange.h"
#include "recorder/settings/setup_param.h"
#include "recorder/core/state_thread.h"

namespace {

constexpr int kRequestWaitMs = 1000;  // longest wait for a request before the settings are compared

struct Announced {
  uint32_t video_type;
  uint32_t mobile_port;
};

Announced CurrentSettings() {
  return Announced{gp_state_thread->state_main.VideoType.load(), gp_setup_param->Net.MobilePort};
}

MobileMsg StatusRecord(const Announced &a) {
  return MobileMsg_Status(a.video_type, gp_state_thread->state_main.DevInfo.VideoInNum, a.mobile_port);
}

void Mobile_Write(int fd, const MobileMsg &m, int line) {
  ssize_t n = write(fd, &m, sizeof m);
  if (n != (ssize_t)sizeof m)
    std::printf("pthread_mobilemsg(): line=%d,write fifo error: %s\n", line,
                n < 0 ? std::strerror(errno) : "short write");
}

uint32_t Mobile_Login(const MobileRequest &req) {
  int user = -1;
  // A disabled user is "no such valid user" before any password is compared.
  switch (Setup_CheckMobileUser(req.name, req.password, &user)) {
    case USER_CHECK_OK:
      return Setup_CheckNetRight(user, NET_RIGHT_MOBILE) != 0 ? MOBILE_LOGIN_ACCEPTED : MOBILE_LOGIN_NO_RIGHT;
    case USER_CHECK_BAD_PASSWORD:
      return MOBILE_LOGIN_BAD_PASSWORD;
    default:
      return MOBILE_LOGIN_NO_USER;
  }
}

void Mobile_Handle(const uint8_t *bytes, size_t len, int out_fd, const Announced &announced) {
  MobileRequest req;
  switch (MobileMsg_Parse(bytes, len, &req)) {
    case MOBILE_DO_PTZ:
      (void)PTZ_control(req.channel, req.command, req.param);
      std::printf("mobile will ctrl ptz:\n");
      std::printf("Channel=%u,ControlMode=%u,ControlInfo=%u\n", req.channel, req.command, req.param);
      break;
    case MOBILE_DO_STATUS:
      Mobile_Write(out_fd, StatusRecord(announced), __LINE__);
      break;
    case MOBILE_DO_LOGIN: {
      uint32_t result = Mobile_Login(req);
      std::printf("pthread_mobilemsg: login of %s, result %u\n", req.name, result);
      Mobile_Write(out_fd, MobileMsg_LoginReply(req.record, result), __LINE__);
      break;
    }
    default:
      break;  // other kinds, and PTZ requests that are not whole, get nothing
  }
}

// Serves the FIFOs until a stop is requested.
void Mobile_Serve(int in_fd, int out_fd) {
  Announced announced = CurrentSettings();
  int64_t last_check = Clock_MonoMs();
  while (!Thread_StopRequested()) {
    struct pollfd p{in_fd, POLLIN, 0};
    int r = poll(&p, 1, kRequestWaitMs);
    if (r > 0 && (p.revents & POLLIN)) {
      uint8_t buf[sizeof(MobileMsg)];
      ssize_t n = read(in_fd, buf, sizeof buf);
      if (n > 0) Mobile_Handle(buf, (size_t)n, out_fd, announced);
    }
    // Compared at every quiet second, and at least once a second while
    // requests keep coming.
    if (r == 0 || Clock_MonoMs() - last_check >= kRequestWaitMs) {
      last_check = Clock_MonoMs();
      Announced now = CurrentSettings();
      if (now.video_type != announced.video_type || now.mobile_port != announced.mobile_port) {
        announced = now;
        Mobile_Write(out_fd, StatusRecord(announced), __LINE__);
      }
    }
  }
}

// Removes and makes a FIFO afresh, then opens it read-write: the recorder
// itself keeps both ends, so a service that closes its end never makes the
// FIFO report end of data (a reader would spin on it) and replies never
// raise SIGPIPE. -1 with the message printed.
int Mobile_OpenFifo(const char *board_path, const char *create_msg, const char *open_msg) {
  std::string path = Root_Path(board_path);
  (void)unlink(path.c_str());
  if (Fifo_Make(board_path) != 0) {
    std::printf(create_msg, std::strerror(errno));
    return -1;
  }
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) std::printf(open_msg, std::strerror(errno));
  return fd;
}

}  // namespace

void *pthread_mobilemsg(void *) {
  pthread_detach(pthread_self());
  std::printf("\t  !!! pthread_mobilemsg start! pid=%d\n", (int)getpid());
  std::atomic<uint8_t> &init_ok = gp_state_thread->state_mobile.InitOK;
  Thread_ReportStarted(init_ok);
  int in_fd = Mobile_OpenFifo(FIFO_FROM_MOBILE, "create FIFO_FROM_MOBILE error!,errno=%s\n",
                              "pthread_mobilemsg: open FIFO_FROM_MOBILE failed, %s\n");
  if (in_fd < 0) return nullptr;
  int out_fd = Mobile_OpenFifo(FIFO_TO_MOBILE, "create FIFO_TO_MOBILE error!,errno=%s\n",
                               "pthread_mobilemsg: open FIFO_TO_MOBILE failed, %s\n");
  if (out_fd < 0) {
    close(in_fd);
    return nullptr;
  }
  Thread_ReportStarted(init_ok);
  if (Thread_WaitMainInit()) Mobile_Serve(in_fd, out_fd);
  close(in_fd);
  close(out_fd);
  return nullptr;
}
