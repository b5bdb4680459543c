#!/usr/bin/python3
"""The SFTP fixtures themselves, checked with OpenSSH's own sftp client: the real servers of
scripts/sftp_server.py (sshd with internal-sftp, proftpd mod_sftp) with each of their ssh
client cases, and the scripted server tests/e2e/scripted_sftp.py with its faults. namefold's
SFTP tests stand on these; here they are shown to do what those tests take for granted.

    sftp_fixtures_e2e.py [--namefold IGNORED]
Runs inside a private network and mount namespace; exits 77 (skipped) when it cannot: not
root, or no namespaces.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

import e2e_main
import sftp_server

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTED = os.path.join(HERE, "scripted_sftp.py")
GBK_PAGE = b"\xcd\xbc\xc6\xac.HTM"
SESSION_BUDGET = 30


def make_tree(root):
    """A small site: a page, its lower-case twin's absence, a folder, links to a folder and
    to a file, and a name that is not UTF-8."""
    root = os.fsencode(root)
    os.makedirs(os.path.join(root, b"Img"))
    for name, text in ((b"Hello.TXT", b"hello\n"), (b"Img/Logo.GIF", b"GIF89a"),
                       (GBK_PAGE, b"<p>gbk</p>\n")):
        with open(os.path.join(root, name), "wb") as f:
            f.write(text)
    os.symlink(b"Img/", os.path.join(root, b"Data"))
    os.symlink(b"Hello.TXT", os.path.join(root, b"Page.LNK"))


def snapshot(root):
    """Every entry under root: its kind, link target or content."""
    found = {}
    for folder, dirs, files in os.walk(os.fsencode(root)):
        for name in dirs + files:
            path = os.path.join(folder, name)
            key = os.path.relpath(path, os.fsencode(root))
            if os.path.islink(path):
                found[key] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[key] = ("dir",)
            else:
                with open(path, "rb") as f:
                    found[key] = ("file", f.read())
    return found


def run_sftp(args, batch):
    """OpenSSH's sftp in batch mode: (exit code, stdout, stderr), all bytes."""
    result = subprocess.run(["sftp", "-b", "-", *args], input=batch, capture_output=True,
                            timeout=SESSION_BUDGET, start_new_session=True)
    return result.returncode, result.stdout, result.stderr


class Workspace(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sftp-fixtures-")
        os.chmod(self.work, 0o755)  # the site's uid reaches its tree (proftpd's DefaultRoot)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.tree = os.path.join(self.work, "site")
        make_tree(self.tree)


class RealServers(Workspace):
    def start(self, server_class):
        missing = server_class.missing()
        if missing:
            self.skipTest(missing)
        server = server_class(self.tree, os.path.join(self.work, server_class.name)).start()
        self.addCleanup(server.stop)
        return server

    def sftp(self, server, case, batch):
        return run_sftp(["-F", server.keys.config(case), "127.0.0.1"], batch)

    def test_sftp_lists_and_renames_a_file_on_each_server(self):
        """The session starts in the tree, the login's home (proftpd: jailed in it)."""
        home = {"sshd": os.fsencode(self.tree), "proftpd-sftp": b"/"}
        for server_class in sftp_server.SERVERS.values():
            with self.subTest(server_class.name):
                server = self.start(server_class)
                code, out, err = self.sftp(server, "good", b"pwd\nls -1\n"
                                                           b"rename Hello.TXT hello.txt\n"
                                                           b"ls -1 Img\n")
                self.assertEqual(code, 0, err)
                self.assertIn(b"Remote working directory: " + home[server_class.name] + b"\n",
                              out)
                for name in (b"Hello.TXT", b"Img", b"Data", GBK_PAGE, b"Img/Logo.GIF"):
                    self.assertIn(name + b"\n", out)
                self.assertEqual(sorted(os.listdir(self.tree)),
                                 sorted(["Data", "Img", "Page.LNK", "hello.txt",
                                         os.fsdecode(GBK_PAGE)]))
                os.rename(os.path.join(self.tree, "hello.txt"),
                          os.path.join(self.tree, "Hello.TXT"))
                server.stop()

    def test_each_refused_case_ends_before_any_request(self):
        expected = {"unknown-host": b"No ED25519 host key is known for",
                    "changed-host": b"REMOTE HOST IDENTIFICATION HAS CHANGED",
                    "refused-key": b"Permission denied (publickey)"}
        before = snapshot(self.tree)
        for server_class in sftp_server.SERVERS.values():
            server = self.start(server_class)
            for case, message in expected.items():
                with self.subTest(server=server_class.name, case=case):
                    code, _, err = self.sftp(server, case, b"rename Hello.TXT hello.txt\n")
                    self.assertEqual(code, 255, err)
                    self.assertIn(message, err)
                    self.assertEqual(snapshot(self.tree), before)
            server.stop()

    def test_link_renames_on_each_server(self):
        """sshd renames the link; proftpd mod_sftp renames the link's target instead, the
        fault namefold must notice and undo."""
        after_link_rename = {
            "sshd": {b"data": ("link", b"Img/"), b"page.lnk": ("link", b"Hello.TXT"),
                     b"Img": ("dir",), b"Hello.TXT": ("file", b"hello\n")},
            "proftpd-sftp": {b"Data": ("link", b"Img/"), b"Page.LNK": ("link", b"Hello.TXT"),
                             b"data": ("dir",), b"page.lnk": ("file", b"hello\n")},
        }
        batch = b"rename Data data\nrename Page.LNK page.lnk\n"
        for server_class in sftp_server.SERVERS.values():
            with self.subTest(server_class.name):
                shutil.rmtree(self.tree)
                make_tree(self.tree)
                server = self.start(server_class)
                code, _, err = self.sftp(server, "good", batch)
                self.assertEqual(code, 0, err)
                top = {name: kind for name, kind in snapshot(self.tree).items()
                       if b"/" not in name and name != GBK_PAGE}
                self.assertEqual(top, after_link_rename[server_class.name])
                server.stop()


class RawSession:
    """The scripted server driven packet by packet, for requests sftp would not send
    (a plain RENAME where posix-rename is offered)."""

    def __init__(self, mode, root):
        self.process = subprocess.Popen([sys.executable, SCRIPTED, mode, root],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.send(1, struct.pack(">I", 3))
        self.version = self.receive()

    def send(self, kind, payload):
        self.process.stdin.write(struct.pack(">IB", len(payload) + 1, kind) + payload)
        self.process.stdin.flush()

    def receive(self):
        length = struct.unpack(">I", self.process.stdout.read(4))[0]
        packet = self.process.stdout.read(length)
        return packet[0], packet[1:]

    def rename(self, old, new, request_id=7):
        """RENAME old new: the STATUS code."""
        self.send(18, struct.pack(">I", request_id) + struct.pack(">I", len(old)) + old +
                  struct.pack(">I", len(new)) + new)
        kind, payload = self.receive()
        assert kind == 101 and struct.unpack(">I", payload[:4])[0] == request_id, (kind, payload)
        return struct.unpack(">I", payload[4:8])[0]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class ScriptedServer(Workspace):
    def scripted(self, mode, log=None):
        options = f"--log={log} " if log else ""
        return ["-D", f"{sys.executable} {SCRIPTED} {options}{mode} {self.tree}"]

    def test_sftp_lists_renames_and_reads_byte_names(self):
        log = os.path.join(self.work, "requests.log")
        batch = (b"ls -1\nrename " + GBK_PAGE + b" page.htm\nrename Page.LNK page.lnk\n"
                 b"cd Img\nget Logo.GIF " + os.fsencode(self.work) + b"/got\n")
        code, out, err = run_sftp(self.scripted("normal", log), batch)
        self.assertEqual(code, 0, err)
        self.assertIn(GBK_PAGE + b"\n", out)
        tree = snapshot(self.tree)
        self.assertEqual(tree[b"page.htm"], ("file", b"<p>gbk</p>\n"))
        self.assertEqual(tree[b"page.lnk"], ("link", b"Hello.TXT"))
        self.assertNotIn(GBK_PAGE, tree)
        with open(os.path.join(self.work, "got"), "rb") as f:
            self.assertEqual(f.read(), b"GIF89a")
        with open(log, "rb") as f:
            requests = f.read().splitlines()
        self.assertIn(b"POSIX-RENAME /" + GBK_PAGE + b" /page.htm", requests)
        self.assertEqual(requests[0], b"INIT")

    def test_plain_rename_onto_an_existing_name_by_mode(self):
        cases = [  # mode, (old, new), status, what the tree holds afterwards
            ("normal", (b"/Hello.TXT", b"/Img/Logo.GIF"), 4,
             {b"Hello.TXT": ("file", b"hello\n"), b"Img/Logo.GIF": ("file", b"GIF89a")}),
            ("replace-on-rename", (b"/Hello.TXT", b"/Img/Logo.GIF"), 0,
             {b"Img/Logo.GIF": ("file", b"hello\n")}),
            ("normal", (b"/Data", b"/data"), 0, {b"data": ("link", b"Img/"), b"Img": ("dir",)}),
            ("link-target", (b"/Data", b"/data"), 0,
             {b"Data": ("link", b"Img/"), b"data/Logo.GIF": ("file", b"GIF89a")}),
        ]
        for mode, (old, new), status, expected in cases:
            with self.subTest(mode=mode, rename=(old, new)):
                shutil.rmtree(self.tree)
                make_tree(self.tree)
                session = RawSession(mode, self.tree)
                self.addCleanup(session.close)
                self.assertEqual(session.version[0], 2)
                self.assertEqual(session.rename(old, new), status)
                tree = snapshot(self.tree)
                self.assertEqual({k: tree.get(k) for k in expected}, expected)
                if old.lstrip(b"/") not in expected:
                    self.assertNotIn(old.lstrip(b"/"), tree)

    def test_faults_as_openssh_sftp_meets_them(self):
        cases = {"oversized": b"Received message too long 4294967280",
                 "unmatched-id": b"ID mismatch (3735928559 != ",
                 "many-names": b"nonsensical number of entries",
                 "die": b"Connection closed"}
        before = snapshot(self.tree)
        for mode, message in cases.items():
            with self.subTest(mode):
                code, _, err = run_sftp(self.scripted(mode), b"ls -1\nrename Hello.TXT x\n")
                # A server that dies may leave sftp writing its next request into the
                # closed pipe before it reads the end: SIGPIPE, a race sftp can lose.
                if not (mode == "die" and code == -signal.SIGPIPE):
                    self.assertEqual(code, 255, err)
                    self.assertIn(message, err)
                self.assertEqual(snapshot(self.tree), before)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, Workspace, needs_namefold=False))
