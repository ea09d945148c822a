#!/usr/bin/env python3
"""Finds a qualified class name defined in two headers.

Two headers that each define `qb::Thing` compile fine as long as no source
includes both; linked into one program they break the one-definition rule
without a word, and two libraries quietly keep two copies of one rule (one
filled, the other read). Every class, struct and union defined at namespace
or class scope in a header under the given folders is qualified with its
namespaces and enclosing classes; a name defined in more than one header is
reported with the places.

Left alone: forward declarations, template specialisations (`hash<X>`),
classes in an unnamed namespace or inside a function body, and enums.
"""
import re
import sys
from pathlib import Path

HEADER_SUFFIXES = {'.h', '.hpp', '.hh'}
KEYWORD = re.compile(r'\b(class|struct|union|namespace|enum)\b')
# What follows `class`: attributes or export macros, the name, `final`, a base clause.
CLASS_HEAD = re.compile(
    r'^(?:\s*(?:\[\[[^\]]*\]\]|alignas\s*\([^)]*\)|[A-Z_][A-Z0-9_]*(?:\s*\([^)]*\))?)(?=\s))*'
    r'\s*(?P<name>(?!final\b)[A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:).*)?$', re.S)
NAMESPACE_HEAD = re.compile(r'^\s*(?:inline\s+)?(?P<name>[A-Za-z_][\w:]*)?\s*(?:\[\[[^\]]*\]\]\s*)?$')


def strip(text):
    """Text with comments, string and character literals and preprocessor
    lines blanked, keeping offsets and line numbers."""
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
            for k in range(i + 1, min(j, n)):
                out[k] = ' '
            i = j + 1
            continue
        i += 1
    return ''.join(out)


def definitions(text):
    """(qualified name, line) of every class defined in the stripped text."""
    found = []
    # Each open brace: ('ns', [names]), ('class', name), ('anon', None) or ('block', None).
    scopes = []
    pos = 0
    n = len(text)
    while pos < n:
        m = KEYWORD.search(text, pos)
        brace = min((i for i in (text.find('{', pos), text.find('}', pos)) if i >= 0), default=-1)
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
        stop = re.compile(r'[;{}()=<>,]').search(text, end)
        if keyword == 'enum':
            pos = end
            # `enum class X {` is an enum, not a class.
            after = re.match(r'\s*(class|struct)\b', text[end:])
            if after:
                pos = end + after.end()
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
        if re.match(r'\s*\w+\s*[>,=]', text[end:]) or re.match(r'\s*[>,]', text[end:]):
            pos = end
            continue
        cm = CLASS_HEAD.match(head)
        inside_function = any(kind in ('block', 'anon') for kind, _ in scopes)
        name = cm.group('name') if cm else None
        if name and not inside_function:
            qualified = []
            for kind, value in scopes:
                if kind == 'ns':
                    qualified.extend(value)
                elif kind == 'class':
                    qualified.append(value)
            qualified.append(name)
            found.append(('::'.join(qualified), text.count('\n', 0, m.start()) + 1))
        scopes.append(('class', name) if name else ('block', None))
        pos = brace_at + 1
    return found


def main(roots):
    places = {}
    for root in roots:
        for path in sorted(Path(root).rglob('*')):
            if path.suffix not in HEADER_SUFFIXES or not path.is_file():
                continue
            text = strip(path.read_text(encoding='utf-8', errors='replace'))
            for name, line in definitions(text):
                places.setdefault(name, []).append(f'{path}:{line}')
    faults = 0
    for name, where in sorted(places.items()):
        files = {w.rsplit(':', 1)[0] for w in where}
        if len(files) > 1:
            faults += 1
            print(f'{name} is defined in {len(files)} headers:')
            for w in where:
                print(f'    {w}')
    if faults:
        print(f'{faults} class names defined more than once: keep one definition and include its header.')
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


def self_test():
    failed = 0
    for text, expected in SELF_CASES:
        found = [name for name, _ in definitions(strip(text))]
        if found != expected:
            failed += 1
            print(f'{text!r}: found {found}, expected {expected}')
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:]))
