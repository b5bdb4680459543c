#!/usr/bin/python3
"""namefold's command-line output against a real FTP server, end to end: the lines of each
mode (-n, -q, -v, none, and the plain run as it always was); the status line on a terminal,
cleared before the summary, and none when standard error is redirected; --verify changes
nothing and lists each name that still holds a capital with its reason (a collision twin,
an excluded name, a folder not read whole, a folder without --directories), exit 3 while a
run would still rename something and 0 once nothing is left but reasons; every --json event
of a dry run, a real run and a verify run is valid against docs/namefold-events.schema.json,
and names that are not UTF-8 come back byte for byte.

    namefold_verify_e2e.py --server vsftpd --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import jsonschema

import e2e_main
import ftp_server
import namefold_e2e as plain
from namefold_options_e2e import with_times
from namefold_pty import run_namefold

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "namefold-events.schema.json")
NO_DIRECTORIES = b" (folder: --directories not given)"
FOLDERS = [b"/Docs", b"/Docs/Sub", b"/Docs/Sub/Deep", b"/Empty", b"/Img", b"/Img/Icons"]


def path_bytes(text):
    """A path of a JSON event back as the server's bytes."""
    return text.encode("utf-8", "surrogateescape")


class NamefoldVerifyAgainstRealServer(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        work = tempfile.mkdtemp(prefix=f"namefold-verify-e2e-{self.args.server}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.SERVERS[self.args.server](self.tree, work, plain.USER, self.password)
        server.start()
        self.addCleanup(server.stop)
        self.advice = plain.TLS_ADVICE.get(self.args.server, b"")

    def add_folder_not_read_whole(self):
        """Odd, whose listing the name with a line feed cuts: its A.txt and B.TXT are never
        renamed."""
        odd = os.path.join(os.fsencode(self.tree), b"Odd")
        os.mkdir(odd)
        for name in (b"A.txt", b"Zz\nNote:", b"a.txt", b"B.TXT"):
            with open(os.path.join(odd, name), "wb") as f:
                f.write(name)
        ftp_server.hand_to_site_user(self.tree)

    def run_namefold(self, *args, terminal_wanted=False):
        password = self.password.encode()
        host = None if "127.0.0.1" in args else b"127.0.0.1"
        code, out, err, terminal = run_namefold(self.binary, host, plain.USER.encode(),
                                                password, timeout=plain.RUN_BUDGET, args=args,
                                                stderr_on_terminal=terminal_wanted)
        self.assertNotIn(password, terminal + out + err)
        if terminal_wanted:
            return code, out, terminal
        # Standard error not on a terminal: no status line, no control bytes.
        self.assertNotIn(b"\r", err)
        self.assertNotIn(b"\x1b", err)
        return code, out, err

    def verify(self, *args):
        """A --verify run: its exit code, its lines and standard error without the advice
        and the summary, and the summary."""
        code, out, err = self.run_namefold("--verify", *args)
        err, summary = plain.split_summary(self, err)
        self.assertTrue(err.startswith(self.advice), err)
        lines = out.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        return code, lines, err[len(self.advice):], summary

    def test_verify_before_a_run_lists_what_a_run_would_rename_and_changes_nothing(self):
        untouched = with_times(self.tree)
        code, lines, err, summary = self.verify()
        self.assertEqual(code, 3, lines)
        self.assertEqual(err, b"")
        would = [line for line in lines if b" (a run would rename it to " in line]
        self.assertEqual(len(would), len(plain.RENAMED))
        for line in [b"Left: /About.HTML (a run would rename it to about.html)",
                     b"Left: /Img/Icons/Home.GIF (a run would rename it to home.gif)",
                     b"Left: /A.htm (a.htm exists)",
                     b"Left: /ARCHIVE (archive exists)",
                     b"Left: /Readme.TXT (readme.txt exists)"] + [
                         folder + NO_DIRECTORIES for folder in
                         (b"Left: " + folder for folder in FOLDERS)]:
            self.assertIn(line, lines)
        self.assertRegex(summary, rb"\Anamefold: 8 folders walked, %d names a run would rename, "
                                  rb"9 names left for a reason, " % len(plain.RENAMED))
        # On three connections: the same names, the same reasons.
        code, more, _, _ = self.verify("--connections", "3")
        self.assertEqual(code, 3)
        self.assertEqual(sorted(more), sorted(lines))
        self.assertEqual(with_times(self.tree), untouched)

    def test_after_a_run_only_reasons_are_left_and_verify_ends_with_zero(self):
        self.add_folder_not_read_whole()
        # --exclude matches case by case: "*.gif" none of the ".GIF" files; --iexclude all.
        code, out, err = self.run_namefold("--exclude", "**/*.gif", "--iexclude", "**/*.gif")
        self.assertEqual(code, 0, err)
        self.assertIn(b"\nExcluding:/Img/Logo.GIF (excluded by **/*.gif)\n", out)
        self.assertNotIn(b"Changing file name:/Img/Logo.GIF", out)
        err, _ = plain.split_summary(self, err)
        self.assertTrue(err.endswith(b"\nnamefold: --exclude **/*.gif matched nothing\n"), err)
        after_run = with_times(self.tree)

        code, lines, err, summary = self.verify("--exclude", "**/*.GIF")
        self.assertEqual(code, 0, lines)
        self.assertRegex(err, rb"\Anamefold: /Odd: listing not fully read \(line \d+\), "
                              rb"nothing renamed here\n\Z")
        expected = [b"Left: /A.htm (a.htm exists)",
                    b"Left: /ARCHIVE (archive exists)",
                    b"Left: /Readme.TXT (readme.txt exists)",
                    b"Left: /Img/Logo.GIF (excluded by **/*.GIF)",
                    b"Left: /Img/Icons/Home.GIF (excluded by **/*.GIF)",
                    b"Left: /Odd/A.txt (folder not read whole)",
                    b"Left: /Odd" + NO_DIRECTORIES] + [
                        b"Left: " + folder + NO_DIRECTORIES for folder in FOLDERS]
        for line in expected:
            self.assertIn(line, lines)
        self.assertFalse([line for line in lines if b"a run would" in line], lines)
        self.assertRegex(summary, rb"\Anamefold: 9 folders walked, 0 names a run would rename, ")

        # Without the exclusion, and with --directories, a run would still rename.
        code, lines, _, _ = self.verify()
        self.assertEqual(code, 3)
        self.assertIn(b"Left: /Img/Logo.GIF (a run would rename it to logo.gif)", lines)
        code, lines, _, _ = self.verify("--directories", "--exclude", "**/*.GIF")
        self.assertEqual(code, 3)
        self.assertIn(b"Left: /Docs/Sub (a run would rename it to sub)", lines)
        self.assertIn(b"Left: /Odd (a run would rename it to odd)", lines)
        self.assertEqual(with_times(self.tree), after_run)

    def test_every_json_event_of_every_mode_is_valid_against_the_schema(self):
        self.add_folder_not_read_whole()
        with open(SCHEMA_PATH, "rb") as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        seen = {}
        for args, code_wanted in [(("--dry-run",), 0), ((), 0), (("--verify",), 0),
                                  (("--verify", "--directories"), 3)]:
            code, out, err = self.run_namefold("--json", *args)
            self.assertEqual(code, code_wanted, err)
            lines = out.split(b"\n")
            self.assertEqual(lines.pop(), b"")
            events = []
            for line in lines:
                event = json.loads(line)  # a line that is not UTF-8 fails here
                validator.validate(event)
                events.append(event)
                seen.setdefault(event["event"], event)
            self.assertEqual(events[-1]["event"], "summary")
            self.assertEqual([e["event"] for e in events].count("summary"), 1)
        self.assertEqual(set(seen), {"enter", "leave", "rename", "skip", "left",
                                     "not-read-whole", "summary"})
        self.assertEqual(seen["not-read-whole"]["path"], "/Odd")
        self.assertIn({"event": "left", "path": "/Odd/B.TXT", "directory": False,
                       "cause": "folder-not-read-whole", "reason": "folder not read whole"},
                      [e for e in events if e["event"] == "left"])

    def test_each_output_mode_writes_its_lines(self):
        preview = [re.sub(rb"^Changing ", b"Would change ", line) for line in plain.FIRST_RUN_LINES]
        cases = [(("-n",), preview, {}),
                 (("-n", "--quiet"), preview, {"quiet": True}),
                 (("-nv",), preview, {"verbose": True}),
                 (("-q",), plain.FIRST_RUN_LINES, {"quiet": True}),
                 (("--verbose",), plain.SECOND_RUN_LINES, {"verbose": True}),
                 (("127.0.0.1",), plain.SECOND_RUN_LINES, {}),
                 ((), plain.SECOND_RUN_LINES, None)]  # the plain run, as it always was
        for args, plain_lines, mode in cases:
            with self.subTest(args=args):
                code, out, err = self.run_namefold(*args)
                self.assertEqual(code, 0, err)
                if mode is None:
                    self.assertEqual((out, err), (plain.console(plain_lines), b""))
                    continue
                self.assertEqual(out, plain.command_line_console(
                    plain.command_line_lines(plain_lines, **mode)))
                self.assertEqual(plain.split_summary(self, err)[0], self.advice)
        # A run that changes nothing prints only its skips, or with -q nothing at all.
        code, out, err = self.run_namefold("-q")
        self.assertEqual(out, b"")
        self.assertRegex(plain.split_summary(self, err)[1],
                         rb"\Anamefold: 8 folders walked, 0 renames made, 3 skipped, ")

    def test_a_status_line_on_a_terminal_is_redrawn_and_cleared_before_the_summary(self):
        status = rb"\rnamefold: (\d+)/(\d+) folders, (\d+) renamed, (\d+) skipped, \d+:\d\d"
        for args, renamed in [(("--dry-run", "-q"), 15), (("--connections", "2"), 15)]:
            with self.subTest(args=args):
                code, out, terminal = self.run_namefold(*args, terminal_wanted=True)
                self.assertEqual(code, 0, terminal)
                queued = rb", \d+ queued" if "--connections" in args else b""
                drawn = re.findall(status + queued + rb"\x1b\[K", terminal)
                self.assertTrue(drawn, terminal)  # at least the first drawing
                self.assertLessEqual(int(drawn[-1][2]), renamed)
                # Cleared, then the summary on a clean line, and nothing drawn after it.
                end = terminal[terminal.rindex(b"\x1b[K") - 1:]
                self.assertRegex(end, rb"\A\r\x1b\[Knamefold: 8 folders walked, [^\r\n]*\r\n\Z")
                self.assertNotIn(b"\x1b", out)
        # The run above renamed; a run redirected has no status line (see run_namefold).
        code, out, err = self.run_namefold("-q")
        self.assertEqual((code, out), (0, b""))

    def test_names_that_are_not_utf8_come_back_byte_for_byte(self):
        latin1 = b"Caf\xe9 \x1b[0m.HTM"  # not UTF-8, with a control byte
        with open(os.path.join(os.fsencode(self.tree), latin1), "wb") as f:
            f.write(b"x")
        ftp_server.hand_to_site_user(self.tree)
        code, out, err = self.run_namefold("--json", "--dry-run")
        self.assertEqual(code, 0, err)
        renames = {}
        for line in out.split(b"\n")[:-1]:
            self.assertTrue(re.fullmatch(rb"[\x20-\x7e\x80-\xff]*", line), line)
            event = json.loads(line.decode("utf-8"))  # strict: valid UTF-8 only
            if event["event"] == "rename":
                renames[path_bytes(event["path"])] = path_bytes(event["new_path"])
        self.assertEqual(renames[b"/" + plain.GBK_PAGE], b"/" + plain.GBK_PAGE.lower())
        self.assertEqual(renames[b"/" + plain.UTF8_PAGE], b"/" + plain.UTF8_PAGE.lower())
        self.assertEqual(renames[b"/" + latin1], b"/caf\xe9 \x1b[0m.htm")
        self.assertIn(b'"path":"/Caf\\udce9 \\u001b[0m.HTM"', out)


def add_arguments(parser):
    parser.add_argument("--server", choices=ftp_server.SERVERS, required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldVerifyAgainstRealServer, add_arguments))
