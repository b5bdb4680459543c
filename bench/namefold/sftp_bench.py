#!/usr/bin/python3
"""How fast namefold's SFTP mode walks and renames a large tree, next to OpenSSH's own sftp
doing the same renames one by one, over a slow link and on plain loopback.

Generates bench.py's tree (about 2,000 folders and 20,000 files, every name with capitals),
serves it with OpenSSH's sshd (internal-sftp, scripts/sftp_server.py) on 127.0.0.1 port 22
inside a private network namespace, and times each client over a fresh copy, from its start
to its exit (the ssh connection and login included):
  namefold           namefold --ssh-command "ssh -F CONFIG" sftp://HOST/TREE
  namefold-pipeline  the same with --pipeline
  sftp               sftp -b BATCH: one `rename OLD NEW` a file, each waiting for its reply;
                     the batch is made beforehand from the tree (not counted)
  connect            sftp -b with an empty batch: what connecting alone costs, beside them
Each run is checked: every file renamed, no folder.

With --delay-ms D the clients reach sshd through bench/namefold/delay_relay.py --raw on
127.0.0.2:22, which holds each chunk D ms in each direction. Beside the wall time it prints the
round trips each client took ((wall - the same client's loopback wall) / round trip, when the
loopback run is there) and namefold's lower bound: the login's round trips (as `connect`
took), plus the longer of the tree's depth as a chain (per level: OPENDIR, READDIR, the
READDIR that meets the end; then, for the renames at the bottom, LSTAT and RENAME) and all
requests over the requests in flight (--in-flight: OPENDIR, two READDIRs and CLOSE a folder,
LSTAT and RENAME a file).

    bench/namefold/sftp_bench.py --namefold build/namefold/namefold [--dirs 2000] [--files 20000]
                                 [--delay-ms 25] [--loopback] [--rounds 1]
                                 [--clients namefold,namefold-pipeline,sftp,connect]
    bench/namefold/sftp_bench.py --smoke --namefold build/namefold/namefold
--delay-ms 25 --loopback measures both ways in one run. --smoke is the suite's run: a small tree
on loopback, namefold against sftp, failing only when namefold takes over --fail-over-ratio
(3) times sftp's time, a guard against a gross regression, not a timing test. Where it cannot
run (not root, no namespaces, no sshd) it exits 77, unless SITECASE_REQUIRE_REAL_TESTS=1.
Over the link sftp takes a round trip a file: 20,000 files at 50 ms are 17 minutes.
"""
import argparse
import os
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
import sftp_server  # noqa: E402
from bench import SCRATCH, generate_tree  # noqa: E402

INSIDE_MARK = "NAMEFOLD_SFTP_BENCH_IN_NAMESPACE"
SKIPPED = 77
RELAY_HOST = "127.0.0.2"
CLIENTS = ("namefold", "namefold-pipeline", "sftp", "connect")
REQUESTS_PER_FOLDER = 4  # OPENDIR, READDIR, the READDIR that meets the end, CLOSE
REQUESTS_PER_RENAME = 2  # LSTAT of the new name, RENAME
CHAIN_PER_LEVEL = 3      # OPENDIR, READDIR, READDIR: each waits for the one before
CHAIN_AT_THE_BOTTOM = 2  # LSTAT, then RENAME


class Tree:
    """What the generated tree holds: folders, their depth, the files to rename."""

    def __init__(self, root):
        self.folders, self.depth, self.renames = 0, 0, []
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            relative = os.path.relpath(folder, root)
            level = 0 if relative == "." else relative.count("/") + 1
            self.folders += 1
            self.depth = max(self.depth, level + 1)
            for name in sorted(files):
                if name != name.lower():
                    path = name if relative == "." else os.path.join(relative, name)
                    self.renames.append((path, os.path.join(os.path.dirname(path), name.lower())))

    def batch(self):
        """sftp's batch file: the renames, one a line (the names need no quoting)."""
        return "".join(f"rename {old} {new}\n" for old, new in self.renames).encode()

    def lower_bound(self, in_flight, login):
        chain = self.depth * CHAIN_PER_LEVEL + CHAIN_AT_THE_BOTTOM
        requests = self.folders * REQUESTS_PER_FOLDER + len(self.renames) * REQUESTS_PER_RENAME
        return login + max(chain, requests / in_flight)


def renamed_as_namefold_does(tree):
    """Whether every file of the tree has a lower-case name and every folder kept its own."""
    for _, dirs, files in os.walk(tree):
        if any(name != name.lower() for name in files):
            return False
        if any(name == name.lower() for name in dirs):
            return False
    return True


def run_client(name, args, ssh_config, host, tree, batch_file):
    """Runs one client to its end; returns (wall seconds, standard output lines)."""
    if name.startswith("namefold"):
        options = ["--pipeline"] if name == "namefold-pipeline" else []
        command = [args.namefold_binary, *options, "--ssh-command", f"ssh -F {ssh_config}",
                   f"sftp://{host}{tree}"]
    else:
        command = ["sftp", "-F", ssh_config, "-b", batch_file if name == "sftp" else "/dev/null",
                   host]
    started = time.monotonic()
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    elapsed = time.monotonic() - started
    if result.returncode != 0:
        sys.exit(f"sftp_bench: {name} failed ({result.returncode}): "
                 f"{result.stderr.decode(errors='replace')[-2000:]}")
    return elapsed, result.stdout.count(b"\n")


def measure(name, args, source, tree_info, link):
    """Serves a fresh copy of the tree and times one client over it."""
    work = tempfile.mkdtemp(prefix=f"namefold-sftp-bench-{name}-", dir=SCRATCH)
    os.chmod(work, 0o755)
    try:
        tree = os.path.join(work, "site")
        shutil.copytree(source, tree)
        batch_file = os.path.join(work, "batch")
        with open(batch_file, "wb") as f:
            f.write(tree_info.batch())
        server = sftp_server.Sshd(tree, os.path.join(work, "sshd"),
                                  hosts=(sftp_server.LOOPBACK, RELAY_HOST))
        with server:
            host = RELAY_HOST if link else sftp_server.LOOPBACK
            result = run_client(name, args, server.keys.config("good"), host, tree, batch_file)
        if name != "connect" and not renamed_as_namefold_does(tree):
            sys.exit(f"sftp_bench: {name} did not rename the tree's files as namefold does")
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def start_relay(delay_ms):
    command = [sys.executable, os.path.join(HERE, "delay_relay.py"), "--raw",
               "--listen", f"{RELAY_HOST}:22", "--server", f"{sftp_server.LOOPBACK}:22",
               "--delay-ms", str(delay_ms)]
    relay = subprocess.Popen(command, stdout=subprocess.PIPE)
    if relay.stdout.readline().strip() != b"ready":
        relay.kill()
        sys.exit("sftp_bench: the relay did not start")
    return relay


def median(values):
    return sorted(values)[len(values) // 2]


def report(args, tree_info, results):
    """results: {(client, "link" | "loopback"): [(wall, lines), ...]}"""
    rtt = 2 * args.delay_ms / 1000
    print(f"tree: {tree_info.folders} folders ({tree_info.depth} levels), "
          f"{len(tree_info.renames)} files to rename; OpenSSH sshd internal-sftp on "
          f"127.0.0.1:22 in a private namespace; median of {args.rounds} round(s), each over a "
          f"fresh copy; load average " + " ".join(f"{n:.1f}" for n in os.getloadavg()))
    wall = {key: median([r[0] for r in runs]) for key, runs in results.items()}
    places = [p for p in ("loopback", "link") if any(k[1] == p for k in wall)]
    header = f"{'client':<20}" + "".join(
        f"{'loopback s' if p == 'loopback' else f'{rtt * 1000:g} ms RTT s':>16}" for p in places)
    if "link" in places:
        header += f"{'round trips':>14}"
    print(header)
    for client in CLIENTS:
        if not any(k[0] == client for k in wall):
            continue
        row = f"{client:<20}" + "".join(
            f"{wall[(client, p)]:>16.2f}" if (client, p) in wall else f"{'-':>16}"
            for p in places)
        if (client, "link") in wall:
            base = wall.get((client, "loopback"), 0)
            row += f"{(wall[(client, 'link')] - base) / rtt:>14.1f}"
        print(row)
    for place in places:
        for client in ("namefold", "namefold-pipeline"):
            if (client, place) in wall and ("sftp", place) in wall:
                print(f"{place}: {client} / sftp wall time: "
                      f"{wall[(client, place)] / wall[('sftp', place)]:.3f}")
    if "link" in places:
        login = (wall[("connect", "link")] - wall.get(("connect", "loopback"), 0)) / rtt \
            if ("connect", "link") in wall else 0
        bound = tree_info.lower_bound(args.in_flight, login)
        print(f"lower bound for namefold over the link: {bound:.1f} round trips = {login:.1f} "
              f"(login, as `connect` took) + max(chain {tree_info.depth} levels x "
              f"{CHAIN_PER_LEVEL} + {CHAIN_AT_THE_BOTTOM}, "
              f"({tree_info.folders} folders x {REQUESTS_PER_FOLDER} + "
              f"{len(tree_info.renames)} renames x {REQUESTS_PER_RENAME}) / "
              f"{args.in_flight} in flight); {bound * rtt:.2f} s")
        for client in ("namefold", "namefold-pipeline"):
            if (client, "link") in wall:
                trips = (wall[(client, "link")] - wall.get((client, "loopback"), 0)) / rtt
                print(f"{client}: {trips:.1f} round trips, {trips / bound:.2f} x the bound")


def in_namespace(args):
    ftp_server.bring_loopback_up()
    args.namefold_binary = os.path.abspath(args.namefold)
    missing = sftp_server.Sshd.missing()
    if missing:
        sys.exit(f"sftp_bench: {missing}")
    source = tempfile.mkdtemp(prefix="namefold-sftp-bench-tree-", dir=SCRATCH)
    places = (["loopback"] if args.loopback or not args.delay_ms else []) + \
        (["link"] if args.delay_ms else [])
    relay = start_relay(args.delay_ms) if args.delay_ms else None
    results = {}
    try:
        generate_tree(source, args.dirs, args.files)
        tree_info = Tree(source)
        for n in range(1, args.rounds + 1):
            for place in places:
                for client in args.clients:
                    result = measure(client, args, source, tree_info, place == "link")
                    results.setdefault((client, place), []).append(result)
                    print(f"round {n}, {place}: {client} {result[0]:.2f} s", flush=True)
    finally:
        if relay:
            relay.kill()
            relay.wait()
        shutil.rmtree(source, ignore_errors=True)
    report(args, tree_info, results)
    if args.fail_over_ratio and {("namefold", "loopback"), ("sftp", "loopback")} <= set(results):
        ratio = median([r[0] for r in results[("namefold", "loopback")]]) / \
            median([r[0] for r in results[("sftp", "loopback")]])
        if ratio > args.fail_over_ratio:
            print(f"FAILED: namefold took {ratio:.2f} times sftp's time "
                  f"(more than {args.fail_over_ratio:g})")
            return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--namefold", default=os.path.join(REPO, "build/namefold/namefold"))
    parser.add_argument("--dirs", type=int, default=2000)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--delay-ms", type=float, default=0,
                        help="one-way delay of a relay between clients and sshd")
    parser.add_argument("--loopback", action="store_true",
                        help="with --delay-ms: measure on plain loopback too")
    parser.add_argument("--in-flight", type=int, default=64,
                        help="the requests namefold keeps outstanding, for the lower bound")
    parser.add_argument("--clients", type=lambda text: text.split(","), default=list(CLIENTS),
                        help="which of them, comma-separated: " + ",".join(CLIENTS))
    parser.add_argument("--fail-over-ratio", type=float, metavar="R",
                        help="exit 1 when namefold's loopback time is over R times sftp's")
    parser.add_argument("--smoke", action="store_true",
                        help="the suite's run: 100 folders, 300 files, loopback, ratio 3")
    args = parser.parse_args()
    if set(args.clients) - set(CLIENTS):
        sys.exit(f"sftp_bench: --clients takes {','.join(CLIENTS)}")
    if args.smoke:
        args.dirs, args.files, args.delay_ms, args.rounds = 100, 300, 0, 1
        args.clients = ["namefold", "sftp"]
        args.fail_over_ratio = args.fail_over_ratio or 3
    if os.environ.get(INSIDE_MARK) == "1":
        return in_namespace(args)
    reason = ftp_server.can_make_namespace() or sftp_server.Sshd.missing()
    if reason and os.environ.get("SITECASE_REQUIRE_REAL_TESTS") != "1":
        print(f"SKIPPED: sftp_bench: {reason}")
        return SKIPPED
    if reason:
        sys.exit(f"sftp_bench: {reason}")
    os.environ[INSIDE_MARK] = "1"
    command = ftp_server.namespace_command([sys.executable, *sys.argv])
    return os.spawnvp(os.P_WAIT, command[0], command)


if __name__ == "__main__":
    sys.exit(main())
