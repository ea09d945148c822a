#!/usr/bin/env python3
"""Holds every project include to the including target's declared links.

CMake writes the project's targets, their files and their links to
qb-target-graph.tsv in the build folder. A file of target T may include a
header of T itself or of a project target that T links directly (PUBLIC,
PRIVATE or, for an interface target, INTERFACE). A header reached only
through another library's links is not enough: that library may drop the
link, and the build breaks far from the change. The project's targets must
also form no cycle: static libraries hide one until a link fails.

The parts of the program and the arrows allowed between them are kept in
layers.json beside this file: a link or include from one part to another
that the file doesn't allow fails, and so does a widget kit linked below the
views. A project link that a target of src/ declares but none of its files
includes is reported too, unless links_without_include.txt names it with the
reason it is needed all the same.

    check_dependencies.py SOURCE_DIR BUILD_DIR
    check_dependencies.py --self-test
"""
import fnmatch
import json
import re
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# $<LINK_ONLY:x>, $<BUILD_INTERFACE:x> and the like name a target inside.
GENEX = re.compile(r'\$<(?:LINK_ONLY|BUILD_INTERFACE|COMPILE_ONLY):([^>]+)>')


def read_graph(path):
    """(targets {name: (type, dir)}, sources {name: [paths]}, links {name: set},
    groups {a test folder's target: the shared test executable it is built into})."""
    targets, sources, links, groups = {}, {}, {}, {}
    for line in Path(path).read_text(encoding='utf-8').splitlines():
        row = line.split('\t')
        if row[0] == 'target' and len(row) == 4:
            targets[row[1]] = (row[2], row[3])
            sources.setdefault(row[1], [])
            links.setdefault(row[1], set())
        elif row[0] == 'source' and len(row) == 3:
            sources.setdefault(row[1], []).append(row[2])
        elif row[0] == 'group' and len(row) == 3:
            groups[row[1]] = row[2]
        elif row[0] == 'link' and len(row) == 3:
            name = row[2]
            m = GENEX.fullmatch(name)
            if m:
                name = m.group(1)
            links.setdefault(row[1], set()).add(name)
    return targets, sources, links, groups


def owners_of(targets, sources, root):
    """Each project file's target: by the target's files, else by the nearest folder that defines one."""
    by_file = {}
    by_dir = {}
    for name, files in sources.items():
        for f in files:
            p = Path(f).resolve()
            if root in p.parents:
                by_file.setdefault(p, name)
    for name, (kind, d) in targets.items():
        by_dir.setdefault(Path(d).resolve(), []).append(name)
    return by_file, by_dir


def owner(path, by_file, by_dir, root):
    if path in by_file:
        return by_file[path]
    for d in [path.parent, *path.parent.parents]:
        if d in by_dir and len(by_dir[d]) == 1:
            return by_dir[d][0]
        if d == root:
            break
    return None


def resolve(include, including, search):
    for base in (including.parent, *search):
        p = (base / include).resolve()
        if p.is_file():
            return p
    return None


def cycles(links, targets):
    """Each cycle among the project's targets, once, as a list of names."""
    graph = {t: sorted(l for l in links.get(t, ()) if l in targets and l != t) for t in targets}
    found, state, stack = [], {}, []

    def visit(t):
        state[t] = 1
        stack.append(t)
        for n in graph[t]:
            if state.get(n) == 1:
                found.append(stack[stack.index(n):] + [n])
            elif n not in state:
                visit(n)
        stack.pop()
        state[t] = 2

    sys.setrecursionlimit(10000)
    for t in sorted(graph):
        if t not in state:
            visit(t)
    return found


class Layers:
    """The parts, their allowed arrows, the pairs never allowed and who may use the widget kits."""

    def __init__(self, data):
        self.parts = [(name, list(patterns)) for name, patterns in data['parts'].items()]
        self.allowed = {name: set(to) for name, to in data['allowed'].items()}
        self.never = {(a, b): why for a, b, why in data['never']}
        self.widget_libraries = set(data['widgets']['libraries'])
        self.widget_parts = set(data['widgets']['parts'])

    @staticmethod
    def read(path):
        return Layers(json.loads(Path(path).read_text(encoding='utf-8')))

    def part(self, target):
        for name, patterns in self.parts:
            if any(fnmatch.fnmatchcase(target, p) for p in patterns):
                return name
        return None

    def mistakes(self):
        """What is wrong with the file itself."""
        names = {n for n, _ in self.parts}
        found = []
        for name in sorted(names - set(self.allowed)):
            found.append(f'layers: part {name} has no list of allowed parts')
        for name, to in sorted(self.allowed.items()):
            for other in sorted(to - names):
                found.append(f'layers: part {name} allows {other}, which is no part')
        for (a, b), why in sorted(self.never.items()):
            if b in self.allowed.get(a, ()):
                found.append(f'layers: {a} -> {b} is both allowed and never allowed ({why})')
        for name in sorted(self.widget_parts - names):
            found.append(f'layers: the widget kits are allowed to {name}, which is no part')
        return found

    def refusal(self, source, other):
        """Why part `source` may not use part `other`, or None."""
        if source is None or other is None or source == other or other in self.allowed.get(source, ()):
            return None
        why = self.never.get((source, other))
        return f'{source} may never use {other}: {why}' if why else f'{source} may not use {other}'


def read_allowed_unused(path):
    """{(target, link): line number} from lines "target -> link  # why"; a line without a reason is an error."""
    allowed, found = {}, []
    if not Path(path).is_file():
        return allowed, found
    for number, line in enumerate(Path(path).read_text(encoding='utf-8').splitlines(), 1):
        text, _, why = line.partition('#')
        if not text.strip():
            continue
        pair = [p.strip() for p in text.split('->')]
        if len(pair) != 2 or not all(pair) or not why.strip():
            found.append(f'{Path(path).name}:{number}: expected "target -> link  # why it is needed without an include"')
            continue
        allowed[tuple(pair)] = number
    return allowed, found


def problems(root, graph_path, layers=None, allowed_unused_path=None):
    root = Path(root).resolve()
    targets, sources, links, groups = read_graph(graph_path)
    by_file, by_dir = owners_of(targets, sources, root)
    search = [root / 'src', root / 'tests', root / 'bench', root]
    found = []
    missing = {}
    # (target, other target) -> where the first include of it is.
    included = {}
    for name in sorted(targets):
        declared = set(links.get(name, ()))
        # A test folder also has what its shared executable gives every
        # folder (the test main, Qt's test library).
        declared |= links.get(groups.get(name), set())
        allowed = {name} | {l for l in declared if l in targets}
        for f in sources.get(name, []):
            path = Path(f).resolve()
            if root not in path.parents or path.suffix not in ('.cpp', '.h', '.hpp', '.cc'):
                continue
            try:
                text = path.read_text(encoding='utf-8', errors='replace')
            except OSError:
                continue
            for m in INCLUDE.finditer(text):
                header = resolve(m.group(1), path, search)
                if header is None or root not in header.parents:
                    continue
                other = owner(header, by_file, by_dir, root)
                if other is None or other == name:
                    continue
                line = text.count('\n', 0, m.start()) + 1
                included.setdefault((name, other), f'{path.relative_to(root)}:{line}')
                if other in allowed:
                    continue
                missing.setdefault((name, other), []).append(f'{path.relative_to(root)}:{line}')
    for (name, other), places in sorted(missing.items()):
        found.append(f'{name} includes {other} without linking it ({places[0]}'
                     + (f' and {len(places) - 1} more' if len(places) > 1 else '') + ')')
    for c in cycles(links, targets):
        found.append('the targets form a cycle: ' + ' -> '.join(c))
    if layers is None:
        return found

    found += layers.mistakes()
    for name in sorted(targets):
        part = layers.part(name)
        if part is None:
            continue
        for link in sorted(links.get(name, ())):
            if link in layers.widget_libraries and part not in layers.widget_parts:
                found.append(f'{name} links {link}: the widget kits are for '
                             + ', '.join(sorted(layers.widget_parts)) + f', not {part}')
                continue
            if link not in targets:
                continue
            why = layers.refusal(part, layers.part(link))
            if why:
                found.append(f'{name} links {link}: {why}')
        for (source, other), place in sorted(included.items()):
            if source != name or other in links.get(name, ()):
                continue
            why = layers.refusal(part, layers.part(other))
            if why:
                found.append(f'{name} includes {other} ({place}): {why}')

    allowed_unused, errors = read_allowed_unused(allowed_unused_path) if allowed_unused_path else ({}, [])
    found += errors
    src = root / 'src'
    for name in sorted(targets):
        kind, folder = targets[name]
        if kind == 'INTERFACE_LIBRARY' or src not in [Path(folder).resolve(), *Path(folder).resolve().parents]:
            continue
        for link in sorted(links.get(name, ())):
            if link not in targets or link == name or targets[link][0] == 'INTERFACE_LIBRARY':
                continue
            if (name, link) in included:
                if (name, link) in allowed_unused:
                    found.append(f'links_without_include.txt:{allowed_unused[(name, link)]}: '
                                 f'{name} includes {link} now ({included[(name, link)]}): take the line out')
                continue
            if (name, link) not in allowed_unused:
                found.append(f'{name} links {link} but none of its files includes it: take the link out, '
                             'or say in links_without_include.txt why it is needed')
    for (name, link), number in sorted(allowed_unused.items(), key=lambda kv: kv[1]):
        if link not in links.get(name, ()):
            found.append(f'links_without_include.txt:{number}: {name} no longer links {link}: take the line out')
    return found


def main(root, build):
    found = problems(root, Path(build) / 'qb-target-graph.tsv', Layers.read(HERE / 'layers.json'),
                     HERE / 'links_without_include.txt')
    for p in found:
        print(p)
    print(f'{len(found)} undeclared dependencies, cycles, broken layers or links without includes found')
    return 1 if found else 0


def self_test():
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        for rel, text in {
            'src/a/A.h': '#pragma once\n',
            'src/a/A.cpp': '#include "a/A.h"\n',
            'src/b/B.h': '#pragma once\n#include "a/A.h"\n',
            'src/b/B.cpp': '#include "b/B.h"\n#include "A.h"\n',
            'src/c/C.cpp': '#include "b/B.h"\n#include "a/A.h"\n#include <vector>\n#include "nowhere/X.h"\n',
            'src/d/D.cpp': '#include "a/A.h"\n',
        }.items():
            (root / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / rel).write_text(text)
        s = root / 'src'

        def graph(rows):
            p = root / 'graph.tsv'
            p.write_text(''.join('\t'.join(r) + '\n' for r in rows))
            return p

        base = [
            ('target', 'qa', 'SHARED_LIBRARY', str(s / 'a')),
            ('source', 'qa', 'A.h'), ('source', 'qa', str(s / 'a/A.cpp')),
            ('target', 'qb', 'SHARED_LIBRARY', str(s / 'b')),
            ('source', 'qb', str(s / 'b/B.h')), ('source', 'qb', str(s / 'b/B.cpp')),
            ('link', 'qb', 'qa'),
            ('target', 'qc', 'EXECUTABLE', str(s / 'c')),
            ('source', 'qc', str(s / 'c/C.cpp')),
            ('link', 'qc', 'qb'), ('link', 'qc', 'Qt6::Core'),
            # No files listed: its folder owns what is in it.
            ('target', 'qd', 'INTERFACE_LIBRARY', str(s / 'd')),
            ('link', 'qd', '$<LINK_ONLY:qa>'),
        ]
        # Relative source paths are taken from the target's folder; B.cpp's
        # "A.h" doesn't resolve from b/ and is no project header.
        (root / 'src/a/A.h').write_text('#pragma once\n')
        found = problems(root, graph(base))
        want = ['qc includes qa without linking it (src/c/C.cpp:2)']
        if found != want:
            failed += 1
            print(f'an include reached only through another target: {found}, expected {want}')
        found = problems(root, graph(base + [('link', 'qc', 'qa')]))
        if found:
            failed += 1
            print(f'a declared link was reported: {found}')
        found = problems(root, graph(base + [('link', 'qc', 'qa'), ('link', 'qa', '$<LINK_ONLY:qc>')]))
        if not any('cycle' in f and 'qa' in f and 'qc' in f for f in found):
            failed += 1
            print(f'a cycle through a generator expression was not found: {found}')
        # An interface target's INTERFACE links count as declared.
        (root / 'src/d/D.h').write_text('#include "a/A.h"\n')
        found = problems(root, graph(base + [('link', 'qc', 'qa'), ('source', 'qd', str(s / 'd/D.h'))]))
        if found:
            failed += 1
            print(f'an interface link was not taken: {found}')

    failed += self_test_layers()
    print('self-test failed' if failed else 'self-test passed')
    return 1 if failed else 0


def self_test_layers():
    """The parts' arrows, the widget kits and links without includes, each plant caught."""
    failed = 0
    layers_data = {
        'parts': {'platform': ['qb_platform_*'], 'mail': ['qb_mail_*'], 'ai': ['qb_ai'],
                  'ui_base': ['qb_ui_kit'], 'views': ['qb_ui_*']},
        'allowed': {'platform': [], 'mail': ['platform'], 'ai': ['mail', 'platform'],
                    'ui_base': ['mail', 'platform'], 'views': ['ui_base', 'ai', 'mail', 'platform']},
        'never': [['mail', 'ai', 'mail works without a model'], ['mail', 'ui_base', 'no widgets in mail']],
        'widgets': {'libraries': ['Qt6::Widgets'], 'parts': ['ui_base', 'views']},
    }
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        s = root / 'src'
        files = {
            'src/platform/base/Base.h': '#pragma once\n',
            'src/mail/store/Store.h': '#pragma once\n#include "platform/base/Base.h"\n',
            'src/mail/store/Notices.cpp': '#include "mail/store/Store.h"\n',
            'src/ai/Model.h': '#pragma once\n#include "mail/store/Store.h"\n',
            'src/ui/kit/PlainText.h': '#pragma once\n',
            'src/ui/list/List.cpp': '#include "ui/kit/PlainText.h"\n#include "ai/Model.h"\n',
        }
        for rel, text in files.items():
            (root / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / rel).write_text(text)

        def target(name, folder, *names):
            rows = [('target', name, 'SHARED_LIBRARY', str(s / folder))]
            rows += [('source', name, str(s / folder / n)) for n in names]
            return rows

        base = (target('qb_platform_base', 'platform/base', 'Base.h')
                + target('qb_mail_store', 'mail/store', 'Store.h', 'Notices.cpp')
                + target('qb_ai', 'ai', 'Model.h')
                + target('qb_ui_kit', 'ui/kit', 'PlainText.h')
                + target('qb_ui_list', 'ui/list', 'List.cpp')
                + [('link', 'qb_mail_store', 'qb_platform_base'), ('link', 'qb_ai', 'qb_mail_store'),
                   ('link', 'qb_ui_list', 'qb_ui_kit'), ('link', 'qb_ui_list', 'qb_ai'),
                   ('link', 'qb_ui_kit', 'Qt6::Widgets'), ('link', 'qb_ui_list', 'Qt6::Widgets')])
        layers = Layers(layers_data)
        allow = root / 'links_without_include.txt'

        def run(rows, allowed_lines='', data=None):
            p = root / 'graph.tsv'
            p.write_text(''.join('\t'.join(r) + '\n' for r in rows))
            allow.write_text(allowed_lines)
            return problems(root, p, Layers(data) if data else layers, allow)

        def expect(what, found, want):
            nonlocal failed
            if found != want:
                failed += 1
                print(f'{what}: {found}, expected {want}')

        expect('the layers as they stand', run(base), [])
        # The store declares and includes the widget kit: both the arrow and
        # the never pair are named.
        (root / 'src/mail/store/Notices.cpp').write_text('#include "mail/store/Store.h"\n#include "ui/kit/PlainText.h"\n')
        expect('mail linking the kit', run(base + [('link', 'qb_mail_store', 'qb_ui_kit')]),
               ['qb_mail_store links qb_ui_kit: mail may never use ui_base: no widgets in mail'])
        # Included without the link: undeclared, and against the layers.
        expect('mail including the kit', run(base),
               ['qb_mail_store includes qb_ui_kit without linking it (src/mail/store/Notices.cpp:2)',
                'qb_mail_store includes qb_ui_kit (src/mail/store/Notices.cpp:2): mail may never use ui_base: no widgets in mail'])
        (root / 'src/mail/store/Notices.cpp').write_text('#include "mail/store/Store.h"\n')
        # An arrow up that no never pair names is refused all the same.
        expect('platform linking mail', run(base + [('link', 'qb_platform_base', 'qb_mail_store')]),
               ['the targets form a cycle: qb_mail_store -> qb_platform_base -> qb_mail_store',
                'qb_platform_base links qb_mail_store: platform may not use mail',
                'qb_platform_base links qb_mail_store but none of its files includes it: take the link out, '
                'or say in links_without_include.txt why it is needed'])
        expect('a widget kit below the views', run(base + [('link', 'qb_mail_store', 'Qt6::Widgets')]),
               ['qb_mail_store links Qt6::Widgets: the widget kits are for ui_base, views, not mail'])
        # A link none of the target's files includes, then the same with its reason.
        unused = base + [('link', 'qb_ui_list', 'qb_mail_store')]
        expect('a link without an include', run(unused),
               ['qb_ui_list links qb_mail_store but none of its files includes it: take the link out, '
                'or say in links_without_include.txt why it is needed'])
        expect('a link without an include, with its reason',
               run(unused, 'qb_ui_list -> qb_mail_store  # loads the store\'s plug-in by name\n'), [])
        expect('a reason-less allow line', run(unused, 'qb_ui_list -> qb_mail_store\n'),
               ['links_without_include.txt:1: expected "target -> link  # why it is needed without an include"',
                'qb_ui_list links qb_mail_store but none of its files includes it: take the link out, '
                'or say in links_without_include.txt why it is needed'])
        expect('a stale allow line', run(base, 'qb_ui_list -> qb_mail_store  # gone\n'),
               ['links_without_include.txt:1: qb_ui_list no longer links qb_mail_store: take the line out'])
        expect('an allow line for a link now included', run(base, 'qb_ui_list -> qb_ui_kit  # once\n'),
               ['links_without_include.txt:1: qb_ui_list includes qb_ui_kit now (src/ui/list/List.cpp:1): take the line out'])
        # The file itself: a never pair that is also allowed.
        bad = json.loads(json.dumps(layers_data))
        bad['allowed']['mail'].append('ai')
        expect('a never pair allowed', [f for f in run(base, data=bad) if f.startswith('layers:')],
               ['layers: mail -> ai is both allowed and never allowed (mail works without a model)'])
    # The repository's own file reads and is consistent.
    try:
        mistakes = Layers.read(HERE / 'layers.json').mistakes()
    except (OSError, ValueError, KeyError) as e:
        mistakes = [f'layers.json does not read: {e}']
    expect_empty = [m for m in mistakes]
    if expect_empty:
        failed += 1
        print(f'the repository\'s layers.json: {expect_empty}')
    return failed


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
