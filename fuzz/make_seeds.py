#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets that read more than a plain file: small,
valid inputs of each kind, so that a short run starts from inputs that reach the code
behind the signature checks. Run from the repository root; it rewrites fuzz/corpus/<target>/
for dvm_file, iso_probe, lsi_file, layout and lsi_table (cpm_file's seeds are real files)."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def noise(n, seed):
    out = bytearray(n)
    for i in range(n):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = seed >> 24
    return bytes(out)


# .dvm: the magic, sector count, disc type, extent count, starts (99) and ends (99).
def dvm_header(sectors, disc_type, extents):
    h = bytearray(4124)
    h[0:20] = b"VIZADOZOD IMAGE 1.00"
    struct.pack_into("<IiI", h, 24, sectors, disc_type, len(extents))
    for k, (start, end) in enumerate(extents):
        struct.pack_into("<I", h, 36 + 4 * k, start)
        struct.pack_into("<I", h, 432 + 4 * k, end)
    return bytes(h)


# Steering byte first: bit 0 Simple FS disk, bit 1 its entry, bits 2.. the volume split.
put("dvm_file", "one_extent_cd",
    b"\x00" + dvm_header(8, 100, [(0, 7)]) + noise(8 * 2048, 1))
put("dvm_file", "whole_image_no_extents_simplefs",
    b"\x01" + dvm_header(4, 0, []) + noise(4 * 2048, 2))
put("dvm_file", "three_extents_two_volumes",
    bytes([2 << 2]) + dvm_header(6, 2, [(0, 1), (2, 3), (4, 5)]) + noise(6 * 2048, 3))


# ISO: steering, 3 bytes of file size, then the bytes at sector 16 (cooked or raw layout).
def iso(steering, size, descriptor):
    return bytes([steering]) + struct.pack("<I", size)[:3] + descriptor


pvd = b"\x01CD001\x01\x00" + noise(56, 4)
bea = b"\x00BEA01\x01\x00" + noise(56, 5)
put("iso_probe", "cooked_pvd_cd", iso(0, 64 * 2048, pvd))
put("iso_probe", "cooked_udf_simplefs", iso(1, 40 * 2048 + 100, bea))
# The raw sector's sync, address and sub-header lie in front of the descriptor.
raw = b"\x00" + b"\xff" * 10 + b"\x00" + b"\x00\x02\x16\x02" + b"\x00" * 8 + pvd
put("iso_probe", "raw_pvd_cd", iso(2, 40 * 2352 + 7, raw))


# LSI tables: the header (64 bytes) and slots of 64 bytes, big-endian.
def unit_first(i):
    return 2097280 + (i - 1) * 2097152


def lsi_table(unit, slots, chain=(1, 0, 0)):
    t = bytearray(2048)
    t[0:11] = b"KORVACOPIER"
    t[12:15] = b"186"
    t[16:19] = b"LSI"
    active = sum(1 for s in slots if s[2])
    struct.pack_into(">8I", t, 20, chain[0], unit, chain[1], unit, chain[2], active,
                     1 if slots else 0, len(slots))
    lba = unit_first(unit) + 2048
    for i, (name, sectors, present, capacity) in enumerate(slots, 1):
        o = 64 * i
        struct.pack_into(">IQI", t, o, i, lba, sectors)
        t[o + 16] = 1 if present else 0
        t[o + 17:o + 17 + len(name)] = name
        if capacity:
            t[o + 52] = 1
            struct.pack_into(">I", t, o + 53, capacity)
        lba += (capacity if capacity else sectors) + 1
    return bytes(t)


# lsi_file: steering, 3 bytes of file size, name length, name, table of unit 2, table of unit 1.
def lsi_file(steering, size, name, table2=b"", table1=b""):
    return (bytes([steering]) + struct.pack("<I", size)[:3] + bytes([len(name)]) + name +
            table2.ljust(2048, b"\x00") + table1)


put("lsi_file", "first_file_new_chain", lsi_file(8, 3 * 512, b"game.lsi"))
put("lsi_file", "joins_chain_of_unit_1",
    lsi_file(8 | 2, 1000, b"second.lsi", b"", lsi_table(1, [(b"a.lsi", 4, True, 0)])))
put("lsi_file", "reuses_deleted_slot",
    lsi_file(8 | 1, 5 * 512, b"reuse.lsi",
             lsi_table(2, [(b"old.lsi", 3, False, 10), (b"kept.lsi", 2, True, 0)])))
put("lsi_file", "appends_slot",
    lsi_file(8 | 1, 70000, b"more.lsi", lsi_table(2, [(b"kept.lsi", 2, True, 0)])))
# The disk's code page (English: Windows-1252) has no kana: the name is refused.
put("lsi_file", "name_outside_code_page",
    lsi_file(8 | 1, 700, "ゲーム.lsi".encode(), lsi_table(2, [(b"kept.lsi", 2, True, 0)])))


# layout: 2 + 2 bytes of entry indexes, 4 of image size, a steering byte (signature in bits
# 4-5, Simple FS marker bit 6), then the header and table sectors.
def be32(v):
    return struct.pack(">I", v)


def cd_area(count, size):
    header = bytearray(512)
    header[0:11] = b"KORVACOPIER"
    struct.pack_into(">HI", header, 25, count, size)
    entries = bytearray(16 * count)
    for i in range(1, count):
        struct.pack_into(">II", entries, 16 * i + 1, size, 8192 + (i - 1) * size)
    return bytes(header) + bytes(entries)


put("layout", "cd_copier_three_partitions",
    struct.pack(">HHi", 1, 2, 1000) + bytes([1 << 4 | 2]) + cd_area(4, 4096))
sfs = bytearray(512)
sfs[0:14] = b"KORVAVIZADOZOD"
struct.pack_into(">HI", sfs, 25, 8, 2097152)
units = bytearray(128)
for i in range(1, 8):
    struct.pack_into(">I", units, 16 * i + 1, 2097152)
for i in (3, 4, 5):
    struct.pack_into(">HBB", units, 16 * i + 10, 3, 3, i - 2)
    if i < 5:
        struct.pack_into(">H", units, 16 * i + 14, i + 1)
put("layout", "simple_fs_one_run",
    struct.pack(">HHi", 3, 1, 4000) + bytes([2 << 4 | 0x40 | 8 | 1]) + bytes(sfs) + bytes(units))

# lsi_table: steering (signature bits), then the tables of partitions 1.. in turn.
put("lsi_table", "one_partition_two_files",
    b"\x00" + lsi_table(1, [(b"a.lsi", 4, True, 0), (b"b.lsi", 9, False, 12)]))
put("lsi_table", "chain_of_three",
    b"\x00" + lsi_table(1, [(b"a.lsi", 4, True, 0)], (3, 0, 2)) +
    lsi_table(2, [(b"b.lsi", 1, True, 0)], (3, 1, 3)) + lsi_table(3, [], (3, 2, 0)))
