#!/usr/bin/env python3
"""Finds a qualified class name defined in two files, and a class written
out alike in two sources.

Two headers that each define `qb::Thing` compile fine as long as no source
includes both; linked into one program they break the one-definition rule
without a word, and two libraries quietly keep two copies of one rule (one
filled, the other read). The same holds for a class a source defines outside
an unnamed namespace. Every class, struct and union defined at namespace or
class scope in a header or source under the given folders is qualified with
its namespaces and enclosing classes; a name defined in more than one file
is reported with the places.

A class of a source's unnamed namespace is its own, but one written out
letter for letter (comments and spacing aside) in two sources is one rule
kept twice: those are reported too.

Left alone: forward declarations, template specialisations (`hash<X>`),
classes inside a function body, enums, and like-named classes of unnamed
namespaces whose definitions differ.
"""
import re
import sys
from pathlib import Path

HEADER_SUFFIXES = {'.h', '.hpp', '.hh'}
SOURCE_SUFFIXES = {'.cpp', '.cc', '.cxx'}
KEYWORD = re.compile(r'\b(class|struct|union|namespace|enum)\b')
# What follows `class`: attributes or export macros, the name, `final`, a base clause.
CLASS_HEAD = re.compile(
    r'^(?:\s*(?:\[\[[^\]]*\]\]|alignas\s*\([^)]*\)|[A-Z_][A-Z0-9_]*(?:\s*\([^)]*\))?)(?=\s))*'
    r'\s*(?P<name>(?!final\b)[A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:).*)?$', re.S)
STOP = re.compile(r'[;{}()=<>,]')
BRACE = re.compile(r'[{}]')
ENUM_CLASS = re.compile(r'\s*(class|struct)\b')
TEMPLATE_PARAMETER = re.compile(r'\s*\w+\s*[>,=]|\s*[>,]')
NAMESPACE_HEAD = re.compile(r'^\s*(?:inline\s+)?(?P<name>[A-Za-z_][\w:]*)?\s*(?:\[\[[^\]]*\]\]\s*)?$')


def strip(text, keep_literals=False):
    """Text with comments, string and character literals and preprocessor
    lines blanked, keeping offsets and line numbers; with `keep_literals`,
    only the comments."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            # A directive, with its continuation lines.
            while i < n and not (text[i] == '\n' and text[i - 1] != '\\'):
                out[i] = ' '
                i += 1
            continue
        if c == '\n':
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                out[i] = ' '
                i += 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            for j in range(i, end):
                if text[j] != '\n':
                    out[j] = ' '
            i = end
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i:i + 20]) if c == 'R' and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            end = text.find(')' + raw.group(1) + '"', i)
            end = n if end < 0 else end + len(raw.group(1)) + 2
            if not keep_literals:
                for j in range(i, end):
                    if text[j] != '\n':
                        out[j] = ' '
            i = end
            continue
        if c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            if not keep_literals:
                for k in range(i + 1, min(j, n)):
                    out[k] = ' '
            i = j + 1
            continue
        i += 1
    return ''.join(out)


def definitions(text, hidden=False):
    """(qualified name, line) of every class defined in the stripped text;
    with `hidden`, (qualified name, line, offset of its '{', whether it is
    in an unnamed namespace) of those of unnamed namespaces too."""
    found = []
    # Each open brace: ('ns', [names]), ('class', name), ('anon', None) or ('block', None).
    scopes = []
    pos = 0
    n = len(text)
    m = None
    braces = BRACE.search(text)
    while pos < n:
        # The next keyword and brace, searched again only once passed.
        if m is not None and m.start() < pos or m is None and pos == 0:
            m = KEYWORD.search(text, pos)
        if braces is not None and braces.start() < pos:
            braces = BRACE.search(text, pos)
        brace = braces.start() if braces else -1
        if brace >= 0 and (not m or brace < m.start()):
            if text[brace] == '{':
                scopes.append(('block', None))
            elif scopes:
                scopes.pop()
            pos = brace + 1
            continue
        if not m:
            break
        keyword = m.group(1)
        end = m.end()
        stop = STOP.search(text, end)
        if keyword == 'enum':
            pos = end
            # `enum class X {` is an enum, not a class.
            after = ENUM_CLASS.match(text, end)
            if after:
                pos = after.end()
            continue
        if not stop:
            break
        head = text[end:stop.start()]
        if keyword == 'namespace':
            if text[stop.start()] != '{':
                pos = end
                continue
            hm = NAMESPACE_HEAD.match(head)
            if not hm:
                pos = end
                continue
            if hm.group('name'):
                # One closing brace ends every part of `namespace a::b {`.
                scopes.append(('ns', hm.group('name').split('::')))
            else:
                scopes.append(('anon', None))
            pos = stop.start() + 1
            continue
        # class, struct or union: a definition when the head runs to a '{'
        # (a base clause may hold '<', ',', '(' in template arguments).
        brace_at = text.find('{', end)
        semi_at = text.find(';', end)
        if brace_at < 0 or (0 <= semi_at < brace_at):
            pos = end
            continue
        head = text[end:brace_at]
        if re.search(r'[=)]\s*$', head) or re.search(r'[;}]', head):
            pos = end
            continue
        # `template <class T>`: the keyword names a parameter.
        if TEMPLATE_PARAMETER.match(text, end):
            pos = end
            continue
        cm = CLASS_HEAD.match(head)
        in_unnamed = any(kind == 'anon' for kind, _ in scopes)
        inside_function = any(kind == 'block' for kind, _ in scopes) or (in_unnamed and not hidden)
        name = cm.group('name') if cm else None
        if name and not inside_function:
            qualified = []
            for kind, value in scopes:
                if kind == 'ns':
                    qualified.extend(value)
                elif kind == 'class':
                    qualified.append(value)
            qualified.append(name)
            line = text.count('\n', 0, m.start()) + 1
            found.append(('::'.join(qualified), line, brace_at, in_unnamed) if hidden else ('::'.join(qualified), line))
        scopes.append(('class', name) if name else ('block', None))
        pos = brace_at + 1
    return found


def body(raw, stripped, brace):
    """The class's text from its '{' to the matching '}', comments left out
    and spacing folded."""
    depth = 0
    for i in range(brace, len(stripped)):
        if stripped[i] == '{':
            depth += 1
        elif stripped[i] == '}':
            depth -= 1
            if depth == 0:
                return ' '.join(raw[brace:i + 1].split())
    return None


def scan(files):
    """Faults in (path, text) pairs: lines to print, one list a fault."""
    places = {}
    alike = {}
    for path, text in files:
        stripped = strip(text)
        if Path(path).suffix in HEADER_SUFFIXES:
            for name, line in definitions(stripped):
                places.setdefault(name, []).append(f'{path}:{line}')
            continue
        raw = strip(text, keep_literals=True)
        for name, line, brace, in_unnamed in definitions(stripped, hidden=True):
            if not in_unnamed:
                places.setdefault(name, []).append(f'{path}:{line}')
            written = body(raw, stripped, brace)
            if written:
                alike.setdefault((name, written), []).append(f'{path}:{line}')
    faults = []
    for name, where in sorted(places.items()):
        files = {w.rsplit(':', 1)[0] for w in where}
        if len(files) > 1:
            faults.append([f'{name} is defined in {len(files)} files:'] + [f'    {w}' for w in where])
    for (name, _), where in sorted(alike.items()):
        files = {w.rsplit(':', 1)[0] for w in where}
        if len(files) > 1 and not name in places:
            faults.append([f'{name} is written out alike in {len(files)} sources:'] + [f'    {w}' for w in where])
    return faults


def main(roots):
    files = []
    for root in roots:
        for path in sorted(Path(root).rglob('*')):
            if path.suffix not in HEADER_SUFFIXES | SOURCE_SUFFIXES or not path.is_file():
                continue
            files.append((str(path), path.read_text(encoding='utf-8', errors='replace')))
    found = scan(files)
    for fault in found:
        print('\n'.join(fault))
    faults = len(found)
    if faults:
        print(f'{faults} classes defined more than once: keep one definition and include its header.')
        return 1
    return 0


# What the scan finds in small headers: (text, qualified names defined).
SELF_CASES = [
    ('namespace qb {\nclass A;\nstruct B { int x; };\n}', ['qb::B']),
    ('namespace qb::mail { class Q_DECL_EXPORT C final : public QObject { struct D {}; }; }', ['qb::mail::C', 'qb::mail::C::D']),
    ('namespace qb { template <class T, typename U = int> struct E : Base<T, U> {}; }', ['qb::E']),
    ('template <> struct std::hash<qb::X> { size_t operator()(const qb::X &) const; };', []),
    ('namespace std { template <> struct hash<qb::X> {}; }', []),
    ('namespace qb { namespace { struct Hidden {}; } enum class Kind { a, b }; struct F {}; }', ['qb::F']),
    ('namespace qb { inline void f() { struct Local {}; } // class G {\n/* struct H {} */ }', []),
    ('namespace qb { const char *s = "class I {"; struct J { void f(); }; }', ['qb::J']),
    ('namespace qb { struct K { } k; struct L x = {}; }', ['qb::K']),
    ('#define MAKE(x) struct x {}\nnamespace qb { struct [[nodiscard]] M {}; }', ['qb::M']),
]


# Whole trees: ([(path, text)], the first line of each fault found).
ANON = 'namespace {\nstruct Env {\n    Env() { set("TZ", "Berlin"); } // %s\n};\n}\n'
TREE_CASES = [
    # One class in two headers, and in a header and a source outside an unnamed namespace.
    ([('a.h', 'namespace qb { struct T {}; }'), ('b.h', 'namespace qb { struct T { int x; }; }')],
     ['qb::T is defined in 2 files:']),
    ([('a.h', 'namespace qb { struct T {}; }'), ('a.cpp', 'namespace qb { struct T { int x; }; }')],
     ['qb::T is defined in 2 files:']),
    # One class copied into two sources' unnamed namespaces, comments and spacing aside.
    ([('a/E.cpp', ANON % 'one'), ('b/E.cpp', ANON.replace('    ', '  ') % 'two')],
     ['Env is written out alike in 2 sources:']),
    # Like-named helpers that differ, a string apart, or only in one source.
    ([('a/E.cpp', ANON % ''), ('b/E.cpp', ANON.replace('Berlin', 'Paris') % '')], []),
    ([('a.cpp', 'namespace { struct R { int a; }; }'), ('b.cpp', 'namespace { struct R { int b; }; }')], []),
    ([('a.cpp', ANON % '' + ANON.replace('Env', 'Other') % '')], []),
    # Out-of-line members and classes inside functions are left alone.
    ([('a.cpp', 'namespace qb { struct S::Part { int x; }; void f() { struct L {}; } }'),
      ('b.cpp', 'namespace qb { struct S::Part { int x; }; void g() { struct L {}; } }')], []),
]


def self_test():
    failed = 0
    for text, expected in SELF_CASES:
        found = [name for name, _ in definitions(strip(text))]
        if found != expected:
            failed += 1
            print(f'{text!r}: found {found}, expected {expected}')
    for files, expected in TREE_CASES:
        found = [fault[0] for fault in scan(files)]
        if found != expected:
            failed += 1
            print(f'{[p for p, _ in files]}: found {found}, expected {expected}')
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:]))
