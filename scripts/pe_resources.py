"""The resources of a Windows program (a PE file): which kinds it holds (icons, version) and the
strings of its version resource, read the way Explorer reads them. Standard library only; the
smoke test checks the released exe with it. Any malformed or truncated file raises PeError."""
import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
RESOURCE_DIRECTORY = 2  # index in the optional header's data directories
FIXED_INFO_SIGNATURE = 0xFEEF04BD


class PeError(Exception):
    pass


def _unpack(layout, data, offset):
    if offset < 0:
        raise PeError(f"negative offset {offset}")
    try:
        return struct.unpack_from(layout, data, offset)
    except struct.error as e:
        raise PeError(f"truncated at offset {offset}: {e}") from e


def _sections(data):
    """(file offset of the resource directory, [(virtual address, size, file offset)])."""
    if data[:2] != b"MZ":
        raise PeError("no MZ header")
    (pe_offset,) = _unpack("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    coff = pe_offset + 4
    _, section_count, _, _, _, optional_size, _ = _unpack("<HHIIIHH", data, coff)
    optional = coff + 20
    (magic,) = _unpack("<H", data, optional)
    directories = {0x10B: optional + 96, 0x20B: optional + 112}.get(magic)
    if directories is None:
        raise PeError(f"unknown optional header magic {magic:#x}")
    (directory_count,) = _unpack("<I", data, directories - 4)
    if directory_count <= RESOURCE_DIRECTORY:
        raise PeError("no resource directory entry")
    resource_rva, _ = _unpack("<II", data, directories + 8 * RESOURCE_DIRECTORY)
    sections = []
    table = optional + optional_size
    for i in range(section_count):
        _, virtual_size, address, raw_size, raw_offset = _unpack("<8sIIII", data, table + 40 * i)
        sections.append((address, max(virtual_size, raw_size), raw_offset))
    return resource_rva, sections


def _file_offset(rva, sections):
    for address, size, raw_offset in sections:
        if address <= rva < address + size:
            return rva - address + raw_offset
    raise PeError(f"address {rva:#x} is in no section")


def resources(data):
    """{resource type id: [data of each resource of that type]}; named types are left out."""
    resource_rva, sections = _sections(data)
    if resource_rva == 0:
        return {}
    base = _file_offset(resource_rva, sections)
    found = {}
    seen = set()

    def entries(offset):
        if offset in seen:
            raise PeError("a resource directory that contains itself")
        seen.add(offset)
        _, _, _, _, named, numbered = _unpack("<IIHHHH", data, base + offset)
        for i in range(named + numbered):
            yield _unpack("<II", data, base + offset + 16 + 8 * i)

    def leaves(offset, depth):
        for _, target in entries(offset):
            if target & 0x80000000:
                if depth == 3:
                    raise PeError("resource directories nested deeper than three levels")
                yield from leaves(target & 0x7FFFFFFF, depth + 1)
            else:
                rva, size, _, _ = _unpack("<IIII", data, base + target)
                start = _file_offset(rva, sections)
                if start + size > len(data):
                    raise PeError("a resource runs past the end of the file")
                yield data[start:start + size]

    for name, target in entries(0):
        if name & 0x80000000:
            continue
        if not target & 0x80000000:
            raise PeError("a resource type without a directory")
        found[name] = list(leaves(target & 0x7FFFFFFF, 2))
    return found


def _align(offset):
    return (offset + 3) & ~3


def _blocks(data, start, end):
    """The (key, value bytes, is_text, children start, block end) of each version block."""
    while start + 6 <= end:
        length, value_length, kind = _unpack("<HHH", data, start)
        if length == 0:
            break
        if start + length > end:
            raise PeError("a version block runs past its parent")
        key_end = start + 6
        while True:
            (unit,) = _unpack("<H", data, key_end)
            if unit == 0:
                break
            key_end += 2
        key = data[start + 6:key_end].decode("utf-16-le")
        value_start = _align(key_end + 2)
        value_size = value_length * 2 if kind == 1 else value_length
        yield key, data[value_start:value_start + value_size], kind == 1, \
            _align(value_start + value_size), start + length
        start = _align(start + length)


def version_info(data):
    """(file version (major, minor, patch, build), {string name: text}) of a version resource."""
    roots = list(_blocks(data, 0, len(data)))
    if not roots or roots[0][0] != "VS_VERSION_INFO":
        raise PeError("not a version resource")
    _, fixed, _, children, end = roots[0]
    signature, _, ms, ls = _unpack("<IIII", fixed, 0)
    if signature != FIXED_INFO_SIGNATURE:
        raise PeError("no fixed file information")
    strings = {}
    for key, _, _, table_start, table_end in _blocks(data, children, end):
        if key != "StringFileInfo":
            continue
        for _, _, _, string_start, string_end in _blocks(data, table_start, table_end):
            for name, value, is_text, _, _ in _blocks(data, string_start, string_end):
                if is_text:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings
