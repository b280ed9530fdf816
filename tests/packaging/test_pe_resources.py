"""The exe resource reader on a small PE file built here, and on broken ones: a broken exe must
fail the smoke test with a reason, never pass it or hang it."""
import struct
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))

import pe_resources as pe  # noqa: E402

SECTION_RVA = 0x1000
SECTION_OFFSET = 0x200


def align(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", text=False, children=b""):
    """One block of a version resource: length, value length, type, key, value, children."""
    key_bytes = align(b"\0" * 6 + (key + "\0").encode("utf-16-le"))[6:]
    value_length = len(value) // 2 if text else len(value)
    body = key_bytes + align(value) + children
    return align(struct.pack("<HHH", 6 + len(body), value_length, 1 if text else 0) + body)


def version_resource(major=0, minor=4, strings=None):
    fixed = struct.pack("<IIII", pe.FIXED_INFO_SIGNATURE, 0x10000, (major << 16) | minor, 0) + b"\0" * 36
    string_blocks = b"".join(block(k, (v + "\0").encode("utf-16-le"), text=True)
                             for k, v in (strings or {}).items())
    table = block("040904B0", text=True, children=string_blocks)
    return block("VS_VERSION_INFO", fixed, children=block("StringFileInfo", text=True, children=table))


def resource_section(items):
    """A resource tree of three levels (type, name, language) over {type id: [data]}."""
    # Layout: root directory, one type directory per type, one name directory per resource,
    # then the data entries, then the data.
    types = sorted(items)
    root_size = 16 + 8 * len(types)
    type_dirs_size = sum(16 + 8 * len(items[t]) for t in types)
    count = sum(len(items[t]) for t in types)
    names_size = count * (16 + 8)
    entries_at = root_size + type_dirs_size + names_size
    data_at = entries_at + 16 * count
    root = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(types))
    type_dirs = b""
    names = b""
    entries = b""
    data = b""
    type_at = root_size
    name_at = root_size + type_dirs_size
    index = 0
    for t in types:
        root += struct.pack("<II", t, 0x80000000 | type_at)
        type_dir = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(items[t]))
        for number, item in enumerate(items[t], 1):
            type_dir += struct.pack("<II", number, 0x80000000 | name_at)
            names += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1)
            names += struct.pack("<II", 0x409, entries_at + 16 * index)
            entries += struct.pack("<IIII", SECTION_RVA + data_at + len(data), len(item), 0, 0)
            data += align(item)
            name_at += 24
            index += 1
        type_dirs += type_dir
        type_at += len(type_dir)
    return root + type_dirs + names + entries + data


def pe_file(section, resource_rva=SECTION_RVA, magic=0x20B):
    optional_size = 240 if magic == 0x20B else 224
    directories_at = 112 if magic == 0x20B else 96
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, magic)
    struct.pack_into("<I", optional, directories_at - 4, 16)
    struct.pack_into("<II", optional, directories_at + 16, resource_rva, len(section))
    header = bytearray(0x40)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, optional_size, 0x22)
    table = struct.pack("<8sIIIIIIHHI", b".rsrc", len(section), SECTION_RVA, len(section),
                        SECTION_OFFSET, 0, 0, 0, 0, 0x40000040)
    head = bytes(header) + coff + bytes(optional) + table
    return head + b"\0" * (SECTION_OFFSET - len(head)) + section


ICON = b"\x89PNG\r\n\x1a\nicon"
STRINGS = {"ProductName": "Tarnholm Server", "ProductVersion": "0.04"}


def good_exe():
    return pe_file(resource_section({pe.RT_ICON: [ICON, ICON], pe.RT_GROUP_ICON: [b"group"],
                                     pe.RT_VERSION: [version_resource(0, 4, STRINGS)]}))


class Reads(unittest.TestCase):
    def test_types_and_version_of_a_good_file(self):
        found = pe.resources(good_exe())
        self.assertEqual(found[pe.RT_ICON], [ICON, ICON])
        self.assertEqual(found[pe.RT_GROUP_ICON], [b"group"])
        numbers, strings = pe.version_info(found[pe.RT_VERSION][0])
        self.assertEqual(numbers, (0, 4, 0, 0))
        self.assertEqual(strings, STRINGS)

    def test_a_file_without_resources(self):
        self.assertEqual(pe.resources(pe_file(b"\0" * 16, resource_rva=0)), {})

    def test_a_32_bit_file(self):
        exe = pe_file(resource_section({pe.RT_VERSION: [version_resource()]}), magic=0x10B)
        self.assertIn(pe.RT_VERSION, pe.resources(exe))


class Refuses(unittest.TestCase):
    def test_broken_files(self):
        good = good_exe()
        looping = bytearray(pe_file(resource_section({pe.RT_ICON: [ICON]})))
        # The type's directory entry pointing back at the root directory.
        struct.pack_into("<I", looping, SECTION_OFFSET + 16 + 4, 0x80000000)
        past_end = bytearray(good)
        first_data_entry = good.index(struct.pack("<I", len(ICON)), SECTION_OFFSET) - 4
        struct.pack_into("<II", past_end, first_data_entry, SECTION_RVA, 1 << 20)
        cases = {
            "empty": b"",
            "not an exe": b"#!/bin/sh\n" * 20,
            "MZ only": b"MZ" + b"\0" * 62,
            "PE header beyond the end": good[:0x3C] + struct.pack("<I", 1 << 30) + good[0x40:],
            "unknown optional header": pe_file(b"\0" * 16, magic=0x999),
            "resource address in no section": pe_file(b"\0" * 16, resource_rva=0x9000),
            "truncated inside the resource tree": good[:SECTION_OFFSET + 20],
            "a directory that contains itself": bytes(looping),
            "a resource past the end of the file": bytes(past_end),
        }
        for what, data in cases.items():
            with self.subTest(what):
                with self.assertRaises(pe.PeError):
                    pe.resources(data)

    def test_broken_version_resources(self):
        good = version_resource(0, 4, STRINGS)
        overlong = bytearray(good)
        struct.pack_into("<H", overlong, good.index("StringFileInfo".encode("utf-16-le")) - 6, 0xFFF)
        cases = {
            "empty": b"",
            "wrong root key": block("VS_SOMETHING", b"\0" * 52),
            "no fixed information": block("VS_VERSION_INFO", b"\0" * 52),
            "truncated fixed information": block("VS_VERSION_INFO", b"\0" * 8),
            "child longer than its parent": bytes(overlong),
            "key without its end": struct.pack("<HHH", 40, 0, 0) + "VS_VERSION_INFO".encode("utf-16-le"),
        }
        for what, data in cases.items():
            with self.subTest(what):
                with self.assertRaises(pe.PeError):
                    pe.version_info(data)


if __name__ == "__main__":
    unittest.main()
