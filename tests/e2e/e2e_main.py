"""Shared entry of the end-to-end drivers: skip when they cannot run here, else re-run the
driver inside a private network, mount and pid namespace and run its tests there."""
import argparse
import os
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import ftp_server  # noqa: E402

SKIPPED = 77
INSIDE_MARK = "NAMEFOLD_E2E_IN_NAMESPACE"


def why_skipped(binary):
    if not binary:
        return "the namefold target is not part of this build yet"
    return ftp_server.can_make_namespace()


def main(doc, test_class, add_arguments=lambda parser: None):
    """Parses --namefold and the driver's own arguments; sets them on test_class."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--namefold", default="")
    add_arguments(parser)
    args, rest = parser.parse_known_args()
    if os.environ.get(INSIDE_MARK) != "1":
        reason = why_skipped(args.namefold)
        if reason:
            print(f"SKIPPED: {os.path.basename(sys.argv[0])}: {reason}")
            return SKIPPED
        os.environ[INSIDE_MARK] = "1"
        command = ftp_server.namespace_command([sys.executable, *sys.argv])
        return os.spawnvp(os.P_WAIT, command[0], command)
    ftp_server.bring_loopback_up()
    test_class.binary = os.path.abspath(args.namefold)
    test_class.args = args
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1
