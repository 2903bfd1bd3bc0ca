#!/usr/bin/env bash
# Rebuilds sample64.dll from sample.c, sample.def and sample.rc with mingw-w64.
# The committed binary is what the tests use; run this only to change the sample.
set -euo pipefail
cd "$(dirname "$0")"
cc=x86_64-w64-mingw32-gcc
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# An import library for shlwapi whose imports are delay-loaded.
printf 'LIBRARY shlwapi.dll\nEXPORTS\n  PathIsDirectoryA\n' > "$tmp/shlwapi.def"
x86_64-w64-mingw32-dlltool --input-def "$tmp/shlwapi.def" --dllname shlwapi.dll --output-delaylib "$tmp/libshlwapi_delay.a"
x86_64-w64-mingw32-windres sample.rc -O coff -o "$tmp/sample.res"
SOURCE_DATE_EPOCH=1700000000 $cc -O1 -shared -nostartfiles -e DllMain -o sample64.dll sample.c sample.def "$tmp/sample.res" \
  "$tmp/libshlwapi_delay.a" -lkernel32 \
  -Wl,--build-id=sha1 -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--image-base,0x180000000 -s
# GNU ld builds the delay-load descriptor but leaves its data directory empty;
# point directory 13 at it so that the sample carries a real delay import.
/usr/bin/python3 - <<'PY'
import struct, pefile
pe = pefile.PE('sample64.dll')
data = bytearray(pe.__data__)
name_rva = pe.get_rva_from_offset(data.find(b'shlwapi.dll\0'))
at = data.find(struct.pack('<II', 1, name_rva))
assert at > 0, 'delay-load descriptor not found'
directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[13]
offset = directory.get_file_offset()
struct.pack_into('<II', data, offset, pe.get_rva_from_offset(at), 2 * 32)
pe.close()
open('sample64.dll', 'wb').write(bytes(data))
PY
