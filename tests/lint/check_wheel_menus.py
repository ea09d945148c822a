#!/usr/bin/env python3
"""Finds fields made in the views that change under one wheel notch while
the pointer only passes over them, which inside a scrolling view has
switched the account a mail went from and moved an event by a day.

Menus: a plain QComboBox. Views make FormChoice (ui/kit/FormChoice.h),
which takes the wheel only with the focus.

Spin boxes, date and time fields, sliders and dials (QSpinBox,
QDoubleSpinBox, QDateEdit, QTimeEdit, QDateTimeEdit, QSlider, QDial): each
one made is handed to WheelGuard::guard (ui/kit/WheelGuard.h) in the file
that makes it (`auto *f = new QSlider(...)` then `WheelGuard::guard(f)`), and
a class of ours derived from one guards itself in its constructor
(`WheelGuard::guard(this)`).

`--self-test` checks the checker on small samples.
"""
import re
import sys
from pathlib import Path

MENU = re.compile(r'\bnew\s+QComboBox\b|\bQComboBox\s+\w+\s*[({;]')
FIELDS = r'(?:QSpinBox|QDoubleSpinBox|QDateEdit|QTimeEdit|QDateTimeEdit|QSlider|QDial)'
# `name = new QSlider(` (a member or a local, `auto *name` too), or a bare `new QSlider(`.
MADE = re.compile(r'(?:(?P<name>[A-Za-z_][\w.>-]*)\s*=\s*)?\bnew\s+(?P<kind>' + FIELDS + r')\b')
# `QSlider volume(` or `QSlider volume;` as an object.
OBJECT = re.compile(r'\b(?P<kind>' + FIELDS + r')\s+(?P<name>\w+)\s*[({;]')
DERIVED = re.compile(r'\bclass\s+(?P<name>\w+)\s*(?:final\s*)?:\s*public\s+(?P<kind>' + FIELDS + r')\b')


def guarded(text, name):
    return re.search(r'WheelGuard::guard\(\s*&?\s*' + re.escape(name) + r'\s*\)', text) is not None


def check_text(path, text, constructors):
    problems = []
    if Path(path).name != 'FormChoice.cpp':
        for m in MENU.finditer(text):
            line = text.count('\n', 0, m.start()) + 1
            problems.append(f'{path}:{line}: a plain QComboBox: make a FormChoice')
    for m in MADE.finditer(text):
        name = m.group('name')
        last = re.split(r'->|\.', name)[-1] if name else None
        if not name or not (guarded(text, name) or guarded(text, last)):
            line = text.count('\n', 0, m.start()) + 1
            problems.append(f'{path}:{line}: a {m.group("kind")} that turns under the wheel unfocused: '
                            f'hand it to WheelGuard::guard')
    for m in OBJECT.finditer(text):
        if m.group('name') in ('const', 'return'):
            continue
        if not guarded(text, m.group('name')):
            line = text.count('\n', 0, m.start()) + 1
            problems.append(f'{path}:{line}: a {m.group("kind")} that turns under the wheel unfocused: '
                            f'hand it to WheelGuard::guard')
    for m in DERIVED.finditer(text):
        name = m.group('name')
        body = constructors.get(name)
        if body is None or 'WheelGuard::guard(this)' not in body:
            line = text.count('\n', 0, m.start()) + 1
            problems.append(f'{path}:{line}: {name} derives from {m.group("kind")}: '
                            f'its constructor calls WheelGuard::guard(this)')
    return problems


def constructor_bodies(texts):
    """The text from each `X::X(` to the end of its body, by class name."""
    out = {}
    for text in texts:
        for m in re.finditer(r'\b(\w+)::\1\s*\(', text):
            start = text.find('{', m.end())
            if start < 0:
                continue
            depth, i = 0, start
            while i < len(text):
                if text[i] == '{':
                    depth += 1
                elif text[i] == '}':
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            out[m.group(1)] = out.get(m.group(1), '') + text[m.start():i + 1]
    return out


def main(roots):
    files = []
    for root in roots:
        files += sorted(p for p in Path(root).rglob('*') if p.suffix in ('.cpp', '.h'))
    texts = {p: p.read_text(encoding='utf-8', errors='replace') for p in files}
    constructors = constructor_bodies(t for p, t in texts.items() if p.suffix == '.cpp')
    problems = []
    for path, text in texts.items():
        problems += check_text(path, text, constructors)
    for p in problems:
        print(p)
    print(f'{len(problems)} fields found that turn under the wheel unfocused')
    return 1 if problems else 0


def self_test():
    samples = [
        ('a.cpp', 'auto *m = new QComboBox(this);', 1),
        ('a.cpp', 'auto *m = new FormChoice(this);', 0),
        ('a.cpp', 'auto *volume = new QSlider(Qt::Horizontal);\nvolume->setRange(0, 1);', 1),
        ('a.cpp', 'auto *volume = new QSlider(Qt::Horizontal);\nWheelGuard::guard(volume);', 0),
        ('a.cpp', 'm_start = new QDateTimeEdit(form);\nm_start->setCalendarPopup(true);', 1),
        ('a.cpp', 'm_start = new QDateTimeEdit(form);\nWheelGuard::guard(m_start);', 0),
        ('a.cpp', 'layout->addWidget(new QSpinBox);', 1),
        ('a.cpp', 'QTimeEdit field(this);', 1),
        ('a.cpp', 'QTimeEdit field(this);\nWheelGuard::guard(&field);', 0),
        ('a.h', 'class Days : public QSpinBox {', 1),
    ]
    failed = 0
    for name, text, expected in samples:
        found = len(check_text(name, text, {}))
        if found != expected:
            print(f'self-test: {text!r} gave {found} problems, expected {expected}')
            failed += 1
    guarded_class = check_text('a.h', 'class Days : public QSpinBox {', {'Days': 'Days::Days() { WheelGuard::guard(this); }'})
    if guarded_class:
        print('self-test: a class that guards itself was reported')
        failed += 1
    print('self-test passed' if not failed else f'self-test: {failed} failures')
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:] or ['src/ui']))
