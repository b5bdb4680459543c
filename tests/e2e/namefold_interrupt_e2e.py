#!/usr/bin/python3
"""Ctrl-C typed on namefold's terminal mid-run, end to end: a real FTP server behind a slow
relay (bench/namefold/delay_relay.py, 50 ms each way), Ctrl-C once the first rename is
out. namefold stops between two commands, exit 130, one line saying where; the rename log is
whole, every rename it holds is confirmed, and the site holds exactly those renames.

    namefold_interrupt_e2e.py --server vsftpd --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_main
import ftp_server
import namefold_e2e as plain
from namefold_options_e2e import read_log
from namefold_pty import NamefoldSession

RELAY = os.path.join(e2e_main.REPO, "bench", "namefold", "delay_relay.py")
RELAY_PORT = 2121
ESCAPED = re.compile(rb"%([0-9A-F]{2})")
STOPPED = re.compile(rb"namefold: interrupted in (/[^\n]*); (\d+) renamed so far\n\Z")


class NamefoldInterruptedAgainstRealServer(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        work = tempfile.mkdtemp(prefix=f"namefold-interrupt-e2e-{self.args.server}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.work = work
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.SERVERS[self.args.server](self.tree, work, plain.USER, self.password)
        server.start()
        self.addCleanup(server.stop)
        relay = subprocess.Popen([sys.executable, RELAY, "--listen", f"127.0.0.1:{RELAY_PORT}",
                                  "--server", "127.0.0.1:21", "--delay-ms", "50"],
                                 stdout=subprocess.PIPE)
        self.addCleanup(relay.wait)
        self.addCleanup(relay.kill)
        self.assertEqual(relay.stdout.readline().strip(), b"ready")
        relay.stdout.close()

    def test_ctrl_c_mid_run_stops_between_commands_with_the_log_whole(self):
        log = os.path.join(self.work, "run.log")
        session = NamefoldSession(self.binary, plain.RUN_BUDGET * 4,
                                  ["-p", str(RELAY_PORT), "-u", plain.USER, "--log", log,
                                   "127.0.0.1"])
        self.addCleanup(session.kill)
        session.answer_prompts(None, None, self.password.encode())
        session.wait_until(lambda: b"Changing file name:" in session.stdout, "the first rename")
        os.write(session.master, b"\x03")  # Ctrl-C, as typed
        code, out, err = session.finish()
        self.assertEqual(code, 130, err)
        stopped = STOPPED.search(err)
        self.assertTrue(stopped, err)
        _, intended, confirmed = read_log(log)  # whole lines only
        self.assertEqual(confirmed, intended)  # no rename left between RNFR and RNTO
        self.assertEqual(int(stopped.group(2)), len(confirmed))
        self.assertLess(len(confirmed), len(plain.RENAMED), "the run was not stopped mid-way")
        renamed = {}
        for entry in confirmed:
            folder, old, new = (ESCAPED.sub(lambda m: bytes([int(m.group(1), 16)]), field)
                                for field in entry.split(b"\t")[:3])
            path = (folder.strip(b"/") + b"/" if folder.strip(b"/") else b"") + old
            renamed[path] = new
        self.assertEqual(plain.snapshot(self.tree), plain.after_renames(self.before, renamed))
        self.assertEqual(out.count(b"Changing file name:"), len(confirmed))


def add_arguments(parser):
    parser.add_argument("--server", choices=["vsftpd", "proftpd"], required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldInterruptedAgainstRealServer, add_arguments))
