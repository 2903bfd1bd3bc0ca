#!/usr/bin/python3
"""Prints the TLS, load configuration, debug directory and delay-import fields that
python3-pefile reads, under the labels of the Structure view.

One line per field: file, view, label, value (decimal). The views are "TLS",
"LoadConfig", "LoadConfigLayout", "Debug<k>" and "Delay<k>" (k from 1). A file pefile cannot parse gives
nothing.
"""
import struct
import sys

import pefile

TLS = ["StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks", "SizeOfZeroFill",
       "Characteristics"]
# The view's label, then pefile's field names (they changed between releases).
LOAD_CONFIG = [("Characteristics", ["Size", "Characteristics"]), ("TimeDateStamp", ["TimeDateStamp"]),
               ("MajorVersion", ["MajorVersion"]), ("MinorVersion", ["MinorVersion"]),
               ("GlobalFlagsClear", ["GlobalFlagsClear"]), ("GlobalFlagsSet", ["GlobalFlagsSet"]),
               ("CriticalSectionDefaultTimeout", ["CriticalSectionDefaultTimeout"]),
               ("DeCommitFreeBlockThreshold", ["DeCommitFreeBlockThreshold"]),
               ("DeCommitTotalFreeThreshold", ["DeCommitTotalFreeThreshold"]),
               ("LockPrefixTable", ["LockPrefixTable"]), ("MaximumAllocationSize", ["MaximumAllocationSize"]),
               ("VirtualMemoryThreshold", ["VirtualMemoryThreshold"]), ("ProcessHeapFlags", ["ProcessHeapFlags"]),
               ("ProcessAffinityMask", ["ProcessAffinityMask"]), ("CSDVersion", ["CSDVersion"]),
               ("Reserved1", ["Reserved1", "DependentLoadFlags"]), ("EditList", ["EditList"]),
               ("SecurityCookie", ["SecurityCookie"]), ("SEHandlerTable", ["SEHandlerTable"]),
               ("SEHandlerCount", ["SEHandlerCount"])]
# The current layout's view: every field pefile reads, under the view's label where
# the names differ.
LAYOUT_LABELS = {"Reserved1": "DependentLoadFlags", "CodeIntegrityFlags": "CodeIntegrity.Flags",
                 "CodeIntegrityCatalog": "CodeIntegrity.Catalog",
                 "CodeIntegrityCatalogOffset": "CodeIntegrity.CatalogOffset",
                 "CodeIntegrityReserved": "CodeIntegrity.Reserved"}
DEBUG = [("Characteristics", "Characteristics"), ("TimeDateStamp", "TimeDateStamp"),
         ("MajorVersion", "MajorVersion"), ("MinorVersion", "MinorVersion"), ("_Type", "Type"),
         ("SizeOfData", "SizeOfData"), ("AddressOfRawData", "AddressOfRawData"),
         ("PointerToRawData", "PointerToRawData")]
# In the order of the descriptor's fields.
DELAY = [("Attributes", "grAttrs"), ("Name", "szName"), ("ModuleHandle", "phmod"),
         ("DelayImportAddressTable", "pIAT"), ("DelayImportNameTable", "pINT"),
         ("BoundDelayImportTable", "pBoundIAT"), ("UnloadDelayImportTable", "pUnloadIAT"),
         ("TimeStamp", "dwTimeStamp")]


def emit(path, view, label, value):
    print(f"{path}\t{view}\t{label}\t{int(value)}")


def main():
    for path in sys.argv[1:]:
        try:
            pe = pefile.PE(path, fast_load=True)
            pe.parse_data_directories(directories=[
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"],
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"],
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"],
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
        except Exception:  # a file pefile refuses is simply not compared
            continue
        is64 = pe.OPTIONAL_HEADER.Magic == 0x20B
        tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
        if tls is not None:
            for name in TLS:
                value = getattr(tls.struct, name)
                # The view shows the low half of the PE32+ callback pointer.
                if name == "AddressOfCallBacks" and is64:
                    value &= 0xFFFFFFFF
                emit(path, "TLS", name, value)
        config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
        if config is not None:
            for label, names in LOAD_CONFIG:
                for name in names:
                    if hasattr(config.struct, name):
                        emit(path, "LoadConfig", label, getattr(config.struct, name))
                        break
            for keys in config.struct.__keys__:
                emit(path, "LoadConfigLayout", LAYOUT_LABELS.get(keys[0], keys[0]), getattr(config.struct, keys[0]))
        for k, entry in enumerate(getattr(pe, "DIRECTORY_ENTRY_DEBUG", []), 1):
            for label, name in DEBUG:
                emit(path, f"Debug{k}", label, getattr(entry.struct, name))
        for k, entry in enumerate(getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []), 1):
            # pefile turns the virtual addresses of an old-style descriptor into RVAs;
            # the view shows the fields as stored, so take them from the file.
            offset = entry.struct.get_file_offset()
            stored = struct.unpack_from("<8I", pe.__data__, offset)
            for (label, _), value in zip(DELAY, stored):
                emit(path, f"Delay{k}", label, value)


if __name__ == "__main__":
    main()
