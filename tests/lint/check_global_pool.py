#!/usr/bin/env python3
"""Finds work sent to Qt's global thread pool.

Qt's raster painting splits image work over QThreadPool::globalInstance()
and waits for it on the GUI thread: a job of ours that fills the global
pool holds the window. Our jobs run on the app's own pools
(platform/base/WorkPools.h: longJobs(), lettingGo(), waitingJobs(),
writingInOrder()) or on a pool a class keeps for itself. WorkPools.cpp
alone may name the global pool, to start its threads at the GUI thread's
priority (keepUnloweredThreads), never to send it work. Reported:

    QThreadPool::globalInstance()                    // any use
    QtConcurrent::run([] { ... })                    // no pool: the global one
    QtConcurrent::blockingMap(list, f)               // likewise map, filter and their kin
    QtConcurrent::task(f).spawn()                    // without .onThreadPool(...)
    future.then(QtFuture::Launch::Async, f)          // continues on the global pool

A call's first argument counts as a pool when it is a pool accessor's
address (`&longJobs()`), a name declared as a QThreadPool (pointer or
object, in the file or in a header under the folders checked), that name's
address, or a choice `a ? b : c` between such.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_coroutine_temporaries import strip_comments  # noqa: E402
from check_liveness_locks import blank_strings  # noqa: E402

POOLED_CALLS = ('run', 'map', 'mapped', 'mappedReduced', 'filter', 'filtered', 'filteredReduced', 'blockingMap',
                'blockingMapped', 'blockingMappedReduced', 'blockingFilter', 'blockingFiltered',
                'blockingFilteredReduced')
CALL = re.compile(r'\bQtConcurrent\s*::\s*(' + '|'.join(POOLED_CALLS) + r')\s*(?:<[^<>()]*>)?\s*\(')
TASK = re.compile(r'\bQtConcurrent\s*::\s*task\s*\(')
GLOBAL = re.compile(r'\bQThreadPool\s*::\s*globalInstance\b')
ASYNC_THEN = re.compile(r'\.\s*then\s*\(\s*QtFuture\s*::\s*Launch\s*::\s*Async\b')
POOL_DECL = re.compile(r'\bQThreadPool\s*(?:\*|&)?\s*(?:const\s*)?(?:\*\s*)?(\w+)\s*[;,=)({]')
ACCESSOR = re.compile(r'&\s*[\w:]+\s*\(\s*\)')


def first_argument(text, open_paren):
    """The text of the first argument of the call whose '(' is at `open_paren`."""
    depth = 0
    for i in range(open_paren + 1, len(text)):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                return text[open_paren + 1:i]
            depth -= 1
        elif c == '<' and depth == 0 and re.search(r'\w\s*$', text[open_paren + 1:i]) is None:
            continue
        elif c == ',' and depth == 0:
            return text[open_paren + 1:i]
    return text[open_paren + 1:]


def top_level_choice(arg):
    """(a, b) for an argument `cond ? a : b`, else None."""
    depth = 0
    question = None
    for i, c in enumerate(arg):
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif depth == 0 and c == '?' and question is None:
            question = i
        elif depth == 0 and c == ':' and question is not None and arg[i - 1] != ':' and arg[i + 1:i + 2] != ':':
            return arg[question + 1:i], arg[i + 1:]
    return None


def is_pool(arg, pools):
    arg = arg.strip()
    choice = top_level_choice(arg)
    if choice:
        return all(is_pool(part, pools) for part in choice)
    if ACCESSOR.fullmatch(arg):
        return True
    name = re.fullmatch(r'&?\s*(?:this\s*->\s*)?(\w+)', arg)
    if name and name.group(1) in pools:
        return True
    # Another object's pool, by its accessor: `cache->searchWork()`.
    member = re.fullmatch(r'[\w:]+\s*(?:->|\.)\s*(\w+)\s*\(\s*\)', arg)
    return bool(member and member.group(1) in pools)


def statement_from(text, pos):
    """From `pos` to the end of its statement (the first ';' outside brackets)."""
    depth = 0
    for i in range(pos, len(text)):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == ';' and depth <= 0:
            return text[pos:i]
    return text[pos:]


def problems_in(text, pools, where=''):
    text = blank_strings(strip_comments(text))
    pools = set(pools) | set(POOL_DECL.findall(text))

    def line_of(pos):
        return text.count('\n', 0, pos) + 1

    found = []
    for m in GLOBAL.finditer(text):
        found.append(f'{where}:{line_of(m.start())}: Qt\'s global thread pool is used')
    for m in CALL.finditer(text):
        if not is_pool(first_argument(text, m.end() - 1), pools):
            found.append(f'{where}:{line_of(m.start())}: QtConcurrent::{m.group(1)} without a pool of ours '
                         'runs on Qt\'s global one')
    for m in TASK.finditer(text):
        if not re.search(r'\.\s*onThreadPool\s*\(', statement_from(text, m.start())):
            found.append(f'{where}:{line_of(m.start())}: QtConcurrent::task without onThreadPool runs on Qt\'s global pool')
    for m in ASYNC_THEN.finditer(text):
        found.append(f'{where}:{line_of(m.start())}: a continuation launched Async runs on Qt\'s global pool')
    return found


# The one file that names the global pool: it starts the pool's threads at
# the GUI thread's priority (keepUnloweredThreads) and sends it no job.
KEEPS_PAINTING_THREADS = 'src/platform/base/WorkPools.cpp'


def read(path):
    return path.read_text(encoding='utf-8', errors='replace')


def main(roots):
    paths = [p for root in roots for p in sorted(Path(root).rglob('*')) if p.suffix in ('.cpp', '.h')]
    # Members are declared in one file and used in another.
    pools = set()
    for path in paths:
        if path.suffix == '.h':
            pools |= set(POOL_DECL.findall(blank_strings(strip_comments(read(path)))))
    problems = []
    for path in paths:
        found = problems_in(read(path), pools, str(path))
        if path.as_posix().endswith(KEEPS_PAINTING_THREADS):
            # Starts the global pool's own threads, sends it no work.
            found = [f for f in found if not f.endswith("Qt's global thread pool is used")]
        problems += found
    for p in problems:
        print(p)
    print(f'{len(problems)} uses of Qt\'s global thread pool found')
    return 1 if problems else 0


# (source, how many uses it reports)
SELF_CASES = [
    ('auto f = QtConcurrent::run([x] { return x; });', 1),
    ('auto f = QtConcurrent::run(std::move(work));', 1),
    ('co_await QtConcurrent::run(readFile, path);', 1),
    ('co_await QtConcurrent::run(&Picture::url, data, type);', 1),
    ('QThreadPool::globalInstance()->start([] {});', 1),
    ('QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), read);', 2),
    ('QtConcurrent::blockingMap(starts, [&](qsizetype at) { fill(at); });', 1),
    ('QtConcurrent::mapped(list, f);', 1),
    ('QtConcurrent::task([] {}).spawn();', 1),
    ('future.then(QtFuture::Launch::Async, [] {});', 1),
    ('auto f = QtConcurrent::run(&longJobs(), [x] { return x; });', 0),
    ('auto f = QtConcurrent::run(\n    &searchPool(),\n    [x] { return x; });', 0),
    ('auto f = QtConcurrent::run(&longJobs(), readFile, path);', 0),
    ('QThreadPool *pool = m_pool;\nQtConcurrent::run(pool, work);', 0),
    ('void f(QThreadPool *pool) { QtConcurrent::run(pool ? pool : &waitingJobs(), read); }', 0),
    ('QThreadPool m_work;\nvoid g() { QtConcurrent::run(&m_work, job); }', 0),
    ('QtConcurrent::blockingMap(&longJobs(), starts, f);', 0),
    ('QtConcurrent::task([] {}).onThreadPool(longJobs()).spawn();', 0),
    ('future.then(this, [] {});', 0),
    ('// QtConcurrent::run([] {}) in a comment\nauto s = "QThreadPool::globalInstance()";', 0),
    ('QtConcurrent::run(m_cacheWork, job);', 1),
]


def self_test():
    failed = 0
    for text, expected in SELF_CASES:
        found = problems_in(text, set())
        if len(found) != expected:
            failed += 1
            print(f'{text!r}: found {found}, expected {expected}')
    # A pool the class's own header declares.
    if problems_in('QtConcurrent::run(m_cacheWork, job);', {'m_cacheWork'}):
        failed += 1
        print('a pool declared in the header was not taken for one')
    # Another class's pool, by the accessor its header declares.
    pools = set(POOL_DECL.findall('QThreadPool *searchWork() const { return m_work.get(); }'))
    if problems_in('QtConcurrent::run(cache->searchWork(), job);', pools):
        failed += 1
        print('a pool named by another object\'s accessor was not taken for one')
    if len(problems_in('QtConcurrent::run(cache->other(), job);', pools)) != 1:
        failed += 1
        print('an accessor no header declares as a pool was taken for one')
    print(f'{failed} self-test cases failed')
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:] or ['src']))
