// The recorder's mail program on the host: "email -c CONF -x SECONDS -s
// SUBJECT [-a FILE] RECEIVER < BODY", run through the command layer. Instead
// of speaking SMTP it leaves each message, as an RFC 5322 / MIME file that a
// standard mail tool reads, in <root>/board/outbox/ (the server, port and
// sender come from CONF, the file the network settings write). Every
// message is also noted in the event log ("mail").
#pragma once
#include <string>

// Board path of the outbox directory.
constexpr const char *MAILER_OUTBOX = "/board/outbox";

// Registers the program with the command layer (start-up, before the
// threads that send mail). Result 1, 0 table full.
int Mailer_Register();
