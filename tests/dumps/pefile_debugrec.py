#!/usr/bin/python3
"""Prints what python3-pefile reads of each file's debug entries, CodeView records and
overlay, in the lines the ModernRecords test builds from our readers:

  file<TAB>debug k type SizeOfData AddressOfRawData PointerToRawData
  file<TAB>rsds k {GUID} age PATHHEX      (or: nb10 k signature age PATHHEX)
  file<TAB>overlay offset size            (or: overlay none)

pefile counts the certificate table as overlay; the view does not, so a table at the
start of pefile's overlay is skipped and one that ends the file is cut off.
"""
import sys

import pefile


def main():
    for path in sys.argv[1:]:
        try:
            pe = pefile.PE(path, fast_load=True)
            pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
        except Exception:  # a file pefile refuses is simply not compared
            continue
        for k, entry in enumerate(getattr(pe, "DIRECTORY_ENTRY_DEBUG", []), 1):
            s = entry.struct
            print(f"{path}\tdebug {k} {s.Type} {s.SizeOfData} {s.AddressOfRawData} {s.PointerToRawData}")
            cv = entry.entry
            if s.Type != 2 or cv is None:
                continue
            name = getattr(cv, "PdbFileName", b"").split(b"\0")[0].hex().upper()
            if hasattr(cv, "CvSignature"):
                guid = "{%08X-%04X-%04X-%02X%02X-%012X}" % (cv.Signature_Data1, cv.Signature_Data2,
                                                           cv.Signature_Data3, cv.Signature_Data4,
                                                           cv.Signature_Data5, cv.Signature_Data6_value)
                print(f"{path}\trsds {k} {guid} {cv.Age} {name}")
            else:
                print(f"{path}\tnb10 {k} {cv.Signature} {cv.Age} {name}")
        start = pe.get_overlay_data_start_offset()
        end = len(pe.__data__)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        if start is not None and security.VirtualAddress and security.Size:
            cert_start, cert_end = security.VirtualAddress, security.VirtualAddress + security.Size
            if cert_start >= start and cert_end <= end:
                if cert_start - start < 8:
                    start = cert_end
                elif end - cert_end < 8:
                    end = cert_start
        if start is None or start >= end:
            print(f"{path}\toverlay none")
        else:
            print(f"{path}\toverlay {start} {end - start}")


if __name__ == "__main__":
    main()
