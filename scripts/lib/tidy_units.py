#!/usr/bin/env python3
"""Runs clang-tidy over our sources a folder at a time, and prints only the findings.

Almost all of clang-tidy's time goes into matching its checks over the framework's headers, which
every one of our files includes: run file by file, the same framework AST is traversed about 120
times. So the files of one folder that compile with the same command are checked together, as one
translation unit that includes them all. The unit's name starts with "UnifiedSource", which makes
clang's static analyzer treat the .cpp files it includes as code of its own rather than as headers,
so its path-sensitive checks still run on them.

A unit that does not compile (two files of a folder defining the same internal name, say) is
checked again file by file, and the script says so: the findings stay complete, only slower.

    tidy_units.py BUILD_DIR ROOT FOLDER...   exit status 1 on any finding or failure
"""
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

# The precompiled header a build may use is not needed to read a file, and may not be built yet.
PCH_ARGUMENTS = re.compile(r"^-(include-pch|include)$")


def read_commands(build, root, folders):
    """Yields (file relative to root, argument list without output or source) for our sources."""
    pattern = re.compile(r"^(%s)/.*\.cpp$" % "|".join(map(re.escape, folders)))
    with open(build / "compile_commands.json", encoding="utf-8") as database:
        entries = json.load(database)
    seen = set()
    for entry in entries:
        path = pathlib.Path(entry["file"])
        if not path.is_absolute():
            path = pathlib.Path(entry["directory"]) / path
        try:
            relative = path.resolve().relative_to(root).as_posix()
        except ValueError:
            continue
        if not pattern.match(relative) or relative in seen:
            continue
        seen.add(relative)
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        yield relative, entry["directory"], strip_arguments(arguments, str(path))


def strip_arguments(arguments, source):
    kept = []
    skip = 0
    for index, argument in enumerate(arguments):
        if skip:
            skip -= 1
            continue
        if argument == "-o" or argument == "-c":
            skip = 1 if argument == "-o" else 0
            continue
        if argument == source or argument.endswith("ccache"):
            continue
        # -Xclang -include-pch -Xclang FILE, and -Xclang -include -Xclang FILE
        if argument == "-Xclang" and index + 1 < len(arguments) and PCH_ARGUMENTS.match(arguments[index + 1]):
            skip = 3
            continue
        if argument == "-include" and index + 1 < len(arguments) and "cmake_pch" in arguments[index + 1]:
            skip = 1
            continue
        kept.append(argument)
    return kept


def defines_before_includes(path):
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if line.startswith("#include"):
            return False
        if line.startswith("#define"):
            return True
    return False


def make_units(build, root, folders):
    """Groups files by folder and command; returns (name, unit file, directory, arguments, files).

    Files of one folder usually belong to one program or library; a folder per program also keeps
    two programs' main functions apart."""
    groups = collections.defaultdict(list)
    for relative, directory, arguments in read_commands(build, root, folders):
        # A file that defines something before its first include (to see more of the framework's
        # headers, say) needs those headers to come after it: a unit of its own.
        alone = relative if defines_before_includes(root / relative) else ""
        groups[(os.path.dirname(relative), alone, directory, tuple(arguments))].append(relative)

    out = build / "tidy-units"
    out.mkdir(exist_ok=True)
    units = []
    counters = collections.Counter()
    for (folder, _, directory, arguments), files in sorted(groups.items(), key=lambda item: -len(item[1])):
        counters[folder] += 1
        name = "%s-%d" % (folder.replace("/", "-"), counters[folder])
        if len(files) == 1:
            units.append((name, root / files[0], directory, list(arguments), files))
            continue
        unit = out / ("UnifiedSource-%s.cpp" % name)
        text = "".join('#include "%s" // NOLINT(bugprone-suspicious-include)\n' % (root / f) for f in sorted(files))
        if not unit.exists() or unit.read_text(encoding="utf-8") != text:
            unit.write_text(text, encoding="utf-8")
        units.append((name, unit, directory, list(arguments), files))
    return units


def run_tidy(source, directory, arguments, header_filter):
    command = ["clang-tidy", "--quiet", "--header-filter=" + header_filter, str(source), "--",
               *arguments[1:], "-Wno-error", "-c", str(source)]
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


FINDING = re.compile(r"^(/[^:]+):(\d+):(\d+): (warning|error): (.*)$")
NOISE = re.compile(r"^(\d+ warnings? (and \d+ errors? )?generated|Suppressed \d+ warnings|Use -header-filter|"
                   r"Error while processing|Found compiler errors?|\d+ warnings? treated as errors?)")


def findings(output):
    """The findings' lines with their notes and excerpts, minus clang-tidy's own chatter."""
    text = re.sub(r"\x1b\[[0-9;]*m", "", output)
    blocks = []
    for line in text.splitlines():
        if not line.strip() or NOISE.match(line):
            continue
        if FINDING.match(line) or not blocks:
            blocks.append([line])
        else:
            blocks[-1].append(line)
    return ["\n".join(block) for block in blocks]


def main():
    build, root = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    folders = sys.argv[3:]
    header_filter = r"^%s/(%s)/" % (re.escape(str(root)), "|".join(folders))
    units = make_units(build, root, folders)
    jobs = os.cpu_count() or 2

    reported = []
    failed = False
    retry = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        running = {pool.submit(run_tidy, unit, directory, arguments, header_filter): (name, files, directory, arguments)
                   for name, unit, directory, arguments, files in units}
        for future in concurrent.futures.as_completed(running):
            name, files, directory, arguments = running[future]
            status, output = future.result()
            blocks = findings(output)
            if len(files) > 1 and any("clang-diagnostic-error" in block for block in blocks):
                print("tidy: %s does not compile as one unit; checking its %d files one by one" % (name, len(files)),
                      file=sys.stderr)
                retry.extend((root / f, directory, arguments) for f in files)
                continue
            reported.extend(blocks)
            failed = failed or status != 0
        for future in concurrent.futures.as_completed(
                [pool.submit(run_tidy, source, directory, arguments, header_filter) for source, directory, arguments in retry]):
            status, output = future.result()
            reported.extend(findings(output))
            failed = failed or status != 0

    # A header's finding shows once, however many units include it.
    unique = list(dict.fromkeys(reported))
    for block in unique:
        print(block)
    print("tidy: %d units for %d files, %d findings" % (len(units), sum(len(u[4]) for u in units), len(unique)),
          file=sys.stderr)
    return 1 if failed or unique else 0


if __name__ == "__main__":
    sys.exit(main())
