#!/usr/bin/env python3
"""Finds services reached through a function static.

A record, a choice or a memo that a function hands out from a static of its
own (`static Choices &Choices::shared() { static Choices c; return c; }`)
is one object for the whole process, met by whoever calls: the
application can't hand its own in, a test can't keep its own apart, and a
view built without one falls back on it silently. The application makes
its services (AppServices) and hands each in.

Reported: a function others can call (a class's member, or one its file's
header declares) taking nothing that returns a reference, a pointer or a
shared pointer to something it may change, and keeps a static of its own
in its body (the object itself or the pointer to it). The caches of pixels
and windows, the worker pools and the few others that stay are named in
service_statics_allowed.txt with the reason they stay; a line there that
no longer applies is reported too.

    check_service_statics.py SOURCE_DIR
    check_service_statics.py --self-test
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_coroutine_temporaries import run_cases, strip_comments  # noqa: E402
from check_liveness_locks import blank_strings  # noqa: E402

HERE = Path(__file__).resolve().parent
ALLOWED = HERE / 'service_statics_allowed.txt'

# A definition's head: its return type, its (qualified) name, no parameters,
# then its body. Declarations (ending in ';') are not definitions.
HEAD = re.compile(r'(?:^|[;}{]\s*)((?:static\s+|inline\s+)*)([\w:<>,\s*&]+?[\s*&>])(~?[A-Za-z_][\w:]*)\s*\(\s*(?:void\s*)?\)'
                  r'\s*(?:const\s*)?(?:noexcept\s*)?\{', re.M)
LOCAL_STATIC = re.compile(r'(?:^|[;{}])\s*static\s+(?!_assert\b|constexpr\b)[^;(]*?\b\w+\s*(?:=|\{|;|\()', re.M)
KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'else', 'do', 'catch'}


def hands_out_mutable(return_type):
    t = ' '.join(return_type.split())
    if t.startswith('const ') or not t:
        return False
    if re.search(r'\b(?:std::)?shared_ptr\s*<\s*(?!const\b)', t) or re.search(r'\bQPointer\s*<', t):
        return True
    return t.endswith('&') or t.endswith('*')


def body_end(text, brace):
    depth = 0
    for i in range(brace, len(text)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def statics_in(raw):
    """The names of the functions in `raw` that hand out a static of their own."""
    text = blank_strings(strip_comments(raw))
    found = []
    for m in HEAD.finditer(text):
        name = m.group(3)
        if name.split('::')[-1] in KEYWORDS or 'operator' in name:
            continue
        if not hands_out_mutable(m.group(2)):
            continue
        brace = m.end() - 1
        body = text[brace + 1:body_end(text, brace)]
        # Lambdas and local classes in the body may keep statics of their
        # own; a static at the body's own level is what counts here.
        if LOCAL_STATIC.search(body_level(body)):
            found.append((text.count('\n', 0, m.start(3)) + 1, name))
    return found


def body_level(body):
    """The body with the insides of its lambdas and local classes blanked:
    their statics are their own. An `if` or a plain block is the body's, so
    a fallback kept there still counts."""
    out = list(body)
    i = 0
    while i < len(body):
        if body[i] == '{' and opens_own_scope(body, i):
            end = body_end(body, i)
            for k in range(i + 1, min(end, len(body))):
                if out[k] != '\n':
                    out[k] = ' '
            i = end
        i += 1
    return ''.join(out)


def opens_own_scope(text, brace):
    """Whether the brace at `brace` opens a lambda's body or a local class's."""
    before = text[:brace].rstrip()
    before = re.sub(r'->\s*[\w:<>,\s*&]+$', '', before).rstrip()
    while True:
        trimmed = re.sub(r'\b(?:mutable|noexcept|constexpr)$', '', before).rstrip()
        if trimmed == before:
            break
        before = trimmed
    if before.endswith(']'):
        return True
    if before.endswith(')'):
        depth = 0
        for k in range(len(before) - 1, -1, -1):
            if before[k] == ')':
                depth += 1
            elif before[k] == '(':
                depth -= 1
                if depth == 0:
                    return before[:k].rstrip().endswith(']')
        return False
    return re.search(r'\b(?:class|struct|union)\s+\w+[^;{}()]*$', before) is not None


def reached_from_outside(name, path, own_header):
    """Whether others can call it: a member, a function of a header, or a
    free function its file's own header declares."""
    if '::' in name or path.suffix == '.h':
        return True
    short = re.escape(name)
    return re.search(r'[\s*&>]' + short + r'\s*\(\s*\)\s*;', own_header) is not None


def read_allowed(path=ALLOWED):
    allowed = {}
    for line in path.read_text(encoding='utf-8').splitlines():
        entry = line.split('#', 1)[0].strip()
        if entry:
            allowed[entry] = line
    return allowed


def main(source_dir):
    root = Path(source_dir)
    allowed = read_allowed()
    seen = set()
    problems = []
    for path in sorted(root.rglob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        rel = path.relative_to(root.parent).as_posix()
        header = path.with_suffix('.h')
        own_header = strip_comments(header.read_text(encoding='utf-8', errors='replace')) if header.exists() else ''
        for line, name in statics_in(path.read_text(encoding='utf-8', errors='replace')):
            if not reached_from_outside(name, path, own_header):
                continue
            key = f'{rel}: {name}'
            if key in allowed:
                seen.add(key)
                continue
            problems.append(f'{rel}:{line}: {name}() hands out a static of its own: make it in AppServices and hand it in '
                            f'(or name it in {ALLOWED.name} with the reason it stays)')
    for key in sorted(set(allowed) - seen):
        problems.append(f'{ALLOWED.name}: "{key}" no longer hands out a static: drop the line')
    for p in problems:
        print(p)
    print(f'{len(seen)} allowed statics, {len(problems)} problems')
    return 1 if problems else 0


# (source, how many it reports)
SELF_CASES = [
    ('ReplySuggestions &ReplySuggestions::shared()\n{\n    static ReplySuggestions *instance = new ReplySuggestions;\n'
     '    return *instance;\n}', 1),
    ('std::shared_ptr<HostConfirmations> HostConfirmations::shared()\n{\n'
     '    static const auto record = std::make_shared<HostConfirmations>();\n    return record;\n}', 1),
    ('WorkspaceFocus &WorkspaceFocus::shared()\n{\n    static WorkspaceFocus relay;\n    return relay;\n}', 1),
    ('UserDefaults *&standardInstance()\n{\n    static UserDefaults *instance = nullptr;\n    return instance;\n}', 1),
    ('QPointer<Pool> &poolOf() { static QPointer<Pool> pool; return pool; }', 1),
    ('std::chrono::milliseconds &ContactBook::startDelay()\n{\n    static std::chrono::milliseconds d{0};\n    return d;\n}', 1),
    ('class A {\npublic:\n    static Store &shared() { static Store s; return s; }\n};', 1),
    # A constant table is no service.
    ('const QList<Step> &AppTextSize::steps()\n{\n    static const QList<Step> list{{1.0, a}};\n    return list;\n}', 0),
    ('QList<Field> SmartRule::allFields()\n{\n    static const QList<Field> all{a, b};\n    return all;\n}', 0),
    # A factory makes a new object each call.
    ('std::shared_ptr<Wakeup> Wakeup::create()\n{\n    return std::make_shared<Wakeup>();\n}', 0),
    # Taking an argument: not one object for every caller.
    ('Cache &cacheFor(const QString &key)\n{\n    static QHash<QString, Cache> all;\n    return all[key];\n}', 0),
    # A static inside a lambda of the body is the lambda's.
    ('Runner &Runner::make()\n{\n    auto *r = new Runner([] { static int n = 0; return ++n; });\n    return *r;\n}', 0),
    ('Runner &Runner::make()\n{\n    auto *r = new Runner([](int k) mutable -> int { static int n = 0; return n += k; });\n'
     '    return *r;\n}', 0),
    ('Walker &Walker::make()\n{\n    struct Local {\n        int next() { static int n = 0; return ++n; }\n    };\n'
     '    return *new Walker(Local{});\n}', 0),
    # A fallback kept in a branch is one object for every caller all the same.
    ('AppTextSize &AppTextSize::current()\n{\n    if (!installedSize) {\n        static AppTextSize fallback;\n'
     '        return fallback;\n    }\n    return *installedSize;\n}', 1),
    # The one the program's root installed, and a loud end without one.
    ('AppTextSize &AppTextSize::current()\n{\n    if (!installedSize)\n        qFatal("none installed");\n'
     '    return *installedSize;\n}', 0),
    ('// Store &shared() { static Store s; return s; }\nint x;', 0),
    ('void Store::reset()\n{\n    static int calls = 0;\n    ++calls;\n}', 0),
]


def self_test():
    failed = run_cases(SELF_CASES, lambda text: statics_in(text))
    # A file's own helper is its own business; one its header declares is not.
    cases = [
        ('longJobs', Path('src/platform/base/WorkPools.cpp'), 'QThreadPool &longJobs();', True),
        ('cache', Path('src/ui/kit/Spinner.cpp'), 'class Spinner { void paint(); };', False),
        ('Favicons::shared', Path('src/ui/kit/Favicons.cpp'), '', True),
        ('none', Path('src/mail/model/MailMessageStorage.h'), '', True),
    ]
    for name, path, header, expected in cases:
        if reached_from_outside(name, path, header) != expected:
            failed = 1
            print(f'{name} in {path}: reached from outside should be {expected}')
    return failed


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else 'src'))
