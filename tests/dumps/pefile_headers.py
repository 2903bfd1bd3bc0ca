#!/usr/bin/python3
"""Prints the header fields python3-pefile reads, under the labels of the Structure view.

One line per field: file, view, label, value (decimal, or the quoted padded name of a
section). A file pefile cannot parse gives one line: file, "ERROR".
"""
import sys

import pefile

DOS = ["magic", "cblp", "cp", "crlc", "cparhdr", "minalloc", "maxalloc", "ss", "sp", "csum", "ip", "cs",
       "lfarlc", "ovno"]
FILE = ["Machine", "NumberOfSections", "TimeDateStamp", "PointerToSymbolTable", "NumberOfSymbols",
        "SizeOfOptionalHeader", "Characteristics"]
OPTIONAL = ["Magic", "MajorLinkerVersion", "MinorLinkerVersion", "SizeOfCode", "SizeOfInitializedData",
            "SizeOfUninitializedData", "AddressOfEntryPoint", "BaseOfCode", "BaseOfData", "ImageBase",
            "SectionAlignment", "FileAlignment", "MajorOperatingSystemVersion", "MinorOperatingSystemVersion",
            "MajorImageVersion", "MinorImageVersion", "MajorSubsystemVersion", "MinorSubsystemVersion",
            "Reserved1", "SizeOfImage", "SizeOfHeaders", "CheckSum", "Subsystem", "DllCharacteristics",
            "SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve", "SizeOfHeapCommit", "LoaderFlags",
            "NumberOfRvaAndSizes"]
SECTION = [("Misc/VirtualSize", "Misc_VirtualSize"), ("VirtualAddress", "VirtualAddress"),
           ("SizeOfRawData", "SizeOfRawData"), ("PointerToRawData", "PointerToRawData"),
           ("PointerToRelocations", "PointerToRelocations"), ("PointerToLinenumbers", "PointerToLinenumbers"),
           ("NumberOfRelocations", "NumberOfRelocations"), ("NumberOfLinenumbers", "NumberOfLinenumbers"),
           ("Characteristics", "Characteristics")]


def emit(path, view, label, value):
    # Section names are raw bytes: write them back byte for byte.
    sys.stdout.buffer.write(f"{path}\t{view}\t{label}\t{value}\n".encode("latin-1"))


def dump(path):
    try:
        pe = pefile.PE(path, fast_load=True)
    except Exception:  # pefile refuses the file: nothing to compare
        sys.stdout.buffer.write(f"{path}\tERROR\n".encode("latin-1"))
        return
    dos = pe.DOS_HEADER
    for name in DOS:
        emit(path, "dos", "DOS_" + name, getattr(dos, "e_" + name))
    for i in range(4):
        emit(path, "dos", f"DOS_res({i})", int.from_bytes(dos.e_res[2 * i:2 * i + 2], "little"))
    emit(path, "dos", "DOS_oemid", dos.e_oemid)
    emit(path, "dos", "DOS_oeminfo", dos.e_oeminfo)
    for i in range(10):
        emit(path, "dos", f"DOS_res2({i})", int.from_bytes(dos.e_res2[2 * i:2 * i + 2], "little"))
    emit(path, "dos", "DOS_lfanew", dos.e_lfanew)
    for name in FILE:
        emit(path, "file", name, getattr(pe.FILE_HEADER, name))
    opt = getattr(pe, "OPTIONAL_HEADER", None)
    if opt is not None:
        for name in OPTIONAL:
            if hasattr(opt, name):
                emit(path, "optional", name, getattr(opt, name))
        for i, d in enumerate(opt.DATA_DIRECTORY):
            emit(path, "optional", f"DataDirectory[{i}].VirtualAddress", d.VirtualAddress)
            emit(path, "optional", f"DataDirectory[{i}].Size", d.Size)
    for i, s in enumerate(pe.sections):
        name = s.Name.split(b"\0")[0].decode("latin-1").ljust(8)
        emit(path, f"section{i}", "Name", f'"{name}"')
        for label, field in SECTION:
            emit(path, f"section{i}", label, getattr(s, field))


for p in sys.argv[1:]:
    dump(p)
