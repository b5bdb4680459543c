#!/usr/bin/python3
"""Throwaway FTP servers on 127.0.0.1 (or another loopback address, as ::1) port 21 for the
tests, the demo and the benchmark: vsftpd, proftpd, pure-ftpd and pyftpdlib. Each offers
passive mode on ports 40000-40100, and explicit TLS when asked.

vsftpd and pyftpdlib are installed packages; proftpd and pure-ftpd conflict with vsftpd as
packages, so scripts/install-deps.sh unpacks them into SERVER_CACHE and they run from there.

Run inside a private network and mount namespace (see in_private_namespace): port 21 is then
ours, and the private /etc/passwd and /etc/pam.d that vsftpd and pure-ftpd need are
bind-mounted there only, never on the host. Each server runs as the unprivileged user `site` over a tree that
this module hands to that user; the login is checked by the server against a password that
the caller chooses per run.

Command line (inside a namespace):
    ftp_server.py start --server vsftpd --tree DIR --work DIR --user NAME   (password on stdin)
                   [--tls DIR]   explicit TLS only, with certificates made in DIR (its ca.pem)
    ftp_server.py site DEST        copy the sample site to DEST, with its run-time extras
"""
import argparse
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE_SITE = os.path.join(REPO, "testdata", "sample-site")
PYTHON = "/usr/bin/python3"
SITE_UID = 4021
SITE_GID = 4021
PAM_SERVICE = "sitecase-ftp"
PASSIVE_PORTS = range(40000, 40101)
SERVER_CACHE = os.environ.get("SITECASE_FTP_SERVERS", "/var/cache/sitecase/ftp-servers")
NAMESPACE_FLAGS = ["--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc"]


def new_password():
    return secrets.token_urlsafe(12)


def namespace_command(argv):
    """The command that runs argv in a fresh private network, mount and pid namespace."""
    return ["unshare", *NAMESPACE_FLAGS, *argv]


def can_make_namespace():
    """Returns why a private namespace cannot be made here, or None when it can."""
    if os.geteuid() != 0:
        return "needs root (private network namespace, bind mounts, port 21)"
    if shutil.which("unshare") is None or shutil.which("ip") is None:
        return "unshare or ip is missing"
    probe = subprocess.run(namespace_command(["true"]), capture_output=True)
    if probe.returncode != 0:
        return "unshare is not possible here: " + probe.stderr.decode(errors="replace").strip()
    return None


def bring_loopback_up():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def ensure_ipv6_loopback():
    """Makes sure the namespace's lo has ::1 (IPv6 may be switched off for it)."""
    if b"::1/128" in subprocess.run(["ip", "-6", "addr", "show", "dev", "lo"],
                                    capture_output=True).stdout:
        return
    subprocess.run(["sysctl", "-q", "net.ipv6.conf.lo.disable_ipv6=0"], check=False)
    subprocess.run(["ip", "-6", "addr", "add", "::1/128", "dev", "lo"], check=False)


def copy_sample_site(dest):
    """Copies the sample site to dest (bytes names, symlinks kept) and adds the empty directory."""
    shutil.copytree(os.fsencode(SAMPLE_SITE), os.fsencode(dest), symlinks=True)
    os.mkdir(os.path.join(os.fsencode(dest), b"Empty"))


def hand_to_site_user(tree):
    """Makes the tree the server user's, as a site owner's files would be."""
    for root, dirs, files in os.walk(os.fsencode(tree)):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), SITE_UID, SITE_GID)
    os.lchown(os.fsencode(tree), SITE_UID, SITE_GID)


def wait_for_greeting(address="127.0.0.1", timeout=10.0):
    """Waits until address port 21 answers with a 220 greeting."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with socket.create_connection((address, 21), timeout=2) as conn:
                if conn.recv(4096).startswith(b"220"):
                    return
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise RuntimeError(f"FTP server did not greet on {address} port 21")
        time.sleep(0.05)


class Certificates:
    """A throwaway CA and server certificates it signed, made with openssl in a directory:
    ca.pem (the CA to trust), and per server certificate NAME.pem with its key NAME.key."""

    def __init__(self, directory, name="sitecase throwaway test CA"):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.ca = self.path("ca.pem")
        self.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes",
                     "-keyout", self.path("ca.key"), "-out", self.ca, "-days", "2",
                     "-subj", "/CN=" + name)

    def path(self, name):
        return os.path.join(self.directory, name)

    def server(self, name="server", days=2, names="IP:127.0.0.1,DNS:localhost"):
        """A server certificate valid for `days` (negative: expired) and the given names."""
        key, csr, cert = (self.path(name + ext) for ext in (".key", ".csr", ".pem"))
        extensions = self.path(name + ".ext")
        with open(extensions, "w") as f:
            f.write(f"subjectAltName={names}\n")
        self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                     "-subj", "/CN=" + name)
        self.openssl("x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", self.path("ca.key"),
                     "-set_serial", str(secrets.randbits(63)), "-days", str(days),
                     "-extfile", extensions, "-out", cert)
        return cert, key

    @staticmethod
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)


def bind_mount(source, target):
    subprocess.run(["mount", "--bind", source, target], check=True)


class FtpServer:
    """One server process over `tree`, logging in `user` with `password`; files under `work`;
    listening on `address`."""
    password_on_stdin = False

    def __init__(self, tree, work, user, password, address="127.0.0.1", tls=None,
                 refuse_prot=False, max_per_ip=None, settings=()):
        """tls: (certificate file, key file) for a server that allows nothing but explicit
        TLS; refuse_prot: a server that answers PROT P with 536 (pyftpdlib only);
        max_per_ip: the most connections from one address (vsftpd only; else no limit);
        settings: more of the server's own settings, added after the fixture's: vsftpd
        `key=value` lines, proftpd configuration lines (`ListOptions "" maxfiles 10`),
        pure-ftpd command-line arguments (`-L`, `20000:8`); pyftpdlib takes none."""
        self.tree, self.work, self.user, self.password = tree, work, user, password
        self.address = address
        self.tls, self.refuse_prot = tls, refuse_prot
        self.max_per_ip = max_per_ip
        self.settings = list(settings)
        self.process = None

    @classmethod
    def missing(cls):
        """Why this server cannot be started here, or None when it can."""
        if os.path.isabs(cls.program) and not os.access(cls.program, os.X_OK) or \
                shutil.which(cls.program) is None:
            return f"{cls.program} is missing (scripts/install-deps.sh installs it)"
        return None

    def start(self):
        if self.missing():
            raise RuntimeError(self.missing())
        os.makedirs(self.work, exist_ok=True)
        os.chmod(self.work, 0o755)
        hand_to_site_user(self.tree)
        with self.log() as log:
            self.process = subprocess.Popen(self.command(), stdin=subprocess.PIPE,
                                            stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        if self.password_on_stdin:
            self.process.stdin.write(self.password.encode() + b"\n")
        self.process.stdin.close()
        try:
            wait_for_greeting(self.address)
        except RuntimeError:
            self.stop()
            raise RuntimeError(f"{self.name} did not start; its log:\n{self.log_text()}")
        return self

    def stop(self):
        """Ends the server and the session processes it forked (its own process group)."""
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=10)

    def log(self):
        return open(os.path.join(self.work, self.name + ".log"), "ab")

    def log_text(self):
        with open(os.path.join(self.work, self.name + ".log"), "rb") as f:
            return f.read().decode(errors="replace")

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Vsftpd(FtpServer):
    """vsftpd in guest mode: the login is checked by PAM (pam_pwdfile) and mapped to `site`."""
    name = "vsftpd"
    program = "vsftpd"
    protocol_log = False

    def command(self):
        pwdfile = write_password_file(self.work, self.user, self.password)
        use_private_login_files(self.work, "site", self.tree, pwdfile)
        conf = os.path.join(self.work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write(self.config())
        os.chmod(conf, 0o600)
        return ["vsftpd", conf]

    def config(self):
        empty = os.path.join(self.work, "empty")
        os.makedirs(empty, exist_ok=True)
        settings = {
            "listen": "YES", "listen_ipv6": "NO", "listen_address": self.address,
            "listen_port": "21", "background": "NO",
            "anonymous_enable": "NO", "local_enable": "YES", "write_enable": "YES",
            "guest_enable": "YES", "guest_username": "site", "virtual_use_local_privs": "YES",
            "local_root": self.tree, "chroot_local_user": "YES", "allow_writeable_chroot": "YES",
            "seccomp_sandbox": "NO", "pam_service_name": PAM_SERVICE,
            "secure_chroot_dir": empty, "port_enable": "YES", "connect_from_port_20": "NO",
            "pasv_enable": "YES", "pasv_min_port": str(PASSIVE_PORTS.start),
            "pasv_max_port": str(PASSIVE_PORTS.stop - 1),
            "dirmessage_enable": "NO", "local_umask": "022",
            "xferlog_enable": "YES" if self.protocol_log else "NO",
            "log_ftp_protocol": "YES" if self.protocol_log else "NO",
            "vsftpd_log_file": os.path.join(self.work, "vsftpd-protocol.log"),
            "syslog_enable": "NO",
        }
        if self.max_per_ip:
            settings["max_per_ip"] = str(self.max_per_ip)
        if ":" in self.address:
            settings.update({"listen": "NO", "listen_ipv6": "YES", "listen_address6": self.address})
            del settings["listen_address"]
        if self.tls:
            settings.update({
                "ssl_enable": "YES",
                "rsa_cert_file": self.tls[0], "rsa_private_key_file": self.tls[1],
                "force_local_logins_ssl": "YES", "force_local_data_ssl": "YES",
                "require_ssl_reuse": "YES", "pasv_address": "127.0.0.1",
            })
        return "".join(f"{key}={value}\n" for key, value in settings.items()) + \
            "".join(line + "\n" for line in self.settings)

    def stop(self):
        super().stop()
        drop_private_login_files()


def write_password_file(work, user, password, fields=""):
    """A file of `user:hash` lines (plus `fields`) only its owner may read; returns its path."""
    path = os.path.join(work, "ftp-users")
    with open(path, "w", opener=lambda p, fl: os.open(p, fl, 0o600)) as f:
        f.write(f"{user}:{password_hash(password)}{fields}\n")
    return path


def use_private_login_files(work, system_user, home, pwdfile, pam_service=PAM_SERVICE):
    """Bind-mounts, in this mount namespace only, an /etc/passwd that also has system_user
    (the site's uid, home `home`) and an /etc/pam.d whose pam_service checks pwdfile."""
    passwd = os.path.join(work, "passwd")
    shutil.copyfile("/etc/passwd", passwd)
    with open(passwd, "a") as f:
        f.write(f"{system_user}:x:{SITE_UID}:{SITE_GID}:site:{home}:/bin/sh\n")
    pam_dir = os.path.join(work, "pam.d")
    shutil.copytree("/etc/pam.d", pam_dir, symlinks=True, dirs_exist_ok=True)
    with open(os.path.join(pam_dir, pam_service), "w") as f:
        f.write(f"auth required pam_pwdfile.so pwdfile={pwdfile}\n"
                "account required pam_permit.so\n"
                "session required pam_permit.so\n")
    bind_mount(passwd, "/etc/passwd")
    bind_mount(pam_dir, "/etc/pam.d")


def drop_private_login_files():
    for target in ("/etc/pam.d", "/etc/passwd"):
        subprocess.run(["umount", target], check=False)


class Proftpd(FtpServer):
    """proftpd 1.3.8 unpacked into SERVER_CACHE, checking the login against its own user file
    (mod_auth_file) that maps it to the site's uid; TLS through mod_tls from
    proftpd-mod-crypto."""
    name = "proftpd"
    program = os.path.join(SERVER_CACHE, "proftpd-core", "usr", "sbin", "proftpd")
    tls_modules = os.path.join(SERVER_CACHE, "proftpd-mod-crypto", "usr", "lib", "proftpd")

    def command(self):
        conf = os.path.join(self.work, "proftpd.conf")
        with open(conf, "w", opener=lambda p, fl: os.open(p, fl, 0o600)) as f:
            f.write(self.config())
        return [self.program, "--nodaemon", "--config", conf]

    def config(self):
        work = self.work
        users = write_password_file(work, self.user, self.password,
                                    f":{SITE_UID}:{SITE_GID}::{self.tree}:/bin/sh")
        groups = os.path.join(work, "ftp-groups")
        with open(groups, "w", opener=lambda p, fl: os.open(p, fl, 0o600)) as f:
            f.write(f"site:x:{SITE_GID}:\n")
        lines = [
            "ServerType standalone", "Port 21",
            f"DefaultAddress {self.address}", "SocketBindTight on",
            f"UseIPv6 {'on' if ':' in self.address else 'off'}",
            f"PidFile {work}/proftpd.pid", f"ScoreboardFile {work}/proftpd.scoreboard",
            f"SystemLog {work}/proftpd-system.log", "TransferLog none", "WtmpLog off",
            "DelayEngine off", "UseReverseDNS off",
            "AuthOrder mod_auth_file.c", f"AuthUserFile {users}", f"AuthGroupFile {groups}",
            "RequireValidShell off", "DefaultRoot ~", "AllowOverwrite on", "ShowSymlinks on",
            "Umask 022", "MaxInstances 64",
            f"PassivePorts {PASSIVE_PORTS.start} {PASSIVE_PORTS.stop - 1}",
        ]
        if self.tls:
            lines += [
                f"ModulePath {self.tls_modules}", "LoadModule mod_tls.c",
                "TLSEngine on", "TLSRequired on", "TLSProtocol TLSv1.2 TLSv1.3",
                f"TLSRSACertificateFile {self.tls[0]}", f"TLSRSACertificateKeyFile {self.tls[1]}",
                "TLSVerifyClient off", f"TLSLog {work}/proftpd-tls.log",
            ]
        return "".join(line + "\n" for line in lines + self.settings)


class PureFtpd(FtpServer):
    """pure-ftpd 1.0.50 unpacked into SERVER_CACHE; the login is checked by PAM (pam_pwdfile)
    and is a system user of the site's uid in the private /etc/passwd, chrooted to the tree."""
    name = "pure-ftpd"
    program = os.path.join(SERVER_CACHE, "pure-ftpd", "usr", "sbin", "pure-ftpd")

    def command(self):
        pwdfile = write_password_file(self.work, self.user, self.password)
        use_private_login_files(self.work, self.user, self.tree, pwdfile, "pure-ftpd")
        arguments = [self.program, "--bind", f"{self.address},21", "--login", "pam",
                     "--chrooteveryone", "--noanonymous", "--dontresolve",
                     "--ipv6only" if ":" in self.address else "--ipv4only",
                     "--passiveportrange", f"{PASSIVE_PORTS.start}:{PASSIVE_PORTS.stop - 1}",
                     "--umask", "133:022", "--syslogfacility", "none"]
        if self.tls:
            pem = os.path.join(self.work, "pure-ftpd.pem")
            with open(pem, "wb", opener=lambda p, fl: os.open(p, fl, 0o600)) as f:
                for part in (self.tls[1], self.tls[0]):
                    with open(part, "rb") as source:
                        f.write(source.read())
            arguments += ["--tls", "3", "--certfile", pem]
        return arguments + self.settings

    def stop(self):
        super().stop()
        drop_private_login_files()


def password_hash(password):
    result = subprocess.run(["mkpasswd", "--method=sha-512", "--stdin"],
                            input=password.encode(), capture_output=True, check=True)
    return result.stdout.decode().strip()


class Pyftpdlib(FtpServer):
    """pyftpdlib, byte-transparent for names (surrogateescape), running as `site` after binding."""
    name = "pyftpdlib"
    program = PYTHON
    password_on_stdin = True

    def command(self):
        tls = ["--tls", *self.tls] if self.tls else []
        refuse = ["--refuse-prot"] if self.refuse_prot else []
        return [PYTHON, os.path.abspath(__file__), "serve-pyftpdlib",
                "--tree", self.tree, "--user", self.user, "--address", self.address, *tls, *refuse]


SERVERS = {"vsftpd": Vsftpd, "proftpd": Proftpd, "pure-ftpd": PureFtpd, "pyftpdlib": Pyftpdlib}


def pyftpdlib_tls_handler(certificate, key, refuse_prot):
    """pyftpdlib's TLS handler, allowing nothing in clear; its TLS context is made now,
    while the key is still readable."""
    from pyftpdlib.handlers import TLS_FTPHandler

    class Handler(TLS_FTPHandler):
        certfile, keyfile = certificate, key
        tls_control_required = tls_data_required = True

        def ftp_PROT(self, line):
            if refuse_prot:
                self.respond("536 PROT P is not allowed here.")
            else:
                super().ftp_PROT(line)

    Handler.ssl_context = Handler.get_ssl_context()
    return Handler


def serve_pyftpdlib(tree, user, address="127.0.0.1", tls=None, refuse_prot=False):
    """Runs pyftpdlib in this process until it is terminated; the password comes on stdin."""
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    password = sys.stdin.readline().rstrip("\n")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, tree, perm="elradfmwMT")
    handler = pyftpdlib_tls_handler(*tls, refuse_prot) if tls else FTPHandler
    handler.authorizer = authorizer
    handler.unicode_errors = "surrogateescape"
    handler.passive_ports = list(PASSIVE_PORTS)
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer((address, 21), handler)
    os.setgroups([])
    os.setgid(SITE_GID)
    os.setuid(SITE_UID)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    start = sub.add_parser("start", help="start a server in the background, password on stdin")
    start.add_argument("--server", choices=SERVERS, default="vsftpd")
    for name in ("--tree", "--work", "--user"):
        start.add_argument(name, required=True)
    start.add_argument("--tls", metavar="DIR")
    serve = sub.add_parser("serve-pyftpdlib")
    serve.add_argument("--tree", required=True)
    serve.add_argument("--user", required=True)
    serve.add_argument("--address", default="127.0.0.1")
    serve.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    serve.add_argument("--refuse-prot", action="store_true")
    site = sub.add_parser("site", help="copy the sample site")
    site.add_argument("dest")
    args = parser.parse_args()
    if args.action == "start":
        password = sys.stdin.readline().rstrip("\n")
        tls = Certificates(args.tls).server() if args.tls else None
        SERVERS[args.server](args.tree, args.work, args.user, password, tls=tls).start()
    elif args.action == "serve-pyftpdlib":
        serve_pyftpdlib(args.tree, args.user, args.address, args.tls, args.refuse_prot)
    else:
        copy_sample_site(args.dest)


if __name__ == "__main__":
    main()
