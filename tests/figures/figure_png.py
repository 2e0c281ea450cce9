"""The PNG files the figures tools write, checked without matplotlib."""

import struct
import zlib


def png_size(path):
    """Width and height of a PNG file whose signature, header and end are intact."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13, "no header chunk first"
    (crc,) = struct.unpack(">I", data[29:33])
    assert crc == zlib.crc32(data[12:29]), "header chunk damaged"
    assert data[-12:] == b"\x00\x00\x00\x00IEND\xaeB`\x82", "no end chunk: file cut"
    return struct.unpack(">II", data[16:24])
