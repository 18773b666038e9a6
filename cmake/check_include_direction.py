#!/usr/bin/env python3
"""Checks that every file under src/ includes only headers of libraries its target links.

Usage: check_include_direction.py MANIFEST SRC_ROOT

MANIFEST has one line per target: name|folder|sources;...|link items;...|public headers;...
(as the build wrote it; public headers are those of a C library). A header belongs to the
folder it lies in; a folder may hold several targets. A file may include a header of its own
folder or of a folder one of whose targets its target links, directly or through other
targets; of a C library it links, only the public headers, and nothing of what that library
links in turn. Two targets that link each other are an error as well.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
GENEX = re.compile(r"^\$<(?:LINK_ONLY:|LINK_LIBRARY:[A-Z_]+,)(.+)>$")


def read_manifest(path):
    targets = {}
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        name, folder, sources, links, public = line.split("|")
        items = []
        for item in filter(None, links.split(";")):
            match = GENEX.match(item)
            items.append(match.group(1) if match else item)
        targets[name] = {
            "folder": Path(folder).resolve(),
            "sources": [Path(folder, s).resolve() for s in filter(None, sources.split(";"))],
            "links": items,
            "public": set(filter(None, public.split(";"))),
        }
    return targets


def closure(targets, name):
    """The targets name reaches: all of a static library, a C library only by its exports."""
    seen, todo = set(), [name]
    while todo:
        for item in targets[todo.pop()]["links"]:
            if item in targets and item not in seen:
                seen.add(item)
                if not targets[item]["public"]:
                    todo.append(item)
    return seen


def main():
    manifest, src_root = sys.argv[1], Path(sys.argv[2]).resolve()
    targets = read_manifest(manifest)
    reach = {name: closure(targets, name) for name in targets}
    by_folder = {}
    for name, target in targets.items():
        by_folder.setdefault(target["folder"], set()).add(name)

    errors = []
    for name in sorted(targets):
        for other in sorted(reach[name]):
            if name in reach[other] and name < other:
                errors.append(f"{name} and {other} link each other")

    # The files of a folder: a listed source belongs to its target, any other file (headers)
    # to every target of the folder.
    owners = {}
    for folder, names in by_folder.items():
        for path in sorted(folder.iterdir()):
            if path.suffix in (".h", ".cpp"):
                owners[path] = {n for n in names if path in targets[n]["sources"]} or names

    for path, names in sorted(owners.items()):
        allowed = set().union(*(reach[n] | {n} for n in names))
        for header in INCLUDE.findall(path.read_text(errors="replace")):
            resolved = (src_root / header).resolve()
            if not resolved.exists():
                continue  # same-folder, generated or test-side include
            folder = resolved.parent
            if folder == path.parent:
                continue
            if folder not in by_folder:
                errors.append(f"{path.relative_to(src_root)}: {header} lies in no library")
                continue
            linked = by_folder[folder] & allowed
            if not linked:
                libs = ", ".join(sorted(by_folder[folder]))
                errors.append(f"{path.relative_to(src_root)} ({', '.join(sorted(names))}) "
                              f"includes {header} of {libs}, which it does not link")
            elif all(targets[t]["public"] for t in linked) and not any(
                    resolved.name in targets[t]["public"] for t in linked):
                libs = ", ".join(sorted(linked))
                errors.append(f"{path.relative_to(src_root)} ({', '.join(sorted(names))}) "
                              f"includes {header}, which is not a public header of {libs}")
    for error in errors:
        print(error)
    print(f"{len(owners)} files of {len(targets)} targets checked, {len(errors)} errors")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
