"""The notices check: the list's reader refuses what would silently drop an entry, and nothing the
build reads, the program loads or the bundle holds passes without an entry."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))

import third_party_notices as tpn  # noqa: E402

LIST = """
# a comment
[Ours]
notice: none
reason: our own
files: tarnholm-server README.txt THIRD-PARTY-NOTICES.txt
       config/*

[System]
notice: none
reason: the system's
packages: libc6
imports: KERNEL32.dll libc.so.6

[Zed library]
licence: Zlib
packages: libzed-dev
text: /licences/zed

[Player]
licence: MIT
files: assets/player/*
text: /licences/player#License: MIT
"""


def entries():
    return tpn.parse_list(LIST)


def classify(inputs=(), imports=(), files=(), packages=None):
    packages = packages or {}
    return tpn.classify(entries(), inputs=list(inputs), imports=list(imports),
                        bundle_files=list(files), program="tarnholm-server",
                        package_of=lambda paths: {p: packages[p] for p in paths if p in packages})


class ParseList(unittest.TestCase):
    def test_reads_entries_fields_and_continued_lines(self):
        parsed = {e.name: e for e in entries()}
        self.assertEqual(list(parsed), ["Ours", "System", "Zed library", "Player"])
        self.assertEqual(parsed["Ours"].get("files"),
                         ["tarnholm-server", "README.txt", "THIRD-PARTY-NOTICES.txt", "config/*"])
        self.assertFalse(parsed["System"].needs_notice)
        self.assertTrue(parsed["Player"].needs_notice)
        self.assertEqual(parsed["Player"].get("text"), ["/licences/player#License: MIT"])

    def test_refuses_what_would_drop_or_bend_an_entry(self):
        cases = {
            "field before any entry": "packages: libzed-dev\n",
            "unknown field": "[A]\nlicense: MIT\nfiles: a\ntext: /t\n",
            "line without a colon": "[A]\nfiles a\n",
            "continued line without a field": "[A]\n   files: a\n",
            "field twice": "[A]\nlicence: MIT\nfiles: a\nfiles: b\ntext: /t\n",
            "same name twice": "[A]\nnotice: none\nreason: r\nfiles: a\n[A]\nnotice: none\nreason: r\nfiles: b\n",
            "unclosed name": "[A\nnotice: none\nreason: r\nfiles: a\n",
            "empty name": "[]\nnotice: none\nreason: r\nfiles: a\n",
            "names nothing": "[A]\nlicence: MIT\ntext: /t\n",
            "notice without licence": "[A]\nfiles: a\ntext: /t\n",
            "notice without text": "[A]\nlicence: MIT\nfiles: a\n",
            "no notice without reason": "[A]\nnotice: none\nfiles: a\n",
            "no notice but a text": "[A]\nnotice: none\nreason: r\nfiles: a\ntext: /t\n",
            "notice neither none nor left out": "[A]\nnotice: maybe\nlicence: MIT\nfiles: a\ntext: /t\n",
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(tpn.ListError):
                    tpn.parse_list(text)

    def test_the_repository_list_reads(self):
        names = [e.name for e in tpn.parse_list(tpn.LIST.read_text(encoding="utf-8"))]
        self.assertIn("Ruffle (the browser's Flash player)", names)


class Readers(unittest.TestCase):
    def test_link_map_load_lines(self):
        text = ("Archive member included to satisfy reference by file (symbol)\n\n"
                "LOAD /usr/lib/x/crt1.o\nLOAD libtarnholm_server.a\n  LOAD not at the start\n"
                "LOADED nothing\n")
        self.assertEqual(tpn.link_inputs(text), ["/usr/lib/x/crt1.o", "libtarnholm_server.a"])

    def test_depfile_continued_lines_and_escaped_blanks(self):
        text = ("CMakeFiles/a.dir/a.cpp.o: /src/a.cpp \\\n /usr/include/zed.h \\\n"
                "  /home/my\\ folder/b.hpp\n")
        self.assertEqual(tpn.depfile_paths(text),
                         ["/src/a.cpp", "/usr/include/zed.h", "/home/my folder/b.hpp"])

    def test_imports_of_elf_and_pe(self):
        text = ("Dynamic Section:\n  NEEDED               libc.so.6\n  SONAME  x\n"
                "\tDLL Name: KERNEL32.dll\n\tDLL Name: bcrypt.dll\n")
        self.assertEqual(tpn.imported_libraries(text), ["libc.so.6", "KERNEL32.dll", "bcrypt.dll"])

    def test_paragraph_of_a_long_copyright_file(self):
        text = "Files: *\nLicense: MIT\n\nLicense: MIT\n The text.\n .\n More.\n\nLicense: Zlib\n z\n"
        self.assertEqual(tpn.paragraph(text, "License: MIT"), "License: MIT\n The text.\n .\n More.")
        with self.assertRaises(tpn.ListError):
            tpn.paragraph(text, "License: BSD")


class Classify(unittest.TestCase):
    def test_everything_named_passes_and_only_entries_in_use_count(self):
        found = classify(inputs=["/usr/lib/libzed.a", "/usr/include/stdio.h"],
                         imports=["kernel32.DLL", "libc.so.6"],
                         files=["tarnholm-server", "config/a/b.json", "assets/player/p.js"],
                         packages={"/usr/lib/libzed.a": "libzed-dev", "/usr/include/stdio.h": "libc6"})
        self.assertEqual(found.missing, [])
        self.assertEqual([e.name for e in found.used_entries()],
                         ["Ours", "System", "Zed library", "Player"])
        self.assertEqual(found.used["Zed library"], {"linked into tarnholm-server"})
        self.assertEqual(found.used["Player"], {"assets/player"})

    def test_anything_unnamed_fails(self):
        cases = {
            "a library of a package without entry": (
                {"inputs": ["/usr/lib/libnew.a"], "packages": {"/usr/lib/libnew.a": "libnew-dev"}},
                "libnew-dev"),
            "a header of a package without entry": (
                {"inputs": ["/usr/include/new/a.h"], "packages": {"/usr/include/new/a.h": "libnew-dev"}},
                "/usr/include/new/a.h"),
            "a file of no package": ({"inputs": ["/opt/vendor/libx.a"]}, "from no Debian package"),
            "a DLL without entry": ({"imports": ["USER32.dll"]}, "USER32.dll, which tarnholm-server loads"),
            "a shared library without entry": ({"imports": ["libz.so.1"]}, "libz.so.1"),
            "a file in the bundle without entry": ({"files": ["assets/other/x.js"]}, "assets/other/x.js"),
            "a file beside a named one": ({"files": ["tarnholm-server.bak"]}, "tarnholm-server.bak"),
            "a source map is no exception": ({"files": ["assets/playerx/p.js.map"]}, "p.js.map"),
        }
        for what, (arguments, named) in cases.items():
            with self.subTest(what):
                found = classify(**arguments)
                self.assertEqual(len(found.missing), 1, found.missing)
                self.assertIn(named, found.missing[0])


class Render(unittest.TestCase):
    def findings(self):
        return classify(inputs=["/usr/lib/libzed.a"], files=["tarnholm-server", "assets/player/p.js"],
                        packages={"/usr/lib/libzed.a": "libzed-dev"})

    def test_texts_of_used_entries_with_notice_only(self):
        read = {"/licences/zed": "zed text\nline 2", "/licences/player#License: MIT": "player text"}
        text = tpn.render(self.findings(), "Title", read_text=read.__getitem__)
        self.assertIn("Zed library: Zlib", text)
        self.assertIn("zed text\nline 2", text)
        self.assertIn("player text", text)
        self.assertNotIn("Ours", text)
        self.assertNotIn("System", text)

    def test_windows_line_ends_throughout(self):
        read = {"/licences/zed": "a\nb\n", "/licences/player#License: MIT": "c"}
        data = tpn.render(self.findings(), "Title", "\r\n", read_text=read.__getitem__)
        self.assertEqual(data.replace("\r\n", "").count("\n"), 0)
        self.assertTrue(data.endswith("\r\n"))

    def test_a_missing_licence_file_is_an_error(self):
        with self.assertRaises(tpn.ListError):
            tpn.licence_text("/no/such/licence/file")


if __name__ == "__main__":
    unittest.main()
