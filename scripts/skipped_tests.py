#!/usr/bin/python3
"""Says how many tests a ctest run skipped and why, grouped by reason.

    skipped_tests.py CTEST_CONSOLE_OUTPUT BUILD_DIR

The skipped tests are those that ctest's console output lists as "(Skipped)" or
"(Disabled)"; each one's reason is read from its output in BUILD_DIR's
Testing/Temporary/LastTest.log (a GoogleTest skip message, or the "SKIPPED: " line of
an end-to-end driver).
"""
import collections
import os
import re
import sys

NOT_RUN = re.compile(r"^\s*\d+ - (.*) \((Skipped|Disabled)\)$")
TOTAL = re.compile(r"tests passed, \d+ tests failed out of (\d+)")
SECTION = re.compile(r"^\d+/\d+ Testing: (.*)$")


def skipped_tests(console):
    skipped, total = {}, None
    for line in console.splitlines():
        match = NOT_RUN.match(line)
        if match:
            skipped[match.group(1)] = match.group(2)
        match = TOTAL.search(line)
        if match:
            total = int(match.group(1))
    return skipped, total


def outputs(log):
    """Each test's output in the log, by test name."""
    found, name, lines, inside = {}, None, [], False
    for line in log.splitlines():
        match = SECTION.match(line)
        if match:
            name, lines, inside = match.group(1), [], False
        elif line == "Output:":
            inside = True
        elif line == "<end of output>" and name is not None:
            found[name] = lines[1:]  # the first line is a rule
            inside = False
        elif inside:
            lines.append(line)
    return found


def reason(output_lines):
    for i, line in enumerate(output_lines):
        if line.startswith("SKIPPED: "):
            return line.split(": ", 2)[-1]
        if line.endswith(": Skipped"):
            message = []
            for text in output_lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                message.append(text.strip())
            return " ".join(part for part in message if part) or "(no reason given)"
    return "(no reason given)"


def main():
    console_path, build = sys.argv[1], sys.argv[2]
    with open(console_path, errors="replace") as f:
        skipped, total = skipped_tests(f.read())
    log_path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    log = ""
    if os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            log = f.read()
    by_name = outputs(log)
    of_total = f" of {total}" if total is not None else ""
    print(f"{build}: {len(skipped)} tests{of_total} skipped")
    groups = collections.defaultdict(list)
    for name, kind in skipped.items():
        why = "disabled" if kind == "Disabled" else reason(by_name.get(name, []))
        groups[why].append(name)
    for why, names in sorted(groups.items(), key=lambda item: -len(item[1])):
        print(f"  {len(names)} because: {why}")
        for name in names:
            print(f"      {name.split('  # GetParam()')[0]}")


if __name__ == "__main__":
    main()
