#!/usr/bin/env python3
"""Writes the property-tree byte-format samples with Python's struct module,
independently of the C++ writer:

  ptree_sample_le.bin  the sample tree, every field little-endian
  ptree_sample_be.bin  the same tree big-endian, except the namespace "native",
                       which stays little-endian inside the big-endian record

Run from this folder: python3 make_ptree_samples.py
"""
import struct

T_CHAR, T_UCHAR, T_SHORT, T_USHORT, T_INT, T_UINT, T_HALF, T_FLOAT, T_DOUBLE = range(1, 10)
T_STRING, T_NS, T_ARRAY, T_NSA = 10, 11, 12, 13


def text(o, s):
    b = s.encode()
    return struct.pack(o + "I", len(b) + 1) + b + b"\0"


def namespace(o, entries):
    """entries: (name, tag, payload) with payload a function of the byte order."""
    entries = sorted(entries, key=lambda e: e[0].encode())
    heads = b"".join(text(o, name) + struct.pack(o + "I", tag) for name, tag, _ in entries)
    payloads = b"".join(payload(o) for _, _, payload in entries)
    body = struct.pack(o + "Ii", T_NS, len(entries)) + heads + payloads
    return struct.pack(o + "Q", len(body) + 8) + body


def array(o, tag, fmt, nx, ny, nz, values):
    head = struct.pack(o + "IiiiI", T_ARRAY, nx, ny, nz, tag)
    return head + struct.pack(o + fmt * len(values), *values)


def scalar(fmt, value):
    return lambda o: struct.pack(o + fmt, value)


def sample(native_order):
    """The sample tree; the "native" namespace is written in native_order, or in
    the outer order when native_order is None."""
    inner = [("x", T_INT, scalar("i", 7)),
             ("y", T_ARRAY, lambda o: array(o, T_FLOAT, "f", 2, 1, 1, [1.5, -2.0]))]
    return [
        ("a", T_INT, scalar("i", -5)),
        ("c", T_CHAR, scalar("c", b"Q")),
        ("d", T_DOUBLE, scalar("d", 1234.5678)),
        ("f", T_FLOAT, scalar("f", 0.1)),
        ("h", T_HALF, scalar("e", 1.5)),
        ("sh", T_SHORT, scalar("h", -2)),
        ("uc", T_UCHAR, scalar("B", 200)),
        ("ui", T_UINT, scalar("I", 4000000000)),
        ("us", T_USHORT, scalar("H", 65000)),
        ("s", T_STRING, lambda o: text(o, "hello")),
        ("u16", T_ARRAY, lambda o: array(o, T_USHORT, "H", 3, 2, 1, [1, 2, 3, 4, 5, 65535])),
        ("f32", T_ARRAY, lambda o: array(o, T_FLOAT, "f", 2, 2, 1, [0.5, -3.25, 65536.0, 0.1])),
        ("f64", T_ARRAY, lambda o: array(o, T_DOUBLE, "d", 1, 1, 2, [0.25, -1e300])),
        ("h16", T_ARRAY, lambda o: array(o, T_HALF, "e", 3, 1, 1, [0.5, -2.0, 65504.0])),
        ("i32", T_ARRAY, lambda o: array(o, T_INT, "i", 1, 3, 1, [-2, 16909060, -2147483648])),
        ("i8", T_ARRAY, lambda o: array(o, T_CHAR, "b", 2, 1, 1, [65, 66])),
        ("list", T_NSA, lambda o: struct.pack(o + "Ii", T_NSA, 2)
         + namespace(o, [("k", T_STRING, lambda o2: text(o2, "v"))])
         + namespace(o, [("n", T_USHORT, scalar("H", 7))])),
        ("native", T_NS, lambda o: namespace(native_order or o, inner)),
    ]


if __name__ == "__main__":
    with open("ptree_sample_le.bin", "wb") as f:
        f.write(namespace("<", sample(None)))
    with open("ptree_sample_be.bin", "wb") as f:
        f.write(namespace(">", sample("<")))
