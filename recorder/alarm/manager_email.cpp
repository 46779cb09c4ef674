// Alarm e-mail: a bounded queue filled by the alarm manager and one worker
// thread that sends one mail at a time through the mail program, which the
// command layer runs with an argument vector (never a shell). The body and
// the snapshot live under fixed names only while their mail is sent; only
// the worker writes them. A full queue drops the new mail with a message;
// the detectors and the watchdog feed never wait for a mail.
#include "recorder/alarm/manager_email.h"

#include <pthread.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "platform/command.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "recorder/alarm/mail_conf.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/settings_mutex.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_snap.h"

namespace {

constexpr const char *kSnapshotPath = "/home/param/Channel%d.jpg";
constexpr const char *kMailTimeout = "15";  // seconds the mail program may take

struct MailJob {
  int kind;
  int index;
  int snapshot;                        // channel index of the snapshot, -1 none
  struct tm when;                      // the alarm's time, recorder local time
  uint8_t ip[4];                       // Net section address, stored order
  char mac[21];                        // Net section MAC text
  char receiver[MAIL_ADDRESS_MAX + 1];  // alarm receiver
};

std::mutex g_mail_mutex;               // guards the queue and g_busy
std::condition_variable g_mail_cond;   // a job arrived
std::deque<MailJob> g_queue;
int g_busy = 0;                        // the worker sends a mail now
bool g_worker_started = false;

void RemoveBoardFile(const char *path) { (void)std::remove(Root_Path(path).c_str()); }

// The mail program's settings come from the Net section; a root whose
// email.conf went missing (restored parameter files) gets it written again.
void EnsureMailSettings() {
  struct stat st;
  if (stat(Root_Path(MAIL_CONF_PATH).c_str(), &st) == 0 || !gp_setup_param) return;
  NET_SETUP net;
  {
    SetupSettingsLock lock(Setup_SettingsMutex());
    std::memcpy(&net, &gp_setup_param->Net, sizeof net);
  }
  if (!Setup_EmailConfWriter(&net)) std::printf("Manager mail: %s not written\n", MAIL_CONF_PATH);
  explicit_bzero(&net, sizeof net);  // holds the SMTP password
}

void SendOne(const MailJob &job) {
  EnsureMailSettings();
  char snapshot[48] = "";
  if (job.snapshot >= 0) {
    std::snprintf(snapshot, sizeof snapshot, kSnapshotPath, job.snapshot);
    // A failing snapshot still sends the mail, without its picture.
    if (Enc_GetSnapPic(snapshot, job.snapshot) != 0) std::printf("Manager mail: no snapshot of channel %d\n", job.snapshot + 1);
  }
  if (Manager_WriteEmailContent(MAIL_BODY_PATH, job.kind, job.index, job.when, job.ip, job.mac)) {
    (void)Manager_SendEmail(Manager_MailSubject(job.kind), job.receiver, MAIL_BODY_PATH,
                            job.snapshot >= 0 ? snapshot : nullptr);
  } else {
    std::printf("Manager mail: %s not written, no mail\n", MAIL_BODY_PATH);
  }
  if (job.snapshot >= 0) RemoveBoardFile(snapshot);
  RemoveBoardFile(MAIL_BODY_PATH);
}

void *pthread_mail(void *) {
  pthread_setname_np(pthread_self(), "mail");
  std::unique_lock<std::mutex> lock(g_mail_mutex);
  for (;;) {
    g_mail_cond.wait(lock, [] { return !g_queue.empty(); });
    const MailJob job = g_queue.front();
    g_queue.pop_front();
    g_busy = 1;
    lock.unlock();
    SendOne(job);
    lock.lock();
    g_busy = 0;
  }
  return nullptr;
}

// The worker starts with the first mail and lives as long as the process.
bool StartWorker() {
  if (g_worker_started) return true;
  pthread_t t;
  if (pthread_create(&t, nullptr, pthread_mail, nullptr) != 0) return false;
  pthread_detach(t);
  g_worker_started = true;
  return true;
}

}  // namespace

const char *Manager_MailSubject(int kind) {
  switch (kind) {
    case ALARM_KIND_SENSOR: return "SensorInput";
    case ALARM_KIND_MOTION: return "MotionDetected";
    case ALARM_KIND_DISK: return "DiskError";
    case ALARM_KIND_VIDEO_LOSS: return "VideoLoss";
    case ALARM_KIND_COVER: return "VideoCover";
    default: return "PasswordError";
  }
}

int Manager_CheckMailAddress(const char *address, size_t size) {
  // A mail needs an address; what an address may hold is the settings table's rule.
  if (!address || size == 0 || address[0] == '\0') return 0;
  return Settings_TextAccepted(TEXT_MAIL_ADDRESS, address, size) ? 1 : 0;
}

int Manager_MailAlarm(int kind, int index, uint8_t email_flag, int snapshot) {
  if (!gp_setup_param || !gp_setup_param->Net.EmailSwitch || !email_flag) return 0;
  const NET_SETUP &net = gp_setup_param->Net;
  MailJob job{};
  job.kind = kind;
  job.index = index;
  job.snapshot = snapshot;
  State_GetCurTm(&job.when);
  std::memcpy(job.ip, &net.IpAddr, sizeof job.ip);
  std::memcpy(job.mac, net.MacAddrText, sizeof net.MacAddrText);  // bounded: job.mac has one byte more
  std::memcpy(job.receiver, net.EmailReceiver, sizeof net.EmailReceiver);
  if (!Manager_CheckMailAddress(job.receiver, sizeof job.receiver)) {
    std::printf("Manager mail: the alarm receiver address is refused, no %s mail\n", Manager_MailSubject(kind));
    Event_Write("manager", "mail %s refused: bad receiver address", Manager_MailSubject(kind));
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mail_mutex);
  if ((int)g_queue.size() >= MAIL_QUEUE_LENGTH || !StartWorker()) {
    std::printf("Manager mail: queue full, %s mail dropped\n", Manager_MailSubject(kind));
    Event_Write("manager", "mail %s dropped: queue full", Manager_MailSubject(kind));
    return 0;
  }
  g_queue.push_back(job);
  g_mail_cond.notify_all();
  return 1;
}

int Manager_WriteEmailContent(const char *path, int kind, int index, const struct tm &when, const uint8_t ip[4],
                              const char *mac) {
  char stamp[64];
  if (std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &when) == 0) stamp[0] = '\0';
  FILE *f = std::fopen(Root_Path(path).c_str(), "w");
  if (!f) return 0;
  switch (kind) {
    case ALARM_KIND_SENSOR: std::fprintf(f, "Sensor input, alarm channel=%d !\n\n", index); break;
    case ALARM_KIND_MOTION: std::fprintf(f, "Motion Detected, video channel=%d !\n\n", index); break;
    case ALARM_KIND_DISK: std::fprintf(f, "DiskError, diskId=%d !\n\n", index); break;
    case ALARM_KIND_VIDEO_LOSS: std::fprintf(f, "VideoLoss, video channel=%d !\n\n", index); break;
    case ALARM_KIND_COVER: std::fprintf(f, "VideoCover,video channel = %d ! \n\n", index); break;
    default: std::fprintf(f, "Password error!\n\n"); break;
  }
  std::fprintf(f, "My IP: %d.%d.%d.%d\n", ip[0], ip[1], ip[2], ip[3]);
  std::fprintf(f, "My MAC: %.20s\n", mac);
  std::fprintf(f, "%s\n", stamp);
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok ? 1 : 0;
}

int Manager_SendEmail(const char *subject, const char *receiver, const char *body_path, const char *attachment) {
  CmdArgs args{MAIL_PROGRAM, "-c", MAIL_CONF_PATH, "-x", kMailTimeout, "-s", subject};
  std::string shown = std::string(MAIL_PROGRAM) + " -c  " + MAIL_CONF_PATH + " -x  15  -s " + subject;
  if (attachment) {
    args.push_back("-a");
    args.push_back(attachment);
    shown += std::string(" -a ") + attachment + " ";
  }
  args.push_back(receiver);
  shown += std::string(" ") + receiver + " < " + body_path;
  std::printf("Buffer = %s\n", shown.c_str());
  const int status = Cmd_RunInput(args, body_path);
  if (status != 0) std::printf("Manager_SendEmail: the mail program ended with %d\n", status);
  return 0;
}

int Manager_MailPending() {
  std::lock_guard<std::mutex> lock(g_mail_mutex);
  return (int)g_queue.size() + g_busy;
}
