#!/usr/bin/env python3
"""Writes C translation units of varied exported functions (arithmetic, loops, switch
tables, string references, calls between the functions and into the C library) for a
DLL with a large code section: the listing benchmark's biggest image.

usage: gen-code-dll.py UNITS FUNCTIONS_PER_UNIT   (writes u0.c ... in the current directory)
"""
import random
import sys

n_units, per_unit = int(sys.argv[1]), int(sys.argv[2])
random.seed(7)
total = n_units * per_unit
for u in range(n_units):
    out = ['#include <string.h>', '#include <stdio.h>', '#include <stdlib.h>']
    out.append('#define DECL(n) int n(int a, int b, const char* s)')
    for k in range(per_unit):
        i = u * per_unit + k
        body = [f'__declspec(dllexport) int f{i}(int a, int b, const char* s) {{', '  int r = a ^ b;']
        for _ in range(random.randint(3, 9)):
            c = random.randint(0, 5)
            if c == 0:
                cases = random.randint(5, 12)
                body.append('  switch ((a + r) & 15) {')
                for j in range(cases):
                    body.append(f'    case {j}: r = r * {random.randint(3,99)} + {random.randint(1,9999)}; break;')
                body.append('    default: r -= b;')
                body.append('  }')
            elif c == 1:
                body.append(f'  for (int j = 0; j < (b & {random.randint(7,63)}); ++j) r += (r << {random.randint(1,7)}) ^ j;')
            elif c == 2:
                body.append(f'  if (s && strlen(s) > {random.randint(1,40)}) r += printf("msg {i} %d\\n", r);')
            elif c == 3:
                t = random.randint(0, total - 1)
                body.insert(0, f'DECL(f{t});')
                body.append(f'  if (r & {1 << random.randint(0,9)}) r += f{t}(r, b - 1, s);')
            elif c == 4:
                body.append(f'  r = (int)((long long)r * {random.randint(1000,99999)}LL / (b | 1));')
            else:
                body.append(f'  if (r == {random.randint(0, 1 << 20)}) abort();')
        body.append('  return r;')
        body.append('}')
        out.extend(body)
    open(f'u{u}.c', 'w').write('\n'.join(out) + '\n')
