#!/usr/bin/env python3
"""linkfold --json through the real program: every event type it writes, on sites made
to give each, validated line by line against docs/linkfold-events.schema.json; names and
links that are not UTF-8 come back byte for byte through surrogateescape."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def run(linkfold, args, cwd):
    env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    done = subprocess.run([linkfold, "--json", *args], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout, done.stderr


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def events(out):
    """Each line of out as an object; a line that is not strict JSON fails here."""
    lines = out.split(b"\n")
    assert lines[-1] == b"", "the output ends with a line end"
    # Valid JSON is valid UTF-8 (every other byte is escaped).
    return [json.loads(line.decode("utf-8"), strict=True) for line in lines[:-1]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linkfold", required=True)
    parser.add_argument("--schema", required=True)
    options = parser.parse_args()
    with open(options.schema, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    expected_types = {ref["$ref"].split("/")[-1] for ref in schema["oneOf"]}

    seen = {}
    failures = []

    def check(args, cwd, want_code):
        code, out, err = run(options.linkfold, args, cwd)
        if code != want_code:
            failures.append(f"{args}: exit {code}, not {want_code}: {err!r}")
        got = events(out)
        if not got or got[-1]["event"] != "summary":
            failures.append(f"{args}: the last object is no summary: {got}")
        for event in got:
            for problem in validator.iter_errors(event):
                failures.append(f"{args}: {event}: {problem.message}")
            seen.setdefault(event["event"], []).append(event)
        return got

    with tempfile.TemporaryDirectory() as top, tempfile.TemporaryDirectory() as outside:
        site = os.path.join(top, "site")
        odd_name = b"Caf\xe9.HTM"  # Latin-1: not UTF-8
        write(os.path.join(site, "index.htm").encode(),
              b"<a href=\"" + odd_name + b"\">caf\xe9</a>\n<img src=\"Img/Logo.GIF\">\n"
              b"<a href=\"Gone.htm\">\n")
        write(os.path.join(site.encode(), odd_name), b"<a href=\"Index.htm\">\"quoted\"\t</a>\n")
        write(os.path.join(site, "img", "logo.gif").encode(), b"GIF89a")
        write(os.path.join(site, "style.css").encode(), b"p { background: url(\xffImg/A.PNG) }\n")
        write(os.path.join(site, "Readme.TXT").encode(), b"a")
        write(os.path.join(site, "readme.txt").encode(), b"b")
        write(os.path.join(outside, "shared", "x.htm").encode(), b"<a href=\"index.htm\">\n")
        os.symlink(os.path.join(outside, "shared"), os.path.join(site, "shared"))
        os.symlink("index.htm", os.path.join(site, "alias.htm"))

        check(["--check", "--lowered", "site"], top, 2)
        dry = check(["--dry-run", "site"], top, 0)
        all_links = check(["-n", "--all-links", "site"], top, 0)
        check(["--all-links", "site"], top, 0)
        check(["--restore", "-n", "site"], top, 0)
        # One page changed by hand keeps its backup.
        write(os.path.join(site, "style.css").encode(), b"edited")
        check(["--restore", "site"], top, 1)
        check(["--check", "site"], top, 2)

        # Bytes that are not UTF-8 come back exactly.
        page = os.path.join("site", odd_name.decode("utf-8", "surrogateescape"))
        if not any(e["event"] == "change" and e["page"] == page for e in all_links):
            failures.append(f"no change of {page!r}: {all_links}")
        changes = [e for e in dry if e["event"] == "change"]
        first = changes[0] if changes else {}
        if first.get("old", "").encode("utf-8", "surrogateescape") != b"<a href=\"" + odd_name + b"\">":
            failures.append(f"the first change's old tag is not the page's bytes: {first}")
        if first.get("line") != 1 or first.get("page") != "site/index.htm":
            failures.append(f"the first change is not site/index.htm:1: {first}")
        sheet = [e for e in seen.get("change", []) if e["page"] == "site/style.css"]
        if not sheet or sheet[0]["new"].encode("utf-8", "surrogateescape") != b"\xffimg/a.png":
            failures.append(f"the sheet's link is not its bytes lowered: {sheet}")

    missing = expected_types - set(seen)
    if missing:
        failures.append(f"event types never written: {sorted(missing)}")
    unknown = set(seen) - expected_types
    if unknown:
        failures.append(f"event types the schema does not name: {sorted(unknown)}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{sum(len(v) for v in seen.values())} events of {len(seen)} types checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
