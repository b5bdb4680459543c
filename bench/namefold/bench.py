#!/usr/bin/python3
"""How fast namefold walks and renames a large tree on a local server, next to plain ftplib.

Generates a tree of about 2,000 directories and 20,000 files (every name with capitals), serves
it with vsftpd on 127.0.0.1 port 21 inside a private network namespace, and times two clients
doing the same work over a fresh copy each: the namefold program (prompts answered on a
pseudo-terminal) and bench/namefold/ftplib_walk.py. The server's protocol log counts the
commands each client sent. Prints wall time, commands, time per command and the ratio.

    bench/namefold/bench.py --namefold build/namefold/namefold [--dirs 2000] [--files 20000] [--rounds 3]
                            [--mode plain|tls-passive]
--mode tls-passive: vsftpd allows nothing but explicit TLS (certificate from a throwaway CA
made at the start); namefold runs with --tls --passive --ca-file, ftplib as FTP_TLS with EPSV
and data connections resuming the control connection's session.
Needs root (namespaces, port 21).
"""
import argparse
import collections
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "scripts"))
sys.path.insert(0, HERE)
import ftp_server  # noqa: E402
import ftplib_walk  # noqa: E402
from namefold_pty import NamefoldSession  # noqa: E402

INSIDE_MARK = "NAMEFOLD_BENCH_IN_NAMESPACE"
USER = "bench"
FAN_OUT = 10
SCRATCH = "/dev/shm" if os.path.isdir("/dev/shm") else None  # keeps disk noise out
COMMAND_LOGGED = re.compile(rb'FTP command: Client "[^"]*", "([A-Za-z]+)')


def generate_tree(root, dirs, files):
    """dirs directories in breadth-first order, FAN_OUT below each, files spread evenly."""
    directories = [root]
    queue = collections.deque([root])
    while len(directories) <= dirs:
        parent = queue.popleft()
        for i in range(FAN_OUT):
            if len(directories) > dirs:
                break
            child = os.path.join(parent, f"Dir{i:02d}")
            os.mkdir(child)
            directories.append(child)
            queue.append(child)
    for n in range(files):
        directory = directories[1 + n % dirs]
        with open(os.path.join(directory, f"Page{n:05d}.HTM"), "wb") as f:
            f.write(b"x")


def time_namefold(binary, password, args=()):
    session = NamefoldSession(binary, timeout=1800, args=args)
    try:
        session.answer_prompts(b"127.0.0.1", USER.encode(), password.encode())
        started = time.monotonic()
        session.wait_until(session.reading_standard_input, "the end of the walk")
        elapsed = time.monotonic() - started
        session.type_line(b"")
        code, out, err = session.finish()
    finally:
        session.kill()
    if code != 0:
        sys.exit(f"namefold failed ({code}): {err.decode(errors='replace')}")
    return elapsed, out.count(b"\r\n")


def time_ftplib(password, ca_file=None):
    lines = []
    started = time.monotonic()
    ftplib_walk.run("127.0.0.1", USER, password, lines.append, ca_file)
    return time.monotonic() - started, len(lines)


def commands_sent(work):
    with open(os.path.join(work, "vsftpd-protocol.log"), "rb") as f:
        verbs = COMMAND_LOGGED.findall(f.read())
    return collections.Counter(verb.upper().decode() for verb in verbs)


def measure(name, tree_source, client, tls=None):
    """Serves a fresh copy of the tree and times client(password) over it."""
    work = tempfile.mkdtemp(prefix=f"namefold-bench-{name}-", dir=SCRATCH)
    try:
        tree = os.path.join(work, "site")
        shutil.copytree(tree_source, tree)
        password = ftp_server.new_password()
        server = ftp_server.Vsftpd(tree, work, USER, password, tls=tls)
        server.protocol_log = True
        with server:
            elapsed, lines = client(password)
        return elapsed, lines, commands_sent(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def median_round(rounds):
    """Per client, the round with the median wall time."""
    return {name: sorted((r[name] for r in rounds), key=lambda result: result[0])[len(rounds) // 2]
            for name in rounds[0]}


def report(dirs, files, mode, results):
    print(f"tree: {dirs} directories, {files} files; vsftpd on 127.0.0.1:21, private namespace; "
          f"mode {mode}")
    print("median of the rounds, each client over a fresh copy of the tree; load average "
          + " ".join(f"{n:.1f}" for n in os.getloadavg()))
    print(f"{'client':<10}{'wall s':>10}{'commands':>10}{'us/command':>12}{'lines':>8}")
    for name, (elapsed, lines, verbs) in results.items():
        count = sum(verbs.values())
        print(f"{name:<10}{elapsed:>10.2f}{count:>10}{elapsed / count * 1e6:>12.1f}{lines:>8}")
    (ours, _, our_verbs), (theirs, _, their_verbs) = results["namefold"], results["ftplib"]
    print(f"ratio namefold/ftplib wall time: {ours / theirs:.3f}")
    for name, verbs in (("namefold", our_verbs), ("ftplib", their_verbs)):
        print(f"{name} commands: " + ", ".join(f"{v} {n}" for v, n in sorted(verbs.items())))
    if our_verbs != their_verbs:
        print("NOTE: the two clients did not send the same commands")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--namefold", default=os.path.join(REPO, "build/namefold/namefold"))
    parser.add_argument("--dirs", type=int, default=2000)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mode", choices=("plain", "tls-passive"), default="plain")
    args = parser.parse_args()
    if os.environ.get(INSIDE_MARK) != "1":
        reason = ftp_server.can_make_namespace()
        if reason:
            sys.exit(f"bench: {reason}")
        os.environ[INSIDE_MARK] = "1"
        command = ftp_server.namespace_command([sys.executable, *sys.argv])
        return os.spawnvp(os.P_WAIT, command[0], command)
    ftp_server.bring_loopback_up()
    binary = os.path.abspath(args.namefold)
    source = tempfile.mkdtemp(prefix="namefold-bench-tree-", dir=SCRATCH)
    try:
        generate_tree(source, args.dirs, args.files)
        tls, ca, namefold_args = None, None, ()
        if args.mode == "tls-passive":
            certificates = ftp_server.Certificates(os.path.join(source + "-certs"))
            tls, ca = certificates.server(), certificates.ca
            namefold_args = ("--tls", "--passive", "--ca-file", ca)
        clients = {"namefold": lambda pw: time_namefold(binary, pw, namefold_args),
                   "ftplib": lambda pw: time_ftplib(pw, ca)}
        rounds = [{name: measure(name, source, client, tls) for name, client in clients.items()}
                  for _ in range(args.rounds)]
    finally:
        shutil.rmtree(source, ignore_errors=True)
        shutil.rmtree(source + "-certs", ignore_errors=True)
    for n, one in enumerate(rounds, 1):
        print(f"round {n}: " + ", ".join(f"{name} {r[0]:.2f} s" for name, r in one.items()))
    report(args.dirs, args.files, args.mode, median_round(rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
