#!/usr/bin/python3
"""namefold over SFTP, end to end: the real program, through OpenSSH's ssh, against real
servers (sshd with internal-sftp, proftpd mod_sftp; scripts/sftp_server.py) and against the
scripted server tests/e2e/scripted_sftp.py where a fault must be injected. Runs have no
terminal, so ssh never asks: keys, host keys and known_hosts come from the fixture's ssh
configurations (--ssh-command "ssh -F CONFIG").

    namefold_sftp_e2e.py --server sshd|proftpd|scripted --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import e2e_main
import ftp_server
import sftp_server
from namefold_e2e import (FIRST_RUN_LINES, RENAMED, after_renames, command_line_console,
                          command_line_lines, snapshot, split_summary)

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTED = os.path.join(HERE, "scripted_sftp.py")
RUN_BUDGET = 30
SERVER_CLASSES = {"sshd": sftp_server.Sshd, "proftpd": sftp_server.ProftpdSftp}

# The scripted server with names hidden from its listings (as proftpd's HideFiles hides
# them): only the server's own answer to LSTAT can tell that such a name is taken.
HIDING_SERVER = """
import os, sys
sys.path.insert(0, {here!r})
import scripted_sftp
HIDDEN = set(os.fsencode(n) for n in {hidden!r})
class Hiding(scripted_sftp.Server):
    def do_opendir(self, request_id, request):
        super().do_opendir(request_id, request)
        for kind, value in self.handles.values():
            if kind == "dir":
                value[1][:] = [e for e in value[1] if e not in HIDDEN]
Hiding(sys.argv[1], sys.argv[2]).run()
"""


def times_and_sizes(tree):
    """Every entry's name, size and modification time: what a dry run must not touch."""
    found = {}
    for folder, dirs, files in os.walk(os.fsencode(tree)):
        for name in dirs + files:
            st = os.lstat(os.path.join(folder, name))
            found[os.path.join(folder, name)] = (st.st_size, st.st_mtime_ns)
    return found


class SftpRun(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="namefold-sftp-e2e-")
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.tree = os.path.join(self.work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = snapshot(self.tree)
        self.server = None
        if self.args.server in SERVER_CLASSES:
            server_class = SERVER_CLASSES[self.args.server]
            if server_class.missing():
                self.skipTest(server_class.missing())
            self.server = server_class(self.tree, os.path.join(self.work, "server")).start()
            self.addCleanup(self.server.stop)

    def namefold(self, *args, case="good", ssh=None, address="sftp://127.0.0.1/~/"):
        """Runs namefold without a terminal: (exit code, stdout, stderr)."""
        ssh = ssh or self.server.ssh_command_line(case)
        result = subprocess.run([self.binary, "--ssh-command", ssh, *args, address],
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=RUN_BUDGET, start_new_session=True)
        return result.returncode, result.stdout, result.stderr

    def scripted(self, mode, log=None):
        words = [sys.executable, SCRIPTED] + (["--log", log] if log else []) + [mode, self.tree]
        return shlex.join(words)

    def home(self):
        """The server's name of the tree, where sftp://host/~/ starts."""
        return b"/" if self.args.server in ("proftpd", "scripted") else os.fsencode(self.tree)

    def path(self, name):
        """name's full path as the run's lines give it, below the home folder."""
        home = self.home()
        return (b"" if home == b"/" else home) + b"/" + name

    # --- real servers ---------------------------------------------------------------------

    @e2e_main.only_on("sshd", "proftpd")
    def test_folds_the_sample_site_as_ftp_mode_does(self):
        """The lines and the tree of FTP mode's run, links renamed where the server renames
        links; proftpd renames the link Data's target instead, which namefold takes back."""
        renamed = dict(RENAMED)
        lines = command_line_lines(FIRST_RUN_LINES, start=self.home())
        err_expected = b""
        if self.args.server == "proftpd":
            del renamed[b"Data"]
            err_expected = (b"namefold: /: the server renamed the target of the link Data (/Img) "
                            b"instead of the link; it was renamed back, and links are left "
                            b"alone for the rest of the run\n")
        for pipeline in ((), ("--pipeline",)):
            with self.subTest(pipeline=pipeline):
                shutil.rmtree(self.tree)
                ftp_server.copy_sample_site(self.tree)
                ftp_server.hand_to_site_user(self.tree)
                code, out, err = self.namefold(*pipeline)
                self.assertEqual(code, 0, err)
                self.assertEqual(split_summary(self, err)[0], err_expected)
                if not pipeline:
                    self.assertEqual(out, command_line_console(lines))
                self.assertEqual(snapshot(self.tree), after_renames(self.before, renamed))

    @e2e_main.only_on("sshd", "proftpd")
    def test_a_dry_run_changes_nothing(self):
        before = times_and_sizes(self.tree)
        code, out, err = self.namefold("--dry-run")
        self.assertEqual(code, 0, err)
        self.assertIn(b"Would change file name:" + self.path(b"About.HTML") + b"\n", out)
        self.assertRegex(split_summary(self, err)[1],
                         rb"^namefold: 8 folders walked, 15 renames to be made, 3 skipped, ")
        self.assertEqual(times_and_sizes(self.tree), before)
        self.assertEqual(snapshot(self.tree), self.before)

    @e2e_main.only_on("sshd", "proftpd")
    def test_directories_with_a_log_then_undo_give_the_site_back(self):
        log = os.path.join(self.work, "run.log")
        code, out, err = self.namefold("--directories", "--log", log)
        self.assertEqual(code, 0, err)
        self.assertIn(b"Changing directory name:" + self.path(b"Docs") + b"\n", out)
        after = snapshot(self.tree)
        self.assertIn(b"docs/sub/deep/note.txt", after)
        with open(log, "rb") as f:
            self.assertTrue(f.read().startswith(b"#namefold-log\t2\tsftp://127.0.0.1\t\t"))
        code, out, err = self.namefold("--undo", log)
        self.assertEqual(code, 0, err)
        self.assertIn(b"Restoring directory name:" + self.path(b"Docs") + b"\n", out)
        self.assertEqual(snapshot(self.tree), self.before)
        # An FTP run's log is not undone over SFTP.
        ftp_log = os.path.join(self.work, "ftp.log")
        with open(ftp_log, "wb") as f:
            f.write(b"#namefold-log\t2\t127.0.0.1\tbob\t2026-12-15T12:00:00Z\n"
                    b"intended\t1\t/\tAbout.HTML\tabout.html\nconfirmed\t1\n")
        code, out, err = self.namefold("--undo", ftp_log)
        self.assertEqual((code, out), (1, b""))
        self.assertIn(b"was written for host 127.0.0.1, not for host sftp://127.0.0.1", err)

    @e2e_main.only_on("sshd", "proftpd")
    def test_a_host_key_or_login_ssh_refuses_ends_the_run_with_nothing_renamed(self):
        cases = {"unknown-host": b"the server's host key is not known or not trusted",
                 "changed-host": b"the server's host key has changed",
                 "refused-key": b"the login was refused"}
        for case, report in cases.items():
            with self.subTest(case):
                code, out, err = self.namefold(case=case)
                self.assertEqual((code, out), (1, b""), err)
                self.assertIn(report, err)
                self.assertIn(b"ESftpConnectionError", err)
                self.assertEqual(snapshot(self.tree), self.before)
        code, out, err = self.namefold(ssh="/nonexistent/ssh")
        self.assertEqual((code, out), (1, b""))
        self.assertIn(b"cannot run /nonexistent/ssh: No such file or directory", err)

    @e2e_main.only_on("sshd")
    def test_a_refused_rename_ends_a_pipelined_run_before_any_later_rename(self):
        """Docs/Sub is root's: the site's user cannot rename in it. The renames sent before
        the refusal are confirmed in the log; no rename goes out after it."""
        sub = os.path.join(self.tree, "Docs", "Sub")
        os.chown(sub, 0, 0)
        log = os.path.join(self.work, "run.log")
        code, out, err = self.namefold("--pipeline", "--log", log)
        self.assertEqual(code, 1, err)
        self.assertIn(b"ESftpStatusError", err)
        self.assertIn(b"cannot rename " + os.fsencode(sub) + b"/Index.Html: permission denied",
                      err)
        after = snapshot(self.tree)
        for kept in (b"Docs/Sub/Index.Html", b"Docs/Sub/Deep/Note.TXT", b"Img/Logo.GIF"):
            self.assertIn(kept, after)
        for renamed in (b"readme.txt", b"Docs/guide.htm"):  # the top's files go first
            self.assertIn(renamed, after)
        with open(log, "rb") as f:
            lines = f.read().splitlines()
        guide = [line for line in lines if line.endswith(b"\tGuide.HTM\tguide.htm")]
        index = [line for line in lines if line.endswith(b"\tIndex.Html\tindex.html")]
        self.assertEqual(len(guide), 1)
        self.assertEqual(len(index), 1)
        self.assertIn(b"confirmed\t" + guide[0].split(b"\t")[1], lines)
        self.assertNotIn(b"confirmed\t" + index[0].split(b"\t")[1], lines)
        self.assertFalse(any(b"Note.TXT" in line for line in lines))

    @e2e_main.only_on("sshd")
    def test_a_folder_too_big_to_keep_ahead_is_read_again_whole(self):
        """Folders listed ahead hold at most 10,000 names each; a bigger one is read again
        when the walk comes to it, every name of it renamed."""
        big = os.path.join(self.tree, "Docs", "Big")
        os.mkdir(big)
        names = [f"F{i:05d}.TXT" for i in range(10050)]
        for name in names:
            open(os.path.join(big, name), "w").close()
        ftp_server.hand_to_site_user(self.tree)
        code, out, err = self.namefold("--pipeline")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(big)), sorted(name.lower() for name in names))

    @e2e_main.only_on("proftpd")
    def test_links_to_a_folder_and_to_a_file_keep_their_targets(self):
        os.symlink("About.HTML", os.path.join(self.tree, "Page.LNK"))
        os.lchown(os.path.join(self.tree, "Page.LNK"), ftp_server.SITE_UID, ftp_server.SITE_GID)
        before = snapshot(self.tree)
        code, out, err = self.namefold()
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count(b"the server renamed the target of the link"), 1)
        self.assertIn(b"Skipping file name:/Page.LNK (", out)  # left alone after the fault
        after = snapshot(self.tree)
        self.assertEqual(after[b"Data"], ("link", b"Img/"))
        self.assertEqual(after[b"Page.LNK"], ("link", b"About.HTML"))
        self.assertEqual(after[b"Img"], ("dir",))
        self.assertEqual(after[b"about.html"], before[b"About.HTML"])

    # --- the scripted server --------------------------------------------------------------

    @e2e_main.only_on("scripted")
    def test_only_lstat_and_plain_rename_are_used(self):
        log = os.path.join(self.work, "requests.log")
        code, out, err = self.namefold("--pipeline", ssh=self.scripted("normal", log),
                                       address="sftp://host/")
        self.assertEqual(code, 0, err)
        self.assertEqual(snapshot(self.tree), after_renames(self.before, RENAMED))
        with open(log, "rb") as f:
            kinds = {line.split(b" ")[0] for line in f.read().splitlines()}
        self.assertIn(b"RENAME", kinds)
        self.assertIn(b"LSTAT", kinds)
        self.assertFalse(kinds & {b"STAT", b"EXTENDED"}, kinds)

    @e2e_main.only_on("scripted")
    def test_the_lstat_check_keeps_a_twin_the_listing_hides_on_a_server_that_replaces(self):
        """At the top, and in Docs/Sub, which a run lists ahead of the walk."""
        with open(os.path.join(self.tree, "Docs", "Sub", "index.html"), "wb") as f:
            f.write(b"the twin")
        self.before = snapshot(self.tree)
        script = os.path.join(self.work, "hiding_sftp.py")
        with open(script, "w") as f:
            f.write(HIDING_SERVER.format(here=HERE,
                                         hidden=["a.htm", "readme.txt", "index.html"]))
        ssh = shlex.join([sys.executable, script, "replace-on-rename", self.tree])
        for pipeline in ((), ("--pipeline",)):
            with self.subTest(pipeline=pipeline):
                code, out, err = self.namefold(*pipeline, ssh=ssh, address="sftp://host/")
                self.assertEqual(code, 0, err)
                self.assertIn(b"Skipping file name:/A.htm (the server says a.htm is taken)\n", out)
                self.assertIn(b"Index.Html (the server says index.html is taken)\n", out)
                after = snapshot(self.tree)
                for twin in (b"a.htm", b"A.htm", b"Docs/Sub/index.html", b"Docs/Sub/Index.Html"):
                    self.assertEqual(after[twin], self.before[twin])

    @e2e_main.only_on("scripted")
    def test_each_new_name_is_asked_after_its_folders_listing_and_before_its_rename(self):
        """From the server's log of requests: before each RENAME, an LSTAT of its new name,
        sent after the CLOSE that followed the end of the listing of its folder (folders
        are listed ahead of the walk)."""
        for pipeline in ((), ("--pipeline",)):
            with self.subTest(pipeline=pipeline):
                shutil.rmtree(self.tree)
                ftp_server.copy_sample_site(self.tree)
                log = os.path.join(self.work, "requests%d.log" % len(pipeline))
                code, out, err = self.namefold(*pipeline, ssh=self.scripted("normal", log),
                                               address="sftp://host/")
                self.assertEqual(code, 0, err)
                with open(log, "rb") as f:
                    # Paths hold blanks: what follows the request's name is one path, a
                    # handle, or (RENAME) two paths of one length.
                    requests = [line.partition(b" ")[::2] for line in f.read().splitlines()]
                folder_of_handle = {}
                closed_at = {}  # folder: where its handles were closed
                asked_at = {}   # path: where it was asked about
                handles = 0
                renames = 0
                for at, (kind, rest) in enumerate(requests):
                    if kind == b"OPENDIR":
                        folder_of_handle[b"%d" % handles] = rest.rstrip(b"/") or b"/"
                        handles += 1
                    elif kind == b"CLOSE":
                        closed_at.setdefault(folder_of_handle[rest], []).append(at)
                    elif kind == b"LSTAT":
                        asked_at.setdefault(rest, []).append(at)
                    elif kind == b"RENAME":
                        renames += 1
                        new = rest[len(rest) // 2 + 1:]
                        folder = os.path.dirname(new) or b"/"
                        asked = [a for a in asked_at.get(new, []) if a < at]
                        self.assertTrue(asked, new)
                        listed = [c for c in closed_at.get(folder, []) if c < asked[-1]]
                        self.assertTrue(listed, new)
                self.assertGreater(renames, 5)

    @e2e_main.only_on("scripted")
    def test_hostile_packets_end_the_run_with_a_report(self):
        cases = {"oversized": b"ESftpProtocolError",
                 "unmatched-id": b"answered request 3735928559, which waits for no answer",
                 "many-names": b"packet cut short",
                 "die": b"ssh ended during the SFTP session"}
        for mode, report in cases.items():
            with self.subTest(mode):
                code, out, err = self.namefold(ssh=self.scripted(mode), address="sftp://host/")
                self.assertEqual(code, 1, err)
                self.assertIn(report, err)
                self.assertEqual(snapshot(self.tree), self.before)

    @e2e_main.only_on("scripted")
    def test_a_server_renaming_a_links_target_is_taken_back(self):
        code, out, err = self.namefold(ssh=self.scripted("link-target"), address="sftp://host/")
        self.assertEqual(code, 0, err)
        self.assertIn(b"the server renamed the target of the link Data (Img)", err)
        after = snapshot(self.tree)
        self.assertEqual(after[b"Data"], ("link", b"Img/"))
        self.assertEqual(after[b"Img/logo.gif"], self.before[b"Img/Logo.GIF"])


def add_arguments(parser):
    parser.add_argument("--server", choices=["sshd", "proftpd", "scripted"], required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, SftpRun, add_arguments))
