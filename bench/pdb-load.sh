#!/usr/bin/env bash
# Times loading the debug-symbol list of a large program database beside
# llvm-pdbutil dumping the same symbols, and prints the ratio:
#   bench/pdb-load.sh BUILD [UNITS]
# The database (about 50 MB for 60 units of 1,000 routines) is generated once into
# BUILD/bench/big-pdb with clang-cl and lld-link; building it takes several minutes.
set -euo pipefail
BUILD=${1:-build/rel}
UNITS=${2:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=$BUILD/bench/big-pdb
if [ ! -f "$DIR/big.pdb" ]; then
  mkdir -p "$DIR"
  (cd "$DIR" && python3 "$ROOT/bench/gen-pdb-source.py" "$UNITS" 1000 > /dev/null &&
   ls u*.cpp main.cpp | xargs -P "$(nproc)" -I{} sh -c \
     'clang-cl-14 --target=x86_64-pc-windows-msvc /c /Od /Zi /GS- /GR- /Zl /Fo$(basename {} .cpp).obj {}' &&
   lld-link /nodefaultlib /entry:mainCRTStartup /subsystem:console /machine:x64 /debug \
     /out:big.exe /pdb:big.pdb ./*.obj && rm -f ./*.cpp ./*.obj)
fi
ls -l "$DIR/big.pdb"
t() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }
read -r peer peerMem < <(t llvm-pdbutil dump --publics --globals --symbols "$DIR/big.pdb")
read -r dia diaMem < <(t "$BUILD/cli/tarvex" symbols --dia "$DIR/big.exe")
read -r handler handlerMem < <(t "$BUILD/cli/tarvex" symbols "$DIR/big.exe")
echo "llvm-pdbutil dump --publics --globals --symbols: ${peer} s, ${peerMem} KB"
echo "tarvex symbols --dia (whole open, DIA list):     ${dia} s, ${diaMem} KB, ratio $(echo "scale=2; $dia / $peer" | bc)"
echo "tarvex symbols (whole open, symbol handler):     ${handler} s, ${handlerMem} KB, ratio $(echo "scale=2; $handler / $peer" | bc)"
