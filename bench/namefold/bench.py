#!/usr/bin/python3
"""How fast namefold walks and renames a large tree, next to plain ftplib, on a local server or
over a slow link.

Generates a tree of about 2,000 directories and 20,000 files (every name with capitals), serves
it with vsftpd on 127.0.0.1 port 21 inside a private network namespace, and times the clients
doing the same work over a fresh copy each: the namefold program (prompts answered on a
pseudo-terminal) and bench/namefold/ftplib_walk.py. The server's protocol log counts the
commands each client sent. Prints wall time, commands, time per command and the ratio.

    bench/namefold/bench.py --namefold build/namefold/namefold [--dirs 2000] [--files 20000] [--rounds 3]
                            [--mode plain|tls-passive]
--mode tls-passive: vsftpd allows nothing but explicit TLS (certificate from a throwaway CA
made at the start); namefold runs with --tls --passive --ca-file, ftplib as FTP_TLS with EPSV
and data connections resuming the control connection's session.
With --delay-ms D every client goes through bench/namefold/delay_relay.py (127.0.0.2:21),
which holds each chunk for D ms in each direction, and namefold is timed plain, with
--pipeline, with --connections 4 and with both. For the clients that wait for each reply the round trips are counted (one per
command, one more per data connection, one and a half for the connection and greeting) and
set against the wall time: that checks the relay. With --fixed-ports the relay works as it
must over TLS (it passes the control connection on untouched, vsftpd announces the relay's
address for a fixed range of passive ports) and all clients use passive mode. Over a link the full tree takes long
(54,000 commands at 50 ms a round trip are 45 minutes): measure a smaller tree, or run the
slow clients side by side, each in its own bench process (--clients).

    bench/namefold/bench.py ... [--delay-ms 25 [--fixed-ports]] [--clients both,ftplib]

Each namefold run through the relay is set against its lower bound: the round trips that
cannot be saved (a login per connection; per folder one CWD, the listing's exchange, one
write of probes and one write of renames; shared by the connections). --clients picks some of the clients (namefold,
pipeline, connections, both, ftplib), so that the slow ones can run side by side.
Needs root (namespaces, port 21).

The suite's smoke run (bench/namefold/CMakeLists.txt) times namefold against ftplib on a small
tree and fails only when namefold is more than --fail-over-ratio times slower: a guard against
a gross regression such as waiting for the server's close at each listing, not a timing test.
Where it cannot run (not root, no namespaces) it exits 77, unless SITECASE_REQUIRE_REAL_TESTS=1.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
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
SKIPPED = 77
USER = "bench"
FAN_OUT = 10
SCRATCH = "/dev/shm" if os.path.isdir("/dev/shm") else None  # keeps disk noise out
RELAY_HOST = "127.0.0.2"  # port 21 there: namefold runs without --port, as plain as can be
FIXED_PORTS = range(30000, 30010)  # the passive ports the relay passes on one to one
CLIENT_OPTIONS = {  # namefold's options over a slow link; none of them directly
    "namefold": [], "pipeline": ["--pipeline"], "connections": ["--connections", "4"],
    "both": ["--pipeline", "--connections", "4"], "ftplib": None}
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


def time_namefold(binary, password, args=(), host="127.0.0.1"):
    session = NamefoldSession(binary, timeout=7200, args=list(args))
    try:
        session.answer_prompts(host.encode(), USER.encode(), password.encode())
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


def time_ftplib(password, host="127.0.0.1", passive=False, ca_file=None):
    lines = []
    started = time.monotonic()
    ftplib_walk.run(host, USER, password, lines.append, ca_file, passive)
    return time.monotonic() - started, len(lines)


class PassiveVsftpd(ftp_server.Vsftpd):
    """vsftpd announcing the relay's address for a fixed range of passive ports, as it must
    when the relay cannot read the control connection (TLS)."""

    def config(self):
        kept = "".join(line + "\n" for line in super().config().splitlines()
                       if not line.startswith(("pasv_enable=", "pasv_address=", "pasv_m")))
        return kept + (
            f"pasv_enable=YES\npasv_address={RELAY_HOST}\n"
            f"pasv_min_port={FIXED_PORTS[0]}\npasv_max_port={FIXED_PORTS[-1]}\n")


def start_relay(delay_ms, fixed_ports):
    command = [sys.executable, os.path.join(HERE, "delay_relay.py"), "--listen", f"{RELAY_HOST}:21",
               "--server", "127.0.0.1:21", "--delay-ms", str(delay_ms)]
    if fixed_ports:
        command += ["--fixed-ports", f"{FIXED_PORTS[0]}-{FIXED_PORTS[-1]}"]
    relay = subprocess.Popen(command, stdout=subprocess.PIPE)
    if relay.stdout.readline().strip() != b"ready":
        relay.kill()
        sys.exit("bench: the relay did not start")
    return relay


def expected_round_trips(verbs, passive):
    """What a client that waits for each reply costs through the relay: a round trip per
    command (namefold's SIZE goes in one write with the STAT before it: none of its own), one
    more per data connection (its handshake; half of one in passive mode, where the client's
    connect to the relay ends at once), one and a half for the connection and greeting."""
    return (sum(verbs.values()) - verbs.get("SIZE", 0)
            + verbs.get("LIST", 0) * (0.5 if passive else 1) + 1.5)


def commands_sent(work):
    with open(os.path.join(work, "vsftpd-protocol.log"), "rb") as f:
        verbs = COMMAND_LOGGED.findall(f.read())
    return collections.Counter(verb.upper().decode() for verb in verbs)


def measure(name, tree_source, client, server_class=ftp_server.Vsftpd, tls=None):
    """Serves a fresh copy of the tree and times client(password) over it."""
    work = tempfile.mkdtemp(prefix=f"namefold-bench-{name.replace(' ', '')}-", dir=SCRATCH)
    try:
        tree = os.path.join(work, "site")
        shutil.copytree(tree_source, tree)
        password = ftp_server.new_password()
        server = server_class(tree, work, USER, password, tls=tls)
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


def listing_round_trips(mode, passive):
    """The round trips a listing costs a client: PORT or EPSV, LIST, the data connection's
    handshake (half a round trip in passive mode) and, over TLS, three more that vsftpd's
    TLS data connection takes: the TLS handshake, the listing sent only once the client's
    Finished is in, and 226 sent only once the client's close_notify is in."""
    return (2.5 if passive else 3) + (3 if mode == "tls-passive" else 0)


def lower_bound(mode, passive, folders, folders_with_renames, connections):
    """The round trips that cannot be saved: a login per connection (connection and greeting,
    USER, PASS; over TLS also AUTH TLS, its handshake, PBSZ and PROT), then per folder one CWD,
    the listing's exchange, and where there are renames one write of probes (vsftpd is asked
    with STAT whether each new name is free) and one write of renames, shared by the
    connections."""
    login = 3.5 + (4 if mode == "tls-passive" else 0)
    per_folder = folders * (1 + listing_round_trips(mode, passive)) + 2 * folders_with_renames
    return login + per_folder / connections


def report(dirs, files, mode, delay_ms, fixed_ports, results):
    where = (f"through the relay, {delay_ms:g} ms one way ({2 * delay_ms:g} ms round trip)"
             if delay_ms else "directly")
    if fixed_ports:
        where += ", passive mode, ports relayed one to one"
    print(f"tree: {dirs} directories, {files} files; vsftpd on 127.0.0.1:21, private namespace, "
          f"clients {where}; mode {mode}")
    print("median of the rounds, each client over a fresh copy of the tree; load average "
          + " ".join(f"{n:.1f}" for n in os.getloadavg()))
    header = f"{'client':<38}{'wall s':>10}{'commands':>10}{'us/command':>12}{'lines':>8}"
    if delay_ms:
        header += f"{'round trips':>13}{'x RTT s':>10}{'excess ms/trip':>16}"
    print(header)
    bounds, passive = {}, fixed_ports or mode == "tls-passive"
    for name, (elapsed, lines, verbs) in results.items():
        count = sum(verbs.values())
        if delay_ms and name.startswith("namefold"):
            n = int(name.split("--connections ")[1]) if "--connections" in name else 1
            trips = lower_bound(mode, passive, verbs["LIST"], min(dirs, files), n)
            bounds[name] = trips * 2 * delay_ms / 1000
        row = f"{name:<38}{elapsed:>10.2f}{count:>10}{elapsed / count * 1e6:>12.1f}{lines:>8}"
        if delay_ms and name in ("namefold", "ftplib"):
            trips = expected_round_trips(verbs, fixed_ports)
            ideal = trips * 2 * delay_ms / 1000
            row += f"{trips:>13g}{ideal:>10.2f}{(elapsed - ideal) / trips * 1000:>16.2f}"
        print(row)
    if "namefold" in results and "ftplib" in results:
        print(f"ratio namefold/ftplib wall time: "
              f"{results['namefold'][0] / results['ftplib'][0]:.3f}")
    for name, bound in bounds.items():
        line = f"{name}: lower bound {bound:.2f} s, wall/bound {results[name][0] / bound:.3f}"
        if name != "namefold" and "namefold" in results:
            line += f", namefold/this {results['namefold'][0] / results[name][0]:.2f}x"
        print(line)
    for name, (_, _, verbs) in results.items():
        print(f"{name} commands: " + ", ".join(f"{v} {n}" for v, n in sorted(verbs.items())))
    if len({tuple(sorted(r[2].items())) for r in results.values()}) != 1:
        print("NOTE: the clients did not all send the same commands")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--namefold", default=os.path.join(REPO, "build/namefold/namefold"))
    parser.add_argument("--dirs", type=int, default=2000)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mode", choices=("plain", "tls-passive"), default="plain")
    parser.add_argument("--delay-ms", type=float, default=0,
                        help="one-way delay of a relay between clients and server")
    parser.add_argument("--fixed-ports", action="store_true",
                        help="the relay's mode for TLS: passive mode, ports relayed one to one")
    parser.add_argument("--clients", type=lambda text: text.split(","),
                        default=list(CLIENT_OPTIONS),
                        help="which of them, comma-separated: " + ",".join(CLIENT_OPTIONS))
    parser.add_argument("--fail-over-ratio", type=float, metavar="R",
                        help="exit 1 when namefold's wall time is over R times ftplib's")
    args = parser.parse_args()
    if set(args.clients) - set(CLIENT_OPTIONS):
        sys.exit(f"bench: --clients takes {','.join(CLIENT_OPTIONS)}")
    if os.environ.get(INSIDE_MARK) != "1":
        reason = ftp_server.can_make_namespace()
        if reason and os.environ.get("SITECASE_REQUIRE_REAL_TESTS") != "1":
            print(f"SKIPPED: bench: {reason}")
            return SKIPPED
        if reason:
            sys.exit(f"bench: {reason}")
        os.environ[INSIDE_MARK] = "1"
        command = ftp_server.namespace_command([sys.executable, *sys.argv])
        return os.spawnvp(os.P_WAIT, command[0], command)
    ftp_server.bring_loopback_up()
    binary = os.path.abspath(args.namefold)
    source = tempfile.mkdtemp(prefix="namefold-bench-tree-", dir=SCRATCH)
    if args.fixed_ports and not args.delay_ms:
        sys.exit("bench: --fixed-ports needs --delay-ms")
    relay = start_relay(args.delay_ms, args.fixed_ports) if args.delay_ms else None
    passive = ["--passive"] if args.fixed_ports else []
    server_class = PassiveVsftpd if args.fixed_ports else ftp_server.Vsftpd
    host = RELAY_HOST if relay else "127.0.0.1"
    try:
        generate_tree(source, args.dirs, args.files)
        tls, ca, tls_args = None, None, []
        if args.mode == "tls-passive":
            certificates = ftp_server.Certificates(os.path.join(source + "-certs"))
            tls = certificates.server(names=f"IP:127.0.0.1,IP:{RELAY_HOST},DNS:localhost")
            ca = certificates.ca
            tls_args = ["--tls", "--passive", "--ca-file", ca]
            passive = []
        clients = {}
        for choice in args.clients:
            extra = CLIENT_OPTIONS[choice]
            if extra is None:
                clients["ftplib"] = lambda pw: time_ftplib(pw, host, args.fixed_ports, ca)
            elif relay or not extra:
                clients[" ".join(["namefold", *extra])] = lambda pw, extra=extra: time_namefold(
                    binary, pw, tls_args + passive + extra, host)
        rounds = [{name: measure(name, source, client, server_class, tls)
                   for name, client in clients.items()} for _ in range(args.rounds)]
    finally:
        if relay:
            relay.kill()
            relay.wait()
        shutil.rmtree(source, ignore_errors=True)
        shutil.rmtree(source + "-certs", ignore_errors=True)
    for n, one in enumerate(rounds, 1):
        print(f"round {n}: " + ", ".join(f"{name} {r[0]:.2f} s" for name, r in one.items()))
    results = median_round(rounds)
    report(args.dirs, args.files, args.mode, args.delay_ms, args.fixed_ports, results)
    if args.fail_over_ratio and "namefold" in results and "ftplib" in results:
        ratio = results["namefold"][0] / results["ftplib"][0]
        if ratio > args.fail_over_ratio:
            print(f"FAILED: namefold took {ratio:.2f} times ftplib's time "
                  f"(more than {args.fail_over_ratio:g})")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
