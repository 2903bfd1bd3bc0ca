#!/usr/bin/env python3
"""Writes a PE32+ DLL whose .text is a donor image's code section repeated until it
holds at least SIZE_MB megabytes: real compiler output (calls, switches, callbacks) in
the amount of today's largest DLLs, made in a second where compiling that much code
would take an hour. Calls from one copy land in the same places of the next, so the
code scan and the listing meet what they meet in a real image.

usage: gen-big-image.py DONOR.dll SIZE_MB OUT.dll
"""
import struct
import sys

donor, size_mb, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(donor, "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
count = struct.unpack_from("<H", data, pe + 6)[0]
opt_size = struct.unpack_from("<H", data, pe + 20)[0]
text = None
for i in range(count):
    at = pe + 24 + opt_size + 40 * i
    name, vsize, rva, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, at)
    if name.rstrip(b"\0") == b".text":
        text = data[raw_ptr:raw_ptr + raw_size]
if not text:
    sys.exit("no .text in " + donor)
copies = -(-size_mb * 1024 * 1024 // len(text))
code = text * copies
code += b"\xcc" * (-len(code) % 0x200)

file_align, sect_align, headers = 0x200, 0x1000, 0x400
image = bytearray(headers)
image[0:2] = b"MZ"
struct.pack_into("<I", image, 0x3C, 0x80)
struct.pack_into("<4sHHIIIHH", image, 0x80, b"PE\0\0", 0x8664, 1, 1700000000, 0, 0, 240, 0x2022)
o = 0x98
size_image = sect_align + -(-len(code) // sect_align) * sect_align
struct.pack_into("<HBBIIIII", image, o, 0x20B, 14, 0, len(code), 0, 0, 0x1000, 0x1000)
struct.pack_into("<QIIHHHHHHIIIIHHQQQQII", image, o + 24, 0x180000000, sect_align, file_align, 6, 0, 0, 0, 6, 0, 0,
                 size_image, headers, 0, 3, 0x160, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
struct.pack_into("<8sIIIIIIHHI", image, o + 240, b".text", len(code), 0x1000, len(code), headers, 0, 0, 0, 0,
                 0x60000020)
with open(out, "wb") as f:
    f.write(image)
    f.write(code)
print(f"{out}: {len(code) / 1048576:.1f} MB of code ({copies} copies of {donor}'s .text)")
