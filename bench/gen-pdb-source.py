#!/usr/bin/env python3
# Writes N C++ units of M routines each, every routine with its own structure type,
# parameters and locals, for a program database of tens of megabytes:
#   gen-pdb-source.py UNITS ROUTINES
import sys

units, routines = int(sys.argv[1]), int(sys.argv[2])
for u in range(units):
    with open(f"u{u}.cpp", "w") as f:
        for r in range(routines):
            n = f"{u}_{r}"
            f.write(f"struct Record{n} {{ int a{n}; short b; char name[12]; unsigned flags : 3; Record{n}* next; }};\n")
            f.write(f"Record{n} gRecord{n};\n")
            f.write(f"int Routine{n}(Record{n}* p, int count) {{\n  int total = count;\n")
            f.write(f"  for (Record{n}* q = p; q; q = q->next) total += q->a{n} + q->b;\n  return total;\n}}\n")
        f.write(f"int Unit{u}() {{ int s = 0;\n")
        for r in range(routines):
            f.write(f"  s += Routine{u}_{r}(&gRecord{u}_{r}, {r});\n")
        f.write("  return s;\n}\n")
    print(f"u{u}.cpp")
with open("main.cpp", "w") as f:
    for u in range(units):
        f.write(f"int Unit{u}();\n")
    f.write('extern "C" int mainCRTStartup() { int s = 0;\n')
    for u in range(units):
        f.write(f"  s += Unit{u}();\n")
    f.write("  return s;\n}\n")
