#!/usr/bin/python3
"""namefold --tls against a real FTP server that allows nothing but explicit TLS, end to end.

The server (vsftpd, proftpd, pure-ftpd or pyftpdlib) gets a certificate made at test time by a throwaway CA that
namefold is given with --ca-file. namefold's control connection goes through a relay that keeps
every byte namefold sent, so the tests see what went over the wire in clear: nothing but
`AUTH TLS`. The sample site is folded byte for byte as in plain mode, over active and passive
data connections; a certificate that cannot be trusted, a server without TLS and a server that
refuses PROT P each end the run with the failure report and exit code 1.

    namefold_tls_e2e.py --server vsftpd --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import unittest

import e2e_main
import ftp_server
import namefold_e2e as plain
from namefold_pty import run_namefold

AUTH = b"AUTH TLS\r\n"


class ControlRelay:
    """Forwards a port of its own to the server on port 21, keeping what the client sent."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sent = bytearray()
        self.pumps = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", 21))
            for pump in ((client, server, self.sent), (server, client, None)):
                thread = threading.Thread(target=self.pump, args=pump, daemon=True)
                thread.start()
                self.pumps.append(thread)

    @staticmethod
    def pump(source, target, record):
        try:
            while data := source.recv(65536):
                if record is not None:
                    record.extend(data)
                target.sendall(data)
        except OSError:
            pass
        for sock in (source, target):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def client_bytes(self):
        """What the client sent, once both directions of its connections have ended."""
        for thread in list(self.pumps):
            thread.join(timeout=10)
        return bytes(self.sent)

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        self.listener.close()


class NamefoldOverTls(unittest.TestCase):
    binary = None
    args = None

    @classmethod
    def setUpClass(cls):
        cls.cert_dir = tempfile.mkdtemp(prefix="namefold-tls-certs-")
        certs = ftp_server.Certificates(cls.cert_dir)
        cls.ca = certs.ca
        cls.valid = certs.server("server")
        cls.expired = certs.server("expired", days=-1)
        cls.other_name = certs.server("other-name", names="DNS:other.example")
        cls.other_ca = ftp_server.Certificates(os.path.join(cls.cert_dir, "other"),
                                               "another throwaway test CA").ca

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.cert_dir, ignore_errors=True)

    def start(self, tls, refuse_prot=False):
        work = tempfile.mkdtemp(prefix=f"namefold-tls-e2e-{self.args.server}-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.tree = os.path.join(work, "site")
        ftp_server.copy_sample_site(self.tree)
        self.before = plain.snapshot(self.tree)
        self.password = ftp_server.new_password()
        server = ftp_server.SERVERS[self.args.server](self.tree, work, plain.USER, self.password,
                                                      tls=tls, refuse_prot=refuse_prot)
        server.start()
        self.addCleanup(server.stop)
        self.relay = ControlRelay()
        self.addCleanup(self.relay.close)

    def run_tls(self, *args, ca=None, press_enter=True):
        password = self.password.encode()
        options = ["--tls", "--ca-file", ca or self.ca, "-p", str(self.relay.port), *args]
        code, out, err, terminal = run_namefold(self.binary, b"127.0.0.1", plain.USER.encode(),
                                                password, press_enter=press_enter,
                                                timeout=plain.RUN_BUDGET, args=options)
        self.assertNotIn(password, terminal + out + err)
        return code, out, err

    def assert_nothing_in_clear_but_auth(self):
        sent = self.relay.client_bytes()
        self.assertTrue(sent.startswith(AUTH), sent[:40])
        self.assertNotIn(b"USER", sent)
        self.assertNotIn(b"PASS", sent)
        self.assertNotIn(self.password.encode(), sent)

    def assert_folds_the_site(self, *args):
        self.start(self.valid)
        code, out, err = self.run_tls(*args)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out, plain.console(plain.FIRST_RUN_LINES))
        self.assertEqual(plain.snapshot(self.tree),
                         plain.after_renames(self.before, plain.renamed_on(self.args.server)))
        self.assert_nothing_in_clear_but_auth()

    def test_active_data_connections_fold_the_site_byte_for_byte(self):
        self.assert_folds_the_site()

    def test_passive_data_connections_fold_the_site_byte_for_byte(self):
        self.assert_folds_the_site("--passive")

    def test_an_untrusted_server_or_one_refusing_tls_ends_the_run(self):
        cases = [
            ("a certificate from another CA", dict(tls=self.valid), self.other_ca,
             re.escape(b"TLS handshake failed: certificate signer not trusted")),
            ("an expired certificate", dict(tls=self.expired), None,
             re.escape(b"TLS handshake failed: certificate expired")),
            ("a certificate for another name", dict(tls=self.other_name), None,
             re.escape(b"TLS handshake failed: certificate is not for 127.0.0.1")),
            ("a server without TLS", dict(tls=None), None,
             rb"The server refused TLS: AUTH TLS got 5\d\d\.\r\n[^\r\n]+\r\n"),
        ]
        if self.args.server == "pyftpdlib":
            cases.append(("a server refusing PROT P", dict(tls=self.valid, refuse_prot=True), None,
                          re.escape(b"The server refused to protect data connections: "
                                    b"PROT P got 536.\r\nPROT P is not allowed here.\r\n")))
        for what, server, ca, pattern in cases:
            with self.subTest(what):
                self.start(**server)
                code, out, err = self.run_tls(ca=ca, press_enter=False)
                self.assertEqual((code, out), (1, b""), err)
                self.assertRegex(err, rb"\AException EIdTLSError in module namefold at [0-9A-F]{8}"
                                      rb"\.\r\n" + pattern + rb"\.\r\n\r\n\Z")
                self.assert_nothing_in_clear_but_auth()
                self.assertEqual(plain.snapshot(self.tree), self.before)
                self.doCleanups()


def add_arguments(parser):
    parser.add_argument("--server", choices=ftp_server.SERVERS, required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldOverTls, add_arguments))
