#!/usr/bin/env python3
"""Finds liveness tokens locked across a co_await.

An owner hands its coroutines a std::weak_ptr<Owner *> and they check it
after every suspension. A shared_ptr taken from that token with lock() and
still alive at a co_await keeps the token from expiring: the owner is
destroyed meanwhile, the check after the await passes, and the coroutine
writes into freed memory. Two forms are found:

    co_await (*alive.lock())->work();          // the temporary lives across the await

    const auto self = alive.lock();
    co_await (*self)->work();                  // the named lock does too

Take the owner as a plain pointer instead and check the token again after
the await:

    if (Owner *self = liveOwner(alive))
        co_await self->work();

Any lock() inside a co_await expression is reported. A named lock is
reported when it locks a token (a std::weak_ptr of a pointer) and a
co_await follows while it is in scope; a named lock of a weak_ptr to the
object itself is shared ownership, which keeps the object alive, and is
left alone.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_coroutine_temporaries import LAMBDA, run_cases, skip_body, statement_after, strip_comments  # noqa: E402

LOCK_CALL = re.compile(r'\.\s*lock\s*\(\s*\)')
# Declarations of tokens: `std::weak_ptr<T *> name`, `name = std::weak_ptr<T *>(...)` in a capture.
TOKEN_DECL = re.compile(r'weak_ptr\s*<\s*[\w:]+\s*\*\s*>\s*&?\s*(\w+)')
TOKEN_INIT = re.compile(r'(\w+)\s*=\s*(?:std::)?weak_ptr\s*<\s*[\w:]+\s*\*\s*>\s*[({]')
# A named lock: `auto x = tok.lock()`, `std::shared_ptr<T *> x = tok.lock()`, optionally inside `if (`.
NAMED_LOCK = re.compile(
    r'(?P<if>\bif\s*\(\s*)?(?:const\s+)?(?:auto|std::shared_ptr\s*<[^;=()]*>)\s*&?\s*(?P<name>\w+)\s*=\s*'
    r'(?P<token>\w+)\s*\.\s*lock\s*\(\s*\)')
CO_AWAIT = re.compile(r'\bco_await\b')


def blank_strings(text):
    """Text with the insides of string and character literals blanked, so
    that braces in them don't count."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in '"\'':
            quote = c
            out.append(c)
            i += 1
            while i < len(text) and text[i] != quote and text[i] != '\n':
                if text[i] == '\\':
                    out.append('  ')
                    i += 2
                    continue
                out.append(' ')
                i += 1
            if i < len(text):
                out.append(text[i])
            i += 1
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def block_end(text, pos):
    """The index of the '}' closing the block that holds `pos`."""
    depth = 0
    for i in range(pos, len(text)):
        c = text[i]
        if c == '{':
            depth += 1
        elif c == '}':
            if depth == 0:
                return i
            depth -= 1
    return len(text)


def statement_end(text, pos):
    """The end of the statement starting at `pos`: its block, or its ';'
    (an if's else branch included)."""
    i = pos
    while i < len(text) and text[i].isspace():
        i += 1
    if i < len(text) and text[i] == '{':
        depth = 0
        for j in range(i, len(text)):
            if text[j] == '{':
                depth += 1
            elif text[j] == '}':
                depth -= 1
                if depth == 0:
                    end = j + 1
                    break
        else:
            return len(text)
    else:
        depth = 0
        end = len(text)
        for j in range(i, len(text)):
            c = text[j]
            if c in '([{':
                depth += 1
            elif c in ')]}':
                depth -= 1
                if depth < 0:
                    return j
            elif c == ';' and depth == 0:
                end = j + 1
                break
    rest = re.match(r'\s*else\b', text[end:])
    if rest:
        return statement_end(text, end + rest.end())
    return end


def if_scope_end(text, if_open):
    """The end of an `if (` whose '(' is at `if_open`: condition and branches."""
    depth = 0
    for i in range(if_open, len(text)):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return statement_end(text, i + 1)
    return len(text)


def without_lambda_bodies(scope):
    """The scope without the bodies of lambdas written in it: their awaits
    run in coroutines of their own, which don't hold this scope's locals
    unless they capture them (named in the capture list, which stays)."""
    out = []
    pos = 0
    while (lam := LAMBDA.search(scope, pos)):
        out.append(scope[pos:lam.end()])
        pos = skip_body(scope, lam.end())
    out.append(scope[pos:])
    return ''.join(out)


def tokens_of(text):
    return set(TOKEN_DECL.findall(text)) | set(TOKEN_INIT.findall(text))


def check_file(path):
    return check_text(path.read_text(encoding='utf-8', errors='replace'), path)


def check_text(raw, path=''):
    text = blank_strings(strip_comments(raw))
    problems = []

    def line_of(pos):
        return text.count('\n', 0, pos) + 1

    for m in CO_AWAIT.finditer(text):
        stmt = statement_after(text, m.end())
        if LOCK_CALL.search(stmt):
            problems.append(f'{path}:{line_of(m.start())}: lock() inside a co_await expression holds it across the await')

    tokens = tokens_of(text)
    for m in NAMED_LOCK.finditer(text):
        if m.group('token') not in tokens:
            continue
        if m.group('if'):
            end = if_scope_end(text, text.index('(', m.start()))
        else:
            end = block_end(text, m.end())
        scope = text[m.end():end]
        name = re.escape(m.group('name'))
        released = re.search(r'\b' + name + r'\s*(?:\.\s*reset\s*\(|=[^=])', scope)
        if released:
            scope = scope[:released.start()]
        if CO_AWAIT.search(without_lambda_bodies(scope)):
            problems.append(f'{path}:{line_of(m.start())}: {m.group("name")} = {m.group("token")}.lock() is held '
                            'across a co_await')
    return problems


def main(roots):
    problems = []
    for root in roots:
        for path in sorted(Path(root).rglob('*')):
            if path.suffix in ('.cpp', '.h'):
                problems += check_file(path)
    for p in problems:
        print(p)
    print(f'{len(problems)} liveness locks held across co_await found')
    return 1 if problems else 0


# (source, how many held locks it reports)
SELF_CASES = [
    ('QCoro::Task<> f(std::weak_ptr<Owner *> alive) { co_await (*alive.lock())->work(); }', 1),
    ('QCoro::Task<> f(std::weak_ptr<Owner *> alive) {\n  const auto self = alive.lock();\n'
     '  co_await (*self)->work();\n}', 1),
    ('QCoro::Task<> f(std::weak_ptr<Owner *> alive) {\n  if (auto self = alive.lock())\n'
     '    co_await (*self)->work();\n}', 1),
    # Released before the await.
    ('QCoro::Task<> f(std::weak_ptr<Owner *> alive) {\n  auto self = alive.lock();\n  use(self);\n'
     '  self.reset();\n  co_await later();\n}', 0),
    # The lock's scope ends before the await.
    ('QCoro::Task<> f(std::weak_ptr<Owner *> alive) {\n  { auto self = alive.lock(); use(self); }\n'
     '  co_await later();\n}', 0),
    # An await in a lambda written in the scope runs in a coroutine of its own.
    ('void f(std::weak_ptr<Owner *> alive) {\n  auto self = alive.lock();\n'
     '  start([&]() -> QCoro::Task<> { co_await later(); });\n}', 0),
    # A weak_ptr to the object itself is shared ownership, not a token.
    ('QCoro::Task<> f(std::weak_ptr<Owner> owner) {\n  auto self = owner.lock();\n  co_await self->work();\n}', 0),
    ('QCoro::Task<> f(Owner *self) {\n  auto s = "co_await alive.lock()";\n  co_await self->work();\n}', 0),
]


def self_test():
    return run_cases(SELF_CASES, check_text)


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:] or ['src', 'tests', 'bench']))
