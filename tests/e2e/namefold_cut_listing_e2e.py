#!/usr/bin/python3
"""namefold against real servers whose listings leave names out, end to end: no file is
ever replaced by a rename, because the server is asked about each new name first.

- pure-ftpd, stock: every listing stops at 10,000 entries and its closing reply says
  "Output truncated to 10000 matches". It sorts names, capitals first, so in a folder of
  10,050 entries the lower-case twins of capitalised names come after the cut.
- proftpd with `ListOptions "" maxfiles 50` and `AllowOverwrite on`: LIST stops at 50
  entries and says nothing of it.
- vsftpd with `hide_file={p0*}`: the twins are left out of LIST and of STAT, not of SIZE.

    namefold_cut_listing_e2e.py --server pure-ftpd --namefold build/namefold/namefold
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

TWINS = 20  # capitalised names whose lower-case twin the listing leaves out
LONE = 5    # capitalised names whose lower-case name is free
# Each server's settings and the filler names (no capital) that put the twins past the cut.
SETTINGS = {
    "pure-ftpd": ([], 10_000 + 50 - 2 * TWINS - LONE),
    "proftpd": (['ListOptions "" maxfiles 50'], 60 - 2 * TWINS - LONE),
    "vsftpd": (["hide_file={p0*}"], 0),
}


def fill_folder(folder, fillers):
    """P000.txt.. with twins p000.txt.., Q000.txt.. alone, and fillers f00000.txt..: in byte
    order P, Q, then f, then p."""
    os.makedirs(folder)
    files = {}
    for i in range(TWINS):
        files[f"P{i:03}.txt"] = f"capital {i}\n"
        files[f"p{i:03}.txt"] = f"lower-case twin {i}, not to be replaced\n"
    for i in range(LONE):
        files[f"Q{i:03}.txt"] = f"lone {i}\n"
    for i in range(fillers):
        files[f"f{i:05}.txt"] = ""
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


class NamefoldAgainstCutListings(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        server_name = self.args.server
        work = tempfile.mkdtemp(prefix=f"namefold-cut-e2e-{server_name}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.tree = os.path.join(work, "site")
        settings, fillers = SETTINGS[server_name]
        fill_folder(os.path.join(self.tree, "Big"), fillers)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.SERVERS[server_name](self.tree, work, plain.USER, self.password,
                                                settings=settings)
        missing = server.missing()
        if missing:
            self.skipTest(missing)
        server.start()
        self.addCleanup(server.stop)

    def run_namefold(self, *args):
        code, out, err, _ = run_namefold(self.binary, b"127.0.0.1", plain.USER.encode(),
                                         self.password.encode(), timeout=120, args=args)
        return code, out, err

    def assert_twins_kept_and_free_names_renamed(self, out):
        renamed = {f"Big/Q{i:03}.txt".encode(): f"q{i:03}.txt".encode() for i in range(LONE)}
        self.assertEqual(plain.snapshot(self.tree), plain.after_renames(self.before, renamed))
        for i in range(TWINS):
            self.assertRegex(out, f"(?m)^Skipping file name:(/+Big/)?P{i:03}.txt"
                                  f"( \\([^)]*p{i:03}.txt[^)]*\\))?\r?$".encode())

    @e2e_main.only_on("pure-ftpd")
    def test_a_folder_past_the_cut_keeps_every_twin_and_says_so(self):
        for args in [(), ("--pipeline",), ("--connections", "2")]:
            with self.subTest(args=args):
                code, out, err = self.run_namefold(*args)
                self.assertEqual(code, 0, err)
                self.assert_twins_kept_and_free_names_renamed(out)
                self.assertRegex(err, rb'namefold: /+Big: the server cut the listing short \("Output '
                                      rb'truncated to 10000 matches"\), names it did not list are '
                                      rb"left as they are")

    @e2e_main.only_on("proftpd", "vsftpd")
    def test_names_left_out_without_a_word_keep_every_twin(self):
        for args in [(), ("--pipeline",)]:
            with self.subTest(args=args):
                code, out, err = self.run_namefold(*args)
                self.assertEqual(code, 0, err)
                self.assert_twins_kept_and_free_names_renamed(out)


def add_arguments(parser):
    parser.add_argument("--server", choices=list(SETTINGS), required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldAgainstCutListings, add_arguments))
