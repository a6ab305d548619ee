#!/usr/bin/python3
"""Checks the form of a built dravelin.exe: its headers, imports, entry point,
size and resources (the manifest and the icon).

Usage:
  check_image.py EXE --arch x86|x64 --map LINK.map --ico FILE.ico
                 --manifest FILE.manifest

--arch x86 checks the product, --arch x64 its 64-bit twin. The entry point
must be the runtime's mainCRTStartup, as the linker's map of the same link
(--map) places it; the resources must be the bytes of the .ico and manifest
files, so a stale build is caught too. Every difference found is printed;
the exit status is 1 if there was any.
"""

import argparse
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
from xml.parsers import expat

import pefile

MOST_BYTES = 1_572_864  # 1.5 MiB

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
RESOURCE_TYPES = {RT_ICON: "RT_ICON", RT_GROUP_ICON: "RT_GROUP_ICON", RT_MANIFEST: "RT_MANIFEST"}
LANGUAGE = 1033  # US English

IMPORTS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
DLL_CHARACTERISTICS = 0x8140  # DYNAMIC_BASE | NX_COMPAT | TERMINAL_SERVER_AWARE

ICON_SIZES = (256, 128, 96, 72, 64, 48, 32, 24, 16)
ICON_GROUP = "IDI_ICON1"
ICON_COLOUR_COUNT, ICON_PLANES, ICON_BITS = 32, 1, 32
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
UTF8_BOM = b"\xef\xbb\xbf"
# Every element of the manifest, depth first: its path, and its attributes.
MANIFEST_TREE = [
    ("assembly", {"manifestVersion": "1.0"}),
    ("assembly/trustInfo", {}),
    ("assembly/trustInfo/security", {}),
    ("assembly/trustInfo/security/requestedPrivileges", {}),
    ("assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
     {"level": "requireAdministrator", "uiAccess": "false"}),
]

ARCHES = {
    # machine, optional header magic, large-address aware
    "x86": (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], 0x10B, False),
    "x64": (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], 0x20B, True),
}
# The runtime's console-style start-up, which calls main(). The map names it
# without the 32-bit underscore.
ENTRY_SYMBOL = "mainCRTStartup"

problems = []


def fail(message):
    problems.append(message)


def expect(what, actual, expected, show=repr):
    if actual != expected:
        fail(f"{what}: {show(actual)}, expected {show(expected)}")


def flag_names(value, table):
    flags = sorted((bit, name) for name, bit in table.items() if isinstance(name, str))
    return ", ".join(name for bit, name in flags if value & bit) or "none"


def check_headers(pe, arch):
    machine, magic, large_address_aware = ARCHES[arch]
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    expect("machine", fh.Machine, machine, hex)
    expect("optional header magic (0x10b PE32, 0x20b PE32+)", oh.Magic, magic, hex)
    expect("link timestamp", fh.TimeDateStamp, 0)
    expect("subsystem (2 = windowed)", oh.Subsystem,
           pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
    for field in ("MajorOperatingSystemVersion", "MinorOperatingSystemVersion",
                  "MajorSubsystemVersion", "MinorSubsystemVersion"):
        expect(field, getattr(oh, field), 6 if field.startswith("Major") else 0)

    chars = pefile.IMAGE_CHARACTERISTICS
    wanted = {
        "IMAGE_FILE_EXECUTABLE_IMAGE": True,
        "IMAGE_FILE_DLL": False,
        "IMAGE_FILE_RELOCS_STRIPPED": False,
        "IMAGE_FILE_LARGE_ADDRESS_AWARE": large_address_aware,
    }
    for name, on in wanted.items():
        if bool(fh.Characteristics & chars[name]) != on:
            fail(f"Characteristics 0x{fh.Characteristics:04x}: {name} should be "
                 f"{'set' if on else 'clear'}")

    dll = oh.DllCharacteristics
    if dll != DLL_CHARACTERISTICS:
        table = pefile.DLL_CHARACTERISTICS
        fail(f"DllCharacteristics 0x{dll:04x}, expected 0x{DLL_CHARACTERISTICS:04x}; "
             f"extra: {flag_names(dll & ~DLL_CHARACTERISTICS, table)}; "
             f"missing: {flag_names(DLL_CHARACTERISTICS & ~dll, table)}")


def check_directories(pe):
    dirs = {d.name.replace("IMAGE_DIRECTORY_ENTRY_", ""): d for d in pe.OPTIONAL_HEADER.DATA_DIRECTORY}
    for name, why in (("EXPORT", "an exe exports nothing"),
                      ("SECURITY", "the exe is not signed"),
                      ("DEBUG", "the exe carries no debug directory"),
                      ("COM_DESCRIPTOR", "the exe is native code"),
                      ("DELAY_IMPORT", "every import is an ordinary one")):
        d = dirs[name]
        if d.VirtualAddress or d.Size:
            fail(f"{name} directory at 0x{d.VirtualAddress:x}, {d.Size} bytes: should be empty ({why})")
    if dirs["BASERELOC"].Size == 0 or not getattr(pe, "DIRECTORY_ENTRY_BASERELOC", None):
        fail("no base relocations: the image could not be moved (DYNAMIC_BASE needs them)")
    if not dirs["RESOURCE"].Size:
        fail("no resource directory")


def check_imports(pe):
    names = [e.dll.decode("ascii", "replace") for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    lowered = sorted(n.lower() for n in names)
    if lowered != sorted(IMPORTS):
        extra = sorted(set(lowered) - IMPORTS)
        missing = sorted(IMPORTS - set(lowered))
        fail(f"imports {names}: extra {extra}, missing {missing}"
             + (", some named twice" if len(lowered) != len(set(lowered)) else ""))


def map_symbol(map_path, symbol):
    """The address the linker's map gives a symbol, or None."""
    line = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+" + re.escape(symbol) + r"\s*$")
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for text in f:
            m = line.match(text)
            if m:
                return int(m.group(1), 16)
    return None


def check_entry(pe, map_path):
    oh = pe.OPTIONAL_HEADER
    entry = oh.AddressOfEntryPoint
    section = pe.get_section_by_rva(entry)
    if section is None or not section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]:
        fail(f"entry point 0x{entry:x} is not in an executable section")
    if not os.path.isfile(map_path):
        fail(f"no link map at {map_path}")
        return
    address = map_symbol(map_path, ENTRY_SYMBOL)
    if address is None:
        fail(f"{ENTRY_SYMBOL} is not in the link map {map_path}")
    elif address != oh.ImageBase + entry:
        fail(f"entry point 0x{oh.ImageBase + entry:x} is not {ENTRY_SYMBOL} (0x{address:x})")


def resource_tree(pe):
    """{type id: {name (int id or str): {language: bytes}}}"""
    tree = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return tree
    stamps = [root.struct.TimeDateStamp]
    for t in root.entries:
        type_key = t.id if t.name is None else str(t.name)
        stamps.append(t.directory.struct.TimeDateStamp)
        names = tree.setdefault(type_key, {})
        for n in t.directory.entries:
            name_key = n.id if n.name is None else str(n.name)
            stamps.append(n.directory.struct.TimeDateStamp)
            langs = names.setdefault(name_key, {})
            for lang in n.directory.entries:
                s = lang.data.struct
                langs[lang.id] = pe.get_data(s.OffsetToData, s.Size)
    if any(stamps):
        fail(f"resource directories carry timestamps {sorted(set(stamps))}: should all be 0")
    return tree


def check_resource_table(tree):
    types = set(tree)
    if types != set(RESOURCE_TYPES):
        def named(ids):
            return sorted(type_name(i) for i in ids)
        fail(f"resource types {named(types)}: extra {named(types - set(RESOURCE_TYPES))}, "
             f"missing {named(set(RESOURCE_TYPES) - types)}")
    for type_key, names in tree.items():
        for name, langs in names.items():
            if list(langs) != [LANGUAGE]:
                fail(f"resource {type_name(type_key)} {name!r}: "
                     f"languages {sorted(langs)}, expected only {LANGUAGE}")


def type_name(type_key):
    return pefile.RESOURCE_TYPE.get(type_key, str(type_key)) if isinstance(type_key, int) else repr(type_key)


def only_entry(tree, type_key):
    """The one resource of a type, as (name, bytes); None if there is not exactly one."""
    names = tree.get(type_key, {})
    if len(names) != 1:
        fail(f"{len(names)} {RESOURCE_TYPES[type_key]} resources, expected exactly one: {sorted(names, key=str)}")
        return None
    (name, langs), = names.items()
    return name, next(iter(langs.values()), b"")


def check_manifest(tree, source):
    found = only_entry(tree, RT_MANIFEST)
    if found is None:
        return
    name, data = found
    expect("manifest's resource id", name, 1)
    with open(source, "rb") as f:
        if f.read() != data:
            fail(f"the manifest in the exe is not the bytes of {source} (a stale build?)")
    if not data.startswith(UTF8_BOM):
        fail(f"the manifest does not start with the UTF-8 BOM: {data[:8]!r}")

    declaration = {}
    parser = expat.ParserCreate()
    parser.XmlDeclHandler = lambda version, encoding, standalone: declaration.update(
        version=version, encoding=encoding, standalone=standalone)
    try:
        parser.Parse(data, True)
        root = ET.fromstring(data)
    except (expat.ExpatError, ET.ParseError) as e:
        fail(f"the manifest is not well-formed XML: {e}")
        return
    if declaration.get("standalone") != 1:
        fail(f"the manifest's XML declaration is not standalone=\"yes\": {declaration or 'no declaration'}")

    elements = []

    def walk(element, path):
        tag = element.tag
        if not isinstance(tag, str):
            return
        namespace, local = tag[1:].split("}", 1) if tag.startswith("{") else ("", tag)
        here = f"{path}/{local}" if path else local
        if namespace != ASM_V1:
            fail(f"manifest element {here} is in namespace {namespace!r}, expected {ASM_V1!r}")
        elements.append((here, dict(element.attrib)))
        for text, where in ((element.text, "inside"), (element.tail, "after")):
            if text and text.strip():
                fail(f"manifest has text {text.strip()!r} {where} {here}")
        for child in element:
            walk(child, here)

    walk(root, "")
    if elements != MANIFEST_TREE:
        got = "\n    ".join(f"{p} {a}" for p, a in elements)
        want = "\n    ".join(f"{p} {a}" for p, a in MANIFEST_TREE)
        fail(f"manifest elements differ; found:\n    {got}\n  expected:\n    {want}")


def mask_bytes(size):
    return (size + 31) // 32 * 4 * size


def check_icon_image(icon_id, size, data, source_image):
    where = f"RT_ICON {icon_id} ({size} px)"
    if data.startswith(PNG_SIGNATURE):
        fail(f"{where} is a PNG, expected an uncompressed DIB")
        return
    if len(data) < 40:
        fail(f"{where} is {len(data)} bytes, too short for a BITMAPINFOHEADER")
        return
    (header_size, width, height, planes, bits, compression, size_image,
     _, _, _, _) = struct.unpack_from("<IiiHHIIiiII", data)
    pixels = size * size * 4
    mask = mask_bytes(size)
    for field, actual, expected in (
            ("biSize", header_size, 40),
            ("biWidth", width, size),
            ("biHeight", height, 2 * size),
            ("biPlanes", planes, 1),
            ("biBitCount", bits, 32),
            ("biCompression", compression, 0),
            ("image size", len(data), 40 + pixels + mask)):
        expect(f"{where} {field}", actual, expected)
    if size_image not in (0, pixels, pixels + mask):
        fail(f"{where} biSizeImage {size_image}: expected 0, {pixels} (pixels) "
             f"or {pixels + mask} (pixels and mask)")
    if data != source_image:
        fail(f"{where} is not the matching image of the .ico file (a stale build?)")
    if len(data) != 40 + pixels + mask:
        return
    if any(data[40 + pixels:]):
        fail(f"{where} AND mask is not all zero: transparency belongs to the alpha channel")
    alphas = set(data[40 + 3:40 + pixels:4])
    kinds = {"transparent (0)": 0 in alphas,
             "partly transparent (1..254)": any(0 < a < 255 for a in alphas),
             "opaque (255)": 255 in alphas}
    lacking = [k for k, present in kinds.items() if not present]
    if lacking:
        fail(f"{where} alpha channel has no {' and no '.join(lacking)} pixels")


def ico_images(path):
    """The images of an .ico file, in its directory's order."""
    with open(path, "rb") as f:
        data = f.read()
    _, _, count = struct.unpack_from("<HHH", data)
    images = []
    for i in range(count):
        *_, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(data[offset:offset + length])
    return images


def check_icons(tree, ico_path):
    found = only_entry(tree, RT_GROUP_ICON)
    icons = {name: next(iter(langs.values()), b"") for name, langs in tree.get(RT_ICON, {}).items()}
    expect("RT_ICON ids", sorted(icons, key=str), list(range(1, len(ICON_SIZES) + 1)))
    source = ico_images(ico_path)
    if len(source) != len(ICON_SIZES):
        fail(f"{ico_path} holds {len(source)} images, expected {len(ICON_SIZES)}")
        return
    if found is None:
        return
    name, group = found
    expect("icon group's name", name, ICON_GROUP)
    if len(group) < 6:
        fail(f"icon group is {len(group)} bytes long")
        return
    reserved, kind, count = struct.unpack_from("<HHH", group)
    expect("icon group header (reserved, type, count)", (reserved, kind, count), (0, 1, len(ICON_SIZES)))
    expect("icon group length", len(group), 6 + 14 * count)
    for i, size in enumerate(ICON_SIZES[:count]):
        if 6 + 14 * (i + 1) > len(group):
            break
        w, h, colours, zero, planes, bits, length, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        side = size % 256
        expect(f"icon group entry {i + 1} (width, height, colours, reserved, planes, bits, id)",
               (w, h, colours, zero, planes, bits, icon_id),
               (side, side, ICON_COLOUR_COUNT, 0, ICON_PLANES, ICON_BITS, i + 1))
        image = icons.get(icon_id)
        if image is None:
            fail(f"icon group entry {i + 1} names RT_ICON {icon_id}, which is not there")
            continue
        expect(f"icon group entry {i + 1} byte count", length, len(image))
        check_icon_image(icon_id, size, image, source[i])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("exe")
    ap.add_argument("--arch", choices=sorted(ARCHES), required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--ico", required=True)
    ap.add_argument("--manifest", required=True)
    args = ap.parse_args()

    size = os.path.getsize(args.exe)
    if size > MOST_BYTES:
        fail(f"{args.exe} is {size} bytes, more than {MOST_BYTES}")
    pe = pefile.PE(args.exe)
    for warning in pe.get_warnings():
        fail(f"pefile: {warning}")
    check_headers(pe, args.arch)
    check_directories(pe)
    check_imports(pe)
    check_entry(pe, args.map)
    tree = resource_tree(pe)
    check_resource_table(tree)
    check_manifest(tree, args.manifest)
    check_icons(tree, args.ico)

    if problems:
        print(f"{args.exe} ({args.arch}): {len(problems)} problem(s)")
        for p in problems:
            print(f"  - {p}")
        return 1
    print(f"{args.exe} ({args.arch}, {size} bytes): as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
