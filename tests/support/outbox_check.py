#!/usr/bin/env python3
"""Reads every message of a recorder's outbox with Python's email package (an
implementation independent of the recorder's) and prints one block per
message: file, headers, body lines and attachments with their sizes and
whether they are JPEG pictures. Exit status 1 when a message does not parse
as a MIME message."""
import email
import email.policy
import os
import sys


def main():
    outbox = sys.argv[1]
    status = 0
    for name in sorted(os.listdir(outbox)):
        if not name.endswith(".eml"):
            continue
        with open(os.path.join(outbox, name), "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        print("message", name)
        for h in ("From", "To", "Subject", "Date", "MIME-Version"):
            print("header", h, "=", msg.get(h, ""))
        if msg.defects or not msg.is_multipart():
            print("defects", msg.defects)
            status = 1
        body = msg.get_body(preferencelist=("plain",))
        for line in (body.get_content() if body else "").splitlines():
            print("body", line)
        for part in msg.iter_attachments():
            data = part.get_payload(decode=True) or b""
            jpeg = data[:2] == b"\xff\xd8" and data[-2:] == b"\xff\xd9"
            print("attachment", part.get_content_type(), part.get_filename(), len(data), "jpeg" if jpeg else "not-jpeg")
        print("end")
    return status


if __name__ == "__main__":
    sys.exit(main())
