#!/usr/bin/python3
"""Throwaway SFTP servers on 127.0.0.1 for the tests and the benchmark: OpenSSH's sshd with
its internal-sftp, and proftpd's mod_sftp; with the keys, host keys and ssh client files to
reach them, all made at run time with ssh-keygen.

Both run from the packages that scripts/install-deps.sh unpacks into ftp_server.SERVER_CACHE
(openssh-server, proftpd-core, proftpd-mod-crypto): installing openssh-server would start an
sshd on the host and write host keys to /etc/ssh. Run inside a private network and mount
namespace (ftp_server.namespace_command): sshd's privilege separation needs the folder
/run/sshd and the user `sshd`, so a private /run (tmpfs) and /etc/passwd are mounted there.
Both hand the tree to the site's uid (ftp_server.SITE_UID), whose sessions see it; the
folders above the tree must be open to that uid (mode 755).

- sshd (port 22 unless told): the login `webmaster`, by key only, is a user of the site's uid
  whose home is the tree: "." and a URL's "~" are the tree. RENAME onto an existing name is
  refused (STATUS 4); posix-rename@openssh.com replaces.
- proftpd mod_sftp (port 2222 unless told): the login `webmaster`, by key only, is mapped
  to the site's uid with the tree as its home and root (DefaultRoot ~); `AllowOverwrite on`.
  RENAME onto an existing name is refused (STATUS 11); it renames a symbolic link's target
  instead of the link.

A Keys folder holds the client's ssh configurations, one a case, for `ssh -F CONFIG`
(or namefold's --ssh-command "ssh -F CONFIG"): each sets the port, the login, the identity,
the known_hosts file, StrictHostKeyChecking yes and BatchMode yes, and nothing from ~/.ssh.
  good          the client key the server accepts, the server's host key known
  unknown-host  an empty known_hosts: ssh ends with "Host key verification failed."
  changed-host  known_hosts holds another host key for the address: ssh ends at once
  refused-key   a client key the server does not accept: "Permission denied (publickey)."

    with Sshd(tree, work) as server:               # or ProftpdSftp
        subprocess.run(server.ssh_command("good") + ["-s", "127.0.0.1", "sftp"], ...)
        subprocess.run([namefold, "--ssh-command", server.ssh_command_line("unknown-host"),
                        f"sftp://127.0.0.1:{server.port}/~/"], ...)

Command line (inside a namespace):
    sftp_server.py start --server sshd|proftpd --tree DIR --work DIR [--port N]
prints one line a case, `CASE ssh -F CONFIG`, and leaves the server running.
"""
import argparse
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

import ftp_server

SERVER_CACHE = ftp_server.SERVER_CACHE
SSHD = os.path.join(SERVER_CACHE, "openssh-server", "usr", "sbin", "sshd")
CASES = ("good", "unknown-host", "changed-host", "refused-key")
LOOPBACK = "127.0.0.1"


def ssh_keygen(*args):
    subprocess.run(["ssh-keygen", "-q", *args], check=True, capture_output=True)


def new_key(path):
    """An ed25519 key pair without passphrase at path and path.pub."""
    for old in (path, path + ".pub"):
        if os.path.exists(old):
            os.remove(old)
    ssh_keygen("-t", "ed25519", "-N", "", "-C", os.path.basename(path), "-f", path)
    return path


def public_key(path):
    with open(path + ".pub") as f:
        return f.read().strip()


def known_hosts_names(port, hosts):
    """How known_hosts names these addresses at this port."""
    return ",".join(host if port == 22 else f"[{host}]:{port}" for host in hosts)


class Keys:
    """The host keys and client keys of one server, and the client's files for each case."""

    def __init__(self, directory):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.host_key = new_key(self.path("host_key"))
        self.other_host_key = new_key(self.path("other_host_key"))
        self.client_key = new_key(self.path("client_key"))
        self.other_client_key = new_key(self.path("other_client_key"))

    def path(self, name):
        return os.path.join(self.directory, name)

    def write_client_files(self, port, user, hosts):
        """Writes known_hosts files (naming the server by `hosts`) and one ssh configuration
        per case."""
        name = known_hosts_names(port, hosts)
        known = {"good": self.host_key, "unknown-host": None,
                 "changed-host": self.other_host_key, "refused-key": self.host_key}
        identity = {case: self.client_key for case in CASES}
        identity["refused-key"] = self.other_client_key
        for case in CASES:
            known_hosts = self.path(f"known_hosts-{case}")
            with open(known_hosts, "w") as f:
                if known[case]:
                    f.write(f"{name} {public_key(known[case])}\n")
            with open(self.config(case), "w") as f:
                f.write(client_config(port, user, identity[case], known_hosts))

    def config(self, case):
        if case not in CASES:
            raise ValueError(f"no such case: {case}")
        return self.path(f"ssh_config-{case}")


def client_config(port, user, identity, known_hosts):
    """An ssh configuration that reads nothing of the user's own and never asks."""
    settings = [
        ("Port", port), ("User", user), ("IdentityFile", identity), ("IdentitiesOnly", "yes"),
        ("IdentityAgent", "none"), ("UserKnownHostsFile", known_hosts),
        ("GlobalKnownHostsFile", "/dev/null"), ("StrictHostKeyChecking", "yes"),
        ("UpdateHostKeys", "no"), ("CheckHostIP", "no"), ("BatchMode", "yes"),
        ("PasswordAuthentication", "no"), ("KbdInteractiveAuthentication", "no"),
        ("ForwardAgent", "no"), ("ForwardX11", "no"), ("ClearAllForwardings", "yes"),
        ("ConnectTimeout", 10), ("ServerAliveInterval", 0),
    ]
    return "Host *\n" + "".join(f"    {key} {value}\n" for key, value in settings)


def wait_for_ssh_banner(port, timeout=10.0):
    """Waits until 127.0.0.1:port greets with an SSH identification line."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with socket.create_connection((LOOPBACK, port), timeout=2) as conn:
                if conn.recv(256).startswith(b"SSH-"):
                    return
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise RuntimeError(f"no SSH server greeted on {LOOPBACK} port {port}")
        time.sleep(0.05)


class SftpServer:
    """One server process over `tree` on 127.0.0.1:`port`; its files under `work`, its keys
    in work/keys. `user` is the login the client configurations name; `hosts` the addresses
    their known_hosts give the host key for (another one for a relay in between). The tree's
    folders above it must be open to the site's uid (proftpd's DefaultRoot ~ is taken as it)."""
    name = program = None
    default_port = None
    user = None

    def __init__(self, tree, work, port=None, hosts=(LOOPBACK,)):
        self.tree, self.work = os.path.abspath(tree), os.path.abspath(work)
        self.port = port or self.default_port
        self.hosts = hosts
        self.process = None
        self.keys = None

    @classmethod
    def missing(cls):
        """Why this server cannot be started here, or None when it can."""
        if not os.access(cls.program, os.X_OK):
            return f"{cls.program} is missing (scripts/install-deps.sh unpacks it)"
        for program in ("ssh", "ssh-keygen", "sftp"):
            if shutil.which(program) is None:
                return f"{program} is missing (openssh-client)"
        return None

    def ssh_command(self, case="good"):
        """The ssh command line (a list) that reaches this server in that case."""
        return ["ssh", "-F", self.keys.config(case)]

    def ssh_command_line(self, case="good"):
        """The same as one string, quoted as a shell would split it (for --ssh-command)."""
        return shlex.join(self.ssh_command(case))

    def start(self):
        if self.missing():
            raise RuntimeError(self.missing())
        os.makedirs(self.work, exist_ok=True)
        os.chmod(self.work, 0o755)
        self.keys = Keys(os.path.join(self.work, "keys"))
        self.keys.write_client_files(self.port, self.user, self.hosts)
        command = self.prepare()
        with open(self.log_path(), "ab") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_for_ssh_banner(self.port)
        except RuntimeError:
            self.stop()
            raise RuntimeError(f"{self.name} did not start; its log:\n{self.log_text()}")
        return self

    def stop(self):
        """Ends the server and the sessions it forked (its own process group)."""
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=10)

    def log_path(self):
        return os.path.join(self.work, self.name + ".log")

    def log_text(self):
        with open(self.log_path(), "rb") as f:
            return f.read().decode(errors="replace")

    def write_private(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", opener=lambda p, fl: os.open(p, fl, 0o600)) as f:
            f.write(text)
        return path

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def make_private_run():
    """An empty root-owned /run/sshd, as sshd's privilege separation needs, on a private /run
    of this mount namespace."""
    if not os.path.isdir("/run/sshd"):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "sitecase-run", "/run"],
                       check=True)
        os.mkdir("/run/sshd", 0o755)


def mount_private_passwd(work, entries):
    """Bind-mounts over /etc/passwd, in this mount namespace only, a copy whose lines for the
    users of `entries` (passwd lines) are these."""
    names = {line.split(":")[0] + ":" for line in entries}
    with open("/etc/passwd") as f:
        kept = [line for line in f if not line.startswith(tuple(names))]
    passwd = os.path.join(work, "passwd")
    with open(passwd, "w") as f:
        f.writelines(kept + [line + "\n" for line in entries])
    os.chmod(passwd, 0o644)
    ftp_server.bind_mount(passwd, "/etc/passwd")


class Sshd(SftpServer):
    """OpenSSH's sshd, unpacked, serving SFTP only (internal-sftp) by key. The login is a
    user of the site's uid whose home is the tree (as a hosting account's), in a private
    /etc/passwd beside sshd's own user; "." and a URL's "~" are the tree."""
    name = "sshd"
    program = SSHD
    default_port = 22
    user = "webmaster"

    def prepare(self):
        ftp_server.hand_to_site_user(self.tree)
        make_private_run()
        mount_private_passwd(self.work, [
            "sshd:x:4022:65534::/run/sshd:/usr/sbin/nologin",
            f"{self.user}:x:{ftp_server.SITE_UID}:{ftp_server.SITE_GID}:site:{self.tree}:/bin/sh"])
        self.passwd_mounted = True
        # Read by sshd as the user: a public key, so open to all.
        authorized = os.path.join(self.work, "authorized_keys")
        with open(authorized, "w") as f:
            f.write(public_key(self.keys.client_key) + "\n")
        os.chmod(authorized, 0o644)
        lines = [
            f"ListenAddress {LOOPBACK}", f"Port {self.port}", f"HostKey {self.keys.host_key}",
            f"PidFile {self.work}/sshd.pid", "UsePAM no", "StrictModes no",
            f"AuthorizedKeysFile {authorized}", "PermitRootLogin no", f"AllowUsers {self.user}",
            "PubkeyAuthentication yes", "PasswordAuthentication no",
            "KbdInteractiveAuthentication no", "AllowAgentForwarding no",
            "AllowTcpForwarding no", "X11Forwarding no", "PermitTTY no", "UseDNS no",
            "MaxStartups 50", "MaxSessions 50", "LogLevel INFO",
            "Subsystem sftp internal-sftp", "ForceCommand internal-sftp",
        ]
        conf = self.write_private("sshd_config", "".join(line + "\n" for line in lines))
        return [self.program, "-D", "-e", "-f", conf]

    def stop(self):
        super().stop()
        if getattr(self, "passwd_mounted", False):
            subprocess.run(["umount", "/etc/passwd"], check=False)
            self.passwd_mounted = False


class ProftpdSftp(SftpServer):
    """proftpd's mod_sftp, unpacked, by key only; the login is mapped to the site's uid and
    jailed in the tree, its home. Stays root as a listener, like ftp_server.Proftpd."""
    name = "proftpd-sftp"
    program = ftp_server.Proftpd.program
    modules = ftp_server.Proftpd.tls_modules
    default_port = 2222
    user = "webmaster"

    @classmethod
    def missing(cls):
        if not os.path.exists(os.path.join(cls.modules, "mod_sftp.so")):
            return "mod_sftp is missing (proftpd-mod-crypto; scripts/install-deps.sh)"
        return super().missing()

    def prepare(self):
        ftp_server.hand_to_site_user(self.tree)
        users = self.write_private(
            "sftp-users", f"{self.user}:*:{ftp_server.SITE_UID}:{ftp_server.SITE_GID}::"
                          f"{self.tree}:/bin/sh\n")
        groups = self.write_private("sftp-groups", f"site:x:{ftp_server.SITE_GID}:\n")
        rfc4716 = subprocess.run(["ssh-keygen", "-e", "-f", self.keys.client_key + ".pub"],
                                 check=True, capture_output=True, text=True).stdout
        authorized = self.write_private("authorized_keys.rfc4716", rfc4716)
        work = self.work
        lines = [
            "ServerType standalone", f"Port {self.port}", f"DefaultAddress {LOOPBACK}",
            "SocketBindTight on", "UseIPv6 off",
            f"PidFile {work}/proftpd-sftp.pid", f"ScoreboardFile {work}/proftpd-sftp.scoreboard",
            f"SystemLog {work}/proftpd-sftp-system.log", "TransferLog none", "WtmpLog off",
            "DelayEngine off", "UseReverseDNS off",
            "AuthOrder mod_auth_file.c", f"AuthUserFile {users}", f"AuthGroupFile {groups}",
            "RequireValidShell off", "DefaultRoot ~", "AllowOverwrite on", "ShowSymlinks on",
            "Umask 022", "MaxInstances 64",
            f"ModulePath {self.modules}", "LoadModule mod_sftp.c",
            "SFTPEngine on", f"SFTPHostKey {self.keys.host_key}",
            f"SFTPAuthorizedUserKeys file:{authorized}", "SFTPAuthMethods publickey",
            f"SFTPLog {work}/proftpd-sftp-protocol.log",
        ]
        conf = self.write_private("proftpd-sftp.conf", "".join(line + "\n" for line in lines))
        return [self.program, "--nodaemon", "--config", conf]


SERVERS = {"sshd": Sshd, "proftpd": ProftpdSftp}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    start = sub.add_parser("start", help="start a server in the background")
    start.add_argument("--server", choices=SERVERS, default="sshd")
    start.add_argument("--tree", required=True)
    start.add_argument("--work", required=True)
    start.add_argument("--port", type=int)
    args = parser.parse_args()
    server = SERVERS[args.server](args.tree, args.work, args.port).start()
    for case in CASES:
        print(case, server.ssh_command_line(case))
    return 0


if __name__ == "__main__":
    sys.exit(main())
