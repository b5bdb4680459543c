#!/usr/bin/python3
"""namefold -k against a real FTP server, end to end: the sample site plus what its FTP user
may not touch (a folder of root's it may not enter, a root-owned file in a root-owned folder,
a dangling symbolic link). Without -k the run ends at the first refusal, named in one line,
exit 1; with -k (one by one, --pipeline, --connections) each refusal is named and passed,
everything else renamed, the log confirms only what was made, exit 3.

    namefold_keep_going_e2e.py --server vsftpd --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

import e2e_main
import ftp_server
import namefold_e2e as plain
from namefold_options_e2e import read_log
from namefold_pty import run_namefold

# What each server refuses of the entries added to the sample site, as namefold names it.
REFUSED = {
    "vsftpd": [b"namefold: /Dangling.LNK: RNFR refused: 550 RNFR command failed",
               b"namefold: /Locked/Keep.HTM: RNTO refused: 550 Rename failed",
               b"namefold: /Private: CWD refused: 550 Failed to change directory"],
    "proftpd": [b"namefold: /Locked/Keep.HTM: RNTO refused: 550 keep.htm: Permission denied",
                b"namefold: /Private: CWD refused: 550 //Private: Permission denied"],
}
# The added entries a server renames all the same (a symbolic link is renamed as itself).
RENAMED_ANYWAY = {"proftpd": {b"Dangling.LNK": b"dangling.lnk"}}
SUMMARY = re.compile(rb"namefold: \d+ folders walked, (\d+) renames made, \d+ skipped, "
                     rb"(?:\d+ folders whose listing gave nothing, )?(\d+) passed, [\d.]+ s\Z")


class NamefoldKeepGoingAgainstRealServer(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        work = tempfile.mkdtemp(prefix=f"namefold-keep-going-e2e-{self.args.server}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.work = work
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.SERVERS[self.args.server](self.tree, work, plain.USER, self.password)
        server.start()  # hands the tree to the site's user
        self.addCleanup(server.stop)
        self.add_what_the_user_may_not_touch()
        self.with_extras = plain.snapshot(self.tree)

    def add_what_the_user_may_not_touch(self):
        private = os.path.join(self.tree, "Private")
        os.mkdir(private, 0o700)  # root's: the site's user may not enter it
        with open(os.path.join(private, "Secret.HTM"), "wb") as f:
            f.write(b"secret\n")
        locked = os.path.join(self.tree, "Locked")
        os.mkdir(locked, 0o755)  # root's: the site's user may read it, not change it
        with open(os.path.join(locked, "Keep.HTM"), "wb") as f:
            f.write(b"keep\n")
        dangling = os.path.join(self.tree, "Dangling.LNK")
        os.symlink("nowhere.htm", dangling)
        os.lchown(dangling, ftp_server.SITE_UID, ftp_server.SITE_GID)

    def run_namefold(self, *args):
        password = self.password.encode()
        code, out, err, terminal = run_namefold(self.binary, b"127.0.0.1", plain.USER.encode(),
                                                password, press_enter=False,
                                                timeout=plain.RUN_BUDGET,
                                                args=["--passive", *args])
        self.assertNotIn(password, terminal + out + err)
        return code, out, err.replace(plain.TLS_ADVICE.get(self.args.server, b""), b"")

    def expected_tree(self):
        renamed = dict(plain.renamed_on(self.args.server))
        renamed.update(RENAMED_ANYWAY.get(self.args.server, {}))
        return plain.after_renames(self.with_extras, renamed)

    def test_without_keep_going_the_first_refusal_ends_the_run(self):
        code, out, err = self.run_namefold()
        self.assertEqual(code, 1, err)
        first_line = err.split(b"\n")[0]
        self.assertIn(first_line, REFUSED[self.args.server], err)
        self.assertRegex(err, rb"\n(Exception EIdReplyRFCError in module namefold at [0-9A-F]{8}"
                              rb"\.\r\n)")

    def assert_keeps_going(self, *args):
        log = os.path.join(self.work, "run.log")
        code, out, err = self.run_namefold("-k", "--log", log, *args)
        lines = err.rstrip(b"\n").split(b"\n")
        self.assertEqual(code, 3, err)
        self.assertEqual(sorted(lines[:-1]), REFUSED[self.args.server], err)
        summary = SUMMARY.match(lines[-1])
        self.assertTrue(summary, err)
        self.assertEqual(int(summary.group(2)), len(REFUSED[self.args.server]))
        self.assertEqual(plain.snapshot(self.tree), self.expected_tree())
        _, intended, confirmed = read_log(log)
        self.assertEqual(len(confirmed), int(summary.group(1)))
        refused = [entry for entry in intended if entry not in confirmed]
        self.assertEqual(len(refused), len([line for line in lines if b" RN" in line]), intended)

    def test_keep_going_passes_each_refusal_and_renames_everything_else(self):
        self.assert_keeps_going()

    def test_keep_going_pipelined(self):
        self.assert_keeps_going("--pipeline")

    def test_keep_going_with_several_connections(self):
        self.assert_keeps_going("--connections", "3")


def add_arguments(parser):
    parser.add_argument("--server", choices=["vsftpd", "proftpd"], required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldKeepGoingAgainstRealServer, add_arguments))
