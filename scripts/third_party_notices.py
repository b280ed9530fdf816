#!/usr/bin/env python3
"""Writes a staged bundle's THIRD-PARTY-NOTICES.txt from packaging/third-party.txt, after
checking that the list names everything the bundle holds or its program was built from:

- every file the linker read (the link map's LOAD lines) and every header the compiler read (the
  build's dependency files), traced to its Debian package with dpkg; this project's own files
  (under the checkout or the build folder) need no entry;
- every shared library or DLL the program loads (objdump -p);
- every file in the bundle folder.

Anything without an entry fails the build, so no dependency ships without its notice.

    third_party_notices.py --build BUILD_DIR --binary PROGRAM --bundle BUNDLE_DIR [--windows]

The program's link map is BUILD_DIR/<program name>.map (cmake/release.cmake asks the linker
for it). Standard library only.
"""
import argparse
import fnmatch
import os
import posixpath
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIST = ROOT / "packaging" / "third-party.txt"
OUTPUT_NAME = "THIRD-PARTY-NOTICES.txt"

# Fields whose value is one text, and fields whose value is a list (one item a line for text,
# blank-separated for the others).
TEXT_FIELDS = ("licence", "notice", "reason")
LIST_FIELDS = ("packages", "imports", "files", "text")


class ListError(Exception):
    """The list itself is malformed: the message names the line."""


class Entry:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.fields = {}

    def get(self, field):
        return self.fields.get(field, "" if field in TEXT_FIELDS else [])

    @property
    def needs_notice(self):
        return self.get("notice") != "none"


def parse_list(text):
    """The entries of a third-party list, in their order. Raises ListError on anything malformed,
    so that a typo cannot silently drop an entry's packages or files."""
    entries = []
    current = None
    field = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("["):
            if not line.endswith("]") or len(line) < 3:
                raise ListError(f"line {number}: an entry's name is written [like this]")
            name = line[1:-1].strip()
            if any(e.name == name for e in entries):
                raise ListError(f"line {number}: a second entry named {name}")
            current = Entry(name, number)
            entries.append(current)
            field = None
            continue
        if line[0] in " \t":
            if field is None:
                raise ListError(f"line {number}: a continued line without a field before it")
            _add_value(current, field, line.strip())
            continue
        key, colon, value = line.partition(":")
        key = key.strip()
        if not colon or key not in TEXT_FIELDS + LIST_FIELDS:
            raise ListError(f"line {number}: unknown field {key!r}")
        if current is None:
            raise ListError(f"line {number}: field {key} before the first [entry]")
        if key in current.fields:
            raise ListError(f"line {number}: field {key} twice in [{current.name}]")
        current.fields[key] = "" if key in TEXT_FIELDS else []
        field = key
        if value.strip():
            _add_value(current, field, value.strip())
    for entry in entries:
        _check_entry(entry)
    return entries


def _add_value(entry, field, value):
    if field in TEXT_FIELDS:
        entry.fields[field] = (entry.fields[field] + " " + value).strip()
    elif field == "text":
        entry.fields[field].append(value)
    else:
        entry.fields[field].extend(value.split())


def _check_entry(entry):
    where = f"[{entry.name}] (line {entry.line})"
    notice = entry.get("notice")
    if notice not in ("", "none"):
        raise ListError(f"{where}: notice is either none or left out")
    if not any(entry.get(f) for f in ("packages", "imports", "files")):
        raise ListError(f"{where}: names no package, import or file")
    if entry.needs_notice:
        if not entry.get("licence") or not entry.get("text"):
            raise ListError(f"{where}: needs a licence and the file of its text")
    elif not entry.get("reason") or entry.get("text"):
        raise ListError(f"{where}: an entry without notice gives a reason and no text")


def link_inputs(map_text):
    """Every file the linker read, from a GNU ld link map's LOAD lines."""
    return [line[len("LOAD "):].strip() for line in map_text.splitlines() if line.startswith("LOAD ")]


def depfile_paths(text):
    """The prerequisites of a make-style dependency file: every file the compiler read."""
    text = text.replace("\\\n", " ").replace("\\ ", "\0")
    paths = []
    for rule in text.splitlines():
        _, colon, prerequisites = rule.partition(": ")
        if colon:
            paths.extend(p.replace("\0", " ") for p in prerequisites.split())
    return paths


def imported_libraries(objdump_text):
    """The shared libraries (ELF NEEDED) or DLLs (PE import table) named in objdump -p's output."""
    names = re.findall(r"^\s+NEEDED\s+(\S+)", objdump_text, re.MULTILINE)
    names += re.findall(r"^\s*DLL Name: (\S+)", objdump_text, re.MULTILINE)
    return names


def debian_packages(paths):
    """{path: package} for each path that dpkg knows; paths of no package are left out."""
    found = {}
    if not paths:
        return found
    result = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True)
    for line in result.stdout.splitlines():
        owners, sep, path = line.partition(": ")
        if sep and path in paths:
            found[path] = owners.split(", ")[0].split(":")[0]
    return found


def path_candidates(path):
    """The spellings under which a package may list `path`: as written, resolved, and with or
    without /usr in front (the system may have merged /lib into /usr/lib)."""
    spellings = [os.path.normpath(path), os.path.realpath(path)]
    for spelling in list(spellings):
        if spelling.startswith("/usr/"):
            spellings.append(spelling[len("/usr"):])
        else:
            spellings.append("/usr" + spelling)
    return list(dict.fromkeys(spellings))


def is_own(path, own_folders):
    resolved = os.path.realpath(path)
    return any(resolved == folder or resolved.startswith(folder + os.sep) for folder in own_folders)


class Findings:
    """What the bundle uses, entry by entry, and what no entry names."""

    def __init__(self, entries):
        self.entries = entries
        self.used = {}  # entry name -> set of places ("linked into X", "assets/ruffle")
        self.missing = []

    def use(self, entry, place):
        self.used.setdefault(entry.name, set()).add(place)

    def used_entries(self):
        return [e for e in self.entries if e.name in self.used]


def classify(entries, *, inputs, imports, bundle_files, program, package_of):
    """Matches each input file of the build (already known to be from outside this project),
    each imported library and each bundle file with the entries. package_of(paths) gives
    {path: Debian package} for the paths a package owns."""
    findings = Findings(entries)
    packages = package_of(inputs)
    linked = f"linked into {program}"
    for path in inputs:
        package = packages.get(path)
        owners = [e for e in entries if package and package in e.get("packages")]
        for entry in owners:
            findings.use(entry, linked)
        if not owners:
            origin = f"from the Debian package {package}" if package else "from no Debian package"
            findings.missing.append(f"{path} ({origin}), which the build of {program} reads")
    for name in imports:
        owners = [e for e in entries if name.lower() in (i.lower() for i in e.get("imports"))]
        for entry in owners:
            findings.use(entry, f"loaded by {program}")
        if not owners:
            findings.missing.append(f"{name}, which {program} loads")
    for relative in bundle_files:
        owners = [e for e in entries if any(fnmatch.fnmatchcase(relative, p) for p in e.get("files"))]
        for entry in owners:
            findings.use(entry, posixpath.dirname(relative) or relative)
        if not owners:
            findings.missing.append(f"{relative}, which the bundle holds")
    return findings


def paragraph(text, first_line):
    """The paragraph (lines up to a blank line) that starts with `first_line`."""
    for block in re.split(r"\n\s*\n", text):
        if block.strip("\n").splitlines()[0:1] == [first_line]:
            return block.strip("\n")
    raise ListError(f"no paragraph starts with {first_line!r}")


def licence_text(item, root=ROOT):
    path, _, first_line = item.partition("#")
    full = Path(path) if os.path.isabs(path) else root / path
    try:
        text = full.read_text(encoding="utf-8", errors="replace")
    except OSError as e:
        raise ListError(f"the licence text {full} cannot be read: {e.strerror}") from e
    return paragraph(text, first_line) if first_line else text.strip("\n")


def render(findings, title, line_end="\n", read_text=licence_text):
    used = [e for e in findings.used_entries() if e.needs_notice]
    rule = "=" * 78
    lines = [title, "=" * len(title), "",
             "This program and the files beside it contain the following software by others.",
             "Each part's licence follows below, as its authors or its Debian packagers wrote it.",
             ""]
    for entry in used:
        lines.append(f"- {entry.name}: {entry.get('licence')}")
        lines.append(f"    {', '.join(sorted(findings.used[entry.name]))}")
    for entry in used:
        lines += ["", rule, f"{entry.name}: {entry.get('licence')}", rule, ""]
        for item in entry.get("text"):
            lines += read_text(item).splitlines() + [""]
    text = "\n".join(lines).rstrip("\n") + "\n"
    return text.replace("\n", line_end)


def build_inputs(build_dir, program_name, own_folders):
    """The files from outside this project that the linker and the compiler read."""
    map_path = build_dir / f"{program_name}.map"
    try:
        linked = link_inputs(map_path.read_text(errors="replace"))
    except OSError as e:
        raise ListError(f"the link map {map_path} cannot be read: {e.strerror}") from e
    if not linked:
        raise ListError(f"the link map {map_path} names no input")
    # Relative link inputs are the build folder's own objects and libraries.
    paths = [p if os.path.isabs(p) else str(build_dir / p) for p in linked]
    depfiles = [d for d in (build_dir / "CMakeFiles").glob("tarnholm*.dir/**/*.d")]
    if not depfiles:
        raise ListError(f"no dependency files under {build_dir / 'CMakeFiles'}")
    for depfile in depfiles:
        paths += [p if os.path.isabs(p) else str(build_dir / p)
                  for p in depfile_paths(depfile.read_text(errors="replace"))]
    outside = {os.path.normpath(p) for p in paths if not is_own(p, own_folders)}
    return sorted(outside)


def package_of_paths(paths):
    """debian_packages, trying each path's other spellings for those dpkg does not know."""
    tries = {p: path_candidates(p) for p in paths}
    known = debian_packages(sorted({s for spellings in tries.values() for s in spellings}))
    found = {}
    for path, spellings in tries.items():
        for spelling in spellings:
            if spelling in known:
                found[path] = known[spelling]
                break
    return found


def bundle_listing(bundle_dir):
    return sorted(p.relative_to(bundle_dir).as_posix() for p in bundle_dir.rglob("*") if p.is_file())


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--binary", required=True, type=Path)
    parser.add_argument("--bundle", required=True, type=Path)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--title", default="Third-party software in Tarnholm Server")
    args = parser.parse_args(argv)
    build_dir = args.build.resolve()
    program = args.binary.name
    objdump = "x86_64-w64-mingw32-objdump" if args.windows else "objdump"
    try:
        entries = parse_list(LIST.read_text(encoding="utf-8"))
        own = [str(ROOT), str(build_dir)]
        inputs = build_inputs(build_dir, args.binary.stem, own)
        dump = subprocess.run([objdump, "-p", str(args.binary)], capture_output=True, text=True,
                              check=True).stdout
        files = [f for f in bundle_listing(args.bundle) if f != OUTPUT_NAME] + [OUTPUT_NAME]
        findings = classify(entries, inputs=inputs, imports=imported_libraries(dump),
                            bundle_files=files, program=program, package_of=package_of_paths)
        if findings.missing:
            print(f"{LIST.relative_to(ROOT)} has no entry for:", file=sys.stderr)
            for what in findings.missing:
                print(f"  {what}", file=sys.stderr)
            print("Add an entry with its licence text before shipping it.", file=sys.stderr)
            return 1
        text = render(findings, args.title, "\r\n" if args.windows else "\n")
    except (ListError, subprocess.CalledProcessError) as e:
        print(f"{LIST.relative_to(ROOT)}: {e}", file=sys.stderr)
        return 1
    (args.bundle / OUTPUT_NAME).write_bytes(text.encode("utf-8"))
    used = ", ".join(e.name for e in findings.used_entries() if e.needs_notice)
    print(f"{OUTPUT_NAME}: {used}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
