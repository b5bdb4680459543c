#!/usr/bin/python3
"""namefold behind a firewall that lets no new connection in but to the server's control and
passive ports (nftables in the test's own network namespace), against a real FTP server
(vsftpd, which answers LIST only once it has connected): active mode fails after the 30 s
wait for that reply, with the unchanged failure report and a hint on --passive; passive mode
folds the site.

    namefold_nat_e2e.py --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, no nft, or no namefold
target.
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
from namefold_pty import run_namefold

PASSIVE_HINT = (b"namefold: the server could not open a data connection to this computer "
                b"(a router or firewall in between?); passive mode, without --active, may help\n")


def block_new_inbound_connections():
    """Drops every new inbound TCP connection but to port 21 and the passive ports."""
    ports = f"{{ 21, {ftp_server.PASSIVE_PORTS.start}-{ftp_server.PASSIVE_PORTS.stop - 1} }}"
    for rule in (["add", "table", "inet", "nat_test"],
                 ["add", "chain", "inet", "nat_test", "in",
                  "{ type filter hook input priority 0; }"],
                 ["add", "rule", "inet", "nat_test", "in", "tcp", "flags", "syn", "ct", "state",
                  "new", "tcp", "dport", "!=", ports, "drop"]):
        subprocess.run(["nft", *rule], check=True)


class NamefoldBehindNat(unittest.TestCase):
    binary = None
    args = None

    @classmethod
    def setUpClass(cls):
        if shutil.which("nft") is None:
            raise unittest.SkipTest("nft is missing (package nftables)")
        block_new_inbound_connections()

    def setUp(self):
        work = tempfile.mkdtemp(prefix="namefold-nat-e2e-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.Vsftpd(self.tree, work, plain.USER, self.password)
        server.start()
        self.addCleanup(server.stop)

    def run_namefold(self, *args, press_enter=True):
        code, out, err, terminal = run_namefold(self.binary, None, plain.USER.encode(),
                                                self.password.encode(), press_enter=press_enter,
                                                timeout=90, args=args)
        self.assertNotIn(self.password.encode(), terminal + out + err)
        return code, out, err

    def test_active_mode_fails_cleanly_with_a_hint_on_passive(self):
        code, out, err = self.run_namefold("--active", "127.0.0.1", press_enter=False)
        self.assertEqual(out, b"")
        self.assertRegex(err, re.escape(PASSIVE_HINT) +
                         rb"Exception EIdReadTimeout in module namefold at [0-9A-F]{8}\.\r\n"
                         rb"Read Timeout\.\r\n\r\n\Z")
        self.assertEqual(code, 1)
        self.assertEqual(plain.snapshot(self.tree), self.before)

    def test_passive_mode_by_default_or_asked_for_folds_the_site(self):
        code, out, err = self.run_namefold("127.0.0.1")
        self.assertEqual(plain.split_summary(self, err)[0], b"")
        self.assertEqual(out, plain.command_line_console(
            plain.command_line_lines(plain.FIRST_RUN_LINES)))
        self.assertEqual(code, 0)
        lowered = plain.snapshot(self.tree)
        self.assertEqual(lowered, plain.after_renames(self.before, plain.RENAMED))
        code, out, err = self.run_namefold("--passive", "127.0.0.1")
        self.assertEqual((code, plain.split_summary(self, err)[0]), (0, b""))
        self.assertEqual(out, plain.command_line_console(
            plain.command_line_lines(plain.SECOND_RUN_LINES)))
        self.assertEqual(plain.snapshot(self.tree), lowered)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldBehindNat))
