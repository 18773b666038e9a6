"""Builds the compiled string table from resources/strings/<lang>/*.txt.

Each line is `<id><TAB><text>`; `#` starts a comment line. The text uses C escapes
(\\n, \\t, \\\\, \\"). An id given twice with different texts in one language is an error.
"""
import pathlib
import sys


def read_language(folder: pathlib.Path) -> dict:
    table = {}
    for path in sorted(folder.glob("*.txt")):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, sep, text = line.partition("\t")
            if not sep or not key.strip().isdigit():
                sys.exit(f"{path}:{number}: expected <id><TAB><text>")
            ident = int(key)
            if ident in table and table[ident][0] != text:
                sys.exit(f"{path}:{number}: id {ident} already defined in {table[ident][1]}")
            table[ident] = (text, path.name)
    return table


def literal(text: str) -> str:
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append(text[i:i + 2])
            i += 2
            continue
        out.append('\\"' if c == '"' else ("\\\\" if c == "\\" else c))
        i += 1
    return '"' + "".join(out) + '"'


def main() -> None:
    root, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    lines = ['#include "base/string_data.h"', ""]
    for lang, name in (("en", "English"), ("ja", "Japanese")):
        table = read_language(root / lang)
        lines.append(f"static const StringEntry k{name}[] = {{")
        for ident in sorted(table):
            lines.append(f"    {{{ident}, {literal(table[ident][0])}}},")
        if not table:
            lines.append("    {0, \"\"},")
        lines.append("};")
        count = len(table)
        lines.append(f"std::span<const StringEntry> {name}Strings() {{")
        lines.append(f"    return std::span<const StringEntry>(k{name}, {count});")
        lines.append("}")
        lines.append("")
    text = "\n".join(lines)
    if not output.exists() or output.read_text(encoding="utf-8") != text:
        output.write_text(text, encoding="utf-8")


main()
