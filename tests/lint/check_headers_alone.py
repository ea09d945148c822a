#!/usr/bin/env python3
"""Compiles every header of src/ alone.

A header that leans on what its includers happened to include first builds
until a new caller includes it first. Each header under the source folder
is compiled as a translation unit of its own (syntax only) with the include
paths, definitions and language flags of the target its folder belongs to,
read from the build's compile database, after the precompiled header every
file of that target starts with (what a new file including it first meets).

A header whose text and project includes (followed through every level)
are unchanged since it last compiled cleanly with the same flags is not
compiled again: the stamps live in a cache folder keyed by content, so
clones and worktrees share them.

    check_headers_alone.py SOURCE_ROOT BUILD_DIR [--jobs N] [--cache DIR]
    check_headers_alone.py --self-test
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HEADER_SUFFIXES = {'.h', '.hpp', '.hh'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Flags that describe the code; the rest (output, precompiled header,
# warnings as the build wants them) is left out or replaced.
KEEP_WITH_VALUE = {'-I', '-isystem', '-iquote', '-D', '-U', '-include'}
KEEP_PREFIXES = ('-I', '-isystem', '-iquote', '-D', '-U', '-std=', '-f', '-m', '-pthread')
DROP = {'-Winvalid-pch', '-fsyntax-only'}


def default_cache():
    base = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
    return Path(base) / 'quillbox' / 'headers-alone'


def source_folder(entry, root, build):
    """The source folder whose target an entry of the database compiles."""
    file = Path(entry['file'])
    if not file.is_absolute():
        file = Path(entry['directory']) / file
    try:
        rel = file.resolve().relative_to(build)
        # A unity batch: <build>/<folder>/<target>_batches/batch_N.cpp.
        return root / rel.parent.parent
    except ValueError:
        pass
    return file.resolve().parent


def code_flags(entry, root, build):
    """The compiler and the flags of an entry that shape what its code means."""
    args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    # A launcher (the compiler cache and its wrapper) before the compiler.
    while args and (os.path.basename(args[0]) in {'ccache', 'compile-through-ccache'}):
        args = args[1:]
    compiler, rest = args[0], args[1:]
    flags = []
    i = 0
    while i < len(rest):
        a = rest[i]
        if a in ('-o', '-c', '-MF', '-MT', '-MQ'):
            i += 2
            continue
        if a in ('-MD', '-MMD') or a in DROP:
            i += 1
            continue
        if a == '-include' and i + 1 < len(rest):
            # The precompiled header every file of the target starts with
            # stays: a new file that includes the header first has it too,
            # and parsing it again for each header would cost most of the run.
            value = rest[i + 1]
            if os.path.exists(value) or os.path.exists(value + '.gch'):
                flags += [a, value]
            i += 2
            continue
        if a.startswith(('-O', '-g')):
            # A precompiled header is taken only under the options it was made with.
            flags.append(a)
            i += 1
            continue
        if a in KEEP_WITH_VALUE and i + 1 < len(rest):
            value = rest[i + 1]
            if a in ('-I', '-isystem', '-iquote') and not os.path.isabs(value):
                value = os.path.normpath(os.path.join(entry['directory'], value))
            flags += [a, value]
            i += 2
            continue
        if a.startswith(KEEP_PREFIXES):
            if a.startswith('-I') and len(a) > 2 and not os.path.isabs(a[2:]):
                a = '-I' + os.path.normpath(os.path.join(entry['directory'], a[2:]))
            flags.append(a)
        i += 1
    return compiler, flags


def include_dirs(flags):
    dirs = []
    for i, a in enumerate(flags):
        if a in ('-I', '-iquote') and i + 1 < len(flags):
            dirs.append(Path(flags[i + 1]))
        elif a.startswith('-I') and len(a) > 2:
            dirs.append(Path(a[2:]))
    return dirs


class Closure:
    """The text of a header and of the project headers it includes, at every level."""

    def __init__(self):
        self.texts = {}

    def text(self, path):
        if path not in self.texts:
            try:
                self.texts[path] = path.read_bytes()
            except OSError:
                self.texts[path] = b''
        return self.texts[path]

    def digest(self, header, dirs, root):
        seen = {}
        todo = [header]
        while todo:
            path = todo.pop()
            if path in seen:
                continue
            text = self.text(path)
            # Placeless, so that another clone's stamps serve.
            seen[path] = hashlib.sha256(text.replace(str(root).encode(), b'<root>')).hexdigest()
            for name in INCLUDE.findall(text.decode('utf-8', errors='replace')):
                for base in [path.parent] + dirs:
                    candidate = base / name
                    if candidate.is_file():
                        todo.append(candidate.resolve())
                        break
        h = hashlib.sha256()
        for path in sorted(seen):
            # By the path in the tree, so that another clone's stamps serve.
            name = os.path.relpath(path, root) if root in path.parents else str(path)
            h.update(f'{name}\0{seen[path]}\n'.encode())
        return h.hexdigest()


def compiler_identity(compiler, cache={}):
    if compiler not in cache:
        try:
            cache[compiler] = subprocess.run([compiler, '--version'], capture_output=True, text=True).stdout
        except OSError:
            cache[compiler] = compiler
    return cache[compiler]


def compile_alone(compiler, flags, header):
    # Included from a one-line unit rather than compiled as the main file,
    # where `#pragma once` draws a warning.
    command = [compiler, *flags, '-fsyntax-only', '-x', 'c++', '-']
    done = subprocess.run(command, input=f'#include "{header}"\n', capture_output=True, text=True)
    return done.returncode, done.stderr


def check(root, build, jobs, cache):
    root = Path(root).resolve()
    build = Path(build).resolve()
    database = build / 'compile_commands.json'
    if not database.is_file():
        print(f'{database} is missing: configure the build first.')
        return 1
    folders = {}
    for entry in json.loads(database.read_text()):
        folder = source_folder(entry, root, build)
        folders.setdefault(folder, entry)
    src = root / 'src'
    work = []
    unplaced = []
    for header in sorted(p for p in src.rglob('*') if p.suffix in HEADER_SUFFIXES and p.is_file()):
        folder = header.parent
        while folder not in folders and folder != src and src in folder.parents:
            folder = folder.parent
        if folder not in folders:
            unplaced.append(header)
            continue
        compiler, flags = code_flags(folders[folder], root, build)
        work.append((header, compiler, flags))
    closure = Closure()
    cache.mkdir(parents=True, exist_ok=True)
    todo = []
    for header, compiler, flags in work:
        placeless = [f.replace(str(build), '<build>').replace(str(root), '<root>') for f in flags]
        digest = closure.digest(header.resolve(), include_dirs(flags), root)
        for i, f in enumerate(flags[:-1]):
            if f == '-include':
                # What the precompiled header holds counts as the header's own text.
                digest += closure.digest(Path(flags[i + 1]).resolve(), include_dirs(flags), root)
        key = hashlib.sha256('\0'.join([compiler_identity(compiler), *placeless, digest]).encode()).hexdigest()
        stamp = cache / key[:2] / key
        if not stamp.exists():
            todo.append((header, compiler, flags, stamp))
    faults = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda w: (w, compile_alone(w[1], w[2], w[0])), todo)
        for (header, _, _, stamp), (code, errors) in results:
            if code == 0:
                stamp.parent.mkdir(parents=True, exist_ok=True)
                stamp.touch()
            else:
                faults.append((header, errors))
    for header in unplaced:
        print(f'{header.relative_to(root)}: no target of the build compiles this folder; its header was not checked')
    for header, errors in faults:
        print(f'{header.relative_to(root)} does not compile alone:')
        print(errors.rstrip())
    print(f'{len(work)} headers, {len(todo)} compiled, {len(faults)} failed')
    if faults:
        print('Each header includes what its own declarations need.')
        return 1
    return 0


def self_test():
    """A small tree: a header that needs an include it lacks fails, its
    fixed form passes, and an unchanged tree compiles nothing again while a
    change in an included header compiles its includers again."""
    compiler = os.environ.get('CXX', 'c++')
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp) / 'tree'
        build = Path(tmp) / 'build'
        cache = Path(tmp) / 'cache'
        (root / 'src' / 'a' / 'deep').mkdir(parents=True)
        build.mkdir()
        (root / 'src' / 'a' / 'Base.h').write_text('#pragma once\n#include <string>\nstruct Base { std::string s; };\n')
        (root / 'src' / 'a' / 'User.h').write_text('#pragma once\n#include "a/Base.h"\nstruct User { Base b; };\n')
        (root / 'src' / 'a' / 'deep' / 'Lean.h').write_text('#pragma once\nstruct Lean { std::string s; };\n')
        (root / 'src' / 'a' / 'a.cpp').write_text('#include "a/User.h"\n')
        entry = {'directory': str(build), 'file': str(root / 'src' / 'a' / 'a.cpp'),
                 'command': f'ccache {compiler} -DX=1 -I{root / "src"} -std=c++17 -Winvalid-pch -include {build}/pch.hxx '
                            f'-o a.o -c {root / "src" / "a" / "a.cpp"}'}
        (build / 'compile_commands.json').write_text(json.dumps([entry]))

        def run():
            out = subprocess.run([sys.executable, __file__, str(root), str(build), '--jobs', '2', '--cache', str(cache)],
                                 capture_output=True, text=True)
            return out.returncode, out.stdout

        failures = []

        def expect(what, condition, output):
            if not condition:
                failures.append(f'{what}:\n{output}')

        code, out = run()
        expect('the header without <string> fails, alone', code == 1 and 'deep/Lean.h does not compile alone' in out
               and 'User.h does not' not in out and 'Base.h does not' not in out, out)
        (root / 'src' / 'a' / 'deep' / 'Lean.h').write_text('#pragma once\n#include <string>\nstruct Lean { std::string s; };\n')
        code, out = run()
        expect('the mended header passes and the clean ones are not compiled again',
               code == 0 and '3 headers, 1 compiled, 0 failed' in out, out)
        code, out = run()
        expect('nothing changed, nothing compiled', code == 0 and '3 headers, 0 compiled' in out, out)
        (root / 'src' / 'a' / 'Base.h').write_text('#pragma once\nstruct Base { std::string s; };\n')
        code, out = run()
        expect('a change in an included header compiles its includers again',
               code == 1 and '3 headers, 2 compiled, 2 failed' in out and 'a/User.h does not compile alone' in out, out)
    for f in failures:
        print(f)
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    parser = argparse.ArgumentParser()
    parser.add_argument('root')
    parser.add_argument('build')
    parser.add_argument('--jobs', type=int,
                        default=int(os.environ.get('QB_LINT_JOBS', '0')) or len(os.sched_getaffinity(0)))
    parser.add_argument('--cache', type=Path, default=Path(os.environ['QB_LINT_CACHE']) if os.environ.get('QB_LINT_CACHE')
                        else default_cache())
    a = parser.parse_args()
    return check(a.root, a.build, max(1, a.jobs), a.cache)


if __name__ == '__main__':
    sys.exit(main())
