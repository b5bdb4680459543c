#!/usr/bin/python3
"""namefold against a scripted FTP server: the exact command sequence (each new name asked
about with MLST, which the server offers, before its rename), refused commands.

Runs the real namefold program on a pseudo-terminal against tests/e2e/scripted_ftp.py on
127.0.0.1 port 21 inside a private network namespace, and checks every command it sent.

    namefold_scripted_e2e.py --namefold build/namefold/namefold
"""
import re
import sys
import unittest

import e2e_main
import ftp_server
from namefold_pty import run_namefold
from scripted_ftp import ScriptedFtpServer

USER = b"webmaster"
PORT_COMMAND = re.compile(rb"\APORT 127,0,0,1,\d{1,3},\d{1,3}\Z")

# A directory Img and a file Index.HTM at the root; Logo.GIF and logo.txt in Img.
SMALL_SITE = {
    b"/": [b"total 8",
           b"drwxr-xr-x    2 0        0            4096 Jan 02  2024 Img",
           b"-rw-r--r--    1 0        0             120 Jan 02  2024 Index.HTM"],
    b"/Img": [b"total 8",
              b"-rw-r--r--    1 0        0              55 Jan 02  2024 Logo.GIF",
              b"-rw-r--r--    1 0        0              10 Jan 02  2024 logo.txt"],
}
LOGIN = [b"USER webmaster", b"PASS {password}", b"FEAT", b"TYPE I", b"SYST"]
LISTING = [b"TYPE A", b"PORT", b"LIST", b"TYPE I"]
SMALL_RUN = [
    b"CWD /", *LISTING,
    b"CWD //Img", *LISTING,
    b"MLST logo.gif", b"RNFR Logo.GIF", b"RNTO logo.gif",
    b"CDUP", b"PWD",
    b"MLST index.htm", b"RNFR Index.HTM", b"RNTO index.htm",
]


def report_pattern(message):
    return (rb"\AException EIdReplyRFCError in module namefold at [0-9A-F]{8}\.\r\n"
            + re.escape(message) + rb"\r\n\.\r\n\r\n\Z")


class NamefoldAgainstScriptedServer(unittest.TestCase):
    binary = None
    args = None

    def run_against(self, refusals=None):
        """Runs namefold over SMALL_SITE; returns (exit code, stdout, stderr, commands)."""
        password = ftp_server.new_password().encode()
        with ScriptedFtpServer(USER, password, SMALL_SITE, refusals) as server:
            code, out, err, _ = run_namefold(self.binary, b"127.0.0.1", USER, password,
                                             press_enter=(refusals is None), timeout=30)
            self.assertTrue(server.closed_by_client.wait(10), "control connection left open")
        self.assert_one_write_per_command(server.chunks)
        commands = [b"PORT" if PORT_COMMAND.match(c) else c for c in server.commands]
        login = [line.replace(b"{password}", password) for line in LOGIN]
        self.assertEqual(commands[:len(login)], login)
        return code, out, err, commands[len(login):]

    def assert_one_write_per_command(self, chunks):
        for chunk in chunks:
            self.assertTrue(chunk.endswith(b"\r\n") and chunk.count(b"\r\n") == 1,
                            f"a command did not arrive as one whole line: {chunk!r}")

    def test_whole_small_run(self):
        code, out, err, commands = self.run_against()
        self.assertEqual(commands, SMALL_RUN)
        self.assertEqual(out, b"Entering...Img\r\n"
                              b"Changing file name:Logo.GIF\r\n"
                              b"Current Dir/\r\n"
                              b"Exiting....Img\r\n"
                              b"Changing file name:Index.HTM\r\n")
        self.assertEqual((err, code), (b"", 0))

    def test_refused_command_ends_the_run_after_its_line(self):
        cases = [
            ("RNTO", b"RNTO logo.gif", b"553 Could not rename file.",
             SMALL_RUN[:SMALL_RUN.index(b"RNTO logo.gif") + 1],
             b"Entering...Img\r\nChanging file name:Logo.GIF\r\n"),
            ("CWD", b"CWD //Img", b"550 Failed to change directory.",
             SMALL_RUN[:SMALL_RUN.index(b"CWD //Img") + 1],
             b"Entering...Img\r\n"),
        ]
        for name, command, refusal, sent, lines in cases:
            with self.subTest(name):
                code, out, err, commands = self.run_against({command: refusal + b"\r\n"})
                self.assertEqual(commands, sent)
                self.assertEqual(out, lines)
                self.assertRegex(err, report_pattern(refusal[4:]))
                self.assertEqual(code, 1)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldAgainstScriptedServer))
