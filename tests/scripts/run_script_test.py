#!/usr/bin/env python3
"""scripts/run.sh on the programs already built (VIGIL_BIN, a fresh data
root each): once the recorder is up it prints the next steps (the factory
login, which the root's installation setting gives when it has one and
which logs in at the board console as printed; the menus; the monitor),
and an orderly stop (SIGTERM to the script, Ctrl-C at its terminal, a
power off from the board console) is told as the recorder stopping, with
status 0, never as a failure status. The programs' logs are capped: a log
at the cap moves to <log>.1 and starts anew, through vigil-logcap, whose
rules are checked on their own too. Judged by the script's output and the
files; every wait is for content, with a generous bound."""
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RUN = os.path.join(SRC, "scripts", "run.sh")
BIN = os.environ.get("VIGIL_BIN", os.path.join(SRC, "build", "default", "bin"))
WAIT_S = 180  # a bound for a busy machine, never a measure


def wait_for(predicate, what):
    end = time.monotonic() + WAIT_S
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.2)
    raise AssertionError("no " + what)


class RunScript(unittest.TestCase):
    def start(self, root, install_password=None, env_extra=None):
        if install_password is not None:
            os.makedirs(os.path.join(root, "etc"), exist_ok=True)
            with open(os.path.join(root, "etc", "vigil-install.conf"), "w") as f:
                f.write("factory_user_password=%s\n" % install_password)
        self.out_path = os.path.join(root, "run.out")
        env = dict(os.environ, VIGIL_BIN=BIN, VIGIL_ROOT=root, **(env_extra or {}))
        out = open(self.out_path, "w")
        # A session of its own: Ctrl-C reaches its process group as a
        # terminal's would.
        proc = subprocess.Popen(["bash", RUN, "--port-base", "0"], stdout=out, stderr=subprocess.STDOUT, env=env,
                                start_new_session=True)
        out.close()
        self.addCleanup(self.end, proc)
        return proc

    def end(self, proc):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def output(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def board(self, root, *words):
        return subprocess.run([os.path.join(BIN, "vigil-board"), "--root", root] + list(words),
                              capture_output=True, text=True, timeout=WAIT_S)

    def next_steps(self):
        wait_for(lambda: "every board command" in self.output(), "next steps in:\n" + self.output())
        return self.output()

    def test_the_next_steps_name_the_factory_login_the_menus_and_the_monitor(self):
        for password in ("13572468", None):
            with self.subTest(install_password=password), tempfile.TemporaryDirectory() as root:
                proc = self.start(root, password)
                out = self.next_steps()
                login = re.search(r"^ +(\S*vigil-board --root \S+ login \S+ \S+)$", out, re.M)
                self.assertIsNotNone(login, out)
                words = shlex.split(login.group(1))
                self.assertEqual(words[1:3], ["--root", root], out)
                self.assertEqual(words[4], "admin", out)
                if password is not None:
                    self.assertEqual(words[5], password, out)
                # The login printed is the one the recorder takes.
                done = subprocess.run(words, capture_output=True, text=True, timeout=WAIT_S)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("unlocked for user 1", done.stdout)
                self.assertRegex(out, r"vigil-board --root \S+ key menu")
                self.assertRegex(out, r"vigil-board --root \S+ monitor 0 vga\.png")
                self.assertIn(os.path.join(root, "board", "vga.png"), out)
                os.kill(proc.pid, signal.SIGTERM)
                proc.wait(timeout=WAIT_S)

    def test_an_orderly_stop_is_told_as_the_recorder_stopping(self):
        ways = [
            ("SIGTERM", "Ctrl-C or SIGTERM", lambda proc, root: os.kill(proc.pid, signal.SIGTERM)),
            ("Ctrl-C", "Ctrl-C or SIGTERM", lambda proc, root: os.killpg(proc.pid, signal.SIGINT)),
            ("power off", "powered off", lambda proc, root: self.board(root, "power", "poweroff")),
        ]
        for name, why, stop in ways:
            with self.subTest(way=name), tempfile.TemporaryDirectory() as root:
                proc = self.start(root)
                self.next_steps()
                stop(proc, root)
                status = proc.wait(timeout=WAIT_S)
                out = self.output()
                self.assertEqual(status, 0, out)
                self.assertRegex(out, r"\nthe recorder stopped \([^)\n]*%s\)\n" % re.escape(why))
                self.assertNotIn("status 143", out)
                self.assertNotIn("status 130", out)
                self.assertNotIn("a fault", out)

    def test_the_logs_stay_under_their_cap(self):
        cap = 4096
        with tempfile.TemporaryDirectory() as root:
            proc = self.start(root, env_extra={"VIGIL_LOG_MAX_BYTES": str(cap)})
            self.next_steps()
            log = os.path.join(root, "vigil.log")
            # Each menu key makes the recorder print a few lines: twenty
            # keys at least, then keys until the log was moved aside after
            # the menu's lines (200 are many more bytes than the cap).
            def kept():
                text = ""
                for name in (log + ".1", log):
                    if os.path.exists(name):
                        with open(name, errors="replace") as f:
                            text += f.read()
                return text
            for k in range(200):
                if k >= 20 and os.path.exists(log + ".1") and "pthread_setup start" in kept():
                    break
                self.board(root, "key", "menu")
            wait_for(lambda: os.path.exists(log + ".1") and os.path.getsize(log) > 0, "vigil.log moved aside")
            os.kill(proc.pid, signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=WAIT_S), 0, self.output())
            self.assertIn("the recorder stopped (an orderly stop", self.output())
            for name in ("vigil.log", "vigil.log.1", "vigilnet.log"):
                path = os.path.join(root, name)
                self.assertLessEqual(os.path.getsize(path), cap, name)
            self.assertIn("pthread_setup start", kept())
            self.assertFalse(os.path.exists(log + ".pipe"))

    def test_the_log_keeper_moves_a_full_log_aside_at_a_line_end(self):
        logcap = os.path.join(BIN, "vigil-logcap")
        cases = [
            # (what, input, cap, file, file.1)
            ("fits", b"a\nb\n", 1024, b"a\nb\n", None),
            ("moved at the last line end that fits",
             b"x" * 1000 + b"\n" + b"y" * 100 + b"\n", 1024, b"y" * 100 + b"\n", b"x" * 1000 + b"\n"),
            ("a line longer than the cap is cut at it", b"z" * 2500 + b"\n", 1024, b"z" * 452 + b"\n",
             b"z" * 1024),
        ]
        for what, data, cap, want, want_old in cases:
            with self.subTest(what=what), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "p.log")
                with open(path + ".1", "w") as f:
                    f.write("an older run\n")  # gone: the log starts afresh
                done = subprocess.run([logcap, "--max-bytes", str(cap), path], input=data, timeout=WAIT_S)
                self.assertEqual(done.returncode, 0)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), want)
                if want_old is None:
                    self.assertFalse(os.path.exists(path + ".1"))
                else:
                    with open(path + ".1", "rb") as f:
                        self.assertEqual(f.read(), want_old)

        # Interrupts and terminations leave it running: only the end of its
        # input (the writers gone) ends it, their last lines kept.
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.log")
            keeper = subprocess.Popen([logcap, path], stdin=subprocess.PIPE)
            keeper.stdin.write(b"first\n")
            keeper.stdin.flush()
            wait_for(lambda: os.path.getsize(path) == 6 if os.path.exists(path) else False, "first line")
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                keeper.send_signal(sig)
            keeper.stdin.write(b"last\n")
            keeper.stdin.close()
            self.assertEqual(keeper.wait(timeout=WAIT_S), 0)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"first\nlast\n")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        BIN = sys.argv.pop(1)
    unittest.main()
