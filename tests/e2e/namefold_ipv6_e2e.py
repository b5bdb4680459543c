#!/usr/bin/python3
"""namefold over IPv6 against a real FTP server (pyftpdlib on ::1), end to end: active mode
(EPRT) with the server answered at the prompt, passive mode (EPSV) with the server on the
command line in brackets; both fold the sample site exactly as the plain run over IPv4 does.

    namefold_ipv6_e2e.py --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import os
import shutil
import sys
import tempfile
import unittest

import e2e_main
import ftp_server
import namefold_e2e as plain
from namefold_pty import run_namefold


class NamefoldOverIpv6(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        ftp_server.ensure_ipv6_loopback()
        work = tempfile.mkdtemp(prefix="namefold-ipv6-e2e-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.Pyftpdlib(self.tree, work, plain.USER, self.password, address="::1")
        server.start()
        self.addCleanup(server.stop)

    def assert_folds_the_site(self, host, args):
        code, out, err, terminal = run_namefold(self.binary, host, plain.USER.encode(),
                                                self.password.encode(), timeout=60, args=args)
        self.assertNotIn(self.password.encode(), terminal + out + err)
        if args:
            err, _ = plain.split_summary(self, err)
            self.assertEqual(out, plain.command_line_console(
                plain.command_line_lines(plain.FIRST_RUN_LINES)))
        else:
            self.assertEqual(out, plain.console(plain.FIRST_RUN_LINES))
        self.assertEqual(err, b"")
        self.assertEqual(code, 0)
        self.assertEqual(plain.snapshot(self.tree), plain.after_renames(self.before, plain.RENAMED))

    def test_active_mode_with_eprt(self):
        self.assert_folds_the_site(b"::1", ())

    def test_passive_mode_with_epsv(self):
        self.assert_folds_the_site(None, ("[::1]",))


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldOverIpv6))
