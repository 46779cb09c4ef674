#!/usr/bin/env python3
"""The include check refuses each include against the order and names it:
a small source tree that keeps the order passes, and the same tree with one
bad include added fails with the file, the line and the reason."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "include_order.py")
_spec = importlib.util.spec_from_file_location("include_order", CHECK)
include_order = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(include_order)

# A tree in the order: each shared folder and each recorder layer includes
# only what is below it.
GOOD_TREE = {
    "base/vlog.h": "",
    "platform/root.h": '#include "base/vlog.h"\n',
    "platform/host/root.cpp": '#include "platform/root.h"\n',
    "platform/sim/panel.cpp": '#include "platform/root.h"\n#include "base/vlog.h"\n',
    "common/ipc.h": '#include "platform/root.h"\n#include "base/vlog.h"\n',
    "classlib/wnd.h": '#include "classlib/base.h"\n#include <vector>\n',
    "classlib/base.h": "",
    "recorder/core/state.h": '#include "common/ipc.h"\n',
    "recorder/osd/osd_fb.h": '#include "recorder/core/state.h"\n',
    "recorder/alarm/manager.cpp": '#include "recorder/osd/osd_fb.h"\n#include "neighbour.h"\n',
    "recorder/settings/service/net.cpp": '#include "recorder/alarm/manager.h"\n',
    "recorder/alarm/manager.h": "",
    "recorder/setup/setup_page.cpp": '#include "recorder/settings/param.h"\n',
    "recorder/settings/param.h": '#include "recorder/core/state.h"\n',
    "recorder/program/main.cpp": '#include "recorder/setup/page.h"\n',
    "recorder/setup/page.h": "",
    "recorder/vigil.cpp": '#include "recorder/program/main.h"\n',
    "recorder/program/main.h": "",
}

# (file, its text with the bad include on line 2, what the message says)
BAD_INCLUDES = [
    ("recorder/core/queue.cpp", '#include "recorder/core/state.h"\n#include "recorder/setup/page.h"\n',
     "recorder/core/queue.cpp:2: the base layer includes recorder/setup/page.h of the menu controller layer"),
    ("recorder/alarm/mail.cpp", '#include "common/ipc.h"\n#include "recorder/settings/param.h"\n',
     "recorder/alarm/mail.cpp:2: the alarm layer includes recorder/settings/param.h of the settings layer"),
    ("recorder/media/rec.cpp", "\n#include \"sdk/vemo_play.h\"\n",
     'recorder/media/rec.cpp:2: includes "sdk/vemo_play.h", which recorder/ may not include'),
    ("recorder/media/rec.cpp", "\n#include \"recorder/media/gone.h\"\n",
     "recorder/media/rec.cpp:2: includes recorder/media/gone.h, which is not there"),
    ("recorder/newfolder/x.cpp", "\n",
     "recorder/newfolder/x.cpp: its folder is on no layer"),
    ("common/msg.h", "\n#include \"recorder/core/state.h\"\n",
     'common/msg.h:2: includes "recorder/core/state.h", which common/ may not include'),
    ("platform/fb.h", "\n#include \"common/ipc.h\"\n",
     'platform/fb.h:2: includes "common/ipc.h", which platform/ may not include'),
    ("platform/sim/ptz.cpp", "\n  #  include \"platform/host/root.h\"\n",
     'platform/sim/ptz.cpp:2: includes "platform/host/root.h", which platform/sim/ may not include'),
    ("base/key_code.h", "\n#include \"platform/root.h\"\n",
     'base/key_code.h:2: includes "platform/root.h", which base/ may not include'),
    ("classlib/dlg.c", "\n#include \"platform/win32/windows.h\"\n",
     'classlib/dlg.c:2: includes "platform/win32/windows.h", which classlib/ may not include'),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(root, *extra):
    return subprocess.run([sys.executable, CHECK, root, *extra], capture_output=True, text=True, check=False)


class IncludeOrder(unittest.TestCase):
    def test_a_tree_in_the_order_passes_and_gets_its_stamp(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, GOOD_TREE)
            stamp = os.path.join(root, "stamp")
            result = run_check(root, stamp)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertTrue(os.path.isfile(stamp))

    def test_an_include_against_the_order_fails_the_check_and_leaves_no_stamp(self):
        path, text, message = BAD_INCLUDES[0]
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**GOOD_TREE, path: text})
            stamp = os.path.join(root, "stamp")
            result = run_check(root, stamp)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(message, result.stdout)
            self.assertIn("1 include(s) against the order", result.stdout)
            self.assertFalse(os.path.exists(stamp))

    def test_each_include_against_the_order_is_named_with_its_file_line_and_reason(self):
        for path, text, message in BAD_INCLUDES:
            with self.subTest(path=path, message=message), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**GOOD_TREE, path: text})
                faults = include_order.check(root)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(message, faults[0])

    def test_the_drawing_counts_the_rules_an_upward_include_breaks(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, GOOD_TREE)
            self.assertEqual(include_order.drawing(root)[-1], "9 layers, 36 rules, 0 broken")
            path, text, _ = BAD_INCLUDES[0]
            write_tree(root, {path: text})
            lines = include_order.drawing(root)
            self.assertIn("broken: the base layer includes the menu controller layer 1 time(s)", lines)
            self.assertEqual(lines[-1], "9 layers, 36 rules, 1 broken")

    def test_a_missing_shared_folder_is_a_fault_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {p: t for p, t in GOOD_TREE.items() if not p.startswith("classlib/")})
            result = run_check(root)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("classlib/ is not there", result.stdout)


if __name__ == "__main__":
    unittest.main()
