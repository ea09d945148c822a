#!/usr/bin/env python3
"""Finds two coroutine traps.

Lambdas with by-value captures written as temporaries inside a co_await
expression: g++ 12 destroys such a closure's captures twice (use-after-free,
double free). Name the lambda first and move it in:

    auto job = [row] { ... };
    co_await worker.run(std::move(job));

A member co_returned as it is (`co_return m_cache;`, `co_return *m_cache;`):
QCoro's promise takes a non-const lvalue by forwarding reference and moves
from it, so the member is emptied for every later call. Return a copy:

    co_return QStringList(*m_cache);
"""
import re
import sys
from pathlib import Path

MEMBER_RETURN = re.compile(r'\bco_return\s+\*?\s*(?:this\s*->\s*)?m_\w+(?:\s*(?:\.|->)\s*\w+)*\s*;')
LAMBDA = re.compile(r'\[([^\[\]]*)\]\s*(?:\(|\{|mutable\b|->)')


def statement_after(text, start):
    """The text from `start` to the ';' that ends the statement."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth < 0:
                return text[start:i]
        elif c == ';' and depth == 0:
            return text[start:i]
        elif c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == '\\' else 1
        i += 1
    return text[start:]


def skip_body(stmt, pos):
    """Past the body of the lambda whose introducer ends at `pos`: lambdas
    inside another lambda's body are not temporaries of this expression."""
    brace = stmt.find('{', pos)
    if brace < 0:
        return len(stmt)
    depth = 0
    for i in range(brace, len(stmt)):
        if stmt[i] == '{':
            depth += 1
        elif stmt[i] == '}':
            depth -= 1
            if depth == 0:
                return i + 1
    return len(stmt)


def by_value(captures):
    for cap in captures.split(','):
        cap = cap.strip()
        if not cap or cap == '&' or cap == 'this' or cap.startswith('&'):
            continue
        return True
    return False


def strip_comments(text):
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)


def problems_in(raw, where=''):
    text = strip_comments(raw)
    problems = []
    for m in re.finditer(r'\bco_await\b', text):
        stmt = statement_after(text, m.end())
        pos = 0
        while (lam := LAMBDA.search(stmt, pos)):
            if by_value(lam.group(1)):
                line = text.count('\n', 0, m.start()) + 1
                problems.append(f'{where}:{line}: lambda [{lam.group(1).strip()}] is a temporary inside co_await')
            pos = skip_body(stmt, lam.end())
    for m in MEMBER_RETURN.finditer(text):
        line = text.count('\n', 0, m.start()) + 1
        problems.append(f'{where}:{line}: a member co_returned as it is is moved out: return a copy')
    return problems


def main(roots):
    problems = []
    for root in roots:
        for path in sorted(Path(root).rglob('*')):
            if path.suffix not in ('.cpp', '.h'):
                continue
            problems += problems_in(path.read_text(encoding='utf-8', errors='replace'), str(path))
    for p in problems:
        print(p)
    print(f'{len(problems)} coroutine traps found')
    return 1 if problems else 0


# (source, how many traps it holds)
SELF_CASES = [
    ('co_await worker.run([row] { return row; });', 1),
    ('co_await worker.run([=, &out] { out = row; });', 1),
    ('co_await worker.run([this, &row] { return row; });', 0),
    ('co_await worker.run([&] { return row; });', 0),
    ('auto job = [row] { return row; };\nco_await worker.run(std::move(job));', 0),
    # A lambda inside another lambda's body is not a temporary of this await.
    ('co_await worker.run([&] { auto f = [row] { return row; }; return f(); });', 0),
    ('co_await QtConcurrent::run(&longJobs(), [text = std::move(text)]() mutable { return text; });', 1),
    ('// co_await run([row] {});\nint x;', 0),
    ('co_return m_cache;', 1),
    ('co_return *m_cache;', 1),
    ('co_return this->m_state.names;', 1),
    ('co_return QStringList(*m_cache);', 0),
    ('co_return cache;', 0),
]


def run_cases(cases, check):
    """A lint's self-test: each (source, count) must report `count` problems."""
    failed = 0
    for text, expected in cases:
        found = check(text)
        if len(found) != expected:
            failed += 1
            print(f'{text!r}: found {found}, expected {expected}')
    print('self-test failed' if failed else 'self-test passed')
    return 1 if failed else 0


def self_test():
    return run_cases(SELF_CASES, problems_in)


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:] or ['src', 'tests']))
