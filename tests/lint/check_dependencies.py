#!/usr/bin/env python3
"""Holds every project include to the including target's declared links.

CMake writes the project's targets, their files and their links to
qb-target-graph.tsv in the build folder. A file of target T may include a
header of T itself or of a project target that T links directly (PUBLIC,
PRIVATE or, for an interface target, INTERFACE). A header reached only
through another library's links is not enough: that library may drop the
link, and the build breaks far from the change. The project's targets must
also form no cycle: static libraries hide one until a link fails.

    check_dependencies.py SOURCE_DIR BUILD_DIR
    check_dependencies.py --self-test
"""
import re
import sys
import tempfile
from pathlib import Path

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


def problems(root, graph_path):
    root = Path(root).resolve()
    targets, sources, links, groups = read_graph(graph_path)
    by_file, by_dir = owners_of(targets, sources, root)
    search = [root / 'src', root / 'tests', root / 'bench', root]
    found = []
    missing = {}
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
                if other is None or other in allowed:
                    continue
                line = text.count('\n', 0, m.start()) + 1
                missing.setdefault((name, other), []).append(f'{path.relative_to(root)}:{line}')
    for (name, other), places in sorted(missing.items()):
        found.append(f'{name} includes {other} without linking it ({places[0]}'
                     + (f' and {len(places) - 1} more' if len(places) > 1 else '') + ')')
    for c in cycles(links, targets):
        found.append('the targets form a cycle: ' + ' -> '.join(c))
    return found


def main(root, build):
    found = problems(root, Path(build) / 'qb-target-graph.tsv')
    for p in found:
        print(p)
    print(f'{len(found)} undeclared dependencies or cycles found')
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
    print('self-test failed' if failed else 'self-test passed')
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
