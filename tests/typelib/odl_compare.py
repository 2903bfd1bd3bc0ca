#!/usr/bin/env python3
"""Compares the declarations of an IDL file with the ODL text rendered from its type
library, parsed, not as text: every block with its GUID and attributes, every method
with its attributes, parameters and their flags, every field and constant.
Usage: odl_compare.py FILE.idl FILE.odl [--trailing-optional]; prints OK or the
differences (exit 1). --trailing-optional: only a trailing run of parameters keeps
[optional] on both sides, as in the SLTG form."""
import re
import sys

TYPE_NAMES = {'VARIANT_BOOL': 'boolean', 'float': 'single', '__stdcall': '_stdcall'}
# Attributes a type library keeps (others, such as object or local, it does not).
KEPT = {'uuid', 'version', 'helpstring', 'helpcontext', 'hidden', 'dual', 'oleautomation', 'appobject', 'licensed',
        'control', 'restricted', 'source', 'default', 'propget', 'propput', 'propputref', 'id', 'readonly', 'in', 'out',
        'retval', 'lcid', 'optional', 'vararg', 'bindable', 'requestedit', 'displaybind', 'defaultbind'}


def tokens(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'uuid\(\{?([0-9A-Fa-f-]+)\}?\)', lambda m: 'uuid(GUID' + m.group(1).upper() + ')', text)
    return re.findall(r'"[^"]*"|GUID[0-9A-F-]+|[A-Za-z_0-9.#<>]+|[\[\](){},;:=*]', text)


class Parser:
    def __init__(self, toks):
        self.t, self.i = toks, 0

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def take(self):
        self.i += 1
        return self.t[self.i - 1]

    def attrs(self):
        found = {}
        if self.peek() != '[':
            return found
        self.take()
        depth, cur = 0, []
        while True:
            tok = self.take()
            if tok == ']' and depth == 0:
                break
            if tok == ',' and depth == 0:
                self.add_attr(found, cur)
                cur = []
                continue
            depth += (tok == '(') - (tok == ')')
            cur.append(tok)
        self.add_attr(found, cur)
        return found

    @staticmethod
    def add_attr(found, cur):
        if not cur:
            return
        name = cur[0]
        value = ''.join(cur[2:-1]).strip('"') if len(cur) > 1 and cur[1] == '(' else ''
        if name == 'helpstring':
            value = value.replace(' ', '')  # ODL shows the text without quotes: compare it unspaced
        if name == 'helpcontext' and value:
            value = str(int(value, 16))
        if name == 'id' and value:
            value = str(int(value, 0))
        if name in KEPT:
            found[name] = value

    def until(self, stop):
        # Parentheses nest: SAFEARRAY(BSTR) is one type, not the end of a parameter list.
        out, depth = [], 0
        while self.peek() is not None and (depth > 0 or self.peek() not in stop):
            tok = self.take()
            depth += (tok == '(') - (tok == ')')
            out.append(tok)
        return out

    def type_and_name(self, toks):
        """'unsigned char bytes [ 16 ]' -> ('unsigned char[16]', 'bytes')"""
        dims = ''
        while len(toks) >= 3 and toks[-1] == ']':
            dims = '[' + toks[-2] + ']' + dims
            toks = toks[:-3]
        name = toks[-1].lower() if toks else ''
        words = [TYPE_NAMES.get(w, w) for w in toks[:-1] if w not in ('_stdcall', '__stdcall', 'const')]
        return (' '.join(words).replace(' *', '*').replace('( ', '(').replace(' )', ')') + dims), name

    def member(self):
        a = self.attrs()
        head = self.until({'(', ';', '=', ','})
        if self.peek() == '(':
            self.take()
            params = []
            while self.peek() != ')':
                pa = self.attrs()
                ptoks = self.until({',', ')'})
                ptype, pname = self.type_and_name(ptoks)
                params.append((pname, ptype, tuple(sorted(k for k in pa if k in
                                                           ('in', 'out', 'retval', 'lcid', 'optional')))))
                if self.peek() == ',':
                    self.take()
            self.take()
            self.take()  # ;
            rtype, name = self.type_and_name(head)
            inv = [k for k in a if k.startswith('prop')]
            return ('method', name, inv[0] if inv else ''), {'attrs': a, 'ret': rtype, 'params': params}
        if self.peek() == '=':
            self.take()
            value = self.until({';', ',', '}'})
            if self.peek() in (';', ','):
                self.take()
            vtype, name = self.type_and_name(head)
            v = ''.join(value).strip('"')
            try:
                v = str(int(v, 0))
            except ValueError:
                pass
            return ('const', name, ''), {'attrs': a, 'value': v}
        self.take()
        vtype, name = self.type_and_name(head)
        return ('field', name, ''), {'attrs': a, 'type': vtype}

    def body(self, kind):
        self.take()  # {
        members = {}
        while self.peek() != '}':
            if self.peek() in ('properties', 'methods') and self.peek(1) == ':':
                self.i += 2
                continue
            if kind == 'coclass':
                a = self.attrs()
                k, n = self.take(), self.take().lower()
                self.take()
                members[('impl', n, '')] = {'kind': k, 'attrs': a}
                continue
            if kind == 'enum':
                name = self.take().lower()
                value = ''
                if self.peek() == '=':
                    self.take()
                    value = str(int(''.join(self.until({',', '}'})), 0))
                if self.peek() == ',':
                    self.take()
                members[('const', name, '')] = {'attrs': {}, 'value': value}
                continue
            key, value = self.member()
            members[key] = value
        self.take()
        return members

    def blocks(self):
        found = {}
        while self.peek() is not None:
            a = self.attrs()
            tok = self.peek()
            if tok in ('interface', 'dispinterface', 'coclass', 'module', 'library'):
                self.take()
                name = self.take().lower()
                base = ''
                if self.peek() == ':':
                    self.take()
                    base = self.take().lower()
                if self.peek() == ';':
                    self.take()
                    continue
                if tok == 'library':
                    found[('library', name)] = {'attrs': a, 'members': {}}
                    self.take()
                    continue
                kind = 'dispinterface' if tok == 'interface' and 'dual' in a else tok
                found[(kind, name)] = {'attrs': a, 'base': base if tok == 'interface' and kind == 'interface' else '',
                                       'members': self.body(tok)}
            elif tok == 'typedef':
                self.take()
                a.update(self.attrs())
                if self.peek() in ('enum', 'struct', 'union'):
                    kind = self.take()
                    if self.peek() != '{':
                        self.take()  # tag
                    members = self.body('enum' if kind == 'enum' else kind)
                    name = self.take().lower()
                    self.take()
                    found[(kind, name)] = {'attrs': a, 'members': members}
                else:
                    toks = self.until({';'})
                    self.take()
                    atype, name = self.type_and_name(toks)
                    found[('alias', name)] = {'attrs': a, 'type': atype, 'members': {}}
            else:
                self.take()
        return found


def compare(idl, odl):
    problems = []
    for key, want in idl.items():
        got = odl.get(key)
        if got is None:
            problems.append('missing block %s %s' % key)
            continue
        for k, v in want['attrs'].items():
            if k not in got['attrs'] or (v and got['attrs'][k] != v):
                problems.append('%s %s: attribute %s(%s) is %r' % (key + (k, v, got['attrs'].get(k))))
        if want.get('base') and want['base'] != got.get('base'):
            problems.append('%s %s: base %s is %s' % (key + (want['base'], got.get('base'))))
        if want.get('type') and want['type'] != got.get('type'):
            problems.append('%s %s: type %s is %s' % (key + (want['type'], got.get('type'))))
        for mkey, m in want['members'].items():
            g = got['members'].get(mkey)
            if g is None:
                problems.append('%s %s: missing member %s' % (key + (mkey,)))
                continue
            for k, v in m['attrs'].items():
                if k == 'optional':
                    continue
                if k not in g['attrs'] or (v and g['attrs'][k] != v):
                    problems.append('%s %s: member %s attribute %s(%s) is %r' % (key + (mkey, k, v, g['attrs'].get(k))))
            for field in ('ret', 'params', 'value', 'type', 'kind'):
                # A dual interface is a dispinterface in the library, also where a coclass names it.
                if field == 'kind' and ('dispinterface', mkey[1]) in idl:
                    continue
                if field in m and m[field] != g.get(field):
                    problems.append('%s %s: member %s %s %r is %r' % (key + (mkey, field, m[field], g.get(field))))
    return problems


def trailing_optional(blocks):
    """Keeps [optional] only on a trailing run of parameters: all the SLTG form can mark."""
    for block in blocks.values():
        for key, m in block['members'].items():
            if key[0] != 'method':
                continue
            params = m['params']
            for i, (name, ptype, flags) in enumerate(params):
                if 'optional' in flags and any('optional' not in p[2] for p in params[i + 1:]):
                    params[i] = (name, ptype, tuple(f for f in flags if f != 'optional'))


def main():
    idl = Parser(tokens(open(sys.argv[1]).read())).blocks()
    odl = Parser(tokens(open(sys.argv[2]).read())).blocks()
    if '--trailing-optional' in sys.argv[3:]:
        trailing_optional(idl)
        trailing_optional(odl)
    problems = compare(idl, odl)
    if not idl:
        problems.append('nothing parsed from the IDL')
    print('\n'.join(problems) if problems else 'OK (%d blocks)' % len(idl))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
