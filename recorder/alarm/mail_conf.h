// The mail program's settings file (/home/param/email.conf): written from
// the Net section when it is saved, and again by the alarm mail worker when
// a restored root lost it. Entered by the settings writer and the mail
// worker; it never starts the mail program itself.
#pragma once
#include <cstddef>

#include "common/dvrsetup.h"

// Mail settings field: NUL-terminated within the field, no quote,
// backslash, CR, LF or other control character. 1 ok.
int Setup_CheckMailText(const char *field, size_t size);
// The mail program's settings /home/param/email.conf: nine lines, written
// atomically with mode 0600. Fields that fail Setup_CheckMailText are
// refused (nothing written). 0, or -1 ("EMAIL create ... failed").
int Setup_WriteEmailConf(const char *server, int port, const char *sender, const char *password);
// The writer registered with the parameter store: email.conf from a Net
// section image. 1 written, 0 not.
int Setup_EmailConfWriter(const NET_SETUP *net);
