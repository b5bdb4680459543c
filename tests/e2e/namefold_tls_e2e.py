#!/usr/bin/python3
"""namefold --tls against a real FTP server that allows nothing but explicit TLS, end to end.

The server (vsftpd, proftpd, pure-ftpd or pyftpdlib) gets a certificate made at test time by a throwaway CA that
namefold is given with --ca-file. namefold's control connection goes through a relay that keeps
every byte namefold sent, so the tests see what went over the wire in clear: nothing but
`AUTH TLS`. The sample site is folded byte for byte as in plain mode, over active and passive
data connections; a certificate that cannot be trusted, a server without TLS and a server that
refuses PROT P each end the run with the failure report and exit code 1. Every server ends
each listing with the TLS close alert, in TLS 1.2 and 1.3; a listing whose alert a relay
drops, ending the connection there, leaves every name of that folder as it was.

    namefold_tls_e2e.py --server vsftpd --namefold build/namefold/namefold
Exits 77 (skipped) when it cannot run here: not root, no namespaces, or no namefold target.
"""
import ftplib
import os
import re
import selectors
import shutil
import socket
import ssl
import struct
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


RELAY_HOST = "127.0.0.2"
ALERT = 21
APPLICATION_DATA = 23
TLS13_ALERT_LENGTH = 2 + 1 + 16  # an encrypted alert: level, description, type byte, tag


def is_close_alert(record_type, length):
    """Whether a TLS record from the server is its alert: in the clear in TLS 1.2; in TLS
    1.3 an encrypted record of an alert's length (no data, ticket or handshake message of the
    data connection is that short)."""
    return record_type == ALERT or (record_type == APPLICATION_DATA
                                    and length == TLS13_ALERT_LENGTH)


class ListingCutter:
    """A relay on RELAY_HOST: port 21 goes to the server's port 21 untouched, and each
    passive port to the same port of the server, so that a client there can use TLS and
    passive mode through it. On the first data connection it drops the server's close
    alert and ends that connection towards the client, as anyone on the path can."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        for port in [21, *ftp_server.PASSIVE_PORTS]:
            listener = socket.create_server((RELAY_HOST, port))
            listener.setblocking(False)
            self.selector.register(listener, selectors.EVENT_READ, port)
        self.data_connections = 0
        self.cuts = 0
        self.running = True
        self.threads = [threading.Thread(target=self.serve, daemon=True)]
        self.threads[0].start()

    def serve(self):
        while self.running:
            for key, _ in self.selector.select(timeout=0.2):
                client, _ = key.fileobj.accept()
                client.setblocking(True)
                server = socket.create_connection(("127.0.0.1", key.data))
                cut = False
                if key.data != 21:
                    self.data_connections += 1
                    cut = self.data_connections == 1
                for source, target, records in ((client, server, False), (server, client, cut)):
                    thread = threading.Thread(target=self.pump, daemon=True,
                                              args=(source, target, records))
                    thread.start()
                    self.threads.append(thread)

    def pump(self, source, target, cut_at_alert):
        pending = b""
        try:
            while data := source.recv(65536):
                if not cut_at_alert:
                    target.sendall(data)
                    continue
                pending += data
                while len(pending) >= 5:
                    record_type, _, length = struct.unpack("!BHH", pending[:5])
                    if len(pending) < 5 + length:
                        break
                    if is_close_alert(record_type, length):
                        self.cuts += 1
                        target.shutdown(socket.SHUT_WR)  # the end, without the alert
                        cut_at_alert = False
                        pending = b""
                        break
                    target.sendall(pending[:5 + length])
                    pending = pending[5 + length:]
        except OSError:
            pass
        for sock in (source, target):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.running = False
        self.threads[0].join(timeout=5)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


class ResumingFtpTls(ftplib.FTP_TLS):
    """Python's FTP_TLS whose data connections resume the control connection's session (as
    vsftpd and proftpd demand) and report an end without the close alert (SSLEOFError)."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                        session=self.sock.session, suppress_ragged_eofs=False)
        return conn, size


class NamefoldOverTls(unittest.TestCase):
    binary = None
    args = None

    @classmethod
    def setUpClass(cls):
        cls.cert_dir = tempfile.mkdtemp(prefix="namefold-tls-certs-")
        certs = ftp_server.Certificates(cls.cert_dir)
        cls.ca = certs.ca
        cls.valid = certs.server("server", names=f"IP:127.0.0.1,IP:{RELAY_HOST},DNS:localhost")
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

    def run_tls(self, *args, ca=None, press_enter=True, tls_option="--tls"):
        password = self.password.encode()
        options = [tls_option, "--ca-file", ca or self.ca, "-p", str(self.relay.port), *args]
        options = [option for option in options if option]
        code, out, err, terminal = run_namefold(self.binary, b"127.0.0.1", plain.USER.encode(),
                                                password, press_enter=press_enter,
                                                timeout=plain.RUN_BUDGET, args=options)
        self.assertNotIn(password, terminal + out + err)
        return code, out, err

    def assert_nothing_in_clear_but_auth(self, before=b""):
        sent = self.relay.client_bytes()
        self.assertTrue(sent.startswith(before + AUTH), sent[:40])
        self.assertNotIn(b"USER", sent)
        self.assertNotIn(b"PASS", sent)
        self.assertNotIn(self.password.encode(), sent)

    def assert_folds_the_site(self, *args):
        self.start(self.valid)
        code, out, err = self.run_tls(*args)
        self.assertEqual((code, plain.split_summary(self, err)[0]), (0, b""))
        self.assertEqual(out, plain.command_line_console(
            plain.command_line_lines(plain.FIRST_RUN_LINES)))
        self.assertEqual(plain.snapshot(self.tree),
                         plain.after_renames(self.before, plain.renamed_on(self.args.server)))
        self.assert_nothing_in_clear_but_auth()

    def test_active_data_connections_fold_the_site_byte_for_byte(self):
        self.assert_folds_the_site("--active")

    def test_passive_data_connections_by_default_fold_the_site_byte_for_byte(self):
        self.assert_folds_the_site()

    def test_without_tls_options_tls_is_used_when_offered_and_its_certificate_checked(self):
        self.start(self.valid)
        code, out, err = self.run_tls(tls_option=None)
        self.assertEqual((code, plain.split_summary(self, err)[0]), (0, b""))
        self.assertEqual(out, plain.command_line_console(
            plain.command_line_lines(plain.FIRST_RUN_LINES)))
        self.assert_nothing_in_clear_but_auth(before=b"FEAT\r\n")

        self.start(self.valid)
        code, out, err = self.run_tls(tls_option=None, ca=self.other_ca, press_enter=False)
        self.assertEqual((code, out), (1, b""), err)
        self.assertRegex(err, re.escape(
            b"namefold: certificate for 127.0.0.1 not trusted (signed by \"sitecase throwaway "
            b"test CA\"); give its CA with --ca-file\n") +
            rb"Exception EIdTLSError in module namefold at [0-9A-F]{8}\.\r\n"
            rb"TLS handshake failed: certificate signer not trusted\.\r\n\r\n\Z")
        self.assert_nothing_in_clear_but_auth(before=b"FEAT\r\n")

    def test_every_listing_ends_with_the_close_alert_in_tls_1_2_and_1_3(self):
        self.start(self.valid)
        for version in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
            with self.subTest(version=version.name):
                context = ssl.create_default_context(cafile=self.ca)
                context.minimum_version = context.maximum_version = version
                ftp = ResumingFtpTls(context=context, timeout=10)
                ftp.connect("127.0.0.1", 21)
                ftp.login(plain.USER, self.password)
                ftp.prot_p()
                ftp.sendcmd("TYPE A")
                with ftp.transfercmd("LIST") as data:
                    self.assertEqual(data.version(), version.name.replace("v1_", "v1."))
                    text = b""
                    while chunk := data.recv(65536):  # SSLEOFError without the alert
                        text += chunk
                    data.unwrap()
                self.assertIn(b" A.htm\r\n", text)
                ftp.voidresp()
                ftp.quit()

    def test_a_protected_listing_cut_without_the_close_alert_renames_nothing_there(self):
        self.start(self.valid)
        cutter = ListingCutter()
        self.addCleanup(cutter.close)
        password = self.password.encode()
        code, out, err, terminal = run_namefold(
            self.binary, RELAY_HOST.encode(), plain.USER.encode(), password,
            timeout=plain.RUN_BUDGET, args=["--tls", "--passive", "--ca-file", self.ca])
        self.assertEqual(cutter.cuts, 1)
        self.assertEqual(code, 0, err)
        self.assertRegex(plain.split_summary(self, err)[0],
                         rb"\Anamefold: /+: listing not fully read \(line \d+\), "
                         rb"nothing renamed here\n\Z")
        self.assertNotIn(b"Changing file name:A", out)
        below_the_top = {path: new for path, new in plain.renamed_on(self.args.server).items()
                         if b"/" in path}
        self.assertEqual(plain.snapshot(self.tree), plain.after_renames(self.before, below_the_top))

    def test_an_untrusted_server_or_one_refusing_tls_ends_the_run(self):
        cases = [
            ("a certificate from another CA", dict(tls=self.valid), self.other_ca,
             b"namefold: certificate for 127.0.0.1 not trusted (signed by \"sitecase throwaway "
             b"test CA\"); give its CA with --ca-file\n",
             re.escape(b"TLS handshake failed: certificate signer not trusted")),
            ("an expired certificate", dict(tls=self.expired), None,
             b"namefold: certificate for 127.0.0.1 refused: certificate expired\n",
             re.escape(b"TLS handshake failed: certificate expired")),
            ("a certificate for another name", dict(tls=self.other_name), None,
             b"namefold: certificate for 127.0.0.1 is not for that name (it is for "
             b"other.example); connect by the name it carries\n",
             re.escape(b"TLS handshake failed: certificate is not for 127.0.0.1")),
            ("a server without TLS", dict(tls=None), None, b"",
             rb"The server refused TLS: AUTH TLS got 5\d\d\.\r\n[^\r\n]+\r\n"),
        ]
        if self.args.server == "pyftpdlib":
            cases.append(("a server refusing PROT P", dict(tls=self.valid, refuse_prot=True), None,
                          b"", re.escape(b"The server refused to protect data connections: "
                                         b"PROT P got 536.\r\nPROT P is not allowed here.\r\n")))
        for what, server, ca, first_line, pattern in cases:
            with self.subTest(what):
                self.start(**server)
                code, out, err = self.run_tls(ca=ca, press_enter=False)
                self.assertEqual((code, out), (1, b""), err)
                self.assertRegex(err, rb"\A" + re.escape(first_line) +
                                      rb"Exception EIdTLSError in module namefold at [0-9A-F]{8}"
                                      rb"\.\r\n" + pattern + rb"\.\r\n\r\n\Z")
                self.assert_nothing_in_clear_but_auth()
                self.assertEqual(plain.snapshot(self.tree), self.before)
                self.doCleanups()


def add_arguments(parser):
    parser.add_argument("--server", choices=ftp_server.SERVERS, required=True)


if __name__ == "__main__":
    sys.exit(e2e_main.main(__doc__, NamefoldOverTls, add_arguments))
