#!/usr/bin/env python3
"""Cases of check_include_direction.py over a small source tree of its own.

A C library "probe" (public header probe.h) over its static core "probe_core" in one folder,
and over "util"; "app" links "probe", "tool" links "probe_core". Each case gives one include
of one file and whether the check accepts it.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).with_name("check_include_direction.py")

TARGETS = [
    # name, folder, sources, links, public headers
    ("util", "util", "util.cpp", "", ""),
    ("probe_core", "probe", "core.cpp", "util", ""),
    ("probe", "probe", "exports.cpp", "probe_core;util", "probe.h"),
    ("app", "app", "app.cpp", "probe", ""),
    ("tool", "tool", "tool.cpp", "probe_core", ""),
]

CASES = [
    ("app/app.cpp", "probe/probe.h", True),   # the C library's public header
    ("app/app.cpp", "probe/core.h", False),   # a private header of the C library's folder
    ("app/app.cpp", "util/util.h", False),    # what the C library links, not app
    ("tool/tool.cpp", "probe/core.h", True),  # the static core, linked directly
    ("tool/tool.cpp", "util/util.h", True),   # through the static core
    ("probe/exports.cpp", "util/util.h", True),
]


def run(file, header):
    with tempfile.TemporaryDirectory() as root:
        src = Path(root, "src")
        lines = []
        for name, folder, sources, links, public in TARGETS:
            (src / folder).mkdir(parents=True, exist_ok=True)
            for source in sources.split(";"):
                (src / folder / source).write_text("")
            lines.append(f"{name}|{src / folder}|{sources}|{links}|{public}")
        for header_file in ("probe/probe.h", "probe/core.h", "util/util.h"):
            (src / header_file).write_text("")
        (src / file).write_text(f'#include "{header}"\n')
        manifest = Path(root, "manifest.txt")
        manifest.write_text("\n".join(lines) + "\n")
        result = subprocess.run([sys.executable, str(CHECK), str(manifest), str(src)],
                                capture_output=True, text=True)
        return result.returncode == 0, result.stdout


def main():
    failed = 0
    for file, header, accepted in CASES:
        ok, output = run(file, header)
        if ok != accepted:
            failed += 1
            verdict = "refused" if accepted else "accepted"
            print(f"{file} including {header} was {verdict}:\n{output}")
    print(f"{len(CASES)} cases, {failed} wrong")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
