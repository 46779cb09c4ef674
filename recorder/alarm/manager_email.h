// Alarm e-mail: the manager queues one mail per alarm start; a worker
// thread of its own takes the snapshot (motion), writes the body and runs
// the mail program, so a burst of alarms never holds up the manager's
// cycle. Queueing is entered by the alarm manager thread; the worker is the
// only writer of the body and snapshot files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

constexpr const char *MAIL_BODY_PATH = "/home/param/Content.txt";
constexpr const char *MAIL_PROGRAM = "/home/app/email";
constexpr const char *MAIL_CONF_PATH = "/home/param/email.conf";
constexpr int MAIL_QUEUE_LENGTH = 8;  // mails waiting at most; more are dropped
constexpr size_t MAIL_ADDRESS_MAX = 32;

// Queues the mail of an alarm that starts, when the Net section's e-mail
// switch and the alarm's own flag (email_flag) are both on. snapshot: the
// channel index (0-based) whose JPEG goes with it, -1 none. Result 1
// queued, 0 not wanted, refused address or queue full (message printed).
int Manager_MailAlarm(int kind, int index, uint8_t email_flag, int snapshot);
// Subject of an alarm kind ("SensorInput", "MotionDetected", ...).
const char *Manager_MailSubject(int kind);
// A receiver address the mail program may get as an argument: not empty,
// not starting with '-', no blank, quote, backslash or control character,
// terminated within size bytes. 1 ok.
int Manager_CheckMailAddress(const char *address, size_t size);
// Writes the body of an alarm mail into path (a board path): the alarm
// line, the recorder's address and MAC, the time of the alarm. 1, 0 when
// the file cannot be written.
int Manager_WriteEmailContent(const char *path, int kind, int index, const struct tm &when, const uint8_t ip[4],
                              const char *mac);
// Runs the mail program on the body file (its standard input) with the
// subject, the optional attachment and the receiver; waits for its end.
// Result 0 in every case (its exit status is only printed).
int Manager_SendEmail(const char *subject, const char *receiver, const char *body_path, const char *attachment);
// Mails queued and not yet sent (the worker's current one included).
int Manager_MailPending();
