#!/usr/bin/python3
"""namefold's options against a real FTP server, end to end: a dry run leaves every byte and
every time stamp of the site as it was; --directories --log, then --undo, gives back the
site exactly as it was; --pipeline leaves the site as the plain run does, and so does
--connections, with each folder walked once, also when the server takes fewer connections.

    namefold_options_e2e.py --server vsftpd --namefold build/namefold/namefold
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
from namefold_pty import run_namefold

# What --directories adds to a plain run: each directory with a capital whose lower-case
# name is free, after its content.
DIRECTORY_LINES = {
    b"Exiting....Deep": b"Changing directory name:Deep",
    b"Exiting....Sub": b"Changing directory name:Sub",
    b"Exiting....Docs": b"Changing directory name:Docs",
    b"Exiting....Empty": b"Changing directory name:Empty",
    b"Exiting....Icons": b"Changing directory name:Icons",
    b"Exiting....Img": b"Changing directory name:Img",
}


def read_log(path):
    """A rename log of one run: its header line, and the renames intended (each as its
    fields after the number) and confirmed, in order."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    assert lines.pop() == b"", "the log ends with a whole line"
    intended, confirmed = [], []
    for line in lines[1:]:
        fields = line.split(b"\t")
        if fields[0] == b"intended":
            assert int(fields[1]) == len(intended) + 1, line
            intended.append(b"\t".join(fields[2:]))
        else:
            assert fields[0] == b"confirmed" and len(fields) == 2, line
            confirmed.append(intended[int(fields[1]) - 1])
    return lines[0], intended, confirmed


def with_times(tree):
    """Every entry's path with its kind and bytes, modification and change times."""
    times = {}
    for directory, dirs, files in os.walk(os.fsencode(tree)):
        for name in [b"."] + dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            times[os.path.relpath(path, os.fsencode(tree))] = (info.st_mtime_ns, info.st_ctime_ns)
    return plain.snapshot(tree), times


class NamefoldOptionsAgainstRealServer(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        work = tempfile.mkdtemp(prefix=f"namefold-options-e2e-{self.args.server}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.work = work
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        # vsftpd can limit the connections from one address: 2, for the test that needs it.
        limited = self._testMethodName.endswith("_takes_fewer_connections")
        server = ftp_server.SERVERS[self.args.server](self.tree, work, plain.USER, self.password,
                                                     max_per_ip=2 if limited else None)
        server.protocol_log = self.args.server == "vsftpd"  # the commands it got, to count
        self.advice = plain.TLS_ADVICE.get(self.args.server, b"")
        server.start()
        self.addCleanup(server.stop)

    def run_namefold(self, *args):
        password = self.password.encode()
        code, out, err, terminal = run_namefold(self.binary, b"127.0.0.1", plain.USER.encode(),
                                                password, timeout=plain.RUN_BUDGET, args=args)
        self.assertNotIn(password, terminal + out + err)
        return code, out, err

    def test_a_dry_run_previews_the_real_run_and_touches_nothing(self):
        untouched = with_times(self.tree)
        code, out, err = self.run_namefold("--dry-run")
        self.assertEqual(code, 0, err)
        preview = [re.sub(rb"^Changing ", b"Would change ", line) for line in plain.FIRST_RUN_LINES]
        self.assertEqual(out, plain.command_line_console(plain.command_line_lines(preview)))
        err, summary = plain.split_summary(self, err)
        self.assertEqual(err, self.advice)
        self.assertRegex(summary, rb"\Anamefold: 8 folders walked, 15 renames to be made, 3 skipped, "
                                  rb"1 folders whose listing gave nothing, \d+\.\d s\Z")
        self.assertEqual(with_times(self.tree), untouched)

    def test_directories_with_a_log_then_undo_gives_back_the_site_byte_for_byte(self):
        log = os.path.join(self.work, "run.log")
        code, out, err = self.run_namefold("--directories", "--log", log)
        self.assertEqual(code, 0, err)
        expected = []
        for line in plain.FIRST_RUN_LINES:
            expected.append(line)
            if line in DIRECTORY_LINES:
                expected.append(DIRECTORY_LINES[line])
        self.assertEqual(out, plain.command_line_console(plain.command_line_lines(expected)))
        err, summary = plain.split_summary(self, err)
        self.assertEqual(err, self.advice)
        self.assertRegex(summary, rb"\Anamefold: 8 folders walked, 21 renames made, 3 skipped, ")
        lowered = plain.snapshot(self.tree)
        self.assertIn(b"img/icons/home.gif", lowered)
        self.assertIn(b"docs/sub/deep/note.txt", lowered)
        header, intended, confirmed = read_log(log)
        self.assertRegex(header, rb"\A#namefold-log\t2\t127\.0\.0\.1\t" +
                         plain.USER.encode() + rb"\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\Z")
        self.assertEqual(len(intended), 21)
        self.assertEqual(confirmed, intended)
        self.assertIn(b"//Img/Icons\tHome.GIF\thome.gif", intended)
        self.assertIn(b"/\tImg\timg\tdirectory", intended)
        self.assertIn(b"/\t%20Leading%20Blank.TXT\t%20leading%20blank.txt", intended)

        undo_log = os.path.join(self.work, "undo.log")
        code, out, err = self.run_namefold("--undo", log, "--log", undo_log)
        self.assertEqual(code, 0, err)
        # pure-ftpd made other names than the ones asked for (see plain.renamed_on); the log
        # holds the names asked for, so undo finds them gone and leaves those files alone.
        made_otherwise = {old: new for old, new in plain.renamed_on(self.args.server).items()
                          if plain.RENAMED[old] != new}
        undone = 21 - len(made_otherwise)
        err, summary = plain.split_summary(self, err)
        self.assertEqual(err, self.advice)
        self.assertTrue(summary.startswith(b"namefold: %d renamed back, %d undo skipped, "
                                           % (undone, len(made_otherwise))), summary)
        self.assertEqual(out.count(b"Restoring directory name:"), 6)
        undone_site = plain.after_renames(self.before, made_otherwise)
        self.assertEqual(plain.snapshot(self.tree), undone_site)

        # A second undo finds every old name taken again and changes nothing.
        code, out, err = self.run_namefold("--undo", log)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.count(b"Skipping undo:"), 21)
        self.assertEqual(plain.snapshot(self.tree), undone_site)

    def test_exclusions_and_a_start_below_the_root(self):
        code, out, err = self.run_namefold("--start", "/Docs", "--exclude", "Sub/**",
                                           "--exclude", "*.HTM")
        self.assertEqual(code, 0, err)
        self.assertEqual(out, plain.command_line_console([
            b"Excluding:/Docs/Guide.HTM (excluded by *.HTM)",
            b"Excluding:/Docs/Sub/Deep (excluded by Sub/**)",
            b"Excluding:/Docs/Sub/Index.Html (excluded by Sub/**)",
        ]))
        self.assertEqual(plain.snapshot(self.tree), self.before)

    def test_a_pipelined_run_ends_byte_for_byte_as_the_plain_run(self):
        log = os.path.join(self.work, "run.log")
        code, out, err = self.run_namefold("--pipeline", "-v", "--log", log)
        self.assertEqual(code, 0, err)
        self.assertEqual(plain.snapshot(self.tree), plain.after_renames(self.before, plain.renamed_on(self.args.server)))
        # The same lines, each folder's files before its subfolders.
        lines = out.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        self.assertEqual(sorted(lines),
                         sorted(plain.command_line_lines(plain.FIRST_RUN_LINES, verbose=True)))
        self.assertLess(lines.index(b"Changing file name:/README.txt"), lines.index(b"Entering.../Docs"))
        self.assertLess(lines.index(b"Changing file name:/Img/Logo.GIF"),
                        lines.index(b"Entering.../Img/Icons"))
        _, intended, confirmed = read_log(log)
        self.assertEqual(len(intended), 15)
        self.assertEqual(confirmed, intended)  # each batch's replies in order

    def assert_each_folder_walked_once(self, out):
        lines = out.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        entered = [line for line in lines if line.startswith(b"Entering...")]
        folders = [path for path, what in self.before.items() if what == ("dir",)]
        self.assertEqual(len(entered), len(set(entered)))
        self.assertEqual(len(entered), 1 + len(folders))  # the top and every folder below
        return lines

    # pyftpdlib 1.5.7: PORT drops the fd of the session's last data connection from its
    # poller, at times another session's by then (passive mode is not touched by it).
    @e2e_main.only_on("vsftpd")
    def test_a_pipelined_run_on_four_connections_ends_byte_for_byte_as_the_plain_run(self):
        log = os.path.join(self.work, "run.log")
        code, out, err = self.run_namefold("--pipeline", "--connections", "4", "-v", "--log", log)
        self.assertEqual(code, 0, err)
        err, summary = plain.split_summary(self, err)
        self.assertEqual(err, b"")
        self.assertRegex(summary, rb"\Anamefold: 8 folders walked, 15 renames made, 3 skipped, "
                                  rb"1 folders whose listing gave nothing, ")
        self.assertEqual(plain.snapshot(self.tree), plain.after_renames(self.before, plain.renamed_on(self.args.server)))
        lines = self.assert_each_folder_walked_once(out)
        self.assertEqual(sum(line.startswith(b"Changing file name:") for line in lines), 15)
        self.assertIn(b"Changing file name:/Img/Icons/Home.GIF", lines)
        _, intended, confirmed = read_log(log)
        self.assertEqual(len(intended), 15)
        self.assertEqual(sorted(confirmed), sorted(intended))
        # Each connection switches to ASCII once at most, and never back after its login.
        with open(os.path.join(self.work, "vsftpd-protocol.log"), "rb") as f:
            commands = re.findall(rb'FTP command: Client "[^"]*", "([^"]*)"', f.read())
        self.assertEqual(commands.count(b"TYPE I"), 4)
        self.assertIn(commands.count(b"TYPE A"), range(1, 5))

    @e2e_main.only_on("vsftpd")  # the one set up here to limit connections per address
    def test_directories_on_four_connections_when_the_server_takes_fewer_connections(self):
        code, out, err = self.run_namefold("--directories", "--connections", "4", "--verbose")
        self.assertEqual(code, 0, err)
        err, _ = plain.split_summary(self, err)
        self.assertRegex(err, rb"\Anamefold: the server took 2 of 4 connections \(There are too many connections[^\r\n]*\); "
                              rb"going on with those\n\Z")
        lines = self.assert_each_folder_walked_once(out)
        self.assertEqual(sum(line.startswith(b"Changing ") for line in lines), 21)
        # Each folder's own rename comes after every line of the folders below it.
        for folder in (b"/Docs", b"/Docs/Sub", b"/Img"):
            renamed = lines.index(b"Changing directory name:" + folder)
            below = [i for i, line in enumerate(lines) if folder + b"/" in line]
            self.assertLess(max(below), renamed)
        lowered = plain.snapshot(self.tree)
        self.assertIn(b"img/icons/home.gif", lowered)
        self.assertIn(b"docs/sub/deep/note.txt", lowered)

    def test_an_option_error_ends_with_two_before_any_question(self):
        code, out, err = run_namefold_without_answers(self.binary, ["--undo", "x", "--dry-run"])
        self.assertEqual(code, 2)
        self.assertEqual(out, b"")
        self.assertTrue(err.startswith(b"namefold: --undo cannot be combined with --dry-run\n"))


def run_namefold_without_answers(binary, args):
    import subprocess
    done = subprocess.run([binary, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=30)
    return done.returncode, done.stdout, done.stderr


def add_arguments(parser):
    parser.add_argument("--server", choices=ftp_server.SERVERS, required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldOptionsAgainstRealServer, add_arguments))
