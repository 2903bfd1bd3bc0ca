#!/usr/bin/python3
"""Prints what python3-pefile reads of the exports and imports of each file named,
in the line form the tree tests compare with:

FILE <path>
EXPORT <ordinal>\t<name or ->\t<forwarder or ->\t<RVA in hex>
IMPORT <module>\t<name, or #ordinal>
DELAY <module>\t<name, or #ordinal>
ERROR <text>            (pefile could not read the file)
"""
import io
import sys

import pefile


def text(b):
    """The name in latin-1 with control characters written \\xNN, as the program
    writes its labels."""
    s = b.decode('latin-1') if isinstance(b, bytes) else str(b)
    return ''.join('\\x%02X' % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c for c in s)


def main(paths):
    for path in paths:
        print('FILE ' + path)
        try:
            # pefile stops at 8192 named exports by default; libgnat has 14242.
            pe = pefile.PE(path, max_symbol_exports=0x10000)
        except Exception as e:  # pefile refuses some hand-made files outright
            print('ERROR ' + str(e).replace('\n', ' '))
            continue
        for e in getattr(getattr(pe, 'DIRECTORY_ENTRY_EXPORT', None), 'symbols', []) or []:
            print('EXPORT %d\t%s\t%s\t%X' % (e.ordinal, text(e.name) if e.name else '-',
                                             text(e.forwarder) if e.forwarder else '-', e.address))
        for kind, attr in (('IMPORT', 'DIRECTORY_ENTRY_IMPORT'), ('DELAY', 'DIRECTORY_ENTRY_DELAY_IMPORT')):
            for d in getattr(pe, attr, []) or []:
                for i in d.imports:
                    name = text(i.name) if i.name else '#%d' % i.ordinal
                    print('%s %s\t%s' % (kind, text(d.dll), name))
        sys.stdout.flush()


if __name__ == '__main__':
    sys.stdout = io.TextIOWrapper(sys.stdout.buffer, encoding='latin-1', newline='\n')
    main(sys.argv[1:])
