#!/usr/bin/env python3
"""Finds tasks started where their failures go unseen.

QCoro::connect(task, context, then) runs `then` through the task's .then(),
whose own task nobody keeps: an exception that escapes the task is stored
there and dropped without a word. A task nobody waits for starts through
startTask (platform/base/StartTask.h), which logs what escapes it:

    startTask(model->attach(files));                       // no continuation
    startTask(model->save(compose), this, [self](bool saved) { ... });

Reported: under the program's sources (the first folder given), every
QCoro::connect; under the others (tests, benchmarks), a QCoro::connect whose
continuation does nothing, which startTask(task) says plainly.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_coroutine_temporaries import run_cases, strip_comments  # noqa: E402
from check_liveness_locks import blank_strings  # noqa: E402

CONNECT = re.compile(r'\bQCoro\s*::\s*connect\s*\(')
# A lambda whose body is empty, whatever it captures or takes.
EMPTY_LAMBDA = re.compile(r'\[[^\[\]]*\]\s*(?:\([^()]*\))?\s*(?:mutable\s*)?\{\s*\}', re.S)


def arguments(text, open_paren):
    """The top-level arguments of the call whose '(' is at `open_paren`."""
    depth = 0
    args = []
    start = open_paren + 1
    for i in range(open_paren, len(text)):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(text[start:i])
                return args
        elif c == ',' and depth == 1:
            args.append(text[start:i])
            start = i + 1
    args.append(text[start:])
    return args


def problems_in(raw, where='', program=True):
    text = blank_strings(strip_comments(raw))
    found = []
    for m in CONNECT.finditer(text):
        line = text.count('\n', 0, m.start()) + 1
        args = arguments(text, m.end() - 1)
        empty = len(args) >= 3 and EMPTY_LAMBDA.fullmatch(args[-1].strip()) is not None
        if empty:
            found.append(f'{where}:{line}: QCoro::connect with a continuation that does nothing drops the task\'s '
                         'failures unlogged: startTask(task)')
        elif program:
            found.append(f'{where}:{line}: QCoro::connect drops the task\'s failures unlogged: '
                         'startTask(task, context, then)')
    return found


def main(roots):
    problems = []
    for n, root in enumerate(roots):
        for path in sorted(Path(root).rglob('*')):
            if path.suffix in ('.cpp', '.h'):
                problems += problems_in(path.read_text(encoding='utf-8', errors='replace'), str(path), n == 0)
    for p in problems:
        print(p)
    print(f'{len(problems)} tasks started with failures unseen')
    return 1 if problems else 0


# (source, how many it reports in the program's sources)
SELF_CASES = [
    ('QCoro::connect(model->attach(files), model.data(), [] {});', 1),
    ('QCoro::connect(m_model->save(compose), this, [](bool) {});', 1),
    ('QCoro::connect(m_model->attach({urls, {}}), m_model, [m] {});', 1),
    ('QCoro::connect(held->keep(c.text, c.paragraphs, m_toAll),\n               signals.data(), [] {\n});', 1),
    ('QCoro::connect(task(), this, [](auto &&) mutable {});', 1),
    ('QCoro :: connect(task(), this, [] {});', 1),
    # A continuation that does something loses the failures all the same.
    ('QCoro::connect(m_model->save(c), this, [self](bool saved) { if (saved) self->close(); });', 1),
    ('QCoro::connect(save(), this, &Window::closeDone);', 1),
    ('startTask(model->attach(files));', 0),
    ('startTask(m_model->save(c), this, [self](bool saved) { if (saved) self->close(); });', 0),
    ('connect(button, &QPushButton::clicked, this, [] {});', 0),
    ('// QCoro::connect(task(), this, [] {});\nauto s = "QCoro::connect(t, this, [] {})";', 0),
]


def self_test():
    failed = run_cases(SELF_CASES, problems_in)
    # Outside the program (tests), only a continuation that does nothing.
    outside = [
        ('QCoro::connect(pause(30ms), &clock, [] {});', 1),
        ('QCoro::connect(pause(30ms), &clock, [&] { paused = true; });', 0),
    ]
    failed |= run_cases(outside, lambda text: problems_in(text, program=False))
    return failed


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:] or ['src', 'tests', 'bench']))
