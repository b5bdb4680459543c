"""Shared entry of the end-to-end drivers: skip when they cannot run here, else re-run the
driver inside a private network, mount and pid namespace and run its tests there.

With SITECASE_REQUIRE_REAL_TESTS=1 in the environment (CI sets it) the drivers are required:
where they cannot run, they fail with the reason instead of skipping. A driver that ran no
test, or skipped one while required, fails too."""
import argparse
import os
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import ftp_server  # noqa: E402

SKIPPED = 77
INSIDE_MARK = "NAMEFOLD_E2E_IN_NAMESPACE"
REQUIRED_MARK = "SITECASE_REQUIRE_REAL_TESTS"


def required():
    return os.environ.get(REQUIRED_MARK) == "1"


def why_skipped(binary, needs_namefold=True):
    if needs_namefold and not binary:
        return "the namefold target is not part of this build yet"
    return ftp_server.can_make_namespace()


def only_on(*servers):
    """Marks a test as one for these servers only: the drivers for other servers leave it out
    (it is not run, and not counted as skipped)."""
    def mark(test):
        test.servers = servers
        return test
    return mark


def leave_out_tests_for_other_servers(test_class, server):
    for name in [n for n in dir(test_class) if n.startswith("test")]:
        servers = getattr(getattr(test_class, name), "servers", None)
        if servers and server not in servers:
            print(f"not for {server}: {name}")
            delattr(test_class, name)


def main(doc, test_class, add_arguments=lambda parser: None, needs_namefold=True):
    """Parses --namefold and the driver's own arguments; sets them on test_class.
    needs_namefold=False: a driver that tests the fixtures only runs without the program."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--namefold", default="")
    add_arguments(parser)
    args, rest = parser.parse_known_args()
    if os.environ.get(INSIDE_MARK) != "1":
        reason = why_skipped(args.namefold, needs_namefold)
        if not reason and getattr(args, "server", None) in ftp_server.SERVERS:
            reason = ftp_server.SERVERS[args.server].missing()
        if reason and required():
            print(f"FAILED: {os.path.basename(sys.argv[0])}: required ({REQUIRED_MARK}=1) "
                  f"but cannot run here: {reason}")
            return 1
        if reason:
            print(f"SKIPPED: {os.path.basename(sys.argv[0])}: {reason}")
            return SKIPPED
        os.environ[INSIDE_MARK] = "1"
        command = ftp_server.namespace_command([sys.executable, *sys.argv])
        return os.spawnvp(os.P_WAIT, command[0], command)
    ftp_server.bring_loopback_up()
    test_class.binary = os.path.abspath(args.namefold) if args.namefold else None
    test_class.args = args
    if getattr(args, "server", None):
        leave_out_tests_for_other_servers(test_class, args.server)
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    result = program.result
    ran = result.testsRun - len(result.skipped)
    if ran == 0:
        print(f"FAILED: {os.path.basename(sys.argv[0])}: no test ran")
        return 1
    if result.skipped and required():
        print(f"FAILED: {len(result.skipped)} tests skipped while {REQUIRED_MARK}=1")
        return 1
    return 0 if result.wasSuccessful() else 1
