#!/usr/bin/python3
"""namefold against a real FTP server, end to end.

Starts the server (vsftpd, proftpd, pure-ftpd or pyftpdlib) on 127.0.0.1 port 21 inside a
private network and mount namespace, over a copy of testdata/sample-site, runs the real
namefold program on a pseudo-terminal, answers its prompts, and checks its console lines and
the final tree byte for byte. Each run has RUN_BUDGET seconds: a client that waited for the
server's lingering close at each listing (proftpd: 10 s) would not make it.

    namefold_e2e.py --server vsftpd --namefold build/namefold/namefold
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
from namefold_pty import run_namefold

USER = "webmaster"
REFUSAL = {"vsftpd": b"Login incorrect.", "proftpd": b"Login incorrect.",
           "pure-ftpd": b"Login authentication failed", "pyftpdlib": b"Authentication failed."}
# What a run with arguments says on standard error about TLS: pure-ftpd, without a certificate
# set up, lists AUTH TLS and refuses it.
TLS_ADVICE = {"pure-ftpd": b"namefold: the server lists AUTH TLS but refused it (This security "
                           b"scheme is not implemented); logging in without encryption\n"}
# The sample site has 8 folders; a run takes well under a second on every server.
RUN_BUDGET = 15.0
GBK_PAGE = b"\xcd\xbc\xc6\xac.HTM"
UTF8_PAGE = b"\xc3\x9cbersicht.HTML"

# What one run does to the sample site: every entry that is not a directory and has a capital,
# unless its lower-case name is taken in its directory (by an entry or an earlier rename).
RENAMED = {
    b" Leading Blank.TXT": b" leading blank.txt",
    b"About.HTML": b"about.html",
    b"Data": b"data",
    b"Docs/Guide.HTM": b"guide.htm",
    b"Docs/Sub/Deep/Note.TXT": b"note.txt",
    b"Docs/Sub/Index.Html": b"index.html",
    b"Img/Banner.PNG": b"banner.png",
    b"Img/Icons/Home.GIF": b"home.gif",
    b"Img/Logo.GIF": b"logo.gif",
    b"README.txt": b"readme.txt",
    b"Site Map.HTM": b"site map.htm",
    b"Trailing Blank.TXT ": b"trailing blank.txt ",
    b"archive/Old.HTM": b"old.htm",
    UTF8_PAGE: b"\xc3\x9cbersicht.html",
    GBK_PAGE: b"\xcd\xbc\xc6\xac.htm",
}


def renamed_on(server):
    """RENAMED as the server carries it out: pure-ftpd turns a new name's leading or trailing
    blank into "_" (it takes RNTO " leading blank.txt" with 250 and makes
    "_leading blank.txt")."""
    if server != "pure-ftpd":
        return RENAMED
    return {**RENAMED, b" Leading Blank.TXT": b"_leading blank.txt",
            b"Trailing Blank.TXT ": b"trailing blank.txt_"}


# Both servers list a directory in byte order of the names.
FIRST_RUN_LINES = [
    b"Changing file name: Leading Blank.TXT",
    b"Skipping file name:A.htm",
    b"Skipping file name:ARCHIVE",
    b"Changing file name:About.HTML",
    b"Changing file name:Data",
    b"Entering...Docs",
    b"Changing file name:Guide.HTM",
    b"Entering...Sub",
    b"Entering...Deep",
    b"Changing file name:Note.TXT",
    b"Current Dir/Docs/Sub",
    b"Exiting....Deep",
    b"Changing file name:Index.Html",
    b"Current Dir/Docs",
    b"Exiting....Sub",
    b"Current Dir/",
    b"Exiting....Docs",
    b"Entering...Empty",
    b"Current Dir/",
    b"Exiting....Empty",
    b"Entering...Img",
    b"Changing file name:Banner.PNG",
    b"Entering...Icons",
    b"Changing file name:Home.GIF",
    b"Current Dir/Img",
    b"Exiting....Icons",
    b"Changing file name:Logo.GIF",
    b"Current Dir/",
    b"Exiting....Img",
    b"Changing file name:README.txt",
    b"Skipping file name:Readme.TXT",
    b"Changing file name:Site Map.HTM",
    b"Changing file name:Trailing Blank.TXT ",
    b"Entering...archive",
    b"Changing file name:Old.HTM",
    b"Current Dir/",
    b"Exiting....archive",
    b"Changing file name:" + UTF8_PAGE,
    b"Changing file name:" + GBK_PAGE,
]

# Over the lowered site only the names whose lower-case form is taken still have capitals.
SECOND_RUN_LINES = [
    b"Skipping file name:A.htm",
    b"Skipping file name:ARCHIVE",
    b"Entering...Docs",
    b"Entering...Sub",
    b"Entering...Deep",
    b"Current Dir/Docs/Sub",
    b"Exiting....Deep",
    b"Current Dir/Docs",
    b"Exiting....Sub",
    b"Current Dir/",
    b"Exiting....Docs",
    b"Entering...Empty",
    b"Current Dir/",
    b"Exiting....Empty",
    b"Entering...Img",
    b"Entering...Icons",
    b"Current Dir/Img",
    b"Exiting....Icons",
    b"Current Dir/",
    b"Exiting....Img",
    b"Skipping file name:Readme.TXT",
    b"Entering...archive",
    b"Current Dir/",
    b"Exiting....archive",
]


def snapshot(tree):
    """Every entry below tree: relative path -> ("dir",), ("file", bytes) or ("link", target)."""
    entries = {}

    def visit(directory, prefix):
        for entry in os.scandir(directory):
            path = prefix + entry.name
            if entry.is_symlink():
                entries[path] = ("link", os.readlink(entry.path))
            elif entry.is_dir():
                entries[path] = ("dir",)
                visit(entry.path, path + b"/")
            else:
                with open(entry.path, "rb") as f:
                    entries[path] = ("file", f.read())
    visit(os.fsencode(tree), b"")
    return entries


def after_renames(before, renamed):
    after = {}
    for path, what in before.items():
        if path in renamed:
            parent = path.rpartition(b"/")[0]
            path = (parent + b"/" if parent else b"") + renamed[path]
        after[path] = what
    return after


def console(lines):
    """Standard output of the plain run: CR LF line ends."""
    return b"".join(line + b"\r\n" for line in lines)


def command_line_console(lines):
    """Standard output of a run with arguments: LF line ends."""
    return b"".join(line + b"\n" for line in lines)


def full_path(folder, name=b""):
    """folder + "/" + name with one slash."""
    if not name:
        return folder
    return (b"" if folder == b"/" else folder) + b"/" + name


def command_line_lines(plain_lines, start=b"/", verbose=False, quiet=False):
    """The lines a run with arguments writes where the plain run writes plain_lines (a
    walk from start): entries by their full path, skips with their reason, the
    Entering/Exiting/Current Dir lines only when verbose, skips not when quiet."""
    folders = [start]
    lines = [b"Entering..." + start] if verbose else []
    for line in plain_lines:
        if line.startswith(b"Entering..."):
            folders.append(full_path(folders[-1], line[len(b"Entering..."):]))
            if verbose:
                lines.append(b"Entering..." + folders[-1])
        elif line.startswith(b"Exiting...."):
            if verbose:
                lines.append(b"Exiting...." + folders[-1])
            folders.pop()
        elif line.startswith(b"Current Dir"):
            if verbose:
                lines.append(line)
        else:
            what, _, name = line.partition(b":")
            path = full_path(folders[-1], name)
            if what.startswith(b"Skipping"):
                if not quiet:
                    lines.append(what + b":" + path + b" (" + name.lower() + b" exists)")
            else:
                lines.append(what + b":" + path)
    if verbose:
        lines.append(b"Exiting...." + start)
    return lines


SUMMARY = re.compile(rb"namefold: \d+ (folders walked|renamed back), [^\n]*, \d+\.\d s")


def split_summary(test, err):
    """Standard error of a run with arguments without its last line, and that line, which
    must be the summary."""
    lines = err.split(b"\n")
    test.assertEqual(lines.pop(), b"", err)
    test.assertTrue(lines, err)
    summary = lines.pop()
    test.assertRegex(summary, SUMMARY)
    return b"".join(line + b"\n" for line in lines), summary


class NamefoldAgainstRealServer(unittest.TestCase):
    binary = None
    args = None

    def setUp(self):
        self.server_name = self.args.server
        work = tempfile.mkdtemp(prefix=f"namefold-e2e-{self.server_name}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.SERVERS[self.server_name](self.tree, work, USER, self.password)
        server.start()
        self.addCleanup(server.stop)

    def run_namefold(self, host=b"127.0.0.1", password=None, press_enter=True, args=()):
        password = (password or self.password).encode()
        code, out, err, terminal = run_namefold(self.binary, host, USER.encode(), password,
                                                press_enter=press_enter, timeout=RUN_BUDGET,
                                                args=args)
        self.assertNotIn(password, terminal, "the password was echoed")
        self.assertNotIn(password, out + err, "the password was written out")
        return code, out, err

    def assert_complete_run(self, expected_lines, result, err_expected=b"", plain_run=True):
        code, out, err = result
        if not plain_run:
            err, _ = split_summary(self, err)
        self.assertEqual(err, err_expected)
        line_end = b"\r\n" if plain_run else b"\n"
        self.assertEqual(out.split(line_end), expected_lines + [b""])
        self.assertEqual(out, (console if plain_run else command_line_console)(expected_lines))
        self.assertEqual(code, 0)

    def test_lowers_every_name_and_loses_nothing(self):
        self.assertIn(b"Empty", self.before)
        self.assert_complete_run(FIRST_RUN_LINES, self.run_namefold())
        after = snapshot(self.tree)
        expected = after_renames(self.before, renamed_on(self.server_name))
        self.assertEqual(sorted(after), sorted(expected))
        self.assertEqual(after, expected)
        self.assertEqual(after[b"data"], ("link", b"Img/"))

    def test_passive_data_connections_fold_the_site_as_active_ones(self):
        self.assert_complete_run(command_line_lines(FIRST_RUN_LINES),
                                 self.run_namefold(args=["--passive"]),
                                 TLS_ADVICE.get(self.server_name, b""), plain_run=False)
        self.assertEqual(snapshot(self.tree),
                         after_renames(self.before, renamed_on(self.server_name)))

    def test_second_run_only_walks_and_skips(self):
        self.assert_complete_run(FIRST_RUN_LINES, self.run_namefold())
        lowered = snapshot(self.tree)
        self.assert_complete_run(SECOND_RUN_LINES, self.run_namefold(host=b"LocalHost"))
        self.assertEqual(snapshot(self.tree), lowered)

    def test_a_name_with_a_line_feed_never_lets_a_rename_replace_a_file(self):
        # "Zz" LF "Note:" is listed as two lines; the second looks like the heading of a
        # recursive listing. Entries after it were once not seen as taken, and A.txt was
        # renamed onto a.txt. Now nothing is renamed in a folder not read whole.
        # pure-ftpd leaves a name with a control byte out of its listings: the folder is then
        # read whole, a.txt is seen and A.txt skipped.
        odd = os.path.join(os.fsencode(self.tree), b"Odd")
        os.mkdir(odd)
        contents = {b"A.txt": b"upper case A\n", b"Zz\nNote:": b"odd\n",
                    b"a.txt": b"lower case a\n", b"B.TXT": b"upper case B\n"}
        for name, data in contents.items():
            with open(os.path.join(odd, name), "wb") as f:
                f.write(data)
        ftp_server.hand_to_site_user(self.tree)
        code, out, err = self.run_namefold()
        self.assertEqual(code, 0, err)
        self.assertIn(b"Entering...Odd\r\n", out)
        self.assertNotIn(b"Changing file name:A.txt", out)
        if self.server_name == "pure-ftpd":
            self.assertEqual(err, b"")
            self.assertIn(b"Skipping file name:A.txt\r\n", out)
            del contents[b"B.TXT"]
        else:
            self.assertRegex(err, rb"\Anamefold: //Odd: listing not fully read \(line \d+\), "
                                  rb"nothing renamed here\r\n\Z")
        for name, data in contents.items():
            with open(os.path.join(odd, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_wrong_password_is_reported_with_the_server_refusal(self):
        code, out, err = self.run_namefold(password="not-" + self.password, press_enter=False)
        self.assertEqual(out, b"")
        self.assertRegex(err, rb"\AException EIdReplyRFCError in module namefold at [0-9A-F]{8}"
                              rb"\.\r\n" + REFUSAL[self.server_name] + rb"\r\n\.\r\n\r\n\Z")
        self.assertEqual(code, 1)
        self.assertEqual(snapshot(self.tree), self.before)


def add_arguments(parser):
    parser.add_argument("--server", choices=ftp_server.SERVERS, required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldAgainstRealServer, add_arguments))
