#!/usr/bin/env python3
"""clang-tidy with the checks of .clang-tidy over the sources of a build.

Every translation unit of the build's compile_commands.json under the source
folders is checked, files in parallel; any finding fails. Test files go
without the clang-analyzer checks (see .clang-tidy).

A full pass takes about 25 minutes on two cores. With --changed only the
translation units whose source file, or any file they include (as the
compiler's dependency files of the build list them), differs from the commit
named in .ci/tidy-base are checked: the last commit a full pass found clean.
Everything is checked when that commit is unknown (a shallow clone), when
the checks themselves changed, or when a dependency file is missing.

Usage: scripts/tidy.py [--changed] BUILD_DIR JOBS
"""
import json
import os
import re
import shlex
import subprocess
import sys

# The folders whose sources are tidied, as `make tidy` does.
TIDY_DIRS = ("platform", "common", "portdiscovery", "commserver", "commctrl", "conman",
             "controls", "keytap", "tools", "tests", "bench")
# A change to one of these can change every finding.
CHECK_FILES = (".clang-tidy", "scripts/tidy.py")


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], capture_output=True, text=True)


def changed_files(root, base):
    """Repository paths that differ between `base` and the working tree, or
    None when `base` is not a commit of this clone."""
    if not base or git(root, "cat-file", "-e", base + "^{commit}").returncode != 0:
        return None
    diff = git(root, "diff", "--name-only", base)
    untracked = git(root, "ls-files", "--others", "--exclude-standard")
    if diff.returncode != 0 or untracked.returncode != 0:
        return None
    return set(diff.stdout.split()) | set(untracked.stdout.split())


def dependencies(depfile, root):
    """Repository paths a translation unit was built from, or None when its
    dependency file cannot be read."""
    try:
        with open(depfile, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    text = text.replace("\\\n", " ")
    _, _, deps = text.partition(": ")
    prefix = root + "/"
    return {os.path.relpath(os.path.normpath(d), root)
            for d in deps.split() if os.path.normpath(d).startswith(prefix)}


def object_file(entry):
    """The object file a compile command writes (its -o argument)."""
    args = entry.get("arguments") or shlex.split(entry.get("command", ""))
    for i, a in enumerate(args[:-1]):
        if a == "-o":
            return os.path.join(entry["directory"], args[i + 1])
    return None


def run_tidy(build, jobs, files, extra):
    if not files:
        return 0
    patterns = ["^" + re.escape(f) + "$" for f in files]
    return subprocess.run(["run-clang-tidy", "-p", build, "-quiet", "-j", str(jobs), *extra,
                           *patterns]).returncode


def main():
    args = sys.argv[1:]
    only_changed = bool(args) and args[0] == "--changed"
    if only_changed:
        args = args[1:]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build, jobs = os.path.abspath(args[0]), args[1]
    root = git(os.path.dirname(os.path.abspath(__file__)), "rev-parse",
               "--show-toplevel").stdout.strip()
    changed, base = None, ""
    if only_changed:
        try:
            with open(os.path.join(root, ".ci", "tidy-base"), encoding="utf-8") as f:
                base = f.read().split()[0]
        except (OSError, IndexError):
            pass
        changed = changed_files(root, base)
        if changed is None:
            print(f"tidy: no usable base commit ({base or 'none'}): every file", flush=True)
        elif changed & set(CHECK_FILES):
            print("tidy: the checks changed: every file", flush=True)
            changed = None

    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    chosen, total = [], 0
    for e in entries:
        source = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if not source.startswith(root + "/"):
            continue
        relative = os.path.relpath(source, root)
        if relative.split("/")[0] not in TIDY_DIRS:
            continue
        total += 1
        if changed is not None:
            target = object_file(e)
            deps = dependencies(target + ".d", root) if target else None
            if deps is not None and relative not in changed and not deps & changed:
                continue
        chosen.append(source)
    print(f"tidy: {len(chosen)} of {total} translation units"
          + (f" (changed since {base[:12]})" if changed is not None else ""), flush=True)
    tests = [f for f in chosen if f.endswith("_test.cpp")]
    others = [f for f in chosen if not f.endswith("_test.cpp")]
    # Test files go without the clang-analyzer checks (see .clang-tidy).
    rc = run_tidy(build, jobs, others, [])
    rc = run_tidy(build, jobs, tests, ["-checks=-clang-analyzer-*"]) or rc
    return 1 if rc else 0


if __name__ == "__main__":
    sys.exit(main())
