#!/usr/bin/env bash
# Rebuilds simd64.dll from simd.c with mingw-w64 (AVX2, FMA, SSE4.2 code).
# The committed binary is what the tests use; run this only to change the fixture.
set -euo pipefail
cd "$(dirname "$0")"
SOURCE_DATE_EPOCH=1700000000 x86_64-w64-mingw32-gcc -O2 -mavx2 -mfma -msse4.2 -shared -nostartfiles -e DllMain \
  -o simd64.dll simd.c -lkernel32 \
  -Wl,--build-id=sha1 -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--image-base,0x180000000 -s
