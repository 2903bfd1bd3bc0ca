#!/usr/bin/python3
"""Prints the base relocation targets of a PE file as python3-pefile reads them:
one 'RVA<TAB>value' line per non-padding entry, sorted by value, then RVA."""
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_BASERELOC']])
wide = pe.OPTIONAL_HEADER.Magic == 0x20B
rows = []
for block in getattr(pe, 'DIRECTORY_ENTRY_BASERELOC', []):
    for entry in block.entries:
        raw = (entry.type << 12) | (entry.rva - block.struct.VirtualAddress)
        if raw == 0:
            continue
        value = pe.get_qword_at_rva(entry.rva) if wide else pe.get_dword_at_rva(entry.rva)
        if value is None:
            continue
        rows.append((value, entry.rva))
for value, rva in sorted(rows):
    print('%X\t%X' % (rva, value))
